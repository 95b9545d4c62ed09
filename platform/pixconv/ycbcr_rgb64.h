// "2vuy" (8-bit Cb Y0 Cr Y1) and v210 to 64-bit RGB: 16-bit little-endian R, G, B, A words a pixel, full
// scale (video white 65535), alpha 0xFFFF. Each pixel pair shares its chroma, as in the 32-bit RGB
// conversions; the matrix is a platform/pixconv matrix code (kMatrixFullRange for full-range Y'CbCr).
// Strides in bytes, the last argument the Y'CbCr routines' flags word (kPixconvFlipVertical). Returns 0,
// or -1 for arguments it cannot work with.
#pragma once
#include <cstdint>

int cycbcr_ToRGBInt16(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                      uint32_t matrix, uint32_t flags);
int cycbcr_v210ToRGBInt16(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                          uint32_t matrix, uint32_t flags);

namespace pixconv {
struct YuvToRgb;
struct Kernels;
// Row kernel: w pixels of 16-bit Cb Y0 Cr Y1 samples (depth of k) to 16-bit R, G, B, A (scalar only: the
// conversion is a small part of the 4:4:4 encode it feeds).
void Cbycry16ToRgba64Ref(uint16_t* dst, const uint16_t* src, int w, const YuvToRgb& k);
// The two frame routines over a given kernel table (the unpacking kernels), for tests at every level.
int Ycbcr422ToRgba64(const Kernels& kernels, bool v210, uint8_t* dst, const uint8_t* src, int w, int h,
                     int dst_stride, int src_stride, uint32_t matrix, uint32_t flags);
}  // namespace pixconv
