// SSE2 form of the full-size inverse transform: four rows (then four columns) per vector, the same
// single-precision operations in the same order as the reference.
#include <emmintrin.h>

#include <cmath>

#include "prores/engine/inverse_transform.h"
#include "prores/engine/inverse_transform_consts.h"

namespace mv::prores {
namespace {

struct V {
  __m128 v;
};
inline V operator+(V a, V b) { return {_mm_add_ps(a.v, b.v)}; }
inline V operator-(V a, V b) { return {_mm_sub_ps(a.v, b.v)}; }

inline void Transpose4(V& a, V& b, V& c, V& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

// in[r][half]: row r, columns 4 * half .. 4 * half + 3. Transposed in place to in[c][half]: column c,
// rows 4 * half .. 4 * half + 3.
inline void Transpose8(V m[8][2]) {
  Transpose4(m[0][0], m[1][0], m[2][0], m[3][0]);
  Transpose4(m[4][1], m[5][1], m[6][1], m[7][1]);
  Transpose4(m[0][1], m[1][1], m[2][1], m[3][1]);
  Transpose4(m[4][0], m[5][0], m[6][0], m[7][0]);
  for (int i = 0; i < 4; ++i) {
    const V t = m[i][1];
    m[i][1] = m[i + 4][0];
    m[i + 4][0] = t;
  }
}

void InverseTransform8x8Sse2(const int16_t* levels, const int16_t* weights, int16_t* out, int precision) {
  const auto mul = [](V x, float c) { return V{_mm_mul_ps(x.v, _mm_set1_ps(c))}; };
  V m[8][2];
  for (int r = 0; r < 8; ++r) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * r));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * r));
    const __m128i lo = _mm_mullo_epi16(l, w), hi = _mm_mulhi_epi16(l, w);
    m[r][0] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, hi))};
    m[r][1] = {_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, hi))};
  }
  // Rows: lanes are rows after the transpose; a[u] holds column u.
  Transpose8(m);
  for (int half = 0; half < 2; ++half) {
    V a[8], x[8];
    for (int u = 0; u < 8; ++u) a[u] = m[u][half];
    idct::Idct8(a, x, mul);
    for (int n = 0; n < 8; ++n) m[n][half] = x[n];
  }
  // Columns: back to lanes across columns; a[v] holds row v.
  Transpose8(m);
  const __m128 scale = _mm_set1_ps(std::ldexp(1.0f, precision - 12));
  const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  V y[2][8];
  for (int half = 0; half < 2; ++half) {
    V a[8];
    for (int v = 0; v < 8; ++v) a[v] = m[v][half];
    idct::Idct8(a, y[half], mul);
  }
  for (int r = 0; r < 8; ++r) {
    __m128i q[2];
    for (int half = 0; half < 2; ++half) {
      __m128 s = _mm_mul_ps(y[half][r].v, scale);
      s = _mm_min_ps(_mm_max_ps(s, lowest), highest);
      q[half] = _mm_cvtps_epi32(s);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), _mm_packs_epi32(q[0], q[1]));
  }
}

}  // namespace

void InitInverseTransformSse2(InverseTransformDsp* dsp) { dsp->full = InverseTransform8x8Sse2; }

}  // namespace mv::prores
