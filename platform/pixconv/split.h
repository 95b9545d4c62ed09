// Packed 4:2:2 pictures split into separate planes and joined back, with a stride per plane, for engines
// that take planar pictures (the DV engines among them); and the alpha fill of host RGB32 pictures.
//
// Planar chroma: 4:2:2 (half width), 4:2:0 (half width and height: the mean of each line pair, rounded),
// 4:1:1 (quarter width: the mean of two neighbouring 4:2:2 samples, rounded). Joining repeats each chroma
// sample over the pixels it covers. Widths are even (4:1:1: a multiple of 4), heights even for 4:2:0.
// Host-side sources ('v210', RGB32) are first packed to U Y V Y one row at a time with the routines of
// pixconv.h (RGB32 with the given matrix). The routines return 0, or -1 for arguments they cannot work with.
#pragma once
#include <cstdint>

enum class PixconvChroma { k422, k420, k411 };

struct PixconvPlanes {
  uint8_t* plane[3];  // Y, Cb, Cr
  int stride[3];
};
struct PixconvConstPlanes {
  const uint8_t* plane[3];
  int stride[3];
};

// Width of a chroma plane row and number of chroma rows.
int PixconvChromaWidth(PixconvChroma chroma, int width);
int PixconvChromaHeight(PixconvChroma chroma, int height);

int cycbcr_uyvy_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride);
int cycbcr_yuy2_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride);
// 10-bit v210 to 8-bit planar (rounded).
int cycbcr_012v_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride);
int cycbcr_RGB32_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                           int src_stride, uint32_t matrix);

int cycbcr_planar_to_uyvy(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h);
int cycbcr_planar_to_yuy2(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h);
int cycbcr_planar_to_rgb32(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                           int h, uint32_t matrix);

// Decoders' 8-bit planar 4:2:2 and 4:2:0 pictures (chroma (w + 1) / 2 wide, any w and h) straight into the
// host's rows, one row at a time with no picture in between:
// - to B, G, R, A with the 16-bit lane arithmetic (kernels.h, YuvToRgb16): within 1 of cycbcr_planar_to_rgb32;
// - full-range (JPEG) samples to video-range Cb Y0 Cr Y1 (an odd last pixel's second luma is 16).
// chroma: k422 or k420 only. Returns 0, or -1 for arguments they cannot work with.
int cycbcr_planar8_to_bgra(uint8_t* dst, int64_t dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                           int h, uint32_t matrix);
int cycbcr_planar8_full_to_uyvy(uint8_t* dst, int64_t dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma,
                                int w, int h);
// Cb Y0 Cr Y1 rows of full-range samples taken to video range in place (as cycbcr_planar8_full_to_uyvy maps).
int cycbcr_uyvy_full_to_video(uint8_t* rows, int64_t stride, int w, int h);

// Sets the alpha byte of every pixel of a host RGB32 picture to 255.
int ccnvt_rgba_setalpha(uint8_t* dst, int w, int h, int stride);
