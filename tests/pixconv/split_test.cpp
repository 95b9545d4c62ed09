// The planar splits and joins: every kernel level equals the scalar reference, and the picture routines
// give the chroma each layout stands for.
#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <utility>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "platform/pixconv/split_kernels.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

TEST(PixconvSplit, KernelLevelsEqualTheReference) {
  mvtest::Rng rng(5);
  for (uint32_t level : mvtest::CpuLevels()) {
    const pixconv::SplitKernels& k = pixconv::SplitKernelsFor(level);
    for (int w = 2; w <= 150; w += 2) {
      for (bool yuy2 : {false, true}) {
        // The 8 bytes after each row hold random data too. They are copied into the references and
        // compared, so a kernel that writes beyond its row is caught.
        std::vector<uint8_t> row(2 * w + 8), y(w + 8), cb(w / 2 + 8), cr(w / 2 + 8);
        for (auto& v : row) v = uint8_t(rng.Next());
        for (auto& v : y) v = uint8_t(rng.Next());
        for (auto& v : cb) v = uint8_t(rng.Next());
        for (auto& v : cr) v = uint8_t(rng.Next());
        // The copies must be taken before the kernel runs, because the bytes outside the row have
        // to start out identical on both sides.
        auto row_ref = row, y_ref = y, cb_ref = cb, cr_ref = cr;
        k.join422(row.data(), y.data(), cb.data(), cr.data(), w, yuy2);
        pixconv::Join422Ref(row_ref.data(), y.data(), cb.data(), cr.data(), w, yuy2);
        ASSERT_EQ(row_ref, row) << "level " << level << " width " << w;
        k.split422(y.data(), cb.data(), cr.data(), row.data(), w, yuy2);
        pixconv::Split422Ref(y_ref.data(), cb_ref.data(), cr_ref.data(), row.data(), w, yuy2);
        ASSERT_EQ(y_ref, y) << "level " << level << " width " << w;
        ASSERT_EQ(cb_ref, cb);
        ASSERT_EQ(cr_ref, cr);
      }
      std::vector<uint8_t> r0(2 * w + 8), r1(2 * w + 8), y0(w + 8), y1(w + 8), cb(w / 2 + 8), cr(w / 2 + 8);
      for (auto* v : {&r0, &r1, &y0, &y1, &cb, &cr})
        for (auto& b : *v) b = uint8_t(rng.Next());
      auto y0_ref = y0, y1_ref = y1, cb_ref = cb, cr_ref = cr;
      // This form takes two packed rows at once and yields two luma rows and a single row of each
      // chroma plane.
      k.split420(y0.data(), y1.data(), cb.data(), cr.data(), r0.data(), r1.data(), w, false);
      pixconv::Split420Ref(y0_ref.data(), y1_ref.data(), cb_ref.data(), cr_ref.data(), r0.data(), r1.data(), w, false);
      ASSERT_EQ(y0_ref, y0) << "4:2:0 level " << level << " width " << w;
      ASSERT_EQ(y1_ref, y1);
      ASSERT_EQ(cb_ref, cb);
      ASSERT_EQ(cr_ref, cr);
    }
  }
}

TEST(PixconvSplit, RowPairKernelLevelsEqualTheReference) {
  mvtest::Rng rng(7);
  for (uint32_t level : mvtest::CpuLevels()) {
    const pixconv::SplitKernels& k = pixconv::SplitKernelsFor(level);
    for (int w = 2; w <= 200; w += 2) {
      for (bool yuy2 : {false, true}) {
        // The inputs are exactly 2 * w bytes with no slack, so a kernel that reads beyond its row
        // leaves the allocation and a memory checker can report it.
        std::vector<uint8_t> r0(2 * w), r1(2 * w);
        for (auto& v : r0) v = uint8_t(rng.Next());
        for (auto& v : r1) v = uint8_t(rng.Next());
        // Guard bytes after each output: a kernel writes only its row.
        std::vector<uint8_t> y0(w + 8, 0x5A), y1(w + 8, 0x5A), cb(w / 2 + 8, 0x5A), cr(w / 2 + 8, 0x5A);
        // The reference outputs inherit the same guard pattern, so comparing whole vectors checks
        // the row and its guard together.
        auto y0r = y0, y1r = y1, cbr = cb, crr = cr;
        k.split420(y0.data(), y1.data(), cb.data(), cr.data(), r0.data(), r1.data(), w, yuy2);
        pixconv::Split420Ref(y0r.data(), y1r.data(), cbr.data(), crr.data(), r0.data(), r1.data(), w, yuy2);
        ASSERT_EQ(y0r, y0) << "level " << level << " width " << w;
        ASSERT_EQ(y1r, y1);
        ASSERT_EQ(cbr, cb);
        ASSERT_EQ(crr, cr);
      }
    }
  }
}

// The 4:2:0 splits against libswscale's packed-to-planar conversion: the same luma, chroma within one
// step of its bilinear vertical filter.
TEST(PixconvSplit, FourTwoZeroAgainstLibswscale) {
  const int w = 96, h = 32;
  mvtest::Rng rng(9);
  for (bool yuy2 : {false, true}) {
    // The samples filled in below peak at 64 + 95 + 62 + 1 = 222, so no byte wraps around and
    // breaks the smooth gradient.
    mvtest::SwsPicture in(yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422, w, h), out(AV_PIX_FMT_YUV420P, w, h);
    // Smooth content: a filter of two taps and a mean agree on it within rounding.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 2 * w; ++x) in.plane[0][size_t(y) * in.stride[0] + x] = uint8_t(64 + x / 2 + 2 * y + rng.Below(2));
    mvtest::SwsConverter sws(in.format, out.format, w, h, kMatrixBT709, SWS_BILINEAR);
    sws.Run(in, out);
    std::vector<uint8_t> y(w * h), cb(w * h / 4), cr(w * h / 4);
    const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {w, w / 2, w / 2}};
    // The byte order picks the entry point; the arguments and the expected planes are the same for
    // both.
    ASSERT_EQ(0, (yuy2 ? cycbcr_yuy2_to_planar : cycbcr_uyvy_to_planar)(planes, PixconvChroma::k420, in.data(0), w, h,
                                                                        in.stride[0]));
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(out.plane[0][size_t(r) * out.stride[0] + x], y[size_t(r) * w + x]);
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) {
        // Chroma may differ by one because libswscale filters vertically, while the split takes
        // the rounded mean of two rows. Luma is merely copied and has to match exactly.
        ASSERT_NEAR(out.plane[1][size_t(r) * out.stride[1] + x], cb[size_t(r) * w / 2 + x], 1) << r << " " << x;
        ASSERT_NEAR(out.plane[2][size_t(r) * out.stride[2] + x], cr[size_t(r) * w / 2 + x], 1);
      }
  }
}

// v210 straight into planes equals v210 to U Y V Y, then the split.
TEST(PixconvSplit, V210ToPlanesEqualsThroughUyvy) {
  mvtest::Rng rng(11);
  // 6 is a single v210 group and 48 is eight of them, while 94 leaves a group of 4 pixels at the
  // end of the row.
  for (int w : {6, 48, 94, 1920}) {
    const int h = 6, pitch = int(PixconvV210Pitch(w));
    std::vector<uint8_t> v210(size_t(pitch) * h);
    // Random bytes also fill the two unused bits of each v210 word and the codes outside the video
    // range, so both routes must treat those alike.
    for (auto& b : v210) b = uint8_t(rng.Next());
    std::vector<uint8_t> uyvy(size_t(w) * 2 * h);
    ASSERT_EQ(0, cycbcr_012v_to_uyvy(uyvy.data(), v210.data(), w, h, 2 * w, pitch));
    for (PixconvChroma chroma : {PixconvChroma::k422, PixconvChroma::k420}) {
      // The plane sizes come from the layout: 4:2:0 halves the height as well as the width. The
      // chroma stride equals cw, so the planes have no padding and can be compared whole.
      const int cw = PixconvChromaWidth(chroma, w), ch = PixconvChromaHeight(chroma, h);
      std::vector<uint8_t> y(size_t(w) * h), cb(size_t(cw) * ch), cr(size_t(cw) * ch);
      auto y2 = y, cb2 = cb, cr2 = cr;
      ASSERT_EQ(0, cycbcr_012v_to_planar({{y.data(), cb.data(), cr.data()}, {w, cw, cw}}, chroma, v210.data(), w, h, pitch));
      ASSERT_EQ(0, cycbcr_uyvy_to_planar({{y2.data(), cb2.data(), cr2.data()}, {w, cw, cw}}, chroma, uyvy.data(), w, h, 2 * w));
      EXPECT_EQ(y, y2) << w;
      EXPECT_EQ(cb, cb2);
      EXPECT_EQ(cr, cr2);
    }
  }
}

// Uses a picture whose samples encode their own position, so a wrong chroma position or a wrong
// mean shows up as a specific number.
TEST(PixconvSplit, ChromaOfEachLayout) {
  const int w = 8, h = 4;
  // U Y V Y with Cb = 10 * x + row, Cr = 100 + Cb, Y = pixel index.
  std::vector<uint8_t> uyvy(w * h * 2);
  for (int r = 0; r < h; ++r)
    for (int p = 0; p < w / 2; ++p) {
      // Pair p of row r starts at pixel r * w + 2 * p, two bytes per pixel. Row 1, pair 2 begins
      // at byte 24 and holds Cb 21, Y 12, Cr 131, Y 13.
      uint8_t* o = uyvy.data() + (r * w + 2 * p) * 2;
      o[0] = uint8_t(10 * p + r);
      o[1] = uint8_t(r * w + 2 * p);
      // Cr is Cb + 110 throughout. Averaging keeps that constant offset, so the check of cr[0] can
      // reuse the expected Cb.
      o[2] = uint8_t(110 + 10 * p + r);
      o[3] = uint8_t(r * w + 2 * p + 1);
    }
  // Means round half up. The 4:2:0 sample at (0, 0) is (0 + 1 + 1) >> 1 = 1, and the 4:1:1 sample
  // at (0, 1) is the mean of 1 and 11, which is 6.
  struct Row {
    PixconvChroma chroma;
    int cw, ch;
    uint8_t cb00, cb10, cb01;  // chroma samples (x, y) = (0, 0), (1, 0), (0, 1)
  } rows[] = {{PixconvChroma::k422, 4, 4, 0, 10, 1},
              {PixconvChroma::k420, 4, 2, 1, 11, 3},    // rounded mean of lines 0, 1 and 2, 3
              {PixconvChroma::k411, 2, 4, 5, 25, 6}};   // rounded mean of 4:2:2 samples 0, 1 and 2, 3
  for (const Row& r : rows) {
    std::vector<uint8_t> y(w * h), cb(r.cw * r.ch), cr(r.cw * r.ch);
    const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {w, r.cw, r.cw}};
    ASSERT_EQ(0, cycbcr_uyvy_to_planar(planes, r.chroma, uyvy.data(), w, h, w * 2));
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(i, y[i]);
    EXPECT_EQ(r.cb00, cb[0]);
    EXPECT_EQ(r.cb10, cb[1]);
    // The chroma stride is cw, so index cw is the first sample of the second chroma row.
    EXPECT_EQ(r.cb01, cb[r.cw]);
    EXPECT_EQ(r.cb00 + 110, cr[0]);
    // Joined back: each chroma sample repeated over the pixels it covers; 4:2:2 is lossless.
    std::vector<uint8_t> back(w * h * 2);
    const PixconvConstPlanes in{{y.data(), cb.data(), cr.data()}, {w, r.cw, r.cw}};
    ASSERT_EQ(0, cycbcr_planar_to_uyvy(back.data(), w * 2, in, r.chroma, w, h));
    // The other two layouts have averaged their chroma, so the original row cannot come back from
    // them.
    if (r.chroma == PixconvChroma::k422) {
      EXPECT_EQ(uyvy, back);
    }
    // Byte 4 is the Cb of pixels 2 and 3. A 4:1:1 sample covers four pixels, so that pair still
    // takes sample 0, which is 5; in the other layouts it takes sample 1.
    EXPECT_EQ(r.chroma == PixconvChroma::k411 ? r.cb00 : r.cb10, back[4]);  // the second pixel pair's Cb
  }
  // Shapes the layouts cannot take.
  std::vector<uint8_t> y(64), c(64);
  const PixconvPlanes p{{y.data(), c.data(), c.data()}, {8, 4, 4}};
  // In turn: an odd width, a width that is not a multiple of 4 for 4:1:1, an odd height for 4:2:0,
  // and a packed row of 15 bytes where 8 pixels need 16.
  EXPECT_EQ(-1, cycbcr_uyvy_to_planar(p, PixconvChroma::k422, uyvy.data(), 7, 4, 16));
  EXPECT_EQ(-1, cycbcr_uyvy_to_planar(p, PixconvChroma::k411, uyvy.data(), 6, 4, 16));
  EXPECT_EQ(-1, cycbcr_uyvy_to_planar(p, PixconvChroma::k420, uyvy.data(), 8, 3, 16));
  EXPECT_EQ(-1, cycbcr_uyvy_to_planar(p, PixconvChroma::k422, uyvy.data(), 8, 4, 15));
  std::vector<uint8_t> bgra(16 * 4, 0);
  EXPECT_EQ(0, ccnvt_rgba_setalpha(bgra.data(), 4, 4, 16));
  for (int i = 3; i < 64; i += 4) EXPECT_EQ(255, bgra[i]);
  // The colour bytes must stay as they were; setting alpha touches one byte in four.
  EXPECT_EQ(0, bgra[0]);
}

// v210 into 10-bit planar 4:2:0: luma as the 4:2:2 unpack gives it, chroma the rounded mean of each row
// pair (an odd last row its own), into planes with strides of their own.
TEST(PixconvSplit, V210To420TenBitAveragesRowPairs) {
  mvtest::Rng rng(11);
  // 721x5 is odd in both directions, 1000 is not a multiple of the 6-pixel group, and 2x1 has a
  // lone row with no partner.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{48, 4}, {1000, 6}, {721, 5}, {2, 1}}) {
    const int pitch = int(PixconvV210Pitch(w)), cw = (w + 1) / 2;
    // The test starts from known planes and packs them itself, so the expected samples are at
    // hand. They lie within 4..1019, the range v210 can carry without clamping.
    std::vector<uint16_t> y422(size_t(w) * h), cb422(size_t(cw) * h), cr422(size_t(cw) * h);
    for (auto* plane : {&y422, &cb422, &cr422})
      for (auto& v : *plane) v = uint16_t(4 + rng.Below(1016));
    std::vector<uint8_t> v210(size_t(pitch) * h);
    ASSERT_EQ(0, cycbcr_yuv422p10_to_012v(v210.data(), y422.data(), cb422.data(), cr422.data(), w, h, pitch, 2 * w,
                                          2 * cw));
    // Strides are in bytes and wider than the rows. For w = 48 they are 160 and 80, so the planes
    // below hold 80 and 40 samples per row.
    const int ys = 2 * w + 64, cs = 2 * cw + 32, ch = (h + 1) / 2;
    // 0xFFFF cannot be a 10-bit sample, so it marks positions that have not been written.
    std::vector<uint16_t> y(size_t(ys / 2) * h, 0xFFFF), cb(size_t(cs / 2) * ch, 0xFFFF), cr(size_t(cs / 2) * ch, 0xFFFF);
    ASSERT_EQ(0, cycbcr_012v_to_yuv420p10(y.data(), cb.data(), cr.data(), v210.data(), w, h, ys, cs, pitch));
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) ASSERT_EQ(y[size_t(r) * ys / 2 + x], y422[size_t(r) * w + x]) << w << " " << r;
    for (int r = 0; r < ch; ++r) {
      // With h = 5 the third chroma row pairs rows 4 and 5, and the second is clamped back to 4.
      // The mean of a value with itself is (2 * v + 1) >> 1 = v.
      const int r1 = std::min(2 * r + 1, h - 1);
      for (int x = 0; x < cw; ++x) {
        EXPECT_EQ(cb[size_t(r) * cs / 2 + x], (cb422[size_t(2 * r) * cw + x] + cb422[size_t(r1) * cw + x] + 1) >> 1);
        EXPECT_EQ(cr[size_t(r) * cs / 2 + x], (cr422[size_t(2 * r) * cw + x] + cr422[size_t(r1) * cw + x] + 1) >> 1);
      }
      EXPECT_EQ(cb[size_t(r) * cs / 2 + cw], 0xFFFF) << "nothing written past a row";
    }
  }
  std::vector<uint16_t> p(64);
  std::vector<uint8_t> v(128);
  // Eight 10-bit luma samples take 16 bytes, so a luma stride of 8 is too short. The chroma stride
  // of 8 is just enough for its four samples.
  EXPECT_EQ(-1, cycbcr_012v_to_yuv420p10(p.data(), p.data(), p.data(), v.data(), 8, 2, 8, 8, 128)) << "a short stride";
}

}  // namespace

namespace {

// Planes of exactly the picture's size (chroma (w + 1) / 2 wide), each its own allocation, so that a read
// past a plane shows under AddressSanitizer.
struct TightPlanes {
  TightPlanes(int w, int h, bool c420, uint64_t seed)
      : y(size_t(w) * h), cb(size_t((w + 1) / 2) * (c420 ? (h + 1) / 2 : h)), cr(cb.size()) {
    mvtest::Rng rng(seed);
    for (auto* p : {&y, &cb, &cr})
      for (auto& v : *p) v = uint8_t(rng.Next());
    // The strides equal the plane widths, leaving no padding to hide a read beyond a row's end on
    // the last row.
    planes = PixconvConstPlanes{{y.data(), cb.data(), cr.data()}, {w, (w + 1) / 2, (w + 1) / 2}};
  }
  // The declaration order matters: cr takes its size from cb in the constructor, so cb has to be
  // built first.
  std::vector<uint8_t> y, cb, cr;
  // These pointers refer to the vectors above. A copy of the struct would still point into the
  // original's buffers, so it is used in place.
  PixconvConstPlanes planes{};
};

// The decoders' direct rows: RGB within 1 of the route through 4:2:2 rows, the full-range join equal to the
// join followed by the range map, odd sizes read inside the planes, and arguments they cannot work with
// refused.
TEST(PixconvSplit, DirectRowsFromDecodedPlanes) {
  for (PixconvChroma chroma : {PixconvChroma::k422, PixconvChroma::k420}) {
    const bool c420 = chroma == PixconvChroma::k420;
    for (auto [w, h] : {std::pair{64, 8}, std::pair{98, 6}, std::pair{33, 5}, std::pair{1, 1}}) {
      TightPlanes p(w, h, c420, uint64_t(w) * 31 + h);
      std::vector<uint8_t> bgra(size_t(w) * h * 4), full(size_t((w + 1) / 2) * 4 * h);
      for (uint32_t m : {uint32_t(kMatrixBT709), uint32_t(kMatrixBT601) | kMatrixFullRange}) {
        ASSERT_EQ(cycbcr_planar8_to_bgra(bgra.data(), int64_t(w) * 4, p.planes, chroma, w, h, m), 0);
        // The comparison routes need whole pixel pairs and, for 4:2:0, whole row pairs. Odd sizes
        // are covered by the last-row check below instead.
        if (w % 2 == 0 && (!c420 || h % 2 == 0)) {
          std::vector<uint8_t> wide(bgra.size());
          ASSERT_EQ(cycbcr_planar_to_rgb32(wide.data(), w * 4, p.planes, chroma, w, h, m), 0);
          EXPECT_LE(mvtest::MaxAbsDiff(bgra.data(), wide.data(), wide.size()), 1) << w << "x" << h;
        }
        // The last row takes the last chroma row, the last pixel its pair's chroma.
        std::vector<uint8_t> last(size_t(w) * 4);
        // Converts the last row again as a picture one row high in 4:2:2 form, with the chroma row
        // picked by hand. In 4:2:0, heights 5 and 6 both use chroma row 2.
        const int cy = c420 ? (h - 1) / 2 : h - 1;
        const PixconvConstPlanes one{{p.y.data() + size_t(w) * (h - 1), p.cb.data() + size_t((w + 1) / 2) * cy,
                                      p.cr.data() + size_t((w + 1) / 2) * cy},
                                     {w, (w + 1) / 2, (w + 1) / 2}};
        ASSERT_EQ(cycbcr_planar8_to_bgra(last.data(), int64_t(w) * 4, one, PixconvChroma::k422, w, 1, m), 0);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), bgra.end() - w * 4)) << w << "x" << h;
      }
      const int64_t row = PixconvRowBytes422_8(w);
      ASSERT_EQ(cycbcr_planar8_full_to_uyvy(full.data(), row, p.planes, chroma, w, h), 0);
      if (w % 2 == 0 && (!c420 || h % 2 == 0)) {
        std::vector<uint8_t> joined(full.size());
        // Joins the planes first and then maps the range in place, which must give the same bytes
        // as the direct join.
        ASSERT_EQ(cycbcr_planar_to_uyvy(joined.data(), int(row), p.planes, chroma, w, h), 0);
        ASSERT_EQ(cycbcr_uyvy_full_to_video(joined.data(), row, w, h), 0);
        EXPECT_EQ(joined, full) << w << "x" << h;
      }
      // Whatever the random input, the range map has to land within 16..240, the widest span that
      // video-range luma and chroma share.
      for (uint8_t v : full) {
        EXPECT_GE(v, 16);
        EXPECT_LE(v, 240);
      }
    }
  }
  TightPlanes p(16, 4, false, 1);
  std::vector<uint8_t> out(16 * 4 * 4);
  EXPECT_EQ(cycbcr_planar8_to_bgra(out.data(), 16 * 4, p.planes, PixconvChroma::k411, 16, 4, 0), -1);
  EXPECT_EQ(cycbcr_planar8_to_bgra(out.data(), 16 * 4 - 1, p.planes, PixconvChroma::k422, 16, 4, 0), -1);
  EXPECT_EQ(cycbcr_planar8_to_bgra(nullptr, 16 * 4, p.planes, PixconvChroma::k422, 16, 4, 0), -1);
  // The copy shares the plane data but has its own strides, so p.planes stays valid for the next
  // call. Sixteen pixels need 8 chroma bytes, and 7 is refused.
  PixconvConstPlanes short_chroma = p.planes;
  short_chroma.stride[1] = 7;
  EXPECT_EQ(cycbcr_planar8_full_to_uyvy(out.data(), 32, short_chroma, PixconvChroma::k422, 16, 4), -1);
  EXPECT_EQ(cycbcr_planar8_full_to_uyvy(out.data(), 32, p.planes, PixconvChroma::k422, 16, 0), -1);
  EXPECT_EQ(cycbcr_uyvy_full_to_video(out.data(), 31, 16, 4), -1);
}

}  // namespace
