// Whole-picture forms of the 4:2:2 row repacks in planar422.cpp, with their argument checks.
#include <cstdlib>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar422.h"

namespace {

// Only the size of the stride counts, so negative strides pass and walk a picture upwards from its
// first row. Widening before abs keeps the most negative int valid.
bool Short(int stride, int64_t bytes) { return std::abs(static_cast<int64_t>(stride)) < bytes; }

bool BadPlanes(const void* packed, const void* y, const void* cb, const void* cr, int w, int h, int packedStride,
               int yStride, int cStride) {
  // The w test precedes the row size call, and the chroma width is computed in 64 bits because w +
  // 1 would overflow at the largest int.
  return !packed || !y || !cb || !cr || w <= 0 || h <= 0 || Short(packedStride, PixconvRowBytes422_8(w)) ||
         Short(yStride, w) || Short(cStride, (int64_t{w} + 1) / 2);
}

}  // namespace

int cycbcr_yuv422p_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                           int ds, int ys, int cs) {
  if (BadPlanes(dst, y, cb, cr, w, h, ds, ys, cs)) return -1;
  for (int r = 0; r < h; ++r) {
    // The row index is widened before the multiplication, so large pictures do not overflow an int
    // offset, and a negative stride steps backwards correctly.
    PixconvPlanesToUyvyRow(y + static_cast<ptrdiff_t>(r) * ys, cb + static_cast<ptrdiff_t>(r) * cs,
                           cr + static_cast<ptrdiff_t>(r) * cs, w, dst + static_cast<ptrdiff_t>(r) * ds);
  }
  return 0;
}

int cycbcr_uyvy_to_yuv422p(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int w, int h, int ys, int cs,
                           int ss) {
  // The packed side is now the source, so src and ss take the first pointer and stride slots.
  if (BadPlanes(src, y, cb, cr, w, h, ss, ys, cs)) return -1;
  for (int r = 0; r < h; ++r) {
    PixconvUyvyRowToPlanes(src + static_cast<ptrdiff_t>(r) * ss, w, y + static_cast<ptrdiff_t>(r) * ys,
                           cb + static_cast<ptrdiff_t>(r) * cs, cr + static_cast<ptrdiff_t>(r) * cs);
  }
  return 0;
}
