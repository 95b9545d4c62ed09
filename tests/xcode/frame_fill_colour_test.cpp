// kqBlack and kqColourFrame: their edge cases, and their frames read back by FFmpeg (libavcodec's v210 and
// rawvideo decoders) and compared with libswscale's BT.709 studio-range conversion of the same colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mirovane/frame_fill.h"
#include "platform/kq_types.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kUyvy = 0x59565955u;  // 'UYVY' in memory order
constexpr uint32_t kV210 = 0x76323130u;
constexpr uint32_t kBgra = 0;

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

mvtest::AvDecodedFrame Decode(const char* decoder, const std::vector<uint8_t>& data, int w, int h, uint32_t tag = 0) {
  mvtest::AvDecodeOptions o;
  o.width = w;
  o.height = h;
  o.codecTag = tag;
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(decoder, {data}, o);
  EXPECT_TRUE(r.opened) << decoder << " " << r.error;
  EXPECT_EQ(r.frames.size(), 1u) << decoder << " " << r.error;
  return r.frames.empty() ? mvtest::AvDecodedFrame{} : r.frames[0];
}

void ExpectPlanes(const mvtest::AvDecodedFrame& f, uint16_t y, uint16_t cb, uint16_t cr, int tolerance = 0) {
  const uint16_t want[3] = {y, cb, cr};
  for (int c = 0; c < 3; ++c) {
    ASSERT_FALSE(f.plane[c].empty());
    for (uint16_t v : f.plane[c])
      ASSERT_LE(std::abs(int(v) - int(want[c])), tolerance) << "component " << c << ": " << v << " for " << want[c];
  }
}

TEST(KqBlack, TheTenBitWordFillsAsV210BlackAndOtherWordsRepeat) {
  std::vector<uint8_t> buf(16, 0xEE);
  EXPECT_EQ(kqBlack(buf.data(), 0x20010200u, 10), 0u);
  EXPECT_EQ(Word(&buf[0]), 0x20010200u);
  EXPECT_EQ(Word(&buf[4]), 0x04080040u);
  EXPECT_EQ(buf[8], 0xEE);
  EXPECT_EQ(buf[9], 0xEE);
  std::vector<uint8_t> other(12, 0xEE);
  EXPECT_EQ(kqBlack(other.data(), 0x11223344u, 7), 0u);
  const uint8_t want[] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0xEE};
  EXPECT_EQ(std::memcmp(other.data(), want, sizeof want), 0);
}

TEST(KqBlack, FfmpegReadsBlackFramesAsBlack) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no FFmpeg";
  constexpr int w = 1280, h = 72;
  std::vector<uint8_t> v210(size_t(PixconvV210Pitch(w)) * h, 0xEE);
  kqBlack(v210.data(), 0x20010200u, uint32_t(v210.size()));
  ExpectPlanes(Decode("v210", v210, w, h), 64, 512, 512);
  std::vector<uint8_t> uyvy(size_t(w) * 2 * h, 0xEE);
  kqBlack(uyvy.data(), 0x10801080u, uint32_t(uyvy.size()));
  ExpectPlanes(Decode("rawvideo", uyvy, w, h, MvFourcc("YVYU")), 16, 128, 128);
}

TEST(KqColourFrame, EdgeCases) {
  // White 'UYVY' is Y 235 and neutral chroma (not 127) in every pair.
  std::vector<uint8_t> row(64, 0);
  kqColourFrame(row.data(), 64, 64, kUyvy, 1.0f, 1.0f, 1.0f, 1.0f);
  for (size_t i = 0; i < row.size(); i += 4) {
    ASSERT_EQ(row[i], 128);
    ASSERT_EQ(row[i + 1], 235);
    ASSERT_EQ(row[i + 2], 128);
    ASSERT_EQ(row[i + 3], 235);
  }
  // Less than one row, and a row size of 0: nothing is written.
  std::vector<uint8_t> buf(64, 0xEE);
  kqColourFrame(buf.data(), 63, 64, kBgra, 1, 0, 0, 1);
  kqColourFrame(buf.data(), 64, 0, kBgra, 1, 0, 0, 1);
  kqColourFrame(buf.data(), 64, 2, kV210, 1, 0, 0, 1);  // v210 rows under one word stay
  for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
  // Whole rows only: the bytes past the last whole row stay.
  kqColourFrame(buf.data(), 40, 16, kBgra, 0.0f, 0.0f, 1.0f, 0.5f);
  for (int i = 0; i < 32; i += 4) {
    ASSERT_EQ(Word(&buf[size_t(i)]), 0x800000FFu);  // B, G, R, A = 255, 0, 0, 128
  }
  for (int i = 32; i < 64; ++i) ASSERT_EQ(buf[size_t(i)], 0xEE);
  // Components outside 0..1 are clamped (NaN counts as 0).
  std::vector<uint8_t> a(16), b(16);
  kqColourFrame(a.data(), 16, 16, kBgra, 2.0f, -1.0f, std::nanf(""), 7.0f);
  kqColourFrame(b.data(), 16, 16, kBgra, 1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(a, b);
}

TEST(KqColourFrame, ResultDoesNotDependOnAlignment) {
  for (uint32_t fourcc : {kV210, kUyvy, kBgra}) {
    std::vector<uint8_t> ref(256 + 16);
    kqColourFrame(ref.data(), 256, 128, fourcc, 0.3f, 0.6f, 0.2f, 1.0f);
    for (size_t offset = 1; offset < 16; ++offset) {
      std::vector<uint8_t> buf(256 + 16, 0);
      kqColourFrame(buf.data() + offset, 256, 128, fourcc, 0.3f, 0.6f, 0.2f, 1.0f);
      ASSERT_EQ(std::memcmp(buf.data() + offset, ref.data(), 256), 0) << fourcc << " " << offset;
    }
  }
}

TEST(KqColourFrame, RandomColoursAgreeWithFfmpeg) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no FFmpeg";
  constexpr int w = 48, h = 8;  // (FFmpeg's v210 decoder gives no picture for two lines)
  mvtest::Rng rng(41);
  for (int n = 0; n < 60; ++n) {
    // Colours of 8-bit components, so that FFmpeg's 8-bit RGB input holds them exactly. (libswscale's
    // 16-bit RGB input paths are themselves some 3 codes off at 10 bits.)
    const uint8_t c8[4] = {uint8_t(rng.Below(256)), uint8_t(rng.Below(256)), uint8_t(rng.Below(256)),
                           uint8_t(rng.Below(256))};
    const float r = c8[0] / 255.0f, g = c8[1] / 255.0f, b = c8[2] / 255.0f, alpha = c8[3] / 255.0f;
    mvtest::SwsPicture rgb(AV_PIX_FMT_RGB24, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(rgb.plane[0].data() + size_t(y) * size_t(rgb.stride[0]) + size_t(x) * 3, c8, 3);
    mvtest::SwsPicture p10(AV_PIX_FMT_YUV422P10LE, w, h), p8(AV_PIX_FMT_YUV422P, w, h);
    mvtest::SwsConverter(AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV422P10LE, w, h, kMatrixBT709).Run(rgb, p10);
    mvtest::SwsConverter(AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV422P, w, h, kMatrixBT709).Run(rgb, p8);
    uint16_t want10[3];
    for (int c = 0; c < 3; ++c) std::memcpy(&want10[c], p10.plane[c].data(), 2);
    const uint8_t want8[3] = {p8.plane[0][0], p8.plane[1][0], p8.plane[2][0]};

    // v210 through FFmpeg's v210 decoder: within 2 codes.
    std::vector<uint8_t> v210(size_t(PixconvV210Pitch(w)) * h);
    kqColourFrame(v210.data(), uint32_t(v210.size()), uint32_t(PixconvV210Pitch(w)), kV210, r, g, b, alpha);
    SCOPED_TRACE(testing::Message() << "colour " << r << " " << g << " " << b);
    ExpectPlanes(Decode("v210", v210, w, h), want10[0], want10[1], want10[2], 2);
    // UYVY through the rawvideo decoder: within 1 code.
    std::vector<uint8_t> uyvy(size_t(w) * 2 * h);
    kqColourFrame(uyvy.data(), uint32_t(uyvy.size()), uint32_t(w * 2), kUyvy, r, g, b, alpha);
    ExpectPlanes(Decode("rawvideo", uyvy, w, h, MvFourcc("YVYU")), want8[0], want8[1], want8[2], 1);
    // BGRA: 255 x each component, rounded.
    std::vector<uint8_t> bgra(size_t(w) * 4 * h);
    kqColourFrame(bgra.data(), uint32_t(bgra.size()), uint32_t(w * 4), kBgra, r, g, b, alpha);
    const uint8_t want[4] = {c8[2], c8[1], c8[0], c8[3]};
    for (size_t i = 0; i < bgra.size(); i += 4) ASSERT_EQ(std::memcmp(&bgra[i], want, 4), 0) << n;
  }
}

}  // namespace
