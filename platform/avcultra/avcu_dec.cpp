// "avcu_dec.dll": the AVC-Ultra decoder library of ours, over libavcodec's h264 decoder with slice
// threads and low delay, so that each AVC-Intra access unit comes out of the call that sent it. Stream
// information comes from the sequence parameter set (platform/paramsets); pictures are packed into
// "v210", "uyvy" or "b64a" from the decoder's 10-bit planes by platform/pixconv, with the stream's VUI
// matrix (BT.709 when it names none).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/avcultra/avcu_api.h"
#include "platform/avcultra/avcu_bands.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_order.h"
#include "platform/pixconv/ycbcr_rgb64.h"
#include "platform/pixconv/yuv422p10_pack.h"

#define AVCU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Decoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AvcuDecParams params{};
  uint32_t error = 0;
  bool saw_sps = false;
  bool draining = false;
  std::vector<uint8_t> scratch;  // v210 picture before "uyvy" / "b64a"
  std::vector<uint8_t> rgb;      // one picture of 64-bit RGB
  std::unique_ptr<avcu::BandWorkers> bands;  // "v210" / "uyvy" packing in bands (null: on the caller)
};

// Bands of at least this many rows: below it a band's hand-over costs more than its packing.
constexpr int kMinBandRows = 64;
constexpr int kMaxBandThreads = 4;  // the packing is bound by memory past a few threads

// One band of the picture packed from the decoder's planes.
struct PackJob {
  int (*pack)(uint8_t*, const uint16_t*, const uint16_t*, const uint16_t*, int, int, int, int, int);
  uint8_t* dst;
  int64_t dst_stride;
  const AVFrame* frame;
  int w, h;
  int failed;  // set by any band that failed (written under the workers' lock order: only ever to 1)
};

void PackBand(void* context, int band, int bands) {
  auto* j = static_cast<PackJob*>(context);
  const int first = int(int64_t(j->h) * band / bands), last = int(int64_t(j->h) * (band + 1) / bands);
  if (first == last) return;
  const AVFrame* f = j->frame;
  auto plane = [&](int i) {
    return reinterpret_cast<const uint16_t*>(f->data[i] + ptrdiff_t(first) * f->linesize[i]);
  };
  if (j->pack(j->dst + first * j->dst_stride, plane(0), plane(1), plane(2), j->w, last - first, int(j->dst_stride),
              f->linesize[0], f->linesize[1]) != 0)
    __atomic_store_n(&j->failed, 1, __ATOMIC_RELAXED);
}

// Packs the whole picture, in bands where there are workers and rows enough.
int PackPicture(Decoder* d, PackJob* job) {
  const int bands = d->bands ? std::min(d->bands->Threads(), std::max(1, job->h / kMinBandRows)) : 1;
  if (bands > 1) d->bands->Run(PackBand, job, bands);
  else PackBand(job, 0, 1);
  return job->failed ? -1 : 0;
}

#ifdef AVCU_TEST_BUILD
// Test builds: injected status words and codes, a switch that leaves only "v210" output, and counts of
// opens and resets.
uint32_t g_inject_status = 0, g_inject_code = 0, g_inject_count = 0;
bool g_v210_only = false;
uint32_t g_opens = 0, g_resets = 0;
#endif

int64_t RowBytes(uint32_t pixel, int width) {
  if (pixel == kAvcuPixV210) return PixconvV210Pitch(width);
  if (pixel == kAvcuPixUyvy) return PixconvRowBytes422_8(width);
  if (pixel == kAvcuPixB64a) return int64_t(width) * 8;
  return 0;
}

uint32_t MatrixOf(uint32_t vui_matrix) {
  switch (vui_matrix) {
    case 5:
    case 6: return kMatrixBT601;
    case 9:
    case 10: return kMatrixBT2020;
    default: return kMatrixBT709;
  }
}

// The first SPS and whether a PPS follows, from an Annex B access unit.
bool FindSets(const uint8_t* data, uint32_t length, mvps::H264Sps* sps, bool* have_pps) {
  bool found = false;
  *have_pps = false;
  mvps::AnnexBScanner scan(data, length);
  mvps::NalUnit u;
  while (scan.Next(&u)) {
    const int type = mvps::H264NalType(data[u.offset]);
    if (type == 7 && !found) found = mvps::ReadH264Sps(data + u.offset, u.length, sps);
    if (type == 8) *have_pps = true;
    if (type == 1 || type == 5) break;
  }
  return found;
}

uint32_t Fail(Decoder* d, uint32_t code) {
  d->error = code;
  return kAvcuDecError;
}

// Packs the decoded planes into the output record's buffer.
uint32_t Deliver(Decoder* d, AvcuDecOutput* out) {
  AVFrame* f = d->frame;
  const int w = f->width, h = f->height;
  if (f->format != AV_PIX_FMT_YUV422P10LE) return Fail(d, kAvcuErrNotSupported);
  const uint32_t pixel = d->params.pixel_fourcc;
  const int64_t own_row = RowBytes(pixel, w);
  const int64_t row = out->row_bytes ? out->row_bytes : own_row;
  if (row < own_row || uint64_t(row) * uint64_t(h) > out->buffer_size) return Fail(d, kAvcuErrInvalidSourceSize);
  const auto* y = reinterpret_cast<const uint16_t*>(f->data[0]);
  const auto* cb = reinterpret_cast<const uint16_t*>(f->data[1]);
  const auto* cr = reinterpret_cast<const uint16_t*>(f->data[2]);
  int c = -1;
  if (pixel == kAvcuPixV210 || pixel == kAvcuPixUyvy) {
    PackJob job{pixel == kAvcuPixV210 ? PixconvYuv422p10ToV210 : PixconvYuv422p10ToUyvy, out->buffer, row, f, w, h, 0};
    c = PackPicture(d, &job);
  } else {
    const int64_t v210_row = PixconvV210Pitch(w);
    d->scratch.resize(size_t(v210_row * h));
    c = PixconvYuv422p10ToV210(d->scratch.data(), y, cb, cr, w, h, int(v210_row), f->linesize[0], f->linesize[1]);
    if (c == 0) {
      d->rgb.resize(size_t(w) * 8 * size_t(h));
      c = cycbcr_v210ToRGBInt16(d->rgb.data(), d->scratch.data(), w, h, w * 8, int(v210_row),
                                MatrixOf(d->params.matrix), 0);
      if (c == 0) c = ccnvt_rgba64_b64a(out->buffer, int(row), d->rgb.data(), w * 8, w, h);
    }
  }
  if (c != 0) return Fail(d, kAvcuErrUnspecified);
  out->written = uint32_t(row * h);
  out->width = w;
  out->height = h;
  out->interlaced = f->interlaced_frame ? 1 : 0;
  out->top_field_first = f->top_field_first ? 1 : 0;
  uint32_t status = kAvcuDecPicture;
  // A picture of another size than the stream's parameters: the caller must reset.
  if (w != d->params.width || h != d->params.height) status |= kAvcuDecNeedReset;
  if (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT)) {
    d->error = kAvcuErrUnspecified;
    return kAvcuDecError | kAvcuDecNoPicture;
  }
  return status;
}

}  // namespace

AVCU_EXPORT uint32_t avcuGetDecVer(uint32_t* version) {
  if (version) *version = kAvcuVersion;
  return 0;
}

AVCU_EXPORT uint32_t avcuGetStreamInfo(AvcuStream* stream, AvcuDecParams* params) {
  if (!stream || !params || !stream->data) return kAvcuErrInvalidPtr;
  mvps::H264Sps sps;
  bool have_pps = false;
  if (!FindSets(stream->data, stream->length, &sps, &have_pps)) return kAvcuErrSPSNotFound;
  if (!have_pps) return kAvcuErrPPSNotFound;
  params->width = int32_t(sps.Width());
  params->height = int32_t(sps.Height());
  params->interlaced = sps.FieldCoding() ? 1 : 0;
  params->profile_idc = sps.profileIdc;
  params->level_idc = sps.levelIdc;
  params->chroma_format_idc = sps.chromaFormatIdc;
  params->bit_depth = sps.BitDepthLuma();
  params->matrix = sps.vuiPresent && sps.vui.colourDescriptionPresent ? sps.vui.matrixCoefficients : 2;
  return 0;
}

AVCU_EXPORT uint32_t avcuOpenDecoder(AvcuDecParams* params, void** handle) {
  if (!params || !handle) return kAvcuErrInvalidPtr;
  *handle = nullptr;
  const uint32_t pixel = params->pixel_fourcc;
  if (pixel != kAvcuPixV210 && pixel != kAvcuPixUyvy && pixel != kAvcuPixB64a) return kAvcuOpenUnsupportedPixFmt;
#ifdef AVCU_TEST_BUILD
  if (g_v210_only && pixel != kAvcuPixV210) return kAvcuOpenUnsupportedPixFmt;
  ++g_opens;
#endif
  if (params->width <= 0 || params->height <= 0 || params->width > 8192 || params->height > 4352)
    return kAvcuErrNotSupported;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return kAvcuErrNotSupported;
  auto* d = new (std::nothrow) Decoder;
  if (!d) return kAvcuErrMemAlloc;
  d->params = *params;
  // Band workers beside the caller, up to the decoder's own thread count.
  const int helpers = std::min<int>(params->threads ? params->threads : 1, kMaxBandThreads) - 1;
  if (helpers > 0) {
    try {
      d->bands = std::make_unique<avcu::BandWorkers>(helpers);
    } catch (...) {
      d->bands.reset();  // no threads to be had: the caller packs alone
    }
  }
  d->params.row_bytes = uint32_t(RowBytes(pixel, params->width));
  params->row_bytes = d->params.row_bytes;
  d->ctx = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->ctx) {
    d->ctx->thread_count = params->threads ? params->threads : 1;
    d->ctx->thread_type = FF_THREAD_SLICE;
    d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Damage is an error of the frame, not a picture with concealed macroblocks.
    d->ctx->err_recognition = AV_EF_EXPLODE;
  }
  if (!d->ctx || !d->packet || !d->frame || avcodec_open2(d->ctx, codec, nullptr) < 0) {
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->ctx);
    delete d;
    return kAvcuErrMemAlloc;
  }
  *handle = d;
  return 0;
}

AVCU_EXPORT uint32_t avcuDecodeStream(AvcuStream* stream, AvcuDecOutput* out) {
  if (!stream || !stream->handle) return kAvcuDecError;
  auto* d = static_cast<Decoder*>(stream->handle);
  d->error = 0;
  if (!out || !out->buffer) return Fail(d, kAvcuErrInvalidPtr);
  out->written = 0;
#ifdef AVCU_TEST_BUILD
  if (g_inject_count) {
    --g_inject_count;
    d->error = g_inject_code;
    // An injected picture is the one the stream describes (its bytes left as they are).
    if (g_inject_status & kAvcuDecPicture) {
      out->width = d->params.width;
      out->height = d->params.height;
      out->written = uint32_t(RowBytes(d->params.pixel_fourcc, out->width)) * uint32_t(out->height);
    }
    return g_inject_status;
  }
#endif
  int r;
  if (stream->length == 0 || !stream->data) {
    // Drain: the decoder holds nothing back, so there is normally nothing left.
    if (!d->draining) {
      avcodec_send_packet(d->ctx, nullptr);
      d->draining = true;
    }
  } else {
    if (d->draining) {
      avcodec_flush_buffers(d->ctx);
      d->draining = false;
    }
    mvps::H264Sps sps;
    bool have_pps = false;
    if (FindSets(stream->data, stream->length, &sps, &have_pps)) d->saw_sps = true;
    if (!d->saw_sps) return Fail(d, kAvcuErrSPSNotFound);
    av_packet_unref(d->packet);
    d->packet->data = const_cast<uint8_t*>(stream->data);
    d->packet->size = int(stream->length);
    r = avcodec_send_packet(d->ctx, d->packet);
    d->packet->data = nullptr;
    d->packet->size = 0;
    if (r == AVERROR(ENOMEM)) return Fail(d, kAvcuErrMemAlloc);
    if (r < 0 && r != AVERROR(EAGAIN)) return Fail(d, kAvcuErrInvalidSourceSize);
  }
  r = avcodec_receive_frame(d->ctx, d->frame);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kAvcuDecNoPicture;
  if (r < 0) return Fail(d, kAvcuErrUnspecified);
  const uint32_t status = Deliver(d, out);
  av_frame_unref(d->frame);
  return status;
}

AVCU_EXPORT uint32_t avcuResetDecoder(void* handle) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d) return kAvcuErrFailToReset;
#ifdef AVCU_TEST_BUILD
  ++g_resets;
#endif
  avcodec_flush_buffers(d->ctx);
  d->draining = false;
  d->saw_sps = false;
  return 0;
}

AVCU_EXPORT void avcuCloseDecoder(void* handle) {
  auto* d = static_cast<Decoder*>(handle);
  if (!d) return;
  av_frame_free(&d->frame);
  av_packet_free(&d->packet);
  avcodec_free_context(&d->ctx);
  delete d;
}

AVCU_EXPORT uint32_t avcuGetDecErrCode(void* handle) {
  auto* d = static_cast<Decoder*>(handle);
  return d ? d->error : uint32_t(kAvcuErrInvalidPtr);
}

// Every AVC-Intra frame stands alone: a seek needs nothing but the next frame.
AVCU_EXPORT uint32_t avcuSeekStream(void* handle, uint32_t) { return handle ? 0u : uint32_t(kAvcuErrInvalidPtr); }

#ifdef AVCU_TEST_BUILD
AVCU_EXPORT void avcuTestInject(uint32_t status, uint32_t code, uint32_t count) {
  g_inject_status = status;
  g_inject_code = code;
  g_inject_count = count;
}
AVCU_EXPORT void avcuTestV210Only(uint32_t on) { g_v210_only = on != 0; }
AVCU_EXPORT void avcuTestCounts(uint32_t* opens, uint32_t* resets) {
  *opens = g_opens;
  *resets = g_resets;
}
#endif
