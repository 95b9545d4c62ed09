// The conversion room against libswscale on real-size frames (8-bit results within 1 code, 10-bit within
// 2, repacks exact), the v210 writer against FFmpeg's v210 encoder, and the lossless round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

using mvtest::SwsConverter;
using mvtest::SwsPicture;

// Runs one picture through libswscale and through the pixconv routines and bounds the largest
// difference between the two outputs. NaturalRgb makes and caches the picture, NaturalBgra puts it
// in host byte order, NaturalIn has the oracle turn that into the format under test, and V210Of
// packs the oracle's 10-bit planes into v210. MaxDiffPlane and MaxDiffPlane16 then compare inside
// the picture's rows, whatever the strides. The round-trip, argument, pitch and matrix tests need
// no oracle and work from random bytes or fixed numbers.
struct Size {
  int w, h;
  uint32_t matrix;
};
// HD (BT.709), SD (BT.601) and an odd-sized HD-like frame.
const Size kSizes[] = {{1920, 1080, kMatrixBT709}, {720, 486, kMatrixBT601}, {1278, 720, kMatrixBT709}};

// Made once per size: the picture generator is slow next to the conversions.
const std::vector<uint8_t>& NaturalRgb(int w, int h) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
  // Indexing inserts an empty vector for a new size, and empty is the mark for "not made yet". The
  // returned reference stays valid when later sizes are added, because std::map does not move its
  // elements.
  auto& rgb = cache[{w, h}];
  if (rgb.empty()) rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 7));
  return rgb;
}

SwsPicture NaturalBgra(int w, int h) {
  const auto& rgb = NaturalRgb(w, h);
  SwsPicture p(AV_PIX_FMT_BGRA, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The source is tightly packed, three bytes a pixel, while the destination goes by its
      // stride. In a 1920-wide picture, pixel x = 2 of row 1 starts at byte 3 x 1922 = 5766.
      const uint8_t* s = &rgb[3 * (static_cast<size_t>(y) * w + x)];
      uint8_t* d = p.data(0) + static_cast<size_t>(y) * p.stride[0] + 4 * x;
      // R, G, B becomes B, G, R with opaque alpha. Alpha counts in WideRgb, where the whole RGBA64
      // plane made from this picture is compared, alpha words included.
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
  return p;
}

// The oracle's own Y'CbCr picture of a natural picture, in any format.
SwsPicture NaturalIn(AVPixelFormat f, const Size& s) {
  SwsPicture bgra = NaturalBgra(s.w, s.h);
  SwsPicture out(f, s.w, s.h);
  // The converter is a temporary that lives to the end of this statement, so its context is
  // released before the picture is returned.
  SwsConverter(AV_PIX_FMT_BGRA, f, s.w, s.h, s.matrix).Run(bgra, out);
  return out;
}

// Largest byte difference over the first row_bytes of each row. Each picture is walked by its own
// stride, so the strides may differ and bytes past the row are not compared.
int MaxDiffPlane(const SwsPicture& a, const SwsPicture& b, int plane, int row_bytes, int rows) {
  int worst = 0;
  for (int y = 0; y < rows; ++y)
    worst = std::max(worst, mvtest::MaxAbsDiff(a.plane[plane].data() + static_cast<size_t>(y) * a.stride[plane],
                                               b.plane[plane].data() + static_cast<size_t>(y) * b.stride[plane],
                                               static_cast<size_t>(row_bytes)));
  return worst;
}

// The 16-bit form counts samples, not bytes, but strides are still bytes, so the row offset is
// added before the cast. Comparing such planes bytewise would mislead: 0x0100 and 0x00FF are one
// code apart, yet their low bytes differ by 255.
int MaxDiffPlane16(const SwsPicture& a, const SwsPicture& b, int plane, int samples, int rows) {
  int worst = 0;
  for (int y = 0; y < rows; ++y)
    worst = std::max(worst, mvtest::MaxAbsDiff16(
                                reinterpret_cast<const uint16_t*>(a.plane[plane].data() + static_cast<size_t>(y) * a.stride[plane]),
                                reinterpret_cast<const uint16_t*>(b.plane[plane].data() + static_cast<size_t>(y) * b.stride[plane]),
                                static_cast<size_t>(samples)));
  return worst;
}

// A v210 picture (ours, from the oracle's 10-bit planar picture) with host-layout rows.
std::vector<uint8_t> V210Of(SwsPicture& p10, int w, int h) {
  const int pitch = static_cast<int>(PixconvV210Pitch(w));
  std::vector<uint8_t> v(static_cast<size_t>(pitch) * h);
  // EXPECT and not ASSERT, since ASSERT needs a function that returns void. One chroma stride is
  // passed for both chroma planes, so planes 1 and 2 of the picture must share it.
  EXPECT_EQ(0, cycbcr_yuv422p10_to_012v(v.data(), reinterpret_cast<uint16_t*>(p10.data(0)), reinterpret_cast<uint16_t*>(p10.data(1)),
                                        reinterpret_cast<uint16_t*>(p10.data(2)), w, h, pitch, p10.stride[0], p10.stride[1]));
  return v;
}

// Both sides decode the very bytes the oracle encoded, so a difference can come only from the
// decoding and not from how the 4:2:2 input was made.
TEST(PixconvSwscale, Packed422ToBgra) {
  using Fn = int (*)(uint8_t*, const uint8_t*, int, int, int, int, uint32_t, uint32_t);
  // The arguments run destination, source, width, height, destination stride, source stride,
  // matrix, flags. The pixel format beside each function tells the oracle which byte order that
  // function reads.
  const std::pair<AVPixelFormat, Fn> cases[] = {{AV_PIX_FMT_UYVY422, cycbcr_uyvy_to_rgb32},
                                                {AV_PIX_FMT_YUYV422, cycbcr_yuy2_to_rgb32},
                                                {AV_PIX_FMT_YVYU422, cycbcr_yvyu_to_rgb32}};
  for (const Size& s : kSizes) {
    for (const auto& [fmt, fn] : cases) {
      SwsPicture in = NaturalIn(fmt, s);
      SwsPicture want(AV_PIX_FMT_BGRA, s.w, s.h), got(AV_PIX_FMT_BGRA, s.w, s.h);
      SwsConverter(fmt, AV_PIX_FMT_BGRA, s.w, s.h, s.matrix).Run(in, want);
      ASSERT_EQ(0, fn(got.data(0), in.data(0), s.w, s.h, got.stride[0], in.stride[0], s.matrix, 0));
      // The 4 x w bytes of a row take in alpha, so alpha has to agree within one code as well.
      EXPECT_LE(MaxDiffPlane(want, got, 0, 4 * s.w, s.h), 1) << s.w << "x" << s.h << " format " << fmt;
    }
  }
}

TEST(PixconvSwscale, BgraToPacked422) {
  using Fn = int (*)(uint8_t*, const uint8_t*, int, int, int, int, uint32_t, uint32_t);
  const std::pair<AVPixelFormat, Fn> cases[] = {{AV_PIX_FMT_UYVY422, cycbcr_RGB32_to_uyvy},
                                                {AV_PIX_FMT_YUYV422, cycbcr_RGB32_to_yuy2},
                                                {AV_PIX_FMT_YVYU422, cycbcr_RGB32_to_yvyu}};
  for (const Size& s : kSizes) {
    // The source does not depend on the target format, so one picture serves the three byte orders
    // of a size.
    SwsPicture bgra = NaturalBgra(s.w, s.h);
    for (const auto& [fmt, fn] : cases) {
      SwsPicture want(fmt, s.w, s.h), got(fmt, s.w, s.h);
      SwsConverter(AV_PIX_FMT_BGRA, fmt, s.w, s.h, s.matrix).Run(bgra, want);
      // ASSERT, because after a refusal got would hold no converted picture and the comparison
      // below would report noise.
      ASSERT_EQ(0, fn(got.data(0), bgra.data(0), s.w, s.h, got.stride[0], bgra.stride[0], s.matrix, 0));
      EXPECT_LE(MaxDiffPlane(want, got, 0, 2 * s.w, s.h), 1) << s.w << "x" << s.h << " format " << fmt;
    }
  }
}

// A repack only reorders bytes within a pair, with no arithmetic and so no rounding to allow for;
// that is why equality is asked here and a tolerance elsewhere. One size is used for the whole
// table.
TEST(PixconvSwscale, RepacksAreExact) {
  using Fn = int (*)(uint8_t*, const uint8_t*, int, int, int, int);
  struct Case {
    AVPixelFormat from, to;
    Fn fn;
  };
  // The last entry maps UYVY to itself, which makes it a plain copy between two pictures.
  const Case cases[] = {{AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, cycbcr_yuy2_to_uyvy},
                        {AV_PIX_FMT_YVYU422, AV_PIX_FMT_UYVY422, cycbcr_yvyu_to_uyvy},
                        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUYV422, cycbcr_uyvy_to_yuy2},
                        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YVYU422, cycbcr_uyvy_to_yvyu},
                        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422, cycbcr_uyvy_to_uyvy}};
  const Size s{1920, 1080, kMatrixBT709};
  for (const Case& c : cases) {
    SwsPicture in = NaturalIn(c.from, s);
    SwsPicture want(c.to, s.w, s.h), got(c.to, s.w, s.h);
    SwsConverter(c.from, c.to, s.w, s.h, s.matrix).Run(in, want);
    ASSERT_EQ(0, c.fn(got.data(0), in.data(0), s.w, s.h, got.stride[0], in.stride[0]));
    // Whole plane vectors are compared, not row by row as in MaxDiffPlane, so bytes past the end
    // of a row would have to match too if the stride left any.
    EXPECT_EQ(want.plane[0], got.plane[0]) << c.from << " -> " << c.to;
  }
}

// The oracle reads the 10-bit planes directly while ours reads the v210 that V210Of packed from
// them. An error in our v210 writer would therefore show up here as well; EqualsFfmpegEncoder
// checks the writer by itself.
TEST(PixconvSwscale, V210ToBgraAndUyvy) {
  for (const Size& s : kSizes) {
    SwsPicture p10 = NaturalIn(AV_PIX_FMT_YUV422P10LE, s);
    const std::vector<uint8_t> v210 = V210Of(p10, s.w, s.h);
    const int pitch = static_cast<int>(PixconvV210Pitch(s.w));

    SwsPicture want(AV_PIX_FMT_BGRA, s.w, s.h), got(AV_PIX_FMT_BGRA, s.w, s.h);
    SwsConverter(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_BGRA, s.w, s.h, s.matrix).Run(p10, want);
    ASSERT_EQ(0, cycbcr_012v_to_rgb32(got.data(0), v210.data(), s.w, s.h, got.stride[0], pitch, s.matrix, 0));
    EXPECT_LE(MaxDiffPlane(want, got, 0, 4 * s.w, s.h), 1) << s.w;

    SwsPicture want8(AV_PIX_FMT_UYVY422, s.w, s.h), got8(AV_PIX_FMT_UYVY422, s.w, s.h);
    SwsConverter(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, s.w, s.h, s.matrix).Run(p10, want8);
    // No matrix is passed, as the picture stays Y'CbCr and just drops from 10 to 8 bits. The
    // tolerance of one code leaves room for a different rounding of the two dropped bits.
    ASSERT_EQ(0, cycbcr_012v_to_uyvy(got8.data(0), v210.data(), s.w, s.h, got8.stride[0], pitch));
    EXPECT_LE(MaxDiffPlane(want8, got8, 0, 2 * s.w, s.h), 1) << s.w;
  }
}

// v210 cannot be compared with libswscale's planes directly, so each result is unpacked to 10-bit
// planes by our own reader first. The v210 buffer and got are reused by both halves of the test,
// which fixes the order: convert, unpack, compare.
TEST(PixconvSwscale, BgraAndUyvyToV210) {
  for (const Size& s : kSizes) {
    const int pitch = static_cast<int>(PixconvV210Pitch(s.w));
    std::vector<uint8_t> v210(static_cast<size_t>(pitch) * s.h);
    SwsPicture got(AV_PIX_FMT_YUV422P10LE, s.w, s.h);
    // Captures by reference, so it reads whatever v210 holds at the time of the call. The ASSERT
    // inside leaves just the lambda: after a failed unpack the test goes on to compare.
    auto unpack = [&] {
      ASSERT_EQ(0, cycbcr_012v_to_yuv422p10(reinterpret_cast<uint16_t*>(got.data(0)), reinterpret_cast<uint16_t*>(got.data(1)),
                                            reinterpret_cast<uint16_t*>(got.data(2)), v210.data(), s.w, s.h, got.stride[0],
                                            got.stride[1], pitch));
    };
    auto compare = [&](SwsPicture& want, int tolerance, const char* what) {
      // Plane 0 has w samples a row and the chroma planes (w + 1) / 2, so a 1920-wide row is
      // compared over 1920, 960 and 960 samples.
      for (int plane = 0; plane < 3; ++plane)
        EXPECT_LE(MaxDiffPlane16(want, got, plane, plane ? (s.w + 1) / 2 : s.w, s.h), tolerance)
            << what << " " << s.w << " plane " << plane;
    };
    SwsPicture bgra = NaturalBgra(s.w, s.h);
    SwsPicture want(AV_PIX_FMT_YUV422P10LE, s.w, s.h);
    SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV422P10LE, s.w, s.h, s.matrix).Run(bgra, want);
    ASSERT_EQ(0, cycbcr_RGB32_to_012v(v210.data(), bgra.data(0), s.w, s.h, pitch, bgra.stride[0], s.matrix, 0));
    unpack();
    // Two 10-bit codes are half of one 8-bit code, so this bound is tighter than the one code
    // allowed for 8-bit results.
    compare(want, 2, "bgra");

    SwsPicture uyvy = NaturalIn(AV_PIX_FMT_UYVY422, s);
    // Overwrites want, which held the BGRA reference until the comparison above was done.
    SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P10LE, s.w, s.h, s.matrix).Run(uyvy, want);
    ASSERT_EQ(0, cycbcr_uyvy_to_012v(v210.data(), uyvy.data(0), s.w, s.h, pitch, uyvy.stride[0]));
    unpack();
    compare(want, 2, "uyvy");
  }
}

// Our 4:2:0 buffers against libswscale's yuv420p, at even sizes and at odd widths (chroma planes of
// (w + 1) / 2 samples a row, the last pixel's chroma of its own). libswscale scales chroma by the ratio of
// the plane widths, which is not one half at an odd width, so an odd width is compared with the picture
// one pixel wider whose last column repeats the last pixel: its chroma planes are the same.
TEST(PixconvSwscale, Planar420) {
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.push_back({721, 486, kMatrixBT601});
  sizes.push_back({1279, 720, kMatrixBT709});
  for (const Size& s : sizes) {
    if (s.h % 2) continue;  // an odd last line's chroma is its own line's; libswscale's area filter differs there
    SCOPED_TRACE(s.w);
    // For a 721-wide picture we is 722 and cw is 361, which is also 722 / 2, so the oracle's
    // chroma planes have the same width as ours. At an even width we equals s.w and nothing is
    // padded.
    const int we = s.w + (s.w & 1), cw = (s.w + 1) / 2, ch = s.h / 2;
    SwsPicture bgra = NaturalBgra(we, s.h);
    // Copies the last real pixel over the extra column: at width 721, column 720 over column 721.
    // The last chroma pair then holds two equal pixels, and its mean is the chroma of the one real
    // pixel.
    if (we != s.w)
      for (int y = 0; y < s.h; ++y) std::memcpy(bgra.data(0) + y * bgra.stride[0] + 4 * s.w, bgra.data(0) + y * bgra.stride[0] + 4 * (s.w - 1), 4);
    SwsPicture i420(AV_PIX_FMT_YUV420P, we, s.h), uyvy(AV_PIX_FMT_UYVY422, we, s.h);
    SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, we, s.h, s.matrix).Run(bgra, i420);
    SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_UYVY422, we, s.h, s.matrix).Run(bgra, uyvy);

    // Our 4:2:0 buffer is tight: luma rows of s.w bytes, then the whole Cb plane, then the whole
    // Cr plane. At 721 x 486 that is 350406 + 2 x 87723 = 525852 bytes.
    std::vector<uint8_t> packed(static_cast<size_t>(PixconvPlanar420Bytes(s.w, s.h)));
    const size_t luma = static_cast<size_t>(s.w) * s.h, chroma = static_cast<size_t>(cw) * ch;
    // Must hold before the copies below, which index packed by luma and chroma and would run past
    // its end if the library's size were smaller.
    ASSERT_EQ(packed.size(), luma + 2 * chroma);
    // Takes s.w of the oracle's we luma bytes, which drops the repeated column. The chroma rows
    // are copied whole, as both layouts have cw samples.
    for (int y = 0; y < s.h; ++y) std::memcpy(&packed[static_cast<size_t>(y) * s.w], i420.data(0) + y * i420.stride[0], s.w);
    for (int y = 0; y < ch; ++y) {
      std::memcpy(&packed[luma + static_cast<size_t>(y) * cw], i420.data(1) + y * i420.stride[1], cw);
      std::memcpy(&packed[luma + chroma + static_cast<size_t>(y) * cw], i420.data(2) + y * i420.stride[2], cw);
    }
    SwsPicture want(AV_PIX_FMT_BGRA, we, s.h), got(AV_PIX_FMT_BGRA, we, s.h);
    SwsConverter(AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, we, s.h, s.matrix).Run(i420, want);
    // Just the luma stride is passed; the places of the chroma planes and their row length have to
    // follow from the width and height. The output picture is we pixels wide, so the comparison
    // stops at s.w.
    ASSERT_EQ(0, cycbcr_i420_to_rgb32(got.data(0), packed.data(), s.w, s.h, got.stride[0], s.w, s.matrix, 0));
    EXPECT_LE(MaxDiffPlane(want, got, 0, 4 * s.w, s.h), 1) << "i420 to bgra " << s.w;

    SwsPicture want422(AV_PIX_FMT_UYVY422, we, s.h), got422(AV_PIX_FMT_UYVY422, we, s.h);
    SwsConverter(AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422, we, s.h, s.matrix).Run(i420, want422);
    ASSERT_EQ(0, cycbcr_i420_to_uyvy(got422.data(0), packed.data(), s.w, s.h, got422.stride[0], s.w));
    // An odd row ends in Cb, Y0, Cr with no real Y1. At width 721 that is 2 x 721 + 1 = 1443
    // bytes: 360 whole pairs (1440 bytes) and the three of the last one.
    EXPECT_LE(MaxDiffPlane(want422, got422, 0, 2 * s.w + (s.w & 1), s.h), 1) << "i420 to uyvy " << s.w;

    // To 4:2:0, compared plane by plane.
    auto compare420 = [&](const std::vector<uint8_t>& ours, SwsPicture& ref, const char* what) {
      int worst = 0;
      for (int y = 0; y < s.h; ++y)
        worst = std::max(worst, mvtest::MaxAbsDiff(&ours[static_cast<size_t>(y) * s.w], ref.data(0) + y * ref.stride[0], s.w));
      // In our buffer plane p starts at luma + (p - 1) x chroma, so p = 1 lands right behind the
      // luma and p = 2 one chroma plane later. The reference keeps its planes apart, each with its
      // own stride.
      for (int y = 0; y < ch; ++y)
        for (int p = 1; p <= 2; ++p)
          worst = std::max(worst, mvtest::MaxAbsDiff(&ours[luma + (p - 1) * chroma + static_cast<size_t>(y) * cw],
                                                     ref.data(p) + y * ref.stride[p], cw));
      EXPECT_LE(worst, 1) << what << " " << s.w;
    };
    std::vector<uint8_t> out420(packed.size());
    SwsPicture ref420(AV_PIX_FMT_YUV420P, we, s.h);
    // Box-filtered chroma, as ours (the mean of each 2 x 2 block).
    SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, we, s.h, s.matrix, SWS_AREA).Run(bgra, ref420);
    ASSERT_EQ(0, cycbcr_RGB32_to_i420(out420.data(), bgra.data(0), s.w, s.h, s.w, bgra.stride[0], s.matrix, 0));
    compare420(out420, ref420, "bgra to i420");

    // The reference goes back to the converter's default flags here, without the area filter used
    // for the BGRA source. ref420 and out420 are both overwritten, so the comparison above has to
    // come first.
    SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P, we, s.h, s.matrix).Run(uyvy, ref420);
    ASSERT_EQ(0, cycbcr_uyvy_to_i420(out420.data(), uyvy.data(0), s.w, s.h, s.w, uyvy.stride[0]));
    compare420(out420, ref420, "uyvy to i420");
  }
}

TEST(PixconvSwscale, WideRgb) {
  using Fn = int (*)(uint8_t*, int, const uint8_t*, int, int, int, int);
  const Size s{1920, 1080, kMatrixBT709};
  SwsPicture bgra = NaturalBgra(s.w, s.h);
  // These routines take each stride right behind its pointer and before the width and height,
  // unlike the cycbcr ones, which take both strides after the size.
  const std::pair<AVPixelFormat, Fn> to_host[] = {{AV_PIX_FMT_RGB48LE, ccnvt_rgb48_rgba32},
                                                  {AV_PIX_FMT_BGR48LE, ccnvt_bgr48_rgba32},
                                                  {AV_PIX_FMT_RGBA64LE, ccnvt_rgba64_rgba32},
                                                  {AV_PIX_FMT_BGRA64LE, ccnvt_bgra64_rgba32}};
  const auto rgb16 = mvtest::NaturalPictureRgb16(s.w, s.h, 11, 0, true);
  SwsPicture src64(AV_PIX_FMT_RGBA64LE, s.w, s.h);
  // Copied as one block, so the generator's layout must be the picture's: four 16-bit words a
  // pixel and rows without gaps, 1920 x 8 = 15360 bytes each.
  std::memcpy(src64.data(0), rgb16.data(), rgb16.size() * 2);
  for (const auto& [fmt, fn] : to_host) {
    SwsPicture wide(fmt, s.w, s.h);
    // wide is the shared input: the oracle makes it from the 16-bit picture, and then both sides
    // narrow the same words to 8 bits.
    SwsConverter(AV_PIX_FMT_RGBA64LE, fmt, s.w, s.h, s.matrix).Run(src64, wide);
    SwsPicture want(AV_PIX_FMT_BGRA, s.w, s.h), got(AV_PIX_FMT_BGRA, s.w, s.h);
    SwsConverter(fmt, AV_PIX_FMT_BGRA, s.w, s.h, s.matrix).Run(wide, want);
    ASSERT_EQ(0, fn(got.data(0), got.stride[0], wide.data(0), wide.stride[0], s.w, s.h, 16));
    EXPECT_LE(MaxDiffPlane(want, got, 0, 4 * s.w, s.h), 1) << "to host from " << fmt;
  }
  const std::pair<AVPixelFormat, Fn> from_host[] = {{AV_PIX_FMT_RGB48LE, ccnvt_rgba32_rgb48},
                                                    {AV_PIX_FMT_BGR48LE, ccnvt_rgba32_bgr48},
                                                    {AV_PIX_FMT_RGBA64LE, ccnvt_rgba32_rgba64}};
  for (const auto& [fmt, fn] : from_host) {
    SwsPicture want(fmt, s.w, s.h), got(fmt, s.w, s.h);
    SwsConverter(AV_PIX_FMT_BGRA, fmt, s.w, s.h, s.matrix).Run(bgra, want);
    ASSERT_EQ(0, fn(got.data(0), got.stride[0], bgra.data(0), bgra.stride[0], s.w, s.h, 16));
    // Ours widens by bit replication (v x 257, exact); libswscale's widening is close to v << 8, so the two
    // are compared as 8-bit codes.
    const size_t n = got.plane[0].size() / 2;
    const uint16_t* a = reinterpret_cast<const uint16_t*>(want.data(0));
    const uint16_t* b = reinterpret_cast<const uint16_t*>(got.data(0));
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
      // Divisibility by 257 is what shows the replication: 0x12 widens to 0x1212 = 4626 = 18 x
      // 257. A plain shift to 0x1200 = 4608 would leave a remainder.
      ASSERT_EQ(b[i] % 257, 0) << "not bit-replicated at " << i;
      // The oracle's word is rounded to the nearest 8-bit code and ours divided back exactly. For
      // v = 200 shifted to 51200, (51200 x 255 + 32767) / 65535 gives 199 against our 200, which
      // the bound of 1 admits. The product stays below 2^24, so int is wide enough.
      worst = std::max(worst, std::abs((a[i] * 255 + 32767) / 65535 - b[i] / 257));
    }
    EXPECT_LE(worst, 1) << "from host to " << fmt;
  }
}

// FFmpeg's v210 encoder writes the same bytes for the same samples (10-bit and 8-bit sources).
TEST(PixconvV210, EqualsFfmpegEncoder) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  mvtest::ScratchDir dir;
  // v210 packs six pixels into 16 bytes. 1920 is 320 whole groups, 1280 leaves two pixels over and
  // 724 leaves four, so partly filled last groups are compared too.
  for (const Size& s : {Size{1920, 1080, kMatrixBT709}, Size{1280, 720, kMatrixBT709}, Size{724, 486, kMatrixBT601}}) {
    const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    SwsPicture p10 = NaturalIn(AV_PIX_FMT_YUV422P10LE, s);
    std::vector<uint8_t> raw;
    // The raw file must hold Y, Cb and Cr one after the other without gaps, so each row is cut to
    // its samples and the stride is left behind.
    for (int plane = 0; plane < 3; ++plane) {
      const int bytes = 2 * (plane ? (s.w + 1) / 2 : s.w);
      for (int y = 0; y < s.h; ++y) {
        const uint8_t* row = p10.data(plane) + static_cast<size_t>(y) * p10.stride[plane];
        raw.insert(raw.end(), row, row + bytes);
      }
    }
    ASSERT_TRUE(mvtest::WriteFile(dir.file("in10.yuv"), raw.data(), raw.size()));
    ASSERT_EQ(0, mvtest::RunFfmpeg("-f rawvideo -pix_fmt yuv422p10le -s " + size + " -i " + dir.file("in10.yuv") +
                                   " -c:v v210 -f rawvideo " + dir.file("out10.v210")));
    // Whole buffers are compared, so the file's length, the row pitch and the bytes that pad each
    // row must agree as well as the samples.
    EXPECT_EQ(mvtest::ReadFile(dir.file("out10.v210")), V210Of(p10, s.w, s.h)) << "10-bit " << size;

    SwsPicture uyvy = NaturalIn(AV_PIX_FMT_UYVY422, s);
    SwsPicture p8(AV_PIX_FMT_YUV422P, s.w, s.h);
    SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P, s.w, s.h, s.matrix).Run(uyvy, p8);  // an exact split
    // The vector is reused and still holds the 10-bit planes, which would otherwise come first in
    // the 8-bit file.
    raw.clear();
    for (int plane = 0; plane < 3; ++plane) {
      const int bytes = plane ? (s.w + 1) / 2 : s.w;
      for (int y = 0; y < s.h; ++y) {
        const uint8_t* row = p8.data(plane) + static_cast<size_t>(y) * p8.stride[plane];
        raw.insert(raw.end(), row, row + bytes);
      }
    }
    ASSERT_TRUE(mvtest::WriteFile(dir.file("in8.yuv"), raw.data(), raw.size()));
    ASSERT_EQ(0, mvtest::RunFfmpeg("-f rawvideo -pix_fmt yuv422p -s " + size + " -i " + dir.file("in8.yuv") +
                                   " -c:v v210 -f rawvideo " + dir.file("out8.v210")));
    const int pitch = static_cast<int>(PixconvV210Pitch(s.w));
    // Filled with 0xEE so that bytes the converter leaves unwritten stand out. At width 1280 the
    // samples end at 214 x 16 = 3424 of 3456 bytes, and the 32 bytes after them must be written as
    // the encoder writes them.
    std::vector<uint8_t> ours(static_cast<size_t>(pitch) * s.h, 0xEE);
    ASSERT_EQ(0, cycbcr_uyvy_to_012v(ours.data(), uyvy.data(0), s.w, s.h, pitch, uyvy.stride[0]));
    EXPECT_EQ(mvtest::ReadFile(dir.file("out8.v210")), ours) << "8-bit " << size;
  }
}

// Rows are rounded up to blocks of 48 pixels in 128 bytes: 1920 is 40 blocks (5120), 1280 needs
// 26.7 and gets 27 (3456). 48 and 49 straddle the step from one block to two.
TEST(PixconvV210, StandardPitch) {
  EXPECT_EQ(PixconvV210Pitch(1920), 5120);
  EXPECT_EQ(PixconvV210Pitch(1280), 3456);
  EXPECT_EQ(PixconvV210Pitch(720), 1920);
  EXPECT_EQ(PixconvV210Pitch(1), 128);
  EXPECT_EQ(PixconvV210Pitch(48), 128);
  EXPECT_EQ(PixconvV210Pitch(49), 256);
}

// UYVY -> v210 -> UYVY, v210 -> v216 -> v210 and UYVY -> v216 -> UYVY give back every sample (8-bit
// samples 1..254 and 10-bit samples 4..1019: the codes outside are reserved in v210).
TEST(PixconvRoundTrip, LosslessWhereDepthAllows) {
  mvtest::Rng rng(42);
  // Odd widths (719 and 1) end in half a pair, 6 is exactly one v210 group, and 1280 ends in a
  // partly filled one.
  for (int w : {1920, 1280, 719, 6, 1}) {
    const int h = 5;
    const int row8 = static_cast<int>(PixconvRowBytes422_8(w)), row16 = static_cast<int>(PixconvRowBytes422_16(w));
    const int pitch = static_cast<int>(PixconvV210Pitch(w));
    std::vector<uint8_t> uyvy(static_cast<size_t>(row8) * h);
    for (auto& b : uyvy) b = static_cast<uint8_t>(1 + rng.Below(254));
    if (w & 1)  // the missing Y1 of an odd last pair is not part of the picture
      for (int y = 0; y < h; ++y) uyvy[static_cast<size_t>(y) * row8 + row8 - 1] = 0;
    std::vector<uint8_t> v210(static_cast<size_t>(pitch) * h), back(uyvy.size()), v216(static_cast<size_t>(row16) * h);
    ASSERT_EQ(0, cycbcr_uyvy_to_012v(v210.data(), uyvy.data(), w, h, pitch, row8));
    ASSERT_EQ(0, cycbcr_012v_to_uyvy(back.data(), v210.data(), w, h, row8, pitch));
    // Clears the same byte in the result, since the converter may put anything in the Y1 that
    // belongs to no pixel. At width 1 it is byte 3 of the row's only pair.
    if (w & 1)
      for (int y = 0; y < h; ++y) back[static_cast<size_t>(y) * row8 + row8 - 1] = 0;
    EXPECT_EQ(back, uyvy) << "uyvy/v210 width " << w;

    ASSERT_EQ(0, cycbcr_uyvy_to_v216(v216.data(), uyvy.data(), w, h, row16, row8));
    ASSERT_EQ(0, cycbcr_v216_to_uyvy(back.data(), v216.data(), w, h, row8, row16));
    // The spare Y1 needs no clearing this time: it is already 0 in uyvy and in back, so it
    // compares equal whether it was carried through v216 or left alone.
    EXPECT_EQ(back, uyvy) << "uyvy/v216 width " << w;

    // 10-bit samples through v216.
    std::vector<uint16_t> s10(static_cast<size_t>(2 * ((w + 1) / 2)) * h * 2);
    SwsPicture p(AV_PIX_FMT_YUV422P10LE, w, h);
    for (int plane = 0; plane < 3; ++plane)
      for (auto& b : p.plane[plane]) b = 0;
    // Writes real samples only, so whatever lies past the end of a row stays 0 from the loop
    // above.
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < (plane ? (w + 1) / 2 : w); ++x)
          reinterpret_cast<uint16_t*>(p.data(plane) + y * p.stride[plane])[x] = static_cast<uint16_t>(4 + rng.Below(1016));
    std::vector<uint8_t> a(v210.size()), b(v210.size());
    ASSERT_EQ(0, cycbcr_yuv422p10_to_012v(a.data(), reinterpret_cast<uint16_t*>(p.data(0)), reinterpret_cast<uint16_t*>(p.data(1)),
                                          reinterpret_cast<uint16_t*>(p.data(2)), w, h, pitch, p.stride[0], p.stride[1]));
    ASSERT_EQ(0, cycbcr_012v_to_v216(v216.data(), a.data(), w, h, row16, pitch));
    ASSERT_EQ(0, cycbcr_v216_to_012v(b.data(), v216.data(), w, h, pitch, row16));
    // The packed bytes are compared, not the samples, so the unused part of the last group and the
    // row padding must come back the same too.
    EXPECT_EQ(a, b) << "v210/v216 width " << w;
    ASSERT_EQ(0, cycbcr_012v_to_012v(b.data(), a.data(), w, h, pitch, pitch));
    EXPECT_EQ(a, b) << "v210 copy width " << w;
  }
}

// Short strides and empty pictures are refused rather than read or written past.
TEST(PixconvArguments, RefusesWhatCannotFit) {
  std::vector<uint8_t> buf(1 << 16);
  // A row of 100 pixels needs 400 bytes as BGRA and 200 as UYVY. This call and the next make one
  // stride a single byte too short, so each side's limit is tested apart.
  EXPECT_EQ(-1, cycbcr_uyvy_to_rgb32(buf.data(), buf.data(), 100, 10, 399, 200, kMatrixBT709, 0));
  EXPECT_EQ(-1, cycbcr_uyvy_to_rgb32(buf.data(), buf.data(), 100, 10, 400, 199, kMatrixBT709, 0));
  // 100 pixels need 17 groups of six, as 16 groups hold 96, so the least v210 row is 16 x 17 = 272
  // bytes. The pitch here is 271, and the next call reads from a pitch of 256.
  EXPECT_EQ(-1, cycbcr_uyvy_to_012v(buf.data(), buf.data(), 100, 10, 16 * 17 - 1, 200));
  EXPECT_EQ(-1, cycbcr_012v_to_uyvy(buf.data(), buf.data(), 100, 10, 200, 16 * 16));
  EXPECT_EQ(-1, cycbcr_RGB32_to_uyvy(nullptr, buf.data(), 100, 10, 200, 400, kMatrixBT709, 0));
  EXPECT_EQ(-1, cycbcr_RGB32_to_uyvy(buf.data(), buf.data(), 0, 10, 200, 400, kMatrixBT709, 0));
  EXPECT_EQ(-1, ccnvt_rgb48_rgba32(buf.data(), 400, buf.data(), 599, 100, 10, 16));
  // The same call with exact strides is accepted, which ties the refusals above to the one value
  // changed in each. The 4000 output bytes end before the source at offset 8192, so the two do not
  // overlap.
  EXPECT_EQ(0, cycbcr_uyvy_to_rgb32(buf.data(), buf.data() + 8192, 100, 10, 400, 200, kMatrixBT709, 0));
}

// 24-bit bitmaps widen in place (the RGB codec decodes into the source frame), and a negative stride
// writes the rows bottom-up, as the flip flag does.
TEST(PixconvArguments, InPlaceAndNegativeStrides) {
  const int w = 37, h = 5;
  mvtest::Rng rng(8);
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (auto& b : bgr) b = static_cast<uint8_t>(rng.Next());
  std::vector<uint8_t> apart(static_cast<size_t>(w) * h * 4), together(apart.size());
  ASSERT_EQ(0, ccnvt_rgb24_rgba32(apart.data(), w * 4, bgr.data(), w * 3, w, h));
  // The 24-bit rows sit tight at the front of the larger buffer. Widening in place from the first
  // pixel on would lose data: pixel 0 written to bytes 0..3 covers byte 3, where pixel 1 starts.
  // The result must equal the one made in a separate buffer.
  std::memcpy(together.data(), bgr.data(), bgr.size());
  ASSERT_EQ(0, ccnvt_rgb24_rgba32_inplace(together.data(), w * 4, together.data(), w * 3, w, h));
  EXPECT_EQ(apart, together);

  std::vector<uint8_t> uyvy(static_cast<size_t>(PixconvRowBytes422_8(w)) * h);
  for (auto& b : uyvy) b = static_cast<uint8_t>(rng.Next());
  const int row8 = static_cast<int>(PixconvRowBytes422_8(w));
  std::vector<uint8_t> flipped(apart.size()), negative(apart.size());
  ASSERT_EQ(0, cycbcr_uyvy_to_rgb32(flipped.data(), uyvy.data(), w, h, w * 4, row8, kMatrixBT709, kPixconvFlipVertical));
  // With a negative stride the pointer names the row written first, which is the last in memory:
  // offset 4 x 148 = 592. Row 4 then lands at offset 0, the layout the flip flag gives from an
  // ordinary pointer.
  ASSERT_EQ(0, cycbcr_uyvy_to_rgb32(negative.data() + static_cast<size_t>(h - 1) * w * 4, uyvy.data(), w, h, -w * 4, row8,
                                    kMatrixBT709, 0));
  EXPECT_EQ(flipped, negative);
}

// The third argument makes a difference at 3840 x 2160, where 4096 gives BT.2020 and 0 gives
// BT.709. At 1280 x 720 the result is BT.709 even with 4096, and at 720 x 486 it is BT.601.
TEST(PixconvMatrix, BySize) {
  EXPECT_EQ(GetMatrixBySize(720, 486, 4096), kMatrixBT601);
  EXPECT_EQ(GetMatrixBySize(720, 576, 0), kMatrixBT601);
  EXPECT_EQ(GetMatrixBySize(1280, 720, 4096), kMatrixBT709);
  EXPECT_EQ(GetMatrixBySize(1920, 1080, 0), kMatrixBT709);
  EXPECT_EQ(GetMatrixBySize(3840, 2160, 0), kMatrixBT709);
  EXPECT_EQ(GetMatrixBySize(3840, 2160, 4096), kMatrixBT2020);
  EXPECT_EQ(GetMatrixBySize(4096, 2160, 4096), kMatrixBT2020);
}

}  // namespace
