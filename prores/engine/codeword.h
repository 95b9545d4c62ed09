// The entropy code of coefficient data: an adaptive Rice / exponential-Golomb codeword described by a
// one-byte codebook K: switch bits s = K & 3, exponential order e = (K >> 2) & 7, Rice order k = K >> 5.
//   v < (s + 1) << k : q = v >> k zero bits, a one bit, the low k bits of v;
//   otherwise        : u = v - ((s + 1) << k) + 2^e, n = significant bits of u,
//                      n - e + s zero bits followed by the n bits of u.
#pragma once
#include <cstdint>

#include "prores/engine/bit_reader.h"
#include "prores/engine/bit_writer.h"

namespace mv::prores {

namespace codebook {
inline constexpr uint8_t kFirstDc = 0xB8;
// DC deltas by the magnitude of the previous delta: 0, 1, 2, 3 or more.
inline constexpr uint8_t kDcDelta[4] = {0x04, 0x28, 0x4D, 0x70};
// Runs by the previous run 0..15 (15 stands for 15 or more).
inline constexpr uint8_t kRun[16] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                     0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x4C};
// Levels (magnitude - 1) by the previous magnitude 1..9 (9 stands for 9 or more); index 0 unused.
inline constexpr uint8_t kLevel[10] = {0x05, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};
}  // namespace codebook

// Longest codeword the reader accepts: a longer one cannot come from valid coefficient data.
inline constexpr int kMaxCodewordBits = 32;

// Signed values are coded as 0, -1, 1, -2, 2 ... -> 0, 1, 2, 3, 4 ...
constexpr int32_t SignedFromCode(uint32_t c) { return static_cast<int32_t>(c >> 1) ^ -static_cast<int32_t>(c & 1); }
constexpr uint32_t CodeFromSigned(int32_t v) {
  return v < 0 ? (static_cast<uint32_t>(-(v + 1)) << 1) | 1u : static_cast<uint32_t>(v) << 1;
}

// A codebook taken apart, for readers that pick codebooks per codeword.
struct CodebookParams {
  uint8_t switchBits, expOrder, riceOrder;
  uint32_t expOffset;  // added to the exponential part: ((s + 1) << k) - 2^e (mod 2^32)
};
constexpr CodebookParams ParamsOf(uint8_t cb) {
  const uint8_t s = cb & 3, e = (cb >> 2) & 7, k = cb >> 5;
  return {s, e, k, (static_cast<uint32_t>(s + 1) << k) - (1u << e)};
}

// Reads one codeword into *value. False, with nothing sensible consumed, when the next 32 bits are all
// zero (the end of a component) or the codeword would be longer than kMaxCodewordBits.
__attribute__((always_inline)) inline bool ReadCodeword(BitReader& br, const CodebookParams& cb, uint32_t* value) {
  if (br.available() < kMaxCodewordBits + 1) br.Refill();
  const uint32_t top = br.Peek32();
  if (top == 0) return false;
  const int q = __builtin_clz(top);
  if (q > cb.switchBits) {
    // Exponential part: e - s + 2q bits counted from the first zero.
    const int bits = cb.expOrder - cb.switchBits + 2 * q;
    if (bits > kMaxCodewordBits) return false;
    const uint32_t u = br.Peek(bits);
    br.Skip(bits);
    *value = u + cb.expOffset;
    return true;
  }
  // Rice part: q zeros, a one and k remainder bits (at most 3 + 1 + 7 bits).
  const int k = cb.riceOrder;
  const int bits = q + 1 + k;
  const uint32_t r = br.Peek(bits) & ((1u << k) - 1);
  br.Skip(bits);
  *value = (static_cast<uint32_t>(q) << k) + r;
  return true;
}

__attribute__((always_inline)) inline bool ReadCodeword(BitReader& br, uint8_t cb, uint32_t* value) {
  return ReadCodeword(br, ParamsOf(cb), value);
}

// Bits of the codeword for v.
inline int CodewordBits(uint8_t cb, uint32_t v) {
  const int s = cb & 3, e = (cb >> 2) & 7, k = cb >> 5;
  const uint32_t limit = static_cast<uint32_t>(s + 1) << k;
  if (v < limit) return static_cast<int>(v >> k) + 1 + k;
  const uint64_t u = static_cast<uint64_t>(v) - limit + (1u << e);
  const int n = 64 - __builtin_clzll(u);
  return 2 * n - e + s;
}

// The codeword for v as one number whose low CodewordBits(cb, v) bits, leading zeros included, are the
// codeword (for codewords of up to 64 bits).
inline uint64_t CodewordValue(uint8_t cb, uint32_t v) {
  const int s = cb & 3, e = (cb >> 2) & 7, k = cb >> 5;
  const uint32_t limit = static_cast<uint32_t>(s + 1) << k;
  if (v < limit) return (1u << k) | (v & ((1u << k) - 1));
  return static_cast<uint64_t>(v) - limit + (1u << e);
}

inline void WriteCodeword(BitWriter& bw, uint8_t cb, uint32_t v) {
  const int s = cb & 3, e = (cb >> 2) & 7, k = cb >> 5;
  const uint32_t limit = static_cast<uint32_t>(s + 1) << k;
  if (v < limit) {
    // q zeros, a one, k low bits: the one and the low bits as one (k + 1)-bit value.
    bw.PutZeros(static_cast<int>(v >> k));
    bw.Put((1u << k) | (v & ((1u << k) - 1)), k + 1);
    return;
  }
  const uint64_t u = static_cast<uint64_t>(v) - limit + (1u << e);
  const int n = 64 - __builtin_clzll(u);
  bw.PutZeros(n - e + s);
  bw.Put64(u, n);
}

}  // namespace mv::prores
