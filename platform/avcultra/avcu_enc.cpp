// "avcu_enc.dll": the AVC-Ultra encoder library of ours, over libx264's AVC-Intra modes.
//
// libx264 opens every AVC-Intra frame with the same 512-byte header (access unit delimiter, SPS padded
// to byte 256, PPS padded to byte 512; classes 300 and 480 pad the PPS to byte 9728). The library hands
// that header out once through avcuGetParameterSet and returns each access unit without it; the caller
// puts the stored header in front, so that every frame equals libx264's own (for 300 and 480 with the
// PPS kept within 512 bytes, which decoders read the same way).
//
// One access unit comes back per call: sliced threads and no lookahead, so nothing is held back.
#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <cstring>
#include <new>

#include "platform/avcultra/avcu_api.h"
#include "platform/avcultra/avcu_formats.h"

#define AVCU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kHeaderBytes = 512;
// Where the first access unit after the header begins in libx264's frames of classes 300 and 480.
constexpr uint32_t kLongHeaderBytes = 9728;

struct Encoder {
  x264_t* x264 = nullptr;
  x264_param_t param{};
  avcu::Format format;
  uint32_t avc_class = 0;
  uint32_t error = 0;
  uint8_t header[kHeaderBytes] = {};
  bool have_header = false;
  int64_t pts = 0;
  AvcuTimeCode ltc{}, vitc{};
  bool have_ltc = false, have_vitc = false;
};

#ifdef AVCU_TEST_BUILD
uint32_t g_inject_status = 0, g_inject_code = 0, g_inject_count = 0;
#endif

uint32_t Fail(Encoder* e, uint32_t code) {
  if (e) e->error = code;
  return kAvcuEncError;
}

// The header as libx264 writes it in front of each frame, from its parameter sets: AUD, SPS, zeros to
// byte 256, PPS, zeros to byte 512.
bool BuildHeader(Encoder* e) {
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(e->x264, &nals, &count) < 0) return false;
  const x264_nal_t *sps = nullptr, *pps = nullptr;
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type == NAL_SPS) sps = &nals[i];
    if (nals[i].i_type == NAL_PPS) pps = &nals[i];
  }
  if (!sps || !pps) return false;
  static const uint8_t kAud[] = {0, 0, 0, 1, 0x09, 0x10};
  if (sizeof kAud + uint32_t(sps->i_payload) > 256 || 256 + uint32_t(pps->i_payload) > kHeaderBytes) return false;
  std::memset(e->header, 0, kHeaderBytes);
  std::memcpy(e->header, kAud, sizeof kAud);
  std::memcpy(e->header + sizeof kAud, sps->p_payload, size_t(sps->i_payload));
  std::memcpy(e->header + 256, pps->p_payload, size_t(pps->i_payload));
  e->have_header = true;
  return true;
}

}  // namespace

AVCU_EXPORT uint32_t avcuGetEncVer(uint32_t* version) {
  if (version) *version = kAvcuVersion;
  return 0;
}

AVCU_EXPORT uint32_t avcuOpenEncoder(AvcuEncParams* params, void** handle) {
  if (!params || !handle) return kAvcuErrInvalidPtr;
  *handle = nullptr;
  if (params->input_kind != kAvcuInputV210) return kAvcuErrUnsupportedPixFmt;
  avcu::Format f;
  if (!avcu::FormatOfCode(params->format_code, &f) || !avcu::ClassFitsFormat(params->avc_class, f))
    return kAvcuErrNotSupported;
  auto* e = new (std::nothrow) Encoder;
  if (!e) return kAvcuErrMemAlloc;
  e->format = f;
  e->avc_class = params->avc_class;
  x264_param_t& p = e->param;
  x264_param_default(&p);
  p.i_log_level = X264_LOG_NONE;
  p.i_width = f.width;
  p.i_height = f.height;
  p.i_csp = X264_CSP_V210;
  p.i_bitdepth = 10;
  p.i_fps_num = f.rate_num;
  p.i_fps_den = f.rate_den;
  p.i_timebase_num = f.rate_den;
  p.i_timebase_den = f.rate_num;
  p.b_interlaced = f.interlaced;
  p.b_tff = 1;
  p.i_avcintra_class = int(params->avc_class);
  p.i_avcintra_flavor = params->avc_class >= 300 ? X264_AVCINTRA_FLAVOR_SONY : X264_AVCINTRA_FLAVOR_PANASONIC;
  p.vui.i_colorprim = 1;
  p.vui.i_transfer = 1;
  p.vui.i_colmatrix = params->matrix ? int(params->matrix) : 1;
  p.i_threads = params->threads ? params->threads : params->default_threads;
  p.b_sliced_threads = 1;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  e->x264 = x264_encoder_open(&p);
  if (!e->x264) {
    delete e;
    return kAvcuErrNotSupported;
  }
  if (!BuildHeader(e)) {
    x264_encoder_close(e->x264);
    delete e;
    return kAvcuErrSPSNotFound;
  }
  *handle = e;
  return 0;
}

AVCU_EXPORT uint32_t avcuGetParameterSet(void* handle, uint8_t* header) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e || !header || !e->have_header) return kAvcuErrInvalidPtr;
  std::memcpy(header, e->header, kHeaderBytes);
  return 0;
}

// libx264 carries no time code: the library keeps the records it was given.
AVCU_EXPORT uint32_t avcuSetTC(void* handle, const AvcuTimeCode* tc) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e || !tc) return kAvcuErrInvalidPtr;
  e->ltc = *tc;
  e->have_ltc = true;
  return 0;
}

AVCU_EXPORT uint32_t avcuSetVITC(void* handle, const AvcuTimeCode* tc) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e || !tc) return kAvcuErrInvalidPtr;
  e->vitc = *tc;
  e->have_vitc = true;
  return 0;
}

// The time-code records as kept (for tests): 1 when one was set.
AVCU_EXPORT uint32_t avcuGetTC(void* handle, AvcuTimeCode* ltc, AvcuTimeCode* vitc) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e) return 0;
  if (ltc) *ltc = e->ltc;
  if (vitc) *vitc = e->vitc;
  return e->have_ltc ? 1 : 0;
}

AVCU_EXPORT uint32_t avcuEncodeStream(AvcuEncInput* input, AvcuEncOutput* output) {
  if (!input || !output) return Fail(nullptr, kAvcuErrInvalidPtr);
  auto* e = static_cast<Encoder*>(input->handle);
  if (!e) return Fail(nullptr, kAvcuErrInvalidPtr);
  e->error = 0;
  std::memset(output->picture_info, 0, sizeof output->picture_info);
  output->length = 0;
#ifdef AVCU_TEST_BUILD
  if (g_inject_count) {
    --g_inject_count;
    e->error = g_inject_code;
    return g_inject_status;
  }
#endif
  if (!input->picture || !output->buffer) return Fail(e, kAvcuErrInvalidPtr);
  if (input->input_kind != kAvcuInputV210) return Fail(e, kAvcuErrUnsupportedPixFmt);
  x264_picture_t pic;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  pic.img.i_plane = 1;
  const int row = input->row_bytes ? int(input->row_bytes) : (e->format.width + 47) / 48 * 128;
  pic.img.i_stride[0] = row;
  pic.img.plane[0] = const_cast<uint8_t*>(input->picture);
  pic.i_pts = e->pts++;
  pic.i_type = X264_TYPE_IDR;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  const int size = x264_encoder_encode(e->x264, &nals, &count, &pic, &out);
  if (size < 0) return Fail(e, kAvcuErrUnspecified);
  if (size == 0 || count == 0) return 0;  // nothing coded this call
  const uint8_t* bytes = nals[0].p_payload;
  const uint32_t total = uint32_t(size);
  // The header this encoder writes in front of each frame, where the access unit begins.
  const uint32_t skip = e->avc_class >= 300 ? kLongHeaderBytes : kHeaderBytes;
  if (total <= skip || std::memcmp(bytes, e->header, 256) != 0) return Fail(e, kAvcuErrUnexpectedSEI);
  const uint32_t length = total - skip;
  if (length > output->buffer_size) return Fail(e, kAvcuErrInvalidSourceSize);
  std::memcpy(output->buffer, bytes + skip, length);
  output->length = length;
  const uint64_t tick = uint64_t(90000) * e->format.rate_den / e->format.rate_num;
  output->start = uint64_t(out.i_pts) * tick;
  output->end = output->start + tick;
  output->picture_info[0] = 0;
  output->picture_info[1] = 1;
  output->picture_info[2] = e->format.interlaced ? 1 : 0;
  output->picture_info[3] = 0;
  return 0;
}

AVCU_EXPORT uint32_t avcuGetEncErrCode(void* handle) {
  auto* e = static_cast<Encoder*>(handle);
  return e ? e->error : uint32_t(kAvcuErrInvalidPtr);
}

AVCU_EXPORT void avcuCloseEncoder(void* handle) {
  auto* e = static_cast<Encoder*>(handle);
  if (!e) return;
  if (e->x264) x264_encoder_close(e->x264);
  delete e;
}

// Every frame is an IDR picture already; these keep the library's table whole.
AVCU_EXPORT uint32_t avcuSetIDR(void*) { return 0; }
AVCU_EXPORT uint32_t avcuResetEncoder(void*) { return 0; }

#ifdef AVCU_TEST_BUILD
AVCU_EXPORT void avcuTestInject(uint32_t status, uint32_t code, uint32_t count) {
  g_inject_status = status;
  g_inject_code = code;
  g_inject_count = count;
}
#endif
