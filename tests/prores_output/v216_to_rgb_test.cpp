// The converters from the "v216" working picture to RGB: SIMD forms equal to the reference under every
// rounding mode, with the caller's MXCSR restored; the chroma averaging and the value ends.
#include <gtest/gtest.h>

#include <cmath>

#include "prores/pixel/decode/rgb_layout.h"
#include "prores/pixel/decode/v216_to_rgb.h"
#include "tests/prores_decode/kernel_check.h"
#include "tests/prores_output/kernel_harness.h"
#include "tests/prores_output/rgb_unpack.h"

namespace mv::prores {
namespace {

using mvtest::GuardedPicture;

// Builds small working pictures, random or hand-set, runs them through converters taken from a
// table built for a given CPU level, and checks the RGB bytes that come out. WorkingRows owns the
// input and passes it to the converter, GuardedPicture receives the output, and UnpackRgbPixel
// turns pixels back into components where a test needs values. Level 0 gives the reference that
// the SIMD levels must match byte for byte; other tests compare with double-precision arithmetic
// or with fixed colours. Input must be filled or set before Run, since fresh rows hold zeros,
// which are neither black nor neutral chroma.
struct Converter {
  V216ToRgbConverterId id;
  const char* name;
  RgbLayout layout;
  bool withAlpha;
};

// The id indexes the convert array of a table, while the layout decides pixel size, full scale and
// unpacking. An entry must therefore name the layout its converter really writes.
const Converter kConverters[] = {
    {kV216To32WithAlpha, "32+alpha", RgbLayout::kArgb32, true}, {kV216To32, "32", RgbLayout::kArgb32, false},
    {kV216ToBgraWithAlpha, "BGRA+alpha", RgbLayout::kBgra, true}, {kV216ToBgra, "BGRA", RgbLayout::kBgra, false},
    {kV216ToR10k, "R10k", RgbLayout::kR10k, false},           {kV216ToR210, "r210", RgbLayout::kR210, false},
    {kV216ToN302, "n302", RgbLayout::kN302, false},           {kV216ToB64aWithAlpha, "b64a+alpha", RgbLayout::kB64a, true},
    {kV216ToB64a, "b64a", RgbLayout::kB64a, false},
};

// Working rows of whole pixel pairs plus alpha rows, exactly as long as the converter may read.
struct WorkingRows {
  WorkingRows(int width, int rows, int alphaBytes) : width(width), rows(rows), alphaBytes(alphaBytes) {
    // An odd width still takes a whole last pair: width 3 gives 8 words, or 16 bytes, per row.
    pairWords = 4 * ((width + 1) / 2);
    words.resize(static_cast<size_t>(pairWords) * rows);
    alpha.resize(static_cast<size_t>(width) * alphaBytes * rows);
  }
  void Fill(mvtest::Rng& rng) {
    for (size_t i = 0; i < words.size(); ++i) {
      // Words run Cb, Y, Cr, Y, so odd indexes are luma. Rows hold whole pairs, so the parity
      // holds across row ends too.
      const bool luma = i % 2 == 1;
      words[i] = static_cast<uint16_t>(mvtest::RandomSample(rng, 0, 65535, luma ? std::vector<int>{4096, 60160}
                                                                                   : std::vector<int>{32768, 4096, 61440}));
    }
    for (uint8_t& a : alpha) a = static_cast<uint8_t>(rng.Next());
  }
  // Both pixels of a pair share one Cb and Cr, so the later call for a pair decides its chroma.
  // For x = 3 the pair starts at word 4, luma goes to word 7 and chroma to words 4 and 6.
  void Set(int row, int x, int y, int cb, int cr) {
    uint16_t* pair = &words[static_cast<size_t>(row) * pairWords + 4 * (x / 2)];
    pair[1 + 2 * (x % 2)] = static_cast<uint16_t>(y);
    pair[0] = static_cast<uint16_t>(cb);
    pair[2] = static_cast<uint16_t>(cr);
  }
  void Run(WorkingRowConverter convert, GuardedPicture& pic, int32_t matrix) const {
    // Both source strides are in bytes, hence the doubling of pairWords. Alpha is passed even to
    // converters that do not use it.
    convert(words.data(), pairWords * 2, alpha.data(), width * alphaBytes, pic.first(), pic.stride(), width, rows,
            matrix, nullptr);
  }
  int width, rows, alphaBytes, pairWords;
  std::vector<uint16_t> words;
  std::vector<uint8_t> alpha;
};

// Depends on the layout alone, so the forms without alpha get a buffer of the same size as their
// counterparts.
int AlphaBytes(const Converter& c) { return c.layout == RgbLayout::kB64a ? 2 : 1; }

TEST(V216ToRgb, SimdEqualsReference) {
  const V216ToRgbTable ref = BuildV216ToRgbTable(0);
  mvtest::Rng rng(7);
  // Widths sit on and around multiples of 8 and 16, so full vectors, leftover pixels and odd last
  // pairs are all exercised.
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 31, 33, 47, 64, 65, 130, 1921};
  int caseIndex = 0;
  for (uint32_t level : test::CpuLevels()) {
    // Level 0 is the reference itself, and comparing it with itself would prove nothing.
    if (level == 0) continue;
    const V216ToRgbTable simd = BuildV216ToRgbTable(level);
    for (const Converter& c : kConverters) {
      const int bytes = RgbLayoutBytes(c.layout);
      for (int width : widths) {
        for (int rows : {1, 3, 16}) {
          const bool bottomUp = (caseIndex & 1) != 0;
          const uint32_t mode = mvtest::kRoundingModes[caseIndex % 4];
          // The matrix changes every fourth case, after the four rounding modes have had their
          // turn. Case 6, for example, uses mode index 2 and code 6. Code 0 covers the fallback.
          const int32_t matrix = (int32_t[]){1, 6, 9, 0}[(caseIndex / 4) % 4];
          ++caseIndex;
          WorkingRows in(width, rows, AlphaBytes(c));
          in.Fill(rng);
          GuardedPicture want(width * bytes, rows, 8, bottomUp), got(width * bytes, rows, 8, bottomUp);
          // The reference runs outside CallUnderMxcsr, so equality below also shows that the SIMD
          // result does not follow the caller's rounding mode.
          in.Run(ref.convert[c.id], want, matrix);
          const uint32_t mxcsr = mvtest::kDefaultMxcsr | mode;
          EXPECT_EQ(mvtest::CallUnderMxcsr(mxcsr, [&] { in.Run(simd.convert[c.id], got, matrix); }), mxcsr);
          ASSERT_EQ(want.bytes(), got.bytes()) << "level 0x" << std::hex << level << std::dec << " " << c.name << " width " << width << " rows "
                                               << rows << " matrix " << matrix << " mode " << mode;
          // Checking one picture is enough, because the assertion above has just shown that both
          // hold the same bytes.
          ASSERT_EQ(want.FirstStrayByte(rows), -1) << c.name << " width " << width;
        }
      }
    }
  }
}

TEST(V216ToRgb, ReferenceIgnoresCallerRoundingMode) {
  const V216ToRgbTable ref = BuildV216ToRgbTable(0);
  mvtest::Rng rng(11);
  for (const Converter& c : kConverters) {
    // The odd width makes the last pixel stand alone in its pair.
    WorkingRows in(37, 2, AlphaBytes(c));
    in.Fill(rng);
    GuardedPicture nearest(37 * RgbLayoutBytes(c.layout), 2, 0, false);
    in.Run(ref.convert[c.id], nearest, 1);
    for (uint32_t mode : mvtest::kRoundingModes) {
      GuardedPicture other(37 * RgbLayoutBytes(c.layout), 2, 0, false);
      const uint32_t mxcsr = mvtest::kDefaultMxcsr | mode | 0x8040;  // with flush-to-zero and denormals-are-zero
      EXPECT_EQ(mvtest::CallUnderMxcsr(mxcsr, [&] { in.Run(ref.convert[c.id], other, 1); }), mxcsr);
      EXPECT_EQ(nearest.bytes(), other.bytes()) << c.name << " mode " << mode;
    }
  }
}

// Against a plain double-precision evaluation of the same coefficients: within one code everywhere, and
// the odd pixel's chroma is the mean of its pair's and the next pair's (its own at the row's end).
TEST(V216ToRgb, MatchesDoublePrecisionConversion) {
  mvtest::Rng rng(5);
  for (const Converter& c : kConverters) {
    for (int32_t matrix : {1, 6, 9}) {
      const int width = 23;
      WorkingRows in(width, 1, AlphaBytes(c));
      in.Fill(rng);
      GuardedPicture out(width * RgbLayoutBytes(c.layout), 1, 0, false);
      in.Run(BuildV216ToRgbTable(mvCpuFlags()).convert[c.id], out, matrix);
      const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kV216, RgbLayoutScale(c.layout), matrix);
      const int full = static_cast<int>(FullScaleValue(RgbLayoutScale(c.layout)));
      for (int x = 0; x < width; ++x) {
        const uint16_t* pair = &in.words[4 * (x / 2)];
        // The next pair exists only if at least 3 pixels remain from the start of this one. With
        // width 23, pixel 21 has 23 - 20 = 3 and may average with pixel 22's pair. The fallback to
        // the own pair keeps the pointer inside the row.
        const uint16_t* next = width - (x & ~1) >= 3 ? pair + 4 : pair;
        double cb = pair[0] - 32768.0, cr = pair[2] - 32768.0;
        // Each sample loses its 32768 offset before the mean is taken; cb and cr already had
        // theirs removed.
        if (x % 2) cb = (cb + next[0] - 32768.0) / 2, cr = (cr + next[2] - 32768.0) / 2;
        const double y = pair[1 + 2 * (x % 2)] - 4096.0;
        const double rgb[3] = {cr * k.crToR + y * k.lumaScale, cb * k.cbToG + cr * k.crToG + y * k.lumaScale,
                               cb * k.cbToB + y * k.lumaScale};
        const mvtest::RgbaValue v = mvtest::UnpackRgbPixel(c.layout, out.first() + x * RgbLayoutBytes(c.layout));
        const int got[3] = {v.r, v.g, v.b};
        for (int i = 0; i < 3; ++i) {
          // Random luma below 4096 or strong chroma can leave the output range, so the expected
          // value is clamped as the stored one must be.
          const double want = std::min<double>(full, std::max(0.0, rgb[i]));
          // The expected value is left unrounded, so the one-code limit has to cover the
          // converter's rounding as well as its float error.
          EXPECT_LE(std::abs(got[i] - want), 1.0) << c.name << " x " << x << " component " << i;
        }
        if (c.withAlpha) {
          // The 16-bit input alpha is low byte first, whereas the b64a output is read high byte
          // first.
          const int a = c.layout == RgbLayout::kB64a ? in.alpha[2 * x] | in.alpha[2 * x + 1] << 8 : in.alpha[x];
          EXPECT_EQ(v.a, a) << c.name << " x " << x;
        } else if (v.a >= 0) {
          // Without source alpha the pixel must come out opaque. Layouts that have no alpha field
          // unpack to -1 and are skipped.
          EXPECT_EQ(v.a, c.layout == RgbLayout::kB64a ? 65535 : 255);
        }
      }
    }
  }
}

TEST(V216ToRgb, BlackWhiteGreyAndSaturation) {
  for (const Converter& c : kConverters) {
    const int full = static_cast<int>(FullScaleValue(RgbLayoutScale(c.layout)));
    for (int32_t matrix : {0, 1, 2, 6, 9, 255}) {
      WorkingRows in(8, 1, AlphaBytes(c));
      // Pairs: black, grey, white, then Cr at its top end (R saturates). Every pixel but 5 sees neutral
      // chroma; pixel 5 averages with the last pair.
      in.Set(0, 0, 4096, 32768, 32768);
      in.Set(0, 1, 4096, 32768, 32768);
      in.Set(0, 2, 33000, 32768, 32768);
      in.Set(0, 3, 21000, 32768, 32768);
      in.Set(0, 4, 60160, 32768, 32768);
      in.Set(0, 5, 60160, 32768, 32768);
      // White already reaches full scale, so the extra Cr must be clamped: at 8 bits with code 1,
      // red would be about 255 + 32767 x 0.0070029 = 484.
      in.Set(0, 6, 60160, 32768, 65535);
      in.Set(0, 7, 60160, 32768, 65535);
      GuardedPicture out(8 * RgbLayoutBytes(c.layout), 1, 0, false);
      in.Run(BuildV216ToRgbTable(0).convert[c.id], out, matrix);
      auto px = [&](int x) { return mvtest::UnpackRgbPixel(c.layout, out.first() + x * RgbLayoutBytes(c.layout)); };
      // Unpacked components cannot be negative here, so a zero sum means that each one is zero.
      for (int x : {0, 1}) EXPECT_EQ(px(x).r + px(x).g + px(x).b, 0) << c.name;
      for (int x : {2, 3}) {
        // Neutral chroma cancels every matrix term and leaves the same luma product in all three
        // components, so they must be exactly equal.
        EXPECT_EQ(px(x).r, px(x).g) << c.name << " matrix " << matrix;
        EXPECT_EQ(px(x).g, px(x).b) << c.name << " matrix " << matrix;
      }
      EXPECT_EQ(px(4).r, full) << c.name;
      EXPECT_EQ(px(4).g, full) << c.name;
      EXPECT_EQ(px(4).b, full) << c.name;
      EXPECT_EQ(px(6).r, full) << c.name;
      EXPECT_EQ(px(7).r, full) << c.name;
    }
  }
}

TEST(V216ToRgb, ShortRowsAndNothingToDo) {
  const V216ToRgbTable active = BuildV216ToRgbTable(mvCpuFlags());
  for (const Converter& c : kConverters) {
    WorkingRows in(3, 1, AlphaBytes(c));
    // Pair 0 has chroma offsets +100 and -800, and pair 1 has +300 and -200. Their mean is +200
    // and -500, the chroma given to the lone pixel below.
    in.Set(0, 0, 30000, 32768 + 100, 32768 - 800);
    in.Set(0, 1, 31000, 32768 + 100, 32768 - 800);
    in.Set(0, 2, 32000, 32768 + 300, 32768 - 200);
    GuardedPicture three(3 * RgbLayoutBytes(c.layout), 1, 0, false);
    in.Run(active.convert[c.id], three, 1);
    // Pixel 1 carries the mean of pairs 0 and 1: the same as a lone pixel with that chroma.
    WorkingRows mean(1, 1, AlphaBytes(c));
    mean.Set(0, 0, 31000, 32768 + 200, 32768 - 500);
    mean.alpha.assign(mean.alpha.size(), 0);
    // Alpha has to match as well, since the comparison covers all bytes of the pixel.
    for (int i = 0; i < AlphaBytes(c); ++i) mean.alpha[i] = in.alpha[AlphaBytes(c) + i];
    GuardedPicture one(RgbLayoutBytes(c.layout), 1, 0, false);
    mean.Run(active.convert[c.id], one, 1);
    EXPECT_EQ(0, std::memcmp(three.first() + RgbLayoutBytes(c.layout), one.first(), RgbLayoutBytes(c.layout))) << c.name;
    // Pixel 2, alone in its pair, keeps its own chroma.
    WorkingRows lone(1, 1, AlphaBytes(c));
    lone.Set(0, 0, 32000, 32768 + 300, 32768 - 200);
    for (int i = 0; i < AlphaBytes(c); ++i) lone.alpha[i] = in.alpha[2 * AlphaBytes(c) + i];
    GuardedPicture lonePic(RgbLayoutBytes(c.layout), 1, 0, false);
    lone.Run(active.convert[c.id], lonePic, 1);
    EXPECT_EQ(0, std::memcmp(three.first() + 2 * RgbLayoutBytes(c.layout), lonePic.first(), RgbLayoutBytes(c.layout)))
        << c.name;
    // Nothing to write: width or rows of zero or less leave the destination and the MXCSR alone.
    for (auto [width, rows] : {std::pair{0, 4}, {-3, 4}, {8, 0}, {8, -1}}) {
      GuardedPicture untouched(64, 1, 0, false);
      const uint32_t mxcsr = mvtest::kDefaultMxcsr | 0x6000;
      EXPECT_EQ(mvtest::CallUnderMxcsr(mxcsr, [&] {
                  // Called directly rather than through Run, which would pass the real width and
                  // row count of the input.
                  active.convert[c.id](in.words.data(), 16, in.alpha.data(), 8, untouched.first(), 64, width, rows, 1,
                                       nullptr);
                }),
                mxcsr);
      // Zero rows are declared as written, so a change to any pixel byte counts as stray.
      EXPECT_EQ(untouched.FirstStrayByte(0), -1) << c.name;
    }
  }
}

}  // namespace
}  // namespace mv::prores
