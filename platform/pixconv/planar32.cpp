#include "platform/pixconv/planar32.h"

#include <cstdlib>
#include <type_traits>

#include "platform/pixconv/pixconv.h"

namespace pixconv {

void UyvyRowToPlanes32Ref(const uint8_t* src, int w, int shift, int32_t* y, int32_t* cb, int32_t* cr) {
  for (int x = 0; x < w; x += 2) {
    const uint8_t* p = src + 2 * x;
    cb[x / 2] = int32_t(p[0]) << shift;
    y[x] = int32_t(p[1]) << shift;
    cr[x / 2] = int32_t(p[2]) << shift;
    if (x + 1 < w) y[x + 1] = int32_t(p[3]) << shift;
  }
}

void Planes32ToUyvyRowRef(const int32_t* y, const int32_t* cb, const int32_t* cr, int w, int shift, uint8_t* dst) {
  for (int x = 0; x < w; x += 2) {
    uint8_t* p = dst + 2 * x;
    p[0] = Down8(cb[x / 2], shift);
    p[1] = Down8(y[x], shift);
    p[2] = Down8(cr[x / 2], shift);
    p[3] = Down8(y[x + 1 < w ? x + 1 : x], shift);
  }
}

void Planes32ToBgraRowRef(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a, int w, int shift,
                          uint8_t* dst) {
  for (int x = 0; x < w; ++x) {
    dst[4 * x + 0] = Down8(b[x], shift);
    dst[4 * x + 1] = Down8(g[x], shift);
    dst[4 * x + 2] = Down8(r[x], shift);
    dst[4 * x + 3] = Down8(a[x], shift);
  }
}

}  // namespace pixconv

namespace {

bool DepthOk(int depth) { return depth == 8 || depth == 10 || depth == 12; }

template <typename T>
T* Row(T* base, int stride, int line) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + int64_t(stride) * line);
}

// 10-bit v210 sample to the plane depth, and back.
int32_t From10(uint32_t v, int depth) {
  return depth >= 10 ? int32_t(v << (depth - 10)) : int32_t((v + 2) >> 2 > 255 ? 255 : (v + 2) >> 2);
}
uint32_t To10(int32_t v, int depth) {
  int32_t s = depth > 10 ? int32_t(uint32_t(v) + (1u << (depth - 11))) >> (depth - 10)
                         : depth < 10 ? int32_t(uint32_t(v) << (10 - depth)) : v;
  return uint32_t(s < 4 ? 4 : s > 1019 ? 1019 : s);
}

bool PlanesOk(const void* a, const void* b, const void* c, int width, int height, int plane_stride, int reserved,
              int depth) {
  return a && b && c && width > 0 && height > 0 && reserved == 0 && DepthOk(depth) &&
         int64_t(plane_stride) >= int64_t(width) * 4;
}

}  // namespace

int kq_ycbcr32_uyvy_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride) {
  if (!src || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      src_stride < PixconvRowBytes422_8(width))
    return -1;
  for (int line = 0; line < height; ++line)
    pixconv::UyvyRowToPlanes32Sse2(src + int64_t(src_stride) * line, width, depth - 8, Row(y, plane_stride, line),
                                   Row(cb, plane_stride, line), Row(cr, plane_stride, line));
  return 0;
}

int kq_ycbcr32_planar_to_uyvy(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth) {
  if (!dst || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      dst_stride < PixconvRowBytes422_8(width))
    return -1;
  for (int line = 0; line < height; ++line)
    pixconv::Planes32ToUyvyRowSse2(Row(y, plane_stride, line), Row(cb, plane_stride, line),
                                   Row(cr, plane_stride, line), width, depth - 8, dst + int64_t(dst_stride) * line);
  return 0;
}

int kq_ycbcr32_v210_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride) {
  if (src_stride == 0) src_stride = int(PixconvV210Pitch(width));
  if (!src || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      src_stride < (width + 5) / 6 * 16)
    return -1;
  for (int line = 0; line < height; ++line) {
    const uint8_t* s = src + int64_t(src_stride) * line;
    int32_t* py = Row(y, plane_stride, line);
    int32_t* pb = Row(cb, plane_stride, line);
    int32_t* pr = Row(cr, plane_stride, line);
    for (int x = 0; x < width; x += 6, s += 16) {
      uint32_t v[12];  // Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5
      for (int k = 0; k < 4; ++k) {
        const uint32_t word = uint32_t(s[4 * k]) | uint32_t(s[4 * k + 1]) << 8 | uint32_t(s[4 * k + 2]) << 16 |
                              uint32_t(s[4 * k + 3]) << 24;
        v[3 * k] = word & 1023;
        v[3 * k + 1] = (word >> 10) & 1023;
        v[3 * k + 2] = (word >> 20) & 1023;
      }
      for (int k = 0; k < 6 && x + k < width; ++k) py[x + k] = From10(v[2 * k + 1], depth);
      for (int k = 0; k < 3 && x + 2 * k < width; ++k) {
        pb[x / 2 + k] = From10(v[4 * k], depth);
        pr[x / 2 + k] = From10(v[4 * k + 2], depth);
      }
    }
  }
  return 0;
}

int kq_ycbcr32_planar_to_v210(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth) {
  if (dst_stride == 0) dst_stride = int(PixconvV210Pitch(width));
  if (!dst || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      dst_stride < (width + 5) / 6 * 16)
    return -1;
  for (int line = 0; line < height; ++line) {
    uint8_t* d = dst + int64_t(dst_stride) * line;
    const int32_t* py = Row(y, plane_stride, line);
    const int32_t* pb = Row(cb, plane_stride, line);
    const int32_t* pr = Row(cr, plane_stride, line);
    for (int x = 0; x < width; x += 6, d += 16) {
      uint32_t v[12] = {};
      for (int k = 0; k < 6; ++k) v[2 * k + 1] = To10(py[x + k < width ? x + k : width - 1], depth);
      for (int k = 0; k < 3; ++k) {
        const int c = x + 2 * k < width ? x / 2 + k : (width - 1) / 2;
        v[4 * k] = To10(pb[c], depth);
        v[4 * k + 2] = To10(pr[c], depth);
      }
      for (int k = 0; k < 4; ++k) {
        const uint32_t word = v[3 * k] | v[3 * k + 1] << 10 | v[3 * k + 2] << 20;
        d[4 * k] = uint8_t(word);
        d[4 * k + 1] = uint8_t(word >> 8);
        d[4 * k + 2] = uint8_t(word >> 16);
        d[4 * k + 3] = uint8_t(word >> 24);
      }
    }
    for (uint8_t* end = dst + int64_t(dst_stride) * line + dst_stride; d < end; ++d) *d = 0;
  }
  return 0;
}

int kq_rgba4444_planar_to_rgba8(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a,
                                int plane_stride, int width, int reserved, int height, uint8_t* dst, int dst_stride,
                                int depth) {
  if (!dst || !a || !PlanesOk(r, g, b, width, height, plane_stride, reserved, depth) ||
      int64_t(dst_stride) < int64_t(width) * 4)
    return -1;
  for (int line = 0; line < height; ++line)
    pixconv::Planes32ToBgraRowSse2(Row(r, plane_stride, line), Row(g, plane_stride, line), Row(b, plane_stride, line),
                                   Row(a, plane_stride, line), width, depth - 8, dst + int64_t(dst_stride) * line);
  return 0;
}
