#include "platform/ipp/demosaic_ahd.h"

#include <dlfcn.h>
#include <libraw/libraw.h>
#include <omp.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// LibRaw runs parts of its development on the OpenMP runtime, whose worker threads and allocations
// outlive an unloading of it: once loaded with this library it stays loaded, also when a host unloads us.
[[maybe_unused]] const bool kOpenMpPinned =
    dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

// The demosaic runs on the calling thread alone: the thread count is the caller's own OpenMP setting
// (per thread), set to 1 for the call and restored after it.
class SingleThreaded {
 public:
  SingleThreaded() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~SingleThreaded() { omp_set_num_threads(saved_); }
  SingleThreaded(const SingleThreaded&) = delete;
  SingleThreaded& operator=(const SingleThreaded&) = delete;

 private:
  int saved_;
};

unsigned char LibRawPattern(uint32_t pattern_index) {
  switch (pattern_index) {
    case 1: return LIBRAW_OPENBAYER_RGGB;
    case 2: return LIBRAW_OPENBAYER_GBRG;
    case 3: return LIBRAW_OPENBAYER_GRBG;
    default: return LIBRAW_OPENBAYER_BGGR;
  }
}

}  // namespace

int mvDemosaicAhd16u(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int height,
                     uint32_t pattern_index) {
  if (!src || !dst || width < 1 || height < 1 || width > 65535 || height > 65535 ||
      src_pitch < width * 2 || dst_pitch < width * 6)
    return -1;
  // LibRaw's AHD does not finish on pictures below 22 lines or columns (8 x 18 ran for minutes); those are
  // refused here, before LibRaw sees them.
  if (width < 22 || height < 22) return -1;
  try {
    const SingleThreaded one_thread;
    // LibRaw reads one contiguous little-endian plane.
    std::vector<uint16_t> plane(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
      std::memcpy(plane.data() + static_cast<size_t>(r) * width,
                  reinterpret_cast<const uint8_t*>(src) + static_cast<ptrdiff_t>(r) * src_pitch, width * 2u);
    auto raw = std::make_unique<LibRaw>(0);
    int rc = raw->open_bayer(reinterpret_cast<unsigned char*>(plane.data()), static_cast<unsigned>(plane.size() * 2),
                             static_cast<ushort>(width), static_cast<ushort>(height), 0, 0, 0, 0, 0,
                             LibRawPattern(pattern_index), 0, 0, 0);
    libraw_output_params_t& o = raw->imgdata.params;
    o.output_color = 0;
    o.gamm[0] = o.gamm[1] = 1.0;
    o.no_auto_bright = 1;
    for (float& m : o.user_mul) m = 1.0f;
    o.user_black = 0;
    o.user_sat = 65535;
    o.output_bps = 16;
    o.user_qual = 3;
    if (rc == LIBRAW_SUCCESS) rc = raw->unpack();
    if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
    if (rc != LIBRAW_SUCCESS) return rc < 0 ? rc : -1;
    if (raw->imgdata.sizes.iwidth != width || raw->imgdata.sizes.iheight != height || !raw->imgdata.image) return -1;
    for (int r = 0; r < height; ++r) {
      uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(r) * dst_pitch);
      const ushort(*in)[4] = raw->imgdata.image + static_cast<size_t>(r) * width;
      for (int c = 0; c < width; ++c) {
        out[c * 3] = in[c][0];
        out[c * 3 + 1] = in[c][1];
        out[c * 3 + 2] = in[c][2];
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
