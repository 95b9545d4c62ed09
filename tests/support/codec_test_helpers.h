// Helpers of the codec tests that drive a codec through the exported interface: the library's messages
// captured while a test runs, frames over their own bytes, and a configuration store of the test's own
// in a scratch folder.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "tests/support/test_support.h"

namespace mvtest {

// Collects the library's messages (from any thread) while it lives, with their levels.
class LogCapture {
 public:
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  bool Has(const std::string& s) { return text().find(s) != std::string::npos; }
  std::vector<uint32_t> levels;  // read once the messages of interest were written

 private:
  static void Take(void* self, uint32_t level, const char* text) {
    auto* me = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(me->mutex_);
    me->text_ += text;
    me->levels.push_back(level);
  }
  std::mutex mutex_;
  std::string text_;
};

// A frame over its own bytes (not frame-heap memory: it cannot grow).
struct Frame {
  DFRAME frame{};
  std::vector<uint8_t> bytes;
  explicit Frame(size_t capacity, uint8_t fill = 0) : bytes(capacity, fill) {
    frame.record_size = sizeof(DFRAME);
    frame.buffer = bytes.data();
    frame.buffer_size = uint32_t(capacity);
  }
  explicit Frame(const std::vector<uint8_t>& data) : Frame(data.size()) {
    if (!data.empty()) std::memcpy(bytes.data(), data.data(), data.size());
    frame.data_length = uint32_t(data.size());
  }
};

// A codec of the factory opened at a size with an output format (direction 0: decompress), closed with
// this object; `c` is null when it did not open.
struct SizedCodec {
  MvCodec* c = nullptr;
  SizedCodec(uint32_t fourcc, int w, int h, uint32_t colour_space, uint8_t direction = 0) {
    c = kqcodecOpen(direction, fourcc, 0, MV_SELECT_ANY);
    if (!c) return;
    codecSetItem(c, MV_ITEM_WIDTH, w);
    codecSetItem(c, MV_ITEM_HEIGHT, h);
    codecSetColorSpace(c, colour_space);
  }
  ~SizedCodec() {
    if (c) kqcodecClose(c);
  }
};

// The configuration store in a file of the test's own while it lives; values are written under `key`.
class ConfigScope {
 public:
  explicit ConfigScope(std::string key) : key_(std::move(key)) {
    kqCFGClose(0xFFFFFFFFu, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
  }
  ~ConfigScope() { kqCFGClose(0xFFFFFFFFu, 1); }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;
  void Set(const char* name, uint32_t v) { kqCFGValueDword(0xFFFFFFFFu, key_.c_str(), name, &v, 1); }
  void SetText(const char* name, const std::string& v) {
    std::vector<char> b(v.begin(), v.end());
    b.push_back(0);
    kqCFGValueString(0xFFFFFFFFu, key_.c_str(), name, b.data(), uint32_t(b.size()), 1);
  }
  std::string path() const { return dir_.file("config.ini"); }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string key_;
};

}  // namespace mvtest
