// What the transcode step hands its codecs, seen through the framework's recording test codec ('tREC'):
// the items, colour spaces and private data of each route, the H.264 encoder settings and their write-back,
// codecs made once, failures of the factory and of open, the pair route's messages, the timing lines, and
// the frame heap back where it was after each call.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/factory.h"
#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "tests/framework/test_codec.h"
#include "tests/support/test_support.h"
#include "xcode/xcode_context.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t k2vuy = 0x32767579u;

// H.264 destinations come to the recording codec, so their settings can be read back.
uint32_t RecordingAvc(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                      uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (!out || fourcc != F("avc1")) return kFail;
  return RegisterTestCodec(selector, index, name, description, caps, caps2, out, F("tREC"), flags);
}

std::mutex g_log_mutex;
std::vector<std::string> g_log;
void Capture(void*, uint32_t, const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.emplace_back(text);
}
size_t Count(const std::string& prefix) {
  size_t n = 0;
  for (const auto& line : g_log) n += line.rfind(prefix, 0) == 0;
  return n;
}

QLXVIDEO Record(uint32_t fourcc, int32_t w, int32_t h, uint16_t bits) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.bit_count = bits;
  r.fourcc = fourcc;
  r.rate_numerator = 25;
  r.rate_denominator = 1;
  r.quality = 7000;
  r.data_rate = 123456;
  r.file_type = 9;
  return r;
}

// A context for a pair the codecs here serve (made directly: the pair test is not what is tested).
XcodeContext* Context(uint32_t s, uint32_t d, int w = 64, int h = 16) {
  auto* ctx = new XcodeContext;
  ctx->source = Record(s, w, h, s == k2vuy ? 16 : 24);
  ctx->destination = Record(d, w, h, d == k2vuy ? 16 : 24);
  ctx->destination.quality = 6000;
  ctx->destination.data_rate = 654321;
  return ctx;
}

struct Frame {
  DFRAME f{};
  std::vector<uint8_t> buffer;
  Frame(size_t capacity, const std::vector<uint8_t>& data) : buffer(capacity) {
    f.record_size = sizeof(DFRAME);
    if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
    f.buffer = buffer.data();
    f.buffer_size = static_cast<uint32_t>(capacity);
    f.data_length = static_cast<uint32_t>(data.size());
  }
};

class XcodeSeamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mvFactoryAddRegistration(RegisterTestCodec);
    mvFactoryAddRegistration(RecordingAvc);
  }
  void SetUp() override {
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    kqCFGClose(kKQConfigRoot, 0);
    g_log.clear();
    mvLogSetCapture(Capture, nullptr);
    live_ = mvFrameHeapLiveCount();
  }
  void TearDown() override {
    mvLogSetCapture(nullptr, nullptr);
    EXPECT_EQ(mvFrameHeapLiveCount(), live_);
    kqCFGClose(kKQConfigRoot, 0);
  }
  uint32_t Convert(XcodeContext* ctx, const std::vector<uint8_t>& data, std::vector<uint8_t>* out,
                   size_t capacity = 4096) {
    Frame in(std::max<size_t>(data.size(), 1), data), dst(capacity, {});
    DFRAME* pin = &in.f;
    DFRAME* pout = &dst.f;
    const uint32_t r = xcodeConvert(ctx, &pin, &pout);
    EXPECT_EQ(mvFrameHeapLiveCount(), live_);
    if (out) out->assign(dst.buffer.begin(), dst.buffer.begin() + dst.f.data_length);
    return r;
  }
  mvtest::ScratchDir dir_;
  uint32_t live_ = 0;
};

const std::vector<uint8_t> kData = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST_F(XcodeSeamsTest, DecodeOnlyRouteSetsUpTheDecoderOnce) {
  XcodeContext* ctx = Context(F("tREC"), k2vuy);
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(ctx, kData, &out), 0u);
  EXPECT_EQ(out, kData);
  CCodec* decoder = ctx->decoder;
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(ctx->encoder, nullptr);
  struct Item {
    uint32_t item;
    uint64_t value;
  };
  for (const Item& i : {Item{2, 16}, Item{3, 64}, Item{4, 8}, Item{0, 1}, Item{1, 25}, Item{6, 7000},
                        Item{7, 654321}, Item{37, 9}, Item{33, 32768}})
    EXPECT_EQ(decoder->GetItem(i.item, 0), i.value) << i.item;
  EXPECT_EQ(Count("TESTCODEC new 2147483646"), 1u);  // selector 0x7FFFFFFE
  EXPECT_EQ(decoder->GetColorSpace(), k2vuy);
  std::vector<uint8_t> record(sizeof(QLXVIDEO));
  uint32_t size = static_cast<uint32_t>(record.size());
  decoder->GetPrivateData(record.data(), &size);
  ASSERT_EQ(size, sizeof(QLXVIDEO));
  EXPECT_EQ(std::memcmp(record.data(), &ctx->source, sizeof(QLXVIDEO)), 0);
  // A second call makes no codec.
  ASSERT_EQ(Convert(ctx, kData, &out), 0u);
  EXPECT_EQ(ctx->decoder, decoder);
  EXPECT_EQ(Count("TESTCODEC new"), 1u);
  EXPECT_EQ(xcodeClose(ctx), 0u);
}

TEST_F(XcodeSeamsTest, PairRouteJoinsDecoderAndEncoderThroughTheIntermediate) {
  XcodeContext* ctx = Context(F("tREC"), F("tREC"));
  ctx->destination.width = 48;  // the pair route sizes each side by its own record
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(ctx, kData, &out), kFail) << "an intermediate of 9 bytes cannot be resized";
  EXPECT_EQ(Count("\nmirovane\\xcodeif("), 1u);
  xcodeClose(ctx);
  g_log.clear();

  ctx = Context(F("tREC"), F("tREC"));
  ASSERT_EQ(Convert(ctx, kData, &out), 0u);
  EXPECT_EQ(out, kData);
  ASSERT_NE(ctx->decoder, nullptr);
  ASSERT_NE(ctx->encoder, nullptr);
  EXPECT_EQ(ctx->decoder->GetColorSpace(), k2vuy);
  EXPECT_EQ(ctx->encoder->GetColorSpace(), k2vuy);
  for (auto [item, value] : {std::pair<uint32_t, uint64_t>{2, 16}, {3, 64}, {4, 8}, {6, 6000}, {7, 654321}, {0, 1}, {1, 25}})
    EXPECT_EQ(ctx->encoder->GetItem(item, 0), value) << item;
  // A decode of 0 bytes: success and nothing written.
  out.assign(3, 0);
  ASSERT_EQ(Convert(ctx, {}, &out), 0u);
  EXPECT_TRUE(out.empty());
  // A failing decode and a failing encode (destination too short) are reported and returned.
  std::vector<uint8_t> bad = kData;
  bad[0] = kFailingPicture;
  EXPECT_NE(Convert(ctx, bad, nullptr), 0u);
  EXPECT_EQ(Count("WARNING(codecUXCode): Unable to decode transocode"), 1u);
  EXPECT_NE(Convert(ctx, kData, nullptr, 4), 0u);
  EXPECT_EQ(Count("WARNING(codecUXCode): Unable to encode transcode"), 1u);
  EXPECT_EQ(Count("TESTCODEC new"), 2u);
  xcodeClose(ctx);
}

TEST_F(XcodeSeamsTest, EncodeOnlyH264RouteReadsAndWritesBackItsSettings) {
  XcodeContext* ctx = Context(k2vuy, F("avc1"));
  const std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(ctx, picture, &out, picture.size()), 0u);
  CCodec* encoder = ctx->decoder;  // the encode-only route keeps its encoder in the first slot
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(ctx->encoder, nullptr);
  EXPECT_EQ(Count("TESTCODEC new 2147483647"), 1u);  // selector 0x7FFFFFFF for an 'avc1' destination
  for (auto [item, value] : {std::pair<uint32_t, uint64_t>{8, 30}, {21, 3}, {2, 16}, {3, 64}, {4, 8}, {6, 0}, {7, 0}, {0, 1}, {1, 25}})
    EXPECT_EQ(encoder->GetItem(item, 0), value) << item;
  EXPECT_EQ(encoder->GetColorSpace(), k2vuy);
  for (auto [name, value] : {std::pair<const char*, uint32_t>{"xcodeGOPLength", 30}, {"xcodeIPDistance", 3},
                             {"xcodeQuality", 1000}}) {
    uint32_t v = 0;
    EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\H264", name, &v, 0), 0u) << name;
    EXPECT_EQ(v, value) << name;
  }
  xcodeClose(ctx);
  // Values in the store are the ones passed.
  uint32_t gop = 12;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\H264", "xcodeGOPLength", &gop, 1);
  ctx = Context(k2vuy, F("avc1"));
  ASSERT_EQ(Convert(ctx, picture, &out, picture.size()), 0u);
  EXPECT_EQ(ctx->decoder->GetItem(8, 0), 12u);
  xcodeClose(ctx);
}

TEST_F(XcodeSeamsTest, CodecsTheFactoryDoesNotGiveOrThatDoNotOpenFail) {
  for (uint32_t source : {F("tNOP"), F("tRFS"), F("zzzz")}) {
    XcodeContext* ctx = Context(source, k2vuy);
    EXPECT_EQ(Convert(ctx, kData, nullptr), kFail);
    EXPECT_EQ(ctx->decoder, nullptr);
    xcodeClose(ctx);
  }
  // A decoder that does not take the route's colour space is not used.
  XcodeContext* ctx = Context(F("tOK "), k2vuy);
  EXPECT_EQ(Convert(ctx, kData, nullptr), kFail);
  EXPECT_EQ(ctx->decoder, nullptr);
  xcodeClose(ctx);
}

TEST_F(XcodeSeamsTest, TimingLines) {
  uint32_t mode = 2;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &mode, 1);
  XcodeContext* ctx = Context(F("tREC"), k2vuy);
  for (int call = 1; call <= 47 * 2 + 3; ++call) {
    ASSERT_EQ(Convert(ctx, kData, nullptr), 0u);
    EXPECT_EQ(Count("\nCDCx"), static_cast<size_t>(call / 47)) << call;
  }
  char expect[64];
  std::snprintf(expect, sizeof expect, "\nCDCxr tREC->2vuy 0x%08X: ",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx->decoder)));
  EXPECT_EQ(Count(expect), 2u);
  xcodeClose(ctx);

  mode = 1;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &mode, 1);
  g_log.clear();
  ctx = Context(F("tREC"), k2vuy);
  for (int call = 0; call < 3; ++call) ASSERT_EQ(Convert(ctx, kData, nullptr), 0u);
  std::snprintf(expect, sizeof expect, "\n XCode CDCi tREC->2vuy 0x%08X: ",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx->decoder)));
  EXPECT_EQ(Count(expect), 3u);
  EXPECT_EQ(Count("\nCDCx"), 0u);
  xcodeClose(ctx);
}

}  // namespace

namespace {

// Records of one H.264 stream on both sides: access units pass on unchanged, no codec is made; another
// configuration record goes through a decoder and an encoder.
TEST_F(XcodeSeamsTest, H264OfOneStreamPassesThrough) {
  XcodeContext* ctx = Context(F("avc1"), F("avc1"));
  std::memcpy(ctx->source.config, "\0\0\0\x10" "avcC-same", 13);
  std::memcpy(ctx->destination.config, ctx->source.config, sizeof ctx->source.config);
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(ctx, kData, &out), 0u);
  EXPECT_EQ(out, kData);
  EXPECT_EQ(ctx->decoder, nullptr);
  EXPECT_EQ(ctx->encoder, nullptr);
  xcodeClose(ctx);
  ctx = Context(F("avc1"), F("avc1"));
  ctx->destination.config[5] = 'X';
  ASSERT_EQ(Convert(ctx, kData, &out), 0u);
  EXPECT_NE(ctx->decoder, nullptr);
  EXPECT_NE(ctx->encoder, nullptr);
  xcodeClose(ctx);
}

}  // namespace
