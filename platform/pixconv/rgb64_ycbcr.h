// 64-bit RGB (16-bit little-endian R, G, B, A words a pixel, full range; alpha not read) to 8-bit
// "2vuy" (Cb Y0 Cr Y1) and to v210. The chroma of each pixel pair is the mean of its two pixels (an odd
// last pixel is its own pair), as libswscale's packed-RGB input takes it. `matrix` is a pixconv.h matrix
// code (GetMatrixBySize); kMatrixFullRange gives full-range Y'CbCr. v210 rows are PixconvV210Pitch(w)
// bytes at least, the bytes after the last group zeroed, samples clipped to 4..1019. Strides in bytes;
// flags kPixconvFlipVertical writes the rows in the opposite order. Returns 0, or -1 for arguments it
// cannot work with.
#pragma once
#include <cstdint>

int cycbcr_RGB64_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_RGB64_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);

namespace pixconv {
// Fixed-point coefficients of one matrix and output depth for 16-bit input:
//   Y  = ((yr R + yg G + yb B + (1 << (shift - 1))) >> shift) + yoff
//   Cb = ((ur Rs + ug Gs + ub Bs + (1 << shift)) >> (shift + 1)) + coff (Rs = R0 + R1 ...), Cr likewise,
// clamped to lo..hi. The chroma rows sum to 0, the luma row to the full swing (grey and white are exact).
struct Rgb64ToYuv {
  int32_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
  int32_t yoff, coff, lo, hi;
  int shift;
};
Rgb64ToYuv MakeRgb64ToYuv(uint32_t matrix, int depth);
// One row: w pixels of 64-bit RGB to Cb Y0 Cr Y1 samples (2 x w rounded up to pairs).
void Rgb64RowToCbycry16(uint16_t* dst, const uint16_t* src, int w, const Rgb64ToYuv& k);
}  // namespace pixconv
