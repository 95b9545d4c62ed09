// 64-bit RGB host pixels to and from "b64a" (16-bit big-endian A, R, G, B words, the order the ProRes-format
// engine reads and writes). Host layouts: "RG64" R, G, B, A and "BG64" B, G, R, A, 16-bit little-endian words.
#pragma once
#include <cstdint>

// Rows of `width` pixels; strides in bytes. Returns 0, or -1 for arguments it cannot work with.
int ccnvt_rgba64_b64a(uint8_t* dst, int64_t dst_stride, const uint8_t* src, int64_t src_stride, int width, int height,
                      bool blue_first);
int ccnvt_b64a_rgba64(uint8_t* dst, int64_t dst_stride, const uint8_t* src, int64_t src_stride, int width, int height,
                      bool blue_first);
