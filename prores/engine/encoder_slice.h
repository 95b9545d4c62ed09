// The encoder's per-slice record: where the slice sits, its coefficients, its current quantiser, the
// coding statistics of its latest coding and the size estimates the rate control derives from them.
#pragma once
#include <cstdint>
#include <memory>

namespace mv::prores {

// Statistics of one component's latest coding, from which the rate control extrapolates its size at
// coarser quantisers.
struct ComponentStats {
  uint32_t nonzeroDc = 0;         // 1 when the first DC is non-zero, plus 1 per block whose DC differs from the previous
  uint32_t dcBits = 0;            // bits of the DC codes written
  uint32_t runBits = 0;           // bits of every run code (written or dropped)
  uint32_t acBits = 0;            // bits written after the DC codes
  uint32_t levelCounts[8] = {};   // AC levels whose magnitude exceeds 0, 1, 4, 13, 40, 121, 364, 1093
};

// Bytes of a slice's components (without the slice header) at its latest coding (record 0) or as
// estimated after k triplings of its quantiser scale (record k).
struct SliceSizeEstimate {
  int32_t y = 0, cb = 0, cr = 0, total = 0;
};

enum SliceCodingMode : uint8_t { kSliceModeNormal = 0, kSliceModeToTarget = 4 };

inline constexpr int kMaxSliceEstimates = 8;

struct SliceEncoder {
  // Position and shape, fixed while the picture's macroblock grid stays the same.
  int32_t mbX = 0, mbY = 0;
  int32_t log2Width = 0;         // macroblocks = 1 << log2Width
  int32_t log2ChromaWidth = 0;   // chroma blocks a row: log2Width + 1 for 4:4:4
  int32_t macroblocks = 0;
  int16_t* coefficients = nullptr;  // transformed blocks as scan grids (SliceGridLayout)
  uint8_t* alpha = nullptr;         // coded alpha, `alphaCapacity` bytes
  int32_t alphaCapacity = 0;

  // The coded slice (header, Y, Cb, Cr), written by the last real coding.
  std::unique_ptr<uint8_t[]> output;
  int32_t outputCapacity = 0;
  int32_t codedSize = 0;  // header + Y + Cb + Cr bytes (alpha not included)

  // Coding state of the current picture.
  uint8_t mode = kSliceModeNormal;
  bool writeForReal = false;
  int32_t quantIndex = 1;  // 1..224; 0 while the search has not decided it
  int32_t matrixSet = 0;
  int32_t sizeTarget = 0;  // bytes without the slice header
  int32_t sizeBudget = 0;
  int32_t dcMinimum = 0;
  int32_t fixedSize = 0;   // rate control: bytes of a slice whose quantiser is decided

  int32_t alphaBytes = 0;
  bool alphaOpaque = true;

  int32_t yBytes = 0, cbBytes = 0, crBytes = 0;
  ComponentStats stats[3];  // Y, Cb, Cr
  SliceSizeEstimate estimates[kMaxSliceEstimates];
};

// A slice's coefficients are kept per component as a scan grid: the coefficient at scan index i of the
// component's block b sits at i * blocks + b, the order in which the entropy code visits them. The
// components follow each other: Y (4 blocks a macroblock), Cb, Cr (2 blocks a macroblock for 4:2:2, 4 for
// 4:4:4); within a component the blocks run macroblock by macroblock, in macroblock order.
struct SliceGridLayout {
  int32_t blocks[3];  // Y, Cb, Cr
  int32_t offset[3];  // first coefficient of each component's grid
  int32_t total;      // coefficients of the slice
};
inline constexpr int32_t kMaxSliceCoefficients = 8 * 12 * 64;  // 8 macroblocks of 12 blocks
inline SliceGridLayout GridLayout(int32_t macroblocks, int32_t blocksPerMacroblock) {
  const int32_t chroma = (blocksPerMacroblock - 4) / 2 * macroblocks;
  return {{4 * macroblocks, chroma, chroma},
          {0, 256 * macroblocks, 256 * macroblocks + 64 * chroma},
          64 * blocksPerMacroblock * macroblocks};
}

// Bytes of the DC codes of a component's latest coding, rounded up.
inline int32_t DcBytes(const ComponentStats& s) { return static_cast<int32_t>((s.dcBits + 7) / 8); }
inline int32_t DcMinimumBytes(const SliceEncoder& s) {
  return DcBytes(s.stats[0]) + DcBytes(s.stats[1]) + DcBytes(s.stats[2]);
}

}  // namespace mv::prores
