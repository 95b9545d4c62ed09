// The inverse transforms: IEEE 1180 accuracy of the full-size transform at every processor level, the
// SIMD forms bit-identical to the reference on random, tiny and extreme inputs, and the reduced sizes
// against a box-reduced full transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "prores/engine/inverse_transform.h"
#include "prores/pixel/rounding_scope.h"
#include "tests/prores_decode/kernel_check.h"

namespace mv::prores {
namespace {

// The random generator of IEEE Std 1180-1990.
class Ieee1180Random {
 public:
  // Returns an integer from -low to high, with low given as a magnitude. From the seed 1 the state
  // becomes 1103527590, about 0.5139 of the range; for (256, 255) that is 263 of 512 steps, so the
  // result is 7. The product needs a 64-bit long.
  long Next(long low, long high) {
    randx_ = (randx_ * 1103515245 + 12345) & 0xFFFFFFFFL;
    const long i = randx_ & 0x7FFFFFFE;
    double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF);
    x *= static_cast<double>(low + high + 1);
    return static_cast<long>(x) - low;
  }

 private:
  // Each new generator starts from the same seed, so every run of the accuracy check sees the same
  // sequence.
  long randx_ = 1;
};

// Orthonormal DCT basis, x being the sample and u the frequency. Being orthonormal, its transpose
// is its inverse, so one table serves both directions of DctDouble.
struct BasisTable {
  double b[8][8];  // [x][u]
  BasisTable() {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) b[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
  }
};
const BasisTable kBasis;

// Separable double-precision transforms: forward when `inverse` is false.
void DctDouble(const double in[64], double out[64], bool inverse) {
  // Rows go into tmp and columns are then taken from it, so the output is not written until the
  // input has been fully read.
  double tmp[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      // The forward transform sums over samples, the inverse over frequencies; only the order of
      // the table indexes differs.
      for (int i = 0; i < 8; ++i) s += in[r * 8 + i] * (inverse ? kBasis.b[k][i] : kBasis.b[i][k]);
      tmp[r * 8 + k] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int i = 0; i < 8; ++i) s += tmp[i * 8 + c] * (inverse ? kBasis.b[k][i] : kBasis.b[i][k]);
      out[k * 8 + c] = s;
    }
}

long Clip(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// Errors are in sample steps. The worstPixel fields take the worst of the 64 positions, the
// overall fields cover all samples together, and both means are absolute values.
struct Ieee1180Result {
  int peak = 0;
  double worstPixelMse = 0, overallMse = 0, worstPixelMean = 0, overallMean = 0;
};

// Random pixels go through the exact forward transform, are rounded to integer coefficients, and
// come back through both the exact inverse and the transform under test. The errors are gathered
// for each position, so a bias in one corner of the block is not averaged away.
Ieee1180Result RunIeee1180(InverseTransform8x8 idct, long low, long high, int sign, int blocks) {
  Ieee1180Random rng;
  std::vector<long> errSum(64, 0), errSq(64, 0);
  int peak = 0;
  int16_t ones[64];
  for (int16_t& w : ones) w = 1;
  RoundToNearestScope rounding;
  for (int b = 0; b < blocks; ++b) {
    double pixels[64], coeffs[64], ref[64];
    for (double& p : pixels) p = static_cast<double>(rng.Next(low, high) * sign);
    DctDouble(pixels, coeffs, false);
    int16_t levels[64];
    double rounded[64];
    for (int i = 0; i < 64; ++i) {
      // Both inverses start from these rounded, clipped coefficients, so the rounding loss of the
      // forward step does not count as an error. Clipping matters for the 300 range, where a flat
      // block has a DC of 2400.
      levels[i] = static_cast<int16_t>(Clip(std::lround(coeffs[i]), -2048, 2047));
      rounded[i] = levels[i];
    }
    DctDouble(rounded, ref, true);
    int16_t out[64];
    // With unit weights, precision 12 leaves the orthonormal scale unchanged, so the output
    // compares directly with the reference.
    idct(levels, ones, out, 12);
    for (int i = 0; i < 64; ++i) {
      // Both sides are clipped alike, so a difference beyond the 9-bit range does not count.
      const long want = Clip(std::lround(ref[i]), -256, 255);
      const long got = Clip(out[i], -256, 255);
      const long e = got - want;
      errSum[i] += e;
      errSq[i] += e * e;
      peak = std::max(peak, static_cast<int>(std::labs(e)));
    }
  }
  Ieee1180Result r;
  r.peak = peak;
  long totalSum = 0, totalSq = 0;
  for (int i = 0; i < 64; ++i) {
    r.worstPixelMse = std::max(r.worstPixelMse, errSq[i] / double(blocks));
    r.worstPixelMean = std::max(r.worstPixelMean, std::fabs(errSum[i] / double(blocks)));
    // Signed errors may cancel here across positions, whereas worstPixelMean keeps each position
    // apart.
    totalSum += errSum[i];
    totalSq += errSq[i];
  }
  r.overallMse = totalSq / (64.0 * blocks);
  r.overallMean = std::fabs(totalSum / (64.0 * blocks));
  return r;
}

TEST(InverseTransform, MeetsIeee1180AtEveryLevel) {
  // 10 000 blocks a range, as the standard asks (the SIMD forms are checked equal below, so one level
  // carries the full count under the sanitizers).
  const bool sanitized = std::getenv("MIROVANE_SANITIZED") != nullptr;
  for (uint32_t level : test::CpuLevels()) {
    const InverseTransform8x8 idct = BuildInverseTransformDsp(level).full;
    // Only level 0 keeps the full count under the sanitizers; the others run a tenth of it.
    const int blocks = sanitized && level != 0 ? 1000 : 10000;
    // Magnitudes for Next: -256..255, -5..5 and -300..300. The sign then mirrors each range, which
    // matters for the uneven first one.
    const long ranges[3][2] = {{256, 255}, {5, 5}, {300, 300}};
    for (const auto& range : ranges) {
      for (int sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "level " << level << " range -" << range[0] << ".." << range[1]
                                        << " sign " << sign);
        const Ieee1180Result r = RunIeee1180(idct, range[0], range[1], sign, blocks);
        // With the peak at 1, each wrong sample adds exactly 1 to the squared sum. Over 10 000
        // blocks the limits thus allow 600 wrong samples at one position and 12 800 of the 640 000
        // in all.
        EXPECT_LE(r.peak, 1);
        EXPECT_LE(r.worstPixelMse, 0.06);
        EXPECT_LE(r.overallMse, 0.02);
        EXPECT_LE(r.worstPixelMean, 0.015);
        EXPECT_LE(r.overallMean, 0.0015);
      }
    }
    // All-zero input gives all-zero output.
    int16_t zeros[64] = {}, weights[64], out[64];
    for (int16_t& w : weights) w = 1000;
    idct(zeros, weights, out, 13);
    for (int16_t s : out) EXPECT_EQ(0, s);
  }
}

// Level 0 is the reference. The generator runs on from level to level, so levels see different
// inputs, but within a trial both transforms get the same ones.
TEST(InverseTransform, EveryLevelIsBitIdenticalToTheReference) {
  const InverseTransform8x8 ref = BuildInverseTransformDsp(0).full;
  mvtest::Rng rng(77);
  RoundToNearestScope rounding;
  for (uint32_t level : test::CpuLevels()) {
    const InverseTransform8x8 idct = BuildInverseTransformDsp(level).full;
    for (int trial = 0; trial < 3000; ++trial) {
      int16_t levels[64], weights[64];
      // The five kinds take turns, 600 trials each for every level.
      const int kind = trial % 5;
      for (int i = 0; i < 64; ++i) {
        switch (kind) {
          case 0:  // natural: few large low-frequency levels, small weights
            levels[i] = static_cast<int16_t>(i < 10 ? int(rng.Below(2001)) - 1000 : int(rng.Below(7)) - 3);
            weights[i] = static_cast<int16_t>(2 + rng.Below(200));
            break;
          case 1:  // tiny
            levels[i] = static_cast<int16_t>(int(rng.Below(3)) - 1);
            weights[i] = static_cast<int16_t>(1 + rng.Below(4));
            break;
          case 2:  // extreme
            levels[i] = static_cast<int16_t>(rng.Below(2) ? 32767 : -32768);
            // The largest product, -32768 * 32767, still fits a signed 32-bit integer, but sums of
            // such products need not.
            weights[i] = 32767;
            break;
          case 3:  // random over the whole range
            levels[i] = static_cast<int16_t>(rng.Next());
            weights[i] = static_cast<int16_t>(rng.Below(32768));
            break;
          default:  // DC only
            levels[i] = i == 0 ? static_cast<int16_t>(int(rng.Below(65536)) - 32768) : 0;
            weights[i] = static_cast<int16_t>(1 + rng.Below(32767));
            break;
        }
      }
      for (int precision : {8, 10, 13}) {
        int16_t want[64], got[64];
        ref(levels, weights, want, precision);
        idct(levels, weights, got, precision);
        // Compares all 128 bytes, so a single differing bit in one sample fails the test.
        ASSERT_EQ(0, std::memcmp(want, got, sizeof want))
            << "level " << level << " trial " << trial << " precision " << precision;
        // For blocks with only a DC level the shortcut must give the very value that the full
        // transform puts in all 64 samples, or the two could not be interchanged.
        if (kind == 4) {
          const int16_t flat = InverseTransformDcOnly(levels[0], weights[0], precision);
          for (int16_t s : want) ASSERT_EQ(s, flat) << "DC " << levels[0] << " weight " << weights[0];
        }
      }
    }
  }
}

TEST(InverseTransform, PrecisionClassesScaleTheSamples) {
  // A DC level of 4096 with weight 4: the orthonormal DC of 16384 is a flat 12-bit sample of 2048.
  int16_t levels[64] = {4096}, weights[64], out[64];
  for (int16_t& w : weights) w = 4;
  RoundToNearestScope rounding;
  const InverseTransform8x8 idct = ActiveInverseTransformDsp().full;
  const struct {
    // The sample doubles with each extra bit of precision: 2048 at 12 bits is 4096 at 13, 512 at
    // 10 and 128 at 8.
    int precision, sample;
  } cases[] = {{12, 2048}, {13, 4096}, {10, 512}, {8, 128}};
  for (const auto& c : cases) {
    idct(levels, weights, out, c.precision);
    for (int16_t s : out) EXPECT_EQ(c.sample, s) << c.precision;
  }
  // Saturation at 16 bits.
  levels[0] = 32767;
  // The unclamped sample would be 32767 * 32767 / 8 * 2, about 268 million, so the output has to
  // stop at 32767.
  weights[0] = 32767;
  idct(levels, weights, out, 13);
  for (int16_t s : out) EXPECT_EQ(32767, s);
}

TEST(InverseTransform, ReducedSizesFollowABoxReducedFullTransform) {
  // Smooth blocks (low frequencies only): each reduced sample is close to the mean of the full-size
  // samples it covers.
  mvtest::Rng rng(5);
  RoundToNearestScope rounding;
  const InverseTransform8x8 full = ActiveInverseTransformDsp().full;
  // The shifts for width and height, each pair at most one apart; {0, 0} is left out because it is
  // the full size.
  const int pairs[][2] = {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
  for (const auto& p : pairs) {
    const int hs = p[0], vs = p[1], w = 8 >> hs, h = 8 >> vs;
    for (int trial = 0; trial < 200; ++trial) {
      int16_t levels[64] = {}, weights[64];
      for (int16_t& wt : weights) wt = 4;
      for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 2; ++u) levels[v * 8 + u] = static_cast<int16_t>(int(rng.Below(801)) - 400);
      // Replaces the DC drawn in the loop above with one of a wider range, -1000..1000.
      levels[0] = static_cast<int16_t>(int(rng.Below(2001)) - 1000);
      int16_t fullOut[64];
      full(levels, weights, fullOut, 12);
      int16_t reducedLevels[64] = {};
      // Reduced levels are packed w to a row, not 8. At a width or height of 1 the first AC level
      // in that direction drops out.
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) reducedLevels[v * w + u] = levels[v * 8 + u];
      int16_t out[64];
      InverseTransformReduced(reducedLevels, weights, hs, vs, out, 12);
      // With hs = 1 and vs = 2 the output is 4 x 2, and sample (x 2, y 1) is held against the mean
      // of columns 4 and 5 in rows 4 to 7.
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          double mean = 0;
          for (int dy = 0; dy < (1 << vs); ++dy)
            for (int dx = 0; dx < (1 << hs); ++dx) mean += fullOut[((y << vs) + dy) * 8 + (x << hs) + dx];
          mean /= (1 << (hs + vs));
          // A box filter also attenuates the lowest frequencies a little: allow 4% of their amplitude.
          EXPECT_NEAR(mean, out[y * w + x], 4 + 0.04 * 3200) << hs << "," << vs;
        }
      }
    }
    // A flat block stays exactly flat at every size.
    int16_t dc[64] = {1000}, weights[64], out[64];
    for (int16_t& wt : weights) wt = 4;
    InverseTransformReduced(dc, weights, hs, vs, out, 12);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(500, out[i]);
  }
}

}  // namespace
}  // namespace mv::prores
