// Rate control: one quantiser per slice so that a picture lands near its target size and never above its
// maximum, in at most three coding rounds and with no trial encodes beyond the first.
//
// Round 1 counts every slice at the type's start quantiser. From the counted statistics the search
// estimates what each slice would cost at 3, 9, 27 ... times its scale and interpolates on a base-3
// logarithmic scale between the two estimates around the target. Round 2 writes the slices. If the
// written picture still exceeds its maximum, round 3 re-codes the overshooting slices to individual
// budgets. All sizes and products are 64-bit: picture sizes of 4K and 8K frames overflow 32 bits in the
// 16.16 arithmetic.
#pragma once
#include <cstdint>
#include <span>

#include "prores/engine/encoder_slice.h"

namespace mv::prores {

inline constexpr int32_t kMinQuantIndex = 1;
inline constexpr int32_t kMaxQuantIndex = 224;
inline constexpr int32_t kMaxQuantScale = 512;

// Scale of a quantiser index (clamped to 1..224): i up to 128, then 4i - 384.
int32_t QuantScaleOfIndex(int32_t index);
// Index of a scale (clamped to 1..512): s up to 128, then (s - 126) / 4 + 128.
int32_t QuantIndexOfScale(int32_t scale);

// The 16.16 tables of the interpolation, 1024 entries each.
extern const int32_t* const kRateSqrtTable;  // 65536 * sqrt(i / 1024)
extern const int32_t* const kRatePow3Table;  // 65536 * 3^(i / 1024)
extern const int32_t* const kRateLog3Table;  // 65536 * log3(i / 1024), 0 for i = 0

// Estimated Y, Cb, Cr bytes and their total for the slice's current scale times 3^k (k >= 1), from the
// statistics of its latest coding, each capped at the size of that coding (record 0).
SliceSizeEstimate EstimateSliceSizes(const SliceEncoder& slice, int k);

// The 16.16 scale at which the size is expected to be `target`, between scale `a` (size `sizeA`) and
// scale `b` = 3a (size `sizeB`).
int64_t InterpolateScale(int64_t target, int64_t a, int64_t sizeA, int64_t b, int64_t sizeB);
// The search's 16.16 scale rounded to a scale the indexes reach: to the nearest integer up to 36, the
// nearest even number up to 128, the nearest multiple of 4 above (at most 512).
int32_t RoundSearchScale(int64_t scale);
// Estimated size at scale `s` between scale `a` (size `sizeA`) and 3a (size `sizeB`).
int64_t InterpolateComponentSize(int64_t s, int64_t a, int64_t sizeA, int64_t sizeB);

// The picture-level parameters of the rounds.
struct PictureRateParams {
  int64_t maximumBytes = 0;   // the picture's hard budget, headers included
  int64_t targetBytes = 0;
  int32_t macroblockColumns = 0;
  int32_t macroblockRows = 0;
  int32_t sliceHeaderBytes = 6;
  int32_t startIndex = 1;
};

// State carried from the search to the overshoot check.
struct PictureRateState {
  int64_t threshold = 0;  // bytes a macroblock under which a slice counts as small (h)
};

// After round 1 (every slice counted at the start quantiser): decides every slice's quantiser index and
// marks every slice to be written for real in round 2.
PictureRateState PlanWriteRound(std::span<SliceEncoder> slices, const PictureRateParams& params);

// After round 2: returns true when the written picture exceeds its maximum; the slices then have budgets
// and mode kSliceModeToTarget for round 3.
bool PlanOvershootRound(std::span<SliceEncoder> slices, const PictureRateParams& params,
                        const PictureRateState& state);

// Mode kSliceModeToTarget, before a slice is re-coded: when the slice exceeds its budget, picks its new
// quantiser index and splits its budget into component budgets (bytes, DC codes included). Returns false
// when the slice fits and needs no re-coding.
struct ComponentBudgets {
  int32_t y = 0, cb = 0, cr = 0;
};
bool PlanSliceToTarget(SliceEncoder& slice, ComponentBudgets* budgets);

// Chroma blocks of one component of a slice.
inline int32_t ChromaBlocksOfSlice(const SliceEncoder& s) {
  return (2 * s.macroblocks) << (s.log2ChromaWidth - s.log2Width);
}

}  // namespace mv::prores
