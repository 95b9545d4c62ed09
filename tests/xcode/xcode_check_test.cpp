// xcodeCheck: a table of pairs, each with the answer and the rule that gives it, an accepted and a refused
// pair for every rule and every source family; the record changes it makes; its two settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "tests/support/test_support.h"
#include "xcode/xcode_check.h"
#include "xcode/xcode_fourcc.h"

namespace {

using xcode::Answer;

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }

struct Side {
  uint32_t fourcc;
  int32_t w, h;
  uint16_t bits = 24;
  uint32_t header = 40;
  uint32_t codec_type = 0;
  uint32_t mpeg1 = 0;
};

QLXVIDEO Record(const Side& s) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = s.header;
  r.width = s.w;
  r.height = s.h;
  r.planes = 1;
  r.bit_count = s.bits;
  r.fourcc = s.fourcc;
  xcode::SetCodecType(r, s.codec_type);
  xcode::SetMpegStreamWord(r, 1, s.mpeg1);
  return r;
}

struct Case {
  Side s, d;
  Answer answer;
  int rule;
};

std::string Name(uint32_t f) {
  if (f < 0x20202020u) return std::to_string(f);
  std::string n;
  for (int i = 3; i >= 0; --i) n += char((f >> (8 * i)) & 0xFF);
  return "'" + n + "'";
}

constexpr Answer A = Answer::kAccept, W = Answer::kRewrap, R = Answer::kRefuse;

class XcodeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    kqCFGClose(kKQConfigRoot, 0);
  }
  void TearDown() override { kqCFGClose(kKQConfigRoot, 0); }
  mvtest::ScratchDir dir_;
};

TEST_F(XcodeCheck, EachRuleAcceptsAndRefusesItsPairs) {
  const Case cases[] = {
      // 1: Motion-JPEG fields; 720 x 240 is no field of rule 1 and is refused by rule 18.
      {{F("jpeg"), 720, 480}, {F("jpeg"), 288, 240}, A, 1},
      {{F("mjpa"), 720, 576}, {F("mjpa"), 288, 288}, A, 1},
      {{F("jpeg"), 720, 480}, {F("jpeg"), 720, 240}, R, 18},
      // 2: scaling up into '2vuy'; down is no scaling of rule 2.
      {{F("YVYU"), 640, 480}, {F("2vuy"), 720, 486}, A, 2},
      {{F("v210"), 1920, 1080}, {F("2vuy"), 1280, 720}, R, 13},
      // 3: 1440 to 1920 inside the 8-bit 4:2:2 set, not into v210.
      {{F("2vuy"), 1440, 1080}, {F("yuv2"), 1920, 1080}, A, 3},
      {{F("2vuy"), 1440, 1080}, {F("v210"), 1920, 1080}, R, 22},
      // 4: the fixed conversions.
      {{F("ai16"), 1920, 1080}, {F("v210"), 1920, 1080}, A, 4},
      {{F("21HA"), 1920, 1080}, {F("61BA"), 1920, 1080}, A, 4},
      {{F("fl16"), 1920, 1080}, {F("ACS1"), 1920, 1080}, R, 22},
      // 5: Sony RAW into 1920 x 1080 RGB only.
      {{F("SF55"), 4096, 2160}, {0, 1920, 1080, 32}, A, 5},
      {{F("SF55"), 4096, 2160}, {0, 1280, 720, 32}, R, 13},
      // 6: camera RAW into its developing targets.
      {{F("XOCN"), 4096, 2160}, {F("ACS1"), 4096, 2160}, A, 6},
      {{F("XOCN"), 4096, 2160}, {F("RG24"), 4096, 2160}, R, 22},
      // 7: JPEG 2000 pairs: equal records re-wrap; the 1080 / 1088 heights.
      {{F("mjp2"), 1920, 1080}, {F("mjp2"), 1920, 1080}, W, 7},
      {{0, 1920, 1080, 32}, {F("K2JL"), 1920, 1088}, A, 7},
      {{F("apch"), 1920, 1080}, {F("K2JL"), 1280, 720}, R, 13},
      // 8: 'fl16' into RGB at once, whatever the sizes.
      {{F("fl16"), 1920, 1080}, {F("BGRA"), 1280, 720}, A, 8},
      {{F("fl16"), 1920, 1080}, {F("v210"), 1280, 720}, R, 13},
      // 8 and 9: the mark of bit-field RGB (FOURCC 3) needs the masks to agree.
      {{3, 640, 480, 32, 40}, {3, 640, 480, 32, 40}, A, 9},
      // 9: same geometry; 1920 heights 600..1125; 1920 / 1280 of one FOURCC. Two H.264 records log a line.
      {{F("dsvd"), 720, 480}, {F("dsvd"), 720, 480}, A, 9},
      {{F("apch"), 1920, 1080}, {F("apch"), 1920, 1088}, A, 9},
      {{F("avc1"), 1920, 1080}, {F("avc1"), 1280, 720}, A, 9},
      {{F("apch"), 1920, 1080}, {F("apch"), 1920, 540}, R, 22},
      // 10: standard-definition heights; a top-down -480 is none of them (rule 15 takes the pair).
      {{F("2vuy"), 720, 486}, {F("2vuy"), 720, 480}, A, 10},
      {{F("2vuy"), 720, 486}, {F("2vuy"), 720, -480}, A, 15},
      {{F("apcn"), 1280, 720}, {F("apcn"), 1280, 740}, A, 10},
      {{F("dsvd"), 720, 480}, {F("dsvd"), 720, 576}, R, 13},
      // 11: large RGB into 1080 lines; 1440 x 1080 10-bit RGB into 1920; equal widths of 600..1600 lines.
      {{0, 2048, 1556, 32}, {0, 1920, 1080, 32}, A, 11},
      {{F("R10k"), 1440, 1080}, {F("R10k"), 1920, 1080}, A, 11},
      {{F("AVdn"), 1280, 720}, {F("AVdn"), 1280, 1080}, A, 11},
      {{0, 2048, 700, 32}, {0, 1920, 1080, 32}, R, 13},
      // 12: IMX into D-10; rule 15 refuses other MPEG pairs whose stream words differ.
      {{F("mx5n"), 720, 512}, {F("01Dm"), 720, 512}, A, 12},
      {{F("mx5n"), 720, 512, 24, 40, 0, 5}, {F("03Dm"), 720, 512}, R, 22},
      // 13: heights far apart, unless one is about half the other.
      {{F("dsvd"), 720, 480}, {F("dsvd"), 1280, 720}, R, 13},
      {{F("AVDJ"), 720, 480}, {F("AVDJ"), 720, 240}, A, 18},
      // 14: AVC-Intra and XAVC into RGB and plane pointers.
      {{F("xavc"), 1920, 1080}, {0, 1920, 1080, 32}, A, 14},
      {{F("aivI"), 1920, 1080}, {F("PPAY"), 1920, 1080}, A, 14},
      {{F("avc1"), 1920, 1080}, {F("BG48"), 1920, 1080}, R, 22},
      // 15: MPEG pairs, preferred outputs, uncompressed into DV / MPEG / H.264 / HEVC of the same size.
      {{F("mpg2"), 720, 480}, {F("mx5n"), 720, 480}, A, 15},
      {{F("ai12"), 1440, 1080}, {F("v210"), 1920, 1080}, A, 15},
      {{F("2vuy"), 1920, 1080}, {F("dvh5"), 1920, 1080}, A, 15},
      {{F("2vuy"), 1920, 1080}, {F("dvh5"), 1440, 1080}, R, 22},
      // 17: a decoder's own output format, at the same size and a bit depth it writes.
      {{F("apch"), 1920, 1080}, {F("RG24"), 1920, 1080, 24}, A, 17},
      {{F("apch"), 1920, 1080}, {F("RG24"), 1920, 1080, 32}, R, 22},
      // 18: JPEG pairs; JPEG into the numbered capture formats.
      {{F("jpeg"), 720, 480}, {0x89000000u, 720, 480}, A, 18},
      // 19: pairs of the pixel layer; RGB with packed 4:2:2 goes on (and is refused at the end).
      {{F("YVYU"), 720, 480}, {F("2YUY"), 720, 480}, A, 19},
      {{0, 720, 480, 32}, {F("024I"), 720, 480}, A, 19},
      {{0, 720, 480, 32}, {F("YVYU"), 720, 480}, R, 22},
      // 20: JPEG with 8-bit D1 4:2:2, never into QuickTime 'yuv2'; into JPEG at the same or half height.
      {{F("jpeg"), 720, 480}, {F("YVYU"), 720, 480}, A, 20},
      {{F("jpeg"), 720, 480}, {F("yuv2"), 720, 480}, R, 20},
      {{F("YVYU"), 720, 480}, {F("jpeg"), 720, 240}, A, 20},
      {{F("YVYU"), 720, 480}, {F("jpeg"), 720, 460}, R, 20},
      // 21: CineForm into 3-D; 'AR64' into Dolby Vision at its own size only.
      {{F("CFHD"), 1920, 1080}, {F("3d32"), 1920, 1080}, A, 21},
      {{F("AR64"), 1920, 1080}, {F("dvh1"), 1920, 1080}, A, 21},
      {{F("AR64"), 1920, 1080}, {F("dvh1"), 1920, 1070}, R, 21},
      // 21 marks HDCAM SR into HDCAM SR for rule 22.
      {{F("HDSR"), 1920, 1080}, {F("HDS4"), 1920, 1084}, A, 22},
      {{F("HDSR"), 1920, 1080}, {F("HDS4"), 1920, 1092}, R, 16},
      // 22: the last resort: marked pairs within 18 columns and 8 lines.
      {{F("05vd"), 720, 480}, {F("05vd"), 704, 482}, A, 22},
      {{F("05vd"), 720, 480}, {F("05vd"), 700, 482}, R, 22},
  };
  for (const Case& c : cases) {
    QLXVIDEO s = Record(c.s), d = Record(c.d);
    const xcode::Decision got = xcode::DecidePair(&s, &d);
    const std::string what = Name(c.s.fourcc) + " " + std::to_string(c.s.w) + "x" + std::to_string(c.s.h) + " -> " +
                             Name(c.d.fourcc) + " " + std::to_string(c.d.w) + "x" + std::to_string(c.d.h);
    EXPECT_EQ(int(got.answer), int(c.answer)) << what << " (rule " << got.rule << ")";
    EXPECT_EQ(got.rule, c.rule) << what;
    // The exported answer agrees, with the flag and without it.
    QLXVIDEO s2 = Record(c.s), d2 = Record(c.d);
    uint32_t flag = 7;
    EXPECT_EQ(xcodeCheck(&s2, &d2, &flag), c.answer == R ? 0u : 1u) << what;
    EXPECT_EQ(flag, c.answer == W ? 1u : 0u) << what;
    QLXVIDEO s3 = Record(c.s), d3 = Record(c.d);
    EXPECT_EQ(xcodeCheck(&s3, &d3, nullptr), c.answer == R ? 0u : 1u) << what;
  }
}

TEST_F(XcodeCheck, EachSourceFamilyAnswersItsPairs) {
  const Case cases[] = {
      {{F("dsvd"), 720, 480}, {F("52vd"), 720, 480}, W, 16},
      {{F("dsvd"), 720, 480}, {F("52vd"), 640, 480}, R, 16},
      {{F("dvc "), 720, 480}, {F("dsvd"), 720, 480}, W, 16},
      {{F("dvc "), 720, 480}, {F("dsvd"), 720, 240}, R, 16},
      {{F("dvcp"), 720, 576}, {F("dsvd"), 720, 576}, W, 16},
      {{F("dvcp"), 720, 576}, {F("dvcp"), 704, 576}, R, 16},
      {{F("52vd"), 720, 480}, {F("AV2d"), 720, 480}, W, 16},
      {{F("52vd"), 720, 576}, {F("dvcp"), 720, 576}, R, 16},
      {{F("05vd"), 720, 480}, {F("dv5n"), 720, 480}, W, 16},
      {{F("05vd"), 720, 480}, {F("dv5n"), 720, 486}, R, 22},
      {{F("dv5p"), 720, 576}, {F("05vd"), 720, 576}, W, 16},
      {{F("dv5p"), 720, 576}, {F("AVdv"), 720, 540}, R, 22},
      {{F("dv5n"), 720, 480}, {F("AVdv"), 720, 480}, W, 16},
      {{F("dv5n"), 720, 576}, {F("AVdv"), 720, 576}, R, 22},
      {{F("dvh5"), 1280, 720}, {F("dvhp"), 1280, 720}, W, 16},
      {{F("dvh5"), 1280, 720}, {F("dvhp"), 1280, 730}, R, 22},
      {{F("AVdn"), 1440, 1080}, {F("AVd9"), 1920, 1080}, A, 16},
      {{F("AVd5"), 1920, 1080}, {F("AVd8"), 1280, 1080}, R, 22},
      {{F("ai12"), 1920, 1080}, {F("YVYU"), 1920, 1080}, A, 16},
      {{F("ai12"), 1920, 1080}, {F("ai13"), 1920, 1080}, R, 22},
      {{F("ai22"), 1920, 1080}, {F("ai25"), 1920, 1080}, A, 16},
      {{F("ai22"), 1920, 1080}, {F("ai12"), 1920, 1080}, R, 22},
      {{F("HDSR"), 1920, 1080}, {F("2vuy"), 1920, 1080}, A, 16},
      {{F("HDSR"), 1920, 1080}, {F("v210"), 1920, 1092}, R, 16},
      {{F("CFHD"), 1920, 1080}, {F("XY48"), 1920, 1080}, A, 16},
      {{F("CFHD"), 1920, 1080}, {F("apch"), 1920, 1080}, R, 22},
      {{F("3d08"), 1920, 1080}, {F("3d10"), 1920, 1080}, A, 16},
      {{F("3d08"), 1920, 1080}, {F("apch"), 1920, 1080}, R, 22},
      {{F("_G2J"), 1920, 1080}, {F("v210"), 1920, 1060}, A, 16},
      {{F("_G2J"), 1920, 1080}, {F("2vuy"), 1920, 1060}, R, 22},
      {{F("VG2J"), 1920, 1080}, {F("YVYU"), 1920, 1060}, A, 16},
      {{F("VG2J"), 1920, 1080}, {F("v210"), 1920, 1060}, R, 22},
      {{F("mjp2"), 720, 480}, {F("BG64"), 720, 470}, A, 16},
      {{F("mjp2"), 720, 480}, {F("XY64"), 720, 470}, R, 22},
      {{F("YVYU"), 1920, 1080}, {F("xd5c"), 1920, 1080}, A, 16},
      {{F("YVYU"), 1920, 1080}, {F("xd5c"), 1440, 1080}, R, 22},
      {{F("v210"), 1920, 1080}, {F("Sr2D"), 1920, 1080}, A, 16},
      {{F("v210"), 1920, 1080}, {F("Sr2D"), 1920, 1070}, R, 22},
      {{F("YVYU"), 1920, 1080}, {F("wrtc"), 1920, 1080, 24, 40, 146}, A, 16},
      {{F("YVYU"), 1920, 1080}, {F("wrtc"), 1920, 1080, 24, 40, 0}, R, 22},
      {{F("mpg2"), 720, 480}, {F("21VY"), 720, 480}, A, 16},
      {{F("mpg2"), 720, 480}, {F("21VY"), 640, 480}, R, 16},
      {{F("hvc1"), 1920, 1080}, {F("F420"), 1920, 1080}, A, 16},
      {{F("gepm"), 720, 608, 24, 40, 0, 3}, {F("mx5p"), 720, 608}, A, 16},
      // A source of no family needs the destination's width.
      {{F("apch"), 1920, 1080}, {F("ap4h"), 1280, 1080}, R, 16},
  };
  for (const Case& c : cases) {
    QLXVIDEO s = Record(c.s), d = Record(c.d);
    const xcode::Decision got = xcode::DecidePair(&s, &d);
    const std::string what = Name(c.s.fourcc) + " " + std::to_string(c.s.w) + "x" + std::to_string(c.s.h) + " -> " +
                             Name(c.d.fourcc) + " " + std::to_string(c.d.w) + "x" + std::to_string(c.d.h);
    EXPECT_EQ(int(got.answer), int(c.answer)) << what << " (rule " << got.rule << ")";
    EXPECT_EQ(got.rule, c.rule) << what;
  }
}

TEST_F(XcodeCheck, RecordsChangeAsTheRulesSay) {
  // Rule 8: the alpha layouts get their row bytes.
  {
    QLXVIDEO s = Record({F("2vua"), 1920, 1080}), d = Record({F("v21a"), 1920, 1080});
    EXPECT_EQ(xcodeCheck(&s, &d, nullptr), 1u);
    EXPECT_EQ(s.line_pitch, 3840u);
    EXPECT_EQ(d.line_pitch, 5120u);
  }
  // Rule 16: a DNxHD pair of one size keeps the source's code.
  {
    QLXVIDEO s = Record({F("AVd5"), 1920, 1080}), d = Record({F("AVd8"), 1920, 1080});
    uint32_t flag = 9;
    EXPECT_EQ(xcodeCheck(&s, &d, &flag), 1u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(d.fourcc, F("AVd5"));
    EXPECT_EQ(s.fourcc, F("AVd5"));
  }
  // Rule 19: planar 4:2:0 is 12 bits with rows of the width; v210 rows of whole 48-pixel groups (1280: 3456
  // bytes), 8-bit rows of two bytes a pixel, each only raised.
  {
    QLXVIDEO s = Record({F("2YUY"), 1280, 720}), d = Record({F("v210"), 1280, 720});
    EXPECT_EQ(xcode::DecidePair(&s, &d).rule, 19);
    EXPECT_EQ(d.line_pitch, 3456u);
    EXPECT_EQ(s.line_pitch, 2560u);
    QLXVIDEO s2 = Record({F("2YUY"), 1920, 1080}), d2 = Record({F("v210"), 1920, 1080});
    s2.line_pitch = 4096;
    EXPECT_EQ(xcode::DecidePair(&s2, &d2).rule, 19);
    EXPECT_EQ(d2.line_pitch, 5120u);  // 1920 is 40 whole groups: no rounding
    EXPECT_EQ(s2.line_pitch, 4096u);
    QLXVIDEO s3 = Record({0, 720, 480, 32}), d3 = Record({F("024I"), 720, 480});
    EXPECT_EQ(xcode::DecidePair(&s3, &d3).rule, 19);
    EXPECT_EQ(d3.bit_count, 12);
    EXPECT_EQ(d3.line_pitch, 720u);
  }
}

struct Captured {
  std::vector<std::string> lines;
};
void Capture(void* context, uint32_t, const char* text) { static_cast<Captured*>(context)->lines.push_back(text); }

TEST_F(XcodeCheck, TwoH264RecordsLogTheirLine) {
  Captured log;
  mvLogSetCapture(Capture, &log);
  QLXVIDEO s = Record({F("avc1"), 1920, 1080}), d = Record({F("462H"), 1920, 1080});
  xcodeCheck(&s, &d, nullptr);
  QLXVIDEO s2 = Record({F("hvc1"), 1920, 1080}), d2 = Record({F("avc1"), 1920, 1080});
  xcodeCheck(&s2, &d2, nullptr);
  mvLogSetCapture(nullptr, nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "H264 to H264 no recompress XCodecIF");
}

TEST(XcodeFamilies, TheUtilityClassesHoldTheFamilies) {
  for (const char* n : {"avcU", "I264", "avLT", "avc1", "avc4", "avcV", "xav4", "xavc", "xavs", "AVxa", "462x", "4PMF",
                        "AVC1", "AVx5", "462i", "1cva", "4264", "462H", "462X", "462h"}) {
    const uint32_t f = MvFourcc(*reinterpret_cast<const char(*)[5]>(n));
    EXPECT_TRUE(xcode::IsH264Family(f)) << n;
    EXPECT_TRUE(fccIsh264(f)) << n;
  }
  for (const char* n : {"hvcA", "hvca", "hvc1", "dvh1", "dvhe", "hev1"}) {
    const uint32_t f = MvFourcc(*reinterpret_cast<const char(*)[5]>(n));
    EXPECT_TRUE(xcode::IsHevcFamily(f)) << n;
    EXPECT_TRUE(fccIsHEVC(f)) << n;
  }
  EXPECT_FALSE(xcode::IsH264Family(F("hvc1")));
  EXPECT_FALSE(xcode::IsHevcFamily(F("avc1")));
}

TEST_F(XcodeCheck, NullRecordsAreRefusedAndTheFlagCleared) {
  QLXVIDEO s = Record({F("dsvd"), 720, 480});
  uint32_t flag = 1;
  EXPECT_EQ(xcodeCheck(&s, nullptr, &flag), 0u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(xcodeCheck(nullptr, &s, nullptr), 0u);
}

TEST_F(XcodeCheck, TheTwoSettingsAreReadOnceAndWrittenBack) {
  xcode::ResetMeridianSettings();
  EXPECT_EQ(xcode::FastMeridianSetting(), 0xFFFFFFFFu);
  QLXVIDEO s = Record({F("dsvd"), 720, 480}), d = Record({F("dsvd"), 720, 480});
  xcodeCheck(&s, &d, nullptr);
  EXPECT_EQ(xcode::FastMeridianSetting(), 0u);
  EXPECT_EQ(xcode::FlipMeridianSetting(), 0u);
  kqCFGClose(kKQConfigRoot, 0);
  for (const char* name : {"EnableFastMeridian", "EnableFlipMeridian"}) {
    uint32_t v = 77;
    EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", name, &v, 0), 0u) << name;
    EXPECT_EQ(v, 0u) << name;
  }
  // A stored value is what the next first read gives; later calls keep it.
  uint32_t one = 1;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", "EnableFlipMeridian", &one, 1);
  xcode::ResetMeridianSettings();
  xcodeCheck(&s, &d, nullptr);
  EXPECT_EQ(xcode::FlipMeridianSetting(), 1u);
  uint32_t zero = 0;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", "EnableFlipMeridian", &zero, 1);
  xcodeCheck(&s, &d, nullptr);
  EXPECT_EQ(xcode::FlipMeridianSetting(), 1u);
}

}  // namespace
