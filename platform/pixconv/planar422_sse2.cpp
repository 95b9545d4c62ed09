// SSE2 forms of the planar 4:2:2 <-> "2vuy" row kernels (16 pixels a step); equal to the scalar ones.
#include <emmintrin.h>

#include "platform/pixconv/planar422.h"

namespace pixconv {

void Planar422PackSse2(uint8_t* d, const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int pairs) {
  int p = 0;
  for (; p + 8 <= pairs; p += 8) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 2 * p));
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + p));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + p));
    const __m128i uv = _mm_unpacklo_epi8(u, v);  // Cb0 Cr0 Cb1 Cr1 ...
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * p), _mm_unpacklo_epi8(uv, y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * p + 16), _mm_unpackhi_epi8(uv, y));
  }
  for (; p < pairs; ++p) {
    d[4 * p] = pu[p];
    d[4 * p + 1] = py[2 * p];
    d[4 * p + 2] = pv[p];
    d[4 * p + 3] = py[2 * p + 1];
  }
}

void Planar422UnpackSse2(uint8_t* py, uint8_t* pu, uint8_t* pv, const uint8_t* s, int pairs) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int p = 0;
  for (; p + 8 <= pairs; p += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * p + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(py + 2 * p),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));  // Cb Cr pairs
    const __m128i zero = _mm_setzero_si128();
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pu + p), _mm_packus_epi16(_mm_and_si128(c, low), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pv + p), _mm_packus_epi16(_mm_srli_epi16(c, 8), zero));
  }
  for (; p < pairs; ++p) {
    pu[p] = s[4 * p];
    py[2 * p] = s[4 * p + 1];
    pv[p] = s[4 * p + 2];
    py[2 * p + 1] = s[4 * p + 3];
  }
}

}  // namespace pixconv
