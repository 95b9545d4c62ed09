// Bitmap rows of the compression-driver bridge: host 32- and 24-bit pictures turned into bitmaps whose
// rows run the other way (bottom-up), and rows widened to a larger width.
#pragma once
#include <cstdint>

// 32-bit B, G, R, A to 24-bit B, G, R, and 24-bit B, G, R to 32-bit B, G, R, A (alpha 255), each writing
// the rows in the opposite order. dst must not overlap src. Return 0, or -1 for arguments they cannot
// work with.
int ccnvt_rgba32_rgb24_invert(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgba24_rgb32_invert(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);

// Rows of src_width pixels (3 or 4 bytes each) widened to dst_width pixels by repeating pixels (nearest
// neighbour: destination pixel x takes source pixel x * src_width / dst_width). dst must not overlap src.
int kqExpand_Width_RGB24(uint8_t* dst, int dst_stride, int dst_width, const uint8_t* src, int src_stride,
                         int src_width, int rows);
int kqExpand_Width_RGB32(uint8_t* dst, int dst_stride, int dst_width, const uint8_t* src, int src_stride,
                         int src_width, int rows);
