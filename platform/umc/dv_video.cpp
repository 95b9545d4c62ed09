/*
 * Encodes and decodes DV-type video through libavcodec's dvvideo codec, converting pictures
 * between the caller's layout and the stream's. Init builds an AvCodecState and stores it in av_
 * once the setup steps have succeeded; GetFrame answers not-initialised without it. The encoder
 * fixes its raster at Init from DVRasterFor and scales input that differs, while the decoder takes
 * size and chroma from each decoded frame, then packs, copies or scales it to the output. An
 * object's frame, packet and scratch are reused from call to call, so its calls must not overlap.
 */
#include "platform/umc/dv_video.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "platform/umc/video_processing.h"

namespace UMC {

// Owns the three libavcodec objects. Their free functions accept null, so a state abandoned
// halfway through Init is released correctly.
struct AvCodecState {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~AvCodecState() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

namespace {

// libavcodec and the libraries it brings keep allocations from their start-up that their unloading does
// not free: once this library is loaded they stay for the life of the process, as if the host linked them.
const bool kLibavcodecPinned = [] {
  // The address of avcodec_version leads to the loaded file; RTLD_NOLOAD then opens no second copy
  // and RTLD_NODELETE marks the existing one. The handle is not needed afterwards, and a failed
  // lookup changes nothing.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&avcodec_version), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return true;
}();

bool Near(double a, double b) { return a > b - 0.01 && a < b + 0.01; }

AVPixelFormat AvChroma(ColorFormat f) {
  return f == YUV420 ? AV_PIX_FMT_YUV420P : f == YUV411 ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV422P;
}

// NONE marks a pixel format the decoder path can't convert, and GetFrame reports it as an invalid
// stream.
ColorFormat ChromaOf(int av_format) {
  switch (av_format) {
    case AV_PIX_FMT_YUV420P: return YUV420;
    case AV_PIX_FMT_YUV411P: return YUV411;
    case AV_PIX_FMT_YUV422P: return YUV422;
    default: return NONE;
  }
}

PixconvChroma SplitChroma(ColorFormat f) {
  return f == YUV420 ? PixconvChroma::k420 : f == YUV411 ? PixconvChroma::k411 : PixconvChroma::k422;
}

// BT.709 for HD pictures, BT.601 for SD.
uint32_t MatrixFor(int32_t height) { return height >= 720 ? kMatrixBT709 : kMatrixBT601; }

PixconvPicture FramePicture(const AVFrame* f, ColorFormat chroma) {
  PixconvPicture p;
  p.format = chroma == YUV420 ? PixconvPictureFormat::kPlanar420
             : chroma == YUV411 ? PixconvPictureFormat::kPlanar411 : PixconvPictureFormat::kPlanar422;
  p.width = f->width;
  p.height = f->height;
  for (int i = 0; i < 3; ++i) {
    p.plane[i] = f->data[i];
    p.stride[i] = f->linesize[i];
  }
  return p;
}

int ChromaRows(ColorFormat f, int h) { return f == YUV420 ? h / 2 : h; }
int ChromaCols(ColorFormat f, int w) { return f == YUV411 ? w / 4 : w / 2; }

bool PlanarFormat(ColorFormat f) { return f == YUV420 || f == YUV422 || f == YUV411; }

// One band of rows of a decoded picture packed into the host's format.
struct PackBand {
  const AVFrame* frame;
  ColorFormat chroma;
  const VideoData* out;
  int first_row, rows;
  // Starts at -1, so a band that never ran counts as failed.
  int result;
  // Counts finished bands. libavcodec already orders the bands' writes before execute returns, but
  // with atomics in code that race checkers cannot see; this release/acquire pair states the same
  // order in our own code, so the packed picture reads as published to every checker.
  std::atomic<int>* finished;
};

int PackOneBand(PackBand* b) {
  const AVFrame* f = b->frame;
  // 4:2:0 has one chroma row for two luma rows, so first_row must be even: luma row 120 starts at
  // chroma row 60.
  const int cy = b->chroma == YUV420 ? b->first_row / 2 : b->first_row;
  const PixconvConstPlanes planes{{f->data[0] + ptrdiff_t(b->first_row) * f->linesize[0],
                                   f->data[1] + ptrdiff_t(cy) * f->linesize[1], f->data[2] + ptrdiff_t(cy) * f->linesize[2]},
                                  {f->linesize[0], f->linesize[1], f->linesize[2]}};
  uint8_t* dst = b->out->plane[0] + ptrdiff_t(b->first_row) * b->out->pitch[0];
  const PixconvChroma c = SplitChroma(b->chroma);
  switch (b->out->color_format) {
    case YUY2: return cycbcr_planar_to_yuy2(dst, b->out->pitch[0], planes, c, f->width, b->rows);
    case UYVY: return cycbcr_planar_to_uyvy(dst, b->out->pitch[0], planes, c, f->width, b->rows);
    // GetFrame sends just YUY2, UYVY and RGB32 here, so this is RGB32. The matrix follows the
    // whole frame's height, since a band of an HD picture is short enough to be taken for SD.
    default: return cycbcr_planar_to_rgb32(dst, b->out->pitch[0], planes, c, f->width, b->rows, MatrixFor(f->height));
  }
}

// Packs the decoded picture in bands of rows (even, for 4:2:0 chroma) on the decoder's own slice
// threads, which are idle between frames.
int PackInBands(AVCodecContext* ctx, const AVFrame* f, ColorFormat chroma, const VideoData* out) {
  constexpr int kMaxBands = 16;
  // Without active slice threading there is one band, packed on the calling thread.
  const int threads = ctx->thread_count > 1 && ctx->active_thread_type == FF_THREAD_SLICE ? ctx->thread_count : 1;
  int bands = std::min(std::min(threads, kMaxBands), std::max(1, f->height / 16));
  PackBand band[kMaxBands];
  std::atomic<int> finished{0};
  // Rounded up, then to even: 480 rows in 7 bands give 69, then 70, and the last band takes the
  // remaining 60.
  const int step = ((f->height + bands - 1) / bands + 1) & ~1;
  int n = 0;
  for (int row = 0; row < f->height && n < kMaxBands; row += step, ++n)
    band[n] = PackBand{f, chroma, out, row, std::min(step, f->height - row), -1, &finished};
  // Rounding up may cover the picture in fewer bands than planned, and the checks below must count
  // those really made.
  bands = n;
  if (bands == 1) return PackOneBand(&band[0]);
  int rets[kMaxBands];
  // execute steps through the array by sizeof(PackBand) and returns once the jobs are done, so
  // band and finished can live on this stack.
  ctx->execute(
      ctx,
      [](AVCodecContext*, void* arg) {
        auto* b = static_cast<PackBand*>(arg);
        b->result = PackOneBand(b);
        b->finished->fetch_add(1, std::memory_order_release);
        return b->result;
      },
      band, rets, bands, sizeof(PackBand));
  if (finished.load(std::memory_order_acquire) != bands) return -1;
  for (int i = 0; i < bands; ++i)
    if (band[i].result != 0) return -1;
  return 0;
}

}  // namespace

// Returns a default raster when no mode fits; Init tests for it by frame_bytes being 0. For HD the
// frame rate picks the 50 Hz or the 59.94 Hz form, and any rate not near 25 or 50 takes the
// latter; for SD the height alone decides and frame_rate is ignored. So 1080 at 29.97 gives 1280 x
// 1080 at 30000/1001, while 720 at 25 still gives 50 frames a second.
DVRaster DVRasterFor(DVFamily family, uint32_t stream_type, int32_t height, double frame_rate) {
  DVRaster r;
  const bool fifty = Near(frame_rate, 25.0) || Near(frame_rate, 50.0);
  if (family == DVFamily::kDV100 || stream_type == DIGITAL_VIDEO_HD) {
    if (height == 1080) {
      r = fifty ? DVRaster{1440, 1080, 25, 1, YUV422, 576000} : DVRaster{1280, 1080, 30000, 1001, YUV422, 480000};
    } else if (height == 720) {
      r = fifty ? DVRaster{960, 720, 50, 1, YUV422, 288000} : DVRaster{960, 720, 60000, 1001, YUV422, 240000};
    }
    return r;
  }
  const bool pal = height == 576;
  if (height != 480 && height != 576) return r;
  if (stream_type == DIGITAL_VIDEO_50) {
    return pal ? DVRaster{720, 576, 25, 1, YUV422, 288000} : DVRaster{720, 480, 30000, 1001, YUV422, 240000};
  }
  if (stream_type == DIGITAL_VIDEO_SD) {
    if (!pal) return DVRaster{720, 480, 30000, 1001, YUV411, 120000};
    // 576-line streams are 4:2:0 in the kDV family and 4:1:1 in kDVCPRO.
    return DVRaster{720, 576, 25, 1, family == DVFamily::kDV ? YUV420 : YUV411, 144000};
  }
  return r;
}

// ---------------------------------------------------------------------------------------------------

DVVideoEncoder::DVVideoEncoder(DVFamily family) : family_(family) {}
DVVideoEncoder::~DVVideoEncoder() = default;

// Builds into a local state, so each early return frees what was made and leaves av_ empty.
Status DVVideoEncoder::Init(const VideoEncoderParams& params) {
  av_.reset();
  raster_ = DVRasterFor(family_, params.stream_type, params.height, params.frame_rate);
  if (raster_.frame_bytes == 0) return UMC_ERR_INVALID_PARAMS;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return UMC_ERR_FAILED;
  auto av = std::make_unique<AvCodecState>();
  av->ctx = avcodec_alloc_context3(codec);
  av->frame = av_frame_alloc();
  av->packet = av_packet_alloc();
  if (!av->ctx || !av->frame || !av->packet) return UMC_ERR_ALLOC;
  av->ctx->width = raster_.width;
  av->ctx->height = raster_.height;
  av->ctx->pix_fmt = AvChroma(raster_.chroma);
  // The time base is the frame duration, the inverse of the rate: 1001/30000 s at 29.97.
  av->ctx->time_base = AVRational{raster_.rate_den, raster_.rate_num};
  av->ctx->framerate = AVRational{raster_.rate_num, raster_.rate_den};
  av->ctx->thread_count = params.num_threads > 0 ? params.num_threads : 1;
  av->ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(av->ctx, codec, nullptr) < 0) return UMC_ERR_INVALID_PARAMS;
  av->frame->width = raster_.width;
  av->frame->height = raster_.height;
  av->frame->format = av->ctx->pix_fmt;
  // Needs the size and format set above; this buffer receives the scaled picture when the input
  // can't be passed through.
  if (av_frame_get_buffer(av->frame, 0) < 0) return UMC_ERR_ALLOC;
  av_ = std::move(av);
  return UMC_OK;
}

Status DVVideoEncoder::GetFrame(const VideoData* in, MediaData* out) {
  if (!av_) return UMC_ERR_NOT_INITIALIZED;
  if (!in || !out || !out->buffer) return UMC_ERR_NULL_PTR;
  if (!PlanarFormat(in->color_format) || !in->plane[0] || !in->plane[1] || !in->plane[2] || in->width <= 0 ||
      in->height <= 0)
    return UMC_ERR_INVALID_PARAMS;
  AVFrame* f = av_->frame;
  AVFrame* wrapped = nullptr;
  if (in->width == raster_.width && in->height == raster_.height && in->color_format == raster_.chroma) {
    // The caller's planes go to the encoder as they are: a frame over them, held by a buffer reference
    // that frees nothing (the encoder is done with it when the packet comes out).
    wrapped = av_frame_alloc();
    // avcodec_send_frame references a counted frame but copies one without a buffer, so this
    // one-byte dummy is what avoids the copy.
    static uint8_t anchor;
    AVBufferRef* ref = wrapped ? av_buffer_create(&anchor, 1, [](void*, uint8_t*) {}, nullptr, 0) : nullptr;
    if (!ref) {
      av_frame_free(&wrapped);
      return UMC_ERR_ALLOC;
    }
    wrapped->buf[0] = ref;
    wrapped->format = f->format;
    wrapped->width = in->width;
    wrapped->height = in->height;
    for (int p = 0; p < 3; ++p) {
      wrapped->data[p] = in->plane[p];
      wrapped->linesize[p] = in->pitch[p];
    }
    f = wrapped;
  } else {
    // The encoder may still hold a reference to the previous picture, so the frame gets a new
    // buffer if it is shared.
    if (av_frame_make_writable(f) < 0) return UMC_ERR_ALLOC;
    // Another raster (a full-raster picture) or chroma: scaled to the stream's.
    PixconvPicture src;
    if (!ToPixconvPicture(*in, &src)) return UMC_ERR_INVALID_PARAMS;
    if (scaler_.Scale(src, FramePicture(f, raster_.chroma), MatrixFor(in->height)) != 0) return UMC_ERR_FAILED;
  }
  const int sent = avcodec_send_frame(av_->ctx, f);
  // An accepted frame is held by the encoder's own reference; on the scaled path wrapped is null
  // and this does nothing.
  av_frame_free(&wrapped);
  if (sent < 0) return UMC_ERR_FAILED;
  // Each frame must yield its packet at once; a request for more input also counts as failure.
  if (avcodec_receive_packet(av_->ctx, av_->packet) < 0) return UMC_ERR_FAILED;
  Status status = UMC_OK;
  // The packet is dropped when it doesn't fit, so the caller must send the picture again with a
  // larger buffer.
  if (size_t(av_->packet->size) > out->buffer_size) {
    status = UMC_ERR_NOT_ENOUGH_BUFFER;
    out->data_size = 0;
  } else {
    std::memcpy(out->buffer, av_->packet->data, av_->packet->size);
    out->data_size = av_->packet->size;
  }
  av_packet_unref(av_->packet);
  return status;
}

Status DVVideoEncoder::Close() {
  av_.reset();
  return UMC_OK;
}

// ---------------------------------------------------------------------------------------------------

DVVideoDecoder::DVVideoDecoder(DVFamily family) : family_(family) {}
DVVideoDecoder::~DVVideoDecoder() = default;

Status DVVideoDecoder::Init(const VideoDecoderParams& params) {
  av_.reset();
  params_ = params;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  if (!codec) return UMC_ERR_FAILED;
  auto av = std::make_unique<AvCodecState>();
  av->ctx = avcodec_alloc_context3(codec);
  av->frame = av_frame_alloc();
  av->packet = av_packet_alloc();
  if (!av->ctx || !av->frame || !av->packet) return UMC_ERR_ALLOC;
  av->ctx->thread_count = params.num_threads > 0 ? params.num_threads : 1;
  av->ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(av->ctx, codec, nullptr) < 0) return UMC_ERR_FAILED;
  av_ = std::move(av);
  return UMC_OK;
}

Status DVVideoDecoder::GetFrame(MediaData* in, VideoData* out) {
  if (!av_) return UMC_ERR_NOT_INITIALIZED;
  if (!in || !out || !in->buffer || !out->plane[0]) return UMC_ERR_NULL_PTR;
  if (in->data_size == 0) return UMC_ERR_NOT_ENOUGH_DATA;
  // The 16 MiB limit also keeps the cast to int below exact.
  if (in->data_size > in->buffer_size || in->data_size > (1u << 24)) return UMC_ERR_INVALID_PARAMS;
  // libavcodec reads a little past the data: the frame goes into a padded packet.
  if (av_new_packet(av_->packet, int(in->data_size)) < 0) return UMC_ERR_ALLOC;
  std::memcpy(av_->packet->data, in->buffer, in->data_size);
  const int sent = avcodec_send_packet(av_->ctx, av_->packet);
  av_packet_unref(av_->packet);
  if (sent < 0) return UMC_ERR_INVALID_STREAM;
  if (avcodec_receive_frame(av_->ctx, av_->frame) < 0) return UMC_ERR_INVALID_STREAM;
  AVFrame* f = av_->frame;
  const ColorFormat chroma = ChromaOf(f->format);
  Status status = UMC_OK;
  if (chroma == NONE || f->width <= 0 || f->height <= 0 || out->width <= 0 || out->height <= 0) {
    status = UMC_ERR_INVALID_STREAM;
  } else if (out->width == f->width && out->height == f->height) {
    // Stays -1 if the output can't be described to the scaler, which makes the call fail below.
    int r = -1;
    switch (out->color_format) {
      case YUY2:
      case UYVY:
      case RGB32:
        r = PackInBands(av_->ctx, f, chroma, out);
        break;
      default:
        if (out->color_format == chroma) {
          for (int p = 0; p < 3; ++p) {
            const int rows = p ? ChromaRows(chroma, f->height) : f->height;
            const int cols = p ? ChromaCols(chroma, f->width) : f->width;
            for (int y = 0; y < rows; ++y)
              std::memcpy(out->plane[p] + size_t(y) * out->pitch[p], f->data[p] + size_t(y) * f->linesize[p], cols);
          }
          r = 0;
        } else {
          PixconvPicture dst;
          if (ToPixconvPicture(*out, &dst)) r = scaler_.Scale(FramePicture(f, chroma), dst, MatrixFor(f->height));
        }
    }
    if (r != 0) status = UMC_ERR_INVALID_PARAMS;
  } else if (out->color_format == RGB32) {
    // Scaled in 4:2:2, then converted with our matrix.
    VideoData mid;
    // Two bytes a pixel for 8-bit 4:2:2, in size_t to avoid int overflow: 1920 x 1080 needs
    // 4147200 + 64.
    const size_t bytes = size_t(out->width) * out->height * 2 + 64;
    if (scratch_bytes_ < bytes) {
      scratch_.reset(new (std::nothrow) uint8_t[bytes]);
      // Zero after a failed allocation, so the next call tries again rather than relying on the
      // old size.
      scratch_bytes_ = scratch_ ? bytes : 0;
    }
    PixconvPicture mid_pic;
    if (!scratch_ || !mid.Place(scratch_.get(), bytes, out->width, out->height, YUV422) ||
        !ToPixconvPicture(mid, &mid_pic) || scaler_.Scale(FramePicture(f, chroma), mid_pic, MatrixFor(f->height)) != 0) {
      status = UMC_ERR_FAILED;
    } else {
      const PixconvConstPlanes planes{{mid.plane[0], mid.plane[1], mid.plane[2]}, {mid.pitch[0], mid.pitch[1], mid.pitch[2]}};
      // The matrix follows the decoded height, not the output's: an SD picture enlarged to 1080
      // lines stays BT.601.
      if (cycbcr_planar_to_rgb32(out->plane[0], out->pitch[0], planes, PixconvChroma::k422, out->width, out->height,
                                 MatrixFor(f->height)) != 0)
        status = UMC_ERR_INVALID_PARAMS;
    }
  } else {
    PixconvPicture dst;
    if (!ToPixconvPicture(*out, &dst) || scaler_.Scale(FramePicture(f, chroma), dst, MatrixFor(f->height)) != 0)
      status = UMC_ERR_INVALID_PARAMS;
  }
  out->picture_structure = !f->interlaced_frame ? PS_PROGRESSIVE
                           : f->top_field_first ? PS_TOP_FIELD_FIRST : PS_BOTTOM_FIELD_FIRST;
  // Zero on failure keeps a partly written picture from being taken as output.
  out->data_size = status == UMC_OK ? out->Bytes() : 0;
  av_frame_unref(f);
  return status;
}

// Later GetFrame calls return UMC_ERR_NOT_INITIALIZED until Init runs again; scratch_ and its size
// are kept.
Status DVVideoDecoder::Close() {
  av_.reset();
  return UMC_OK;
}

// Each factory returns null when memory for the object runs out; the caller owns the result.
DVVideoEncoder* CreateDV100VideoEncoder() { return new (std::nothrow) DVVideoEncoder(DVFamily::kDV100); }
DVVideoDecoder* CreateDV100VideoDecoder() { return new (std::nothrow) DVVideoDecoder(DVFamily::kDV100); }
DVVideoEncoder* CreateDVVideoEncoder() { return new (std::nothrow) DVVideoEncoder(DVFamily::kDV); }
DVVideoDecoder* CreateDVVideoDecoder() { return new (std::nothrow) DVVideoDecoder(DVFamily::kDV); }
DVVideoEncoder* CreateDVCPROVideoEncoder() { return new (std::nothrow) DVVideoEncoder(DVFamily::kDVCPRO); }
DVVideoDecoder* CreateDVCPROVideoDecoder() { return new (std::nothrow) DVVideoDecoder(DVFamily::kDVCPRO); }

}  // namespace UMC
