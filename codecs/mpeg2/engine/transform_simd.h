// Vector forms of the forward transform's steps, shared by the SSE2 and SSSE3 files. Everything here has
// internal linkage, so each file gets its own copy compiled for its own instruction set.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/mpeg2/engine/transform.h"

namespace mv::mpeg2 {
namespace {

// Three rounds of interleaving, on 16-, 32- and 64-bit units, move lane j of r[i] to lane i of
// r[j]. It works in place because a0..a7 have taken in all eight rows before the first store to r.
inline void Transpose8x8Epi16(__m128i* r) {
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

// One 1-D pass on eight columns at once; Mul(x, C) is the rounding multiply (x * C + 2^14) >> 15.
template <class Mul>
inline void FdctPassVec(__m128i* d, Mul mul) {
  // The sums and differences wrap modulo 2^16 rather than saturate. The results leave the pass
  // with uneven scale factors, which PostScale evens out after both passes.
  const __m128i t0 = _mm_add_epi16(d[0], d[7]), t7 = _mm_sub_epi16(d[0], d[7]);
  const __m128i t1 = _mm_add_epi16(d[1], d[6]), t6 = _mm_sub_epi16(d[1], d[6]);
  const __m128i t2 = _mm_add_epi16(d[2], d[5]), t5 = _mm_sub_epi16(d[2], d[5]);
  const __m128i t3 = _mm_add_epi16(d[3], d[4]), t4 = _mm_sub_epi16(d[3], d[4]);
  const __m128i e10 = _mm_add_epi16(t0, t3), e13 = _mm_sub_epi16(t0, t3);
  const __m128i e11 = _mm_add_epi16(t1, t2), e12 = _mm_sub_epi16(t1, t2);
  const __m128i z1 = mul(_mm_add_epi16(e12, e13), 23170);
  const __m128i o10 = _mm_add_epi16(t4, t5), o11 = _mm_add_epi16(t5, t6), o12 = _mm_add_epi16(t6, t7);
  const __m128i z5 = mul(_mm_sub_epi16(o10, o12), 12540);
  const __m128i z2 = _mm_add_epi16(mul(o10, 17734), z5);
  // The wanted factor 1 + 10045/32768, about 1.3066, is too large for a signed 16-bit multiplier
  // over 2^15, so the whole part is added as o12 itself.
  const __m128i z4 = _mm_add_epi16(_mm_add_epi16(o12, mul(o12, 10045)), z5);
  const __m128i z3 = mul(o11, 23170);
  const __m128i z11 = _mm_add_epi16(t7, z3), z13 = _mm_sub_epi16(t7, z3);
  d[0] = _mm_add_epi16(e10, e11);
  d[4] = _mm_sub_epi16(e10, e11);
  d[2] = _mm_add_epi16(e13, z1);
  d[6] = _mm_sub_epi16(e13, z1);
  d[5] = _mm_add_epi16(z13, z2);
  d[3] = _mm_sub_epi16(z13, z2);
  d[1] = _mm_add_epi16(z11, z4);
  d[7] = _mm_sub_epi16(z11, z4);
}

// (y * s + 2^14) >> 15 in 32 bits, low 16 bits kept; s is an unsigned 16-bit factor.
inline __m128i PostScale(__m128i y, __m128i s) {
  // The low 16 bits of a product are the same for signed and unsigned factors; the high half needs
  // a correction. With y = -1 and s = 40000 the unsigned high half is 39999, and taking off s
  // gives -1, the high half of -40000.
  const __m128i lo = _mm_mullo_epi16(y, s);
  // High half of the signed-by-unsigned product.
  const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(y, s), _mm_and_si128(_mm_srai_epi16(y, 15), s));
  const __m128i round = _mm_set1_epi32(16384);
  __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
  __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
  // Sign-extending the low 16 bits first keeps the pack below from saturating, so a result outside
  // the 16-bit range wraps.
  p0 = _mm_srai_epi32(_mm_slli_epi32(p0, 16), 16);
  p1 = _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16);
  return _mm_packs_epi32(p0, p1);
}

template <class Mul>
inline void FdctCoreVec(__m128i* x, int16_t* out, Mul mul) {
  FdctPassVec(x, mul);
  // The first pass works down the columns. Transposing lets the same code do the rows, and the
  // second transpose restores raster order, which the scale table and out both use. The caller's x
  // is overwritten.
  Transpose8x8Epi16(x);
  FdctPassVec(x, mul);
  Transpose8x8Epi16(x);
  // Built on the first call and then shared by later calls with the same Mul. The aligned load
  // below relies on the alignas(16).
  static const struct Scale {
    alignas(16) uint16_t v[64];
    Scale() {
      const int32_t* s = FdctPostScale();
      for (int k = 0; k < 64; ++k) v[k] = static_cast<uint16_t>(s[k]);
    }
  } scale;
  for (int r = 0; r < 8; ++r) {
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(scale.v + 8 * r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), PostScale(x[r], s));
  }
}

// Reads exactly eight bytes per row and widens them to 0..255; no level offset is subtracted.
inline void LoadPixelRows(const uint8_t* source, int32_t strideBytes, __m128i* x) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + static_cast<ptrdiff_t>(r) * strideBytes)), zero);
  }
}

inline void LoadResidualRows(const int16_t* source, int32_t strideBytes, __m128i* x) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  // The stride counts bytes, not samples, hence the byte pointer. Rows may be unaligned.
  for (int r = 0; r < 8; ++r) x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + static_cast<ptrdiff_t>(r) * strideBytes));
}

}  // namespace
}  // namespace mv::mpeg2
