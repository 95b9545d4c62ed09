// AVX2 form of the 4:2:0 split of a U Y V Y row pair; the scalar reference finishes each row's tail.
#include <immintrin.h>

#include "platform/pixconv/split_kernels.h"

namespace pixconv {

namespace {

// The odd or even bytes of 64 packed bytes, in order (packus works per 128-bit lane).
inline __m256i OddBytes(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), 0xD8);
}
inline __m256i EvenBytes(__m256i a, __m256i b, __m256i low) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low)), 0xD8);
}

}  // namespace

void Split420Avx2(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* row0, const uint8_t* row1, int w) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 2 * x));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 2 * x + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 2 * x));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 2 * x + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), OddBytes(a0, b0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), OddBytes(a1, b1));
    // Cb Cr Cb Cr ... of the pair, averaged with rounding up as the reference does.
    const __m256i c = _mm256_avg_epu8(EvenBytes(a0, b0, low), EvenBytes(a1, b1, low));
    const __m256i planes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_and_si256(c, low), _mm256_srli_epi16(c, 8)), 0xD8);  // 16 Cb, then 16 Cr
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(planes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(planes, 1));
  }
  if (x < w) Split420Ref(y0 + x, y1 + x, cb + x / 2, cr + x / 2, row0 + 2 * x, row1 + 2 * x, w - x);
}

}  // namespace pixconv
