/*
 * Converts between 24- and 32-bit pixels while reversing the row order, and resamples rows to
 * another width by picking source pixels. The public functions are stateless and return -1 before
 * touching dst when an argument fails its check. The two converters share Ok for that, and the two
 * wideners only pass their pixel size to Expand.
 */
#include "platform/pixconv/bitmap_rows.h"

#include <cstring>

namespace {

// Strides are in bytes. As w and the pixel sizes are positive, the comparisons also turn away zero
// and negative strides.
bool Ok(const uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int dst_bpp, int src_stride,
        int src_bpp) {
  return dst && src && w > 0 && h > 0 && dst_stride >= w * dst_bpp && src_stride >= w * src_bpp;
}

int Expand(uint8_t* dst, int dst_stride, int dst_width, const uint8_t* src, int src_stride, int src_width, int rows,
           int bpp) {
  if (!dst || !src || dst_width <= 0 || src_width <= 0 || rows <= 0 || dst_stride < dst_width * bpp ||
      src_stride < src_width * bpp)
    return -1;
  for (int y = 0; y < rows; ++y) {
    // The 64-bit product keeps the row offset from overflowing int on large bitmaps.
    const uint8_t* s = src + int64_t(src_stride) * y;
    uint8_t* d = dst + int64_t(dst_stride) * y;
    // The division rounds down before the multiplication by bpp, so the offset stays on a pixel
    // boundary: widening 2 pixels to 5 takes source pixels 0, 0, 0, 1, 1.
    for (int x = 0; x < dst_width; ++x)
      std::memcpy(d + x * bpp, s + int64_t(x) * src_width / dst_width * bpp, size_t(bpp));
  }
  return 0;
}

}  // namespace

int ccnvt_rgba32_rgb24_invert(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h) {
  if (!Ok(dst, src, w, h, dst_stride, 3, src_stride, 4)) return -1;
  for (int y = 0; y < h; ++y) {
    // With h = 3 the source rows are read as 2, 1, 0.
    const uint8_t* s = src + int64_t(src_stride) * (h - 1 - y);
    uint8_t* d = dst + int64_t(dst_stride) * y;
    for (int x = 0; x < w; ++x) {
      d[3 * x] = s[4 * x];
      d[3 * x + 1] = s[4 * x + 1];
      d[3 * x + 2] = s[4 * x + 2];
    }
  }
  return 0;
}

int ccnvt_rgba24_rgb32_invert(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h) {
  if (!Ok(dst, src, w, h, dst_stride, 4, src_stride, 3)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(src_stride) * (h - 1 - y);
    uint8_t* d = dst + int64_t(dst_stride) * y;
    for (int x = 0; x < w; ++x) {
      d[4 * x] = s[3 * x];
      d[4 * x + 1] = s[3 * x + 1];
      d[4 * x + 2] = s[3 * x + 2];
      d[4 * x + 3] = 255;
    }
  }
  return 0;
}

int kqExpand_Width_RGB24(uint8_t* dst, int dst_stride, int dst_width, const uint8_t* src, int src_stride,
                         int src_width, int rows) {
  return Expand(dst, dst_stride, dst_width, src, src_stride, src_width, rows, 3);
}

int kqExpand_Width_RGB32(uint8_t* dst, int dst_stride, int dst_width, const uint8_t* src, int src_stride,
                         int src_width, int rows) {
  return Expand(dst, dst_stride, dst_width, src, src_stride, src_width, rows, 4);
}
