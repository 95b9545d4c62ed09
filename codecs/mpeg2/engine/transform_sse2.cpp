// SSE2 forms of the forward and inverse DCT, equal to the references in transform.cpp.
#include <emmintrin.h>

#include <cstddef>

#include "codecs/mpeg2/engine/transform_simd.h"

namespace mv::mpeg2 {

namespace {

// (x * C + 2^14) >> 15 from the two halves of the 32-bit product: 2 * high + ((low >> 14) + 1) >> 1, with
// the low half unsigned.
struct MulRound {
  __m128i operator()(__m128i x, int16_t c) const {
    const __m128i k = _mm_set1_epi16(c);
    const __m128i hi = _mm_mulhi_epi16(x, k);
    const __m128i lo = _mm_mullo_epi16(x, k);
    const __m128i carry = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 14), _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_add_epi16(hi, hi), carry);
  }
};

// Low 32 bits of a * c per lane.
inline __m128i Mul32(__m128i a, int32_t c) {
  const __m128i k = _mm_set1_epi32(c);
  const __m128i even = _mm_mul_epu32(a, k);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
inline __m128i Const(int32_t v) { return _mm_set1_epi32(v); }

// The inverse transform's pass on four lanes; b[k] holds input k of each of the four rows or columns.
// `column` selects the column pass's scaling and rounding.
template <bool column>
inline void IdctPassVec(const __m128i* b, __m128i* o) {
  __m128i x0 = column ? Add(_mm_slli_epi32(b[0], 8), Const(8192)) : Add(_mm_slli_epi32(b[0], 11), Const(128));
  __m128i x1 = column ? _mm_slli_epi32(b[4], 8) : _mm_slli_epi32(b[4], 11);
  __m128i x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  const __m128i r4 = Const(column ? 4 : 0);
  __m128i x8 = Add(Mul32(Add(x4, x5), 565), r4);
  if (column) {
    x4 = _mm_srai_epi32(Add(x8, Mul32(x4, 2276)), 3);
    x5 = _mm_srai_epi32(Sub(x8, Mul32(x5, 3406)), 3);
  } else {
    x4 = Add(x8, Mul32(x4, 2276));
    x5 = Sub(x8, Mul32(x5, 3406));
  }
  x8 = Add(Mul32(Add(x6, x7), 2408), r4);
  if (column) {
    x6 = _mm_srai_epi32(Sub(x8, Mul32(x6, 799)), 3);
    x7 = _mm_srai_epi32(Sub(x8, Mul32(x7, 4017)), 3);
  } else {
    x6 = Sub(x8, Mul32(x6, 799));
    x7 = Sub(x8, Mul32(x7, 4017));
  }
  x8 = Add(x0, x1);
  x0 = Sub(x0, x1);
  x1 = Add(Mul32(Add(x3, x2), 1108), r4);
  if (column) {
    x2 = _mm_srai_epi32(Sub(x1, Mul32(x2, 3784)), 3);
    x3 = _mm_srai_epi32(Add(x1, Mul32(x3, 1568)), 3);
  } else {
    x2 = Sub(x1, Mul32(x2, 3784));
    x3 = Add(x1, Mul32(x3, 1568));
  }
  x1 = Add(x4, x6);
  x4 = Sub(x4, x6);
  x6 = Add(x5, x7);
  x5 = Sub(x5, x7);
  x7 = Add(x8, x3);
  x8 = Sub(x8, x3);
  x3 = Add(x0, x2);
  x0 = Sub(x0, x2);
  x2 = _mm_srai_epi32(Add(Mul32(Add(x4, x5), 181), Const(128)), 8);
  x4 = _mm_srai_epi32(Add(Mul32(Sub(x4, x5), 181), Const(128)), 8);
  constexpr int shift = column ? 14 : 8;
  o[0] = _mm_srai_epi32(Add(x7, x1), shift);
  o[1] = _mm_srai_epi32(Add(x3, x2), shift);
  o[2] = _mm_srai_epi32(Add(x0, x4), shift);
  o[3] = _mm_srai_epi32(Add(x8, x6), shift);
  o[4] = _mm_srai_epi32(Sub(x8, x6), shift);
  o[5] = _mm_srai_epi32(Sub(x0, x4), shift);
  o[6] = _mm_srai_epi32(Sub(x3, x2), shift);
  o[7] = _mm_srai_epi32(Sub(x7, x1), shift);
}

inline __m128i WidenLo(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHi(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
// Low 16 bits of each 32-bit lane, packed.
inline __m128i Narrow(__m128i lo, __m128i hi) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// The inverse DCT: rows[r] receives row r of the result, clipped to -256..255, as 16-bit lanes.
void InverseDctSse2(const int16_t* block, __m128i* rows) {
  __m128i v[8];
  for (int i = 0; i < 8; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  // v[k] := element k of every row.
  Transpose8x8Epi16(v);
  __m128i lo[8], hi[8], olo[8], ohi[8];
  for (int k = 0; k < 8; ++k) {
    lo[k] = WidenLo(v[k]);  // rows 0..3
    hi[k] = WidenHi(v[k]);  // rows 4..7
  }
  IdctPassVec<false>(lo, olo);
  IdctPassVec<false>(hi, ohi);
  // Row results truncated to 16 bits; v[k] := output k of every row; transposed back, v[r] := row r.
  for (int k = 0; k < 8; ++k) v[k] = Narrow(olo[k], ohi[k]);
  Transpose8x8Epi16(v);
  for (int r = 0; r < 8; ++r) {
    lo[r] = WidenLo(v[r]);  // columns 0..3
    hi[r] = WidenHi(v[r]);  // columns 4..7
  }
  IdctPassVec<true>(lo, olo);
  IdctPassVec<true>(hi, ohi);
  const __m128i min = _mm_set1_epi16(-256), max = _mm_set1_epi16(255);
  for (int r = 0; r < 8; ++r) rows[r] = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(olo[r], ohi[r]), min), max);
}

// Levels of 64 coefficients: x = B * step * w in double precision, rounded half away from zero (`round`)
// or truncated, clamped to -2047..2047. Clamping before the truncation gives the same level as after it.
template <bool round>
void QuantiseBlockSse2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero,
                       int first) {
  const int16_t dc = block[0];
  const __m128d step = _mm_set1_pd(16.0 / quantiserScale);
  const __m128d flat = _mm_set1_pd(0.0625);
  const __m128d half = _mm_set1_pd(0.5), signMask = _mm_set1_pd(-0.0);
  const __m128d hi = _mm_set1_pd(2047.0), lo = _mm_set1_pd(-2047.0);
  __m128i zeros = _mm_setzero_si128();  // minus the number of zero levels, per lane
  for (int k = 0; k < 64; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + k));
    const __m128i w32[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)};
    __m128i levels[2];
    for (int h = 0; h < 2; ++h) {
      __m128d r[2];
      __m128d w[2] = {flat, flat};
      if (reciprocals) {
        const __m128 f = _mm_loadu_ps(reciprocals + k + 4 * h);
        w[0] = _mm_cvtps_pd(f);
        w[1] = _mm_cvtps_pd(_mm_movehl_ps(f, f));
      }
      const __m128d b[2] = {_mm_cvtepi32_pd(w32[h]), _mm_cvtepi32_pd(_mm_shuffle_epi32(w32[h], _MM_SHUFFLE(1, 0, 3, 2)))};
      for (int j = 0; j < 2; ++j) {
        __m128d x = _mm_mul_pd(_mm_mul_pd(b[j], step), w[j]);
        if (round) x = _mm_add_pd(x, _mm_or_pd(half, _mm_and_pd(x, signMask)));
        r[j] = _mm_min_pd(_mm_max_pd(x, lo), hi);
      }
      levels[h] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(r[0]), _mm_cvttpd_epi32(r[1]));
    }
    const __m128i out = _mm_packs_epi32(levels[0], levels[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + k), out);
    zeros = _mm_add_epi16(zeros, _mm_cmpeq_epi16(out, _mm_setzero_si128()));
  }
  // Horizontal sum of the eight lanes.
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

void QuantiseIntraSse2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  QuantiseBlockSse2<true>(block, quantiserScale, reciprocals, nonZero, 1);
}

void QuantiseInterSse2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  QuantiseBlockSse2<false>(block, quantiserScale, reciprocals, nonZero, 0);
}

void ForwardDctPixelsSse2(const uint8_t* source, int32_t strideBytes, int16_t* out) {
  __m128i x[8];
  LoadPixelRows(source, strideBytes, x);
  FdctCoreVec(x, out, MulRound());
}

void ForwardDctResidualSse2(const int16_t* source, int32_t strideBytes, int16_t* out) {
  __m128i x[8];
  LoadResidualRows(source, strideBytes, x);
  FdctCoreVec(x, out, MulRound());
}

void IdctToPixelsSse2(const int16_t* block, uint8_t* destination, int32_t strideBytes) {
  __m128i rows[8];
  InverseDctSse2(block, rows);
  for (int r = 0; r < 8; ++r) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + static_cast<ptrdiff_t>(r) * strideBytes),
                     _mm_packus_epi16(rows[r], rows[r]));
  }
}

void IdctToResidualSse2(const int16_t* block, int16_t* destination, int32_t strideBytes) {
  __m128i rows[8];
  InverseDctSse2(block, rows);
  auto* bytes = reinterpret_cast<uint8_t*>(destination);
  for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + static_cast<ptrdiff_t>(r) * strideBytes), rows[r]);
}

}  // namespace mv::mpeg2
