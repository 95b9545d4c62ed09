// CMPGCodecIPP compression, what its streams say of themselves: the field order of interlaced CBR pictures
// (bottom field first included) as libavcodec and ffprobe read it, and the profile and level of the sequence
// extension, the lowest level of the standard's table that admits the stream's size, rate and bit rate.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/mpeg2_oracle.h"
#include "tests/support/test_support.h"

using namespace mvtest;

namespace {

constexpr uint32_t kYuv2 = 0x32767579;
constexpr uint32_t kInterlacedFlag = 0x2000000, kProgressiveFlag = 0x1000000, kBottomFirstFlag = 0x4000000;

struct Stream {
  std::vector<std::vector<uint8_t>> units;
  std::vector<std::vector<uint8_t>> pictures;  // the host's U Y V Y pictures
  UMC::MPEG2EncoderParams params;
};

// Codes `frames` natural pictures through a CMPGCodecIPP made for decompression and opened for compression,
// then drains it. `flags`: the codec flags word to set before the first picture (0 keeps the format's).
Stream Encode(uint32_t fourcc, int w, int h, uint32_t num, uint32_t den, int frames, uint32_t flags = 0) {
  Stream s;
  CCodec* codec = nullptr;
  EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, 0), 0u);
  if (!codec) return s;
  std::unique_ptr<CCodec> owner(codec);
  auto* ipp = static_cast<CMPGCodecIPP*>(codec);
  codec->Open(1);
  codec->SetColorSpace(kYuv2);
  codec->SetItem(MV_ITEM_RATE_DENOMINATOR, den);
  codec->SetItem(MV_ITEM_RATE_NUMERATOR, num);
  // Height first: a width of 1280 becomes 1920 while the height is still the default 1080.
  codec->SetItem(MV_ITEM_HEIGHT, h);
  codec->SetItem(MV_ITEM_WIDTH, w);
  EXPECT_EQ(ipp->width(), w) << std::hex << fourcc;
  EXPECT_EQ(ipp->height(), h) << std::hex << fourcc;
  if (flags) codec->SetFlags(flags);
  std::vector<uint8_t> out(8u << 20);
  auto convert = [&](std::vector<uint8_t>* picture, uint32_t n) {
    DFRAME src{}, dst{};
    src.record_size = dst.record_size = sizeof(DFRAME);
    if (picture) {
      src.buffer = picture->data();
      src.buffer_size = src.data_length = uint32_t(picture->size());
    }
    src.header.frame_number = n;
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    EXPECT_EQ(codec->ConvertFrame(&src, &dst), 0u) << std::hex << fourcc << " frame " << n;
    if (dst.data_length) s.units.emplace_back(out.begin(), out.begin() + dst.data_length);
  };
  for (int k = 0; k < frames; ++k) {
    s.pictures.push_back(mpgtest::BgraToUyvy(mpgtest::NaturalBgra(w, h, 31, k), w, h));
    std::vector<uint8_t> copy = s.pictures.back();
    convert(&copy, uint32_t(k));
  }
  for (int k = 0; k < 4 && int(s.units.size()) < frames; ++k) convert(nullptr, 0);
  if (ipp->encoder()) s.params = ipp->encoder()->params();
  return s;
}

std::string FfprobeFieldOrder(const std::vector<std::vector<uint8_t>>& units) {
  ScratchDir dir;
  std::vector<uint8_t> all;
  for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
  const std::string in = dir.file("s.m2v"), out = dir.file("probe.txt");
  if (!WriteFile(in, all.data(), all.size())) return "";
  if (RunCommand("ffprobe -v error -select_streams v -show_entries stream=field_order -of default=nw=1:nk=1 " + in +
                 " > " + out) != 0)
    return "";
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  return line;
}

// The CBR path's scan by the codec flags: top field first, bottom field first, progressive; each stream
// decodes cleanly in libavcodec with every picture of that field order, and ffprobe names it.
TEST(MpgIppEncodeStream, CbrFieldOrderFollowsTheFlags) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  struct Row {
    const char* name;
    uint32_t fourcc;
    int w, h;
    uint32_t num, den;
    uint32_t scan;  // the flags' scan bits
    int32_t interlace_type;
    bool interlaced, top_first;
    const char* field_order;
  } rows[] = {
      {"mpeg 480 bottom first", 0x6765706D, 720, 480, 30000, 1001, kBottomFirstFlag, 3, true, false, "bb"},
      {"mpeg 480 top first", 0x6765706D, 720, 480, 30000, 1001, kInterlacedFlag, 2, true, true, "tt"},
      {"mpeg 576 progressive", 0x6765706D, 720, 576, 25, 1, kProgressiveFlag, 0, false, false, "progressive"},
      {"hdv2 1080 bottom first", 0x68647632, 1440, 1080, 30000, 1001, kBottomFirstFlag, 3, true, false, "bb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CCodec* probe = nullptr;
    ASSERT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &probe, r.fourcc, 0), 0u);
    const uint32_t format_flags = probe->GetFlags();
    delete probe;
    const int frames = 4;
    const Stream s = Encode(r.fourcc, r.w, r.h, r.num, r.den, frames,
                            (format_flags & ~(kInterlacedFlag | kProgressiveFlag | kBottomFirstFlag)) | r.scan);
    ASSERT_EQ(size_t(frames), s.units.size());
    EXPECT_EQ(r.interlace_type, s.params.interlace_type);
    const AvDecodeResult dec = DecodeWithLibavcodec("mpeg2video", s.units);
    EXPECT_TRUE(dec.clean()) << dec.error << (dec.log.empty() ? "" : dec.log[0]);
    ASSERT_EQ(size_t(frames), dec.frames.size());
    for (int k = 0; k < frames; ++k) {
      const AvDecodedFrame& f = dec.frames[size_t(k)];
      EXPECT_EQ(r.interlaced, f.interlaced) << k;
      if (r.interlaced) {
        EXPECT_EQ(r.top_first, f.topFieldFirst) << k;
      }
      // Frame k is source frame k.
      std::vector<uint8_t> y(f.plane[0].begin(), f.plane[0].end()), want(size_t(r.w) * r.h);
      for (size_t i = 0; i < want.size(); ++i) want[i] = s.pictures[size_t(k)][2 * i + 1];
      EXPECT_GT(Psnr(y.data(), want.data(), want.size()), 30.0) << k;
    }
    EXPECT_EQ(r.field_order, FfprobeFieldOrder(s.units));
  }
}

// The standard's levels (ISO/IEC 13818-2 tables 8-10 to 8-13: samples per line, lines, frames per second,
// luma samples per second, bit rate) for the main profile (4:2:0) and the 4:2:2 profile, lowest first.
struct Level {
  uint8_t code;  // profile_and_level_indication
  int w, h;
  double rate;
  double samples;
  double bits;
};
const Level kMain[] = {{0x4A, 352, 288, 30, 3041280, 4e6},
                       {0x48, 720, 576, 30, 10368000, 15e6},
                       {0x46, 1440, 1152, 60, 47001600, 60e6},
                       {0x44, 1920, 1152, 60, 62668800, 80e6}};
const Level k422[] = {{0x85, 720, 608, 30, 11059200, 50e6}, {0x82, 1920, 1088, 60, 62668800, 300e6}};

uint8_t LowestLevel(bool four22, int w, int h, double rate, double bits) {
  const auto pick = [&](const auto& table) -> uint8_t {
    for (const Level& l : table)
      if (w <= l.w && h <= l.h && rate <= l.rate + 1e-9 && w * double(h) * rate <= l.samples && bits <= l.bits)
        return l.code;
    return 0;
  };
  return four22 ? pick(k422) : pick(kMain);
}

TEST(MpgIppEncodeStream, ProfileAndLevelAreTheLowestThatAdmitTheStream) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  struct Row {
    const char* name;
    uint32_t fourcc;
    int w, h;
    uint32_t num, den;
  } rows[] = {
      // CBR (libavcodec's encoder): the bit rate is 0.8 of the format's, the rate at most 29.97.
      {"mpeg 720x576 25", 0x6765706D, 720, 576, 25, 1},
      {"mpeg 720x480 29.97", 0x6765706D, 720, 480, 30000, 1001},
      {"mpeg 720x608 25", 0x6765706D, 720, 608, 25, 1},
      {"mpeg 720x608 29.97", 0x6765706D, 720, 608, 30000, 1001},  // past 4:2:2 main level's sample rate
      {"mpeg 1280x720 25", 0x6765706D, 1280, 720, 25, 1},
      {"MPGP 1920x1080 25", 0x5047504D, 1920, 1080, 25, 1},
      {"MPGI 1920x1080 29.97", 0x4947504D, 1920, 1080, 30000, 1001},
      {"hdv1 1280x720 25", 0x68647631, 1280, 720, 25, 1},
      {"hdv2 1440x1080 29.97", 0x68647632, 1440, 1080, 30000, 1001},
      {"mg02 720x576 25", 0x3230676D, 720, 576, 25, 1},
      {"mg02 1920x1080 25", 0x3230676D, 1920, 1080, 25, 1},
      {"mpg2 1440x1080 25", 0x3267706D, 1440, 1080, 25, 1},
      // Long GOP (the library's own engine).
      {"xd5b 1920x1080 29.97", 0x78643562, 1920, 1080, 30000, 1001},
      {"xd5a 1280x720 50", 0x78643561, 1280, 720, 50, 1},
      {"xdvb 1920x1080 29.97", 0x78647662, 1920, 1080, 30000, 1001},
      {"xdv9 1280x720 59.94", 0x78647639, 1280, 720, 60000, 1001},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Stream s = Encode(r.fourcc, r.w, r.h, r.num, r.den, 1);
    if (s.units.size() != 1u) {
      ADD_FAILURE() << "no picture";
      continue;
    }
    const bool four22 = s.params.color_format == UMC::YUV422;
    uint32_t num = 0, den = 1;
    UMC::MPEG2VideoEncoder::RateFraction(s.params.frame_rate, &num, &den);
    const uint8_t want = LowestLevel(four22, r.w, r.h, double(num) / den, double(s.params.bit_rate));
    ASSERT_NE(0, want) << "no level admits the stream";
    const std::string trace = TraceMpeg2Headers(s.units[0]);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(long(want), mpgtest::TraceValue(trace, "profile_and_level_indication"))
        << std::hex << "bit rate " << std::dec << s.params.bit_rate << " rate " << num << "/" << den;
  }
}

}  // namespace
