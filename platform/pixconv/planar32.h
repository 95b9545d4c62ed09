// Packed host rows to and from planes of 32-bit samples, the working form of the JPEG XS engine layer:
// 8-bit Cb Y0 Cr Y1 and v210 4:2:2 rows to three planes (Y of w samples, Cb and Cr of (w + 1) / 2 samples a
// line) at a sample depth of 8, 10 or 12 bits, and four planes to the host's 32-bit pixel.
//
// Samples move between depths by shifting: up exactly, down rounded to nearest and clamped, so a picture
// taken to a deeper plane and back is unchanged. Every plane's lines are plane_stride bytes apart (the
// layer's images give every plane rows of the luma plane's width). The `reserved` argument must be 0.
// The routines return 0, or -1 for arguments they cannot work with (null pointers, empty picture, a depth
// other than 8, 10 or 12, a stride shorter than a row); they do not know buffer sizes, callers check them.
// Scalar references in planar32.cpp, SSE2 forms of the 8-bit rows in planar32_sse2.cpp (identical results).
#pragma once
#include <cstdint>

int kq_ycbcr32_uyvy_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride);
// v210 rows: src_stride 0 means the format's own pitch (PixconvV210Pitch).
int kq_ycbcr32_v210_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride);
// An odd last pixel repeats its luma in the pair's second sample.
int kq_ycbcr32_planar_to_uyvy(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth);
// v210 rows of dst_stride bytes (0: PixconvV210Pitch); samples clipped to 4..1019 as every v210 writer here
// does; the padding of a row's last group is written as 0.
int kq_ycbcr32_planar_to_v210(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth);
// Four planes R, G, B, A to the host's 32-bit B, G, R, A pixel, each sample taken to 8 bits.
int kq_rgba4444_planar_to_rgba8(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a,
                                int plane_stride, int width, int reserved, int height, uint8_t* dst, int dst_stride,
                                int depth);

namespace pixconv {
// One row each (the kernels the entry points loop over); shift is depth - 8.
void UyvyRowToPlanes32Ref(const uint8_t* src, int w, int shift, int32_t* y, int32_t* cb, int32_t* cr);
void Planes32ToUyvyRowRef(const int32_t* y, const int32_t* cb, const int32_t* cr, int w, int shift, uint8_t* dst);
void Planes32ToBgraRowRef(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a, int w, int shift,
                          uint8_t* dst);
void UyvyRowToPlanes32Sse2(const uint8_t* src, int w, int shift, int32_t* y, int32_t* cb, int32_t* cr);
void Planes32ToUyvyRowSse2(const int32_t* y, const int32_t* cb, const int32_t* cr, int w, int shift, uint8_t* dst);
void Planes32ToBgraRowSse2(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a, int w, int shift,
                           uint8_t* dst);
// A sample of `shift` more bits than 8 (0, 2 or 4) taken to 8 bits: rounded, clamped to 0..255. The sum
// wraps as the vector forms' 32-bit lanes do.
inline uint8_t Down8(int32_t v, int shift) {
  const int32_t r = shift ? int32_t(uint32_t(v) + (1u << (shift - 1))) >> shift : v;
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}
}  // namespace pixconv
