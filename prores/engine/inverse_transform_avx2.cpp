// AVX2 form of the full-size inverse transform: all eight rows (then columns) in one vector, the same
// single-precision operations in the same order as the reference.
#include <immintrin.h>

#include <cmath>

#include "prores/engine/inverse_transform.h"
#include "prores/engine/inverse_transform_consts.h"

namespace mv::prores {
namespace {

// Gives the vector the + and - that the Idct8 template expects, so the scalar order of operations
// carries over to eight lanes.
struct V {
  __m256 v;
};
inline V operator+(V a, V b) { return {_mm256_add_ps(a.v, b.v)}; }
inline V operator-(V a, V b) { return {_mm256_sub_ps(a.v, b.v)}; }

// Transposes 8x8 floats in place. The unpack and shuffle steps work inside each 128-bit half, so
// s0 holds column 0 of rows 0-3 in its low half and column 4 in its high half; the final permutes
// join rows 0-3 with rows 4-7.
inline void Transpose8(V m[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(m[0].v, m[1].v), t1 = _mm256_unpackhi_ps(m[0].v, m[1].v);
  const __m256 t2 = _mm256_unpacklo_ps(m[2].v, m[3].v), t3 = _mm256_unpackhi_ps(m[2].v, m[3].v);
  const __m256 t4 = _mm256_unpacklo_ps(m[4].v, m[5].v), t5 = _mm256_unpackhi_ps(m[4].v, m[5].v);
  const __m256 t6 = _mm256_unpacklo_ps(m[6].v, m[7].v), t7 = _mm256_unpackhi_ps(m[6].v, m[7].v);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  m[0].v = _mm256_permute2f128_ps(s0, s4, 0x20);
  m[1].v = _mm256_permute2f128_ps(s1, s5, 0x20);
  m[2].v = _mm256_permute2f128_ps(s2, s6, 0x20);
  m[3].v = _mm256_permute2f128_ps(s3, s7, 0x20);
  m[4].v = _mm256_permute2f128_ps(s0, s4, 0x31);
  m[5].v = _mm256_permute2f128_ps(s1, s5, 0x31);
  m[6].v = _mm256_permute2f128_ps(s2, s6, 0x31);
  m[7].v = _mm256_permute2f128_ps(s3, s7, 0x31);
}

void InverseTransform8x8Avx2(const int16_t* levels, const int16_t* weights, int16_t* out, int precision) {
  const auto mul = [](V x, float c) { return V{_mm256_mul_ps(x.v, _mm256_set1_ps(c))}; };
  V m[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i l = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * r)));
    const __m256i w = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * r)));
    // A 16 x 16 bit product is at most 2^30 in magnitude, so its low 32 bits are the whole value;
    // above 2^24 the conversion to float may round.
    m[r].v = _mm256_cvtepi32_ps(_mm256_mullo_epi32(l, w));
  }
  Transpose8(m);  // m[u]: column u, lanes are rows
  V x[8];
  // Input and output must be separate arrays: Idct8 still reads the odd inputs after it has
  // written its first outputs.
  idct::Idct8(m, x, mul);
  Transpose8(x);  // x[v]: row v, lanes are columns
  V y[8];
  idct::Idct8(x, y, mul);
  const __m256 scale = _mm256_set1_ps(std::ldexp(1.0f, precision - 12));
  const __m256 lowest = _mm256_set1_ps(-32768.0f), highest = _mm256_set1_ps(32767.0f);
  for (int r = 0; r < 8; ++r) {
    __m256 s = _mm256_mul_ps(y[r].v, scale);
    s = _mm256_min_ps(_mm256_max_ps(s, lowest), highest);
    // Rounds by the thread's current mode, so ties go to even only while round-to-nearest is set.
    const __m256i q = _mm256_cvtps_epi32(s);
    // Packing the two 128-bit halves, low first, keeps columns 0-7 in order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r),
                     _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
  }
}

}  // namespace

void InitInverseTransformAvx2(InverseTransformDsp* dsp) { dsp->full = InverseTransform8x8Avx2; }

}  // namespace mv::prores
