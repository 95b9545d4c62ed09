// 8-bit planar 4:2:2 (three planes: Y of w samples, Cb and Cr of (w + 1) / 2 samples a line) to and from
// packed "2vuy" (Cb Y0 Cr Y1). Exact repacks; an odd last pixel keeps a whole pair in the packed row (its
// second luma sample is the last pixel's own). Strides in bytes; returns 0, or -1 for arguments it cannot
// work with (null pointers, empty picture, a stride shorter than a row).
#pragma once
#include <cstdint>

int cycbcr_yuv422p_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                           int dst_stride, int y_stride, int c_stride);
int cycbcr_uyvy_to_yuv422p(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int w, int h, int y_stride,
                           int c_stride, int src_stride);

namespace pixconv {

// The row kernels: `pairs` whole pixel pairs (an odd last pixel is the frame routine's).
struct Planar422Kernels {
  void (*pack)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs);
  void (*unpack)(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int pairs);
};
// The scalar reference (cpu_flags 0) or the SSE2 forms, by processor flags.
Planar422Kernels Planar422KernelsFor(uint32_t cpu_flags);
void Planar422PackSse2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs);
void Planar422UnpackSse2(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int pairs);

}  // namespace pixconv
