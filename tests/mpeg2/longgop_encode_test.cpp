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
  EXPECT_EQ(pictures, TraceCount(t, "user_data_start_code")) << "the set-up's user data in every picture";
  EXPECT_EQ(149, TraceValue(t, "user_data[4]"));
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

namespace {

const Case& CaseNamed(const char* prefix) {
  for (const Case& c : kCases) {
    if (std::strncmp(c.name, prefix, std::strlen(prefix)) == 0) return c;
  }
  return kCases[0];
}

std::vector<std::vector<uint8_t>> PanFrames(const Case& c, int frames, int moving, uint32_t seed) {
  const Pan pan(c.w, c.h, moving, seed);
  std::vector<std::vector<uint8_t>> input;
  for (int k = 0; k < frames; ++k) input.push_back(pan.Frame(std::min(k, moving - 1)));
  return input;
}

// The engine's reconstruction of each anchor, cropped to the picture, by display index.
struct AnchorCopies {
  int w = 0, h = 0, chromaW = 0, chromaH = 0;
  std::map<int32_t, mvtest::Mpeg2Picture> pictures;
  static void Take(void* context, const mv::mpeg2::MpgCodingState* s, int32_t display) {
    auto* self = static_cast<AnchorCopies*>(context);
    mvtest::Mpeg2Picture p;
    p.width = self->w, p.height = self->h, p.chromaWidth = self->chromaW, p.chromaHeight = self->chromaH;
    const int widths[3] = {self->w, self->chromaW, self->chromaW}, heights[3] = {self->h, self->chromaH, self->chromaH};
    const int strides[3] = {s->lumaStride, s->chromaStride, s->chromaStride};
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < heights[c]; ++y) {
        const uint8_t* row = s->bwdRef[c] + static_cast<size_t>(y) * strides[c];
        p.plane[c].insert(p.plane[c].end(), row, row + widths[c]);
      }
    }
    self->pictures[display] = std::move(p);
  }
};

TEST(LongGopEncode, EngineAnchorsAgreeWithTheDecoderAlongTheGop) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  for (const char* name : {"xd5b", "xdvf"}) {
    const Case& c = CaseNamed(name);
    SCOPED_TRACE(c.name);
    const int frames = c.n + 4;
    const auto input = PanFrames(c, frames, frames, 9);
    AnchorCopies anchors;
    anchors.w = c.w, anchors.h = c.h, anchors.chromaW = c.w / 2, anchors.chromaH = c.chromaFormat == 1 ? c.h / 2 : c.h;
    mv::mpeg2::SetAnchorHook(&AnchorCopies::Take, &anchors);
    MvCodec* codec = Open(c);
    ASSERT_NE(nullptr, codec);
    const Stream s = EncodeAll(codec, input);
    kqcodecClose(codec);
    mv::mpeg2::SetAnchorHook(nullptr, nullptr);
    ASSERT_TRUE(s.ok);
    std::vector<mvtest::Mpeg2Picture> expected(input.size());
    for (const auto& [display, picture] : anchors.pictures) expected[static_cast<size_t>(display)] = picture;
    // Only the anchors are compared (the others stay empty and are skipped).
    const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(s.pictures, expected);
    ASSERT_EQ(frames, r.frameCount);
    ASSERT_GE(anchors.pictures.size(), 5u) << "the I picture and the P pictures of a GOP and the next I";
    for (const auto& [display, picture] : anchors.pictures) {
      const auto& f = r.decode.frames[static_cast<size_t>(display)];
      for (int p = 0; p < 3; ++p) {
        std::vector<uint8_t> decoded(f.plane[p].begin(), f.plane[p].end());
        const double psnr = mvtest::Psnr(decoded.data(), picture.plane[p].data(), decoded.size());
        EXPECT_GE(psnr, 50.0) << "anchor " << display << " plane " << p;
        if (display == anchors.pictures.rbegin()->first || p == 1) {
          std::printf("%s anchor %2d plane %d: %.2f dB\n", name, display, p, psnr);
        }
      }
    }
  }
}

// A still process-wide setting for the slice workers while a block runs.
class SliceThreadsSetting {
 public:
  explicit SliceThreadsSetting(const char* value) {
    if (const char* old = std::getenv("MPG_SLICE_THREADS")) had_ = true, old_ = old;
    if (value) {
      setenv("MPG_SLICE_THREADS", value, 1);
    } else {
      unsetenv("MPG_SLICE_THREADS");
    }
  }
  ~SliceThreadsSetting() {
    if (had_) {
      setenv("MPG_SLICE_THREADS", old_.c_str(), 1);
    } else {
      unsetenv("MPG_SLICE_THREADS");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

int ThreadsNamed(const std::string& name) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++n;
  }
  closedir(d);
  return n;
}

TEST(LongGopEncode, OutputIsTheSameForAnyWorkerCount) {
  const Case& c = CaseNamed("xd5b");
  const auto input = PanFrames(c, 7, 7, 21);
  std::vector<uint8_t> reference;
  for (const char* threads : {"1", "3", "8", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(threads ? threads : "default");
    const SliceThreadsSetting setting(threads);
    MvCodec* codec = Open(c);
    ASSERT_NE(nullptr, codec);
    Stream s;
    for (size_t k = 0; k < input.size(); ++k) {
      const Encoded e = EncodeFrame(codec, input[k], static_cast<uint32_t>(k), kCapacity);
      ASSERT_EQ(0u, e.result);
      if (!e.data.empty()) s.pictures.push_back(e.data);
      if (threads && std::string(threads) == "3" && k == 3) {
        EXPECT_EQ(3, ThreadsNamed("MpgSliceWorker")) << "the workers show their name in the task list";
      }
    }
    for (int k = 0; k < 2; ++k) s.pictures.push_back(EncodeFrame(codec, {}, 0, kCapacity).data);
    kqcodecClose(codec);
    EXPECT_EQ(0, ThreadsNamed("MpgSliceWorker")) << "closing the codec ends its workers";
    const std::vector<uint8_t> all = Joined(s.pictures);
    if (reference.empty()) {
      reference = all;
    } else {
      EXPECT_TRUE(all == reference) << "stream differs from the one-worker stream";
    }
  }
}

// Sequencing cases on the smallest FOURCC size: frame numbers that jump, repeat or restart, drains after
// every short length, and restarts with frames held.
struct SequenceCase {
  const char* name;
  int frames;
  std::vector<uint32_t> numbers;  // empty: 0, 1, 2, ...
  std::vector<int> restarts;      // frames that carry the restart flag
  int sequenceHeaders;            // in the stream, besides the trace's extradata copy
};

TEST(LongGopEncode, GapsRepeatsRestartsAndDrainsLoseNoFrame) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  const Case& c = CaseNamed("xd59");
  const SequenceCase cases[] = {
      {"one frame", 1, {}, {}, 1},
      {"two frames", 2, {}, {}, 1},
      {"three frames", 3, {}, {}, 1},
      {"four frames", 4, {}, {}, 1},
      {"five frames", 5, {}, {}, 1},
      {"seven frames", 7, {}, {}, 1},
      {"a GOP and two", 17, {}, {}, 1},
      {"gaps and repeats", 9, {40, 41, 41, 90, 7, 7, 7, 1000, 3}, {}, 1},
      {"restart with two held", 10, {}, {7}, 2},
      {"restart with one held", 11, {}, {6}, 2},
      {"restart at once", 9, {}, {0, 2}, 2},
      {"restart twice", 12, {}, {4, 5}, 3},
  };
  const auto pan = PanFrames(c, 17, 17, 3);
  for (const SequenceCase& q : cases) {
    SCOPED_TRACE(q.name);
    std::vector<std::vector<uint8_t>> input(pan.begin(), pan.begin() + q.frames);
    std::vector<uint32_t> flags2(input.size(), 0);
    for (int k : q.restarts) flags2[static_cast<size_t>(k)] = MV_FRAME2_RESTART;
    MvCodec* codec = Open(c);
    ASSERT_NE(nullptr, codec);
    const Stream s = EncodeAll(codec, input, q.numbers, flags2);
    kqcodecClose(codec);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(input.size(), s.pictures.size()) << "every frame comes out";
    std::vector<mvtest::Mpeg2Picture> expected;
    for (const auto& f : input) expected.push_back(Expected(c, f));
    mvtest::AvDecodeOptions strict;
    strict.errDetect = StrictErrDetect();
    const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(s.pictures, expected, strict);
    EXPECT_TRUE(r.clean()) << r.decode.error << " " << r.mismatch << " " << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(q.frames, r.frameCount);
    for (int p = 0; p < 3; ++p) {
      for (size_t k = 0; k < r.psnr[p].size(); ++k) EXPECT_GT(r.psnr[p][k], 30.0) << "frame " << k << " plane " << p;
    }
    const std::string t = mvtest::TraceMpeg2Headers(Joined(s.pictures));
    EXPECT_EQ(q.sequenceHeaders + 1, TraceCount(t, "horizontal_size_value"));
  }
}

TEST(LongGopEncode, FirstCallsHoldAndTheDrainEndsTheStream) {
  const Case& c = CaseNamed("xd59");
  const auto input = PanFrames(c, 4, 4, 8);
  MvCodec* codec = Open(c);
  ASSERT_NE(nullptr, codec);
  const uint32_t types[] = {0, 0, MV_FRAME_PICTURE_I, MV_FRAME_PICTURE_B};
  for (int k = 0; k < 4; ++k) {
    const Encoded e = EncodeFrame(codec, input[static_cast<size_t>(k)], 500 + k, kCapacity);
    ASSERT_EQ(0u, e.result);
    EXPECT_EQ(types[k] != 0, !e.data.empty()) << "call " << k;
    if (types[k]) {
      EXPECT_EQ(types[k], e.flags & MV_FRAME_PICTURE_MASK) << "call " << k;
    }
  }
  // Held now: display 1 (a B picture of the I picture already coded) and 3. The drain codes 1 first, then
  // 3 as the closing P picture, then nothing; the end-of-stream flag passes once nothing is held.
  std::vector<uint8_t> out(kCapacity);
  const uint32_t drained[] = {MV_FRAME_PICTURE_B, MV_FRAME_PICTURE_P, 0};
  for (int k = 0; k < 3; ++k) {
    DFRAME s{}, d{};
    s.record_size = d.record_size = sizeof(DFRAME);
    s.flags2 = MV_FRAME2_END_OF_STREAM;
    d.buffer = out.data();
    d.buffer_size = static_cast<uint32_t>(out.size());
    ASSERT_EQ(0u, codecConvert(codec, &s, &d));
    EXPECT_EQ(drained[k] != 0, d.data_length != 0) << "drain " << k;
    if (drained[k]) {
      EXPECT_EQ(drained[k], d.flags & MV_FRAME_PICTURE_MASK);
    }
    EXPECT_EQ(k >= 1 ? MV_FRAME2_END_OF_STREAM : 0u, d.flags2 & MV_FRAME2_END_OF_STREAM) << "drain " << k;
  }
  kqcodecClose(codec);
}

TEST(LongGopEncode, RateOverWholeGopsFollowsTheTargets) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  const Case& c = CaseNamed("xd5b");
  // 60 frames: a pan of 45 and a still stretch of 15; four whole GOPs of 15.
  const auto input = PanFrames(c, 60, 45, 17);
  MvCodec* codec = Open(c);
  ASSERT_NE(nullptr, codec);
  const Stream s = EncodeAll(codec, input);
  kqcodecClose(codec);
  CheckStream(c, input, s);
  double bits = 0;
  for (const auto& p : s.pictures) bits += 8.0 * p.size();
  // The targets: 2 R / f for I pictures and R / f for the others, at the set-up's 30 pictures a second.
  const double target = 46500000.0 / 30.0 * 16.0 / 15.0;
  const double perPicture = bits / 60.0;
  std::printf("xd5b 60 frames: %.0f bits a picture against %.0f (%.1f%%)\n", perPicture, target, 100.0 * perPicture / target);
  EXPECT_NEAR(perPicture, target, 0.1 * target);
}

}  // namespace

namespace {

TEST(LongGopEncode, BgraInputCodesTheColourLayersPicture) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  for (const char* name : {"xd59", "xdv9"}) {
    const Case& c = CaseNamed(name);
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> bgra;
    std::vector<mvtest::Mpeg2Picture> expected;
    for (int k = 0; k < 4; ++k) {
      bgra.push_back(NaturalBgra(c.w, c.h, 30, k));
      expected.push_back(Expected(c, BgraToUyvy(bgra.back(), c.w, c.h)));
    }
    MvCodec* codec = kqcodecOpen(1, c.fourcc, 0, MV_SELECT_ANY);
    ASSERT_NE(nullptr, codec);
    codecSetColorSpace(codec, Mem("BGRA"));
    codecSetItem(codec, MV_ITEM_HEIGHT, c.h);
    codecSetItem(codec, MV_ITEM_WIDTH, c.w);
    codecSetItem(codec, MV_ITEM_RATE_NUMERATOR, c.num);
    codecSetItem(codec, MV_ITEM_RATE_DENOMINATOR, c.den);
    const Stream s = EncodeAll(codec, bgra);
    kqcodecClose(codec);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(4u, s.pictures.size());
    const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(s.pictures, expected);
    ASSERT_EQ(4, r.frameCount);
    const PlanePsnr p = MeanPsnr(r);
    EXPECT_GT(p.y, 35.0);
    EXPECT_GT(p.cb, 35.0);
    EXPECT_GT(p.cr, 35.0);
  }
}

}  // namespace

namespace {

// A closed GOP's two leading B pictures have only the I picture after them to predict from. After a
// restart the forward reference still holds the last sequence's anchor; leading frames equal to it would
// be predicted from it perfectly, which a decoder starting at the new sequence cannot do.
TEST(LongGopEncode, ClosedGopPredictsItsLeadingBPicturesBackward) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  const Case& c = CaseNamed("xd59");
  const auto first = PanFrames(c, 3, 3, 44);
  const auto other = PanFrames(c, 4, 4, 45);
  const std::vector<std::vector<uint8_t>> second = {first[2], first[2], other[2], other[3]};
  MvCodec* codec = Open(c);
  ASSERT_NE(nullptr, codec);
  ASSERT_TRUE(EncodeAll(codec, first).ok);
  const Stream s = EncodeAll(codec, second, {}, {MV_FRAME2_RESTART, 0, 0, 0});
  kqcodecClose(codec);
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(4u, s.pictures.size());
  std::vector<mvtest::Mpeg2Picture> expected;
  for (const auto& f : second) expected.push_back(Expected(c, f));
  const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2(s.pictures, expected);
  ASSERT_EQ(4, r.frameCount);
  for (int k = 0; k < 2; ++k) {
    for (int p = 0; p < 3; ++p) EXPECT_GT(r.psnr[p][static_cast<size_t>(k)], 30.0) << "frame " << k << " plane " << p;
  }
}

TEST(LongGopEncode, APictureLargerThanItsDestinationFails) {
  const Case& c = CaseNamed("xd5b");
  const auto input = PanFrames(c, 3, 3, 2);
  MvCodec* codec = Open(c);
  ASSERT_NE(nullptr, codec);
  EXPECT_EQ(0u, EncodeFrame(codec, input[0], 0, 100000).result);
  EXPECT_EQ(0u, EncodeFrame(codec, input[1], 1, 100000).result);
  EXPECT_EQ(0xFFFFFFFFu, EncodeFrame(codec, input[2], 2, 100000).result) << "the I picture does not fit 100000 bytes";
  kqcodecClose(codec);
}

}  // namespace

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The coded bytes of a short pan are pinned: work on the encoder's speed (kernels, workers, the picture's
// loading) must leave every coding decision as it was. A change that means to alter the output records the
// new digests here, with the reason, in the same commit.
TEST(LongGopEncode, OutputMatchesTheRecordedStreams) {
  struct Pinned {
    const char* name;
    bool bgra;
    const char* threads;
    size_t bytes;
    uint64_t digest;
  } pinned[] = {
      {"xd5b", false, "1", 1471914, 0x825c740c2ca07553ull},
      {"xd5b", false, "8", 1471914, 0x825c740c2ca07553ull},
      {"xdvf", false, "1", 1107532, 0xeba079e467d57812ull},
      {"xdvf", false, "3", 1107532, 0xeba079e467d57812ull},
      {"xd59", true, "1", 754402, 0x6219b0ad5214ae55ull},
      {"xdv9", true, "4", 567162, 0xd259ada623f50020ull},
  };
  for (const Pinned& k : pinned) {
    const Case& c = CaseNamed(k.name);
    SCOPED_TRACE(std::string(c.name) + (k.bgra ? " BGRA" : " UYVY") + ", workers " + k.threads);
    std::vector<std::vector<uint8_t>> input;
    if (k.bgra) {
      for (int f = 0; f < 7; ++f) input.push_back(NaturalBgra(c.w, c.h, 61, f));
    } else {
      input = PanFrames(c, 7, 7, 60);
    }
    const SliceThreadsSetting setting(k.threads);
    MvCodec* codec = kqcodecOpen(1, c.fourcc, 0, MV_SELECT_ANY);
    ASSERT_NE(nullptr, codec);
    codecSetColorSpace(codec, k.bgra ? Mem("BGRA") : kYuv2);
    codecSetItem(codec, MV_ITEM_HEIGHT, c.h);
    codecSetItem(codec, MV_ITEM_WIDTH, c.w);
    codecSetItem(codec, MV_ITEM_RATE_NUMERATOR, c.num);
    codecSetItem(codec, MV_ITEM_RATE_DENOMINATOR, c.den);
    const Stream s = EncodeAll(codec, input);
    kqcodecClose(codec);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(input.size(), s.pictures.size());
    const std::vector<uint8_t> all = Joined(s.pictures);
    EXPECT_EQ(k.bytes, all.size());
    EXPECT_EQ(k.digest, Fnv1a(all)) << std::hex << "0x" << Fnv1a(all);
  }
}

}  // namespace
