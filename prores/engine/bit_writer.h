// Most-significant-bit-first writer into a bounded buffer. It never stores past the capacity it was
// given: once the data would not fit, it stops writing and reports the overflow.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

class BitWriter {
 public:
  BitWriter(uint8_t* data, size_t capacity) : start_(data), p_(data), end_(data + capacity) {}

  // The low n bits of v (n 0..32).
  void Put(uint32_t v, int n) {
    if (n == 0) return;
    const uint64_t masked = n == 32 ? v : (v & ((1u << n) - 1));
    acc_ = (acc_ << n) | masked;
    bits_ += n;
    if (bits_ >= 32) Drain();
  }
  // The low n bits of v (n 0..64).
  void Put64(uint64_t v, int n) {
    if (n > 32) {
      Put(static_cast<uint32_t>(v >> 32), n - 32);
      n = 32;
    }
    Put(static_cast<uint32_t>(v), n);
  }
  void PutZeros(int n) {
    while (n > 32) {
      Put(0, 32);
      n -= 32;
    }
    Put(0, n);
  }
  // Pads with zero bits to the next byte boundary and stores everything still held.
  void Flush() {
    if (bits_ & 7) Put(0, 8 - (bits_ & 7));
    while (bits_ >= 8) {
      StoreByte(static_cast<uint8_t>(acc_ >> (bits_ - 8)));
      bits_ -= 8;
    }
  }

  uint64_t bitsWritten() const { return static_cast<uint64_t>(p_ - start_) * 8 + bits_ + lostBytes_ * 8; }
  size_t bytesWritten() const { return static_cast<size_t>(p_ - start_); }  // after Flush()
  bool overflowed() const { return lostBytes_ != 0; }

 private:
  void Drain() {
    // At most 63 bits pending after a Put: store the oldest 32 as one big-endian word.
    const uint32_t word = static_cast<uint32_t>(acc_ >> (bits_ - 32));
    bits_ -= 32;
    if (end_ - p_ >= 4) {
      const uint32_t be = __builtin_bswap32(word);
      __builtin_memcpy(p_, &be, 4);
      p_ += 4;
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) StoreByte(static_cast<uint8_t>(word >> shift));
  }
  void StoreByte(uint8_t b) {
    if (p_ < end_) {
      *p_++ = b;
    } else {
      ++lostBytes_;
    }
  }

  uint8_t* start_;
  uint8_t* p_;
  uint8_t* end_;
  uint64_t acc_ = 0;  // the low bits_ bits are pending
  int bits_ = 0;
  uint64_t lostBytes_ = 0;
};

}  // namespace mv::prores
