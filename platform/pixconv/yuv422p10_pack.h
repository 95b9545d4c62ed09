// 10-bit planar 4:2:2 (16-bit samples, as FFmpeg's yuv422p10le) packed for the 4:2:2 hosts in one pass:
// into v210 and into 8-bit U Y V Y. Samples are clipped to 4..1019 as the v210 packers do; the 8-bit form
// rounds each clipped sample ((v + 2) >> 2), so both give the bytes of packing v210 and narrowing it.
// Scalar references in yuv422p10_pack.cpp, AVX2 forms in yuv422p10_pack_avx2.cpp (identical bytes); the
// picture functions pick one from the processor flags.
#pragma once
#include <cstdint>

namespace pixconv {

// One row of w pixels from pixel x0 on (x0 a multiple of 6 for v210, even for U Y V Y; the row pointers
// are the row's starts). v210: writes the groups from x0 / 6 to V210Groups(w), zero past pixel w; U Y V Y:
// the pairs from x0 / 2 to (w + 1) / 2, an odd last pixel's second luma 0.
void Yuv422p10ToV210RowRef(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int x0, int w);
void Yuv422p10ToUyvyRowRef(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int x0, int w);
void Yuv422p10ToV210RowAvx2(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w);
void Yuv422p10ToUyvyRowAvx2(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w);

using Yuv422p10RowFn = void (*)(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w);
struct Yuv422p10PackKernels {
  Yuv422p10RowFn to_v210;
  Yuv422p10RowFn to_uyvy;
};
// The forms for a set of processor flags (tests pick each; the picture functions use mvCpuFlags()).
const Yuv422p10PackKernels& Yuv422p10PackKernelsFor(uint32_t cpu_flags);

}  // namespace pixconv

// Whole pictures (or bands of one: the pointers at the band's first row). Strides in bytes; chroma planes
// (w + 1) / 2 samples wide. v210 rows are padded with zeros up to PixconvV210Pitch(w) where the stride
// allows; U Y V Y rows are PixconvRowBytes422_8(w) bytes. Return 0, or -1 for arguments they cannot work
// with (null pointers, empty picture, a stride shorter than a row).
int PixconvYuv422p10ToV210(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                           int dst_stride, int y_stride, int c_stride);
int PixconvYuv422p10ToUyvy(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                           int dst_stride, int y_stride, int c_stride);
