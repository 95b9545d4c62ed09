// Most-significant-bit-first reader over one coded component. Bits past the end read as zero and are
// counted, so a decoder can run to its natural end on truncated data without reading outside it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : start_(data), p_(data), end_(data + size) { Refill(); }

  // The next n bits (1..32) without consuming them; valid after Refill() when n <= available().
  uint32_t Peek32() const { return static_cast<uint32_t>(cache_ >> 32); }
  uint64_t Peek64() const { return cache_; }  // the valid bits left-aligned (available() of them)
  uint32_t Peek(int n) const { return static_cast<uint32_t>(cache_ >> (64 - n)); }
  void Skip(int n) {
    cache_ <<= n;
    bits_ -= n;
  }
  uint32_t Read(int n) {
    if (bits_ < n) Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t ReadBit() { return Read(1); }

  // Tops the cache up to at least 56 bits.
  void Refill() {
    if (end_ - p_ >= 8) {
      uint64_t word;
      __builtin_memcpy(&word, p_, 8);
      cache_ |= __builtin_bswap64(word) >> bits_;
      p_ += (63 - bits_) >> 3;
      bits_ |= 56;
      return;
    }
    while (bits_ <= 56) {
      if (p_ < end_) {
        cache_ |= static_cast<uint64_t>(*p_++) << (56 - bits_);
      } else {
        ++padBytes_;
      }
      bits_ += 8;
    }
  }
  int available() const { return bits_; }

  // Bits consumed so far, and how many of them lay past the end of the data.
  uint64_t consumed() const { return (static_cast<uint64_t>(p_ - start_) + padBytes_) * 8 - bits_; }
  uint64_t bitsPastEnd() const {
    const uint64_t size = static_cast<uint64_t>(end_ - start_) * 8, used = consumed();
    return used > size ? used - size : 0;
  }
  // Bits of data not consumed yet (0 once the reader runs on padding).
  int64_t bitsLeft() const {
    return static_cast<int64_t>(end_ - start_) * 8 - static_cast<int64_t>(consumed());
  }

 private:
  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t cache_ = 0;  // left-aligned; bits below the valid ones are those of the bytes at p_
  int bits_ = 0;        // valid bits in the cache
  uint64_t padBytes_ = 0;
};

}  // namespace mv::prores
