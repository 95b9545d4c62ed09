// The CFA demosaic kernels: bilinear, VNG and PPG against LibRaw's interpolations of the same name
// (every sample, borders included), all four patterns, odd sizes and an out-of-range pattern index;
// PSNR against the source picture; the directional kernel's rules; tiny frames under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "colour/bayer/demosaic.h"
#include "colour/bayer/demosaic_kernels.h"
#include "tests/bayer/libraw_oracle.h"
#include "tests/support/test_support.h"

namespace {

using Samples = std::vector<uint16_t>;
using Kernel = uint32_t (*)(const BayerGeometry*, uint16_t*, const uint16_t*, const uint32_t*);

struct NamedKernel {
  const char* name;
  Kernel kernel;
  int libraw_quality;  // -1: no LibRaw counterpart
};
const NamedKernel kKernels[] = {{"linear", BayerInterpolateLinear, 0},
                                {"VNG", BayerInterpolateVNG, 1},
                                {"PPG", BayerInterpolatePPG, 2},
                                {"directional", BayerInterpolateDirectional, -1}};

BayerGeometry Geometry(int w, int h, bool bottom_up = false) {
  BayerGeometry g;
  g.mosaic_width = static_cast<uint32_t>(w);
  g.mosaic_height = static_cast<uint32_t>(h);
  g.image_width = w;
  g.image_height = bottom_up ? -h : h;
  return g;
}

// Samples a full RGB picture through the pattern.
Samples Mosaic(const Samples& rgb, int w, int h, uint32_t pattern_index) {
  const uint32_t pattern = BayerPatternWord(pattern_index);
  Samples m(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) m[r * w + c] = rgb[(static_cast<size_t>(r) * w + c) * 3 + BayerColour(pattern, r, c)];
  return m;
}

Samples Picture(int w, int h, uint32_t seed) { return mvtest::NaturalPictureRgb16(w, h, seed); }

Samples Develop(Kernel k, const Samples& mosaic, int w, int h, uint32_t pattern_index, bool bottom_up = false) {
  const BayerGeometry g = Geometry(w, h, bottom_up);
  Samples rgb(static_cast<size_t>(w) * h * 3, 0x5A5A);  // not cleared: the kernels write every component
  k(&g, rgb.data(), mosaic.data(), &pattern_index);
  return rgb;
}

size_t FirstDifference(const Samples& a, const Samples& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size();
}

TEST(BayerDemosaic, EqualsLibRawOnAFullHdPicture) {
  constexpr int kW = 1920, kH = 1080;
  const Samples picture = Picture(kW, kH, 5);
  const Samples mosaic = Mosaic(picture, kW, kH, 1);
  for (const NamedKernel& k : kKernels) {
    if (k.libraw_quality < 0) continue;
    const Samples ours = Develop(k.kernel, mosaic, kW, kH, 1);
    Samples theirs;
    std::string message;
    ASSERT_TRUE(mvtest::LibRawDevelop(mosaic.data(), kW, kH, 1, k.libraw_quality, &theirs, &message)) << message;
    const size_t at = FirstDifference(ours, theirs);
    EXPECT_EQ(at, ours.size()) << k.name << ": pixel " << at / 3 % kW << "," << at / 3 / kW << " component "
                               << at % 3 << ": " << ours[at] << " != " << theirs[at];
    std::printf("%-12s PSNR %.2f dB against the source\n", k.name,
                mvtest::Psnr16(ours.data(), picture.data(), ours.size()));
  }
  Samples ahd;
  ASSERT_TRUE(mvtest::LibRawDevelop(mosaic.data(), kW, kH, 1, 3, &ahd));
  std::printf("%-12s PSNR %.2f dB against the source (LibRaw)\n", "AHD", mvtest::Psnr16(ahd.data(), picture.data(), ahd.size()));
  const Samples linear = Develop(BayerInterpolateLinear, mosaic, kW, kH, 1);
  const Samples directional = Develop(BayerInterpolateDirectional, mosaic, kW, kH, 1);
  const double p_linear = mvtest::Psnr16(linear.data(), picture.data(), linear.size());
  const double p_dir = mvtest::Psnr16(directional.data(), picture.data(), directional.size());
  std::printf("%-12s PSNR %.2f dB against the source\n", "directional", p_dir);
  EXPECT_GE(p_dir, p_linear);
}

TEST(BayerDemosaic, EqualsLibRawOnEveryPatternAndOddSizes) {
  struct Case {
    int w, h;
    uint32_t index, libraw_index;
  };
  const Case cases[] = {{64, 48, 0, 0}, {101, 67, 1, 1}, {77, 90, 2, 2}, {96, 33, 3, 3}, {65, 41, 7, 0}, {23, 22, 1, 1}};
  for (const Case& c : cases) {
    const Samples mosaic = Mosaic(Picture(c.w, c.h, c.w), c.w, c.h, c.libraw_index);
    for (const NamedKernel& k : kKernels) {
      if (k.libraw_quality < 0) continue;
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " index " +
                   std::to_string(c.index));
      const Samples ours = Develop(k.kernel, mosaic, c.w, c.h, c.index);
      Samples theirs;
      std::string message;
      ASSERT_TRUE(mvtest::LibRawDevelop(mosaic.data(), c.w, c.h, c.libraw_index, k.libraw_quality, &theirs, &message))
          << message;
      const size_t at = FirstDifference(ours, theirs);
      EXPECT_EQ(at, ours.size()) << "pixel " << at / 3 % c.w << "," << at / 3 / c.w << " component " << at % 3;
    }
  }
}

TEST(BayerDemosaic, MeasuredSamplesStayAndPatternIndexSeven) {
  const int w = 16, h = 12;
  const Samples mosaic = Mosaic(Picture(w, h, 3), w, h, 0);
  for (const NamedKernel& k : kKernels) {
    SCOPED_TRACE(k.name);
    // Index 1 (RGGB): (0, 0) is red and keeps its sample in the red component.
    const Samples rggb = Develop(k.kernel, mosaic, w, h, 1);
    EXPECT_EQ(rggb[0], mosaic[0]);
    EXPECT_EQ(Develop(k.kernel, mosaic, w, h, 7), Develop(k.kernel, mosaic, w, h, 0));
  }
}

TEST(BayerDemosaic, FlatPlanesStayFlatAtEverySize) {
  // Sizes down to 1 x 1: exact-size buffers, nothing read or written outside them.
  for (int h = 1; h <= 10; ++h)
    for (int w = 1; w <= 10; ++w)
      for (const NamedKernel& k : kKernels)
        for (uint32_t index = 0; index < 4; ++index) {
          const Samples flat(static_cast<size_t>(w) * h, 3000);
          const Samples rgb = Develop(k.kernel, flat, w, h, index);
          const bool lacks_colour = w == 1 || h == 1;  // a line of photosites holds two colours at most
          for (size_t i = 0; i < rgb.size(); ++i)
            if (!lacks_colour || rgb[i] != 0) {
              ASSERT_EQ(rgb[i], 3000) << k.name << " " << w << "x" << h << " at " << i;
            }
        }
}

TEST(BayerDemosaic, NegativeHeightInterpolatesTheMagnitude) {
  const int w = 40, h = 30;
  const Samples mosaic = Mosaic(Picture(w, h, 9), w, h, 2);
  for (const NamedKernel& k : kKernels)
    EXPECT_EQ(Develop(k.kernel, mosaic, w, h, 2, true), Develop(k.kernel, mosaic, w, h, 2)) << k.name;
}

TEST(BayerDemosaic, VngKeepsTheBilinearOuterRowsAndColumns) {
  const int w = 50, h = 37;
  const Samples mosaic = Mosaic(Picture(w, h, 4), w, h, 3);
  const Samples vng = Develop(BayerInterpolateVNG, mosaic, w, h, 3);
  const Samples linear = Develop(BayerInterpolateLinear, mosaic, w, h, 3);
  size_t differ = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) {
        const size_t i = (static_cast<size_t>(r) * w + c) * 3 + k;
        if (r < 2 || r >= h - 2 || c < 2 || c >= w - 2)
          ASSERT_EQ(vng[i], linear[i]) << r << "," << c;
        else
          differ += vng[i] != linear[i];
      }
  EXPECT_GT(differ, 0u);
}

TEST(BayerDemosaic, PpgAveragesEquallyFlatDiagonals) {
  // RGGB, green and blue flat; the blue site (5, 5) sees its diagonal reds 2000 / 1000 on one diagonal
  // and 1500 / 500 on the other: both differences 1000, so the red there is the mean of both guesses.
  const int w = 11, h = 11;
  Samples m(w * h, 1000);
  m[4 * w + 4] = 2000, m[6 * w + 6] = 1000, m[4 * w + 6] = 1500, m[6 * w + 4] = 500;
  const Samples rgb = Develop(BayerInterpolatePPG, m, w, h, 1);
  EXPECT_EQ(rgb[(5 * w + 5) * 3 + 0], (3000 + 2000) >> 2);
}

TEST(BayerDemosaic, DirectionalSaturatedEdgeTakesThePreviousDirection) {
  // RGGB 16 x 16, flat 1000. Blue site (3, 3) finds its flattest gradient downwards; at the next blue
  // site (3, 5) every gradient is 65535 or more, so it interpolates downwards too.
  const int w = 16, h = 16;
  Samples m(w * h, 1000);
  m[3 * w + 4] = 65535, m[3 * w + 6] = 0;  // left / right greens of (3, 5)
  m[2 * w + 5] = 0, m[4 * w + 5] = 65535;  // upper / lower greens of (3, 5)
  m[5 * w + 5] = 5000;                     // blue two rows below (3, 5)
  const Samples rgb = Develop(BayerInterpolateDirectional, m, w, h, 1);
  EXPECT_EQ(rgb[(3 * w + 5) * 3 + 1], (3 * 65535 + 0 + 1000 - 5000) >> 2);
}

TEST(BayerDemosaic, DirectionalFirstPixelsOnASaturatedEdgeOwnNoBufferContents) {
  // The first red/blue site of the kernel finds every gradient 65535 or more: it takes the first
  // direction, never what the image buffer held before.
  const int w = 16, h = 16;
  Samples m(w * h, 1000);
  m[3 * w + 2] = 0, m[3 * w + 4] = 65535, m[2 * w + 3] = 0, m[4 * w + 3] = 65535;
  const uint32_t index = 1;
  const BayerGeometry g = Geometry(w, h);
  Samples a(w * h * 3, 0), b(w * h * 3, 65535);
  BayerInterpolateDirectional(&g, a.data(), m.data(), &index);
  BayerInterpolateDirectional(&g, b.data(), m.data(), &index);
  EXPECT_EQ(a, b);
}

TEST(BayerDemosaic, VectorFormsEqualTheReferenceAtEveryLevel) {
  const BayerDemosaicKernels ref = BayerDemosaicKernelsFor(0);
  struct Size {
    int w, h;
  };
  std::vector<Size> sizes = {{1920, 64}, {333, 121}, {64, 9}, {17, 40}};
  for (int h = 1; h <= 12; ++h)
    for (int w = 1; w <= 12; ++w) sizes.push_back({w, h});
  for (const uint32_t level : mvtest::CpuLevels()) {
    const BayerDemosaicKernels k = BayerDemosaicKernelsFor(level);
    for (const Size s : sizes)
      for (uint32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                     " index " + std::to_string(index));
        const Samples picture = Picture(s.w, s.h, static_cast<uint32_t>(s.w * 31 + s.h));
        Samples mosaic = Mosaic(picture, s.w, s.h, index);
        // Extremes too: saturated and black photosites scattered over the picture.
        mvtest::Rng rng(s.w + s.h);
        for (auto& v : mosaic)
          if (rng.Below(16) == 0) v = rng.Below(2) ? 65535 : 0;
        const std::pair<BayerKernelFn, BayerKernelFn> pairs[] = {
            {ref.linear, k.linear}, {ref.vng, k.vng}, {ref.ppg, k.ppg}, {ref.directional, k.directional}};
        for (int which = 0; which < 4; ++which) {
          const auto [a, b] = pairs[which];
          const BayerGeometry g = Geometry(s.w, s.h);
          Samples ra(static_cast<size_t>(s.w) * s.h * 3, 1), rb(ra.size(), 2);
          a(&g, ra.data(), mosaic.data(), &index);
          b(&g, rb.data(), mosaic.data(), &index);
          const size_t at = FirstDifference(ra, rb);
          ASSERT_EQ(at, ra.size()) << "kernel " << kKernels[which].name << " pixel " << at / 3 % s.w << ","
                                   << at / 3 / s.w << " component " << at % 3;
        }
      }
  }
}

}  // namespace
