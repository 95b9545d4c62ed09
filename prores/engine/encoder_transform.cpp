/*
 * Turns 8x8 sample blocks into DCT coefficients, and coefficients into integers that carry a level
 * and its sign. GetEncoderTransformDsp picks the scalar or SSE2 kernels once, and QuantiseSlice
 * calls the chosen quantiser through that table. BuildQuantTables has to fill a QuantTables before
 * QuantiseSlice uses it. QuantiseSlice also caches expanded reciprocals in the same object and
 * writes to it on each call, so concurrent slices need separate tables.
 */
#include "prores/engine/encoder_transform.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"
#include "prores/engine/forward_dct_core.h"
#include "prores/engine/encoder_slice.h"
#include "prores/engine/quant_matrices.h"

namespace mv::prores {

// Tables 1 to 3 are table 0 times a constant that makes up for the scale the column pass leaves in
// those rows. For table 1 it is 22725 / 16384, about 1.387, which turns 22725 into 31521.
const int16_t kForwardDctRowTables[4][32] = {
    {16384, 16385, 22725, 19266, -8867, -21407, -22725, -12873, 16384, 16383, 12873, 4520, 21407, 8867, 19266, -4520,
     16384, -16385, 12873, -22725, 21407, -8867, 19266, -22725, -16384, 16383, 4520, 19266, 8867, -21407, 4520, -12873},
    {22725, 22725, 31521, 26722, -12299, -29692, -31521, -17855, 22725, 22725, 17855, 6270, 29692, 12299, 26722, -6270,
     22725, -22725, 17855, -31521, 29692, -12299, 26722, -31521, -22725, 22725, 6270, 26722, 12299, -29692, 6270, -17855},
    {21407, 21407, 29692, 25172, -11585, -27969, -29692, -16819, 21407, 21407, 16819, 5906, 27969, 11585, 25172, -5906,
     21407, -21407, 16819, -29692, 27969, -11585, 25172, -29692, -21407, 21407, 5906, 25172, 11585, -27969, 5906, -16819},
    {19266, 19266, 26722, 22654, -10426, -25172, -26722, -15137, 19266, 19266, 15137, 5315, 25172, 10426, 22654, -5315,
     19266, -19266, 15137, -26722, 25172, -10426, 22654, -26722, -19266, 19266, 5315, 22654, 10426, -25172, 5315, -15137},
};

// 131072 is half of 2^18, plain rounding for the shift by 18. Other entries bias column 0 of their
// row: row 1 gains (330955 - 131072) / 262144, about 0.76 of a step.
const int32_t kForwardDctDcRounder[8] = {131072, 330955, 216699, 28439, 131072, 79581, 216699, 149153};

namespace {

using ap922::Adds;
using ap922::Mulhi;
using ap922::Shl1;

}  // namespace

void ForwardDct8x8(const int16_t* in, int16_t* out) {
  bool flat = true;
  for (int i = 1; i < 64 && flat; ++i) flat = in[i] == in[0];
  // This path is part of the exact output, not only a speed-up. The full passes would leave 1 in
  // out[8] for a flat block, since row 1's rounder alone gives 330955 >> 18 = 1.
  if (flat) {
    // Read before the memset, because out may be the same block as in. The unsigned product wraps
    // to 16 bits rather than saturating.
    const int16_t dc = static_cast<int16_t>(static_cast<uint16_t>(in[0]) * 4u);
    std::memset(out, 0, 64 * sizeof(int16_t));
    out[0] = dc;
    return;
  }
  int16_t y[8][8];
  // The whole input is consumed into y before out is written, which keeps in-place use working.
  ap922::ColumnPass(in, y);
  for (int r = 0; r < 8; ++r) {
    const int16_t* w = kForwardDctRowTables[kForwardDctRowClass[r]];
    int16_t s[4], d[4];
    ap922::RowButterfly(y[r], s, d);
    for (int k = 0; k < 8; ++k) out[r * 8 + k] = ap922::RowOutput<18>(w, k, s, d, k == 0 ? kForwardDctDcRounder[r] : 131072);
  }
}

// With weight 4 and scale 2 the reciprocal is 4096. For x = -100, t is (-400 * 8192) >> 16 = -50,
// l is -25 and the result is 1 + 50 = 51.
void QuantiseBlock(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals) {
  for (int i = 0; i < 64; ++i) {
    const int16_t x = coefficients[i];
    // Works on the negated magnitude because 16 bits can hold -32768 but not +32768.
    const int16_t n = std::min(x, static_cast<int16_t>(-static_cast<int32_t>(x)));  // -32768 stays
    const int16_t sign = x < 0 ? 1 : 0;
    // The two shifts keep their value only for magnitudes up to 8192. Doubling the reciprocal
    // saturates, so 16384 and above all act as 32767.
    const int16_t t = Mulhi(Shl1(Shl1(n)), Adds(reciprocals[i], reciprocals[i]));
    // Adding 1 before the arithmetic shift makes the halving drop the remainder: -3 gives -1 and
    // -4 gives -2.
    const int16_t l = static_cast<int16_t>((t + 1) >> 1);
    out[i] = static_cast<int16_t>((l != 0 ? sign : 0) - 2 * l);
  }
}

void BuildQuantTables(QuantTables* tables, int32_t scale, int32_t matrixSet) {
  if (tables->scale == scale && tables->matrixSet == matrixSet) return;
  auto build = [scale](const uint8_t* weights, int16_t* out) {
    for (int i = 0; i < 64; ++i) {
      if (weights[i] == kDroppedWeight) {
        // A zero reciprocal makes t zero, so the coefficient quantises to 0 whatever its value.
        out[i] = 0;
        continue;
      }
      // The product has to fit 16 signed bits: 63 * 512 = 32256 does.
      const int16_t p = static_cast<int16_t>(weights[i] * scale);
      const float r = 32768.0f / static_cast<float>(p);
      // A product of 1 would give 32768, one too many for int16_t, hence the cap at 32767.
      out[i] = static_cast<int16_t>(std::clamp(static_cast<int32_t>(std::min(r, 32767.0f)), -32768, 32767));
    }
  };
  build(LumaQuantMatrix(matrixSet), tables->luma);
  build(ChromaQuantMatrix(matrixSet), tables->chroma);
  tables->scale = scale;
  tables->matrixSet = matrixSet;
  // The grids hold copies of the old reciprocals; a block count of 0 forces QuantiseSlice to
  // expand them again.
  tables->lumaGridBlocks = tables->chromaGridBlocks = 0;
}

void QuantiseSlice(const EncoderTransformDsp& dsp, QuantTables& tables, const int16_t* coefficients, int macroblocks,
                   int blocksPerMacroblock, const uint8_t* scan, int16_t* out) {
  const SliceGridLayout layout = GridLayout(macroblocks, blocksPerMacroblock);
  auto grid = [&](const int16_t* reciprocals, int16_t* expanded, int32_t& builtBlocks, int32_t blocks) {
    if (builtBlocks != blocks || tables.gridScan != scan) {
      for (int i = 0; i < 64; ++i) {
        // With 32 blocks, the most the grid arrays can hold, scan position 2 fills elements 64 to
        // 95.
        for (int b = 0; b < blocks; ++b) expanded[i * blocks + b] = reciprocals[scan[i]];
      }
      builtBlocks = blocks;
    }
    return expanded;
  };
  // Scans are compared by address, so a scan table's contents must not change between calls.
  if (tables.gridScan != scan) tables.lumaGridBlocks = tables.chromaGridBlocks = 0;
  const int16_t* lumaRecip = grid(tables.luma, tables.lumaGrid, tables.lumaGridBlocks, layout.blocks[0]);
  const int16_t* chromaRecip = grid(tables.chroma, tables.chromaGrid, tables.chromaGridBlocks, layout.blocks[1]);
  tables.gridScan = scan;
  for (int c = 0; c < 3; ++c) {
    const int16_t* recip = c == 0 ? lumaRecip : chromaRecip;
    const int16_t* in = coefficients + layout.offset[c];
    int16_t* o = out + layout.offset[c];
    // A chunk is 64 neighbouring grid elements, not one block: with 32 blocks the first chunk
    // holds scan positions 0 and 1 of every block. This works because the quantiser treats each
    // element alone and the reciprocals share the layout.
    for (int32_t chunk = 0; chunk < layout.blocks[c]; ++chunk) dsp.quantiseBlock(in + 64 * chunk, o + 64 * chunk, recip + 64 * chunk);
  }
}

void InitEncoderTransformDsp(EncoderTransformDsp* dsp, uint32_t cpuFlags) {
  dsp->forwardDct = ForwardDct8x8;
  dsp->quantiseBlock = QuantiseBlock;
  if (!(cpuFlags & kMvCpuSSE2)) return;
  dsp->forwardDct = ForwardDct8x8Sse2;
  dsp->quantiseBlock = QuantiseBlockSse2;
}

const EncoderTransformDsp& GetEncoderTransformDsp() {
  // Initialised on the first call; the language makes this safe when several threads arrive
  // together.
  static const EncoderTransformDsp dsp = [] {
    EncoderTransformDsp d;
    InitEncoderTransformDsp(&d, mvCpuFlags());
    return d;
  }();
  return dsp;
}

}  // namespace mv::prores
