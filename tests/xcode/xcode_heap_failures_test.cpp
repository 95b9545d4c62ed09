// The transcode step when the frame heap refuses: the program is linked with the heap's entry point
// wrapped (-Wl,--wrap), so a chosen operation of the transcoder's own (tag "codecUXCode") fails once. Each
// failure gives the step's message and result, and the heap is back where it was after the call.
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

// The one failure to inject: the operation, and how many of the transcoder's calls of it pass first.
struct Injection {
  uint32_t op = 0;
  int pass = 0;
  int injected = 0;
} g_inject;

}  // namespace

extern "C" uint64_t __real__Z14DFrameMemTracejmmPP6DFRAMEPKci(uint32_t, uint64_t, uintptr_t, DFRAME**, const char*,
                                                                int);
extern "C" uint64_t __wrap__Z14DFrameMemTracejmmPP6DFRAMEPKci(uint32_t op, uint64_t size, uintptr_t third,
                                                                DFRAME** slot, const char* tag, int line) {
  const bool ours = tag && std::strcmp(tag, "codecUXCode") == 0;
  if (ours && g_inject.op == op && g_inject.pass-- == 0) {
    g_inject.op = 0;
    ++g_inject.injected;
    // A free that reports failure still frees (the heap's count must come back); the rest do nothing.
    if (op == 11) __real__Z14DFrameMemTracejmmPP6DFRAMEPKci(op, size, third, slot, tag, line);
    return 1;
  }
  return __real__Z14DFrameMemTracejmmPP6DFRAMEPKci(op, size, third, slot, tag, line);
}

namespace {

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t k2vuy = 0x32767579u;
constexpr uint32_t kYuy2 = 0x32595559u;
constexpr int kW = 64, kH = 16;

std::mutex g_log_mutex;
std::string g_log;
void Capture(void*, uint32_t, const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += text;
}
bool Logged(const std::string& s) { return g_log.find(s) != std::string::npos; }

QLXVIDEO Record(uint32_t fourcc, int32_t w, int32_t h) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.bit_count = fourcc == k2vuy || fourcc == kYuy2 ? 16 : 24;
  r.fourcc = fourcc;
  r.rate_numerator = 25;
  r.rate_denominator = 1;
  return r;
}

XcodeContext* Context(uint32_t s, uint32_t d, int dw = kW, int dh = kH) {
  auto* ctx = new XcodeContext;
  ctx->source = Record(s, kW, kH);
  ctx->destination = Record(d, dw, dh);
  return ctx;
}

class XcodeHeapFailures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mvFactoryAddRegistration(RegisterTestCodec); }
  void SetUp() override {
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    kqCFGClose(kKQConfigRoot, 0);
    g_log.clear();
    g_inject = Injection();
    mvLogSetCapture(Capture, nullptr);
    live_ = mvFrameHeapLiveCount();
  }
  void TearDown() override {
    mvLogSetCapture(nullptr, nullptr);
    EXPECT_EQ(mvFrameHeapLiveCount(), live_);
    kqCFGClose(kKQConfigRoot, 0);
  }
  // One call with the operation failing after `pass` calls of it go through; `in_place` gives the step
  // one frame as source and destination.
  uint32_t ConvertFailing(XcodeContext* ctx, uint32_t op, int pass, bool in_place = false) {
    std::vector<uint8_t> picture(size_t(kW) * kH * 2);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(16 + i % 200);
    std::vector<uint8_t> src_bytes(picture.size() * 4), dst_bytes(picture.size() * 4);
    std::memcpy(src_bytes.data(), picture.data(), picture.size());
    DFRAME src{}, dst{};
    src.record_size = dst.record_size = sizeof(DFRAME);
    src.buffer = src_bytes.data();
    src.buffer_size = uint32_t(src_bytes.size());
    src.data_length = uint32_t(picture.size());
    dst.buffer = dst_bytes.data();
    dst.buffer_size = uint32_t(dst_bytes.size());
    g_inject = Injection{op, pass, 0};
    DFRAME* a = &src;
    DFRAME* b = in_place ? &src : &dst;
    const uint32_t r = xcodeConvert(ctx, &a, &b);
    EXPECT_EQ(g_inject.injected, 1) << "the operation was not reached";
    EXPECT_EQ(mvFrameHeapLiveCount(), live_);
    return r;
  }
  mvtest::ScratchDir dir_;
  uint32_t live_ = 0;
};

constexpr uint32_t kAlloc = 0x8000000Au, kFree = 11;

TEST_F(XcodeHeapFailures, PairRoute) {
  // The intermediate frame.
  XcodeContext* ctx = Context(F("tREC"), F("tREC"));
  EXPECT_EQ(ConvertFailing(ctx, kAlloc, 0), kFail);
  EXPECT_TRUE(Logged("WARNING(codecUXCode): Unable to alloc memory for transcode\n"));
  // Freeing it: reported, and the picture still came through.
  g_log.clear();
  EXPECT_EQ(ConvertFailing(ctx, kFree, 0), 0u);
  EXPECT_TRUE(Logged("WARNING(codecUXCode): Unable to free memory from transcode\n"));
  xcodeClose(ctx);
  // The resized frame of a pair whose sizes differ.
  g_log.clear();
  ctx = Context(F("tREC"), F("tREC"), 32, 8);
  EXPECT_EQ(ConvertFailing(ctx, kAlloc, 1), kFail);
  EXPECT_TRUE(Logged("WARNING(codecUXCode): Unable to alloc memory for transcode\n"));
  xcodeClose(ctx);
}

TEST_F(XcodeHeapFailures, DecodeAndEncodeRoutes) {
  // The decode route's frame at the source's size, before the resize.
  XcodeContext* ctx = Context(F("tREC"), k2vuy, 32, 8);
  EXPECT_EQ(ConvertFailing(ctx, kAlloc, 0), kFail);
  EXPECT_TRUE(Logged(") : Unable to xcode, bad frame alloc"));
  EXPECT_TRUE(Logged("\nmirovane\\xcodeif("));
  xcodeClose(ctx);
  // The encode route's resized source.
  g_log.clear();
  ctx = Context(k2vuy, F("tREC"), 32, 8);
  EXPECT_EQ(ConvertFailing(ctx, kAlloc, 0), kFail);
  EXPECT_TRUE(Logged(") : Unable to xcode, bad frame alloc"));
  xcodeClose(ctx);
}

TEST_F(XcodeHeapFailures, InPlaceCalls) {
  // A codec route and a pixel route, each reading from a copy of the caller's frame.
  for (auto [s, d] : {std::pair<uint32_t, uint32_t>{F("tREC"), k2vuy}, {k2vuy, kYuy2}}) {
    g_log.clear();
    XcodeContext* ctx = Context(s, d);
    EXPECT_EQ(ConvertFailing(ctx, kAlloc, 0, true), kFail);
    EXPECT_TRUE(Logged(") : Unable to xcode, bad frame swap"));
    xcodeClose(ctx);
  }
}

}  // namespace
