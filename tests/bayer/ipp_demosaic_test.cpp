// The IPP layer's demosaics: the single-pass CFA-to-RGB conversion (flat planes flat at every size, the
// gradient and edge rules, padded pitches, 8 and 16 bits alike, PSNR at least the bilinear kernel's),
// and the AHD stand-in over LibRaw (the same result as LibRaw's AHD, pitches, refusals).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "colour/bayer/demosaic.h"
#include "platform/ipp/cfa_to_rgb.h"
#include "platform/ipp/demosaic_ahd.h"
#include "tests/bayer/libraw_oracle.h"
#include "tests/support/test_support.h"

namespace {

using Samples = std::vector<uint16_t>;

// Keeps, of each pixel's three components, only the one that the pattern places at that photosite,
// so the full picture stays available as the truth for the PSNR test. The cast to size_t comes
// first so that the product is not formed in int.
Samples Mosaic(const Samples& rgb, int w, int h, uint32_t index) {
  const uint32_t pattern = BayerPatternWord(index);
  Samples m(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) m[r * w + c] = rgb[(static_cast<size_t>(r) * w + c) * 3 + BayerColour(pattern, r, c)];
  return m;
}

// Converts through the 16-bit entry point with tight pitches, which are given in bytes: w * 2 for
// a mosaic row and w * 6 for an RGB row. The 0x5A5A fill differs from the values the flat tests
// expect, so a component left unwritten shows. The check is an EXPECT because ASSERT macros cannot
// be used in a function that returns a value.
Samples Cfa(const Samples& mosaic, int w, int h, uint32_t index) {
  Samples rgb(static_cast<size_t>(w) * h * 3, 0x5A5A);
  EXPECT_EQ(mvCfaToRgb16u(mosaic.data(), w * 2, rgb.data(), w * 6, w, h, index), 0);
  return rgb;
}

TEST(IppCfaToRgb, FlatPlanesStayFlatAtEverySize) {
  for (int h = 1; h <= 9; ++h)
    for (int w = 1; w <= 9; ++w)
      for (uint32_t index = 0; index < 4; ++index) {
        const Samples rgb = Cfa(Samples(w * h, 777), w, h, index);
        const std::vector<uint8_t> m8(w * h, 77);
        // Filled with 1, which is neither the flat 77 nor the 0 tolerated below, so a byte the
        // conversion skips fails the test.
        std::vector<uint8_t> rgb8(w * h * 3, 1);
        ASSERT_EQ(mvCfaToRgb8u(m8.data(), w, rgb8.data(), w * 3, w, h, index), 0);
        const bool lacks_colour = w == 1 || h == 1;
        for (size_t i = 0; i < rgb.size(); ++i) {
          // A single row or column holds two colours at most, so the third has no sample to come
          // from and may be 0. It has to be 0 at both depths; if only one depth gives 0, the
          // assertions below fail.
          if (lacks_colour && rgb[i] == 0 && rgb8[i] == 0) continue;
          ASSERT_EQ(rgb[i], 777) << w << "x" << h << " " << i;
          ASSERT_EQ(rgb8[i], 77) << w << "x" << h << " " << i;
        }
      }
}

TEST(IppCfaToRgb, GradientAndEdgeRules) {
  // RGGB 6 x 6, numbered photosites.
  const int w = 6, h = 6;
  Samples m(w * h);
  // The value at (r, c) is 100 + 10 * (6r + c): one column right adds 10 and one row down adds 60,
  // so every photosite differs and a wrong neighbour usually changes the result. At (3, 3) the
  // sample is 310.
  for (int i = 0; i < w * h; ++i) m[i] = static_cast<uint16_t>(100 + 10 * i);
  // Both at and px capture by reference, so they follow the later change to m and the second
  // conversion into rgb.
  auto at = [&](int r, int c) { return static_cast<int>(m[r * w + c]); };
  Samples rgb = Cfa(m, w, h, 1);
  auto px = [&](int r, int c, int k) { return static_cast<int>(rgb[(r * w + c) * 3 + k]); };
  // Corner (0, 0), red: green the mean of its two green neighbours, blue the one diagonal.
  EXPECT_EQ(px(0, 0, 1), (at(0, 1) + at(1, 0) + 1) / 2);
  // Here (110 + 160 + 1) / 2 = 135 for green, the added 1 rounding halves up, and blue is 170.
  EXPECT_EQ(px(0, 0, 2), at(1, 1));
  // Top edge green (0, 1): red the pair along the edge, blue the one below.
  EXPECT_EQ(px(0, 1, 0), (at(0, 0) + at(0, 2) + 1) / 2);
  EXPECT_EQ(px(0, 1, 2), at(1, 1));
  // Interior blue (3, 3): the vertical difference (120) exceeds the horizontal (20), so the horizontal
  // pair gives green; red the mean of four diagonals.
  EXPECT_EQ(px(3, 3, 1), (at(3, 2) + at(3, 4) + 1) / 2);
  // The diagonals are 240, 260, 360 and 380, so the rounded mean is (1240 + 2) / 4 = 310 in
  // integer division.
  EXPECT_EQ(px(3, 3, 0), (at(2, 2) + at(2, 4) + at(4, 2) + at(4, 4) + 2) / 4);
  EXPECT_EQ(px(3, 3, 2), at(3, 3));
  // Make the horizontal difference the larger at (3, 3): the vertical pair is taken.
  m[3 * w + 4] = 5000;
  // The horizontal greens are now 300 and 5000, a difference of 4700 against 120 vertically. The
  // vertical pair gives (250 + 370 + 1) / 2 = 310, where the horizontal one would give 2650.
  rgb = Cfa(m, w, h, 1);
  EXPECT_EQ(px(3, 3, 1), (at(2, 3) + at(4, 3) + 1) / 2);
}

TEST(IppCfaToRgb, PitchesAndRefusals) {
  // Rows are 40 and 120 bytes, the pitches 46 and 130. Both pitches are even, so each row still
  // starts on a whole 16-bit sample.
  const int w = 20, h = 10, src_pitch = w * 2 + 6, dst_pitch = w * 6 + 10;
  const Samples mosaic = Mosaic(mvtest::NaturalPictureRgb16(w, h, 2), w, h, 3);
  // Source and destination padding hold different bytes: 0xEE read as picture data would spoil the
  // comparison with the tight result, and 0xAB must survive in the destination.
  std::vector<uint8_t> src(src_pitch * h, 0xEE), dst(dst_pitch * h, 0xAB);
  for (int r = 0; r < h; ++r) std::memcpy(&src[r * src_pitch], &mosaic[r * w], w * 2);
  ASSERT_EQ(mvCfaToRgb16u(reinterpret_cast<uint16_t*>(src.data()), src_pitch, reinterpret_cast<uint16_t*>(dst.data()),
                          dst_pitch, w, h, 3),
            0);
  const Samples tight = Cfa(mosaic, w, h, 3);
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(std::memcmp(&dst[r * dst_pitch], &tight[r * w * 3], w * 6), 0) << r;
    for (int i = w * 6; i < dst_pitch; ++i) EXPECT_EQ(dst[r * dst_pitch + i], 0xAB);
  }
  Samples out(w * h * 3);
  // Each refusal spoils a single argument of an otherwise valid call: a negative height, a source
  // pitch of 38 bytes for a 40-byte row, then a null source.
  EXPECT_EQ(mvCfaToRgb16u(mosaic.data(), w * 2, out.data(), w * 6, w, -h, 3), -1);
  EXPECT_EQ(mvCfaToRgb16u(mosaic.data(), w * 2 - 2, out.data(), w * 6, w, h, 3), -1);
  EXPECT_EQ(mvCfaToRgb16u(nullptr, w * 2, out.data(), w * 6, w, h, 3), -1);
}

// Level 0 serves as the reference for each level the machine offers. Results must match exactly,
// at 8 and 16 bits. The odd widths leave a remainder after any even vector step, and the smallest
// frames are nearly all border.
TEST(IppCfaToRgb, EveryProcessorLevelGivesTheSameImage) {
  for (const int w : {1, 2, 3, 7, 64, 333})
    for (const int h : {1, 2, 5, 40}) {
      Samples mosaic = Mosaic(mvtest::NaturalPictureRgb16(w, h, w + h), w, h, 1);
      mvtest::Rng rng(w * h);
      // Scattered black and saturated samples make steep edges and push the sums to their limits.
      // Taking the high byte afterwards keeps them extreme, as 65535 becomes 255 and 0 stays 0.
      for (auto& v : mosaic)
        if (rng.Below(8) == 0) v = rng.Below(2) ? 65535 : 0;
      std::vector<uint8_t> m8(mosaic.size());
      for (size_t i = 0; i < m8.size(); ++i) m8[i] = static_cast<uint8_t>(mosaic[i] >> 8);
      for (uint32_t index = 0; index < 4; ++index) {
        Samples ref(w * h * 3), out(w * h * 3);
        std::vector<uint8_t> ref8(w * h * 3), out8(w * h * 3);
        ASSERT_EQ(mvCfaToRgb16uLevel(0, mosaic.data(), w * 2, ref.data(), w * 6, w, h, index), 0);
        ASSERT_EQ(mvCfaToRgb8uLevel(0, m8.data(), w, ref8.data(), w * 3, w, h, index), 0);
        for (const uint32_t level : mvtest::CpuLevels()) {
          ASSERT_EQ(mvCfaToRgb16uLevel(level, mosaic.data(), w * 2, out.data(), w * 6, w, h, index), 0);
          ASSERT_EQ(mvCfaToRgb8uLevel(level, m8.data(), w, out8.data(), w * 3, w, h, index), 0);
          ASSERT_EQ(out, ref) << level << " " << w << "x" << h;
          ASSERT_EQ(out8, ref8) << level << " " << w << "x" << h;
        }
      }
    }
}

TEST(IppCfaToRgb, PsnrAtLeastTheBilinearKernels) {
  constexpr int kW = 1920, kH = 1080;
  const Samples picture = mvtest::NaturalPictureRgb16(kW, kH, 5);
  const Samples mosaic = Mosaic(picture, kW, kH, 1);
  BayerGeometry g;
  // A positive image height equal to the mosaic height describes the same frame that the
  // pitch-based call receives through its arguments.
  g.mosaic_width = kW, g.mosaic_height = kH, g.image_width = kW, g.image_height = kH;
  Samples linear(kW * kH * 3);
  const uint32_t index = 1;
  BayerInterpolateLinear(&g, linear.data(), mosaic.data(), &index);
  const Samples cfa = Cfa(mosaic, kW, kH, 1);
  const double p_lin = mvtest::Psnr16(linear.data(), picture.data(), linear.size());
  const double p_cfa = mvtest::Psnr16(cfa.data(), picture.data(), cfa.size());
  std::printf("CFA-to-RGB PSNR %.2f dB, bilinear %.2f dB\n", p_cfa, p_lin);
  EXPECT_GE(p_cfa, p_lin);
  // 8 bits: the same rules on the top bytes.
  std::vector<uint8_t> m8(kW * kH), rgb8(kW * kH * 3), pic8(kW * kH * 3);
  for (size_t i = 0; i < m8.size(); ++i) m8[i] = static_cast<uint8_t>(mosaic[i] >> 8);
  // The reference is cut to its high byte just as the mosaic was, so the PSNR measures
  // interpolation and not the loss of depth.
  for (size_t i = 0; i < pic8.size(); ++i) pic8[i] = static_cast<uint8_t>(picture[i] >> 8);
  ASSERT_EQ(mvCfaToRgb8u(m8.data(), kW, rgb8.data(), kW * 3, kW, kH, 1), 0);
  const double p8 = mvtest::Psnr(rgb8.data(), pic8.data(), pic8.size());
  std::printf("CFA-to-RGB 8-bit PSNR %.2f dB\n", p8);
  EXPECT_GT(p8, 30.0);
}

TEST(IppDemosaicAhd, IsLibRawsAhdWithPitches) {
  // Both sides are odd and above the 22-line minimum tested below; the destination pitch is 594
  // bytes, 12 more than a row.
  const int w = 97, h = 61, dst_pitch = w * 6 + 12;
  const Samples picture = mvtest::NaturalPictureRgb16(w, h, 6);
  for (uint32_t index = 0; index < 4; ++index) {
    const Samples mosaic = Mosaic(picture, w, h, index);
    std::vector<uint8_t> dst(dst_pitch * h, 0xCD);
    ASSERT_EQ(mvDemosaicAhd16u(mosaic.data(), w * 2, reinterpret_cast<uint16_t*>(dst.data()), dst_pitch, w, h, index), 0);
    Samples theirs;
    // Quality 3 selects AHD. The oracle returns tight rows, hence the comparison row by row, with
    // the 12 padding bytes checked separately.
    ASSERT_TRUE(mvtest::LibRawDevelop(mosaic.data(), w, h, index, 3, &theirs));
    for (int r = 0; r < h; ++r) {
      ASSERT_EQ(std::memcmp(&dst[r * dst_pitch], &theirs[r * w * 3], w * 6), 0) << r;
      for (int i = w * 6; i < dst_pitch; ++i) ASSERT_EQ(dst[r * dst_pitch + i], 0xCD);
    }
  }
  Samples out(8 * 8 * 3);
  const Samples small(8 * 8, 100);
  if (mvDemosaicAhd16u(small.data(), 16, out.data(), 48, 8, 8, 1) == 0) {
    EXPECT_EQ(out, Samples(8 * 8 * 3, 100));
  }
  for (int n = 2; n < 8; ++n) {  // tiny frames: a flat result or a refusal
    const Samples tiny(n * n, 50);
    Samples o(n * n * 3, 0);
    if (mvDemosaicAhd16u(tiny.data(), n * 2, o.data(), n * 6, n, n, 0) == 0) {
      EXPECT_EQ(o, Samples(n * n * 3, 50)) << n;
    }
  }
  EXPECT_EQ(mvDemosaicAhd16u(small.data(), 16, out.data(), 48, 8, -8, 1), -1);
  // Below 22 lines or columns the frame is refused before LibRaw, whose AHD does not finish on some of them
  // (8 x 18); 22 x 22 is developed.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{8, 18}, {21, 64}, {64, 21}}) {
    // The three sizes fail in both dimensions, in width alone and in height alone, so each limit
    // is tested by itself.
    const Samples flat(size_t(w) * h, 70);
    Samples o(size_t(w) * h * 3, 0);
    EXPECT_EQ(mvDemosaicAhd16u(flat.data(), w * 2, o.data(), w * 6, w, h, 1), -1) << w << "x" << h;
  }
  const Samples flat22(22 * 22, 70);
  Samples o22(22 * 22 * 3, 0);
  // The limit is inclusive: 22 is the smallest side accepted, here with tight pitches of 22 * 2 =
  // 44 and 22 * 6 = 132 bytes.
  EXPECT_EQ(mvDemosaicAhd16u(flat22.data(), 44, o22.data(), 132, 22, 22, 1), 0);
}

}  // namespace
