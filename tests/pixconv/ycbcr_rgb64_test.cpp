// 2vuy and v210 to 64-bit RGB against a double-precision reference, equal at every processor level; the
// planar 8-bit 4:2:2 repacks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar422.h"
#include "platform/pixconv/ycbcr_rgb64.h"
#include "tests/support/test_support.h"

namespace {

// R, G, B of one Y'CbCr sample set (depth bits), full 16-bit scale, from the matrix's weights.
void Reference(int y, int cb, int cr, int depth, uint32_t matrix, double out[3]) {
  // BT.601 is the fallback when neither other bit is set. The matrix is tested bit by bit because
  // the range flag may be combined with it.
  double kr = 0.299, kb = 0.114;
  if (matrix & kMatrixBT2020) kr = 0.2627, kb = 0.0593;
  else if (matrix & kMatrixBT709) kr = 0.2126, kb = 0.0722;
  // The three weights add up to 1. Dividing by scale brings 10-bit codes to 8-bit units, so 940
  // becomes 235 and one set of offsets serves both depths.
  const double kg = 1 - kr - kb, scale = double(1 << (depth - 8));
  const bool full = matrix & kMatrixFullRange;
  // In video range luma runs from 16 to 235, so 235 gives (235 - 16) / 219 = 1. Chroma is centred
  // on 128 and 240 gives (240 - 128) / 224 = 0.5.
  const double yy = full ? y / scale / 255.0 : (y / scale - 16) / 219.0;
  const double u = (cb / scale - 128) / (full ? 255.0 : 224.0), v = (cr / scale - 128) / (full ? 255.0 : 224.0);
  const double r = yy + 2 * (1 - kr) * v, b = yy + 2 * (1 - kb) * u;
  // Green has no chroma difference of its own, so it is solved from the luma equation y = kr r +
  // kg g + kb b, which needs r and b first.
  const double g = (yy - kr * r - kb * b) / kg;
  const double rgb[3] = {r, g, b};
  // Many sample sets lie outside the RGB cube, as the inputs are random, so clamping is part of
  // the expected result.
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(rgb[i], 0.0, 1.0) * 65535.0;
}

// The same picture twice: bytes is what the converter reads, samples is what Reference is fed.
// RandomInput keeps the two in step.
struct Input {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> samples;  // Cb Y0 Cr Y1 per pair, as coded
  int64_t row;
};

Input RandomInput(bool v210, int w, int h, uint32_t seed) {
  mvtest::Rng rng(seed);
  Input in;
  // An odd width still codes a full last pair: width 7 has 4 pairs, or 16 samples a row, and the
  // final Y1 belongs to no pixel.
  const int pairs = (w + 1) / 2;
  in.samples.resize(size_t(pairs) * 4 * h);
  for (auto& s : in.samples) s = uint16_t(v210 ? 4 + rng.Below(1016) : rng.Below(256));
  if (v210) {
    in.row = PixconvV210Pitch(w);
    in.bytes.assign(size_t(in.row) * h, 0);
    // Longer than the row's samples, with a zero tail, so a packer that reads on past the last
    // pair finds the same values in each row.
    std::vector<uint16_t> row(size_t(pixconv::Row16Samples(w)) + 16, 0);
    for (int y = 0; y < h; ++y) {
      std::copy_n(in.samples.begin() + ptrdiff_t(y) * pairs * 4, pairs * 4, row.begin());
      // Packing uses the level 0 kernels, so all the levels under test are later given identical
      // input bytes.
      pixconv::KernelsFor(0).v210_pack(in.bytes.data() + in.row * y, row.data(), w);
    }
  } else {
    in.row = PixconvRowBytes422_8(w);
    in.bytes.resize(size_t(in.row) * h);
    // One sample goes to one byte, which relies on the row length being exactly four bytes a pair.
    for (size_t i = 0; i < in.bytes.size(); ++i) in.bytes[i] = uint8_t(in.samples[i]);
  }
  return in;
}

TEST(PixconvRgb64, AgreesWithTheReferenceAndAcrossProcessorLevels) {
  for (bool v210 : {false, true})
    for (uint32_t matrix : {uint32_t{kMatrixBT601}, uint32_t{kMatrixBT709}, uint32_t{kMatrixBT2020}, kMatrixBT709 | kMatrixFullRange})
      for (int w : {1, 2, 7, 48, 131}) {
        SCOPED_TRACE(testing::Message() << (v210 ? "v210" : "2vuy") << " matrix " << matrix << " width " << w);
        const int h = 3;
        const Input in = RandomInput(v210, w, h, 11 + w);
        std::vector<uint8_t> ref_out(size_t(w) * 8 * h);
        // The level 0 output is held against the exact values first; the other levels then only
        // have to equal it.
        ASSERT_EQ(0, pixconv::Ycbcr422ToRgba64(pixconv::KernelsFor(0), v210, ref_out.data(), in.bytes.data(), w, h,
                                               w * 8, int(in.row), matrix, 0));
        double worst = 0;
        const int pairs = (w + 1) / 2;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Steps to the pair that holds pixel x; its luma is entry 1 or 3. At x = 5 that is
            // pair 2, entry 3. Both pixels of a pair use the same Cb and Cr, so no chroma
            // interpolation is expected.
            const uint16_t* s = &in.samples[(size_t(y) * pairs + x / 2) * 4];
            double want[3];
            Reference(s[1 + 2 * (x & 1)], s[0], s[2], v210 ? 10 : 8, matrix, want);
            const uint16_t* got = reinterpret_cast<const uint16_t*>(ref_out.data() + (size_t(y) * w + x) * 8);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
            // Alpha has no source in Y'CbCr and must be full scale exactly, with no tolerance.
            ASSERT_EQ(0xFFFF, got[3]);
          }
        // Within a twentieth of an 8-bit step (257) of the exact value.
        EXPECT_LT(worst, 12.0);  // measured up to 6 (Q13 coefficients)
        // Levels must match bit for bit, not just within the bound above. The 0xCD fill exposes
        // bytes a kernel fails to write, such as the tail of a width that is no multiple of its
        // step.
        for (uint32_t level : mvtest::CpuLevels()) {
          std::vector<uint8_t> out(ref_out.size(), 0xCD);
          ASSERT_EQ(0, pixconv::Ycbcr422ToRgba64(pixconv::KernelsFor(level), v210, out.data(), in.bytes.data(), w, h,
                                                 w * 8, int(in.row), matrix, 0));
          EXPECT_EQ(ref_out, out) << "level " << level;
        }
      }
}

TEST(PixconvRgb64, FrameRoutinesFlipAndRefuse) {
  const int w = 50, h = 4;
  const Input in = RandomInput(false, w, h, 3);
  std::vector<uint8_t> a(size_t(w) * 8 * h), b(a.size());
  ASSERT_EQ(0, cycbcr_ToRGBInt16(a.data(), in.bytes.data(), w, h, w * 8, int(in.row), kMatrixBT709, 0));
  ASSERT_EQ(0, cycbcr_ToRGBInt16(b.data(), in.bytes.data(), w, h, w * 8, int(in.row), kMatrixBT709, kPixconvFlipVertical));
  // Row y of the plain picture has to be row h - 1 - y of the flipped one.
  for (int y = 0; y < h; ++y)
    EXPECT_TRUE(std::equal(a.begin() + y * w * 8, a.begin() + (y + 1) * w * 8, b.begin() + (h - 1 - y) * w * 8));
  // One byte less than the 50 x 8 = 400 an output row needs. The next call gives a v210 source
  // stride of 10 where 50 pixels take nine groups, 144 bytes.
  EXPECT_EQ(-1, cycbcr_ToRGBInt16(a.data(), in.bytes.data(), w, h, w * 8 - 1, int(in.row), kMatrixBT709, 0));
  EXPECT_EQ(-1, cycbcr_v210ToRGBInt16(a.data(), in.bytes.data(), w, h, w * 8, 10, kMatrixBT709, 0));
  EXPECT_EQ(-1, cycbcr_v210ToRGBInt16(nullptr, in.bytes.data(), w, h, w * 8, int(in.row), kMatrixBT709, 0));
}

TEST(PixconvPlanar422, RepacksAreExactAtEveryWidth) {
  for (int w : {1, 2, 3, 16, 33, 1920}) {
    const int h = 3, cw = (w + 1) / 2;
    mvtest::Rng rng(w);
    // The three strides are wider than their rows by different amounts, so a routine that mixes up
    // width and stride, or the luma and chroma strides, fails from the second row on.
    std::vector<uint8_t> y(size_t(w + 5) * h), cb(size_t(cw + 3) * h), cr(cb.size());
    for (auto* p : {&y, &cb, &cr})
      for (auto& v : *p) v = uint8_t(rng.Next());
    const int64_t row = PixconvRowBytes422_8(w) + 4;
    std::vector<uint8_t> packed(size_t(row) * h, 0);
    ASSERT_EQ(0, cycbcr_yuv422p_to_uyvy(packed.data(), y.data(), cb.data(), cr.data(), w, h, int(row), w + 5, cw + 3));
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        // Pixel x lies in the four bytes of pair x / 2, ordered Cb, Y0, Cr, Y1. For x = 3 that is
        // byte 4 + 3 = 7.
        const uint8_t* p = packed.data() + row * r + (x / 2) * 4;
        ASSERT_EQ(y[size_t(r) * (w + 5) + x], p[1 + 2 * (x & 1)]);
        ASSERT_EQ(cb[size_t(r) * (cw + 3) + x / 2], p[0]);
        ASSERT_EQ(cr[size_t(r) * (cw + 3) + x / 2], p[2]);
      }
    std::vector<uint8_t> y2(y.size(), 0), cb2(cb.size(), 0), cr2(cr.size(), 0);
    ASSERT_EQ(0, cycbcr_uyvy_to_yuv422p(y2.data(), cb2.data(), cr2.data(), packed.data(), w, h, w + 5, cw + 3, int(row)));
    // Only the samples are compared: the gaps between rows hold random bytes in the source planes
    // and zeros in the new ones.
    for (int r = 0; r < h; ++r) {
      EXPECT_TRUE(std::equal(y.begin() + r * (w + 5), y.begin() + r * (w + 5) + w, y2.begin() + r * (w + 5)));
      EXPECT_TRUE(std::equal(cb.begin() + r * (cw + 3), cb.begin() + r * (cw + 3) + cw, cb2.begin() + r * (cw + 3)));
      EXPECT_TRUE(std::equal(cr.begin() + r * (cw + 3), cr.begin() + r * (cw + 3) + cw, cr2.begin() + r * (cw + 3)));
    }
    EXPECT_EQ(-1, cycbcr_uyvy_to_yuv422p(y2.data(), cb2.data(), cr2.data(), packed.data(), w, h, w - 1, cw, int(row)));
  }
}

}  // namespace

namespace {

TEST(PixconvPlanar422, RowKernelsAreEqualAtEveryProcessorLevel) {
  // The row forms at every processor level against the scalar reference, on long rows too.
  using Pack = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*);
  using Unpack = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*);
  // SSE2 registers hold 16 bytes, which is 8 pairs of luma or 16 of chroma, so the counts sit on
  // and beside those steps. 0 must write nothing the reference does not, and 963 leaves a
  // remainder behind a long run.
  for (int pairs : {0, 1, 7, 8, 9, 15, 16, 17, 960, 963}) {
    const int w = 2 * pairs;
    mvtest::Rng rng(pairs + 1);
    // The 32 spare bytes take part in the comparison, so a row form that writes beyond its row
    // differs from the reference in the 0xEE fill.
    std::vector<uint8_t> packed(size_t(pairs) * 4 + 32), y(size_t(pairs) * 2 + 32), cb(size_t(pairs) + 32),
        cr(cb.size());
    for (auto* v : {&packed, &y, &cb, &cr})
      for (auto& b : *v) b = uint8_t(rng.Next());
    std::vector<uint8_t> want_packed(packed.size(), 0xEE), want_y(y.size(), 0xEE), want_cb(cb.size(), 0xEE),
        want_cr(cr.size(), 0xEE);
    // Packing and unpacking start from unrelated random data, so an error in one cannot be
    // cancelled by the other as it could in a round trip.
    pixconv::PlanesToUyvyRowRef(y.data(), cb.data(), cr.data(), w, want_packed.data());
    pixconv::UyvyRowToPlanesRef(packed.data(), w, want_y.data(), want_cb.data(), want_cr.data());
    for (uint32_t level : mvtest::CpuLevels()) {
      // Levels without SSE2 run the scalar form, so there the comparison is of the reference with
      // itself.
      const bool sse2 = (level & kMvCpuSSE2) != 0;
      const Pack pack = sse2 ? pixconv::PlanesToUyvyRowSse2 : pixconv::PlanesToUyvyRowRef;
      const Unpack unpack = sse2 ? pixconv::UyvyRowToPlanesSse2 : pixconv::UyvyRowToPlanesRef;
      std::vector<uint8_t> got_packed(packed.size(), 0xEE), got_y(y.size(), 0xEE), got_cb(cb.size(), 0xEE),
          got_cr(cr.size(), 0xEE);
      pack(y.data(), cb.data(), cr.data(), w, got_packed.data());
      unpack(packed.data(), w, got_y.data(), got_cb.data(), got_cr.data());
      EXPECT_EQ(want_packed, got_packed) << pairs << " level " << level;
      EXPECT_EQ(want_y, got_y) << pairs << " level " << level;
      EXPECT_EQ(want_cb, got_cb) << pairs << " level " << level;
      EXPECT_EQ(want_cr, got_cr) << pairs << " level " << level;
    }
  }
}

}  // namespace
