// AVX2 form of the 4:2:0 row-pair split; the SSE2 form finishes each row's tail.
#include <immintrin.h>

#include "platform/pixconv/split_kernels.h"

namespace pixconv {

namespace {
// packus works within 128-bit lanes: the quadwords come out as a0 b0 a1 b1 and go back to a0 a1 b0 b1.
inline __m256i Pack(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
}  // namespace

void Split420Avx2(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                  bool yuy2) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    __m256i chroma[2];
    const uint8_t* rows[2] = {r0, r1};
    uint8_t* lumas[2] = {y0, y1};
    for (int k = 0; k < 2; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + 2 * x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + 2 * x + 32));
      const __m256i even = Pack(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
      const __m256i odd = Pack(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumas[k] + x), yuy2 ? even : odd);
      chroma[k] = yuy2 ? odd : even;
    }
    const __m256i c = _mm256_avg_epu8(chroma[0], chroma[1]);
    const __m256i cbs = Pack(_mm256_and_si256(c, low), _mm256_setzero_si256());
    const __m256i crs = Pack(_mm256_srli_epi16(c, 8), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(cbs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_castsi256_si128(crs));
  }
  if (x < w) Split420Sse2(y0 + x, y1 + x, cb + x / 2, cr + x / 2, r0 + 2 * x, r1 + 2 * x, w - x, yuy2);
}

}  // namespace pixconv
