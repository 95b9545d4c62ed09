// Single to half precision (IEEE 754 binary16) by truncation, on the bit pattern: the sign goes to bit
// 15, magnitudes below 2^-14 become subnormals truncate(|x| x 2^24), magnitudes above 65504 become
// infinity, NaN stays a (quiet) NaN with the top of its payload, all others keep exponent and the top ten
// mantissa bits. Up to 65504 this is the processor's round-toward-zero conversion (F16C, imm8 3).
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t mvFloatToHalf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint16_t sign = static_cast<uint16_t>(bits >> 16 & 0x8000u);
  const uint32_t mag = bits & 0x7FFFFFFFu;
  if (mag > 0x7F800000u) return static_cast<uint16_t>(sign | 0x7E00u | (mag >> 13 & 0x3FFu));  // NaN
  if (mag > 0x477FE000u) return static_cast<uint16_t>(sign | 0x7C00u);  // above 65504, and infinity
  if (mag < 0x38800000u) {  // below 2^-14: a subnormal half (or zero)
    float a;
    std::memcpy(&a, &mag, sizeof a);
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(a * 16777216.0f));
  }
  return static_cast<uint16_t>(sign | ((mag - 0x38000000u) >> 13));
}
