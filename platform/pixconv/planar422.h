// 8-bit 4:2:2 rows between the packed Cb Y0 Cr Y1 order and three planes (the JPEG library's working form).
// Scalar references in planar422.cpp, SSE2 forms in planar422_sse2.cpp (identical bytes); the entry points
// pick one from the processor flags.
#pragma once
#include <cstdint>

// w pixels of a Cb Y0 Cr Y1 row into w luma samples and (w + 1) / 2 samples of each chroma plane.
void PixconvUyvyRowToPlanes(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr);
// w pixels from the planes into (w + 1) / 2 Cb Y0 Cr Y1 pairs; an odd last pixel repeats its luma.
void PixconvPlanesToUyvyRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst);

namespace pixconv {
void UyvyRowToPlanesRef(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr);
void PlanesToUyvyRowRef(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst);
void UyvyRowToPlanesSse2(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr);
void PlanesToUyvyRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst);
}  // namespace pixconv

// Whole pictures (planar422_frame.cpp), over the row forms above: three planes (Y of w samples, Cb and Cr of
// (w + 1) / 2 samples a line) to and from Cb Y0 Cr Y1; exact, an odd last pixel keeps a whole pair in the
// packed row. Strides in bytes; returns 0, or -1 for arguments it cannot work with (null pointers, empty
// picture, a stride shorter than a row).
int cycbcr_yuv422p_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                           int dst_stride, int y_stride, int c_stride);
int cycbcr_uyvy_to_yuv422p(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int w, int h, int y_stride,
                           int c_stride, int src_stride);
