// The decoder library: DVNewDec, DVDoneDec, DVDecompressBuffer.
#include <memory>
#include <new>

#include "platform/mc_dv100/mc_dv100.h"
#include "platform/umc/dv_video.h"

#define MC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What the opaque handle points to; DVNewDec hands it out and DVDoneDec deletes it.
struct Decoder {
  std::unique_ptr<UMC::DVVideoDecoder> engine;
};

}  // namespace

MC_EXPORT void* DVNewDec() {
  auto d = std::unique_ptr<Decoder>(new (std::nothrow) Decoder);
  if (!d) return nullptr;
  d->engine.reset(new (std::nothrow) UMC::DVVideoDecoder(UMC::DVFamily::kDV100));
  UMC::VideoDecoderParams p;
  p.stream_type = UMC::DIGITAL_VIDEO_HD;
  p.num_threads = 1;
  // Either failure returns null, and `d` frees whatever was built. Ownership passes to the caller
  // only at release().
  if (!d->engine || d->engine->Init(p) != UMC::UMC_OK) return nullptr;
  return d.release();
}

MC_EXPORT void DVDoneDec(void* handle) { delete static_cast<Decoder*>(handle); }

#ifndef MC_DV100_WITHOUT_DECOMPRESS
MC_EXPORT int32_t DVDecompressBuffer(void* handle, const uint8_t* src, int32_t src_length, uint8_t* dst,
                                     int32_t dst_pitch, int32_t width, int32_t height, uint32_t, uint32_t dst_fourcc,
                                     int32_t, int32_t) {
  auto* d = static_cast<Decoder*>(handle);
  // A zero or negative size is refused here, before the casts to size_t below could turn a
  // negative one into a huge length.
  if (!d || !src || !dst || src_length <= 0 || width <= 0 || height <= 0 || dst_pitch <= 0) return 0;
  const UMC::ColorFormat f = dst_fourcc == kMcFourccUyvy   ? UMC::UYVY
                             : dst_fourcc == kMcFourccYuy2 ? UMC::YUY2
                             : dst_fourcc == kMcFourccBgra ? UMC::RGB32
                                                           : UMC::NONE;
  // An unknown FOURCC returns 0 before the output is touched.
  if (f == UMC::NONE) return 0;
  UMC::MediaData in;
  in.buffer = const_cast<uint8_t*>(src);
  in.buffer_size = in.data_size = size_t(src_length);
  UMC::VideoData out;
  // Wraps the caller's memory, so the engine writes straight into it. UYVY at 1280x720 with a
  // pitch of 2560 gives a capacity of 2560 x 720 = 1843200 bytes.
  if (!out.Place(dst, size_t(dst_pitch) * height, width, height, f, dst_pitch)) return 0;
  return d->engine->GetFrame(&in, &out) == UMC::UMC_OK ? 1 : 0;
}
#endif
