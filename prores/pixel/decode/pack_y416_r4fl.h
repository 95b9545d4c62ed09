// Deep 4:4:4 Y'CbCr outputs with alpha, from precision-13 samples (the 10-bit code less 512, times 8):
//   "y416"  A, Y', Cb, Cr little-endian 16-bit words: clamp(s, -4096, 4095) * 8 + 32768; A 65535 opaque
//   "r4fl"  A, Y', Cb, Cr floats: Y' (clamp(s, -4096, 4064) + 3584) * K, Cb and Cr
//           (clamp(s, -4096, 4064) + 4096) * K, K the float nearest 1/8160; A 1.0 opaque
// Alpha is copied from the alpha plane bit for bit (16-bit values for "y416", floats for "r4fl").
//
// 4:2:2 chroma: the even pixel of a pair takes its sample, the odd pixel the mean of it and the next
// sample ("y416" rounded up, "r4fl" in float); the macroblock's last pixel repeats pixel 14's, and the
// slice output stage completes it from the next macroblock. Stores are non-temporal: 16 bytes at a
// time in packAligned, 4 bytes in packAny. "r4fl" runs under round-to-nearest-even like every float
// path of the decoder and gives the caller back its MXCSR.
//
// Kernels exist at every decodable reduction of 4:4:4 pictures (point-sampled alpha), and at the
// full-width reductions (hshift 0) of 4:2:2 pictures, the only ones whose 16-pixel groups the slice
// output stage completes. SIMD forms cover the full width.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/format_kernel_table.h"

namespace mv::prores {

OutputKernelPair SelectY416Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectY416Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectR4flKernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectR4flKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);

// The float nearest 1/8160 (bit pattern 0x39008081): "r4fl" code scale.
inline constexpr float kR4flScale = 1.0f / 8160.0f;

enum class DeepFormat : uint8_t { kY416, kR4fl };

// Kernel table of one processor level, indexed by DeepFormat.
using PackDeepTable = FormatKernelTable<2>;
PackDeepTable BuildDeepTable(uint32_t cpuFlags);
void InitDeepSse2(PackDeepTable* table);

}  // namespace mv::prores
