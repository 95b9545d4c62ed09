// 16-bit 4:2:2 output kernels: "w216" (a 10-bit code in the top ten bits of each word, the working
// picture of "v210"), "v216" (16-bit video codes, written with non-temporal stores) and the "v216"
// working picture of the RGB destinations (ordinary stores). Words are little-endian, Cb, Y'0, Cr, Y'1 a
// pixel pair. 4:4:4 pictures keep the even pixel's chroma of each pair.
//   w216: (clamp(s, -508, 507) + 512) * 64     from precision-10 samples (low six bits always zero)
//   v216: (clamp(s, -4096, 4095) + 4096) * 8   from precision-13 samples
// Every decodable reduction has a kernel; the SIMD forms cover the full size.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

OutputKernelPair SelectW216Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectW216Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectV216Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectV216Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectV216WorkingKernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);

enum class Pack16Use { kW216, kV216, kV216Working };
inline constexpr int kPack16Uses = 3;

// [use][chroma 4:4:4][reduction index]; the working use exists for 4:2:2 pictures only.
struct Pack16Table {
  OutputKernelPair kernels[kPack16Uses][2][kDecodableReductions];
};
Pack16Table Build16BitTable(uint32_t cpuFlags);
void Init16BitSse2(Pack16Table* table);

}  // namespace mv::prores
