// Reading back what the engine's bit writer stored, for the MPEG-2 engine tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mvtest {

// Most significant bit first over bytes in stream order.
class StreamBits {
 public:
  StreamBits(const uint8_t* data, size_t bytes) : data_(data, data + bytes), bits_(bytes * 8) {}
  explicit StreamBits(std::vector<uint8_t> v) : data_(std::move(v)), bits_(data_.size() * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Bit() {
    if (pos_ >= bits_) {
      over_ = true;
      return 0;
    }
    const uint32_t b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return b;
  }
  void Align() { pos_ = (pos_ + 7) & ~static_cast<size_t>(7); }
  size_t pos() const { return pos_; }
  void Seek(size_t bit) { pos_ = bit; }
  bool over() const { return over_; }
  // The bits as text, for small checks.
  std::string Text(size_t from, size_t count) {
    std::string s;
    const size_t keep = pos_;
    pos_ = from;
    for (size_t i = 0; i < count; ++i) s += Bit() ? '1' : '0';
    pos_ = keep;
    return s;
  }

 private:
  std::vector<uint8_t> data_;
  size_t bits_;
  size_t pos_ = 0;
  bool over_ = false;
};

// An encoder's writer pointed at a fresh area; Finish() flushes and returns the unit's bytes.
class WriterArea {
 public:
  WriterArea(mv::mpeg2::MpgEncoder* e, size_t bytes = 1 << 16) : e_(e), area_(bytes / 4 + 1) {
    mv::mpeg2::SetBitArea(mv::mpeg2::Writer(e), area_.data(), bytes);
  }
  std::vector<uint8_t> Finish() {
    mv::mpeg2::FinishBits(e_);
    const auto* w = mv::mpeg2::Writer(e_);
    const auto* p = reinterpret_cast<const uint8_t*>(area_.data());
    return std::vector<uint8_t>(p, p + w->bytesOut);
  }

 private:
  mv::mpeg2::MpgEncoder* e_;
  std::vector<uint32_t> area_;
};

}  // namespace mvtest
