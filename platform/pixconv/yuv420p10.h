// Deep planar Y'CbCr (16-bit samples, as FFmpeg's yuv420p10le and yuv444p12le) to the 4:2:2 host formats.
// 10-bit planar 4:2:0 (16-bit samples, as FFmpeg's yuv420p10le) to the 4:2:2 host formats. Each chroma row
// serves the two picture rows it sits between in the plane's order (rows 2k and 2k + 1 take chroma row k),
// as a 4:2:0 decoder's output is shown at 4:2:2 without filtering. Strides in bytes.
#pragma once
#include <cstdint>

// To v210 (samples clipped to 4..1019 as the v210 packers do). Returns the bytes written (rows x stride).
int cycbcr_yuv420p10_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride);
// To 8-bit U Y V Y: each sample rounded to 8 bits ((v + 2) >> 2, at most 255).
int cycbcr_yuv420p10_to_uyvy(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride);
// 12-bit planar 4:4:4 to v210: the even pixel's chroma of each pair, samples rounded to 10 bits.
int cycbcr_yuv444p12_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int dst_stride, int y_stride, int c_stride);
