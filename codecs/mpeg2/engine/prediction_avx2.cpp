// AVX2 forms of the 16x16 SAD kernels, equal to the references in prediction.cpp: two 16-byte rows (or
// two candidates' rows) per 256-bit operation.
#include <immintrin.h>

#include <cstddef>

#include "codecs/mpeg2/engine/prediction.h"

namespace mv::mpeg2 {

namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m256i Pair(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(low)), Load16(high), 1);
}

// The four 64-bit partial sums of a: lanes 0 and 1 make the first total, lanes 2 and 3 the second.
inline void PairSums(__m256i a, uint32_t* first, uint32_t* second) {
  const __m128i lo = _mm256_castsi256_si128(a), hi = _mm256_extracti128_si256(a, 1);
  *first = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(lo, _mm_srli_si128(lo, 8))));
  *second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(hi, _mm_srli_si128(hi, 8))));
}

}  // namespace

uint32_t Sad16x16Avx2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode) {
  if (mode != 0) return Sad16x16Sse2(src, ss, ref, rs, mode);
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < 16; y += 2) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    const uint8_t* r = ref + static_cast<ptrdiff_t>(y) * rs;
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(Pair(s, s + ss), Pair(r, r + rs)));
  }
  uint32_t a, b;
  PairSums(sum, &a, &b);
  return a + b;
}

void Sad16x16x4Avx2(const uint8_t* src, int32_t ss, const uint8_t* const refs[4], int32_t rs, uint32_t sads[4]) {
  __m256i a01 = _mm256_setzero_si256(), a23 = a01;
  for (int y = 0; y < 16; ++y) {
    const __m256i s = _mm256_broadcastsi128_si256(Load16(src + static_cast<ptrdiff_t>(y) * ss));
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * rs;
    a01 = _mm256_add_epi64(a01, _mm256_sad_epu8(s, Pair(refs[0] + o, refs[1] + o)));
    a23 = _mm256_add_epi64(a23, _mm256_sad_epu8(s, Pair(refs[2] + o, refs[3] + o)));
  }
  PairSums(a01, &sads[0], &sads[1]);
  PairSums(a23, &sads[2], &sads[3]);
}

}  // namespace mv::mpeg2
