// The 48-bit RGB converters: the packers' byte layouts, row order and pitches; the half conversion on
// every single-precision bit pattern against the processor's round-toward-zero conversion; the
// half-float routines against double-precision references of their formulas.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/bayer/half.h"
#include "colour/bayer/rgb48.h"
#include "mirovane/bayer.h"
#include "tests/support/test_support.h"

namespace {

using Words = std::vector<uint16_t>;

// Copies the words in host byte order. On a little-endian machine 0x1234 becomes the bytes 34 12,
// so a component's high byte sits at the odd offset.
std::vector<uint8_t> Bytes(const Words& w) {
  std::vector<uint8_t> b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

TEST(Rgb48, EightBitPackers) {
  const std::vector<uint8_t> src = Bytes({0x1234, 0x5678, 0x9ABC});
  std::vector<uint8_t> dst(4, 0x77);
  kq_bgr48_rgba32(dst.data(), 4, src.data(), 6, 1, 1);
  // The high byte of a component survives: 0x9ABC gives 0x9A. This packer reverses the three
  // components and writes 0 over the fourth byte's 0x77 fill; the 24-bit one below keeps the
  // source order.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x9A, 0x56, 0x12, 0x00}));
  dst.assign(4, 0x77);
  kq_bgr48_rgba24(dst.data(), 4, src.data(), 6, 1, 1);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x12, 0x56, 0x9A, 0x77}));  // byte 3 kept
}

TEST(Rgb48, RowOrderPitchAndEmptyFrames) {
  // Three rows of two pixels; row r's first component high byte is 16 r + x.
  constexpr int kW = 2, kH = 3, kSrcPitch = kW * 6 + 4, kDstPitch = kW * 4 + 8;
  std::vector<uint8_t> src(kSrcPitch * kH, 0);
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      // Rows end at (r + 1) x pitch: the padding lies before each row's pixels.
      uint8_t* p = src.data() + (r + 1) * kSrcPitch - kW * 6 + x * 6;
      p[1] = static_cast<uint8_t>(16 * r + x);
      p[3] = 0xCC;
      p[5] = 0xDD;
    }
  for (int sign : {1, -1}) {
    std::vector<uint8_t> dst(kDstPitch * kH, 0x55);
    kq_bgr48_rgba32(dst.data(), kDstPitch, src.data(), kSrcPitch, kW, sign * kH);
    for (int r = 0; r < kH; ++r) {
      // A negative height turns the picture over: with sign -1, output row 0 must come from source
      // row 2 (3 - 1 - 0).
      const int from = sign > 0 ? r : kH - 1 - r;
      const uint8_t* o = dst.data() + (r + 1) * kDstPitch - kW * 4;
      for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(o[x * 4 + 0], 0xDD);
        EXPECT_EQ(o[x * 4 + 1], 0xCC);
        EXPECT_EQ(o[x * 4 + 2], 16 * from + x) << sign << " " << r;
        EXPECT_EQ(o[x * 4 + 3], 0);
      }
      for (int i = 0; i < kDstPitch - kW * 4; ++i) EXPECT_EQ(dst[r * kDstPitch + i], 0x55);  // padding kept
    }
  }
  // With height 0 none of the four packers may write, even with the zero pitches and zero fourcc
  // given to the last one.
  std::vector<uint8_t> dst(16, 0x55);
  kq_bgr48_rgba32(dst.data(), 8, src.data(), kSrcPitch, kW, 0);
  kq_bgr48_rgba24(dst.data(), 8, src.data(), kSrcPitch, kW, 0);
  uint8_t* s = src.data();
  kq_bgr48_rgba32_scaled(dst.data(), 8, s, kSrcPitch, kW, 0, 0, 100);
  kq_bgr48_rgba64(reinterpret_cast<uint16_t*>(dst.data()), 0, reinterpret_cast<uint16_t*>(s), 0, kW, 0, 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0x55));
}

TEST(Rgb48, ScaledPackerLimitsAndWritesBack) {
  struct Case {
    int32_t low, high;
    Words in, limited;
    std::vector<uint8_t> out;
  };
  // The output is (value - low) x 255 / (high - low), cut down to a whole number, with the
  // components reversed. In the first case 32768 gives 28672 x 255 / 57344 = 127.5, so 127 comes
  // first.
  const Case cases[] = {
      {4096, 61440, {0, 65535, 32768}, {4096, 61440, 32768}, {127, 255, 0, 0}},
      {0, 65535, {65535, 0, 257}, {65535, 0, 257}, {1, 0, 255, 0}},
      // An empty range: 0 below it, 255 from it up.
      {1000, 1000, {999, 1000, 1001}, {1000, 1000, 1000}, {255, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> src = Bytes(c.in);
    std::vector<uint8_t> dst(4, 0x11);
    kq_bgr48_rgba32_scaled(dst.data(), 4, src.data(), 6, 1, 1, c.low, c.high);
    EXPECT_EQ(dst, c.out) << c.low << ".." << c.high;
    // The packer stores the limited values back into its source, so the caller's buffer changes.
    // In the empty range 999 and 1000 both become 1000 yet give 0 and 255, so the output depends
    // on the value before limiting.
    EXPECT_EQ(src, Bytes(c.limited));
  }
}

TEST(Rgb48, SixtyFourBitOrders) {
  const Words src = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* fourcc;
    Words out;
  };
  const Case cases[] = {{"BG64", {3, 2, 1, 65535, 6, 5, 4, 65535}},
                        {"AB64", {65535, 3, 2, 1, 65535, 6, 5, 4}},
                        {"AR64", {65535, 1, 2, 3, 65535, 4, 5, 6}},
                        {"RG64", {1, 2, 3, 65535, 4, 5, 6, 65535}}};
  for (const Case& c : cases) {
    uint32_t fourcc;
    std::memcpy(&fourcc, c.fourcc, 4);
    Words dst(8, 9);
    // A negative height does not flip here: with height -2 the output still starts with the first
    // source pixel.
    kq_bgr48_rgba64(dst.data(), 999, src.data(), -5, 1, -2, fourcc);  // pitches unused, |height| rows
    EXPECT_EQ(dst, c.out) << c.fourcc;
  }
}

// The target attribute lets this one function use F16C without enabling it for the whole file. On
// a processor lacking F16C the instruction would trap, so the caller tests for support first.
__attribute__((target("f16c"))) uint16_t F16cTowardZero(float x) {
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(x), _MM_FROUND_TO_ZERO), 0));
}

TEST(Rgb48, HalfConversionOnEveryBitPattern) {
  const bool f16c = __builtin_cpu_supports("f16c");
  // Under the sanitizers every 61st pattern (all exponents and a spread of mantissas still visited).
  const uint64_t step = std::getenv("MIROVANE_SANITIZED") ? 61 : 1;
  uint64_t mismatches = 0;
  // The counter has 64 bits because a 32-bit one would wrap after 0xFFFFFFFF and the loop would
  // not end.
  for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += step) {
    const uint32_t bits = static_cast<uint32_t>(b);
    float x;
    std::memcpy(&x, &bits, 4);
    const uint16_t ours = mvFloatToHalf(x);
    // Without the sign bit, the patterns of finite floats sort as integers in the order of their
    // values, so plain comparisons split the range. 0x477FE000 is 65504, the largest finite half.
    const uint32_t mag = bits & 0x7FFFFFFF;
    uint16_t expect;
    if (mag > 0x7F800000u || mag <= 0x477FE000u) {  // NaN, or up to 65504: the processor's conversion
      if (!f16c) continue;
      expect = F16cTowardZero(x);
    } else {
      // The processor's rounding toward zero would stop at 0x7BFF for a finite value here, so the
      // expected word is built by hand: the sign moves from bit 31 to bit 15 beside an exponent of
      // all ones. Infinity itself also lands here.
      expect = static_cast<uint16_t>((bits >> 16 & 0x8000) | 0x7C00);  // beyond 65504: infinity
    }
    // Mismatches are all counted, but just the first five are printed, which keeps a broken
    // converter from flooding the log.
    if (ours != expect && mismatches++ < 5) ADD_FAILURE() << std::hex << bits << ": " << ours << " != " << expect;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(mvFloatToHalf(65504.0f), 0x7BFF);
  EXPECT_EQ(mvFloatToHalf(65505.0f), 0x7C00);
  EXPECT_EQ(mvFloatToHalf(-1.0e9f), 0xFC00);
  EXPECT_EQ(mvFloatToHalf(1.0f), 0x3C00);
}

// Half to double, for the tolerance checks.
double HalfValue(uint16_t h) {
  // Exponent 0 is the subnormal range, m x 2^-24; otherwise the hidden bit is added, so 0x3C00
  // gives 1024 x 2^-10 = 1. Exponent 31 gets no special case: 0x7C00 reads as 65536, which keeps
  // an overflowed result comparable with a reference near 65535.
  const int e = h >> 10 & 31, m = h & 1023;
  const double v = e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
  return h & 0x8000 ? -v : v;
}

// Whether a half result lies within one unit in its last place of a double reference, beyond the
// rounding that single-precision arithmetic may add (scale: the sum of the terms' magnitudes).
bool WithinOneUlp(uint16_t h, double ref, double scale) {
  const double mag = std::max(std::fabs(ref), std::fabs(HalfValue(h)));
  // Below 2^-14 halves are evenly spaced by 2^-24, so the exponent stops at -14; near 1.0 the unit
  // is 2^-10.
  const int e = mag < std::ldexp(1.0, -14) ? -14 : std::ilogb(mag);
  return std::fabs(HalfValue(h) - ref) <= std::ldexp(1.0, e - 10) + scale * 1e-6;
}

// Indexed by output component, then input. The rows sum to 1, so equal inputs come out equal.
const double kWideMatrix[3][3] = {{0.561538969, 0.402060105, 0.036400926},
                                  {0.092739623, 0.924121198, -0.016860821},
                                  {0.084812961, 0.006373835, 0.908813204}};

TEST(Rgb48, VideoRangeToHalf) {
  // 940 is (940 - 64) / 876 = 1 and 64 is 0, so the expected halves are 0x3C00 and zero. One step
  // of error is allowed for the first, and either sign for the second.
  Words px = {940, 940, 940, 64, 64, 64};
  RGB48ToHalfMatrix(px.data(), px.data(), 2, 1, 0, 1023.0f);  // in place
  for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(px[c] - 0x3C00), 1) << c;
  for (int c = 3; c < 6; ++c) EXPECT_EQ(px[c] & 0x7FFF, 0) << c;
  // Random pixels at both video ranges against the formula in double precision.
  mvtest::Rng rng(3);
  for (float maximum : {1023.0f, 4095.0f}) {
    // The range follows the maximum: 64 to 940 for 1023, 256 to 3760 for 4095. Random codes below
    // the offset give negative terms, so signed results are tested too.
    const double offset = maximum <= 1024 ? 64 : 256, range = maximum <= 1024 ? 876 : 3504;
    Words src(3 * 4000);
    for (auto& v : src) v = static_cast<uint16_t>(rng.Below(static_cast<uint32_t>(maximum) + 1));
    Words dst(src.size());
    RGB48ToHalfMatrix(dst.data(), src.data(), 100, 40, 0, maximum);
    for (size_t i = 0; i < src.size(); i += 3)
      for (int c = 0; c < 3; ++c) {
        double ref = 0, scale = 0;
        for (int k = 0; k < 3; ++k) {
          ref += kWideMatrix[c][k] * ((src[i + k] - offset) / range);
          // Terms can cancel, and then the rounding error follows their size instead of the sum's;
          // scale keeps that size.
          scale += std::fabs(kWideMatrix[c][k] * ((src[i + k] - offset) / range));
        }
        ASSERT_TRUE(WithinOneUlp(dst[i + c], ref, scale)) << i << " " << c;
      }
  }
}

TEST(Rgb48, LogToHalfAgainstDoubleReferences) {
  const double log_matrix[3][3] = {{0.724382758, 0.166748479, 0.108497411},
                                   {0.021354008, 0.985138357, -0.006319092},
                                   {-0.009234278, -0.001042950, 1.010272622}};
  // Linear up to 0.181, a power curve above it. At maximum 1023, code 185 is the last on the
  // straight part, and codes up to 127 come out negative because 0.125 maps to 0.
  auto log_linear = [](double v, double maximum) {
    const double x = v / maximum;
    return x <= 0.181 ? (x - 0.125) / 5.6 : std::pow(10.0, (x - 0.598206) / 0.241514) - 0.00873;
  };
  for (float maximum : {1023.0f, 4095.0f}) {
    Words src;
    // Code v runs up in the first component and down in the third, so both see every code; the
    // second mixes them. For 1023, v = 200 gives 200, 376, 823.
    for (uint32_t v = 0; v <= static_cast<uint32_t>(maximum); ++v) {
      src.push_back(static_cast<uint16_t>(v));
      src.push_back(static_cast<uint16_t>((v * 7) % (static_cast<uint32_t>(maximum) + 1)));
      src.push_back(static_cast<uint16_t>(maximum - v));
    }
    Words dst = src;
    BayerLogToHalf(dst.data(), dst.data(), static_cast<uint32_t>(src.size() / 3), 1, 0, maximum);
    for (size_t i = 0; i < src.size(); i += 3)
      for (int c = 0; c < 3; ++c) {
        double ref = 0, scale = 0;
        for (int k = 0; k < 3; ++k) {
          ref += log_matrix[c][k] * log_linear(src[i + k], maximum);
          scale += std::fabs(log_matrix[c][k] * log_linear(src[i + k], maximum));
        }
        ASSERT_TRUE(WithinOneUlp(dst[i + c], ref, scale)) << maximum << " " << i << " " << c;
      }
  }
}

TEST(Rgb48, CanonLogToHalfAgainstDoubleReference) {
  // Spot values of the polynomial and curve in double precision.
  static const double k[3][19] = {
      {1.08190037262167, -0.180298701368782, 0.0983983287471069, 1.9458545364518, -0.509539936937375,
       -0.47489567735516, -0.778086752197068, -0.7412266070049, 0.557894437042701, -3.27787395719078,
       0.254878417638717, 3.45581530576474, 0.335471713974739, -0.43352125478476, -1.65050137344141,
       1.46581418175682, 0.944646566605676, -0.723653099155881, -0.371076501167857},
      {-0.00858997792576314, 1.00673740119621, 0.00185257672955608, 0.0848736138296452, 0.347626906448902,
       0.0020230274463939, -0.0790508414091524, -0.179497582958716, -0.175975123357072, 2.30205579706951,
       -0.627257613385219, -2.90795250918851, 1.37002437502321, -0.108668158565563, -2.21150552827555,
       1.53315057595445, -0.543188706699505, 1.63793038490376, -0.444588616836587},
      {0.12696639806511, -0.011891441127869, 0.884925043062759, 1.34780279822258, 1.03647352257365,
       0.459113289955922, -0.878157422295268, -1.3066278750436, -0.658604313413283, -1.4444077996703,
       0.556676588785173, 2.18798497054968, -1.43030768398665, -0.0388323570817641, 2.63698573112453,
       -1.66598882056039, 0.33450249360103, -1.65856930730901, 0.521956184547685}};
  mvtest::Rng rng(11);
  Words src(3 * 3000);
  for (auto& v : src) v = static_cast<uint16_t>(64 + rng.Below(877));
  Words dst(src.size());
  RGB48CanonLogToHalf(dst.data(), src.data(), 3000, 1);
  for (size_t i = 0; i < src.size(); i += 3) {
    const double r = (src[i] - 64.0) / 876, g = (src[i + 1] - 64.0) / 876, b = (src[i + 2] - 64.0) / 876;
    // The order of these terms has to match the columns of k: three linear, six of degree two, ten
    // of degree three.
    const double t[19] = {r, g, b, r * g, g * b, b * r, r * r, g * g, b * b, r * r * g, r * r * b, r * g * g,
                          r * g * b, r * b * b, g * g * b, g * b * b, r * r * r, g * g * g, b * b * b};
    double lin[3];
    for (int c = 0; c < 3; ++c) {
      double p = 0;
      for (int j = 0; j < 19; ++j) p += k[c][j] * t[j];
      // p is a log code: 0.0730597 decodes to 0. The power grows fast, so the linear value is
      // capped at 65535 before the matrix.
      lin[c] = std::min(65535.0, (std::pow(10.0, (p - 0.0730597) / 0.529136) - 1) / 10.1596);
    }
    for (int c = 0; c < 3; ++c) {
      double ref = 0, scale = 0;
      for (int j = 0; j < 3; ++j) {
        ref += kWideMatrix[c][j] * lin[j];
        scale += std::fabs(kWideMatrix[c][j] * lin[j]);
      }
      // The cap is needed again after the matrix: with the negative coefficient in row 1, inputs
      // of 65535, 65535 and 0 sum to about 1.017 x 65535.
      ASSERT_TRUE(WithinOneUlp(dst[i + c], std::min(ref, 65535.0), scale)) << i << " " << c;
    }
  }
}

}  // namespace
