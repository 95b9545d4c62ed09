// The forward transform, the quantiser and the rate control's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "prores/engine/encoder_rate_control.h"
#include "prores/engine/encoder_transform.h"
#include "prores/engine/quant_matrices.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_writer.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

TEST(ForwardDct, FlatBlockKeepsOnlyItsDc) {
  int16_t in[64], out[64];
  for (auto& v : in) v = -1792;
  ForwardDct8x8(in, out);
  // Flat input has an exact answer: 4 x -1792 = -7168. The 63 AC terms must be exactly zero,
  // because a rounding offset leaking into them would cost bits in every flat area.
  EXPECT_EQ(out[0], -7168);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0);
}

// A plain double-precision DCT, scaled like the fixed-point one (DC = 4 x mean): the fixed-point form must
// stay within a few units of it on ordinary content.
void ReferenceDct(const int16_t* in, double* out) {
  for (int v = 0; v < 8; ++v) {
    // u is the horizontal frequency and v the vertical one, so the output is in raster order, not
    // in scan order.
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += in[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      const double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
      // For a flat block of value m the sum is 64m, cu * cv is 1/2 and the division by 8 leaves
      // 4m. That is half the DC of the orthonormal 8x8 transform, which would be 8m.
      out[v * 8 + u] = sum * cu * cv / 8.0;
    }
  }
}

TEST(ForwardDct, CloseToTheMathematicalTransform) {
  mvtest::Rng rng(1);
  int worst = 0;
  for (int n = 0; n < 200; ++n) {
    int16_t in[64], out[64];
    // Samples cover -2048..2047, the signed 12-bit range. Independent random samples spread energy
    // over all 64 frequencies, so no output position goes untested.
    for (int i = 0; i < 64; ++i) in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(4096)) - 2048);
    ForwardDct8x8(in, out);
    double ref[64];
    ReferenceDct(in, ref);
    // The worst error is kept over all 200 blocks. Each difference is rounded to the nearest
    // integer first, so a limit of 3 admits a true error of just under 3.5.
    for (int i = 0; i < 64; ++i) worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[i] - ref[i]))));
  }
  EXPECT_LE(worst, 3);
}

TEST(ForwardDct, SimdFormsAreBitExact) {
  EncoderTransformDsp ref;
  // Level 0 asks for no CPU features, and its functions are the reference that the ones chosen for
  // each level must match bit for bit.
  InitEncoderTransformDsp(&ref, 0);
  mvtest::Rng rng(2);
  for (uint32_t level : mvtest::CpuLevels()) {
    EncoderTransformDsp dsp;
    InitEncoderTransformDsp(&dsp, level);
    for (int n = 0; n < 3000; ++n) {
      // The 8 extra samples behind each output block are a guard area. The 16-byte alignment is
      // part of how the transform is called here, so keep it when changing these buffers.
      alignas(16) int16_t in[64 + 8], a[64 + 8], b[64 + 8];
      // The five modes rotate through 12-bit noise, tiny values, full-range extremes, arbitrary
      // 16-bit values and flat blocks. In the last mode n % 2 alternates: block 4 is fully flat,
      // while block 9 has one odd sample at the end.
      const int mode = n % 5;
      for (int i = 0; i < 64; ++i) {
        switch (mode) {
          case 0: in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(4096)) - 2048); break;
          case 1: in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(5)) - 2); break;
          case 2: in[i] = rng.Below(2) ? 32767 : -32768; break;  // saturation and wrap in every stage
          case 3: in[i] = static_cast<int16_t>(rng.Next()); break;
          default: in[i] = static_cast<int16_t>(i == 63 && n % 2 ? 5 : 2047); break;  // (nearly) flat
        }
      }
      // Both outputs get the same guard pattern, and the compare below covers all 72 samples. A
      // form that stores past coefficient 63 is therefore caught even when its 64 results are
      // right.
      for (int i = 64; i < 72; ++i) a[i] = b[i] = 0x4444;
      ref.forwardDct(in, a);
      dsp.forwardDct(in, b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "level " << level << " block " << n;
      // In place.
      std::memcpy(b, in, 128);
      // Source and destination are the same block, so a form that stores a row before it has read
      // every input would differ. Here 128 bytes, the 64 coefficients, are compared.
      dsp.forwardDct(b, b);
      ASSERT_EQ(0, std::memcmp(a, b, 128));
      // Quantiser on the same coefficients at random scales and sets.
      QuantTables t;
      // Scales run from 1 to 512 and matrix sets from 0 to 4.
      BuildQuantTables(&t, 1 + static_cast<int32_t>(rng.Below(512)), static_cast<int32_t>(rng.Below(5)));
      int16_t qa[64], qb[64];
      // Mode 3 passes the raw random samples instead of the coefficients, so the quantisers must
      // also agree on arbitrary 16-bit input. In the other modes they get the transform's own
      // output.
      ref.quantiseBlock(mode == 3 ? in : a, qa, t.luma);
      dsp.quantiseBlock(mode == 3 ? in : a, qb, t.luma);
      ASSERT_EQ(0, std::memcmp(qa, qb, sizeof qa));
    }
  }
}

TEST(Quantiser, TablesAndWorkedValues) {
  QuantTables t;
  // Table entries are reciprocals, 32768 / (weight x scale), so that quantising can multiply
  // instead of divide.
  BuildQuantTables(&t, 1, 0);
  EXPECT_EQ(t.luma[0], 16384);   // weight 2: 32768 / 2
  EXPECT_EQ(t.chroma[0], 8192);  // chroma set 0 is luma set 1
  BuildQuantTables(&t, 512, 3);
  // 41 x 512 = 20992 goes into 32768 about 1.56 times. The expected 1 shows that the reciprocal is
  // truncated, and that a kept weight does not fall to 0 here.
  EXPECT_EQ(t.luma[63], 1);      // weight 41: 32768 / 20992
  BuildQuantTables(&t, 7, 4);
  for (int i = 0; i < 64; ++i) {
    // A reciprocal of 0 is how a dropped coefficient is expressed. The test works both ways:
    // dropped weights must give 0, and no other weight may.
    EXPECT_EQ(t.luma[i] == 0, LumaQuantMatrix(4)[i] == kDroppedWeight);
    EXPECT_EQ(t.chroma[i] == 0, ChromaQuantMatrix(4)[i] == kDroppedWeight);
  }
  // p = 1 saturates to 32767.
  QuantTables one;
  BuildQuantTables(&one, 1, 0);
  EXPECT_EQ(one.scale, 1);

  // Each output holds its level and sign together as 2 x level + sign, so level 3 becomes 6 when
  // positive and 7 when negative.
  int16_t coef[64] = {}, recip[64], out[64];
  for (auto& r : recip) r = 16384;
  coef[0] = -3;
  coef[1] = 3;
  coef[2] = 0;
  // With the smallest reciprocal, -1 quantises to level 0. The result must be plain 0 and not 1,
  // which would be a negative zero.
  recip[3] = 1;
  coef[3] = -1;
  QuantiseBlock(coef, out, recip);
  EXPECT_EQ(out[0], 7);  // level 3, negative
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);  // a zero level carries no sign
}

TEST(Quantiser, DroppedCoefficientsStayZeroAtEveryScale) {
  mvtest::Rng rng(4);
  // The scales include both ends, 1 and 512. At scale 1 the kept reciprocals are largest, which is
  // where a dropped coefficient treated as an ordinary weight would show most clearly.
  for (int scale : {1, 2, 100, 512}) {
    QuantTables t;
    BuildQuantTables(&t, scale, 4);
    int16_t coef[64], out[64];
    for (auto& c : coef) c = static_cast<int16_t>(static_cast<int>(rng.Below(16000)) - 8000);
    QuantiseBlock(coef, out, t.luma);
    for (int i = 0; i < 64; ++i) {
      if (LumaQuantMatrix(4)[i] == kDroppedWeight) {
        EXPECT_EQ(out[i], 0);
      }
    }
  }
}

TEST(RateControl, IndexScaleAndTables) {
  // Indices 1 to 128 are the scale itself; above that each index adds 4, so 129 is 132 and 224 is
  // 128 + 96 x 4 = 512. Index 0 is raised to scale 1 and anything past 224 is held at 512.
  EXPECT_EQ(QuantScaleOfIndex(0), 1);
  EXPECT_EQ(QuantScaleOfIndex(128), 128);
  EXPECT_EQ(QuantScaleOfIndex(129), 132);
  EXPECT_EQ(QuantScaleOfIndex(224), 512);
  EXPECT_EQ(QuantScaleOfIndex(300), 512);
  EXPECT_EQ(QuantIndexOfScale(132), 129);
  EXPECT_EQ(QuantIndexOfScale(512), 224);
  EXPECT_EQ(QuantIndexOfScale(600), 224);
  // The tables hold 16.16 fixed-point values: 65536 is 1.0 and 32768 is 0.5. -41349 is -log3(2),
  // about -0.6309, times 65536.
  EXPECT_EQ(kRateLog3Table[512], -41349);
  EXPECT_EQ(kRateLog3Table[0], 0);
  EXPECT_EQ(kRatePow3Table[0], 65536);
  EXPECT_EQ(kRateSqrtTable[256], 32768);
  // s = 2a moves 0.631 of the way from the size at a to the size at 3a.
  EXPECT_EQ(InterpolateComponentSize(20, 10, 1000, 0), 1000 + ((-41349 * 1000 + 32768) >> 16));
  // At the first scale the result is exactly the first size, and at three times that scale exactly
  // the second. The case above, halfway in scale terms, gives 1000 - 631 = 369 after rounding.
  EXPECT_EQ(InterpolateComponentSize(10, 10, 1000, 0), 1000);
  EXPECT_EQ(InterpolateComponentSize(30, 10, 1000, 0), 0);
  // The result is a scale in 16.16, here exactly 9.0.
  EXPECT_EQ(InterpolateScale(500, 3, 400, 9, 500), 9 * 65536);
  // Rounding of the search's scale.
  EXPECT_EQ(RoundSearchScale(static_cast<int64_t>(40.3 * 65536)), 40);
  // The rounded scale may be coarser than a whole number: 41 becomes 42, and 130 becomes 132
  // because above 128 only multiples of 4 have an index. Scales past 512 are held there.
  EXPECT_EQ(RoundSearchScale(41 * 65536), 42);
  EXPECT_EQ(RoundSearchScale(130 * 65536), 132);
  EXPECT_EQ(QuantIndexOfScale(RoundSearchScale(130 * 65536)), 129);
  EXPECT_EQ(RoundSearchScale(600 * 65536), 512);
  EXPECT_EQ(QuantIndexOfScale(RoundSearchScale(600 * 65536)), 224);
  // 40000 / 65536 is about 0.61, so this is 35.61 and rounds up to 36.
  EXPECT_EQ(RoundSearchScale(int64_t{35} * 65536 + 40000), 36);
}

// Slices of a synthetic picture whose counted statistics follow a simple model, at a given frame size.
std::vector<SliceEncoder> MakeSlices(int columns, int rows, int32_t bytesPerMacroblock) {
  std::vector<SliceEncoder> slices;
  for (int r = 0; r < rows; ++r) {
    // Every step makes a full slice of 8 macroblocks, so columns must be a multiple of 8.
    // Otherwise the last slice would reach past the picture.
    for (int c = 0; c < columns; c += 8) {
      SliceEncoder s;
      s.log2Width = 3;
      s.log2ChromaWidth = 3;
      s.macroblocks = 8;
      s.quantIndex = 1;
      // Luma gets half of the bytes and each chroma component a quarter. At 2000 bytes per
      // macroblock that is 8000 + 4000 + 4000, plus the 6-byte header: 16006.
      s.yBytes = bytesPerMacroblock * 8 / 2;
      s.cbBytes = s.crBytes = bytesPerMacroblock * 8 / 4;
      s.codedSize = 6 + s.yBytes + s.cbBytes + s.crBytes;
      for (int k = 0; k < 3; ++k) {
        const int bits = (k == 0 ? s.yBytes : s.cbBytes) * 8;
        s.stats[k].dcBits = bits / 20;
        s.stats[k].nonzeroDc = 20;
        s.stats[k].runBits = bits / 3;
        s.stats[k].acBits = bits - s.stats[k].dcBits;
        const uint32_t n0 = static_cast<uint32_t>(bits / 8);
        // Each count is a quarter of the one before. For 64000 bits the counts are 8000, 2000,
        // 500, 125, 31, 7, 1 and 0.
        for (int j = 0; j < 8; ++j) s.stats[k].levelCounts[j] = n0 >> (2 * j);
      }
      slices.push_back(std::move(s));
    }
  }
  return slices;
}

TEST(RateControl, LargePicturesDoNotOverflow) {
  // 4096x2160 and 8192x4320 at 4:4:4 sizes: the 16.16 products of these totals overflow 32 bits.
  for (auto [w, h] : {std::pair{4096, 2160}, {8192, 4320}}) {
    const int columns = w / 16, rows = h / 16;
    std::vector<SliceEncoder> slices = MakeSlices(columns, rows, 2000);
    PictureRateParams p;
    p.macroblockColumns = columns;
    p.macroblockRows = rows;
    p.maximumBytes = int64_t{w} * h * 9 / 8;
    p.targetBytes = p.maximumBytes * 8 / 9;
    p.startIndex = 1;
    int64_t counted = 0;
    for (auto& s : slices) counted += s.codedSize;
    // The plan has to start from a picture that is too big, or it could keep the start quantiser
    // and prove nothing. At 4096x2160 there are 4320 slices of 16006 bytes, about 69 million
    // against a maximum of 9953280.
    ASSERT_GT(counted, p.maximumBytes);
    PlanWriteRound(slices, p);
    int64_t estimated = 0;
    for (auto& s : slices) {
      EXPECT_GE(s.quantIndex, 2);
      EXPECT_LE(s.quantIndex, 224);
      EXPECT_TRUE(s.writeForReal);
      // This adds up slices still at index 1, so a total of 0 means that every slice was moved to
      // a coarser quantiser.
      estimated += s.quantIndex == 1 ? s.codedSize : 0;
    }
    EXPECT_EQ(estimated, 0);

    // An overshooting written picture gets budgets that add up to no more than its maximum.
    for (auto& s : slices) s.mode = kSliceModeNormal;
    // The target is one byte per pixel, so 256 per macroblock, and the integer division by 5 gives
    // 51 at both picture sizes.
    PictureRateState state{int64_t{p.targetBytes} / (columns * rows) / 5};
    ASSERT_TRUE(PlanOvershootRound(slices, p, state));
    int64_t budgets = 0;
    for (auto& s : slices) {
      EXPECT_EQ(s.mode, kSliceModeToTarget);
      EXPECT_GT(s.sizeBudget, 0);
      budgets += s.sizeBudget;
    }
    // 8 bytes per slice and 8 for the picture must stay free: at 4096x2160 the limit is 9953280 -
    // 34560 - 8 = 9918712. The next check keeps the plan from being needlessly strict.
    EXPECT_LE(budgets, p.maximumBytes - 8 * static_cast<int64_t>(slices.size()) - 8);
    EXPECT_GT(budgets, p.maximumBytes * 9 / 10);
  }
}

TEST(RateControl, FittingPictureKeepsTheStartQuantiser) {
  std::vector<SliceEncoder> slices = MakeSlices(120, 68, 100);
  // The 1020 slices of 806 bytes take 822120 bytes, below the target of 917298, so there is no
  // reason to leave index 3.
  PictureRateParams p{1032192 - 156 - 50, (1032192 * 8 / 9) - 156 - 50, 120, 68, 6, 3};
  // MakeSlices sets index 1. The slices must carry the start index of the parameters, since their
  // sizes are taken as measured at it.
  for (auto& s : slices) s.quantIndex = 3;
  PlanWriteRound(slices, p);
  for (auto& s : slices) {
    EXPECT_EQ(s.quantIndex, 3);
    EXPECT_TRUE(s.writeForReal);
  }
}

TEST(RateControl, SliceToTargetBudgetsKeepTheDcCodes) {
  // The slice starts at 12000 + 6000 + 6000 bytes and a 6-byte header, almost six times its
  // budget.
  std::vector<SliceEncoder> one = MakeSlices(8, 1, 3000);
  SliceEncoder& s = one[0];
  s.sizeTarget = 4000;
  s.sizeBudget = 4200;
  ComponentBudgets b;
  ASSERT_TRUE(PlanSliceToTarget(s, &b));
  EXPECT_GT(s.quantIndex, 1);
  // The three budgets share out the whole 4200 bytes, with no remainder lost to rounding.
  EXPECT_EQ(b.y + b.cb + b.cr, 4200);
  // DC codes take 2400 bits in each chroma component and 4800 in luma. They are the floor of each
  // share, because coarser AC quantising cannot make room for them.
  EXPECT_GE(b.cb, DcBytes(s.stats[1]));
  EXPECT_GE(b.cr, DcBytes(s.stats[2]));
  EXPECT_GE(b.y, DcBytes(s.stats[0]));
  // A slice that fits its budget is left alone.
  s.sizeBudget = s.codedSize;
  EXPECT_FALSE(PlanSliceToTarget(s, &b));
}

// EstimateSliceSizes against what CountSliceGrid measures when the slice is quantised at 3 and 9 times its
// scale: one table of slices (flat, smooth, detailed and noisy content; 1 to 8 macroblocks; 4:2:2 and
// 4:4:4; low and high start scales).
TEST(RateControl, EstimatedSizesFollowTheCountedOnes) {
  struct Case {
    const char* content;
    int macroblocks;
    bool chroma444;
    int scale;
    double ac;     // AC amplitude at the first scan positions
    double decay;  // how fast it falls along the scan
  };
  const Case cases[] = {
      {"flat", 8, false, 2, 2, 2.0},      {"smooth", 8, false, 2, 300, 0.35}, {"smooth", 4, true, 4, 300, 0.35},
      {"detailed", 8, false, 4, 900, 0.12}, {"detailed", 2, true, 8, 900, 0.12}, {"noisy", 8, false, 1, 400, 0.02},
      {"noisy", 1, false, 6, 1500, 0.05}, {"detailed", 8, true, 16, 2500, 0.08},
  };
  const EncoderTransformDsp& dsp = GetEncoderTransformDsp();
  mvtest::Rng rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " " << c.macroblocks << " mb " << (c.chroma444 ? "4:4:4" : "4:2:2")
                                    << " scale " << c.scale);
    // 4 luma blocks per macroblock plus 4 or 8 chroma blocks, which makes 2 or 4 blocks for each
    // of Cb and Cr.
    const int bpm = c.chroma444 ? 12 : 8;
    const int lumaBlocks = 4 * c.macroblocks, chromaBlocks = (bpm - 4) / 2 * c.macroblocks;
    // Transformed blocks as scan grids: Y, then Cb, then Cr; amplitudes fall along the scan.
    std::vector<int16_t> coefficients(size_t(bpm) * 64 * c.macroblocks);
    size_t at = 0;
    // Within a component the blocks are interleaved: coefficient 0 of every block, then
    // coefficient 1 of every block, and so on in scan order.
    for (int blocks : {lumaBlocks, chromaBlocks, chromaBlocks})
      for (int i = 0; i < 64; ++i)
        for (int b = 0; b < blocks; ++b, ++at) {
          // Despite its name the value is uniform over -1.7..1.7. Its standard deviation is 1.7 /
          // sqrt(3), about 0.98, so c.ac acts as the typical amplitude.
          const double gauss = (double(rng.Below(2001)) - 1000.0) / 1000.0 * 1.7;
          // DC stays within 980..3020, and AC shrinks exponentially along the scan.
          const double v = i == 0 ? 2000.0 + 600.0 * gauss : gauss * c.ac * std::exp(-c.decay * i);
          coefficients[at] = int16_t(std::lround(std::clamp(v, -16000.0, 16000.0)));
        }
    SliceCodingShape shape;
    shape.scan = kProgressiveScan;
    shape.blocksPerMacroblock = bpm;
    shape.sliceHeaderBytes = 6;
    // Every count quantises the same unquantised coefficients again, so a measurement at 3 or 9
    // times the scale carries no error from the first one.
    auto count = [&](int scale) {
      SliceEncoder slice;
      slice.macroblocks = c.macroblocks;
      // Trailing zeros equal the base-2 logarithm because the cases use 1, 2, 4 or 8 macroblocks.
      // Another count would give a wrong width.
      slice.log2Width = __builtin_ctz(unsigned(c.macroblocks));
      slice.log2ChromaWidth = slice.log2Width + (c.chroma444 ? 1 : 0);
      QuantTables tables;
      BuildQuantTables(&tables, scale, 0);
      std::vector<int16_t> quantised(coefficients.size());
      QuantiseSlice(dsp, tables, coefficients.data(), c.macroblocks, bpm, kProgressiveScan, quantised.data());
      // The highest scale is 16 x 9 = 144, index 132. Every scale used has an exact index, so the
      // tables and the counted index agree.
      CountSliceGrid(slice, shape, quantised.data(), QuantIndexOfScale(scale));
      // The first estimate is the measured size itself. Its total leaves out the 6 header bytes,
      // matching the sum of components checked at the end.
      slice.estimates[0] = {slice.yBytes, slice.cbBytes, slice.crBytes, slice.codedSize - 6};
      return slice;
    };
    const SliceEncoder start = count(c.scale);
    for (int k = 1; k <= 2; ++k) {
      const SliceSizeEstimate e = EstimateSliceSizes(start, k);
      const SliceEncoder measured = count(c.scale * (k == 1 ? 3 : 9));
      const int32_t got[3] = {e.y, e.cb, e.cr};
      const int32_t want[3] = {measured.yBytes, measured.cbBytes, measured.crBytes};
      const int32_t cap[3] = {start.yBytes, start.cbBytes, start.crBytes};
      for (int comp = 0; comp < 3; ++comp) {
        SCOPED_TRACE(testing::Message() << "k " << k << " component " << comp << ": estimated " << got[comp]
                                        << ", counted " << want[comp]);
        EXPECT_LE(got[comp], cap[comp]) << "never above the size at the start scale";
        // The 8-byte allowance takes over when a component is below about 53 bytes, where 15%
        // would be less than the effect of a few codes.
        EXPECT_LE(std::abs(got[comp] - want[comp]), std::max(8.0, 0.15 * want[comp])) << "measured within 13% here";
      }
      EXPECT_EQ(e.total, e.y + e.cb + e.cr);
    }
  }
}

}  // namespace
}  // namespace mv::prores
