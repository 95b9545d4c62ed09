// IMX (D-10) frames through the exported interface: fixed frame sizes, the KLV wrapping and its overflow
// rule, the D-10 padding built in the codec's own planes, and FFmpeg's decode of every frame (strict error
// detection, the stream's headers, PSNR beside libavcodec's own IMX encode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/mpeg2/engine/format_setup.h"
#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/support/test_support.h"

using namespace mpgtest;

namespace {

struct ImxCase {
  const char* name;
  uint32_t fourcc;
  int hostLines;
  int codedLines;
  uint32_t frameSize;  // data length of every frame of a natural picture
  bool wrapped;
  int64_t bitRate;
  int offset;  // coded line of host line 0
};

// NTSC pictures start one line up (wrapped 512-line hosts) or below the D-10 padding less one line; PAL
// pictures below the padding.
const ImxCase kImxCases[] = {
    {"mx3n", Fcc("mx3n"), 512, 512, 125440, true, 30000000, -1},
    {"mx4n", Fcc("mx4n"), 512, 512, 166912, true, 40000000, -1},
    {"mx5n", Fcc("mx5n"), 512, 512, 208896, true, 50000000, -1},
    {"mx3p", Fcc("mx3p"), 608, 608, 150528, true, 30000000, 0},
    {"mx4p", Fcc("mx4p"), 608, 608, 200704, true, 40000000, 0},  // its 200000-byte picture passes 166912
    {"mx5p", Fcc("mx5p"), 608, 608, 250368, true, 50000000, 0},
    {"mD10/480", Mem("mD10"), 480, 512, 208541, false, 50000000, 31},
    {"mD40/480", Mem("mD40"), 480, 512, 166833, false, 40000000, 31},
    {"mD30/480", Mem("mD30"), 480, 512, 125125, false, 30000000, 31},
    {"mD10/486", Mem("mD10"), 486, 512, 208541, false, 50000000, 25},
    {"mD40/486", Mem("mD40"), 486, 512, 166833, false, 40000000, 25},
    {"mD30/486", Mem("mD30"), 486, 512, 125125, false, 30000000, 25},
    {"mD10/576", Mem("mD10"), 576, 608, 250000, false, 50000000, 32},
    {"mD40/576", Mem("mD40"), 576, 608, 200000, false, 40000000, 32},
    {"mD30/576", Mem("mD30"), 576, 608, 150000, false, 30000000, 32},
};

const uint8_t kPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
const uint8_t kFillKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                              0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

uint32_t Be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

class ImxCodec {
 public:
  ImxCodec(uint32_t fourcc, int lines) : c_(kqcodecOpen(1, fourcc, 0, MV_SELECT_ANY)) {
    if (!c_) return;
    codecSetColorSpace(c_, kYuv2);
    codecSetItem(c_, MV_ITEM_HEIGHT, lines);
    if (lines == 576 || lines == 608) {
      codecSetItem(c_, MV_ITEM_RATE_NUMERATOR, 25);
      codecSetItem(c_, MV_ITEM_RATE_DENOMINATOR, 1);
    } else {
      codecSetItem(c_, MV_ITEM_RATE_NUMERATOR, 30000);
      codecSetItem(c_, MV_ITEM_RATE_DENOMINATOR, 1001);
    }
  }
  ~ImxCodec() {
    if (c_) kqcodecClose(c_);
  }
  MvCodec* get() const { return c_; }

 private:
  MvCodec* c_;
};

// Checks the KLV framing of a wrapped frame; returns the picture's bytes.
std::vector<uint8_t> Unwrap(const std::vector<uint8_t>& frame, const char* what) {
  SCOPED_TRACE(what);
  if (frame.size() < 40) {
    ADD_FAILURE() << "frame of " << frame.size() << " bytes";
    return {};
  }
  EXPECT_EQ(0, std::memcmp(frame.data(), kPictureKey, 16));
  EXPECT_EQ(0x83, frame[16]);
  const uint32_t n = Be24(frame.data() + 17);
  if (40 + n > frame.size()) {
    ADD_FAILURE() << "picture length " << n << " past the frame";
    return {};
  }
  EXPECT_EQ(0, std::memcmp(frame.data() + 20 + n, kFillKey, 16));
  EXPECT_EQ(0x83, frame[20 + n + 16]);
  EXPECT_EQ(frame.size() - 40 - n, Be24(frame.data() + 20 + n + 17));
  size_t nonZero = 0;
  for (size_t i = 40 + n; i < frame.size(); ++i) nonZero += frame[i] != 0;
  EXPECT_EQ(0u, nonZero) << "the fill is zero";
  return {frame.begin() + 20, frame.begin() + 20 + n};
}

TEST(ImxEncode, NaturalSequencesDecodeInFfmpegAtTheirFixedSizes) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  constexpr int kFrames = 3, kW = 720;
  mvtest::AvDecodeOptions strict;
  strict.errDetect = StrictErrDetect();
  for (const ImxCase& c : kImxCases) {
    SCOPED_TRACE(c.name);
    ImxCodec codec(c.fourcc, c.hostLines);
    ASSERT_NE(nullptr, codec.get());
    std::vector<std::vector<uint8_t>> units, host;
    std::vector<mvtest::Mpeg2Picture> expected;
    for (int k = 0; k < kFrames; ++k) {
      host.push_back(BgraToUyvy(NaturalBgra(kW, c.hostLines, 7, k), kW, c.hostLines));
      const Encoded e = EncodeFrame(codec.get(), host.back(), 100 + k, 400000);
      ASSERT_EQ(0u, e.result);
      EXPECT_EQ(c.frameSize, e.data.size());
      units.push_back(e.data);
      expected.push_back(PlacedPicture(host.back(), kW, c.hostLines, c.codedLines, c.offset));
    }
    // FFmpeg skips the KLV key of wrapped frames itself; the padded frames end in zeros.
    if (c.wrapped) {
      for (const auto& u : units) Unwrap(u, "framing");
    }
    const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(units, expected, strict);
    EXPECT_TRUE(r.clean()) << r.decode.error << " " << r.mismatch << " " << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(kFrames, r.frameCount);
    for (const auto& f : r.decode.frames) {
      EXPECT_EQ("yuv422p", f.pixelFormat);
      EXPECT_EQ(kW, f.width);
      EXPECT_EQ(c.codedLines, f.height);
      EXPECT_TRUE(f.interlaced && f.topFieldFirst);
      EXPECT_EQ('I', f.pictureType);
    }
    const PlanePsnr ours = MeanPsnr(r);
    // libavcodec's IMX encode of the same coded pictures.
    std::vector<std::vector<uint8_t>> coded;
    for (const auto& p : expected) {
      std::vector<uint8_t> uyvy(static_cast<size_t>(kW) * c.codedLines * 2);
      for (int y = 0; y < c.codedLines; ++y) {
        for (int x = 0; x < kW / 2; ++x) {
          uint8_t* q = &uyvy[(static_cast<size_t>(y) * kW + 2 * x) * 2];
          q[0] = p.plane[1][static_cast<size_t>(y) * (kW / 2) + x];
          q[1] = p.plane[0][static_cast<size_t>(y) * kW + 2 * x];
          q[2] = p.plane[2][static_cast<size_t>(y) * (kW / 2) + x];
          q[3] = p.plane[0][static_cast<size_t>(y) * kW + 2 * x + 1];
        }
      }
      coded.push_back(uyvy);
    }
    const bool pal = c.codedLines == 608;
    const auto peerUnits = FfmpegMpeg2(coded, kW, c.codedLines, pal ? "25" : "30000/1001",
                                       FfmpegImxArgs(c.bitRate, pal ? 25.0 : 30000.0 / 1001, mv::mpeg2::kDiagonalIntraMatrix,
                                                     c.wrapped ? mv::mpeg2::kDiagonalIntraMatrix
                                                               : mv::mpeg2::kReducedIntraMatrix));
    ASSERT_EQ(static_cast<size_t>(kFrames), peerUnits.size());
    const mvtest::Mpeg2OracleResult peer = mvtest::DecodeMpeg2(peerUnits, expected);
    const PlanePsnr theirs = MeanPsnr(peer);
    size_t peerBytes = 0;
    for (const auto& u : peerUnits) peerBytes += u.size();
    std::printf("%-9s ours Y %.2f Cb %.2f Cr %.2f dB (%u bytes) | libavcodec Y %.2f Cb %.2f Cr %.2f dB (%zu bytes)\n",
                c.name, ours.y, ours.cb, ours.cr, c.frameSize, theirs.y, theirs.cb, theirs.cr, peerBytes / kFrames);
    EXPECT_GT(ours.y, 30.0);
    // A chroma weight the stream does not announce shows as a chroma-to-luma gap far below the peer's (6 dB
    // and more on the weaker chroma plane). Ours stays within 3 dB of it: the per-macroblock activity
    // quantiser spends relatively less on chroma than libavcodec's one quantiser a picture.
    const double gapOurs = std::min(ours.cb, ours.cr) - ours.y;
    const double gapTheirs = std::min(theirs.cb, theirs.cr) - theirs.y;
    EXPECT_GT(gapOurs, gapTheirs - 3.0);
  }
}

TEST(ImxEncode, HeadersAreThoseOfImx) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  struct H {
    uint32_t fourcc;
    int lines;
    long frameRateCode, vbvDelay;
    bool userData;
  } cases[] = {{Fcc("mx5n"), 512, 4, 3003, true}, {Fcc("mx3p"), 608, 3, 3600, true},
               {Mem("mD10"), 480, 4, 3003, false}, {Mem("mD40"), 576, 3, 3600, false}};
  for (const H& c : cases) {
    SCOPED_TRACE(c.fourcc);
    ImxCodec codec(c.fourcc, c.lines);
    const Encoded e = EncodeFrame(codec.get(), BgraToUyvy(NaturalBgra(720, c.lines, 3, 0), 720, c.lines), 5, 400000);
    ASSERT_EQ(0u, e.result);
    const std::string t = mvtest::TraceMpeg2Headers(c.userData ? Unwrap(e.data, "trace") : e.data);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(133, TraceValue(t, "profile_and_level_indication"));
    EXPECT_EQ(2, TraceValue(t, "chroma_format"));
    EXPECT_EQ(c.frameRateCode, TraceValue(t, "frame_rate_code"));
    EXPECT_EQ(2, TraceValue(t, "intra_dc_precision"));
    EXPECT_EQ(1, TraceValue(t, "q_scale_type"));
    EXPECT_EQ(1, TraceValue(t, "intra_vlc_format"));
    EXPECT_EQ(0, TraceValue(t, "alternate_scan"));
    EXPECT_EQ(1, TraceValue(t, "top_field_first"));
    EXPECT_EQ(c.vbvDelay, TraceValue(t, "vbv_delay"));
    const int slices = TraceCount(t, "slice_vertical_position");
    EXPECT_EQ(45 * (c.lines > 512 ? 38 : 32), slices) << "one slice per macroblock";
    EXPECT_EQ(c.userData ? 1 : 0, TraceCount(t, "user_data_start_code"));
    EXPECT_EQ(c.userData ? 0 : 1, TraceCount(t, "load_chroma_intra_quantiser_matrix"));
  }
}

TEST(ImxEncode, APictureOverTheFrameSizeGrowsTheFrameButNeverPastTheDestination) {
  ImxCodec codec(Fcc("mx3n"), 512);
  const std::vector<uint8_t> noise = NoiseUyvy(720, 512, 9);
  const Encoded e = EncodeFrame(codec.get(), noise, 1, 400000);
  ASSERT_EQ(0u, e.result);
  ASSERT_GT(e.data.size(), 125440u);
  EXPECT_EQ(0u, e.data.size() % 512);
  const std::vector<uint8_t> picture = Unwrap(e.data, "grown");
  EXPECT_EQ((40 + picture.size() + 1037) / 512 * 512, e.data.size());
  if (mvtest::HaveFfmpeg()) {
    mvtest::AvDecodeOptions strict;
    strict.errDetect = StrictErrDetect();
    const auto r = mvtest::DecodeMpeg2({e.data}, {}, strict);
    EXPECT_TRUE(r.clean());
    EXPECT_EQ(1, r.frameCount);
  }
  // A destination that holds the frame size but not the grown frame fails the frame; one short of the
  // frame size is refused before anything is written.
  for (size_t capacity : {e.data.size() - 1, size_t{125439}}) {
    std::vector<uint8_t> source = noise, out(capacity, 0xA5);
    DFRAME s{}, d{};
    s.record_size = d.record_size = sizeof(DFRAME);
    s.buffer = source.data();
    s.buffer_size = s.data_length = static_cast<uint32_t>(source.size());
    d.buffer = out.data();
    d.buffer_size = static_cast<uint32_t>(capacity);
    EXPECT_EQ(0xFFFFFFFFu, codecConvert(codec.get(), &s, &d)) << capacity;
    EXPECT_EQ(0u, d.data_length);
    if (capacity == 125439) {
      size_t touched = 0;
      for (uint8_t b : out) touched += b != 0xA5;
      EXPECT_EQ(0u, touched);
    }
  }
}

TEST(ImxEncode, HostFramesAreReadOnlyAndShortOnesAreRefused) {
  // A 480-line 'mD10' frame of exactly its 691200 bytes: coded with the padding in the codec's own planes,
  // the host's buffer left as it was.
  ImxCodec codec(Mem("mD10"), 480);
  const std::vector<uint8_t> host = BgraToUyvy(NaturalBgra(720, 480, 4, 0), 720, 480);
  std::vector<uint8_t> source = host, out(300000);
  DFRAME s{}, d{};
  s.record_size = d.record_size = sizeof(DFRAME);
  s.buffer = source.data();
  s.buffer_size = s.data_length = static_cast<uint32_t>(source.size());
  d.buffer = out.data();
  d.buffer_size = static_cast<uint32_t>(out.size());
  ASSERT_EQ(0u, codecConvert(codec.get(), &s, &d));
  EXPECT_EQ(208541u, d.data_length);
  EXPECT_EQ(691200u, s.data_length);
  EXPECT_EQ(691200u, s.buffer_size);
  EXPECT_TRUE(source == host);
  // One line short.
  s.data_length = s.buffer_size = 691200 - 1440;
  EXPECT_EQ(0xFFFFFFFFu, codecConvert(codec.get(), &s, &d));
  // A free-size frame at the default 480 lines is read as 480 lines, the lines it lacks black.
  MvCodec* free = kqcodecOpen(1, Mem("mg01"), 0, MV_SELECT_ANY);
  ASSERT_NE(nullptr, free);
  codecSetColorSpace(free, kYuv2);
  const Encoded e = EncodeFrame(free, host, 1, 400000);
  kqcodecClose(free);
  ASSERT_EQ(0u, e.result);
  if (mvtest::HaveFfmpeg()) {
    const auto r = mvtest::DecodeMpeg2({e.data}, {PlacedPicture(host, 720, 480, 512, -1)});
    EXPECT_TRUE(r.clean());
    ASSERT_EQ(1, r.frameCount);
    EXPECT_GT(r.psnr[0][0], 35.0);
  }
}

}  // namespace
