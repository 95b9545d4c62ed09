/*
 * Turns the statistics of each slice's latest coding into size predictions, and those into
 * quantiser indexes and byte budgets, in 16.16 fixed point. PlanWriteRound must run first, because
 * the threshold it returns tells PlanOvershootRound which slices to leave alone.
 * PlanOvershootRound sets the targets and budgets that PlanSliceToTarget reads when a slice is
 * re-coded. Everything else passes through the SliceEncoder records: a quantIndex of 0 means
 * undecided during the search, and estimates[0] must hold the latest sizes before
 * EstimateSliceSizes runs, since it caps its results there.
 */
#include "prores/engine/encoder_rate_control.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mv::prores {

namespace {

using Table = std::array<int32_t, 1024>;

// Floor rather than truncation, because kLog3 holds negative values: -0.7 becomes -1, where a cast
// of -0.2 would give 0.
int32_t RoundHalfUp(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

const Table kSqrt = [] {
  Table t{};
  for (int i = 0; i < 1024; ++i) t[i] = RoundHalfUp(65536.0 * std::sqrt(i / 1024.0));
  return t;
}();
const Table kPow3 = [] {
  Table t{};
  for (int i = 0; i < 1024; ++i) t[i] = RoundHalfUp(65536.0 * std::pow(3.0, i / 1024.0));
  return t;
}();
const Table kLog3 = [] {
  Table t{};
  // Starts at 1 since log(0) is not finite; entry 0 keeps the zero from the initialiser.
  for (int i = 1; i < 1024; ++i) t[i] = RoundHalfUp(65536.0 * std::log(i / 1024.0) / std::log(3.0));
  return t;
}();

constexpr int64_t kLevelBitWeights[8] = {131072, 140247, 202506, 79953, 213647, 148111, 297533, 32768};

// A 16.16 fraction becomes an index through (x + 32) >> 6, so 1.0 yields 1024, one past the end;
// the clamp brings it to 1023 and negative fractions to 0.
int64_t TableIndex(int64_t i) { return std::clamp<int64_t>(i, 0, 1023); }

int32_t ComponentBytes(const SliceSizeEstimate& e, int c) { return c == 0 ? e.y : c == 1 ? e.cb : e.cr; }

SliceSizeEstimate LatestSizes(const SliceEncoder& s, int32_t headerBytes) {
  return {s.yBytes, s.cbBytes, s.crBytes, s.codedSize - headerBytes};
}

}  // namespace

const int32_t* const kRateSqrtTable = kSqrt.data();
const int32_t* const kRatePow3Table = kPow3.data();
const int32_t* const kRateLog3Table = kLog3.data();

int32_t QuantScaleOfIndex(int32_t index) {
  index = std::clamp(index, kMinQuantIndex, kMaxQuantIndex);
  return index <= 128 ? index : 4 * index - 384;
}

// Rounds to the nearest reachable scale, ties upward: 129 gives index 128 (scale 128), while 130
// gives index 129 (scale 132).
int32_t QuantIndexOfScale(int32_t scale) {
  scale = std::clamp(scale, 1, kMaxQuantScale);
  return scale <= 128 ? scale : (scale - 126) / 4 + 128;
}

// After k triplings, levelCounts[k] stands for the levels that stay non-zero: for k = 2 the limit
// is 4, as 4/9 is below a half and 5/9 above. Clamping k to 1..7 keeps that lookup inside the
// array.
SliceSizeEstimate EstimateSliceSizes(const SliceEncoder& slice, int k) {
  k = std::clamp(k, 1, 7);
  SliceSizeEstimate out;
  const int64_t blocksOf[3] = {4 * slice.macroblocks, ChromaBlocksOfSlice(slice), ChromaBlocksOfSlice(slice)};
  for (int c = 0; c < 3; ++c) {
    const ComponentStats& st = slice.stats[c];
    const int64_t dcBits = st.dcBits, nonzero = st.nonzeroDc, runBits = st.runBits;
    const int64_t n0 = st.levelCounts[0], nk = st.levelCounts[k];
    // Each counted DC change saves 2 bits per tripling, down to a floor of 2 bits a block, or the
    // present size if smaller. With 100 bits, 10 changes, 32 blocks and k = 2, 60 is raised to 64.
    const int64_t dc = std::max(dcBits - 2 * k * nonzero, std::min(2 * blocksOf[c], dcBits));
    int64_t run = 0;
    // Without AC levels there are no runs to estimate, and n0 is a divisor below. With n0 = 100,
    // nk = 25 and 300 run bits, the square root is 0.5, g about 1.82 and t about 0.91, so run is
    // 23 + 75 = 98 bits. If no level is lost, g is 0 and run stays at runBits.
    if (n0 > 0) {
      const int64_t f = (nk * 65536) / n0;
      const int64_t g = ((n0 + 1 + nk) * (n0 - nk) * 65536) / (2 * (nk + 1) * n0);
      const int64_t t = (kSqrt[TableIndex((std::min<int64_t>(f, 45875) + 32) >> 6)] * g + 32768) >> 16;
      const int64_t u = (runBits * 65536 * nk) / n0;
      run = std::min(runBits, (t * nk + 32768 + u) >> 16);
    }
    int64_t level = 0;
    // The counts are cumulative, so a level pays one weight for each threshold it passes. For k =
    // 1 a level of 3 passes only the first and costs 2 bits; a level of 5 also passes the second
    // and costs about 4.14.
    for (int j = 0; j <= 7 - k; ++j) level += kLevelBitWeights[j] * st.levelCounts[k + j];
    level = (level + 32768) >> 16;
    const int64_t bytes = std::min<int64_t>((level + 7 + dc + run) / 8, ComponentBytes(slice.estimates[0], c));
    (c == 0 ? out.y : c == 1 ? out.cb : out.cr) = static_cast<int32_t>(bytes);
  }
  out.total = out.y + out.cb + out.cr;
  return out;
}

int32_t RoundSearchScale(int64_t scale) {
  int64_t r = (scale + 32768) >> 16;
  if (r > 36) r = r <= 128 ? 2 * (((scale >> 1) + 32768) >> 16) : 4 * (((scale >> 2) + 32768) >> 16);
  return static_cast<int32_t>(std::clamp<int64_t>(r, 1, kMaxQuantScale));
}

int64_t InterpolateScale(int64_t target, int64_t a, int64_t sizeA, int64_t b, int64_t sizeB) {
  // Sizes that do not shrink give no slope and would make the divisor zero or negative, so the
  // coarser scale is returned.
  if (sizeA <= sizeB) return b * 65536;
  const int64_t i = TableIndex((((sizeA - target) * 65536) / (sizeA - sizeB) + 32) >> 6);
  // With a = 6 and sizes 1000 and 500, a target of 750 lies halfway, giving 6 * 3^0.5, about 10.4.
  return a * kPow3[i];
}

int64_t InterpolateComponentSize(int64_t s, int64_t a, int64_t sizeA, int64_t sizeB) {
  if (s <= a || s == 0 || a == 0) return sizeA;
  if (s >= 3 * a) return sizeB;
  // The reverse of InterpolateScale. The logarithm of a / s is negative, so the size falls from
  // sizeA: a = 6, s = 10 and sizes 1000 and 500 give 767.
  const int64_t i = TableIndex(((a * 65536) / s + 32) >> 6);
  return sizeA + ((kLog3[i] * (sizeA - sizeB) + 32768) >> 16);
}

PictureRateState PlanWriteRound(std::span<SliceEncoder> slices, const PictureRateParams& p) {
  const int64_t count = static_cast<int64_t>(slices.size());
  const int64_t maxBytes = p.maximumBytes - 8 * count - 8;
  const int64_t target = p.targetBytes - 8 * count - 8;
  const int64_t perMacroblock = target / std::max<int64_t>(1, int64_t{p.macroblockColumns} * p.macroblockRows);
  PictureRateState state{perMacroblock / 5};

  int64_t sum = 0;
  for (const SliceEncoder& s : slices) sum += s.codedSize - p.sliceHeaderBytes;
  // Set ahead of the early return, so slices are also written when the first count already fits
  // and their indexes stay unchanged.
  for (SliceEncoder& s : slices) s.writeForReal = true;
  if (sum <= maxBytes) return state;

  // The search: small slices keep the start quantiser; the others are estimated at 3, 9, 27 ... times it.
  int64_t h = state.threshold;
  for (SliceEncoder& s : slices) {
    const int32_t d = s.codedSize - p.sliceHeaderBytes;
    s.estimates[0] = LatestSizes(s, p.sliceHeaderBytes);
    if (d >= h * s.macroblocks) {
      s.quantIndex = 0;
      s.fixedSize = 0;
    } else {
      s.fixedSize = d;
    }
  }
  int64_t scale = QuantScaleOfIndex(p.startIndex);
  int k = 0;
  for (;;) {
    ++k;
    scale *= 3;
    if (k >= 2) {
      constexpr int kDivisor[] = {4, 3, 2};
      // The small-slice limit rises from a fifth of the per-macroblock target to a quarter, a
      // third, a half and then all of it, so more slices drop out as the scale grows.
      h = perMacroblock / (k - 2 < 3 ? kDivisor[k - 2] : 1);
    }
    sum = 0;
    for (SliceEncoder& s : slices) {
      if (s.quantIndex != 0) {
        sum += s.fixedSize;
      } else if (s.estimates[k - 1].total < h * s.macroblocks) {
        s.quantIndex = QuantIndexOfScale(scale < 3 ? 1 : static_cast<int32_t>(scale / 3));
        s.fixedSize = s.estimates[k - 1].total;
        sum += s.fixedSize;
      } else {
        s.estimates[k] = EstimateSliceSizes(s, k);
        sum += s.estimates[k].total;
      }
    }
    // The last test keeps k within the estimates array.
    if (sum <= target || scale >= kMaxQuantScale || k + 1 >= kMaxSliceEstimates) break;
  }
  state.threshold = h;

  // Stays at the coarsest index when even the last estimates miss the target.
  int32_t index = kMaxQuantIndex;
  if (sum <= target) {
    int64_t fixed = 0, sizeA = 0, sizeB = 0;
    for (const SliceEncoder& s : slices) {
      if (s.quantIndex != 0) {
        fixed += s.fixedSize;
      } else {
        sizeA += s.estimates[k - 1].total;
        sizeB += s.estimates[k].total;
      }
    }
    const int64_t sT = InterpolateScale(target - fixed, scale / 3, sizeA, scale, sizeB);
    const int64_t sA = sizeA >= maxBytes - fixed ? InterpolateScale(maxBytes - fixed, scale / 3, sizeA, scale, sizeB)
                                                 : 65536;
    index = QuantIndexOfScale(RoundSearchScale(sT));
    // Rounding may land below the scale that the maximum needs, so the index moves up one step:
    // 10.4 rounds to 10, and if the maximum needs 10.2, index 11 is taken.
    if (sA > int64_t{QuantScaleOfIndex(index)} * 65536 && index < kMaxQuantIndex) ++index;
  }
  for (SliceEncoder& s : slices) {
    if (s.quantIndex == 0) s.quantIndex = index;
  }
  return state;
}

bool PlanOvershootRound(std::span<SliceEncoder> slices, const PictureRateParams& p, const PictureRateState& state) {
  const int64_t count = static_cast<int64_t>(slices.size());
  int64_t maxBytes = p.maximumBytes - 8 * count - 8;
  const int64_t target = p.targetBytes - 8 * count - 8;
  int64_t sum = 0;
  for (const SliceEncoder& s : slices) sum += s.codedSize - p.sliceHeaderBytes;
  if (sum <= maxBytes) return false;

  const int64_t h = state.threshold;
  auto isFixed = [&](const SliceEncoder& s) { return s.codedSize - p.sliceHeaderBytes < h * s.macroblocks; };
  // Pass 1 keeps every adjustable slice's DC codes inside its target; pass 2 drops that when the DC codes
  // and the small slices alone would not fit.
  bool keepDc = true;
  int64_t kept = 0;
  for (int pass = 0; pass < 2; ++pass) {
    kept = 0;
    for (SliceEncoder& s : slices) {
      const int32_t d = s.codedSize - p.sliceHeaderBytes;
      if (isFixed(s)) {
        s.sizeBudget = d;
        kept += d;
      } else {
        s.sizeBudget = 0;
        s.dcMinimum = keepDc ? DcMinimumBytes(s) : 0;
        kept += s.dcMinimum;
      }
    }
    if (target > kept || !keepDc) break;
    keepDc = false;
  }
  // Also guards the division below; when every slice is small, kept equals sum and no mode is
  // changed.
  if (sum <= kept) return false;

  const int64_t f = ((target - kept) * 65536) / (sum - kept);
  int64_t targets = 0;
  for (SliceEncoder& s : slices) {
    const int32_t d = s.codedSize - p.sliceHeaderBytes;
    if (isFixed(s)) {
      s.sizeTarget = d;
      maxBytes -= d;
    } else {
      const int64_t m = s.dcMinimum;
      s.sizeTarget = static_cast<int32_t>((((d - m) * f) >> 16) + m);
      targets += s.sizeTarget;
    }
  }
  if (targets <= 0) return false;
  // Stretches the targets to fill the room under the maximum. Adjustable slices of 1000 and 3000
  // bytes, no DC minimum, 500 fixed bytes, target 2500 and maximum 3500 give f = 0.5, targets 500
  // and 1500, g = 1.5 and budgets 750 and 2250.
  const int64_t g = (maxBytes * 65536) / targets;
  for (SliceEncoder& s : slices) {
    if (!isFixed(s)) s.sizeBudget = static_cast<int32_t>((int64_t{s.sizeTarget} * g) >> 16);
    // Small slices get this mode too, but their budget equals their size, so PlanSliceToTarget
    // returns false for them.
    s.mode = kSliceModeToTarget;
  }
  return true;
}

bool PlanSliceToTarget(SliceEncoder& slice, ComponentBudgets* budgets) {
  const int32_t header = slice.codedSize - (slice.yBytes + slice.cbBytes + slice.crBytes);
  if (slice.codedSize <= slice.sizeBudget + header) return false;
  slice.estimates[0] = LatestSizes(slice, header);
  int64_t scale = QuantScaleOfIndex(slice.quantIndex);
  int64_t estimate[3] = {slice.estimates[0].y, slice.estimates[0].cb, slice.estimates[0].cr};
  if (scale < kMaxQuantScale) {
    int k = 0;
    bool found = false;
    for (;;) {
      ++k;
      scale *= 3;
      slice.estimates[k] = EstimateSliceSizes(slice, k);
      if (slice.estimates[k].total <= slice.sizeTarget) {
        found = true;
        break;
      }
      if (scale >= kMaxQuantScale || k + 1 >= kMaxSliceEstimates) break;
    }
    const SliceSizeEstimate& before = slice.estimates[k - 1];
    const SliceSizeEstimate& after = slice.estimates[k];
    if (found) {
      const int64_t a = scale / 3;
      const int64_t s = InterpolateScale(slice.sizeTarget, a, before.total, scale, after.total);
      int64_t rounded = std::min<int64_t>(std::max<int64_t>((s + 32768) >> 16, 1), kMaxQuantScale);
      // The trip through the index yields a scale that can really be used (131 becomes 132), so
      // the component estimates match the quantiser chosen.
      scale = QuantScaleOfIndex(QuantIndexOfScale(static_cast<int32_t>(rounded)));
      estimate[0] = InterpolateComponentSize(scale, a, before.y, after.y);
      estimate[1] = InterpolateComponentSize(scale, a, before.cb, after.cb);
      estimate[2] = InterpolateComponentSize(scale, a, before.cr, after.cr);
    } else {
      scale = kMaxQuantScale;
      estimate[0] = after.y;
      estimate[1] = after.cb;
      estimate[2] = after.cr;
    }
  }
  slice.quantIndex = QuantIndexOfScale(static_cast<int32_t>(scale));

  const int64_t total = std::max<int64_t>(1, estimate[0] + estimate[1] + estimate[2]);
  const int64_t budget = slice.sizeBudget;
  const int64_t dcMin = DcMinimumBytes(slice);
  const int64_t dcCb = DcBytes(slice.stats[1]), dcCr = DcBytes(slice.stats[2]);
  // DC bytes are set aside first and the rest is shared by estimated size. Budget 1000, DC
  // 60/20/20 and estimates 600/150/150 give q = 1 and budgets of 660, 170 and 170. If DC alone
  // fills the budget, all of it is shared by estimate.
  if (dcMin < budget) {
    const int64_t q = ((budget - dcMin) * 65536) / total;
    budgets->cb = static_cast<int32_t>(((estimate[1] * q + 32768) >> 16) + dcCb);
    budgets->cr = static_cast<int32_t>(((estimate[2] * q + 32768) >> 16) + dcCr);
  } else {
    const int64_t q = (budget * 65536) / total;
    budgets->cb = static_cast<int32_t>((estimate[1] * q + 32768) >> 16);
    budgets->cr = static_cast<int32_t>((estimate[2] * q + 32768) >> 16);
  }
  // Y takes the remainder, so the three always add up to the budget despite rounding.
  budgets->y = static_cast<int32_t>(budget) - budgets->cb - budgets->cr;
  return true;
}

}  // namespace mv::prores
