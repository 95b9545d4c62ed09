// 16-bit RGB in the orders and sizes hosts ask for, from the 64-bit RGB the Y'CbCr conversions write:
// "b64a" (big-endian A, R, G, B words, as QuickTime stores it), and little-endian words in the order
// codes 0 B G R (A), 1 A B G R, 2 R G B (A), 3 A R G B, 48 bits (no alpha) or 64 bits a pixel.
// Strides in bytes; each routine returns 0, or -1 for arguments it cannot work with.
#pragma once
#include <cstdint>

// Order codes of the 16-bit RGB hosts.
enum : uint32_t { kRgb16OrderBgr = 0, kRgb16OrderAbgr = 1, kRgb16OrderRgb = 2, kRgb16OrderArgb = 3 };

// 64-bit R, G, B, A (little-endian, cycbcr_v210ToRGBInt16's output) to "b64a".
int ccnvt_rgba64_b64a(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// "b64a" to the host's 16-bit order and size (bits 48 or 64).
int ccnvt_b64a_rgb16(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, uint32_t order,
                     uint32_t bits);
// "b64a" to 32-bit B, G, R, A (each component's top 8 bits, rounded).
int ccnvt_argb64_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// v210 to the host's 16-bit order and size (matrix as the Y'CbCr routines take it).
int cycbcr_v210ToRGBInt16Order(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                               uint32_t matrix, uint32_t order, uint32_t bits);
