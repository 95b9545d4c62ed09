/*
 * Converts rows of 16-bit R, G, B, A to 4:2:2 Y'CbCr in fixed point. The public routines check the
 * buffers, build one coefficient set for the matrix and output depth, and reuse it for the whole
 * picture. Each row passes through a scratch buffer of 16-bit Cb, Y0, Cr, Y1 samples, which is
 * then cut to bytes or packed as v210. Flipping affects just the row that is written, so the
 * source is read in order either way.
 */
#include "platform/pixconv/rgb64_ycbcr.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {

// depth must be at least 8, because the offsets and swings are 8-bit values shifted left by depth
// - 8. At 10 bits the limited luma swing is 219 * 4 = 876 and the offset 64.
Rgb64ToYuv MakeRgb64ToYuv(uint32_t matrix, int depth) {
  double kr, kb;
  LumaWeightsOf(matrix, &kr, &kb);
  const bool full = matrix & kMatrixFullRange;
  const double top = double((1 << depth) - 1);
  const double yswing = full ? top : 219.0 * (1 << (depth - 8));
  const double cswing = full ? top : 224.0 * (1 << (depth - 8));
  Rgb64ToYuv k{};
  // 16-bit input: with a shift of 30 - depth every sum over a pixel pair stays below 2^30.
  k.shift = 30 - depth;
  // Folds the division by 65535 into the coefficients, so a row needs just multiplications and a
  // shift. At depth 8 the shift is 22 and the limited luma row sums to 14016; white then gives
  // 219, plus 16 is 235.
  const double unit = double(1 << k.shift) / 65535.0;
  auto q = [&](double v) { return int32_t(std::lround(v * unit)); };
  k.yr = q(yswing * kr);
  k.yb = q(yswing * kb);
  // Green takes what is left after rounding red and blue, so the row sum does not depend on their
  // rounding errors. The chroma rows do the same with a sum of 0, which keeps greys exactly at
  // coff.
  k.yg = q(yswing) - k.yr - k.yb;
  k.ub = q(cswing * 0.5);
  k.ur = q(-cswing * 0.5 * kr / (1 - kb));
  k.ug = -k.ub - k.ur;
  k.vr = q(cswing * 0.5);
  k.vb = q(-cswing * 0.5 * kb / (1 - kr));
  k.vg = -k.vr - k.vb;
  k.yoff = full ? 0 : 16 << (depth - 8);
  k.coff = 128 << (depth - 8);
  k.lo = 0;
  k.hi = (1 << depth) - 1;
  return k;
}

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void Rgb64RowToCbycry16(uint16_t* dst, const uint16_t* src, int w, const Rgb64ToYuv& k) {
  // Each constant is half of its divisor: ry for one pixel, rc for the sum of two, which is
  // shifted one bit further.
  const int32_t ry = 1 << (k.shift - 1), rc = 1 << k.shift;
  const int pairs = w / 2;
  for (int i = 0; i < pairs; ++i) {
    const uint16_t* p = src + 8 * i;
    const int32_t r0 = p[0], g0 = p[1], b0 = p[2], r1 = p[4], g1 = p[5], b1 = p[6];
    const int32_t y0 = ((k.yr * r0 + k.yg * g0 + k.yb * b0 + ry) >> k.shift) + k.yoff;
    const int32_t y1 = ((k.yr * r1 + k.yg * g1 + k.yb * b1 + ry) >> k.shift) + k.yoff;
    // Chroma is computed from the sum of both pixels, so the mean is rounded just once, together
    // with the scaling.
    const int32_t rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
    const int32_t cb = ((k.ur * rs + k.ug * gs + k.ub * bs + rc) >> (k.shift + 1)) + k.coff;
    const int32_t cr = ((k.vr * rs + k.vg * gs + k.vb * bs + rc) >> (k.shift + 1)) + k.coff;
    uint16_t* o = dst + 4 * i;
    o[0] = uint16_t(Clamp(cb, k.lo, k.hi));
    o[1] = uint16_t(Clamp(y0, k.lo, k.hi));
    o[2] = uint16_t(Clamp(cr, k.lo, k.hi));
    o[3] = uint16_t(Clamp(y1, k.lo, k.hi));
  }
  // The lone pixel supplies its own chroma and fills both luma places. dst must therefore hold
  // whole pairs: w = 5 writes 12 samples.
  if (w & 1) {
    const uint16_t* p = src + 8 * pairs;
    const int32_t r = p[0], g = p[1], b = p[2];
    const int32_t y = ((k.yr * r + k.yg * g + k.yb * b + ry) >> k.shift) + k.yoff;
    const int32_t cb = ((k.ur * r + k.ug * g + k.ub * b + ry) >> k.shift) + k.coff;
    const int32_t cr = ((k.vr * r + k.vg * g + k.vb * b + ry) >> k.shift) + k.coff;
    uint16_t* o = dst + 4 * pairs;
    o[0] = uint16_t(Clamp(cb, k.lo, k.hi));
    o[1] = o[3] = uint16_t(Clamp(y, k.lo, k.hi));
    o[2] = uint16_t(Clamp(cr, k.lo, k.hi));
  }
}

}  // namespace pixconv

namespace {

bool Usable(const uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
            int64_t dst_row) {
  if (!dst || !src || w <= 0 || h <= 0) return false;
  const int64_t ds = dst_stride < 0 ? -int64_t(dst_stride) : dst_stride;
  const int64_t ss = src_stride < 0 ? -int64_t(src_stride) : src_stride;
  return ds >= dst_row && ss >= int64_t(w) * 8;
}

uint8_t* RowOut(uint8_t* dst, int y, int h, int dst_stride, uint32_t flags) {
  // With h = 4 and the flag set, source row 0 goes to destination row 3; dst still names row 0.
  const int row = (flags & kPixconvFlipVertical) ? h - 1 - y : y;
  return dst + int64_t(row) * dst_stride;
}

// Samples are read in place as 16-bit words, so src and the stride must keep every row on an even
// address.
const uint16_t* RowIn(const uint8_t* src, int y, int src_stride) {
  return reinterpret_cast<const uint16_t*>(src + int64_t(y) * src_stride);
}

}  // namespace

int cycbcr_RGB64_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags) {
  if (!Usable(dst, src, w, h, dst_stride, src_stride, PixconvRowBytes422_8(w))) return -1;
  const pixconv::Rgb64ToYuv k = pixconv::MakeRgb64ToYuv(matrix, 8);
  std::vector<uint16_t> row(size_t((w + 1) / 2) * 4);
  for (int y = 0; y < h; ++y) {
    pixconv::Rgb64RowToCbycry16(row.data(), RowIn(src, y, src_stride), w, k);
    uint8_t* out = RowOut(dst, y, h, dst_stride, flags);
    // The samples were clamped to 0..255 at depth 8, so dropping the high byte loses nothing.
    for (size_t i = 0; i < row.size(); ++i) out[i] = uint8_t(row[i]);
  }
  return 0;
}

int cycbcr_RGB64_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags) {
  const int64_t pitch = PixconvV210Pitch(w);
  if (!Usable(dst, src, w, h, dst_stride, src_stride, pitch)) return -1;
  const pixconv::Rgb64ToYuv k = pixconv::MakeRgb64ToYuv(matrix, 10);
  const pixconv::Kernels& kernels = pixconv::PixconvKernels();
  // Whole 6-pixel groups: the packer reads the samples of the last group's missing pixels too.
  std::vector<uint16_t> row(size_t(pixconv::Row16Samples(w)), 0);
  const int64_t packed = int64_t(pixconv::V210Groups(w)) * 16;
  for (int y = 0; y < h; ++y) {
    pixconv::Rgb64RowToCbycry16(row.data(), RowIn(src, y, src_stride), w, k);
    uint8_t* out = RowOut(dst, y, h, dst_stride, flags);
    kernels.v210_pack(out, row.data(), w);
    // Clears from the end of the packed groups up to the pitch; bytes between the pitch and a
    // longer stride are left as they were.
    std::memset(out + packed, 0, size_t(pitch - packed));
  }
  return 0;
}
