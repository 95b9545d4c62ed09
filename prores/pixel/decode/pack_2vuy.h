// "2vuy" output kernels (8-bit 4:2:2: Cb, Y'0, Cr, Y'1 bytes per pixel pair) for 4:2:2 and 4:4:4
// pictures at the ten decodable reductions. Samples are at precision class 8; every code is held to
// 1..254. 4:4:4 chroma keeps the even pixel's sample of each pair (no averaging).
#pragma once
#include <cstdint>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

OutputKernelPair Select2vuyKernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair Select2vuyKernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);

// Kernel table of one processor level: [chroma 4:4:4][reduction index]. Filled with the scalar reference
// first, then each level's forms over it (tests compare the levels with the reference).
struct Pack2vuyTable {
  OutputKernelPair kernels[2][kDecodableReductions];
};
Pack2vuyTable Build2vuyTable(uint32_t cpuFlags);
void Init2vuySse2(Pack2vuyTable* table);

}  // namespace mv::prores
