/*
 * Turns H.264 and HEVC header bits into numbers and back, and converts between a NAL unit's bytes
 * and its payload without emulation-prevention bytes. Parsers run NalToRbsp first and put a
 * BitReader over the result; writers fill a buffer through BitWriter and pass it to RbspToNal.
 * Both classes number bits from the top of each byte, so a position means the same on either side.
 */
#include "platform/paramsets/bitstream.h"

namespace mvps {

uint32_t BitReader::Bits(int count) {
  if (count <= 0) return 0;
  if (uint64_t(count) > Left()) {
    failed_ = true;
    // Jumping to the end makes Left() zero, so later reads of one bit or more fail too instead of
    // resuming in the middle of a field.
    pos_ = bits_;
    return 0;
  }
  uint32_t v = 0;
  // Whole bytes where aligned, single bits elsewhere: parameter sets are small, clarity wins.
  while (count > 0) {
    uint64_t byte = pos_ >> 3;
    int bitInByte = int(pos_ & 7);
    int take = 8 - bitInByte;
    if (take > count) take = count;
    uint32_t chunk = (uint32_t(data_[byte]) >> (8 - bitInByte - take)) & ((1u << take) - 1);
    v = (take == 32) ? chunk : (v << take) | chunk;
    pos_ += uint64_t(take);
    count -= take;
  }
  return v;
}

uint32_t BitReader::Ue() {
  int zeros = 0;
  while (!failed_ && Bits(1) == 0) {
    if (++zeros > 31) {
      failed_ = true;
      return 0;
    }
  }
  if (failed_) return 0;
  if (zeros == 0) return 0;
  // The zeros before the first 1 bit give the number of suffix bits: 00101 has two, so the value
  // is 4 - 1 + 1 = 4.
  uint64_t v = (uint64_t(1) << zeros) - 1 + Bits(zeros);
  if (v > 0xFFFFFFFEull) {
    failed_ = true;
    return 0;
  }
  return uint32_t(v);
}

int32_t BitReader::Se() {
  uint32_t k = Ue();
  // Codes alternate in sign: 1, 2, 3, 4 mean 1, -1, 2, -2, and 0 stays 0.
  if (k & 1) return int32_t((k >> 1) + 1);
  return -int32_t(k >> 1);
}

void BitReader::Skip(uint64_t count) {
  if (count > Left()) {
    failed_ = true;
    pos_ = bits_;
    return;
  }
  pos_ += count;
}

bool BitReader::MoreRbspData() const {
  if (pos_ >= bits_) return false;
  // The last 1 bit of the RBSP is the stop bit; there is more data when it lies after the position.
  uint64_t lastByte = bits_ / 8;
  while (lastByte > 0 && data_[lastByte - 1] == 0) --lastByte;
  if (lastByte == 0) return false;
  // The lowest set bit of the last non-zero byte is the stop bit: for 0x50 trailing is 4, so it is
  // bit 3 of that byte.
  uint8_t b = data_[lastByte - 1];
  int trailing = 0;
  while (!((b >> trailing) & 1)) ++trailing;
  uint64_t stopBit = (lastByte - 1) * 8 + uint64_t(7 - trailing);
  return pos_ < stopBit;
}

void BitWriter::Bits(uint32_t value, int count) {
  if (count <= 0) return;
  if (pos_ + uint64_t(count) > capBits_) {
    failed_ = true;
    return;
  }
  for (int i = count - 1; i >= 0; --i) {
    uint64_t byte = pos_ >> 3;
    int shift = 7 - int(pos_ & 7);
    // The first bit put into a byte clears it, so the buffer needs no zeroing beforehand.
    if (shift == 7) buf_[byte] = 0;
    buf_[byte] = uint8_t(buf_[byte] | (((value >> i) & 1u) << shift));
    ++pos_;
  }
}

void BitWriter::Ue(uint32_t value) {
  uint64_t v = uint64_t(value) + 1;
  int len = 0;
  while ((v >> len) > 1) ++len;
  // Value 4 becomes 5, binary 101, so len is 2 and the code is 00101.
  Bits(0, len);
  if (len >= 32) {
    Bits(uint32_t(v >> 32), len + 1 - 32);
    Bits(uint32_t(v), 32);
  } else {
    Bits(uint32_t(v), len + 1);
  }
}

void BitWriter::Se(int32_t value) {
  if (value > 0) Ue(uint32_t(value) * 2 - 1);
  else Ue(uint32_t(-int64_t(value)) * 2);
}

void BitWriter::CopyBits(const uint8_t* from, uint64_t start, uint64_t count) {
  BitReader r(from, size_t((start + count + 7) / 8));
  r.Skip(start);
  while (count >= 32) {
    Bits(r.Bits(32), 32);
    count -= 32;
  }
  if (count) Bits(r.Bits(int(count)), int(count));
}

void BitWriter::TrailingBits() {
  Bits(1, 1);
  AlignZero();
}

void BitWriter::AlignZero() {
  if (pos_ & 7) Bits(0, int(8 - (pos_ & 7)));
}

std::vector<uint8_t> NalToRbsp(const uint8_t* nal, size_t length, std::vector<uint32_t>* positions) {
  std::vector<uint8_t> out;
  out.reserve(length);
  if (positions) {
    positions->clear();
    positions->reserve(length);
  }
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    if (positions) positions->push_back(uint32_t(i));
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

size_t RbspToNal(const uint8_t* rbsp, size_t length, uint8_t* out, size_t capacity) {
  size_t o = 0;
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = rbsp[i];
    if (zeros >= 2 && b <= 3) {
      if (o >= capacity) return 0;
      out[o++] = 3;
      // The count restarts after an inserted 3, so 00 00 00 01 becomes 00 00 03 00 01.
      zeros = 0;
    }
    if (o >= capacity) return 0;
    out[o++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  // A NAL unit may not end in a zero byte that a following start code would join (cabac_zero_words
  // aside): protect a final zero pair.
  if (zeros >= 2) {
    if (o >= capacity) return 0;
    out[o++] = 3;
  }
  return o;
}

std::vector<uint8_t> RbspToNal(const std::vector<uint8_t>& rbsp) {
  // At worst one byte is added for each two zeros, which 3/2 covers: four zeros become six bytes.
  std::vector<uint8_t> out(rbsp.size() * 3 / 2 + 4);
  size_t n = RbspToNal(rbsp.data(), rbsp.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

}  // namespace mvps
