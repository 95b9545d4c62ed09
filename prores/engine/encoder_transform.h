// The encoder's forward transform and quantiser.
//
// ForwardDct8x8 is a fixed-point 8x8 DCT on 16-bit lanes: a column pass that keeps every intermediate in
// 16 bits (saturating adds, multiply-high by the 16-bit forms of cos(pi/4) and the tangents of pi/16,
// 2pi/16 and 3pi/16), then a row pass of 32-bit dot products against per-row tables, rounded and shifted
// by 18. A flat block short-cuts to its DC term. The output is bit-exact across the scalar reference and
// every SIMD form; its DC is 4 x the block's mean sample.
#pragma once
#include <cstdint>

namespace mv::prores {

// The quantiser's reciprocals for one (scale, matrix set): 32768 / (weight * scale), truncated, 0 for a
// dropped coefficient; raster order of the block.
struct QuantTables {
  int16_t luma[64];
  int16_t chroma[64];
  int32_t scale = 0;      // 0: not built yet
  int32_t matrixSet = -1;
  // The reciprocals laid out like a component's scan grid (encoder_slice.h) of `gridBlocks` blocks, for
  // `gridScan`: element i * blocks + b holds the reciprocal of scan position i. Rebuilt on demand.
  int16_t lumaGrid[64 * 32];
  int16_t chromaGrid[64 * 32];
  int32_t lumaGridBlocks = 0, chromaGridBlocks = 0;
  const uint8_t* gridScan = nullptr;
};

// Builds the tables for `scale` (1..512) and `matrixSet` (0..4); nothing to do when they hold that pair.
void BuildQuantTables(QuantTables* tables, int32_t scale, int32_t matrixSet);

// A transform or quantiser kernel. `in` and `out` may be the same block.
using ForwardDctKernel = void (*)(const int16_t* in, int16_t* out);
// Quantises 64 coefficients into |level| * 2 + sign (sign 1 for negative, 0 for a zero level).
using QuantiseBlockKernel = void (*)(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals);

void ForwardDct8x8(const int16_t* in, int16_t* out);
void QuantiseBlock(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals);

struct EncoderTransformDsp {
  ForwardDctKernel forwardDct = nullptr;
  QuantiseBlockKernel quantiseBlock = nullptr;
};

void InitEncoderTransformDsp(EncoderTransformDsp* dsp, uint32_t cpuFlags);
const EncoderTransformDsp& GetEncoderTransformDsp();

// SSE2 forms (encoder_transform_sse2.cpp).
void ForwardDct8x8Sse2(const int16_t* in, int16_t* out);
void QuantiseBlockSse2(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals);

// Quantises the coefficients of one slice of `macroblocks` macroblocks of `blocksPerMacroblock` (8 or 12)
// blocks each, held as scan grids for `scan` (encoder_slice.h), into `out` in the same layout.
void QuantiseSlice(const EncoderTransformDsp& dsp, QuantTables& tables, const int16_t* coefficients, int macroblocks,
                   int blocksPerMacroblock, const uint8_t* scan, int16_t* out);

// The per-row tables and DC rounders of the row pass, shared with the SIMD forms.
extern const int16_t kForwardDctRowTables[4][32];
extern const int32_t kForwardDctDcRounder[8];
// Row r of the block uses table kForwardDctRowClass[r].
inline constexpr int kForwardDctRowClass[8] = {0, 1, 2, 3, 0, 3, 2, 1};

}  // namespace mv::prores
