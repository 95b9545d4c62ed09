// The kernel table shape shared by the 4:4:4, RGB and deep output families: one pair per format,
// picture chroma, alpha case and decodable reduction. Each family builds one table per processor
// level (reference first, then each level's forms over it); entries without a kernel stay empty.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

template <int kFormats>
struct FormatKernelTable {
  OutputKernelPair kernels[kFormats][2][2][kDecodableReductions];  // [format][chroma 4:4:4][alpha][reduction]

  OutputKernelPair Select(int format, bool chroma444, uint32_t hshift, uint32_t vshift, bool hasAlpha) const {
    const int i = ReductionIndex(hshift, vshift);
    return i < 0 ? OutputKernelPair{} : kernels[format][chroma444][hasAlpha][i];
  }
};

}  // namespace mv::prores
