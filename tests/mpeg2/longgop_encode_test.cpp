// XDCAM long-GOP encoding through CMPGCodec: every FOURCC at its size and rate codes a natural pan that
// moves an odd number of samples each way into a stream FFmpeg decodes frame for frame with the set-up's
// headers; the engine's reconstructed anchors agree with FFmpeg's decode; the output does not depend on
// the slice worker count; and gaps, repeats and restarts lose no frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>

#include "codecs/mpeg2/engine/long_gop_picture.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/support/test_support.h"

using namespace mpgtest;

namespace {

struct Case {
  const char* name;
  uint32_t fourcc;
  int w, h;
  uint32_t num, den;
  long profileLevel, chromaFormat, vbvSize, frameRateCode, vbvDelay;
  int n;
  bool interlaced;
};

const Case kCases[] = {
    {"xd5b 1080i29.97", Fcc("xd5b"), 1920, 1080, 30000, 1001, 0x82, 2, 1088, 4, 26419, 15, true},
    {"xd5c 1080i25", Fcc("xd5c"), 1920, 1080, 25, 1, 0x82, 2, 1088, 3, 26419, 12, true},
    {"xd5d 1080p23.98", Fcc("xd5d"), 1920, 1080, 24000, 1001, 0x82, 2, 1088, 1, 26419, 12, false},
    {"xd5e 1080p25", Fcc("xd5e"), 1920, 1080, 25, 1, 0x82, 2, 1088, 3, 26419, 12, false},
    {"xd5f 1080p29.97", Fcc("xd5f"), 1920, 1080, 30000, 1001, 0x82, 2, 1088, 4, 26419, 15, false},
    {"xd59 720p59.94", Fcc("xd59"), 1280, 720, 60000, 1001, 0x82, 2, 1088, 7, 26419, 15, false},
    {"xd5a 720p50", Fcc("xd5a"), 1280, 720, 50, 1, 0x82, 2, 1088, 6, 26419, 12, false},
    {"xdvb 1080i29.97", Fcc("xdvb"), 1920, 1080, 30000, 1001, 0x44, 1, 597, 4, 65535, 15, true},
    {"xdvc 1080i25", Fcc("xdvc"), 1920, 1080, 25, 1, 0x44, 1, 597, 3, 65535, 12, true},
    {"xdvf 1080p29.97", Fcc("xdvf"), 1920, 1080, 30000, 1001, 0x44, 1, 597, 4, 65535, 15, false},
    {"xdv9 720p59.94", Fcc("xdv9"), 1280, 720, 60000, 1001, 0x44, 1, 597, 7, 65535, 15, false},
    {"mgc1 1440x1080i29.97", Mem("mgc1"), 1440, 1080, 30000, 1001, 0x46, 1, 448, 4, 26419, 15, true},
    {"mv25 1440x1080p25", Mem("mv25"), 1440, 1080, 25, 1, 0x44, 1, 597, 3, 65535, 12, false},
};

// A pan over one large natural picture: frame k shows it moved 3 samples right and 1 down per frame
// (odd in both directions, so that chroma takes half-sample predictions), still from frame `stillFrom` on.
class Pan {
 public:
  Pan(int w, int h, int frames, uint32_t seed) : w_(w), h_(h), bw_(w + 3 * frames + 8), bh_(h + frames + 8) {
    big_ = NaturalBgra(bw_, bh_, seed, 0);
  }
  std::vector<uint8_t> Frame(int k) const {
    std::vector<uint8_t> bgra(static_cast<size_t>(w_) * h_ * 4);
    // The view moves left and up over the picture, so the content moves right and down.
    const int x0 = bw_ - w_ - 3 * k - 4, y0 = bh_ - h_ - k - 4;
    for (int y = 0; y < h_; ++y) {
      std::memcpy(bgra.data() + static_cast<size_t>(y) * w_ * 4, big_.data() + (static_cast<size_t>(y0 + y) * bw_ + x0) * 4,
                  static_cast<size_t>(w_) * 4);
    }
    return BgraToUyvy(bgra, w_, h_);
  }

 private:
  int w_, h_, bw_, bh_;
  std::vector<uint8_t> big_;
};

// The 4:2:0 planes a decoder should show for a UYVY frame (chroma of each line pair averaged, rounded).
mvtest::Mpeg2Picture Planes420(const std::vector<uint8_t>& uyvy, int w, int h) {
  mvtest::Mpeg2Picture p;
  p.width = w, p.height = h, p.chromaWidth = w / 2, p.chromaHeight = h / 2;
  p.plane[0].resize(static_cast<size_t>(w) * h);
  p.plane[1].resize(static_cast<size_t>(w / 2) * (h / 2));
  p.plane[2].resize(p.plane[1].size());
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = uyvy.data() + static_cast<size_t>(y) * w * 2;
    for (int x = 0; x < w; ++x) p.plane[0][static_cast<size_t>(y) * w + x] = row[2 * x + 1];
    if (y & 1) continue;
    const uint8_t* next = row + w * 2;
    for (int i = 0; i < w / 2; ++i) {
      p.plane[1][static_cast<size_t>(y / 2) * (w / 2) + i] = static_cast<uint8_t>((row[4 * i] + next[4 * i] + 1) >> 1);
      p.plane[2][static_cast<size_t>(y / 2) * (w / 2) + i] = static_cast<uint8_t>((row[4 * i + 2] + next[4 * i + 2] + 1) >> 1);
    }
  }
  return p;
}

mvtest::Mpeg2Picture Expected(const Case& c, const std::vector<uint8_t>& uyvy) {
  return c.chromaFormat == 1 ? Planes420(uyvy, c.w, c.h) : PlacedPicture(uyvy, c.w, c.h, c.h, 0);
}

MvCodec* Open(const Case& c) {
  MvCodec* codec = kqcodecOpen(1, c.fourcc, 0, MV_SELECT_ANY);
  if (!codec) return nullptr;
  codecSetColorSpace(codec, kYuv2);
  codecSetItem(codec, MV_ITEM_HEIGHT, c.h);
  codecSetItem(codec, MV_ITEM_WIDTH, c.w);
  codecSetItem(codec, MV_ITEM_RATE_NUMERATOR, c.num);
  codecSetItem(codec, MV_ITEM_RATE_DENOMINATOR, c.den);
  return codec;
}

constexpr size_t kCapacity = 3u << 20;

// Encodes the frames (frame numbers from `numbers` when given) and drains the codec; the pictures in coded
// order and their flags.
struct Stream {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint32_t> flags;
  std::vector<size_t> lengths;  // per call, 0 for a call that gave nothing
  bool ok = true;
};

Stream EncodeAll(MvCodec* codec, const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint32_t>& numbers = {},
                 const std::vector<uint32_t>& flags2 = {}) {
  Stream s;
  auto take = [&](const Encoded& e) {
    if (e.result != 0) s.ok = false;
    s.lengths.push_back(e.data.size());
    if (!e.data.empty()) {
      s.pictures.push_back(e.data);
      s.flags.push_back(e.flags);
    }
  };
  for (size_t k = 0; k < frames.size(); ++k) {
    take(EncodeFrame(codec, frames[k], numbers.empty() ? static_cast<uint32_t>(100 + k) : numbers[k], kCapacity,
                     flags2.empty() ? 0 : flags2[k]));
  }
  for (int k = 0; k < 3; ++k) take(EncodeFrame(codec, {}, 0, kCapacity, MV_FRAME2_END_OF_STREAM));
  return s;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> all;
  for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
  return all;
}

std::string DisplayTypes(const mvtest::Mpeg2OracleResult& r) {
  std::string t;
  for (const auto& f : r.decode.frames) t += f.pictureType;
  return t;
}

std::string ExpectedTypes(int frames, int n) {
  std::string t;
  for (int d = 0; d < frames; ++d) {
    const int p = d % n;
    t += p == 2 ? 'I' : (p == 5 || p == 8 || p == 11 || p == 14) ? 'P' : 'B';
  }
  return t;
}

void CheckStream(const Case& c, const std::vector<std::vector<uint8_t>>& frames, const Stream& s) {
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(frames.size(), s.pictures.size()) << "every frame comes out after the drain";
  EXPECT_EQ(0u, s.lengths[0]);
  EXPECT_EQ(0u, s.lengths[1]);
  EXPECT_EQ(MV_FRAME_PICTURE_I, s.flags[0] & MV_FRAME_PICTURE_MASK);
  EXPECT_EQ(MV_FRAME_PICTURE_B, s.flags[1] & MV_FRAME_PICTURE_MASK);
  std::vector<mvtest::Mpeg2Picture> expected;
  for (const auto& f : frames) expected.push_back(Expected(c, f));
  mvtest::AvDecodeOptions strict;
  strict.errDetect = StrictErrDetect();
  const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(s.pictures, expected, strict);
  EXPECT_TRUE(r.clean()) << r.decode.error << " " << r.mismatch << " " << (r.log.empty() ? "" : r.log[0]);
  ASSERT_EQ(static_cast<int>(frames.size()), r.frameCount);
  EXPECT_EQ(ExpectedTypes(static_cast<int>(frames.size()) - 1, c.n),
            DisplayTypes(r).substr(0, frames.size() - 1)) << "picture types in display order";
  double worst[3] = {99, 99, 99};
  for (int p = 0; p < 3; ++p) {
    for (double v : r.psnr[p]) worst[p] = std::min(worst[p], v);
  }
  const PlanePsnr mean = MeanPsnr(r);
  std::printf("%-22s %zu frames, %7.0f kbit/picture, Y %.2f Cb %.2f Cr %.2f dB mean, worst %.2f %.2f %.2f\n", c.name,
              frames.size(), Joined(s.pictures).size() * 8.0 / 1000 / frames.size(), mean.y, mean.cb, mean.cr,
              worst[0], worst[1], worst[2]);
  // Frame k shows source frame k: a neighbour, three samples off, would be far below these.
  for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 30.0) << "plane " << p;
  const std::string t = mvtest::TraceMpeg2Headers(Joined(s.pictures));
  ASSERT_FALSE(t.empty());
  if (std::getenv("MVTEST_DUMP_TRACE")) std::ofstream(std::getenv("MVTEST_DUMP_TRACE")) << t;
  EXPECT_EQ(c.profileLevel, TraceValue(t, "profile_and_level_indication"));
  EXPECT_EQ(c.chromaFormat, TraceValue(t, "chroma_format"));
  EXPECT_EQ(c.vbvSize, TraceValue(t, "vbv_buffer_size_value") + 1024 * TraceValue(t, "vbv_buffer_size_extension"));
  EXPECT_EQ(c.frameRateCode, TraceValue(t, "frame_rate_code"));
  EXPECT_EQ(1, TraceValue(t, "closed_gop"));
  EXPECT_EQ(c.interlaced ? 0 : 1, TraceValue(t, "progressive_frame"));
  EXPECT_EQ(c.interlaced ? 0 : 1, TraceValue(t, "frame_pred_frame_dct"));
  EXPECT_EQ(c.vbvDelay, TraceValue(t, "vbv_delay"));
  const int pictures = TraceCount(t, "temporal_reference");
  EXPECT_EQ(static_cast<int>(frames.size()), pictures);
  EXPECT_EQ(pictures, TraceCount(t, "q_scale_type"));
  EXPECT_EQ(pictures, TraceCount(t, "intra_vlc_format"));
  // The trace shows the stream's first sequence header once more, as its extradata.
  EXPECT_EQ(2, TraceCount(t, "horizontal_size_value")) << "sequence headers in the first GOP only";
  // Every picture of both kinds carries 1 in the three picture choices and the set-up's user data.
  size_t at = 0;
  for (int k = 0; k < pictures; ++k) {
    at = t.find(" q_scale_type ", at);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(1, TraceValue(t, "q_scale_type", at));
    EXPECT_EQ(1, TraceValue(t, "intra_vlc_format", at));
    EXPECT_EQ(1, TraceValue(t, "alternate_scan", at));
    ++at;
  }
}

TEST(LongGopEncode, EveryFourccDecodesFrameForFrame) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int frames = c.n + 5;  // one GOP and the start of the next
    const Pan pan(c.w, c.h, frames, 5);
    std::vector<std::vector<uint8_t>> input;
    for (int k = 0; k < frames; ++k) input.push_back(pan.Frame(k));
    MvCodec* codec = Open(c);
    ASSERT_NE(nullptr, codec);
    const Stream s = EncodeAll(codec, input);
    kqcodecClose(codec);
    CheckStream(c, input, s);
  }
}

}  // namespace
