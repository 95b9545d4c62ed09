// SSSE3 form of the v210 group packer: byte shuffles gather each word's three samples.
#include <tmmintrin.h>

#include "prores/pixel/decode/v210_pack.h"

namespace mv::prores {
namespace {

void PackGroupsSsse3(const uint8_t* src, uint8_t* dst, int32_t groups) {
  // Samples s0..s7 in `lo`, s8..s11 in `hi`. Word k = v[3k] | v[3k+1] << 10 | v[3k+2] << 20 with v = s >> 6.
  const __m128i pairLo = _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1);
  const __m128i pairHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5);
  const __m128i thirdLo = _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i thirdHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1);
  const __m128i weights = _mm_setr_epi16(1, 1 << 10, 1, 1 << 10, 1, 1 << 10, 1, 1 << 10);
  for (int32_t g = 0; g < groups; ++g, src += 24, dst += 16) {
    const __m128i lo = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), 6);
    const __m128i hi = _mm_srli_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16)), 6);
    const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(lo, pairLo), _mm_shuffle_epi8(hi, pairHi));
    const __m128i third = _mm_or_si128(_mm_shuffle_epi8(lo, thirdLo), _mm_shuffle_epi8(hi, thirdHi));
    const __m128i words = _mm_or_si128(_mm_madd_epi16(pairs, weights), _mm_slli_epi32(third, 20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), words);
  }
}

}  // namespace

void InitV210Ssse3(V210PackTable* table) { table->packGroups = PackGroupsSsse3; }

}  // namespace mv::prores
