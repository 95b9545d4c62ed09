// The legacy encoder's forward transform: its scale, its closeness to the mathematical DCT, and its SIMD
// form against the scalar reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "prores/engine/legacy_forward_dct.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

// An orthonormal double-precision DCT times 2 (DC = 16 x mean), the legacy transform's scale.
void ReferenceDct(const int16_t* in, double* out) {
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += in[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      const double cu = u ? 1 : 1 / std::sqrt(2.0), cv = v ? 1 : 1 / std::sqrt(2.0);
      out[v * 8 + u] = 2 * sum * cu * cv / 4.0;
    }
  }
}

TEST(LegacyForwardDct, FlatBlockGivesSixteenTimesItsMean) {
  for (int level : {-1024, -896, 0, 1, 856, 1023}) {
    int16_t in[64], out[64];
    for (auto& v : in) v = static_cast<int16_t>(level);
    LegacyForwardDct8x8(in, out);
    EXPECT_NEAR(out[0], 16 * level, 1) << level;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << level << " at " << i;
  }
}

TEST(LegacyForwardDct, CloseToTheMathematicalTransform) {
  mvtest::Rng rng(1);
  double worst = 0;
  for (int n = 0; n < 500; ++n) {
    int16_t in[64], out[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(2048)) - 1024);
    LegacyForwardDct8x8(in, out);
    double ref[64];
    ReferenceDct(in, ref);
    for (int i = 0; i < 64; ++i) worst = std::max(worst, std::fabs(out[i] - ref[i]));
  }
  // In units of the coefficients: 1/32 of a 10-bit code at DC.
  EXPECT_LE(worst, 5.0);
}

TEST(LegacyForwardDct, SimdFormsAreBitExact) {
  LegacyTransformDsp ref;
  InitLegacyTransformDsp(&ref, 0);
  mvtest::Rng rng(2);
  for (uint32_t level : mvtest::CpuLevels()) {
    LegacyTransformDsp dsp;
    InitLegacyTransformDsp(&dsp, level);
    for (int n = 0; n < 4000; ++n) {
      int16_t in[64], a[64], b[64];
      for (int i = 0; i < 64; ++i) {
        switch (n % 4) {
          case 0: in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(2048)) - 1024); break;
          case 1: in[i] = static_cast<int16_t>(static_cast<int>(rng.Below(5)) - 2); break;
          case 2: in[i] = rng.Below(2) ? 32767 : -32768; break;  // saturation and wrap in every stage
          default: in[i] = static_cast<int16_t>(rng.Next()); break;
        }
      }
      ref.forwardDct(in, a);
      dsp.forwardDct(in, b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "level " << level << " case " << n;
      dsp.forwardDct(in, in);  // in place
      ASSERT_EQ(0, std::memcmp(a, in, sizeof a)) << "in place, level " << level << " case " << n;
    }
  }
}

}  // namespace
}  // namespace mv::prores
