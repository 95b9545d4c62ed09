#define MIROVANE_BUILDING_LIBRARY
#include "mirovane/frame_fill.h"

#include <emmintrin.h>

#include <cstring>

#include "platform/memory.h"

namespace {

constexpr uint32_t kV210BlackEven = 0x20010200u;  // Cb 512 | Y 64 << 10 | Cr 512 << 20
constexpr uint32_t kV210BlackOdd = 0x04080040u;   // Y 64 | Cb 512 << 10 | Y 64 << 20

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
  uint8_t* p = static_cast<uint8_t*>(buffer);
  const uint32_t words = bytes / 4;
  // Eight words a store pair; the word index (never the address) decides each word's value, so any
  // alignment gives the same bytes.
  const __m128i pair = _mm_set_epi32(int(kV210BlackOdd), int(kV210BlackEven), int(kV210BlackOdd), int(kV210BlackEven));
  uint32_t i = 0;
  for (; i + 8 <= words; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + size_t(i) * 4), pair);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + size_t(i) * 4 + 16), pair);
  }
  for (; i < words; ++i) {
    const uint32_t w = (i & 1) ? kV210BlackOdd : kV210BlackEven;
    std::memcpy(p + size_t(i) * 4, &w, 4);
  }
  return 0;
}

}  // extern "C"
