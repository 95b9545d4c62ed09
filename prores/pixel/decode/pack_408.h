// 8-bit 4:4:4 Y'CbCr outputs with an alpha byte per pixel, from 4:2:2 and 4:4:4 pictures:
//   "r408"  A, Y', Cb, Cr   Y' = code - 16 floored at 0 (0..239), chroma 0..255, A 255 when opaque
//   "y408"  A, Y', Cb, Cr   8-bit codes 0..255, A 255 when opaque
//   "v408"  Cb, Y', Cr, A   every colour component held to 1..254, A 235 when opaque
// Samples are at precision class 8 (code - 128). 4:2:2 chroma is repeated to both pixels of its pair.
// With alpha, each output pixel takes the byte of the top-left full-size pixel it stands for.
//
// Kernels exist at the ten decodable reductions, one body per output width: Full (hshift 0), Half (1),
// Quarter (2), and byte loops for the two-pixel-wide Eighth shapes (3). "v408" is packed from the
// reduced blocks like the other two; other reductions get no kernel.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/format_kernel_table.h"

namespace mv::prores {

OutputKernelPair SelectR408Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectR408Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectY408Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectY408Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectV408Kernels422(uint32_t hshift, uint32_t vshift, bool hasAlpha);
OutputKernelPair SelectV408Kernels444(uint32_t hshift, uint32_t vshift, bool hasAlpha);

enum class Format408 : uint8_t { kR408, kY408, kV408 };

// Kernel table of one processor level, indexed by Format408.
using Pack408Table = FormatKernelTable<3>;
Pack408Table Build408Table(uint32_t cpuFlags);
void Init408Sse2(Pack408Table* table);

}  // namespace mv::prores
