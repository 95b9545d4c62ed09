// 4:2:2 Y'CbCr to 64-bit RGB (the 4:4:4 encoders' input).
#include "platform/pixconv/ycbcr_rgb64.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {

// The 8-bit formula of YuvToRgb, scaled to 16 bits (x 257) before the one rounding shift.
void Cbycry16ToRgba64Ref(uint16_t* dst, const uint16_t* src, int w, const YuvToRgb& k) {
  // Half of the final divisor, so the right shift rounds to nearest instead of down.
  const int64_t rnd = int64_t{1} << (k.shift - 1);
  // The factor 257 maps 255 to 65535 exactly, and applying it before the shift keeps the
  // fractional bits that an 8-bit result would lose. The 64-bit terms leave headroom for that
  // factor, and the clamp catches sums that fall outside the RGB range.
  auto put = [&](uint16_t* d, int y, int64_t rc, int64_t gc, int64_t bc) {
    const int64_t yt = int64_t{k.cy} * (y - k.yoff);
    d[0] = static_cast<uint16_t>(std::clamp<int64_t>(((yt + rc) * 257 + rnd) >> k.shift, 0, 65535));
    d[1] = static_cast<uint16_t>(std::clamp<int64_t>(((yt + gc) * 257 + rnd) >> k.shift, 0, 65535));
    d[2] = static_cast<uint16_t>(std::clamp<int64_t>(((yt + bc) * 257 + rnd) >> k.shift, 0, 65535));
    d[3] = 0xFFFF;
  };
  for (int x = 0; x < w; x += 2, src += 4, dst += 8) {
    const int u = src[0] - k.coff, v = src[2] - k.coff;
    const int64_t rc = int64_t{k.crv} * v, gc = int64_t{k.cgu} * u + int64_t{k.cgv} * v, bc = int64_t{k.cbu} * u;
    put(dst, src[1], rc, gc, bc);
    // At an odd width the last pair has no second pixel, so exactly 4 * w words are written.
    if (x + 1 < w) put(dst + 4, src[3], rc, gc, bc);
  }
}

}  // namespace pixconv

namespace {

// Compares the stride's magnitude, so a negative, bottom-up stride passes; widening before abs
// keeps INT_MIN from overflowing.
bool Short(int stride, int64_t bytes) { return std::abs(static_cast<int64_t>(stride)) < bytes; }

}  // namespace

namespace pixconv {

int Ycbcr422ToRgba64(const Kernels& kernels, bool v210, uint8_t* dst, const uint8_t* src, int w, int h, int ds,
                     int ss, uint32_t matrix, uint32_t flags) {
  const int depth = v210 ? 10 : 8;
  const int64_t src_row = v210 ? int64_t{V210Groups(w)} * 16 : PixconvRowBytes422_8(w);
  if (!dst || !src || w <= 0 || h <= 0 || Short(ds, int64_t{8} * w) || Short(ss, src_row)) return -1;
  // Whole pairs of four samples: w = 5 gives 12.
  const int n = 4 * ((w + 1) / 2);
  auto unpack = [&](uint16_t* d, const uint8_t* s) {
    if (v210) kernels.v210_unpack(d, s, w);
    else kernels.widen8(d, s, n, 0);
  };
  // The depth must match the samples unpack leaves in the row, since the row kernel applies k to
  // them directly.
  const pixconv::YuvToRgb k = pixconv::MakeYuvToRgb(matrix, depth);
  std::vector<uint16_t> row(static_cast<size_t>(pixconv::Row16Samples(w)) + 16);
  const bool flip = flags & kPixconvFlipVertical;
  for (int y = 0; y < h; ++y) {
    unpack(row.data(), src + static_cast<ptrdiff_t>(y) * ss);
    // Only the destination order is reversed: with h = 4, source row 0 goes to row 3.
    uint8_t* d = dst + static_cast<ptrdiff_t>(flip ? h - 1 - y : y) * ds;
    pixconv::Cbycry16ToRgba64Ref(reinterpret_cast<uint16_t*>(d), row.data(), w, k);
  }
  return 0;
}

}  // namespace pixconv

int cycbcr_ToRGBInt16(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                      uint32_t flags) {
  return pixconv::Ycbcr422ToRgba64(pixconv::PixconvKernels(), false, dst, src, w, h, ds, ss, matrix, flags);
}

int cycbcr_v210ToRGBInt16(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                          uint32_t flags) {
  return pixconv::Ycbcr422ToRgba64(pixconv::PixconvKernels(), true, dst, src, w, h, ds, ss, matrix, flags);
}
