// Exposure, gamma and highlight operators. Arithmetic is single precision with truncation toward zero; the
// 16-bit forms tabulate their operator over all 65536 sample values and apply it as one lookup a sample.
#define MIROVANE_BUILDING_LIBRARY
#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "mirovane/colour.h"
#include "platform/ipp/lut16.h"
#include "platform/memory.h"

namespace {

template <typename T>
const T* Row(const T* base, uint32_t pitch, uint32_t y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + size_t(y) * pitch);
}
template <typename T>
T* Row(T* base, uint32_t pitch, uint32_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + size_t(y) * pitch);
}

// Float to a table entry: truncated toward zero, saturated to the 32-bit range, NaN as 0.
int32_t Entry(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

float MaxSample(uint16_t bits) { return std::trunc(std::pow(2.0f, float(bits)) - 1.0f); }

// Runs a 65536-entry table over the plane; 0xFFFFFFFF, the destination untouched, when the table cannot be
// had.
template <typename Fill>
uint32_t ApplyWordTable(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t rows, uint32_t pitch,
                        Fill fill) {
  if (width == 0 || rows == 0) return 0;
  auto* table = static_cast<int32_t*>(KQAlloc(65536 * sizeof(int32_t)));
  if (!table) return 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 65536; ++i) table[i] = fill(i);
  mvLut16uC1R(src, pitch, dst, pitch, width, rows, table);
  KQFree(table);
  return 0;
}

// One float row times the gain, sixteen samples a step.
void ExposeRow16(const float* in, float* out, uint32_t width, float gain) {
  const __m128 g = _mm_set1_ps(gain);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128 a = _mm_loadu_ps(in + x), b = _mm_loadu_ps(in + x + 4);
    const __m128 c = _mm_loadu_ps(in + x + 8), d = _mm_loadu_ps(in + x + 12);
    _mm_storeu_ps(out + x, _mm_mul_ps(a, g));
    _mm_storeu_ps(out + x + 4, _mm_mul_ps(b, g));
    _mm_storeu_ps(out + x + 8, _mm_mul_ps(c, g));
    _mm_storeu_ps(out + x + 12, _mm_mul_ps(d, g));
  }
  for (; x < width; ++x) out[x] = in[x] * gain;
}

bool Overlap(const void* a, const void* b, size_t bytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bytes && pb < pa + bytes;
}

}  // namespace

extern "C" {

MV_EXPORT uint32_t exposure_adjust_byte(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows,
                                        uint32_t pitch, float gain) {
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = Row(src, pitch, y);
    uint8_t* out = Row(dst, pitch, y);
    for (uint32_t x = 0; x < width; ++x) {
      const float v = float(in[x]) * gain;
      out[x] = v > 255.0f ? 255 : v < 0.0f ? 0 : static_cast<uint8_t>(Entry(v));  // a negative gain gives 0
    }
  }
  return 0;
}

MV_EXPORT uint32_t exposure_adjust_word(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t rows,
                                        uint32_t pitch, float gain, uint16_t bits) {
  const float max = MaxSample(bits);
  return ApplyWordTable(src, dst, width, rows, pitch, [&](uint32_t i) {
    const float v = float(i) * gain;
    return v > max ? Entry(max) : Entry(v);
  });
}

MV_EXPORT uint32_t exposure_adjust_float(const float* src, float* dst, uint32_t width, uint32_t rows,
                                         uint32_t pitch, float gain) {
  for (uint32_t y = 0; y < rows; ++y) {
    const float* in = Row(src, pitch, y);
    float* out = Row(dst, pitch, y);
    if (width >= 16 && !Overlap(in, out, size_t(width) * sizeof(float))) {
      ExposeRow16(in, out, width, gain);
    } else {
      for (uint32_t x = 0; x < width; ++x) out[x] = in[x] * gain;
    }
  }
  return 0;
}

MV_EXPORT uint32_t gamma_adjust_byte(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows,
                                     uint32_t pitch, float gamma) {
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = Row(src, pitch, y);
    uint8_t* out = Row(dst, pitch, y);
    for (uint32_t x = 0; x < width; ++x) {
      const float v = std::pow(float(in[x]) / 255.0f, gamma) * 255.0f;
      const int32_t e = Entry(v);
      out[x] = static_cast<uint8_t>(e < 0 ? 0 : e > 255 ? 255 : e);
    }
  }
  return 0;
}

MV_EXPORT uint32_t gamma_adjust_word(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t rows,
                                     uint32_t pitch, float gamma, uint16_t bits) {
  const float max = MaxSample(bits);
  // Samples above the maximum give entries above it; the lookup saturates them at 65535.
  return ApplyWordTable(src, dst, width, rows, pitch,
                        [&](uint32_t i) { return Entry(std::pow(float(i) / max, gamma) * max); });
}

MV_EXPORT uint32_t gamma_adjust_float(const float* src, float* dst, uint32_t width, uint32_t rows,
                                      uint32_t pitch, float gamma) {
  for (uint32_t y = 0; y < rows; ++y) {
    const float* in = Row(src, pitch, y);
    float* out = Row(dst, pitch, y);
    for (uint32_t x = 0; x < width; ++x) out[x] = std::pow(in[x], gamma);
  }
  return 0;
}

// The highlight operators are placeholders: they clear the samples of their output and read nothing.
MV_EXPORT uint32_t highlight_recover_byte(const void*, uint8_t* dst, uint32_t width, int32_t rows, uint32_t pitch) {
  for (int32_t y = 0; y < rows; ++y) std::memset(Row(dst, pitch, uint32_t(y)), 0, width);
  return 0;
}

MV_EXPORT uint32_t highlight_recover_word(const void*, uint16_t* dst, uint32_t width, uint32_t rows, uint32_t pitch) {
  for (uint32_t y = 0; y < rows; ++y) std::memset(Row(dst, pitch, y), 0, size_t(width) * sizeof(uint16_t));
  return 0;
}

MV_EXPORT uint32_t highlight_recover_float(const void*, float*, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
