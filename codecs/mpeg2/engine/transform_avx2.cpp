// AVX2 forms of the quantisers, equal to the references in transform.cpp: the same double-precision
// products (x = B * step * w, in that order), four coefficients per operation instead of two.
#include <immintrin.h>

#include "codecs/mpeg2/engine/transform.h"

namespace mv::mpeg2 {

namespace {

// Levels of 64 coefficients rounded half away from zero (`round`) or truncated, clamped to -2047..2047
// (clamping before the truncation gives the same level as after it); the count of nonzero levels from
// coefficient `first` on.
template <bool round>
void QuantiseBlockAvx2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero,
                       int first) {
  const int16_t dc = block[0];
  const __m256d step = _mm256_set1_pd(16.0 / quantiserScale);
  const __m256d flat = _mm256_set1_pd(0.0625);
  const __m256d half = _mm256_set1_pd(0.5), signMask = _mm256_set1_pd(-0.0);
  const __m256d hi = _mm256_set1_pd(2047.0), lo = _mm256_set1_pd(-2047.0);
  __m128i zeros = _mm_setzero_si128();  // minus the number of zero levels, per lane
  for (int k = 0; k < 64; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
    const __m128i b32[2] = {_mm_cvtepi16_epi32(v), _mm_cvtepi16_epi32(_mm_srli_si128(v, 8))};
    __m128i levels[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d w = reciprocals ? _mm256_cvtps_pd(_mm_loadu_ps(reciprocals + k + 4 * h)) : flat;
      __m256d x = _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(b32[h]), step), w);
      if (round) x = _mm256_add_pd(x, _mm256_or_pd(half, _mm256_and_pd(x, signMask)));
      levels[h] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(x, lo), hi));
    }
    const __m128i out = _mm_packs_epi32(levels[0], levels[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + k), out);
    zeros = _mm_add_epi16(zeros, _mm_cmpeq_epi16(out, _mm_setzero_si128()));
  }
  __m128i sum = _mm_madd_epi16(zeros, _mm_set1_epi16(1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  int count = 64 + _mm_cvtsi128_si32(sum);
  if (first == 1) {
    count -= block[0] != 0;
    block[0] = dc;
  }
  *nonZero = static_cast<uint32_t>(count);
}

}  // namespace

void QuantiseIntraAvx2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  QuantiseBlockAvx2<true>(block, quantiserScale, reciprocals, nonZero, 1);
}

void QuantiseInterAvx2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  QuantiseBlockAvx2<false>(block, quantiserScale, reciprocals, nonZero, 0);
}

}  // namespace mv::mpeg2
