// SSE2 forms of the shared AP-922 pieces of forward_dct_core.h: the column pass on eight lanes, the 8x8
// transpose, and the row pass's dot products on the transposed block (lane r of a register is row r).
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "prores/engine/forward_dct_core.h"

namespace mv::prores::ap922 {

// The row pass's coefficient vectors: for one output and one pair of inputs, (W[i], W[i + 1]) of rows
// 0..3 (lo) or 4..7 (hi), each row from its own table.
struct RowPassPairs {
  alignas(16) int16_t pairs[8][2][2][8];  // [output][first or second input pair][lo or hi rows][lanes]
};

// Row r takes tables[rowClass[r]].
inline void BuildRowPassPairs(const int16_t (*tables)[32], const int* rowClass, RowPassPairs* t) {
  for (int out = 0; out < 8; ++out) {
    for (int pair = 0; pair < 2; ++pair) {
      for (int row = 0; row < 8; ++row) {
        const int16_t* w = tables[rowClass[row]];
        int16_t* lanes = t->pairs[out][pair][row >> 2];
        lanes[2 * (row & 3)] = w[kRowPairIndex[out][pair]];
        lanes[2 * (row & 3) + 1] = w[kRowPairIndex[out][pair] + 1];
      }
    }
  }
}

inline void Transpose8x8(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// x[r] holds row r of the block; y[k] receives row k of the column pass's output.
inline void ColumnPassSse2(const __m128i* x, __m128i* y) {
  const __m128i p07 = _mm_adds_epi16(x[0], x[7]), m07 = _mm_subs_epi16(x[0], x[7]);
  const __m128i p16 = _mm_adds_epi16(x[1], x[6]), m16 = _mm_slli_epi16(_mm_subs_epi16(x[1], x[6]), 1);
  const __m128i p25 = _mm_adds_epi16(x[2], x[5]), m25 = _mm_slli_epi16(_mm_subs_epi16(x[2], x[5]), 1);
  const __m128i p34 = _mm_adds_epi16(x[3], x[4]), m34 = _mm_subs_epi16(x[3], x[4]);
  const __m128i e0 = _mm_adds_epi16(p07, p34), e3 = _mm_subs_epi16(p07, p34);
  const __m128i e1 = _mm_adds_epi16(p25, p16), e2 = _mm_subs_epi16(p16, p25);
  const __m128i cos4 = _mm_set1_epi16(23170), tan2 = _mm_set1_epi16(27146);
  const __m128i tan1 = _mm_set1_epi16(13036), tan3 = _mm_set1_epi16(-21746);
  const __m128i a = _mm_mulhi_epi16(_mm_adds_epi16(m25, m16), cos4);
  const __m128i b = _mm_mulhi_epi16(_mm_subs_epi16(m16, m25), cos4);
  const __m128i c1 = _mm_adds_epi16(a, m07), c2 = _mm_subs_epi16(m07, a);
  const __m128i d1 = _mm_adds_epi16(b, m34), d2 = _mm_subs_epi16(m34, b);
  y[0] = _mm_adds_epi16(e1, e0);
  y[4] = _mm_subs_epi16(e0, e1);
  y[2] = _mm_adds_epi16(_mm_mulhi_epi16(e2, tan2), e3);
  y[6] = _mm_subs_epi16(_mm_mulhi_epi16(e3, tan2), e2);
  y[1] = _mm_adds_epi16(_mm_mulhi_epi16(d1, tan1), c1);
  y[7] = _mm_subs_epi16(_mm_mulhi_epi16(c1, tan1), d1);
  y[3] = _mm_subs_epi16(c2, _mm_adds_epi16(_mm_mulhi_epi16(d2, tan3), d2));
  y[5] = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(c2, tan3), c2), d2);
}

// On the transposed column-pass output (y[k]: element k of every row): sums s[k] = y[k] + y[7 - k] and
// differences d[k] = y[k] - y[7 - k].
inline void RowButterflySse2(const __m128i* y, __m128i* s, __m128i* d) {
  for (int k = 0; k < 4; ++k) {
    s[k] = _mm_adds_epi16(y[k], y[7 - k]);
    d[k] = _mm_subs_epi16(y[k], y[7 - k]);
  }
}

// Output `out` of every row (lane r: row r), from its four inputs a[0..3] (sums or differences).
template <int Shift>
inline __m128i RowOutputSse2(const RowPassPairs& t, int out, const __m128i* a, __m128i roundLo, __m128i roundHi) {
  const __m128i* w = reinterpret_cast<const __m128i*>(t.pairs[out]);
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a[0], a[1]), _mm_load_si128(w + 0)),
                             _mm_madd_epi16(_mm_unpacklo_epi16(a[2], a[3]), _mm_load_si128(w + 2)));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a[0], a[1]), _mm_load_si128(w + 1)),
                             _mm_madd_epi16(_mm_unpackhi_epi16(a[2], a[3]), _mm_load_si128(w + 3)));
  lo = _mm_srai_epi32(_mm_add_epi32(lo, roundLo), Shift);
  hi = _mm_srai_epi32(_mm_add_epi32(hi, roundHi), Shift);
  return _mm_packs_epi32(lo, hi);
}

}  // namespace mv::prores::ap922
