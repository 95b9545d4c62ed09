// SSE2 form of LegacyForwardDct8x8, equal to the reference in legacy_forward_dct.cpp.
#include <emmintrin.h>

#include "prores/engine/forward_dct_core_sse2.h"
#include "prores/engine/legacy_forward_dct.h"

namespace mv::prores {

namespace {

const ap922::RowPassPairs& RowPassTables() {
  static const ap922::RowPassPairs tables = [] {
    ap922::RowPassPairs t{};
    ap922::BuildRowPassPairs(kLegacyForwardDctRowTables, kLegacyForwardDctRowClass, &t);
    return t;
  }();
  return tables;
}

}  // namespace

void LegacyForwardDct8x8Sse2(const int16_t* in, int16_t* out) {
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i x[8], y[8];
  for (int i = 0; i < 8; ++i) x[i] = _mm_loadu_si128(src + i);
  ap922::ColumnPassSse2(x, y);
  // Row pass on the transposed block: y[k] now holds element k of every row.
  ap922::Transpose8x8(y);
  const ap922::RowPassPairs& t = RowPassTables();
  __m128i s[4], d[4];
  ap922::RowButterflySse2(y, s, d);
  const __m128i round = _mm_set1_epi32(kLegacyForwardDctRounder);
  __m128i o[8];
  for (int k = 0; k < 8; ++k) o[k] = ap922::RowOutputSse2<kLegacyForwardDctShift>(t, k, (k & 1) ? d : s, round, round);
  ap922::Transpose8x8(o);
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(dst + i, o[i]);
}

}  // namespace mv::prores
