// The transcode step through xcodeConvert: the pixel routes on natural-looking pictures, ProRes-format
// frames from FFmpeg's prores_ks decoded straight into host formats (against the codec's own decode), host
// pictures encoded into 'apch' frames that FFmpeg decodes, resizes, the failure paths, and the frame heap
// left as it was after every call and after close.
#include <gtest/gtest.h>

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
#include "platform/log.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/prores_real_frames.h"
#include "tests/support/test_support.h"
#include "xcode/xcode_check.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t k2vuy = 0x32767579u;  // Cb Y0 Cr Y1
constexpr uint32_t kV210 = 0x76323130u;
constexpr uint32_t kYuy2 = 0x32595559u;
constexpr uint32_t kUy16 = 0x36315955u;

QLXVIDEO Record(uint32_t fourcc, int32_t w, int32_t h, uint16_t bits) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.planes = 1;
  r.bit_count = bits;
  r.fourcc = fourcc;
  r.fourcc2 = fourcc;
  r.rate_numerator = 30000;
  r.rate_denominator = 1001;
  return r;
}

// A host frame with its own buffer.
struct Frame {
  std::unique_ptr<DFRAME> f{new DFRAME{}};
  std::vector<uint8_t> buffer;
  Frame(uint32_t fourcc, int w, int h, size_t capacity, const std::vector<uint8_t>& data = {}) : buffer(capacity) {
    f->record_size = sizeof(DFRAME);
    f->fourcc = fourcc;
    f->width = w;
    f->height = h;
    if (!data.empty()) std::memcpy(buffer.data(), data.data(), std::min(data.size(), capacity));
    f->buffer = buffer.data();
    f->buffer_size = static_cast<uint32_t>(capacity);
    f->data_length = static_cast<uint32_t>(std::min(data.size(), capacity));
  }
  std::vector<uint8_t> bytes() const { return {f->buffer, f->buffer + f->data_length}; }
};

size_t V210Bytes(int w, int h) { return static_cast<size_t>((w + 47) / 48 * 128) * h; }

std::vector<uint8_t> Picture(uint32_t fourcc, int w, int h, uint32_t seed) {
  const auto rgb = mvtest::NaturalPictureRgb16(w, h, seed);
  return mvtest::prores::MakeSource(fourcc == kV210 ? F("v210") : F("2vuy"), rgb, w, h, 3).bytes;
}

// One xcodeConvert on a fresh context; the frame heap must be back where it was after the call and close.
uint32_t Transcode(QLXVIDEO s, QLXVIDEO d, DFRAME* src, DFRAME* dst) {
  const uint32_t live = mvFrameHeapLiveCount();
  XCODE* x = xcodeOpenFlags(&s, &d, 0);
  EXPECT_NE(x, nullptr);
  if (!x) return kFail;
  DFRAME* in = src;
  DFRAME* out = dst;
  const uint32_t r = xcodeConvert(x, &in, &out);
  EXPECT_EQ(mvFrameHeapLiveCount(), live);
  EXPECT_EQ(in, src);
  EXPECT_EQ(out, dst);
  EXPECT_EQ(xcodeClose(x), 0u);
  EXPECT_EQ(mvFrameHeapLiveCount(), live);
  return r;
}

class XcodeConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    kqCFGClose(kKQConfigRoot, 0);
  }
  void TearDown() override { kqCFGClose(kKQConfigRoot, 0); }
  mvtest::ScratchDir dir_;
};

TEST_F(XcodeConvertTest, Uy16KeepsTheHighByteOfEverySample) {
  const int w = 64, h = 8;
  std::vector<uint8_t> src(w * h * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
  Frame in(kUy16, w, h, src.size(), src), out(k2vuy, w, h, w * h * 2);
  ASSERT_EQ(Transcode(Record(kUy16, w, h, 32), Record(k2vuy, w, h, 16), in.f.get(), out.f.get()), 0u);
  ASSERT_EQ(out.f->data_length, static_cast<uint32_t>(w * h * 2));
  for (int i = 0; i < w * h * 2; ++i) ASSERT_EQ(out.buffer[i], src[2 * i + 1]) << i;
}

TEST_F(XcodeConvertTest, ConversionLayerPairsMatchLibswscale) {
  const int w = 96, h = 32;
  const auto uyvy = Picture(k2vuy, w, h, 3);
  // 2vuy to YUY2: a reorder.
  {
    Frame in(k2vuy, w, h, uyvy.size(), uyvy), out(kYuy2, w, h, uyvy.size());
    ASSERT_EQ(Transcode(Record(k2vuy, w, h, 16), Record(kYuy2, w, h, 16), in.f.get(), out.f.get()), 0u);
    mvtest::SwsPicture a(AV_PIX_FMT_UYVY422, w, h), b(AV_PIX_FMT_YUYV422, w, h);
    a.plane[0] = uyvy;
    mvtest::SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUYV422, w, h, 1).Run(a, b);
    ASSERT_EQ(out.f->data_length, static_cast<uint32_t>(w * h * 2));
    for (int y = 0; y < h; ++y)
      ASSERT_LE(mvtest::MaxAbsDiff(out.buffer.data() + y * w * 2, b.plane[0].data() + y * b.stride[0], w * 2), 1);
  }
  // 2vuy to host RGB32 (B, G, R, A).
  {
    Frame in(k2vuy, w, h, uyvy.size(), uyvy), out(0, w, h, w * h * 4);
    ASSERT_EQ(Transcode(Record(k2vuy, w, h, 16), Record(0, w, h, 32), in.f.get(), out.f.get()), 0u);
    mvtest::SwsPicture a(AV_PIX_FMT_UYVY422, w, h), b(AV_PIX_FMT_BGRA, w, h);
    a.plane[0] = uyvy;
    mvtest::SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA, w, h, GetMatrixBySize(w, h, 4096)).Run(a, b);
    ASSERT_EQ(out.f->data_length, static_cast<uint32_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_LE(std::abs(out.buffer[4 * i + c] - b.plane[0][(i / w) * b.stride[0] + 4 * (i % w) + c]), 1)
            << i << " " << c;
  }
}

TEST_F(XcodeConvertTest, EightAndTenBitRoundTripInPlaceAndNot) {
  const int w = 1280, h = 16;
  const size_t v210 = V210Bytes(w, h);
  for (uint32_t eight : {k2vuy, 0x32767561u /* 'auv2' */}) {
    const auto uyvy = Picture(k2vuy, w, h, 5);
    // Out of place.
    Frame in(eight, w, h, uyvy.size(), uyvy), ten(kV210, w, h, v210 + 65536);
    ASSERT_EQ(Transcode(Record(eight, w, h, 16), Record(kV210, w, h, 20), in.f.get(), ten.f.get()), 0u) << eight;
    ASSERT_EQ(ten.f->data_length, v210);
    Frame back(eight, w, h, uyvy.size());
    ASSERT_EQ(Transcode(Record(kV210, w, h, 20), Record(eight, w, h, 16), ten.f.get(), back.f.get()), 0u);
    ASSERT_EQ(back.bytes(), uyvy);
    // In place: the caller's pointers point at its frame again, holding the result.
    Frame one(eight, w, h, v210 + 65536, uyvy);
    ASSERT_EQ(Transcode(Record(eight, w, h, 16), Record(kV210, w, h, 20), one.f.get(), one.f.get()), 0u);
    ASSERT_EQ(one.bytes(), ten.bytes());
    ASSERT_EQ(Transcode(Record(kV210, w, h, 20), Record(eight, w, h, 16), one.f.get(), one.f.get()), 0u);
    ASSERT_EQ(one.bytes(), uyvy);
  }
}

TEST_F(XcodeConvertTest, ShortBuffersFail) {
  const int w = 96, h = 32;
  const auto uyvy = Picture(k2vuy, w, h, 3);
  Frame in(k2vuy, w, h, uyvy.size(), uyvy), small(kYuy2, w, h, uyvy.size() - 1);
  EXPECT_EQ(Transcode(Record(k2vuy, w, h, 16), Record(kYuy2, w, h, 16), in.f.get(), small.f.get()), kFail);
  Frame uy16(kUy16, w, h, w * h * 4 - 2);
  uy16.f->data_length = uy16.f->buffer_size;
  Frame out(k2vuy, w, h, w * h * 2);
  EXPECT_EQ(Transcode(Record(kUy16, w, h, 32), Record(k2vuy, w, h, 16), uy16.f.get(), out.f.get()), kFail);
}

// Real ProRes-format frames.
class XcodeProResTest : public XcodeConvertTest {
 protected:
  std::vector<uint8_t> CodecDecode(const std::vector<uint8_t>& frame, uint32_t fourcc, int w, int h, size_t size) {
    MvCodec* codec = kqcodecOpen(0, F("apch"), 0, MV_SELECT_ANY);
    EXPECT_NE(codec, nullptr);
    if (!codec) return {};
    codecSetItem(codec, MV_ITEM_WIDTH, w);
    codecSetItem(codec, MV_ITEM_HEIGHT, h);
    codecSetColorSpace(codec, fourcc);
    Frame in(F("apch"), w, h, frame.size(), frame), out(fourcc, w, h, size + 65536);
    EXPECT_EQ(codecConvert(codec, in.f.get(), out.f.get()), 0u);
    kqcodecClose(codec);
    return out.bytes();
  }
};

TEST_F(XcodeProResTest, DecodesIntoHostFormatsAsTheCodecDoes) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const int w = 1280, h = 720;
  const auto real = mvtest::MakeRealFrame(dir_, {"xc", w, h, false, 0, 1, 21});
  ASSERT_FALSE(real.frames.empty());
  const auto& frame = real.frames[0];
  for (auto [fourcc, bytes, bits] : {std::tuple<uint32_t, size_t, uint16_t>{k2vuy, size_t(w) * h * 2, 16},
                                     {kV210, V210Bytes(w, h), 20}}) {
    Frame in(F("apch"), w, h, frame.size(), frame), out(fourcc, w, h, bytes + 65536);
    ASSERT_EQ(Transcode(Record(F("apch"), w, h, 24), Record(fourcc, w, h, bits), in.f.get(), out.f.get()), 0u);
    const auto direct = CodecDecode(frame, fourcc, w, h, bytes);
    ASSERT_EQ(out.f->data_length, direct.size());
    EXPECT_LE(mvtest::MaxAbsDiff(out.buffer.data(), direct.data(), direct.size()), 1);
    // In place: the caller's frame holds the decoded picture afterwards.
    Frame one(F("apch"), w, h, bytes + 65536, frame);
    ASSERT_EQ(Transcode(Record(F("apch"), w, h, 24), Record(fourcc, w, h, bits), one.f.get(), one.f.get()), 0u);
    ASSERT_EQ(one.f->data_length, out.f->data_length);
    // (v210 rows: the whole 6-pixel groups; the padding to 128 bytes is not the decoder's to write.)
    const size_t row = bytes / h, used = fourcc == kV210 ? size_t(w / 6) * 16 : row;
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(one.buffer.data() + y * row, out.buffer.data() + y * row, used), 0) << y;
    // A destination one byte short of the picture is refused.
    Frame small(fourcc, w, h, bytes - 1);
    EXPECT_EQ(Transcode(Record(F("apch"), w, h, 24), Record(fourcc, w, h, bits), in.f.get(), small.f.get()), kFail);
  }
}

TEST_F(XcodeProResTest, HostPicturesEncodeIntoFramesFfmpegDecodes) {
  const int w = 1280, h = 720;
  for (auto [fourcc, bits] : {std::pair<uint32_t, uint16_t>{k2vuy, 16}, {kV210, 20}}) {
    const auto pic = Picture(fourcc, w, h, 9);
    Frame in(fourcc, w, h, pic.size(), pic), out(F("apch"), w, h, 8 << 20);
    ASSERT_EQ(Transcode(Record(fourcc, w, h, bits), Record(F("apch"), w, h, 24), in.f.get(), out.f.get()), 0u);
    ASSERT_GT(out.f->data_length, 1000u);
    const auto decoded = mvtest::prores::DecodeWithFfmpeg(out.buffer.data(), out.f->data_length);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
  }
}

TEST_F(XcodeProResTest, ResizesWhenTheSizesDiffer) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const int w = 1920, h = 1080;
  const auto real = mvtest::MakeRealFrame(dir_, {"xr", w, h, false, 0, 1, 23});
  ASSERT_FALSE(real.frames.empty());
  const auto& frame = real.frames[0];
  const auto full = CodecDecode(frame, k2vuy, w, h, size_t(w) * h * 2);
  ASSERT_EQ(full.size(), size_t(w) * h * 2);
  // Decode only: heights 16 lines apart are taken as they are, 17 lines apart are resized.
  for (int dh : {h - 16, h - 17}) {
    Frame in(F("apch"), w, h, frame.size(), frame), out(k2vuy, w, dh, size_t(w) * h * 2 + 65536);
    ASSERT_EQ(Transcode(Record(F("apch"), w, h, 24), Record(k2vuy, w, dh, 16), in.f.get(), out.f.get()), 0u) << dh;
    if (dh == h - 16) {
      EXPECT_EQ(out.bytes(), full);
      continue;
    }
    ASSERT_EQ(out.f->data_length, static_cast<uint32_t>(w * dh * 2));
    std::vector<uint8_t> ref(size_t(w) * dh * 2);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, dh, AV_PIX_FMT_UYVY422, SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const uint8_t* const src[4] = {full.data(), nullptr, nullptr, nullptr};
    const int ss[4] = {w * 2, 0, 0, 0};
    uint8_t* const dst[4] = {ref.data(), nullptr, nullptr, nullptr};
    const int ds[4] = {w * 2, 0, 0, 0};
    sws_scale(sws, src, ss, 0, h, dst, ds);
    sws_freeContext(sws);
    EXPECT_LE(mvtest::MaxAbsDiff(out.buffer.data(), ref.data(), ref.size()), 1);
  }
  // Decoder and encoder: 1920 to 1280 comes out as a 1280-wide frame of the same picture.
  Frame in(F("apch"), w, h, frame.size(), frame), out(F("apch"), 1280, h, 8 << 20);
  ASSERT_EQ(Transcode(Record(F("apch"), w, h, 24), Record(F("apch"), 1280, h, 24), in.f.get(), out.f.get()), 0u);
  const auto decoded = mvtest::prores::DecodeWithFfmpeg(out.buffer.data(), out.f->data_length);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.width, 1280);
  EXPECT_EQ(decoded.height, h);
}

TEST_F(XcodeProResTest, SecondCallMakesNoCodecAndDamagedFramesFail) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const int w = 640, h = 480;
  const auto real = mvtest::MakeRealFrame(dir_, {"xd", w, h, false, 0, 1, 25});
  ASSERT_FALSE(real.frames.empty());
  const auto frame = real.frames[0];
  QLXVIDEO s = Record(F("apch"), w, h, 24), d = Record(k2vuy, w, h, 16);
  const uint32_t live = mvFrameHeapLiveCount();
  XCODE* x = xcodeOpenFlags(&s, &d, 0);
  ASSERT_NE(x, nullptr);
  Frame out(k2vuy, w, h, w * h * 2 + 65536);
  Frame in(F("apch"), w, h, frame.size(), frame);
  DFRAME* pin = in.f.get();
  DFRAME* pout = out.f.get();
  ASSERT_EQ(xcodeConvert(x, &pin, &pout), 0u);
  int64_t first = 0;
  xcodeGetCodecOption(x, 2, &first, 8);
  ASSERT_EQ(xcodeConvert(x, &pin, &pout), 0u);
  // Damaged frames: truncated and random bytes.
  std::vector<uint8_t> cut(frame.begin(), frame.begin() + frame.size() / 3);
  std::vector<uint8_t> noise(frame.size());
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (const auto& bad : {cut, noise}) {
    Frame b(F("apch"), w, h, bad.size(), bad);
    DFRAME* pb = b.f.get();
    EXPECT_NE(xcodeConvert(x, &pb, &pout), 0u);
  }
  EXPECT_EQ(mvFrameHeapLiveCount(), live);
  EXPECT_EQ(xcodeClose(x), 0u);
  EXPECT_EQ(mvFrameHeapLiveCount(), live);
}

}  // namespace

namespace {

// Host pictures into the other families through the encode-only route; FFmpeg decodes what comes out.
TEST_F(XcodeConvertTest, OtherFamiliesEncodeIntoFramesFfmpegDecodes) {
  struct Case {
    const char* fourcc;
    int w, h;
    const char* decoder;
    bool extradata;
  };
  for (const Case& c : {Case{"dv5n", 720, 480, "dvvideo", false},
                        Case{"avc1", 640, 368, "h264", true}, Case{"jpeg", 640, 480, "mjpeg", false}}) {
    SCOPED_TRACE(c.fourcc);
    // FFmpeg 5.1's libx264 wrapper never frees the parameter strings libx264 keeps for an encoder opened
    // without a bit rate (as this route opens it): a leak outside this library that LeakSanitizer reports.
    if (c.extradata && std::getenv("MIROVANE_SANITIZED")) continue;
    const uint32_t fourcc = MvFourcc(*reinterpret_cast<const char(*)[5]>(c.fourcc));
    const auto pic = Picture(k2vuy, c.w, c.h, 13);
    QLXVIDEO s = Record(k2vuy, c.w, c.h, 16), d = Record(fourcc, c.w, c.h, 24);
    XCODE* x = xcodeOpenFlags(&s, &d, 0);
    if (!x) {
      ADD_FAILURE() << "pair refused";
      continue;
    }
    const uint32_t live = mvFrameHeapLiveCount();
    Frame in(k2vuy, c.w, c.h, pic.size(), pic), out(fourcc, c.w, c.h, 8 << 20);
    DFRAME* pin = in.f.get();
    DFRAME* pout = out.f.get();
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 64 && frames.empty(); ++i) {
      out.f->data_length = 0;
      ASSERT_EQ(xcodeConvert(x, &pin, &pout), 0u);
      if (out.f->data_length) frames.push_back(out.bytes());
    }
    EXPECT_EQ(mvFrameHeapLiveCount(), live);
    ASSERT_FALSE(frames.empty());
    mvtest::AvDecodeOptions options;
    if (c.extradata) {
      // The encoder's record carries the configuration as a box: size, 'avcC', the record.
      QLXVIDEO record{};
      uint32_t size = sizeof record;
      ASSERT_EQ(xcodeGetPrivateData(x, &record, &size), 0u);
      const uint32_t box = (uint32_t(record.config[0]) << 24) | (record.config[1] << 16) | (record.config[2] << 8) |
                           record.config[3];
      ASSERT_EQ(std::memcmp(record.config + 4, "avcC", 4), 0);
      ASSERT_GT(box, 8u);
      ASSERT_LE(box, sizeof record.config);
      options.extradata.assign(record.config + 8, record.config + box);
    }
    options.width = c.w;
    options.height = c.h;
    const auto r = mvtest::DecodeWithLibavcodec(c.decoder, frames, options);
    EXPECT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.failedPackets, 0);
    ASSERT_FALSE(r.frames.empty()) << r.error;
    EXPECT_EQ(r.frames[0].width, c.w);
    EXPECT_EQ(r.frames[0].height, c.h);
    xcodeClose(x);
  }
}

}  // namespace

namespace {

// The JPEG routes run without codec objects, through the JPEG library.
TEST_F(XcodeConvertTest, JpegRoutesAgainstFfmpeg) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const int w = 640, h = 480;
  const auto pic = Picture(k2vuy, w, h, 17);
  ASSERT_TRUE(mvtest::WriteFile(dir_.file("in.uyvy"), pic.data(), pic.size()));
  ASSERT_EQ(mvtest::RunFfmpeg("-f rawvideo -pix_fmt uyvy422 -s 640x480 -i " + dir_.file("in.uyvy") +
                              " -c:v mjpeg -pix_fmt yuvj422p -q:v 2 -frames:v 1 -f image2 " + dir_.file("in.jpg")),
            0);
  const auto jpeg = mvtest::ReadFile(dir_.file("in.jpg"));
  ASSERT_FALSE(jpeg.empty());
  // JPEG to 2vuy: within 1 code of FFmpeg's decode of the same frame.
  const auto ref = mvtest::DecodeOneWithLibavcodec("mjpeg", jpeg.data(), jpeg.size());
  ASSERT_FALSE(ref.frames.empty()) << ref.error;
  const auto& f = ref.frames[0];
  Frame in(F("jpeg"), w, h, jpeg.size(), jpeg), out(k2vuy, w, h, size_t(w) * h * 2);
  ASSERT_EQ(Transcode(Record(F("jpeg"), w, h, 24), Record(k2vuy, w, h, 16), in.f.get(), out.f.get()), 0u);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = out.buffer.data() + (size_t(y) * w + x) * 2;
      worst = std::max(worst, std::abs(p[1] - f.plane[0][size_t(y) * f.planeWidth[0] + x]));
      const int chroma = (x & 1) ? 2 : 1;  // Cb at even bytes of a pair, Cr after Y0
      worst = std::max(worst, std::abs(p[0] - f.plane[chroma][size_t(y) * f.planeWidth[chroma] + x / 2]));
    }
  EXPECT_LE(worst, 1);
  // 2vuy to JPEG: FFmpeg decodes it to the picture.
  Frame host(k2vuy, w, h, pic.size(), pic), coded(F("jpeg"), w, h, 4 << 20);
  ASSERT_EQ(Transcode(Record(k2vuy, w, h, 16), Record(F("jpeg"), w, h, 24), host.f.get(), coded.f.get()), 0u);
  const auto back = mvtest::DecodeOneWithLibavcodec("mjpeg", coded.buffer.data(), coded.f->data_length);
  ASSERT_FALSE(back.frames.empty()) << back.error;
  EXPECT_EQ(back.frames[0].width, w);
  EXPECT_EQ(back.frames[0].height, h);
  std::vector<uint8_t> luma(size_t(w) * h), want(size_t(w) * h);
  for (size_t i = 0; i < luma.size(); ++i) {
    luma[i] = static_cast<uint8_t>(back.frames[0].plane[0][i]);
    want[i] = pic[2 * i + 1];
  }
  EXPECT_GT(mvtest::Psnr(luma.data(), want.data(), luma.size()), 30.0);
  // One JPEG layout into another in the coefficient domain: FFmpeg decodes the new frame to the very
  // picture of the old one.
  Frame mjpb(F("mjpb"), w, h, 4 << 20);
  ASSERT_EQ(Transcode(Record(F("jpeg"), w, h, 24), Record(F("mjpb"), w, h, 24), in.f.get(), mjpb.f.get()), 0u);
  const auto b = mvtest::DecodeOneWithLibavcodec("mjpegb", mjpb.buffer.data(), mjpb.f->data_length);
  ASSERT_FALSE(b.frames.empty()) << b.error;
  EXPECT_EQ(b.frames[0].width, w);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(b.frames[0].plane[c], f.plane[c]) << c;
}

// Two-field frames: another layout, and the other field order, with the coefficients unchanged; two fields
// into one image through the work frame, kept until close.
TEST_F(XcodeConvertTest, JpegFieldFramesAgainstFfmpeg) {
  const int w = 720, h = 480;
  const auto pic = Picture(k2vuy, w, h, 19);
  Frame host(k2vuy, w, h, pic.size(), pic), mjpa(F("mjpa"), w, h, 4 << 20);
  ASSERT_EQ(Transcode(Record(k2vuy, w, h, 16), Record(F("mjpa"), w, h, 24), host.f.get(), mjpa.f.get()), 0u);
  mvtest::AvDecodeOptions size;
  size.width = w;
  size.height = h;
  const auto ref = mvtest::DecodeWithLibavcodec("mjpeg", {mjpa.bytes()}, size);
  ASSERT_FALSE(ref.frames.empty()) << ref.error;
  const auto& f = ref.frames[0];
  ASSERT_EQ(f.height, h);
  // Motion JPEG A to B, fields as they were.
  Frame mjpb(F("mjpb"), w, h, 4 << 20);
  ASSERT_EQ(Transcode(Record(F("mjpa"), w, h, 24), Record(F("mjpb"), w, h, 24), mjpa.f.get(), mjpb.f.get()), 0u);
  auto b = mvtest::DecodeWithLibavcodec("mjpegb", {mjpb.bytes()}, size);
  ASSERT_FALSE(b.frames.empty()) << b.error;
  EXPECT_TRUE(b.clean());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(b.frames[0].plane[c], f.plane[c]) << c;
  // Top field first into bottom field first: the fields change places, so a decoder that puts the first
  // field on the top lines gives the picture with each pair of lines swapped.
  QLXVIDEO s = Record(F("mjpa"), w, h, 24), d = Record(F("mjpb"), w, h, 24);
  s.flags = 0x100 | 0x4;
  d.flags = 0x100;
  ASSERT_EQ(Transcode(s, d, mjpa.f.get(), mjpb.f.get()), 0u);
  b = mvtest::DecodeWithLibavcodec("mjpegb", {mjpb.bytes()}, size);
  ASSERT_FALSE(b.frames.empty()) << b.error;
  for (int c = 0; c < 3; ++c) {
    const int pw = f.planeWidth[c];
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(b.frames[0].plane[c].data() + size_t(y) * pw, f.plane[c].data() + size_t(y ^ 1) * pw,
                               size_t(pw) * 2))
          << c << " line " << y;
  }
  // Damaged frames between layouts: an error code, nothing else.
  const auto whole = mjpa.bytes();
  mvtest::Rng rng(5);
  for (size_t keep : {whole.size() / 2, whole.size() - 3, size_t(200)}) {
    std::vector<uint8_t> bad(whole.begin(), whole.begin() + keep);
    if (keep == 200)
      for (size_t i = 20; i < bad.size(); ++i) bad[i] = uint8_t(rng.Next());
    Frame in(F("mjpa"), w, h, bad.size(), bad), out(F("mjpb"), w, h, 4 << 20);
    EXPECT_NE(Transcode(Record(F("mjpa"), w, h, 24), Record(F("mjpb"), w, h, 24), in.f.get(), out.f.get()), 0u)
        << keep;
  }
  // Two fields into one image: decoded and coded again through the work frame, which stays until close.
  const uint32_t live = mvFrameHeapLiveCount();
  s = Record(F("mjpa"), w, h, 24), d = Record(F("jpeg"), w, h, 24);
  XCODE* x = xcodeOpenFlags(&s, &d, 0);
  ASSERT_NE(x, nullptr);
  Frame jpeg(F("jpeg"), w, h, 4 << 20);
  DFRAME* pin = mjpa.f.get();
  DFRAME* pout = jpeg.f.get();
  for (int call = 0; call < 2; ++call) ASSERT_EQ(xcodeConvert(x, &pin, &pout), 0u);
  EXPECT_EQ(mvFrameHeapLiveCount(), live + 1);
  xcodeClose(x);
  EXPECT_EQ(mvFrameHeapLiveCount(), live);
  const auto one = mvtest::DecodeOneWithLibavcodec("mjpeg", jpeg.buffer.data(), jpeg.f->data_length);
  ASSERT_FALSE(one.frames.empty()) << one.error;
  EXPECT_EQ(one.frames[0].height, h);
  std::vector<uint8_t> luma(size_t(w) * h), want(size_t(w) * h);
  for (size_t i = 0; i < luma.size(); ++i) {
    luma[i] = static_cast<uint8_t>(one.frames[0].plane[0][i]);
    want[i] = static_cast<uint8_t>(f.plane[0][i]);
  }
  EXPECT_GT(mvtest::Psnr(luma.data(), want.data(), luma.size()), 35.0);
}

}  // namespace

namespace {

// A 486-line frame re-coded at 480 lines: resized between decoder and encoder, not read past the decoded rows.
TEST_F(XcodeConvertTest, HeightChangeIsResized) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const int w = 720;
  const auto real = mvtest::MakeRealFrame(dir_, {"x486", w, 486, false, 0, 2, 27});
  ASSERT_FALSE(real.frames.empty());
  const auto& frame = real.frames[0];
  const auto full = mvtest::prores::DecodeWithFfmpeg(frame.data(), frame.size());
  ASSERT_TRUE(full.ok) << full.error;
  Frame in(F("apch"), w, 486, frame.size(), frame), out(F("apch"), w, 480, 4 << 20);
  ASSERT_EQ(Transcode(Record(F("apch"), w, 486, 24), Record(F("apch"), w, 480, 24), in.f.get(), out.f.get()), 0u);
  const auto r = mvtest::prores::DecodeWithFfmpeg(out.buffer.data(), out.f->data_length);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.height, 480);
  // Against the source's luma resized by libswscale: close (two lossy codings, 8-bit intermediate).
  std::vector<uint8_t> src8(size_t(w) * 486), ref(size_t(w) * 480), got(size_t(w) * 480);
  for (size_t i = 0; i < src8.size(); ++i) src8[i] = static_cast<uint8_t>(full.plane[0][i] >> (full.depth - 8));
  SwsContext* sws = sws_getContext(w, 486, AV_PIX_FMT_GRAY8, w, 480, AV_PIX_FMT_GRAY8, SWS_FAST_BILINEAR, nullptr,
                                   nullptr, nullptr);
  const uint8_t* const src[4] = {src8.data(), nullptr, nullptr, nullptr};
  const int ss[4] = {w, 0, 0, 0};
  uint8_t* const dst[4] = {ref.data(), nullptr, nullptr, nullptr};
  const int ds[4] = {w, 0, 0, 0};
  sws_scale(sws, src, ss, 0, 486, dst, ds);
  sws_freeContext(sws);
  for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<uint8_t>(r.plane[0][i] >> (r.depth - 8));
  EXPECT_GT(mvtest::Psnr(got.data(), ref.data(), got.size()), 30.0);
}

}  // namespace
