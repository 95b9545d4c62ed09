/*
 * Splits and joins Cb Y0 Cr Y1 rows 32 pixels at a time with byte packs and unpacks. Each function
 * runs whole 64-byte steps of the packed row, then gives the rest to its scalar counterpart. Loads
 * and stores are unaligned, so the pointers need no alignment.
 */
#include <emmintrin.h>

#include "platform/pixconv/planar422.h"

namespace pixconv {

// 32 pixels a step: luma is the high byte of each 16-bit word, chroma the low byte, split again into Cb
// (even) and Cr (odd); the tail goes to the reference.
void UyvyRowToPlanesSse2(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const uint8_t* s = src + 2 * x;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    // After the shift each word is 0 to 255, so the saturating pack only narrows it and changes no
    // value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x + 16),
                     _mm_packus_epi16(_mm_srli_epi16(v2, 8), _mm_srli_epi16(v3, 8)));
    // c0 and c1 now hold Cb0 Cr0 Cb1 Cr1 and so on, the same alternation one level down, so the
    // mask and shift are applied once more to part Cb from Cr.
    const __m128i c0 = _mm_packus_epi16(_mm_and_si128(v0, low), _mm_and_si128(v1, low));
    const __m128i c1 = _mm_packus_epi16(_mm_and_si128(v2, low), _mm_and_si128(v3, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2),
                     _mm_packus_epi16(_mm_and_si128(c0, low), _mm_and_si128(c1, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2),
                     _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8)));
  }
  // x is a multiple of 32, so the tail starts on a Cb byte and x / 2 is exact. It covers 1 to 31
  // pixels, or the whole row when w is below 32.
  if (x < w) UyvyRowToPlanesRef(src + 2 * x, w - x, y + x, cb + x / 2, cr + x / 2);
}

void PlanesToUyvyRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x + 16));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2));
    // The 16 chroma pairs split into two halves: c_lo belongs to the pixels of y0, c_hi to those
    // of y1.
    const __m128i c_lo = _mm_unpacklo_epi8(b, r), c_hi = _mm_unpackhi_epi8(b, r);
    uint8_t* d = dst + 2 * x;
    // Chroma must be the first operand, as it supplies the even bytes: Cb0 Y0 Cr0 Y1.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(c_lo, y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(c_lo, y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi8(c_hi, y1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi8(c_hi, y1));
  }
  if (x < w) PlanesToUyvyRowRef(y + x, cb + x / 2, cr + x / 2, w - x, dst + 2 * x);
}

}  // namespace pixconv
