#define MIROVANE_BUILDING_LIBRARY
#include "mirovane/frame_fill.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fourcc.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kV210BlackEven = 0x20010200u;  // Cb 512 | Y 64 << 10 | Cr 512 << 20
constexpr uint32_t kV210BlackOdd = 0x04080040u;   // Y 64 | Cb 512 << 10 | Y 64 << 20

// Repeats a period of four words over `words` words: word i gets period[i % 4]. Eight words a store pair;
// the word index (never the address) decides each word's value, so any alignment gives the same bytes.
void FillPeriod4(uint8_t* p, uint32_t words, const uint32_t period[4]) {
  const __m128i v = _mm_set_epi32(int(period[3]), int(period[2]), int(period[1]), int(period[0]));
  uint32_t i = 0;
  for (; i + 8 <= words; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + size_t(i) * 4), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + size_t(i) * 4 + 16), v);
  }
  for (; i < words; ++i) std::memcpy(p + size_t(i) * 4, &period[i & 3], 4);
}

float Unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

uint32_t Code(double v, uint32_t max) {
  return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, static_cast<long>(max)));
}

// The studio-range BT.709 equations, R, G, B in 0..255; scale 1 for 8-bit codes, 4 for 10-bit codes.
struct StudioYCbCr {
  uint32_t y, cb, cr;
};
StudioYCbCr ToStudio(double r, double g, double b, double scale, uint32_t max) {
  return StudioYCbCr{Code(scale * (16 + 0.183 * r + 0.614 * g + 0.062 * b), max),
                     Code(scale * (128 - 0.101 * r - 0.338 * g + 0.439 * b), max),
                     Code(scale * (128 + 0.439 * r - 0.399 * g - 0.040 * b), max)};
}

}  // namespace

extern "C" {

uint32_t kqBlackBGRA(void* buffer, uint32_t bytes) {
  SetMemoryFast(buffer, 0xFF000000u, bytes);
  return 0;
}

uint32_t kqBlackYCbCr8(void* buffer, uint32_t bytes) {
  SetMemoryFast(buffer, 0x10801080u, bytes);
  return 0;
}

uint32_t kqBlackYCbCr10(void* buffer, uint32_t bytes) {
  const uint32_t period[4] = {kV210BlackEven, kV210BlackOdd, kV210BlackEven, kV210BlackOdd};
  FillPeriod4(static_cast<uint8_t*>(buffer), bytes / 4, period);
  return 0;
}

uint32_t kqBlack(void* buffer, uint32_t fill, uint32_t bytes) {
  if (fill == kV210BlackEven) return kqBlackYCbCr10(buffer, bytes);
  SetMemoryFast(buffer, fill, bytes);
  return 0;
}

uint32_t kqColourFrame(void* buffer, uint32_t bytes, uint32_t row_bytes, uint32_t fourcc, float red, float green,
                       float blue, float alpha) {
  if (!buffer || row_bytes == 0) return 0;
  const uint32_t rows = bytes / row_bytes;
  const double r = 255.0 * Unit(red), g = 255.0 * Unit(green), b = 255.0 * Unit(blue), a = 255.0 * Unit(alpha);
  uint8_t* base = static_cast<uint8_t*>(buffer);
  if (fccPrefersv210(fourcc)) {
    // A v210 group of six pixels is four words: Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y (10 bits each, from bit 0).
    const StudioYCbCr c = ToStudio(r, g, b, 4.0, 1023);
    const uint32_t period[4] = {c.cb | c.y << 10 | c.cr << 20, c.y | c.cb << 10 | c.y << 20,
                                c.cr | c.y << 10 | c.cb << 20, c.y | c.cr << 10 | c.y << 20};
    for (uint32_t row = 0; row < rows; ++row) FillPeriod4(base + size_t(row) * row_bytes, row_bytes / 4, period);
    return 0;
  }
  uint32_t word;
  if (fccPrefersYCrCb(fourcc)) {
    const StudioYCbCr c = ToStudio(r, g, b, 1.0, 255);
    word = c.cb | c.y << 8 | c.cr << 16 | c.y << 24;  // bytes Cb, Y, Cr, Y
  } else {
    word = Code(b, 255) | Code(g, 255) << 8 | Code(r, 255) << 16 | Code(a, 255) << 24;  // bytes B, G, R, A
  }
  for (uint32_t row = 0; row < rows; ++row) SetMemoryFast(base + size_t(row) * row_bytes, word, row_bytes);
  return 0;
}

}  // extern "C"
