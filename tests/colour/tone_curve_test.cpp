// Tone curves: the worked values, the refusals, knots on the curve, float and 16-bit tables agreeing.
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

#include "mirovane/colour.h"

namespace {

// A record with its points from word 135 on.
std::vector<uint32_t> Record(std::initializer_list<std::pair<float, float>> points, int32_t count = INT32_MIN) {
  // The words before the count and the four after the last point hold 0xDEADBEEF, so code that
  // read them as curve data would get visibly wrong results.
  std::vector<uint32_t> r(MV_TONECURVE_COUNT_WORD + 1 + 2 * points.size() + 4, 0xDEADBEEF);
  // INT32_MIN stands for "use the number of points". Any other count is stored as given, even one
  // that contradicts the points, which the refusal tests rely on.
  const int32_t n = count != INT32_MIN ? count : int32_t(points.size());
  std::memcpy(&r[MV_TONECURVE_COUNT_WORD], &n, 4);
  size_t w = MV_TONECURVE_COUNT_WORD + 1;
  for (auto [x, y] : points) {
    // Copying the bytes keeps the float's bit pattern in the word; an assignment would convert 0.5
    // to the integer 0.
    std::memcpy(&r[w++], &x, 4);
    std::memcpy(&r[w++], &y, 4);
  }
  return r;
}

// The ends (0, 0) and (1, 1) are implied, so a single point on the diagonal makes a straight line,
// and every entry must equal its index.
TEST(ToneCurve, MidPointIsTheIdentity) {
  std::vector<uint16_t> table(65536, 7);
  ASSERT_EQ(0u, TonecurveInit(table.data(), Record({{0.5f, 0.5f}}).data()));
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(i, table[i]) << i;
}

TEST(ToneCurve, LiftedQuarterPoint) {
  std::vector<uint16_t> table(65536);
  std::vector<float> ftable(65536);
  const auto rec = Record({{0.25f, 0.5f}});
  ASSERT_EQ(0u, TonecurveInit(table.data(), rec.data()));
  ASSERT_EQ(0u, TonecurveInitFloat(ftable.data(), rec.data()));
  // The values fit a cubic spline with no curvature at its ends. Its second derivative at the knot
  // is -4, so at x = 0.5 the chord's 0.6667 gains 0.1389, and 0.8056 * 65535 gives 52792.
  const struct {
    uint32_t at;
    uint16_t value;
  } cases[] = {{0, 0}, {16384, 32767}, {32768, 52792}, {49152, 61894}, {65535, 65535}};
  for (auto c : cases) EXPECT_EQ(c.value, table[c.at]) << c.at;
  // The float table is the same curve before truncation (its rounding to single precision may reach the
  // next whole number).
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_NEAR(table[i], ftable[i], 1.0) << i;
}

TEST(ToneCurve, ManyPointsPassThroughTheirKnots) {
  const auto rec = Record({{0.1f, 0.05f}, {0.2f, 0.18f}, {0.35f, 0.4f}, {0.5f, 0.62f}, {0.7f, 0.8f}, {0.9f, 0.95f}});
  std::vector<float> ftable(65536);
  std::vector<uint16_t> table(65536);
  ASSERT_EQ(0u, TonecurveInitFloat(ftable.data(), rec.data()));
  ASSERT_EQ(0u, TonecurveInit(table.data(), rec.data()));
  const float knots[][2] = {{0.1f, 0.05f}, {0.2f, 0.18f}, {0.35f, 0.4f}, {0.5f, 0.62f}, {0.7f, 0.8f}, {0.9f, 0.95f}};
  for (auto& k : knots) {
    // Between two table entries the knot lies on the spline: the neighbours straddle it.
    const double x = 65535.0 * double(k[0]), y = 65535.0 * double(k[1]);
    // The knot at 0.1 falls on 6553.5, between entries 6553 and 6554. Their average, the
    // interpolation at fraction 0.5, must come to 65535 * 0.05 = 3276.75.
    const uint32_t i = uint32_t(x);
    EXPECT_NEAR(y, ftable[i] + (ftable[i + 1] - ftable[i]) * (x - i), 0.05) << k[0];
  }
  EXPECT_EQ(0, table[0]);
  EXPECT_EQ(65535, table[65535]);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_NEAR(table[i], ftable[i], 1.0) << i;
}

// The x values must increase strictly and lie inside 0..1, both ends excluded. NaN needs its own
// case because every ordered comparison with it is false, so a test for "too small" alone would
// let it through. A count of 0 also writes nothing but returns success.
TEST(ToneCurve, RecordsThatLeaveTheTableUntouched) {
  const struct {
    const char* what;
    std::vector<uint32_t> record;
    uint32_t result;
  } cases[] = {
      {"count 0", Record({{0.5f, 0.7f}}, 0), 0},
      {"negative count", Record({{0.5f, 0.7f}}, -3), 0xFFFFFFFFu},
      {"x not increasing", Record({{0.5f, 0.7f}, {0.5f, 0.8f}}), 0xFFFFFFFFu},
      {"x at 0", Record({{0.0f, 0.2f}}), 0xFFFFFFFFu},
      {"x at 1", Record({{1.0f, 0.2f}}), 0xFFFFFFFFu},
      {"x NaN", Record({{std::nanf(""), 0.2f}}), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // Both tables start with a recognisable value, so a refusal that came only after some entries
    // were stored would be caught.
    std::vector<uint16_t> table(65536, 1234);
    std::vector<float> ftable(65536, 5.0f);
    EXPECT_EQ(c.result, TonecurveInit(table.data(), c.record.data())) << c.what;
    EXPECT_EQ(c.result, TonecurveInitFloat(ftable.data(), c.record.data())) << c.what;
    EXPECT_EQ(std::vector<uint16_t>(65536, 1234), table) << c.what;
    EXPECT_EQ(std::vector<float>(65536, 5.0f), ftable) << c.what;
  }
}

TEST(ToneCurve, EvalAppliesTheTableToEveryComponent) {
  std::vector<uint16_t> table(65536);
  for (uint32_t i = 0; i < 65536; ++i) table[i] = uint16_t(65535 - i);
  // The height is passed as unsigned, so -3 arrives as 4294967293. It has to be taken as three
  // rows, with the same result as 3.
  for (int32_t height : {3, -3}) {
    // Five pixels by three rows by three components make 45 values; the two extra ones guard the
    // end. The largest input, 44000, still fits 16 bits.
    std::vector<uint16_t> pixels(5 * 3 * 3 + 2, 9);
    for (size_t i = 0; i < 45; ++i) pixels[i] = uint16_t(i * 1000);
    EXPECT_EQ(0u, TonecurveEval(pixels.data(), table.data(), 5, uint32_t(height)));
    for (size_t i = 0; i < 45; ++i) EXPECT_EQ(65535 - i * 1000, pixels[i]);
    EXPECT_EQ(9, pixels[45]) << "past the picture";
  }
  uint16_t untouched = 42;
  EXPECT_EQ(0u, TonecurveEval(&untouched, table.data(), 0, 7));
  EXPECT_EQ(42, untouched);
}

}  // namespace
