// SSE2 packing of eight converted RGB pixels into each RGB layout (rgb_layout.h), shared by the
// working-picture converters and the direct 4:4:4 kernels. Functions are static so that a file built
// for a wider instruction set never lends its copy to an SSE2 file.
#pragma once
#include <emmintrin.h>

#include "prores/pixel/decode/rgb_layout.h"

namespace mv::prores {

// Eight pixels of one layout: 32 bytes (4-byte layouts) or 64 bytes ("b64a").
template <RgbLayout L>
struct RgbPixelsX8 {
  static constexpr int kVectors = RgbLayoutBytes(L) / 2;
  __m128i v[kVectors];
};

// Alpha of eight pixels as the packers take it: bytes in the low half (8-bit layouts) or eight 16-bit
// values in host order ("b64a"); `alpha` null gives the opaque value.
template <RgbLayout L>
static inline __m128i LoadAlphaX8(const uint8_t* alpha) {
  if (!alpha) return _mm_set1_epi8(-1);
  if constexpr (L == RgbLayout::kB64a) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha));
  }
}

static inline __m128i ByteSwap16X8(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// r0/g0/b0 hold pixels 0-3 and r1/g1/b1 pixels 4-7 as rounded 32-bit integers.
template <RgbLayout L>
static inline RgbPixelsX8<L> PackRgbX8(__m128i r0, __m128i r1, __m128i g0, __m128i g1, __m128i b0, __m128i b1,
                                       __m128i alpha) {
  RgbPixelsX8<L> out;
  if constexpr (L == RgbLayout::kArgb32 || L == RgbLayout::kBgra) {
    const __m128i r8 = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_setzero_si128());
    const __m128i g8 = _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_setzero_si128());
    const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(b0, b1), _mm_setzero_si128());
    __m128i lo, hi;
    if constexpr (L == RgbLayout::kArgb32) {
      lo = _mm_unpacklo_epi8(alpha, r8);
      hi = _mm_unpacklo_epi8(g8, b8);
    } else {
      lo = _mm_unpacklo_epi8(b8, g8);
      hi = _mm_unpacklo_epi8(r8, alpha);
    }
    out.v[0] = _mm_unpacklo_epi16(lo, hi);
    out.v[1] = _mm_unpackhi_epi16(lo, hi);
  } else if constexpr (L == RgbLayout::kB64a) {
    const __m128i offset32 = _mm_set1_epi32(32768), offset16 = _mm_set1_epi16(-32768);
    auto clamp16 = [&](__m128i x0, __m128i x1) {
      const __m128i s = _mm_packs_epi32(_mm_sub_epi32(x0, offset32), _mm_sub_epi32(x1, offset32));
      return ByteSwap16X8(_mm_add_epi16(s, offset16));
    };
    const __m128i r = clamp16(r0, r1), g = clamp16(g0, g1), b = clamp16(b0, b1);
    const __m128i a = ByteSwap16X8(alpha);
    const __m128i arLo = _mm_unpacklo_epi16(a, r), gbLo = _mm_unpacklo_epi16(g, b);
    const __m128i arHi = _mm_unpackhi_epi16(a, r), gbHi = _mm_unpackhi_epi16(g, b);
    out.v[0] = _mm_unpacklo_epi32(arLo, gbLo);
    out.v[1] = _mm_unpackhi_epi32(arLo, gbLo);
    out.v[2] = _mm_unpacklo_epi32(arHi, gbHi);
    out.v[3] = _mm_unpackhi_epi32(arHi, gbHi);
  } else {
    const __m128i zero = _mm_setzero_si128(), max10 = _mm_set1_epi16(1023);
    auto clamp10 = [&](__m128i x0, __m128i x1) {
      return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(x0, x1), zero), max10);
    };
    const __m128i r = clamp10(r0, r1), g = clamp10(g0, g1), b = clamp10(b0, b1);
    // The 32-bit word's two halves in 16-bit lanes; 16-bit shifts drop what belongs to the other half.
    __m128i hi, lo;
    if constexpr (L == RgbLayout::kR210) {  // R << 20 | G << 10 | B
      hi = _mm_or_si128(_mm_slli_epi16(r, 4), _mm_srli_epi16(g, 6));
      lo = _mm_or_si128(_mm_slli_epi16(g, 10), b);
    } else {  // R << 22 | G << 12 | B << 2
      hi = _mm_or_si128(_mm_slli_epi16(r, 6), _mm_srli_epi16(g, 4));
      lo = _mm_or_si128(_mm_slli_epi16(g, 12), _mm_slli_epi16(b, 2));
    }
    if constexpr (L == RgbLayout::kN302) {
      out.v[0] = _mm_unpacklo_epi16(lo, hi);
      out.v[1] = _mm_unpackhi_epi16(lo, hi);
    } else {  // big-endian words: high half first, each half byte-swapped
      hi = ByteSwap16X8(hi);
      lo = ByteSwap16X8(lo);
      out.v[0] = _mm_unpacklo_epi16(hi, lo);
      out.v[1] = _mm_unpackhi_epi16(hi, lo);
    }
  }
  return out;
}

}  // namespace mv::prores
