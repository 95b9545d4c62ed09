// Entropy decoding of one component of a slice: the DC of every block, then the AC coefficients
// interleaved over the blocks (position p = scan index x blocks + block).
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

struct ComponentLayout {
  int log2Blocks = 0;           // blocks of this component in the slice: 1 << log2Blocks
  const uint8_t* scan = nullptr;  // scan position -> coefficient position within a (reduced) block
  int keptPerBlock = 64;        // scan positions kept: 64 at full size, fewer for reduced decoding
  int blockStride = 64;         // coefficients from one block to the next in the buffer
  // Position p (scan index x blocks + block) -> its coefficient's index in the buffer, for every p below
  // keptPerBlock << log2Blocks (FillCoefficientDestinations); DecodeComponents needs it, DecodeComponent
  // makes its own when it is missing.
  const uint16_t* destination = nullptr;
};

// Positions of a component of at most 32 blocks.
inline constexpr int kMaxCoefficientPositions = 64 * 32;

void FillCoefficientDestinations(const ComponentLayout& layout, uint16_t* destination);

enum class ComponentResult {
  kOk,       // decoded to its natural end
  kDamaged,  // a code that valid data cannot hold: an overlong codeword, a run or level out of range,
             // a coefficient past the block, or no DC for every block; what was read is kept
};

// Decodes `size` bytes into `coeffs` (which the caller has zeroed). Block b's coefficients start at
// coeffs + b * blockStride. The DC of each block is kept as a saturated 16-bit value. When given,
// *blocksWithAc gets bit b set for every block b (below 32) that received an AC coefficient.
ComponentResult DecodeComponent(const uint8_t* data, size_t size, const ComponentLayout& layout, int16_t* coeffs,
                                uint32_t* blocksWithAc = nullptr);

// One component of a slice for DecodeComponents; `result` is written.
struct ComponentJob {
  const uint8_t* data;
  size_t size;
  const ComponentLayout* layout;
  int16_t* coeffs;
  uint32_t* blocksWithAc;
  ComponentResult result;
};

// Decodes independent components (of one slice or several), as DecodeComponent would one by one (the
// same coefficients, blocks and results), two at a time: order the jobs so that neighbours are of
// similar size (the luma of two slices, then their chroma).
void DecodeComponents(ComponentJob* jobs, int count);

// The plain form, one codeword at a time: the reference DecodeComponent is tested equal to (the same
// coefficients, blocks and result on every input).
ComponentResult DecodeComponentReference(const uint8_t* data, size_t size, const ComponentLayout& layout,
                                         int16_t* coeffs, uint32_t* blocksWithAc = nullptr);

}  // namespace mv::prores
