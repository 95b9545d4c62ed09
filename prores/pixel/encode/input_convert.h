// Shared pieces of the encoder's input kernels: sample rules, the RGB coefficient sets, the rounding-mode
// guard and the block addressing of a macroblock. Used by the scalar references and their SIMD forms.
#pragma once
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "prores/pixel/rounding_scope.h"

namespace mv::prores {

inline int16_t SaturateInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// 8-bit code to the 12-bit input scale.
inline int16_t Sample8(uint8_t c) { return static_cast<int16_t>((c - 128) * 16); }
// 16-bit code to the 12-bit input scale, rounded half up and held below 4096.
inline int16_t Sample16(uint16_t v) { return static_cast<int16_t>(std::min((v + 8) >> 4, 4095) - 2048); }
// "r408" luma counts from black: code 0 is black.
inline int16_t SampleR408Luma(uint8_t c) { return static_cast<int16_t>(16 * std::min(c - 112, 127)); }

// "r4fl" component: x * 4080 rounded to nearest-even (under RoundToNearestScope), held to 16 bits, less
// the offset (1792 for Y', 2048 for Cb and Cr), held to -2048..2032. Values beyond the integer range
// saturate: +inf and large positive values to the top, -inf, large negative values and NaN to the bottom.
inline int16_t SampleFloat(float x, int32_t offset) {
  float p = x * 4080.0f;
  int32_t v;
  if (p >= 2147483648.0f) {
    v = INT32_MAX;
  } else {
    v = RoundToInt(p);  // NaN, -inf and values below the range give INT32_MIN
  }
  v = std::clamp<int32_t>(v, -32768, 32767);
  v = std::max<int32_t>(v - offset, -32768);
  return static_cast<int16_t>(std::clamp<int32_t>(v, -2048, 2032));
}

// Block addressing of a macroblock (see encoder_input.h).
inline int LumaIndex(int row, int x) { return ((row >> 3) * 2 + (x >> 3)) * 64 + (row & 7) * 8 + (x & 7); }
// Cb index of chroma column k (0..7) of a 4:2:2 macroblock; Cr is 64 later.
inline int Chroma422Index(int row, int k) { return (4 + (row >> 3) * 2) * 64 + (row & 7) * 8 + k; }
// Cb index of chroma column k (0..15) of a 4:4:4 macroblock; Cr is 64 later.
inline int Chroma444Index(int row, int k) {
  return (4 + (row >> 3) * 2 + (k >> 3) * 4) * 64 + (row & 7) * 8 + (k & 7);
}

// Nine single-precision coefficients of an R'G'B' to Y'CbCr conversion; each output is
// (R * r + G * g) + B * b in single precision.
struct RgbCoefficients {
  float yR, yG, yB;
  float cbR, cbG, cbB;
  float crR, crG, crB;
};

// Coefficients for full-scale value `fullScale`, the luma and chroma scale numerators and a matrix code
// (1 BT.709, 9 BT.2020, anything else BT.601), each computed in double and rounded once to float.
RgbCoefficients MakeRgbCoefficients(double lumaScale, double chromaScale, uint32_t matrixCode);

// The two routes' scales for a source whose codes run 0..fullScale.
inline RgbCoefficients LoaderCoefficients(double fullScale, uint32_t matrixCode) {
  return MakeRgbCoefficients(3504.0 / fullScale, 3584.0 / fullScale, matrixCode);
}
inline RgbCoefficients StripeCoefficients(double fullScale, uint32_t matrixCode) {
  return MakeRgbCoefficients(56064.0 / fullScale, 57344.0 / (4.0 * fullScale), matrixCode);
}

// Unaligned little- and big-endian loads.
inline uint16_t Le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t Be16At(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Le32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t Be32At(const uint8_t* p) { return __builtin_bswap32(Le32At(p)); }

}  // namespace mv::prores
