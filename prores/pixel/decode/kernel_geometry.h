// Block geometry shared by the output kernels of every family.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

// Index 0..9 of a decodable reduction, in the order below, for kernel tables; -1 for the others.
constexpr int ReductionIndex(uint32_t hshift, uint32_t vshift) {
  constexpr int8_t kIndex[4][4] = {{0, 1, -1, -1}, {2, 3, 4, -1}, {-1, 5, 6, 7}, {-1, -1, 8, 9}};
  return hshift <= 3 && vshift <= 3 ? kIndex[hshift][vshift] : -1;
}
// The decode reductions (hshift, vshift) the engine has an inverse transform for: (0,0), (0,1), (1,0),
// (1,1), (1,2), (2,1), (2,2), (2,3), (3,2), (3,3). Kernel families that serve reductions serve these.
constexpr bool IsDecodableReduction(uint32_t hshift, uint32_t vshift) { return ReductionIndex(hshift, vshift) >= 0; }

inline constexpr int kDecodableReductions = 10;
inline constexpr uint8_t kReductionHshift[kDecodableReductions] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
inline constexpr uint8_t kReductionVshift[kDecodableReductions] = {0, 1, 0, 1, 2, 1, 2, 3, 2, 3};

// Walks the pixel pairs of a macroblock as a 4:2:2 output sees them, for the reference kernels: calls
// visit(row, pair, cb, y0, cr, y1) for rows 0 .. rows-1 and the (8 >> hshift) pairs of each. Row r comes
// from block row r of the top blocks, then from the bottom blocks; a 4:4:4 picture gives each pair the
// chroma of its even pixel.
template <int kHshift, int kVshift, bool k444, typename Visit>
inline void VisitPixelPairs(const MacroblockSamples* mb, int rows, Visit&& visit) {
  constexpr int bw = 8 >> kHshift, bh = 8 >> kVshift, blockSize = bw * bh;
  const int16_t* s = mb->samples;
  for (int r = 0; r < rows && r < 2 * bh; ++r) {
    const bool top = r < bh;
    const int t = top ? r : r - bh;
    const int16_t* lumaLeft = s + (top ? 0 : 2) * blockSize + t * bw;
    const int16_t* lumaRight = lumaLeft + blockSize;
    for (int k = 0; k < bw; ++k) {
      int cb, cr;
      if constexpr (k444) {
        const int x = 2 * k;
        const int block = x < bw ? (top ? 4 : 6) : (top ? 8 : 10);
        const int col = x < bw ? x : x - bw;
        cb = s[block * blockSize + t * bw + col];
        cr = s[(block + 1) * blockSize + t * bw + col];
      } else {
        cb = s[(top ? 4 : 6) * blockSize + t * bw + k];
        cr = s[(top ? 5 : 7) * blockSize + t * bw + k];
      }
      const int x0 = 2 * k, x1 = 2 * k + 1;
      const int y0 = x0 < bw ? lumaLeft[x0] : lumaRight[x0 - bw];
      const int y1 = x1 < bw ? lumaLeft[x1] : lumaRight[x1 - bw];
      visit(r, k, cb, y0, cr, y1);
    }
  }
}

}  // namespace mv::prores
