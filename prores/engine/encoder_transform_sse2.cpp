// SSE2 forms of the forward transform and the quantiser, equal to the references in encoder_transform.cpp.
#include <emmintrin.h>

#include "prores/engine/encoder_transform.h"
#include "prores/engine/forward_dct_core_sse2.h"

namespace mv::prores {

namespace {

// Regroups the scalar tables once, on first use, so that a single multiply-add handles four rows,
// each with weights from its own table.
const ap922::RowPassPairs& GetRowPassTables() {
  static const ap922::RowPassPairs tables = [] {
    ap922::RowPassPairs t{};
    ap922::BuildRowPassPairs(kForwardDctRowTables, kForwardDctRowClass, &t);
    return t;
  }();
  return tables;
}

}  // namespace

void ForwardDct8x8Sse2(const int16_t* in, int16_t* out) {
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i x[8];
  // All 64 samples are in registers before the first store, so in and out may be the same block;
  // neither needs 16-byte alignment.
  for (int i = 0; i < 8; ++i) x[i] = _mm_loadu_si128(src + i);

  const __m128i first = _mm_set1_epi16(in[0]);
  __m128i same = _mm_cmpeq_epi16(x[0], first);
  for (int i = 1; i < 8; ++i) same = _mm_and_si128(same, _mm_cmpeq_epi16(x[i], first));
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  // The mask has one bit per byte, so 0xFFFF means that all eight lanes matched in every row. This
  // shortcut must give the same bits as the scalar one.
  if (_mm_movemask_epi8(same) == 0xFFFF) {
    const int16_t dc = static_cast<int16_t>(static_cast<uint16_t>(in[0]) * 4u);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(dst, _mm_insert_epi16(zero, dc, 0));
    for (int i = 1; i < 8; ++i) _mm_storeu_si128(dst + i, zero);
    return;
  }

  __m128i y[8];
  ap922::ColumnPassSse2(x, y);
  // Row pass on the transposed block: y[k] now holds element k of every row.
  ap922::Transpose8x8(y);
  const ap922::RowPassPairs& t = GetRowPassTables();
  __m128i s[4], d[4];
  ap922::RowButterflySse2(y, s, d);
  const __m128i round = _mm_set1_epi32(131072);
  const __m128i dcLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kForwardDctDcRounder));
  const __m128i dcHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kForwardDctDcRounder + 4));
  __m128i o[8];
  // Only output 0 takes the DC rounders, rows 0 to 3 from dcLo and rows 4 to 7 from dcHi.
  o[0] = ap922::RowOutputSse2<18>(t, 0, s, dcLo, dcHi);
  for (int k = 1; k < 8; ++k) o[k] = ap922::RowOutputSse2<18>(t, k, (k & 1) ? d : s, round, round);
  // o[k] holds output k of all rows, which is a column of the block; transposing restores row
  // order for the stores.
  ap922::Transpose8x8(o);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(dst + i, o[i]);
}

void QuantiseBlockSse2(const int16_t* coefficients, int16_t* out, const int16_t* reciprocals) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  for (int i = 0; i < 64; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + i));
    // The subtraction wraps, so -32768 stays -32768 as in the scalar form.
    const __m128i n = _mm_min_epi16(x, _mm_sub_epi16(zero, x));
    // The logical shift leaves the sign bit alone: 1 for negative, else 0.
    const __m128i sign = _mm_srli_epi16(x, 15);
    const __m128i t = _mm_mulhi_epi16(_mm_slli_epi16(n, 2), _mm_adds_epi16(r, r));
    const __m128i l = _mm_srai_epi16(_mm_add_epi16(t, one), 1);
    // Clears the sign where the level is zero, so a small negative coefficient gives 0 and not 1.
    const __m128i keptSign = _mm_andnot_si128(_mm_cmpeq_epi16(l, zero), sign);
    // l is zero or negative, so subtracting twice l adds the magnitude: l = -3 with sign 1 gives
    // 7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi16(keptSign, _mm_add_epi16(l, l)));
  }
}

}  // namespace mv::prores
