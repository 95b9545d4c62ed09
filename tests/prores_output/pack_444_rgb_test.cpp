// Direct RGB outputs of 4:4:4 pictures: the documented worked values for every matrix and depth, ties to
// even, byte orders, alpha, superwhite saturation and the rounding mode, on every processor level.
#include <gtest/gtest.h>

#include "prores/pixel/decode/pack_444_rgb.h"
#include "tests/prores_decode/kernel_check.h"
#include "tests/prores_output/kernel_harness.h"
#include "tests/prores_output/rgb_unpack.h"

namespace mv::prores {
namespace {

// A macroblock whose every pixel has the given 10-bit codes.
MacroblockSamples FromCodes(int y, int cb, int cr) {
  // Blocks 0 to 3 hold luma, then Cb and Cr alternate, so Cb is in blocks 4, 6, 8 and 10 and Cr in
  // 5, 7, 9 and 11.
  MacroblockSamples mb;
  for (int b = 0; b < 12; ++b) {
    const int code = b < 4 ? y : (b % 2 == 0 ? cb : cr);
    // Samples are signed, centred on code 512 and count eighths of a code: code 64 becomes -3584,
    // 512 becomes 0 and 940 becomes 3424.
    for (int i = 0; i < 64; ++i) mb.samples[b * 64 + i] = static_cast<int16_t>(8 * (code - 512));
  }
  return mb;
}

struct Rgb {
  int r, g, b;
};

// Every pixel of the macroblock, which must all be equal; returns pixel 0.
mvtest::RgbaValue Convert(uint32_t level, RgbLayout layout, const MacroblockSamples& mb, int32_t matrix,
                          const uint8_t* alpha = nullptr) {
  // The two zeros are the horizontal and vertical reductions, so this is full size. A null alpha
  // selects the opaque kernel.
  const OutputKernelPair pair = Build444RgbTable(level).Select(static_cast<int>(layout), true, 0, 0, alpha != nullptr);
  const int bytes = RgbLayoutBytes(layout);
  // Alpha rows are 32 bytes apart, which is 16 pixels of 16-bit alpha; the 8-bit layouts use the
  // same stride and take only the first 16 bytes of a row.
  const auto out = test::RunKernel(pair.packAny, mb, {0, 0, 16 * bytes}, 16, false, 0, alpha, alpha ? 32 : 0, matrix);
  EXPECT_TRUE(out.guardsIntact);
  // Comparing raw bytes with pixel 0 lets a single unpacked pixel stand for all 256, and catches a
  // vector loop that treats some columns differently from others.
  for (size_t p = bytes; p < out.bytes.size(); p += bytes) {
    EXPECT_EQ(0, std::memcmp(&out.bytes[p], out.bytes.data(), bytes)) << "pixel " << p / bytes;
  }
  return mvtest::UnpackRgbPixel(layout, out.bytes.data());
}

TEST(Pack444Rgb, WorkedValues) {
  // Luma is scaled by (code - 64) / 876. Code 210 gives 1/6, so 42.5 at 8 bits and 10922.5 at 16,
  // and ties to even makes these 42 and 10922 where rounding half up would give 43 and 10923. With
  // Cr at 960 (+0.5) under matrix 1, green is 1 - 0.468 * 0.5 = 0.766, so 195, 784 and 50196,
  // while red exceeds 1 and is clamped to full scale.
  const struct {
    int y, cb, cr;
    // Rows with both chroma codes at 512 are grey: the chroma terms vanish, so one expected value
    // holds for all the matrices.
    int32_t matrix;  // 0: every matrix
    Rgb eight, ten, sixteen;  // -1: not given
  } cases[] = {
      {64, 512, 512, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {940, 512, 512, 0, {255, 255, 255}, {1023, 1023, 1023}, {65535, 65535, 65535}},
      {502, 512, 512, 0, {128, 128, 128}, {511, 511, 511}, {32768, 32768, 32768}},  // 127.5 and 32767.5 go to even
      {210, 512, 512, 0, {42, 42, 42}, {-1, -1, -1}, {10922, 10922, 10922}},
      {794, 512, 512, 0, {212, 212, 212}, {-1, -1, -1}, {-1, -1, -1}},
      {4, 512, 512, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {63, 512, 512, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {941, 512, 512, 0, {255, 255, 255}, {1023, 1023, 1023}, {65535, 65535, 65535}},
      {1019, 512, 512, 0, {255, 255, 255}, {1023, 1023, 1023}, {65535, 65535, 65535}},
      {940, 512, 960, 1, {255, 195, 255}, {1023, 784, 1023}, {65535, 50196, 65535}},
      {940, 512, 960, 9, {255, 182, 255}, {1023, 731, 1023}, {65535, 46813, 65535}},
      {940, 512, 960, 6, {255, 164, 255}, {1023, 658, 1023}, {65535, 42135, 65535}},
      {64, 64, 64, 1, {0, 84, 0}, {0, 335, 0}, {0, 21477, 0}},
      {64, 64, 64, 9, {0, 94, 0}, {-1, -1, -1}, {-1, -1, -1}},
      {64, 64, 64, 6, {0, 135, 0}, {0, 541, 0}, {0, 34677, 0}},
      {81, 1008, 0, 1, {0, 47, 255}, {-1, -1, -1}, {-1, -1, -1}},
      {81, 1008, 0, 9, {0, 65, 255}, {0, 261, 1023}, {0, 16698, 65535}},
      {81, 1008, 0, 6, {0, 60, 255}, {-1, -1, -1}, {-1, -1, -1}},
  };
  const RgbLayout layouts[] = {RgbLayout::kArgb32, RgbLayout::kBgra, RgbLayout::kR10k,
                               RgbLayout::kR210,   RgbLayout::kN302, RgbLayout::kB64a};
  for (uint32_t level : test::CpuLevels()) {
    for (const auto& c : cases) {
      const MacroblockSamples mb = FromCodes(c.y, c.cb, c.cr);
      // BT.601 is also every code but 1 and 9.
      const std::vector<int32_t> matrices =
          c.matrix == 0 ? std::vector<int32_t>{1, 6, 9} : c.matrix == 6 ? std::vector<int32_t>{6, 0, 2} : std::vector<int32_t>{c.matrix};
      for (int32_t matrix : matrices) {
        for (RgbLayout layout : layouts) {
          // The expected triple follows from the layout's depth alone, so the three 10-bit layouts
          // share one column although they pack their words differently.
          const Rgb want = RgbLayoutScale(layout) == RgbFullScale::k8Bit    ? c.eight
                           : RgbLayoutScale(layout) == RgbFullScale::k10Bit ? c.ten
                                                                              : c.sixteen;
          // A triple is either given or left out as a whole, so testing red is enough.
          if (want.r < 0) continue;
          const mvtest::RgbaValue got = Convert(level, layout, mb, matrix);
          EXPECT_EQ(got.r, want.r) << int(layout) << " codes " << c.y << "," << c.cb << "," << c.cr << " matrix " << matrix;
          EXPECT_EQ(got.g, want.g) << int(layout) << " codes " << c.y << "," << c.cb << "," << c.cr << " matrix " << matrix;
          EXPECT_EQ(got.b, want.b) << int(layout) << " codes " << c.y << "," << c.cb << "," << c.cr << " matrix " << matrix;
          if (RgbLayoutHasAlpha(layout)) {
            // No alpha rows were passed, so the opaque value at the layout's own depth is
            // expected.
            EXPECT_EQ(got.a, layout == RgbLayout::kB64a ? 65535 : 255);
          }
        }
      }
    }
  }
}

TEST(Pack444Rgb, ByteOrders) {
  std::vector<uint8_t> alpha(16 * 32, 0x5A);
  // These codes give R 255, G 195 and B 255 under matrix 1. Green is therefore the byte 0xC3, and
  // alpha the byte 0x5A, in the sequences below.
  const MacroblockSamples mb = FromCodes(940, 512, 960);
  auto bytes = [&](RgbLayout layout, bool withAlpha) {
    const OutputKernelPair pair = Build444RgbTable(mvCpuFlags()).Select(static_cast<int>(layout), true, 0, 0, withAlpha);
    // One row is enough, since only the four bytes of the first pixel are looked at.
    const auto out = test::RunKernel(pair.packAligned, mb, {0, 0, 64}, 1, false, 0, withAlpha ? alpha.data() : nullptr,
                                     withAlpha ? 32 : 0, 1);
    return std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 4);
  };
  EXPECT_EQ(bytes(RgbLayout::kArgb32, true), (std::vector<uint8_t>{0x5A, 0xFF, 0xC3, 0xFF}));
  EXPECT_EQ(bytes(RgbLayout::kBgra, true), (std::vector<uint8_t>{0xFF, 0xC3, 0xFF, 0x5A}));
  EXPECT_EQ(bytes(RgbLayout::kArgb32, false), (std::vector<uint8_t>{0xFF, 0xFF, 0xC3, 0xFF}));
  EXPECT_EQ(bytes(RgbLayout::kBgra, false), (std::vector<uint8_t>{0xFF, 0xC3, 0xFF, 0xFF}));
  // The 10-bit words of (R 1023, G 0, B 1023).
  uint8_t p[8];
  // Red is at bit 22, green at 12 and blue at 2: 1023 << 22 | 1023 << 2 is 0xFFC00FFC, stored
  // big-endian. The two lowest bits stay clear.
  StoreRgbPixel<RgbLayout::kR10k>(p, 1023, 0, 1023, 0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0xFF, 0xC0, 0x0F, 0xFC}));
  // Here the unused bits are at the top: 1023 << 20 | 1023 is 0x3FF003FF, again big-endian.
  StoreRgbPixel<RgbLayout::kR210>(p, 1023, 0, 1023, 0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x3F, 0xF0, 0x03, 0xFF}));
  // The word is the same 0xFFC00FFC as for kR10k, but stored little-endian, so the bytes come out
  // reversed.
  StoreRgbPixel<RgbLayout::kN302>(p, 1023, 0, 1023, 0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0xFC, 0x0F, 0xC0, 0xFF}));
  // "b64a" alpha 0x1234 stored big-endian; opaque all ones.
  std::vector<uint8_t> alpha16(16 * 32);
  // The source alpha words are little-endian, low byte 0x34 first, so a kernel that copied them
  // without swapping would read back as 0x3412.
  for (size_t i = 0; i < alpha16.size(); i += 2) alpha16[i] = 0x34, alpha16[i + 1] = 0x12;
  for (uint32_t level : test::CpuLevels()) {
    EXPECT_EQ(Convert(level, RgbLayout::kB64a, mb, 1, alpha16.data()).a, 0x1234);
    EXPECT_EQ(Convert(level, RgbLayout::kB64a, mb, 1).a, 0xFFFF);
  }
}

TEST(Pack444Rgb, AlphaIsCopiedAndOpaqueIgnoresTheRows) {
  std::vector<uint8_t> alpha(16 * 32);
  // The values vary along a row and from row to row, so a shifted column or a wrong row stride
  // shows up as a mismatch.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
  // The ends and the middle of the range go in the first pixels, so that they are tested whatever
  // the pattern yields.
  alpha[0] = 0, alpha[1] = 1, alpha[2] = 128, alpha[3] = 255;
  const MacroblockSamples mb = FromCodes(500, 400, 600);
  for (uint32_t level : test::CpuLevels()) {
    for (RgbLayout layout : {RgbLayout::kArgb32, RgbLayout::kBgra}) {
      const Pack444RgbTable t = Build444RgbTable(level);
      const auto with = test::RunKernel(t.Select(int(layout), true, 0, 0, true).packAny, mb, {0, 0, 64}, 16, false, 1,
                                        alpha.data(), 32, 6);
      // The opaque kernel is handed the same alpha rows on purpose: it must still write 255 and
      // not pick them up.
      const auto opaque = test::RunKernel(t.Select(int(layout), true, 0, 0, false).packAny, mb, {0, 0, 64}, 16, false, 1,
                                          alpha.data(), 32, 6);
      for (int p = 0; p < 256; ++p) {
        // Output pixels are contiguous while alpha rows are 32 bytes apart: pixel 17 is row 1,
        // column 1, and takes alpha[33].
        ASSERT_EQ(mvtest::UnpackRgbPixel(layout, &with.bytes[4 * p]).a, alpha[(p / 16) * 32 + p % 16]);
        ASSERT_EQ(mvtest::UnpackRgbPixel(layout, &opaque.bytes[4 * p]).a, 255);
      }
    }
  }
}

// Luma far above white stays white: the black-level offset saturates instead of wrapping to black.
TEST(Pack444Rgb, SuperwhiteOvershootSaturates) {
  for (uint32_t level : test::CpuLevels()) {
    // Black is removed by adding 3584. 29183 + 3584 is 32767, the last sum that fits in 16 bits;
    // from 29184 on a wrapping add would turn negative and clamp to black.
    for (int16_t sample : {int16_t{29183}, int16_t{29184}, int16_t{30000}, int16_t{32767}}) {
      MacroblockSamples mb = FromCodes(512, 512, 512);
      // Only the four luma blocks are overwritten. Chroma stays 0, so all three components must
      // reach full scale.
      for (int i = 0; i < 4 * 64; ++i) mb.samples[i] = sample;
      // One layout for each output depth: 8, 10 and 16 bits.
      for (RgbLayout layout : {RgbLayout::kArgb32, RgbLayout::kR10k, RgbLayout::kB64a}) {
        const int full = static_cast<int>(FullScaleValue(RgbLayoutScale(layout)));
        const mvtest::RgbaValue v = Convert(level, layout, mb, 1);
        EXPECT_EQ(v.r, full) << sample;
        EXPECT_EQ(v.g, full) << sample;
        EXPECT_EQ(v.b, full) << sample;
      }
    }
  }
}

TEST(Pack444Rgb, CallerRoundingModeHasNoEffectAndIsRestored) {
  MacroblockSamples mb;
  mvtest::Rng rng(12);
  test::FillSamples(&mb, test::SampleFill::kVideoRange, rng, 13);
  for (uint32_t level : test::CpuLevels()) {
    // The loop casts plain numbers to RgbLayout, so it relies on the six layouts having the values
    // 0 to 5.
    for (int layout = 0; layout < 6; ++layout) {
      const OutputKernel kernel = Build444RgbTable(level).Select(layout, true, 0, 0, false).packAny;
      const int bytes = 16 * RgbLayoutBytes(static_cast<RgbLayout>(layout));
      const auto nearest = test::RunKernel(kernel, mb, {0, 0, bytes}, 16, false, 0, nullptr, 0, 1);
      for (uint32_t mode : mvtest::kRoundingModes) {
        test::KernelOutput out;
        const uint32_t mxcsr = mvtest::kDefaultMxcsr | mode;
        // The value handed back is the control register after the kernel has run. It must equal
        // the one set before, or the kernel leaked its own rounding mode to the caller.
        EXPECT_EQ(mvtest::CallUnderMxcsr(mxcsr, [&] { out = test::RunKernel(kernel, mb, {0, 0, bytes}, 16, false, 0, nullptr, 0, 1); }),
                  mxcsr);
        EXPECT_TRUE(out == nearest) << "layout " << layout << " mode " << mode;
      }
    }
  }
}

TEST(Pack444Rgb, RowsAndReductions) {
  const MacroblockSamples mb = FromCodes(700, 300, 800);
  for (uint32_t level : test::CpuLevels()) {
    const Pack444RgbTable t = Build444RgbTable(level);
    // 5 and 12 stop inside a block row, the second after crossing from the upper blocks into the
    // lower ones; 0 must produce no output at all.
    for (int rows : {0, 5, 12, 16}) {
      const auto out = test::RunKernel(t.Select(int(RgbLayout::kBgra), true, 0, 0, false).packAligned, mb, {0, 0, 64},
                                       rows, true, 0);
      EXPECT_TRUE(out.guardsIntact);
      EXPECT_EQ(out.bytes.size(), static_cast<size_t>(rows) * 64);
    }
    // All 16 shift pairs are tried, so a kernel must exist exactly for the reductions the decoder
    // can produce.
    for (uint32_t h = 0; h < 4; ++h)
      for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(IsDecodableReduction(h, v), t.Select(int(RgbLayout::kR10k), true, h, v, false).packAny != nullptr);
        // The table serves 4:4:4 pictures only: with the flag false, no reduction has a kernel.
        EXPECT_EQ(nullptr, t.Select(int(RgbLayout::kR10k), false, h, v, false).packAny);
      }
  }
}

}  // namespace
}  // namespace mv::prores
