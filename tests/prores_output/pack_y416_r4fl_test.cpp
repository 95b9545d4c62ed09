// "y416" and "r4fl" outputs: the value mapping and its ends, 4:2:2 chroma interpolation, alpha, row
// counts, and "r4fl" under every rounding mode (it rounds to nearest like the decoder's other float paths).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "prores/pixel/decode/pack_y416_r4fl.h"
#include "tests/prores_decode/kernel_check.h"
#include "tests/prores_output/kernel_harness.h"

namespace mv::prores {
namespace {

// These values are the first index into the kernel table, so they must match its order of formats.
constexpr int kY416 = 0, kR4fl = 1;

OutputKernelPair Kernels(uint32_t level, int format, bool k444, int h, int v, bool alpha) {
  // The table is indexed with alpha before the reduction, unlike the parameter order here; the two
  // bools index as 0 and 1.
  return BuildDeepTable(level).kernels[format][k444][alpha][ReductionIndex(h, v)];
}

MacroblockSamples Filled(int16_t luma, int16_t chroma) {
  MacroblockSamples mb;
  // All eight chroma blocks are filled, so the same macroblock serves 4:4:4 and 4:2:2 kernels.
  for (int i = 0; i < 12 * 64; ++i) mb.samples[i] = i < 4 * 64 ? luma : chroma;
  return mb;
}

uint16_t Word(const std::vector<uint8_t>& b, size_t pixel, int component) {
  // A pixel is four little-endian words: alpha, Y', Cb, Cr.
  return static_cast<uint16_t>(b[8 * pixel + 2 * component] | b[8 * pixel + 2 * component + 1] << 8);
}
float Float(const std::vector<uint8_t>& b, size_t pixel, int component) {
  float f;
  std::memcpy(&f, &b[16 * pixel + 4 * component], 4);
  return f;
}

// 1/8160 is 2^-13 * (1 + 1/255). The mantissa is 2^23 / 255 = 32896.502, which rounds to 32897, or
// 0x8081. Comparing bits catches an error of one unit in the last place.
TEST(PackDeep, ScaleIsTheFloatNearestOneOver8160) { EXPECT_EQ(std::bit_cast<uint32_t>(kR4flScale), 0x39008081u); }

TEST(PackDeep, ValueMappingAndItsEnds) {
  const float k = kR4flScale;
  // "y416" is 32768 + 8 * sample with the sample held to -4096..4095, so its top is 65528. "r4fl"
  // stops at 4064 instead, where chroma (4064 + 4096) / 8160 is exactly 1.0 and luma, offset by
  // 3584 so that black is 0, ends at 7648 / 8160. Luma below black stays negative, down to -512 /
  // 8160.
  const struct {
    int16_t sample;
    uint16_t y416;
    float r4flLuma, r4flChroma;
  } cases[] = {
      {0, 32768, 3584 * k, 4096 * k},       {-3584, 4096, 0.0f, 512 * k},      {3424, 60160, 7008 * k, 7520 * k},
      {4095, 65528, 7648 * k, 1.0f},         {4064, 65280, 7648 * k, 1.0f},     {32767, 65528, 7648 * k, 1.0f},
      {-4096, 0, -512 * k, 0.0f},            {-32768, 0, -512 * k, 0.0f},       {1, 32776, 3585 * k, 4097 * k},
  };
  for (uint32_t level : test::CpuLevels()) {
    for (bool k444 : {false, true}) {
      for (const auto& c : cases) {
        const MacroblockSamples mb = Filled(c.sample, c.sample);
        const auto y416 = test::RunKernel(Kernels(level, kY416, k444, 0, 0, false).packAny, mb, {0, 0, 128}, 16, false, 0);
        const auto r4fl = test::RunKernel(Kernels(level, kR4fl, k444, 0, 0, false).packAny, mb, {0, 0, 256}, 16, false, 0);
        for (size_t p = 0; p < 256; ++p) {
          ASSERT_EQ(Word(y416.bytes, p, 0), 65535);
          // Luma and chroma have the same sample here, and "y416" maps both alike, so one expected
          // value covers the three words.
          for (int c3 = 1; c3 < 4; ++c3) ASSERT_EQ(Word(y416.bytes, p, c3), c.y416) << c.sample;
          ASSERT_EQ(Float(r4fl.bytes, p, 0), 1.0f);
          // Exact comparison is meant: the expected value is a small integer times the scale,
          // rounded once, and the kernel must round the same way.
          ASSERT_EQ(Float(r4fl.bytes, p, 1), c.r4flLuma) << c.sample;
          ASSERT_EQ(Float(r4fl.bytes, p, 2), c.r4flChroma) << c.sample;
          ASSERT_EQ(Float(r4fl.bytes, p, 3), c.r4flChroma) << c.sample;
        }
      }
    }
  }
  // Ties the scale to 8-bit levels: 8160 is 32 * 255, so 3584 / 32 = 112 is mid-grey above black,
  // and 7008 / 32 = 219 is white above black.
  EXPECT_NEAR(3584 * k, 112.0 / 255, 1e-7);
  EXPECT_NEAR(7008 * k, 219.0 / 255, 1e-7);
}

TEST(PackDeep, FourTwoTwoChromaIsInterpolated) {
  MacroblockSamples mb = Filled(0, 0);
  // Cb top row 0: samples 0, 1, 2, ... so codes step by 8; Cr top row 0 the other way.
  for (int j = 0; j < 8; ++j) mb.samples[4 * 64 + j] = static_cast<int16_t>(j), mb.samples[5 * 64 + j] = static_cast<int16_t>(-100 * j);
  for (uint32_t level : test::CpuLevels()) {
    const auto y416 = test::RunKernel(Kernels(level, kY416, false, 0, 0, false).packAny, mb, {0, 0, 128}, 1, false, 0);
    const auto r4fl = test::RunKernel(Kernels(level, kR4fl, false, 0, 0, false).packAny, mb, {0, 0, 256}, 1, false, 0);
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(Word(y416.bytes, 2 * j, 2), 32768 + 8 * j);
      // An odd pixel is the rounded mean of its neighbours. Pixel 15 has no chroma to its right
      // within the macroblock, so it repeats the last sample, 32824.
      EXPECT_EQ(Word(y416.bytes, 2 * j + 1, 2), j < 7 ? 32772 + 8 * j : 32768 + 8 * 7) << j;  // 32768, 32776 -> 32772
      const float even = (4096 + j) * kR4flScale, next = (4096 + (j < 7 ? j + 1 : j)) * kR4flScale;
      EXPECT_EQ(Float(r4fl.bytes, 2 * j, 2), even);
      // Both samples are scaled before they are averaged, in the order the exact comparison
      // expects.
      EXPECT_EQ(Float(r4fl.bytes, 2 * j + 1, 2), (even + next) * 0.5f) << j;
      // For j = 0 the Cr codes are 32768 and 31968, with mean 32368.
      EXPECT_EQ(Word(y416.bytes, 2 * j + 1, 3), j < 7 ? ((32768 - 800 * j) + (32768 - 800 * (j + 1)) + 1) >> 1 : 32768 - 5600);
    }
  }
}

TEST(PackDeep, AlphaIsCopiedBitForBit) {
  // Sized for the float alpha, 16 rows of 64 bytes; the "y416" runs read the first half of it with
  // a stride of 32.
  std::vector<uint8_t> plane(16 * 64);
  mvtest::Rng rng(3);
  for (uint8_t& b : plane) b = static_cast<uint8_t>(rng.Next());
  // A NaN with a payload and a negative zero would expose any arithmetic on alpha. They also need
  // memcmp below: a NaN never compares equal to itself, and -0.0 equals 0.0.
  const uint32_t nan = 0x7FC01234, negativeZero = 0x80000000;
  std::memcpy(&plane[0], &nan, 4);
  std::memcpy(&plane[4], &negativeZero, 4);
  const MacroblockSamples mb = Filled(100, -100);
  for (uint32_t level : test::CpuLevels()) {
    for (bool k444 : {false, true}) {
      const auto y416 = test::RunKernel(Kernels(level, kY416, k444, 0, 0, true).packAny, mb, {0, 0, 128}, 16, false, 0,
                                        plane.data(), 32);
      const auto r4fl = test::RunKernel(Kernels(level, kR4fl, k444, 0, 0, true).packAny, mb, {0, 0, 256}, 16, false, 0,
                                        plane.data(), 64);
      for (int p = 0; p < 256; ++p) {
        ASSERT_EQ(0, std::memcmp(&y416.bytes[8 * p], &plane[(p / 16) * 32 + 2 * (p % 16)], 2)) << p;
        ASSERT_EQ(0, std::memcmp(&r4fl.bytes[16 * p], &plane[(p / 16) * 64 + 4 * (p % 16)], 4)) << p;
      }
    }
  }
}

TEST(PackDeep, RowCounts) {
  const MacroblockSamples mb = Filled(10, 20);
  for (uint32_t level : test::CpuLevels()) {
    for (int format : {kY416, kR4fl}) {
      const int bytes = format == kY416 ? 128 : 256;
      // 9 rows reach just one row into the lower blocks.
      for (int rows : {1, 9, 16}) {
        const auto out = test::RunKernel(Kernels(level, format, true, 0, 0, false).packAligned, mb, {0, 0, bytes}, rows,
                                         false, 0);
        EXPECT_TRUE(out.guardsIntact);
        EXPECT_EQ(out.bytes.size(), static_cast<size_t>(rows) * bytes);
      }
      // The row count must be tested before the first row is written, or these counts would run
      // into the guards.
      for (int rows : {0, -1}) {
        EXPECT_TRUE(test::RunKernel(Kernels(level, format, false, 0, 0, false).packAny, mb, {0, 0, bytes}, rows, false, 0)
                        .guardsIntact);
      }
    }
  }
}

// The caller's rounding mode changes neither the result nor itself.
TEST(PackDeep, R4flRoundsToNearestUnderEveryMode) {
  MacroblockSamples mb;
  mvtest::Rng rng(9);
  test::FillSamples(&mb, test::SampleFill::kVideoRange, rng, 13);
  for (uint32_t level : test::CpuLevels()) {
    // 4:2:2 also averages chroma, an extra float step where the rounding mode could show.
    for (bool k444 : {false, true}) {
      const OutputKernel kernel = Kernels(level, kR4fl, k444, 0, 0, false).packAny;
      const auto nearest = test::RunKernel(kernel, mb, {0, 0, 256}, 16, false, 0);
      for (uint32_t mode : mvtest::kRoundingModes) {
        test::KernelOutput out;
        const uint32_t mxcsr = mvtest::kDefaultMxcsr | mode;
        EXPECT_EQ(mvtest::CallUnderMxcsr(mxcsr, [&] { out = test::RunKernel(kernel, mb, {0, 0, 256}, 16, false, 0); }),
                  mxcsr);
        EXPECT_TRUE(out == nearest) << "mode " << mode << " level " << level;
      }
    }
  }
}

TEST(PackDeep, ReducedSizes) {
  for (int i = 0; i < kDecodableReductions; ++i) {
    const int h = kReductionHshift[i], v = kReductionVshift[i];
    for (int format : {kY416, kR4fl}) {
      EXPECT_NE(nullptr, Kernels(0, format, true, h, v, false).packAny);
      // 4:2:2 only at full width, where the slice output stage completes each 16-pixel group.
      EXPECT_EQ(h == 0, Kernels(0, format, false, h, v, true).packAny != nullptr);
    }
  }
  EXPECT_EQ(nullptr, SelectY416Kernels444(0, 2, false).packAny);
  // At (1,1) a 4:4:4 pixel takes the samples of its own reduced blocks and the alpha of full-size (2x, 2y).
  MacroblockSamples mb = Filled(0, 0);
  // A reduced block has 4 x 4 = 16 samples, and the value tells block and position apart: 309 is
  // sample 9 of block 3.
  for (int b = 0; b < 12; ++b)
    for (int s = 0; s < 16; ++s) mb.samples[b * 16 + s] = static_cast<int16_t>(b * 100 + s);
  std::vector<uint8_t> plane(16 * 32);
  // Each 16-bit alpha word holds its own index, 0 to 255, so the output shows which word was
  // picked.
  for (size_t n = 0; n < plane.size(); n += 2) plane[n] = static_cast<uint8_t>(n / 2), plane[n + 1] = 0;
  const auto out = test::RunKernel(Kernels(0, kY416, true, 1, 1, true).packAny, mb, {1, 1, 64}, 8, false, 0,
                                   plane.data(), 32);
  // Pixel (5, 6): bottom-right quadrant, block row 2, column 1.
  const size_t p = 6 * 8 + 5;
  // Pixel (5, 6) takes alpha from full-size column 10, row 12: word 202.
  EXPECT_EQ(Word(out.bytes, p, 0), 12 * 16 + 10);
  // Block 3 is the bottom-right luma block, and row 2, column 1 is sample 2 * 4 + 1 = 9: 309 * 8 +
  // 32768 = 35240. Blocks 10 and 11 are the matching Cb and Cr.
  EXPECT_EQ(Word(out.bytes, p, 1), (3 * 100 + 9) * 8 + 32768);
  EXPECT_EQ(Word(out.bytes, p, 2), (10 * 100 + 9) * 8 + 32768);
  EXPECT_EQ(Word(out.bytes, p, 3), (11 * 100 + 9) * 8 + 32768);
}

}  // namespace
}  // namespace mv::prores
