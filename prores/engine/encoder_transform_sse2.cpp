// SSE2 forms of the forward transform and the quantiser, equal to the references in encoder_transform.cpp.
#include <emmintrin.h>

#include "prores/engine/encoder_transform.h"

namespace mv::prores {

namespace {

// The row pass works on the transposed block: lane r of a register is row r. Its coefficient vectors hold,
// for one output and one pair of inputs, (w[i], w[i + 1]) of rows 0..3 (lo) or 4..7 (hi).
struct RowPassTables {
  alignas(16) int16_t pairs[8][2][2][8];  // [output][first or second input pair][lo or hi rows][lanes]
  alignas(16) int32_t dcRounder[2][4];
};

// Table indices (first weight of each pair) of outputs 0..7: first pair with inputs (0, 1), second with (2, 3).
constexpr int kPairIndex[8][2] = {{0, 8}, {2, 10}, {12, 4}, {14, 6}, {16, 24}, {18, 26}, {28, 20}, {30, 22}};

const RowPassTables& GetRowPassTables() {
  static const RowPassTables tables = [] {
    RowPassTables t{};
    for (int out = 0; out < 8; ++out) {
      for (int pair = 0; pair < 2; ++pair) {
        for (int half = 0; half < 2; ++half) {
          for (int lane = 0; lane < 4; ++lane) {
            const int row = half * 4 + lane;
            const int16_t* w = kForwardDctRowTables[kForwardDctRowClass[row]];
            t.pairs[out][pair][half][2 * lane] = w[kPairIndex[out][pair]];
            t.pairs[out][pair][half][2 * lane + 1] = w[kPairIndex[out][pair] + 1];
          }
        }
      }
    }
    for (int r = 0; r < 8; ++r) t.dcRounder[r >> 2][r & 3] = kForwardDctDcRounder[r];
    return t;
  }();
  return tables;
}

inline void Transpose8x8(__m128i* r) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i RowOutput(const RowPassTables& t, int out, __m128i a0, __m128i a1, __m128i a2, __m128i a3,
                         __m128i roundLo, __m128i roundHi) {
  const __m128i* w = reinterpret_cast<const __m128i*>(t.pairs[out]);
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, a1), _mm_load_si128(w + 0)),
                             _mm_madd_epi16(_mm_unpacklo_epi16(a2, a3), _mm_load_si128(w + 2)));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a0, a1), _mm_load_si128(w + 1)),
                             _mm_madd_epi16(_mm_unpackhi_epi16(a2, a3), _mm_load_si128(w + 3)));
  lo = _mm_srai_epi32(_mm_add_epi32(lo, roundLo), 18);
  hi = _mm_srai_epi32(_mm_add_epi32(hi, roundHi), 18);
  return _mm_packs_epi32(lo, hi);
}

}  // namespace

void ForwardDct8x8Sse2(const int16_t* in, int16_t* out) {
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i x[8];
  for (int i = 0; i < 8; ++i) x[i] = _mm_loadu_si128(src + i);

  const __m128i first = _mm_set1_epi16(in[0]);
  __m128i same = _mm_cmpeq_epi16(x[0], first);
  for (int i = 1; i < 8; ++i) same = _mm_and_si128(same, _mm_cmpeq_epi16(x[i], first));
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  if (_mm_movemask_epi8(same) == 0xFFFF) {
    const int16_t dc = static_cast<int16_t>(static_cast<uint16_t>(in[0]) * 4u);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(dst, _mm_insert_epi16(zero, dc, 0));
    for (int i = 1; i < 8; ++i) _mm_storeu_si128(dst + i, zero);
    return;
  }

  const __m128i p07 = _mm_adds_epi16(x[0], x[7]), m07 = _mm_subs_epi16(x[0], x[7]);
  const __m128i p16 = _mm_adds_epi16(x[1], x[6]), m16 = _mm_slli_epi16(_mm_subs_epi16(x[1], x[6]), 1);
  const __m128i p25 = _mm_adds_epi16(x[2], x[5]), m25 = _mm_slli_epi16(_mm_subs_epi16(x[2], x[5]), 1);
  const __m128i p34 = _mm_adds_epi16(x[3], x[4]), m34 = _mm_subs_epi16(x[3], x[4]);
  const __m128i e0 = _mm_adds_epi16(p07, p34), e3 = _mm_subs_epi16(p07, p34);
  const __m128i e1 = _mm_adds_epi16(p25, p16), e2 = _mm_subs_epi16(p16, p25);
  const __m128i c23170 = _mm_set1_epi16(23170), c27146 = _mm_set1_epi16(27146);
  const __m128i c13036 = _mm_set1_epi16(13036), cm21746 = _mm_set1_epi16(-21746);
  const __m128i a = _mm_mulhi_epi16(_mm_adds_epi16(m25, m16), c23170);
  const __m128i b = _mm_mulhi_epi16(_mm_subs_epi16(m16, m25), c23170);
  const __m128i c1 = _mm_adds_epi16(a, m07), c2 = _mm_subs_epi16(m07, a);
  const __m128i d1 = _mm_adds_epi16(b, m34), d2 = _mm_subs_epi16(m34, b);
  __m128i y[8];
  y[0] = _mm_adds_epi16(e1, e0);
  y[4] = _mm_subs_epi16(e0, e1);
  y[2] = _mm_adds_epi16(_mm_mulhi_epi16(e2, c27146), e3);
  y[6] = _mm_subs_epi16(_mm_mulhi_epi16(e3, c27146), e2);
  y[1] = _mm_adds_epi16(_mm_mulhi_epi16(d1, c13036), c1);
  y[7] = _mm_subs_epi16(_mm_mulhi_epi16(c1, c13036), d1);
  y[3] = _mm_subs_epi16(c2, _mm_adds_epi16(_mm_mulhi_epi16(d2, cm21746), d2));
  y[5] = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(c2, cm21746), c2), d2);

  // Row pass on the transposed block: y[k] now holds element k of every row.
  Transpose8x8(y);
  const RowPassTables& t = GetRowPassTables();
  __m128i s[4], d[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = _mm_adds_epi16(y[k], y[7 - k]);
    d[k] = _mm_subs_epi16(y[k], y[7 - k]);
  }
  const __m128i round = _mm_set1_epi32(131072);
  const __m128i dcLo = _mm_load_si128(reinterpret_cast<const __m128i*>(t.dcRounder[0]));
  const __m128i dcHi = _mm_load_si128(reinterpret_cast<const __m128i*>(t.dcRounder[1]));
  __m128i o[8];
  o[0] = RowOutput(t, 0, s[0], s[1], s[2], s[3], dcLo, dcHi);
  o[1] = RowOutput(t, 1, d[0], d[1], d[2], d[3], round, round);
  o[2] = RowOutput(t, 2, s[0], s[1], s[2], s[3], round, round);
  o[3] = RowOutput(t, 3, d[0], d[1], d[2], d[3], round, round);
  o[4] = RowOutput(t, 4, s[0], s[1], s[2], s[3], round, round);
  o[5] = RowOutput(t, 5, d[0], d[1], d[2], d[3], round, round);
  o[6] = RowOutput(t, 6, s[0], s[1], s[2], s[3], round, round);
  o[7] = RowOutput(t, 7, d[0], d[1], d[2], d[3], round, round);
  Transpose8x8(o);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(dst + i, o[i]);
}

void QuantiseBlockSse2(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  for (int i = 0; i < 64; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + i));
    const __m128i n = _mm_min_epi16(x, _mm_sub_epi16(zero, x));
    const __m128i sign = _mm_srli_epi16(x, 15);
    const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(n, 2), _mm_adds_epi16(r, r));
    const __m128i l = _mm_srai_epi16(_mm_add_epi16(t, one), 1);
    const __m128i keptSign = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi16(keptSign, _mm_add_epi16(l, l)));
  }
}

}  // namespace mv::prores
