#include "platform/umc/mpeg2_video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "platform/start_code.h"

namespace UMC {

struct Mpeg2AvState {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Mpeg2AvState() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

namespace {

constexpr size_t kMaxUserBlocks = 64;  // a stream that never shows a picture cannot grow the queue forever

// The chroma row that serves picture row y of a 4:2:0 picture of ch chroma rows: the nearest of the
// same field (interlaced) or of the frame (progressive).
inline int ChromaRowFor(int y, bool interlaced, int ch) {
  const int c = interlaced ? (((y >> 1) >> 1) << 1) | (y & 1) : y >> 1;
  return std::min(c, ch - 1);
}

struct Band {
  const AVFrame* frame;
  const VideoData* out;
  bool is420, interlaced;
  const pixconv::YuvToRgb16* to_rgb;  // the picture's matrix, for the RGB formats
  int first_row, rows;
  int result;
};

// The planes of picture row y: its luma row and the chroma row that serves it.
PixconvConstPlanes PlanesAt(const Band* b, int y) {
  const AVFrame* f = b->frame;
  const int c = b->is420 ? ChromaRowFor(y, b->interlaced, (f->height + 1) / 2) : y;
  return PixconvConstPlanes{{f->data[0] + ptrdiff_t(y) * f->linesize[0], f->data[1] + ptrdiff_t(c) * f->linesize[1],
                             f->data[2] + ptrdiff_t(c) * f->linesize[2]},
                            {f->linesize[0], f->linesize[1], f->linesize[2]}};
}

// Rows [y0, y0 + n) through a 4:2:2 row converter `join` (dst, stride, planes, chroma, w, rows): in one call
// for 4:2:2 pictures, a row at a time for 4:2:0 ones (each row has its own chroma row).
template <typename Join>
int JoinRows(const Band* b, int y0, int n, uint8_t* dst, int stride, Join join) {
  const int w = b->frame->width;
  if (!b->is420) return join(dst, stride, PlanesAt(b, y0), PixconvChroma::k422, w, n);
  for (int i = 0; i < n; ++i)
    if (join(dst + ptrdiff_t(i) * stride, stride, PlanesAt(b, y0 + i), PixconvChroma::k422, w, 1) != 0) return -1;
  return 0;
}

int PackBand(Band* b) {
  const VideoData* out = b->out;
  const int w = b->frame->width, y0 = b->first_row, n = b->rows;
  uint8_t* const dst = out->plane[0] + ptrdiff_t(y0) * out->pitch[0];
  const int pitch = out->pitch[0];
  switch (out->color_format) {
    case YUY2: return JoinRows(b, y0, n, dst, pitch, cycbcr_planar_to_yuy2);
    case UYVY: {
      // Row by row through the colour layer's widest planar-to-U Y V Y kernel (whole pairs only: an odd
      // width is refused by the join, as for the other packed formats).
      if (w & 1) return JoinRows(b, y0, n, dst, pitch, cycbcr_planar_to_uyvy);
      const pixconv::Kernels& k = pixconv::PixconvKernels();
      for (int y = 0; y < n; ++y) {
        const PixconvConstPlanes p = PlanesAt(b, y0 + y);
        k.planar_to_uyvy(dst + ptrdiff_t(y) * pitch, p.plane[0], p.plane[1], p.plane[2], w);
      }
      return 0;
    }
    case RGB32:
    case RGB24: {
      // Each row through the colour layer's planar-to-BGRA kernel; 24-bit rows are narrowed from it.
      const pixconv::Kernels& k = pixconv::PixconvKernels();
      const bool narrow = out->color_format == RGB24;
      std::vector<uint8_t> wide(narrow ? size_t(w) * 4 : 0);
      for (int y = 0; y < n; ++y) {
        const PixconvConstPlanes p = PlanesAt(b, y0 + y);
        uint8_t* d = dst + ptrdiff_t(y) * pitch;
        k.planar_to_bgra(narrow ? wide.data() : d, p.plane[0], p.plane[1], p.plane[2], w, *b->to_rgb);
        if (narrow) k.bgra_to_bgr24(d, wide.data(), size_t(w));
      }
      return 0;
    }
    case V210: {
      // Through U Y V Y a few rows at a time, so that the packed rows are still in cache for the packer.
      constexpr int kChunk = 16;
      std::vector<uint8_t> rows(size_t(w) * 2 * kChunk);
      for (int y = 0; y < n; y += kChunk) {
        const int m = std::min(kChunk, n - y);
        if (JoinRows(b, y0 + y, m, rows.data(), w * 2, cycbcr_planar_to_uyvy) != 0 ||
            cycbcr_uyvy_to_012v(dst + ptrdiff_t(y) * pitch, rows.data(), w, m, pitch, w * 2) != 0)
          return -1;
      }
      return 0;
    }
    case YUV422:
      for (int y = y0; y < y0 + n; ++y) {
        const PixconvConstPlanes p = PlanesAt(b, y);
        std::memcpy(out->plane[0] + ptrdiff_t(y) * out->pitch[0], p.plane[0], size_t(w));
        std::memcpy(out->plane[1] + ptrdiff_t(y) * out->pitch[1], p.plane[1], size_t((w + 1) / 2));
        std::memcpy(out->plane[2] + ptrdiff_t(y) * out->pitch[2], p.plane[2], size_t((w + 1) / 2));
      }
      return 0;
    default: return -1;
  }
}

// Writes the picture in bands of rows on the decoder's slice threads, idle between pictures.
int PackInBands(AVCodecContext* ctx, Band proto) {
  constexpr int kMaxBands = 16;
  const AVFrame* f = proto.frame;
  const int threads = ctx->thread_count > 1 && ctx->active_thread_type == FF_THREAD_SLICE ? ctx->thread_count : 1;
  // Twice as many bands as threads: a thread that starts late (a busy machine) holds up less of the picture.
  const int bands = std::min(std::min(2 * threads, kMaxBands), std::max(1, f->height / 16));
  Band band[kMaxBands];
  const int step = ((f->height + bands - 1) / bands + 1) & ~1;
  int n = 0;
  for (int row = 0; row < f->height && n < kMaxBands; row += step, ++n) {
    band[n] = proto;
    band[n].first_row = row;
    band[n].rows = std::min(step, f->height - row);
    band[n].result = -1;
  }
  if (n == 1) return PackBand(&band[0]);
  int rets[kMaxBands];
  ctx->execute(
      ctx, [](AVCodecContext*, void* arg) { auto* b = static_cast<Band*>(arg); return b->result = PackBand(b); }, band,
      rets, n, sizeof(Band));
  for (int i = 0; i < n; ++i)
    if (band[i].result != 0) return -1;
  return 0;
}

void CopyPlanar420(const AVFrame* f, const VideoData* out) {
  const int w = f->width, h = f->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < h; ++y)
    std::memcpy(out->plane[0] + ptrdiff_t(y) * out->pitch[0], f->data[0] + ptrdiff_t(y) * f->linesize[0], size_t(w));
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < ch; ++y)
      std::memcpy(out->plane[p] + ptrdiff_t(y) * out->pitch[p], f->data[p] + ptrdiff_t(y) * f->linesize[p], size_t(cw));
}

}  // namespace

MPEG2VideoDecoder::MPEG2VideoDecoder() = default;
MPEG2VideoDecoder::~MPEG2VideoDecoder() = default;

Status MPEG2VideoDecoder::Init(const VideoDecoderParams& params, uint32_t decoding_flags) {
  const int threads = params.num_threads > 0 ? params.num_threads : 1;
  if (av_ && threads == opened_threads_) {
    // An open decoder of the same thread count starts a new stream by forgetting the old one: no new
    // context, threads or picture pool per stream.
    params_ = params;
    decoding_flags_ = decoding_flags;
    return Reset();
  }
  Close();
  params_ = params;
  decoding_flags_ = decoding_flags;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return UMC_ERR_FAILED;
  auto av = std::make_unique<Mpeg2AvState>();
  av->ctx = avcodec_alloc_context3(codec);
  av->frame = av_frame_alloc();
  av->packet = av_packet_alloc();
  if (!av->ctx || !av->frame || !av->packet) return UMC_ERR_ALLOC;
  av->ctx->thread_count = threads;
  av->ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(av->ctx, codec, nullptr) < 0) return UMC_ERR_FAILED;
  av_ = std::move(av);
  opened_threads_ = threads;
  draining_ = false;
  return UMC_OK;
}

Status MPEG2VideoDecoder::Close() {
  av_.reset();
  user_data_.clear();
  draining_ = false;
  return UMC_OK;
}

Status MPEG2VideoDecoder::Reset() {
  if (av_) avcodec_flush_buffers(av_->ctx);
  user_data_.clear();
  draining_ = false;
  return UMC_OK;
}

bool MPEG2VideoDecoder::PeekSequenceSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
  if (!data || size < 7) return false;
  const uint8_t* const end = data + size;
  const uint8_t* at = mvFindStartCodePrefix(data, end);
  while (at + 3 < end && at[3] != 0xB3) at = mvFindStartCodePrefix(at + 3, end);
  if (at + 7 > end) return false;
  const uint8_t* p = at + 4;
  const int32_t w = (p[0] << 4) | (p[1] >> 4), h = ((p[1] & 15) << 8) | p[2];
  if (w == 0 || h == 0) return false;
  *width = w;
  *height = h;
  return true;
}

void MPEG2VideoDecoder::ScanUserData(const uint8_t* data, size_t size, double time) {
  const uint8_t* const end = data + size;
  const uint8_t* at = mvFindStartCodePrefix(data, end);
  while (at + 3 < end) {
    if (at[3] != 0xB2) {
      at = mvFindStartCodePrefix(at + 3, end);
      continue;
    }
    const uint8_t* start = at + 4;
    const uint8_t* stop = mvFindStartCodePrefix(start, end);
    if (user_data_.size() < kMaxUserBlocks) user_data_.push_back({std::vector<uint8_t>(start, stop), time});
    at = stop;
  }
}

Status MPEG2VideoDecoder::GetUserData(MediaData* out) {
  if (!out) return UMC_ERR_NULL_PTR;
  if (user_data_.empty()) {
    out->buffer = nullptr;
    out->buffer_size = out->data_size = 0;
    return UMC_ERR_NOT_ENOUGH_DATA;
  }
  current_user_ = std::move(user_data_.front());
  user_data_.pop_front();
  out->buffer = current_user_.bytes.data();
  out->buffer_size = out->data_size = current_user_.bytes.size();
  out->time = current_user_.time;
  return UMC_OK;
}

Status MPEG2VideoDecoder::GetFrame(MediaData* in, VideoData* out) {
  if (!av_) return UMC_ERR_NOT_INITIALIZED;
  if (!out) return UMC_ERR_NULL_PTR;
  if (in && in->buffer && in->data_size > 0) {
    if (draining_) {
      // Input after a drain starts afresh.
      avcodec_flush_buffers(av_->ctx);
      draining_ = false;
    }
    ScanUserData(in->buffer, in->data_size, in->time);
    av_packet_unref(av_->packet);
    av_->packet->data = in->buffer;
    av_->packet->size = int(std::min<size_t>(in->data_size, 0x7FFFFFF0));
    const int sent = avcodec_send_packet(av_->ctx, av_->packet);
    av_->packet->data = nullptr;
    av_->packet->size = 0;
    in->data_size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      // A refused packet; a picture it completed may still wait.
      const Status got = ReceiveInto(out);
      return got == UMC_OK ? UMC_OK : UMC_ERR_INVALID_STREAM;
    }
    return ReceiveInto(out);
  }
  if (!draining_) {
    avcodec_send_packet(av_->ctx, nullptr);
    draining_ = true;
  }
  const Status got = ReceiveInto(out);
  if (got == UMC_ERR_NOT_ENOUGH_DATA) {
    // Drained: the decoder takes a new stream from the next input.
    avcodec_flush_buffers(av_->ctx);
    draining_ = false;
  }
  return got;
}

Status MPEG2VideoDecoder::ReceiveInto(VideoData* out) {
  AVFrame* f = av_->frame;
  av_frame_unref(f);
  const int got = avcodec_receive_frame(av_->ctx, f);
  if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return UMC_ERR_NOT_ENOUGH_DATA;
  if (got < 0) return UMC_ERR_INVALID_STREAM;
  const bool is420 = f->format == AV_PIX_FMT_YUV420P;
  if (!is420 && f->format != AV_PIX_FMT_YUV422P) return UMC_ERR_UNSUPPORTED;
  // Nothing is written outside the picture the caller placed.
  if (f->width != out->width || f->height != out->height || !out->plane[0]) return UMC_ERR_INVALID_STREAM;
  out->picture_structure = !f->interlaced_frame ? PS_PROGRESSIVE : f->top_field_first ? PS_TOP_FIELD_FIRST
                                                                                       : PS_BOTTOM_FIELD_FIRST;
  if (out->color_format == YUV420) {
    if (!is420) return UMC_ERR_UNSUPPORTED;
    CopyPlanar420(f, out);
  } else if (out->color_format == YUY2 || out->color_format == UYVY || out->color_format == RGB24 ||
             out->color_format == RGB32 || out->color_format == V210 || out->color_format == YUV422) {
    const pixconv::YuvToRgb16 to_rgb = pixconv::MakeYuvToRgb16(GetMatrixBySize(f->width, f->height, 0));
    Band proto{f, out, is420, f->interlaced_frame != 0, &to_rgb, 0, 0, -1};
    if (PackInBands(av_->ctx, proto) != 0) return UMC_ERR_FAILED;
  } else {
    return UMC_ERR_UNSUPPORTED;
  }
  out->data_size = out->Bytes();
  last_errors_ = f->decode_error_flags;
  av_frame_unref(f);
  return UMC_OK;
}

}  // namespace UMC
