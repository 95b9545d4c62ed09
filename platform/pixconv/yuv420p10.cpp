/*
 * Repacks deep planar pictures into 4:2:2 by repeating or dropping chroma, with no filtering. The
 * two v210 routines rearrange their input into something the 10-bit 4:2:2 packer accepts, through
 * doubled strides or rounded scratch rows, and leave the packing to it; the 8-bit routine writes
 * its bytes directly. Bad arguments give 0, otherwise the result is stride times height.
 */
#include "platform/pixconv/yuv420p10.h"

#include "platform/pixconv/pixconv.h"

#include <algorithm>
#include <vector>

namespace {

template <typename T>
const T* Row(const T* plane, int stride, int row) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(plane) + int64_t(stride) * row);
}

// Full scale would round past a byte: 1023 gives 1025 >> 2 = 256, capped to 255.
inline uint8_t To8(uint16_t v) {
  const unsigned r = (unsigned(v) + 2) >> 2;
  return static_cast<uint8_t>(r > 255 ? 255 : r);
}

}  // namespace

// With h = 5 the even pass packs 3 rows and the odd pass 2, both starting at chroma row 0; h = 1
// has no odd pass.
int cycbcr_yuv420p10_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride) {
  if (!dst || !y || !cb || !cr || w <= 0 || h <= 0) return 0;
  // The even rows and then the odd rows, each as a 4:2:2 picture of every other line whose chroma rows are
  // the 4:2:0 ones.
  for (int parity = 0; parity < 2 && parity < h; ++parity)
    cycbcr_yuv422p10_to_012v(dst + int64_t(dst_stride) * parity, Row(y, y_stride, parity), cb, cr, w,
                             (h - parity + 1) / 2, 2 * dst_stride, 2 * y_stride, c_stride);
  return dst_stride * h;
}

int cycbcr_yuv420p10_to_uyvy(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride) {
  if (!dst || !y || !cb || !cr || w <= 0 || h <= 0) return 0;
  for (int r = 0; r < h; ++r) {
    const uint16_t* ys = Row(y, y_stride, r);
    const uint16_t* us = Row(cb, c_stride, r / 2);
    const uint16_t* vs = Row(cr, c_stride, r / 2);
    uint8_t* out = dst + int64_t(dst_stride) * r;
    for (int x = 0; x < w; x += 2) {
      out[0] = To8(us[x / 2]);
      out[1] = To8(ys[x]);
      out[2] = To8(vs[x / 2]);
      // An odd last pixel fills both luma places of its pair.
      out[3] = To8(x + 1 < w ? ys[x + 1] : ys[x]);
      out += 4;
    }
  }
  return dst_stride * h;
}

int cycbcr_yuv444p12_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride) {
  if (!dst || !y || !cb || !cr || w <= 0 || h <= 0) return 0;
  const int pairs = (w + 1) / 2;
  std::vector<uint16_t> ry(static_cast<size_t>(w)), rb(static_cast<size_t>(pairs)), rr(static_cast<size_t>(pairs));
  // Needs the same cap: 4095 gives 4097 >> 2 = 1024.
  auto ten = [](uint16_t v) { return uint16_t(std::min(1023, (int(v) + 2) >> 2)); };
  for (int r = 0; r < h; ++r) {
    const uint16_t* ys = Row(y, y_stride, r);
    const uint16_t* bs = Row(cb, c_stride, r);
    const uint16_t* cs = Row(cr, c_stride, r);
    for (int x = 0; x < w; ++x) ry[x] = ten(ys[x]);
    for (int p = 0; p < pairs; ++p) {
      // Index 2 * p stays below w even when w is odd: w = 5 ends at sample 4.
      rb[p] = ten(bs[2 * p]);
      rr[p] = ten(cs[2 * p]);
    }
    cycbcr_yuv422p10_to_012v(dst + int64_t(dst_stride) * r, ry.data(), rb.data(), rr.data(), w, 1, dst_stride,
                             2 * w, 2 * pairs);
  }
  return dst_stride * h;
}
