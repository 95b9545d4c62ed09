// General I-frame MPEG-2 through the exported interface: FFmpeg decodes every picture cleanly with the
// set-up's frame rate and level, the picture is the host's (also at widths off the macroblock grid), BGRA
// input codes the colour layer's 4:2:2 picture, and a restart starts the sequence again.
#include <gtest/gtest.h>

#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/support/test_support.h"

using namespace mpgtest;

namespace {

struct IFrameCase {
  const char* name;
  uint32_t fourcc;
  int w, h;
  uint32_t num, den;
  long frameRateCode;
  long profileLevel;
};

const IFrameCase kCases[] = {
    {"mpeg 1000x720 25", Mem("mpeg"), 1000, 720, 25, 1, 3, 130},
    {"xdv0 1920x1080 29.97", Fcc("xdv0"), 1920, 1080, 30000, 1001, 4, 130},
    {"M701 720x608 25", Mem("M701"), 720, 608, 25, 1, 3, 133},
    {"mpg2 720x512 29.97", Mem("mpg2"), 720, 512, 30000, 1001, 4, 133},
};

MvCodec* Open(const IFrameCase& c, uint32_t space) {
  MvCodec* codec = kqcodecOpen(1, c.fourcc, 0, MV_SELECT_ANY);
  if (!codec) return nullptr;
  codecSetColorSpace(codec, space);
  codecSetItem(codec, MV_ITEM_HEIGHT, c.h);
  codecSetItem(codec, MV_ITEM_WIDTH, c.w);
  codecSetItem(codec, MV_ITEM_RATE_NUMERATOR, c.num);
  codecSetItem(codec, MV_ITEM_RATE_DENOMINATOR, c.den);
  return codec;
}

TEST(IFrameEncode, PicturesDecodeInFfmpegWithTheirRateAndLevel) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  mvtest::AvDecodeOptions strict;
  strict.errDetect = StrictErrDetect();
  for (const IFrameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MvCodec* codec = Open(c, kYuv2);
    ASSERT_NE(nullptr, codec);
    EXPECT_EQ(uint64_t(c.w), codecGetItem(codec, MV_ITEM_WIDTH, 0));
    EXPECT_EQ(uint64_t(c.h), codecGetItem(codec, MV_ITEM_HEIGHT, 0));
    std::vector<std::vector<uint8_t>> units;
    std::vector<mvtest::Mpeg2Picture> expected;
    for (int k = 0; k < 2; ++k) {
      const std::vector<uint8_t> host = BgraToUyvy(NaturalBgra(c.w, c.h, 11, k), c.w, c.h);
      const Encoded e = EncodeFrame(codec, host, 40 + k, 2u << 20);
      ASSERT_EQ(0u, e.result);
      EXPECT_EQ(MV_FRAME_PICTURE_I, e.flags & MV_FRAME_PICTURE_MASK);
      units.push_back(e.data);
      expected.push_back(PlacedPicture(host, c.w, c.h, c.h, 0));
    }
    kqcodecClose(codec);
    const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(units, expected, strict);
    EXPECT_TRUE(r.clean()) << r.decode.error << " " << r.mismatch << " " << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(2, r.frameCount);
    EXPECT_EQ("yuv422p", r.decode.frames[0].pixelFormat);
    const PlanePsnr p = MeanPsnr(r);
    std::printf("%-22s Y %.2f Cb %.2f Cr %.2f dB, %zu bytes\n", c.name, p.y, p.cb, p.cr, units[0].size());
    EXPECT_GT(p.y, 30.0);
    EXPECT_GT(p.cb, 30.0);
    EXPECT_GT(p.cr, 30.0);
    const std::string t = mvtest::TraceMpeg2Headers(units[0]);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(c.frameRateCode, TraceValue(t, "frame_rate_code"));
    EXPECT_EQ(c.profileLevel, TraceValue(t, "profile_and_level_indication"));
    EXPECT_EQ(0, TraceValue(t, "q_scale_type"));
    EXPECT_EQ(2 * ((c.h + 31) / 32), TraceCount(t, "slice_vertical_position")) << "a slice per macroblock row (in field pairs)";
    // The buffer model's delay grows from picture to picture.
    EXPECT_GT(TraceValue(mvtest::TraceMpeg2Headers(units[1]), "vbv_delay"), TraceValue(t, "vbv_delay"));
  }
}

TEST(IFrameEncode, BgraInputCodesTheColourLayersPicture) {
  const IFrameCase& c = kCases[0];  // a width off the macroblock grid
  const std::vector<uint8_t> bgra = NaturalBgra(c.w, c.h, 5, 0);
  MvCodec* fromBgra = Open(c, 0);
  MvCodec* fromUyvy = Open(c, kYuv2);
  ASSERT_TRUE(fromBgra && fromUyvy);
  const Encoded a = EncodeFrame(fromBgra, bgra, 1, 2u << 20);
  const Encoded b = EncodeFrame(fromUyvy, BgraToUyvy(bgra, c.w, c.h), 1, 2u << 20);
  kqcodecClose(fromBgra);
  kqcodecClose(fromUyvy);
  ASSERT_EQ(0u, a.result);
  ASSERT_EQ(0u, b.result);
  EXPECT_TRUE(a.data == b.data);
  // A BGRA frame short of its lines is refused.
  MvCodec* codec = Open(c, 0);
  std::vector<uint8_t> shortFrame(bgra.begin(), bgra.end() - 4 * c.w);
  EXPECT_EQ(0xFFFFFFFFu, EncodeFrame(codec, shortFrame, 2, 2u << 20).result);
  kqcodecClose(codec);
}

TEST(IFrameEncode, ARestartBeginsTheSequenceAgain) {
  const IFrameCase& c = kCases[3];
  const std::vector<uint8_t> host = BgraToUyvy(NaturalBgra(c.w, c.h, 2, 0), c.w, c.h);
  MvCodec* codec = Open(c, kYuv2);
  const Encoded first = EncodeFrame(codec, host, 7, 2u << 20);
  const Encoded second = EncodeFrame(codec, host, 7, 2u << 20);
  const Encoded restarted = EncodeFrame(codec, host, 7, 2u << 20, MV_FRAME2_RESTART);
  kqcodecClose(codec);
  ASSERT_EQ(0u, first.result);
  EXPECT_FALSE(first.data == second.data);  // the vbv_delay has moved on
  EXPECT_TRUE(first.data == restarted.data);
}

TEST(IFrameEncode, LongGopFormatsHoldTheirFirstFrameAndSmallDestinationsFail) {
  // The 1440-wide formats take the long-GOP path: the first frame is held for coded order.
  for (uint32_t f : {Mem("mgc1"), Mem("mgc2"), Mem("mc25"), Mem("mv25"), Mem("mc35"), Mem("mv35"), Mem("mc17"),
                     Mem("mv17")}) {
    MvCodec* codec = kqcodecOpen(1, f, 0, MV_SELECT_ANY);
    ASSERT_NE(nullptr, codec) << f;
    codecSetColorSpace(codec, kYuv2);
    codecSetItem(codec, MV_ITEM_HEIGHT, 1080);
    codecSetItem(codec, MV_ITEM_WIDTH, 1440);
    const Encoded e = EncodeFrame(codec, std::vector<uint8_t>(1440 * 1080 * 2, 128), 1, 1u << 20);
    EXPECT_EQ(0u, e.result) << f;
    EXPECT_TRUE(e.data.empty()) << f;
    // A frame shorter than its picture is refused, not held.
    EXPECT_EQ(0xFFFFFFFFu, EncodeFrame(codec, std::vector<uint8_t>(1440 * 100 * 2, 128), 2, 1u << 20).result) << f;
    kqcodecClose(codec);
  }
  // Too small a destination for a picture.
  const IFrameCase& c = kCases[3];
  MvCodec* codec = Open(c, kYuv2);
  EXPECT_EQ(0xFFFFFFFFu, EncodeFrame(codec, BgraToUyvy(NaturalBgra(c.w, c.h, 2, 0), c.w, c.h), 1, 4096).result);
  kqcodecClose(codec);
}

}  // namespace
