// Direct RGB outputs of 4:4:4 pictures: format code 32 and "BGRA" (8-bit, with alpha), "R10k", "r210"
// and "n302" (10-bit words, no alpha) and "b64a" (16-bit, with alpha); layouts in rgb_layout.h.
//
// Samples are at precision class 13 (the 10-bit code less 512, times 8). Per pixel, in float32 under
// round-to-nearest-even (the caller's MXCSR restored), with the frame's matrix at the 13-bit input scale:
//   y = Y' + 3584 saturated to 16 bits, L = y * luma scale
//   R = Cr * Cr->R + L;  G = Cr * Cr->G + (Cb * Cb->G + L);  B = Cb * Cb->B + L
// then rounded, held to 0..S, packed. Alpha is copied (one byte, or a 16-bit value written big-endian).
// Stores are non-temporal: 16 bytes at a time in packAligned, 4 bytes in packAny.
//
// Kernels exist at the ten decodable reductions (alpha point-sampled from the full-size plane); the SIMD
// forms cover the full width.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/format_kernel_table.h"
#include "prores/pixel/decode/rgb_layout.h"

namespace mv::prores {

OutputKernelPair SelectArgbKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectBgraKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectR10kKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectR210Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectN302Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectB64aKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);

// Kernel table of one processor level, indexed by RgbLayout; only the 4:4:4 rows are filled, and the
// layouts without alpha hold their one kernel in both alpha entries.
using Pack444RgbTable = FormatKernelTable<6>;
Pack444RgbTable Build444RgbTable(uint32_t cpuFlags);
void Init444RgbSse2(Pack444RgbTable* table);
void Init444RgbAvx2(Pack444RgbTable* table);

}  // namespace mv::prores
