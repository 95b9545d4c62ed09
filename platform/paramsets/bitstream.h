// Bit-level reading and writing of H.264 / HEVC syntax, and emulation prevention.
//
// Both classes never touch memory outside the buffer they were given. A read past the end returns zeros
// and sets the error flag; a write past the capacity is dropped and sets the error flag, so a parser can
// run a whole syntax structure and check once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvps {

class BitReader {
 public:
  BitReader() = default;
  BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(uint64_t(bytes) * 8) {}

  // Up to 32 bits, most significant bit first.
  uint32_t Bits(int count);
  uint32_t Bit() { return Bits(1); }
  bool Flag() { return Bits(1) != 0; }
  // Unsigned and signed Exp-Golomb codes (ue(v), se(v)). Codes longer than 32 bits set the error flag.
  uint32_t Ue();
  int32_t Se();
  // The same with the range the standard allows; outside it the reader fails.
  uint32_t UeMax(uint32_t max) {
    uint32_t v = Ue();
    if (v > max) failed_ = true;
    return v;
  }
  int32_t SeRange(int32_t lo, int32_t hi) {
    int32_t v = Se();
    if (v < lo || v > hi) failed_ = true;
    return v;
  }
  void Skip(uint64_t count);

  uint64_t Position() const { return pos_; }
  uint64_t Size() const { return bits_; }
  uint64_t Left() const { return pos_ < bits_ ? bits_ - pos_ : 0; }
  bool ByteAligned() const { return (pos_ & 7) == 0; }
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  // More syntax before the rbsp_trailing_bits (H.264 7.2 more_rbsp_data()).
  bool MoreRbspData() const;
  const uint8_t* Data() const { return data_; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t bits_ = 0;
  uint64_t pos_ = 0;
  bool failed_ = false;
};

class BitWriter {
 public:
  BitWriter(uint8_t* buffer, size_t capacity) : buf_(buffer), capBits_(uint64_t(capacity) * 8) {}

  void Bits(uint32_t value, int count);
  void Bit(uint32_t value) { Bits(value & 1, 1); }
  void Ue(uint32_t value);
  void Se(int32_t value);
  // Copies `count` bits of `from` starting at bit `start`.
  void CopyBits(const uint8_t* from, uint64_t start, uint64_t count);
  // rbsp_stop_one_bit and the alignment zero bits.
  void TrailingBits();
  void AlignZero();

  uint64_t Position() const { return pos_; }
  size_t Bytes() const { return size_t((pos_ + 7) / 8); }
  bool Failed() const { return failed_; }

 private:
  uint8_t* buf_;
  uint64_t capBits_;
  uint64_t pos_ = 0;
  bool failed_ = false;
};

// The RBSP of a NAL unit: its bytes with every emulation-prevention byte (00 00 03 -> 00 00) removed.
// `positions`, when given, receives for every RBSP byte its offset in the NAL unit.
std::vector<uint8_t> NalToRbsp(const uint8_t* nal, size_t length, std::vector<uint32_t>* positions = nullptr);
// The NAL bytes of an RBSP: an emulation-prevention byte before each 00, 01, 02 or 03 that follows two zero
// bytes, and after a final zero pair (7.4.1). Returns the bytes written, 0 when `capacity` is too small.
size_t RbspToNal(const uint8_t* rbsp, size_t length, uint8_t* out, size_t capacity);
std::vector<uint8_t> RbspToNal(const std::vector<uint8_t>& rbsp);

}  // namespace mvps
