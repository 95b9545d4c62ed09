// Planar Y'CbCr (decoder output: one plane each for Y, Cb and Cr, 8 to 12 bits) to RGB host pixels, a band
// of rows at a time, so that callers can split one picture over threads.
#pragma once
#include <cstdint>

// Output pixel layouts: bits 32 (8-bit components), 30 (10-bit components in a 32-bit little-endian word),
// 48 (16-bit R/G/B words), 64 (16-bit words with alpha 0xFFFF). The order word:
//   0: B, G, R (, A)    1: A, B, G, R    2: R, G, B (, A)    3: A, R, G, B
// (for bits 30 the components run from bit 0 up: order 0 puts B in bits 0-9, order 2 R; bits 30-31 are 1).
struct PlanarPicture {
  const void* plane[3];  // Y, Cb, Cr; 8-bit samples at depth 8, 16-bit little-endian samples above
  int64_t stride[3];     // bytes a row of each plane
  int width, height;
  int depth;             // 8, 10 or 12
  int chroma_shift_x;    // 1 for 4:2:0 and 4:2:2, 0 for 4:4:4
  int chroma_shift_y;    // 1 for 4:2:0
};

// Converts rows [first_row, end_row) of the picture into dst (the row first_row of the output at
// dst + first_row * dst_stride). matrix: a colour matrix code of pixconv.h. Returns 0, or -1 for
// arguments it cannot work with.
int cycbcr_planar_to_rgb_rows(uint8_t* dst, int64_t dst_stride, const PlanarPicture& picture, int first_row,
                              int end_row, uint32_t matrix, uint32_t order, uint32_t bits);
