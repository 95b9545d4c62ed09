// The encoder library: DVNewEnc, DVDoneEnc, DVCompressBuffer.
#include <memory>
#include <new>
#include <vector>

#include "platform/mc_dv100/mc_dv100.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "platform/umc/dv_video.h"

#define MC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Encoder {
  std::unique_ptr<UMC::DVVideoEncoder> engine;
  int32_t height = 0;
  bool fifty = false;
  std::vector<uint8_t> planar;
};

}  // namespace

// No engine yet: the picture size and rate are first known in DVCompressBuffer, which builds it.
MC_EXPORT void* DVNewEnc() { return new (std::nothrow) Encoder; }

MC_EXPORT void DVDoneEnc(void* handle) { delete static_cast<Encoder*>(handle); }

#ifndef MC_DV100_WITHOUT_COMPRESS
MC_EXPORT int32_t DVCompressBuffer(void* handle, const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_size,
                                   int32_t width, int32_t height, int32_t, uint32_t mc_flags, uint32_t src_fourcc,
                                   int32_t, int32_t) {
  auto* e = static_cast<Encoder*>(handle);
  // An odd width is refused because each 4:2:2 chroma sample spans two pixels.
  if (!e || !src || !dst || width <= 0 || height <= 0 || (width & 1)) return 0;
  const bool fifty = (mc_flags & kMcFlag50Hz) != 0;
  if (!e->engine || e->height != height || e->fifty != fifty) {
    e->engine.reset(new (std::nothrow) UMC::DVVideoEncoder(UMC::DVFamily::kDV100));
    if (!e->engine) return 0;
    UMC::VideoEncoderParams p;
    p.width = width;
    p.height = height;
    // 720 lines run at the full rate and other heights at half of it: with the 50 Hz flag, 720
    // gives 50 and 1080 gives 25.
    p.frame_rate = fifty ? (height == 720 ? 50.0 : 25.0) : (height == 720 ? 59.94 : 29.97);
    p.stream_type = UMC::DIGITAL_VIDEO_HD;
    p.num_threads = 1;
    if (e->engine->Init(p) != UMC::UMC_OK) {
      // A half-initialised engine must not stay, or the next call could take it for a usable one.
      e->engine.reset();
      return 0;
    }
    e->height = height;
    e->fifty = fifty;
  }
  // Planar 4:2:2 needs two bytes a pixel: 1280x720 takes 921600 for luma and 460800 for each
  // chroma plane, 1843200 in all. The buffer stays in the handle, so frames of the same size do
  // not allocate again.
  e->planar.resize(size_t(width) * height * 2);
  UMC::VideoData v;
  v.Place(e->planar.data(), e->planar.size(), width, height, UMC::YUV422);
  const PixconvPlanes planes{{v.plane[0], v.plane[1], v.plane[2]}, {v.pitch[0], v.pitch[1], v.pitch[2]}};
  // Stays -1 for an unknown FOURCC, which then leaves by the same exit as a failed conversion.
  int r = -1;
  if (src_fourcc == kMcFourccUyvy) r = cycbcr_uyvy_to_planar(planes, PixconvChroma::k422, src, width, height, src_pitch);
  else if (src_fourcc == kMcFourccYuy2) r = cycbcr_yuy2_to_planar(planes, PixconvChroma::k422, src, width, height, src_pitch);
  else if (src_fourcc == kMcFourccBgra)
    r = cycbcr_RGB32_to_planar(planes, PixconvChroma::k422, src, width, height, src_pitch, kMatrixBT709);
  if (r != 0) return 0;
  UMC::MediaData out;
  out.buffer = dst;
  // A negative size becomes 0 here; cast directly, it would look like an enormous buffer.
  out.buffer_size = dst_size > 0 ? size_t(dst_size) : 0;
  if (e->engine->GetFrame(&v, &out) != UMC::UMC_OK) return 0;
  return int32_t(out.data_size);
}
#endif
