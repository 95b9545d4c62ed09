// The IPP layer's three-channel 16-bit primitives the Bayer development calls: the colour twist (a 3x4
// float matrix, rounded and saturated), the per-channel left shift and lookup, in place, and the aligned
// allocator its work buffers come from.
#pragma once
#include <cstddef>
#include <cstdint>

// dst = saturate(round(m x (r, g, b) + offset)) per pixel, m[i][0..2] the weights of output i and m[i][3]
// its offset. width x rows pixels of three 16-bit components; pitches in bytes. Source and destination
// may be the same image. Returns 0, or -1 for a null buffer, a size below 1 or a pitch too small.
int mvColorTwist32f16uC3R(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int rows,
                          const float m[3][4]);
// Every component shifted left by `shift` (0..15), keeping the low 16 bits. Returns 0 or -1.
int mvLShiftC16uC3IR(uint16_t* image, int pitch, int width, int rows, uint32_t shift);
// Component c of every pixel replaced by tables[c][value] (65536 entries each). Returns 0 or -1.
int mvLut16uC3IR(uint16_t* image, int pitch, int width, int rows, const uint16_t* const tables[3]);
// 64-byte aligned blocks (null when the request cannot be met); mvIppFree(nullptr) does nothing.
void* mvIppMalloc(size_t bytes);
void mvIppFree(void* block);
