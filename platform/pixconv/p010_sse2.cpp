// SSE2 forms of the P010 row kernels; the scalar references finish each row's tail.
#include <emmintrin.h>

#include "platform/pixconv/p010.h"

namespace pixconv {

void UyvyToP010RowsSse2(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint8_t* r0, const uint8_t* r1, int w) {
  // A 16-bit lane of U Y V Y is Y << 8 | C: masking gives luma already shifted to P010's top bits.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i low = _mm_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm_and_si128(a, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm_and_si128(b, high));
    const __m128i sum = _mm_add_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cbcr + x), _mm_slli_epi16(sum, 7));
  }
  if (x < w) UyvyToP010RowsRef(y0 + x, y1 + x, cbcr + x, r0 + 2 * x, r1 + 2 * x, w - x);
}

void Cycy16ToP010RowsSse2(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint16_t* r0, const uint16_t* r1,
                          int w) {
  const __m128i low = _mm_set1_epi32(0xFFFF);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x + 8));
    // Odd lanes (luma) and even lanes (chroma); 10-bit values pack without saturating.
    const __m128i ya = _mm_packs_epi32(_mm_srli_epi32(a0, 16), _mm_srli_epi32(a1, 16));
    const __m128i yb = _mm_packs_epi32(_mm_srli_epi32(b0, 16), _mm_srli_epi32(b1, 16));
    const __m128i ca = _mm_packs_epi32(_mm_and_si128(a0, low), _mm_and_si128(a1, low));
    const __m128i cb = _mm_packs_epi32(_mm_and_si128(b0, low), _mm_and_si128(b1, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm_slli_epi16(ya, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm_slli_epi16(yb, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cbcr + x), _mm_slli_epi16(_mm_avg_epu16(ca, cb), 6));
  }
  if (x < w) Cycy16ToP010RowsRef(y0 + x, y1 + x, cbcr + x, r0 + 2 * x, r1 + 2 * x, w - x);
}

}  // namespace pixconv
