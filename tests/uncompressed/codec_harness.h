// What the uncompressed codec tests share: codecs opened through the exported interface, frames over test
// buffers or frame-heap memory, a scratch configuration store, and captured log lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

namespace unctest {

// A FOURCC spelled in memory order ("UYVY" -> 0x59565955).
constexpr uint32_t Mem(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// A frame over its own bytes (not frame-heap memory: it cannot grow), made from bytes where a frame is
// wanted, and passed as its DFRAME.
struct Frame : mvtest::Frame {
  explicit Frame(size_t capacity, uint8_t fill = 0) : mvtest::Frame(capacity, fill) {}
  Frame(const std::vector<uint8_t>& data) : mvtest::Frame(data) {}
  DFRAME* operator&() { return &frame; }
  uint32_t length() const { return frame.data_length; }
  std::vector<uint8_t> data() const { return {bytes.begin(), bytes.begin() + frame.data_length}; }
};

// A frame from the frame heap, which the codecs may grow.
struct HeapFrame {
  DFRAME* frame = nullptr;
  explicit HeapFrame(uint64_t capacity) { EXPECT_EQ(0u, DFrameMemTrace(10, capacity, 0x2120, &frame, "test", __LINE__)); }
  ~HeapFrame() {
    if (frame) DFrameMemTrace(11, 0, 0, &frame, "test", __LINE__);
  }
  HeapFrame(const HeapFrame&) = delete;
  HeapFrame& operator=(const HeapFrame&) = delete;
};

class Codec {
 public:
  Codec(uint8_t compress, uint32_t fourcc, uint32_t flags = 0) : c_(kqcodecOpen(compress, fourcc, flags, MV_SELECT_ANY)) {}
  ~Codec() {
    if (c_) kqcodecClose(c_);
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  explicit operator bool() const { return c_ != nullptr; }
  MvCodec* get() const { return c_; }
  uint32_t Set(uint32_t item, int64_t value) { return codecSetItem(c_, item, value); }
  uint64_t Get(uint32_t item) { return codecGetItem(c_, item, 0); }
  uint32_t Space(uint32_t fourcc) { return codecSetColorSpace(c_, fourcc); }
  void Size(int w, int h) {
    Set(MV_ITEM_WIDTH, w);
    Set(MV_ITEM_HEIGHT, h);
  }
  uint32_t Convert(DFRAME* src, DFRAME* dst) { return codecConvert(c_, src, dst); }

 private:
  MvCodec* c_;
};

// Collects the library's messages while it lives.
class LogCapture {
 public:
  LogCapture() {
    mvLogSetCapture([](void* ctx, uint32_t, const char* text) { static_cast<LogCapture*>(ctx)->lines_.push_back(text); },
                    this);
  }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  bool Has(const std::string& part) const {
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> lines_;
};

// Every test program's configuration store lives in a scratch folder, and messages stay quiet.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    kqCFGClose(kKQConfigRoot, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    setenv("MIROVANE_LOG", "off", 1);
  }
  void TearDown() override { kqCFGClose(kKQConfigRoot, 1); }

 private:
  mvtest::ScratchDir dir_;
};

// 32-bit B, G, R, A pixels of a natural picture.
std::vector<uint8_t> NaturalBgra(int w, int h, uint32_t seed = 3);

}  // namespace unctest
