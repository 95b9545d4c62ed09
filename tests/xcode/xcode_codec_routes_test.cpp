// The transcode step through the codec families whose libraries load at run time (DNxHR, AVC-Intra) and
// through MPEG-2: host pictures encoded by xcodeConvert decode cleanly in FFmpeg, and the same frames
// decoded by xcodeConvert agree with FFmpeg's decode. The camera RAW routes (Sony RAW and Canon RAW through
// their test doubles, the Bayer codec's V-Log development into 'ACS2') give what the codec gives through
// the codec functions with the same set-up. The frame heap is back where it was after every call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "tests/bayer/codec_support.h"
#include "tests/canonraw/canon_double.h"
#include "tests/sonyraw/sony_double.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }
constexpr uint32_t k2vuy = 0x32767579u;
constexpr uint32_t kV210 = 0x76323130u;

QLXVIDEO Record(uint32_t fourcc, int32_t w, int32_t h, uint16_t bits, uint32_t num, uint32_t den) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.planes = 1;
  r.bit_count = bits;
  r.fourcc = fourcc;
  r.fourcc2 = fourcc;
  r.rate_numerator = num;
  r.rate_denominator = den;
  return r;
}

struct Frame {
  std::unique_ptr<DFRAME> f{new DFRAME{}};
  std::vector<uint8_t> buffer;
  explicit Frame(size_t capacity, const std::vector<uint8_t>& data = {}) : buffer(capacity) {
    f->record_size = sizeof(DFRAME);
    if (!data.empty()) std::memcpy(buffer.data(), data.data(), std::min(data.size(), capacity));
    f->buffer = buffer.data();
    f->buffer_size = static_cast<uint32_t>(capacity);
    f->data_length = static_cast<uint32_t>(std::min(data.size(), capacity));
  }
  std::vector<uint8_t> bytes() const { return {f->buffer, f->buffer + f->data_length}; }
};

// A transcode context for one pair, closed (and the frame heap checked) at the end of the scope.
class Transcoder {
 public:
  Transcoder(QLXVIDEO s, QLXVIDEO d) : live_(mvFrameHeapLiveCount()) { x_ = xcodeOpenFlags(&s, &d, 0); }
  ~Transcoder() {
    if (x_) {
      EXPECT_EQ(xcodeClose(x_), 0u);
    }
    EXPECT_EQ(mvFrameHeapLiveCount(), live_);
  }
  explicit operator bool() const { return x_ != nullptr; }
  XCODE* get() const { return x_; }
  // Converts until a frame comes out (decoders and encoders may hold pictures back), at most `calls` times.
  uint32_t Until(Frame& in, Frame& out, int calls = 8) {
    for (int i = 0; i < calls; ++i) {
      out.f->data_length = 0;
      in.f->header.frame_number = next_frame_++;
      DFRAME* a = in.f.get();
      DFRAME* b = out.f.get();
      const uint32_t r = xcodeConvert(x_, &a, &b);
      EXPECT_EQ(mvFrameHeapLiveCount(), live_);
      if (r != 0 || out.f->data_length != 0) return r;
    }
    return 0;
  }

 private:
  XCODE* x_ = nullptr;
  uint32_t live_;
  uint32_t next_frame_ = 0;
};

class XcodeCodecRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    kqCFGClose(kKQConfigRoot, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
  }
  void TearDown() override { kqCFGClose(kKQConfigRoot, 1); }
  mvtest::ScratchDir dir_;
};

// 8-bit 4:2:2 (Cb Y0 Cr Y1) against a decoded frame of FFmpeg, brought to 8 bits by rounding: the largest
// difference over every sample.
int WorstAgainst(const std::vector<uint8_t>& uyvy, const mvtest::AvDecodedFrame& f, int w, int h) {
  const int shift = f.depth - 8;
  auto eight = [&](int c, int x, int y) {
    const int v = f.plane[c][size_t(y) * f.planeWidth[c] + x];
    return shift > 0 ? std::min(255, (v + (1 << (shift - 1))) >> shift) : v;
  };
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = uyvy.data() + (size_t(y) * w + x) * 2;
      worst = std::max(worst, std::abs(p[1] - eight(0, x, y)));
      const int chroma = (x & 1) ? 2 : 1;
      worst = std::max(worst, std::abs(p[0] - eight(chroma, x >> f.log2ChromaW, y >> f.log2ChromaH)));
    }
  return worst;
}

// Host pictures into DNxHR, AVC-Intra and MPEG-2 (IMX) frames through the encode-only route; FFmpeg decodes
// them cleanly; the decode-only route brings them back to '2vuy' within a code of FFmpeg's own decode.
TEST_F(XcodeCodecRoutes, EncodeAndDecodeAgainstFfmpeg) {
  struct Case {
    const char* fourcc;
    int w, h;
    uint32_t host;  // the encoder's source format
    uint32_t num, den;
    const char* decoder;
    int tolerance;  // codes at 8 bits between our decode and FFmpeg's
  };
  const Case cases[] = {
      {"dnrh", 960, 540, k2vuy, 25, 1, "dnxhd", 1},
      {"AVdn", 1280, 720, k2vuy, 25, 1, "dnxhd", 1},
      // The factory decodes the 2K / 4K code of AVC-Intra (the 1080 and 720 codes are encoded only).
      {"avc4", 2048, 1080, kV210, 25, 1, "h264", 1},
      {"mx5n", 720, 512, k2vuy, 30000, 1001, "mpeg2video", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    const uint32_t fourcc = MvFourcc(*reinterpret_cast<const char(*)[5]>(c.fourcc));
    const auto rgb = mvtest::NaturalPictureRgb16(c.w, c.h, 23);
    const auto pic = mvtest::prores::MakeSource(c.host == kV210 ? F("v210") : F("2vuy"), rgb, c.w, c.h, 3).bytes;
    std::vector<uint8_t> coded;
    {
      Transcoder x(Record(c.host, c.w, c.h, c.host == kV210 ? 20 : 16, c.num, c.den),
                   Record(fourcc, c.w, c.h, 24, c.num, c.den));
      ASSERT_TRUE(x) << "pair refused";
      Frame in(pic.size(), pic), out(16 << 20);
      ASSERT_EQ(x.Until(in, out), 0u);
      ASSERT_GT(out.f->data_length, 0u);
      coded = out.bytes();
    }
    mvtest::AvDecodeOptions options;
    options.width = c.w;
    options.height = c.h;
    const auto ref = mvtest::DecodeWithLibavcodec(c.decoder, {coded}, options);
    EXPECT_TRUE(ref.clean()) << ref.error;
    ASSERT_FALSE(ref.frames.empty()) << ref.error;
    const auto& f = ref.frames[0];
    EXPECT_EQ(f.width, c.w);
    ASSERT_GE(f.height, c.h);
    // The picture survives the coding.
    std::vector<uint8_t> luma(size_t(c.w) * c.h), want(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        luma[size_t(y) * c.w + x] = uint8_t(f.plane[0][size_t(y) * f.planeWidth[0] + x] >> (f.depth - 8));
        want[size_t(y) * c.w + x] =
            c.host == kV210 ? uint8_t(rgb[(size_t(y) * c.w + x) * 3 + 1] >> 8) : pic[(size_t(y) * c.w + x) * 2 + 1];
      }
    if (c.host == k2vuy) {
      EXPECT_GT(mvtest::Psnr(luma.data(), want.data(), luma.size()), 30.0);
    }

    // Back through the decode-only route.
    Transcoder back(Record(fourcc, c.w, c.h, 24, c.num, c.den), Record(k2vuy, c.w, c.h, 16, c.num, c.den));
    ASSERT_TRUE(back) << "pair refused";
    Frame in(coded.size(), coded), out(size_t(c.w) * c.h * 2 + 65536);
    ASSERT_EQ(back.Until(in, out), 0u);
    ASSERT_EQ(out.f->data_length, size_t(c.w) * c.h * 2);
    EXPECT_LE(WorstAgainst(out.buffer, f, c.w, c.h), c.tolerance);

    // Damaged frames on a fresh decode route: a truncated frame and one of random bytes after its first
    // 64 give an error code or a concealed picture, never more than the picture (AddressSanitizer runs
    // this too).
    mvtest::Rng rng(29);
    for (int damage = 0; damage < 2; ++damage) {
      std::vector<uint8_t> bad(coded.begin(), coded.begin() + (damage == 0 ? coded.size() / 3 : coded.size()));
      if (damage == 1)
        for (size_t i = 64; i < bad.size(); ++i) bad[i] = uint8_t(rng.Next());
      Transcoder broken(Record(fourcc, c.w, c.h, 24, c.num, c.den), Record(k2vuy, c.w, c.h, 16, c.num, c.den));
      ASSERT_TRUE(broken);
      Frame damaged(bad.size(), bad), picture(size_t(c.w) * c.h * 2 + 65536);
      const uint32_t r = broken.Until(damaged, picture, 2);
      if (r == 0) {
        EXPECT_LE(picture.f->data_length, size_t(c.w) * c.h * 2) << damage;
      }
    }
  }
}

// The RAW routes develop as the codec does through the codec functions, set up alike.
struct RawCase {
  const char* name;
  uint32_t source, target;
  int w, h;
  uint16_t bits;
  std::vector<uint8_t> frame;
  size_t out_bytes;
  uint32_t codec_colour_space;  // what the codec is given for the same output
  int out_w, out_h;
};

std::vector<uint8_t> DevelopThroughCodec(const RawCase& c, int mode) {
  MvCodec* codec = kqcodecOpen(0, c.source, 0, MV_SELECT_ANY);
  EXPECT_NE(codec, nullptr);
  if (!codec) return {};
  codecSetItem(codec, MV_ITEM_WIDTH, c.w);
  codecSetItem(codec, MV_ITEM_HEIGHT, c.h);
  codecSetItem(codec, MV_ITEM_BIT_DEPTH, c.bits);
  if (mode >= 0) codecSetItem(codec, 30, mode);
  codecSetColorSpace(codec, c.codec_colour_space);
  Frame in(c.frame.size(), c.frame), out(c.out_bytes);
  EXPECT_EQ(codecConvert(codec, in.f.get(), out.f.get()), 0u);
  kqcodecClose(codec);
  return out.bytes();
}

TEST_F(XcodeCodecRoutes, RawRoutesDevelopAsTheCodecDoes) {
  const int w = 64, h = 32;
  const auto rgba = mvtest::NaturalPictureRgb16(w, h, 31, 0, true);
  const auto hd = mvtest::NaturalPictureRgb16(1920, 1080, 33, 0, true);
  const auto mosaic = bayertest::Mosaic(w, h, 1, 16, 5);
  std::vector<RawCase> cases = {
      {"Sony RAW to 2vuy", F("SF65"), k2vuy, w, h, 16, SonyTestFrame(w, h, rgba.data()), size_t(w) * h * 2, k2vuy, w, h},
      {"Sony RAW to v210", F("SF65"), kV210, w, h, 16, SonyTestFrame(w, h, rgba.data()), size_t(w) * h * 4, kV210, w,
       h},
      {"Sony RAW to the HD raster", F("SF65"), 0, 1920, 1080, 16, SonyTestFrame(1920, 1080, hd.data()),
       size_t(1920) * 1080 * 4, F("AVd0"), 1920, 1080},
      {"Canon RAW to v210", F("CRAW"), kV210, w, h, 16, CanonTestFrame(w, h, rgba.data()), size_t(w) * h * 4, kV210, w,
       h},
      {"Canon RAW to 2vuy", F("CRAW"), k2vuy, w, h, 16, CanonTestFrame(w, h, rgba.data()), size_t(w) * h * 2, k2vuy, w,
       h},
      {"Bayer V-Log to ACS2", 0x52594243u /* CBYR */, F("ACS2"), w, h, 16, bayertest::PackWords(mosaic, false),
       size_t(w) * h * 8, F("ACS2"), w, h},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool bayer = c.source == 0x52594243u;
    const std::vector<uint8_t> want = DevelopThroughCodec(c, -1);
    ASSERT_FALSE(want.empty());
    Transcoder x(Record(c.source, c.w, c.h, c.bits, 25, 1),
                 Record(c.target, c.out_w, c.out_h, c.target == 0 ? 32 : 48, 25, 1));
    ASSERT_TRUE(x) << "pair refused";
    Frame in(c.frame.size(), c.frame), out(c.out_bytes + 4096);
    ASSERT_EQ(x.Until(in, out, 1), 0u);
    EXPECT_EQ(out.bytes(), want);
    if (bayer) {
      // In a V-Log mode: once the decoder exists, options go straight to it.
      xcodeSetCodecOption(x.get(), 30, 4);
      ASSERT_EQ(x.Until(in, out, 1), 0u);
      EXPECT_EQ(out.bytes(), DevelopThroughCodec(c, 4));
    }
  }
}

}  // namespace
