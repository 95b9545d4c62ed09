// Exposure, gamma and highlight operators: the worked values as tables, rows kept to their width, and the
// float exposure's sixteen-wide path equal to the one-by-one form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mirovane/colour.h"

namespace {

// Results are cut, not rounded: 255 * 0.5 = 127.5 gives 127. Gain above the range stops at 255,
// and a negative gain gives 0. Gamma is the exponent on the value scaled to 0..1: 255 * (128 /
// 255)^2 = 64.25 gives 64.
TEST(PixelOperators, ByteExposureAndGamma) {
  const struct {
    bool gamma;
    float factor;
    uint8_t in, out;
  } cases[] = {
      {false, 2.0f, 127, 254}, {false, 2.0f, 128, 255}, {false, 0.5f, 255, 127}, {false, 1.0f, 77, 77},
      {false, -1.0f, 50, 0},   {true, 2.0f, 128, 64},   {true, 1.0f, 201, 201},  {true, 0.5f, 64, 127},
      {true, 2.0f, 255, 255},
  };
  for (const auto& c : cases) {
    uint8_t src[3] = {c.in, c.in, c.in}, dst[3] = {0, 0, 0};
    const uint32_t r = c.gamma ? gamma_adjust_byte(src, dst, 3, 1, 3, c.factor)
                               : exposure_adjust_byte(src, dst, 3, 1, 3, c.factor);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(c.out, dst[1]) << (c.gamma ? "gamma " : "gain ") << c.factor << " of " << int(c.in);
  }
  // Because results are cut, a power that came out a hair below a whole number would lose one. All
  // 256 inputs are tried for that reason.
  for (int v = 0; v < 256; ++v) {
    uint8_t s = uint8_t(v), d = 0;
    gamma_adjust_byte(&s, &d, 1, 1, 1, 1.0f);
    ASSERT_EQ(v, d) << "gamma 1 returns the source";
  }
}

TEST(PixelOperators, WordExposureAndGamma) {
  // The pitch counts bytes while the vectors count samples, hence the divisions by two. The extra
  // 16 bytes leave eight unused samples after each row, so a routine that ignored the pitch would
  // shift the second row.
  const uint32_t width = 4096, rows = 2, pitch = width * 2 + 16;
  std::vector<uint16_t> src(pitch / 2 * rows), dst(pitch / 2 * rows);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) src[y * pitch / 2 + x] = uint16_t(x);
  ASSERT_EQ(0u, exposure_adjust_word(src.data(), dst.data(), width, rows, pitch, 2.0f, 12));
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x)
      ASSERT_EQ(x >= 2048 ? 4095 : 2 * x, dst[y * pitch / 2 + x]) << "12 bits, gain 2, at " << x;

  // Every sample takes its entry, full white included.
  const struct {
    bool gamma;
    float factor;
    uint16_t bits, in, out;
  } cases[] = {
      {false, 0.5f, 16, 65535, 32767}, {false, 0.5f, 16, 65534, 32767}, {false, 2.0f, 16, 40000, 65535},
      {false, 0.0f, 16, 65535, 0},     {false, -2.0f, 16, 1000, 0},     {true, 2.0f, 16, 65535, 65535},
      {true, 2.0f, 10, 512, 256},   {true, 2.0f, 8, 65535, 65535},
      {true, 1.0f, 12, 3000, 3000},
  };
  for (const auto& c : cases) {
    uint16_t s[2] = {c.in, c.in}, d[2] = {1, 1};
    const uint32_t r = c.gamma ? gamma_adjust_word(s, d, 2, 1, 4, c.factor, c.bits)
                               : exposure_adjust_word(s, d, 2, 1, 4, c.factor, c.bits);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(c.out, d[0]) << (c.gamma ? "gamma " : "gain ") << c.factor << " bits " << c.bits << " of " << c.in;
  }
  // A gamma entry for a sample above the maximum saturates instead of wrapping.
  uint16_t big = 60000, out = 0;
  // 60000 squared over 1023 is about 3.5 million, which has to stop at 65535; keeping only the low
  // 16 bits would give an arbitrary value.
  gamma_adjust_word(&big, &out, 1, 1, 2, 2.0f, 10);
  EXPECT_EQ(65535, out);
}

TEST(PixelOperators, FloatOperators) {
  // Rows of several widths (below and above sixteen, not a multiple of it), with a gap before the pitch.
  for (uint32_t width : {1u, 15u, 16u, 17u, 50u}) {
    const uint32_t rows = 3, stride = width + 5;
    // The destination and the expected rows both start at -1, so a write into the five samples
    // after a row fails the comparison.
    std::vector<float> src(stride * rows), dst(stride * rows, -1.0f), expected(stride * rows, -1.0f);
    for (size_t i = 0; i < src.size(); ++i) src[i] = float(i) * 0.37f - 3.0f;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x) expected[y * stride + x] = src[y * stride + x] * 1.7f;
    ASSERT_EQ(0u, exposure_adjust_float(src.data(), dst.data(), width, rows, stride * 4, 1.7f));
    EXPECT_EQ(expected, dst) << "width " << width;
    // In place (source and destination rows overlap).
    std::vector<float> inplace = src;
    // In place, the gap holds source values instead of -1, so the expectation has to be brought in
    // line before comparing.
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = width; x < stride; ++x) expected[y * stride + x] = src[y * stride + x];
    exposure_adjust_float(inplace.data(), inplace.data(), width, rows, stride * 4, 1.7f);
    EXPECT_EQ(expected, inplace) << "in place, width " << width;
  }
  // Overlapping by a few samples: the one-by-one order.
  std::vector<float> buf(40);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(i);
  std::vector<float> ref = buf;
  // Each result lands three samples ahead and is read again later. Entry 4 becomes 2 (1 * 2), so
  // entry 7 becomes 4. A sixteen-wide step would have loaded the old 4 from entry 4 and stored 8.
  for (uint32_t x = 0; x < 32; ++x) ref[x + 3] = ref[x] * 2.0f;
  exposure_adjust_float(buf.data(), buf.data() + 3, 32, 1, 200, 2.0f);
  EXPECT_EQ(ref, buf);

  float s[3] = {0.25f, 4.0f, 0.0f}, d[3];
  // An exponent of 0.5 is the square root. The input 4 gives 2, so unlike the integer forms
  // nothing is clamped to a maximum.
  gamma_adjust_float(s, d, 3, 1, 12, 0.5f);
  EXPECT_FLOAT_EQ(0.5f, d[0]);
  EXPECT_FLOAT_EQ(2.0f, d[1]);
  EXPECT_FLOAT_EQ(0.0f, d[2]);
}

TEST(PixelOperators, HighlightPlaceholdersClearOnlyTheirRows) {
  // The source is null, so the routine may only clear. Six of every ten bytes become 0 and the gap
  // keeps 0xAB; the word form takes its pitch in bytes, so 16 means eight samples.
  std::vector<uint8_t> bytes(4 * 10, 0xAB);
  EXPECT_EQ(0u, highlight_recover_byte(nullptr, bytes.data(), 6, 4, 10));
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(i % 10 < 6 ? 0 : 0xAB, bytes[i]) << i;
  std::vector<uint16_t> words(3 * 8, 0xABCD);
  EXPECT_EQ(0u, highlight_recover_word(nullptr, words.data(), 5, 3, 16));
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(i % 8 < 5 ? 0 : 0xABCD, words[i]) << i;
  float f = 3.0f;
  // The float form differs from the other two: it reports success and leaves the destination as it
  // was.
  EXPECT_EQ(0u, highlight_recover_float(nullptr, &f, 1, 1, 4));
  EXPECT_EQ(3.0f, f);
  std::vector<uint8_t> none(10, 1);
  // A negative row count must mean no rows; taken as unsigned it would run far past the buffer.
  EXPECT_EQ(0u, highlight_recover_byte(nullptr, none.data(), 10, -1, 10));
  EXPECT_EQ(std::vector<uint8_t>(10, 1), none);
}

// A width or a row count of zero is a success, not an error, and the single sample stays as it
// was.
TEST(PixelOperators, EmptyPlanesDoNothing) {
  uint16_t w = 5;
  EXPECT_EQ(0u, exposure_adjust_word(&w, &w, 0, 4, 2, 2.0f, 16));
  EXPECT_EQ(0u, gamma_adjust_word(&w, &w, 4, 0, 2, 2.0f, 16));
  EXPECT_EQ(5, w);
}

}  // namespace
