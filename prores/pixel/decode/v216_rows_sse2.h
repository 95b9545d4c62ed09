// The row walk shared by the SSE2 and AVX2 forms of the "v216" to RGB converters: eight pixels (four
// pairs) a step, each step's chroma and luma unpacked to 32-bit lanes, the row's end through scratch.
// A form supplies the float conversion of one step. Static: compiled into each form's own file.
#pragma once
#include <emmintrin.h>

#include <cstring>

#include "prores/pixel/decode/rgb_pack_sse2.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/rounding_scope.h"
#include "prores/pixel/decode/v216_to_rgb.h"

namespace mv::prores {

// Centred samples of eight pixels as 32-bit lanes, pixels 0-3 in [0] and 4-7 in [1]. The odd pixel's
// chroma is the sum of its pair's and the next pair's (to meet half coefficients).
struct V216X8 {
  __m128i cb[2], cr[2], luma[2];
};

// Four pairs at `pairs`; the pair after them (pixel 7's next) at pairs + 16.
static inline V216X8 UnpackV216X8(const uint16_t* pairs) {
  const __m128i lowWord = _mm_set1_epi32(0xFFFF), chromaCentre = _mm_set1_epi32(32768), black = _mm_set1_epi32(4096);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 8));
  const __m128i n = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 16));
  // Words per pair: Cb, Y'0, Cr, Y'1; each 32-bit lane holds a chroma word low and a luma word high.
  const __m128i chromaA = _mm_sub_epi32(_mm_and_si128(a, lowWord), chromaCentre);  // cb0 cr0 cb1 cr1
  const __m128i chromaB = _mm_sub_epi32(_mm_and_si128(b, lowWord), chromaCentre);  // cb2 cr2 cb3 cr3
  const __m128i chromaN = _mm_sub_epi32(_mm_and_si128(n, lowWord), chromaCentre);  // cb4 cr4
  const __m128i cb = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(chromaA), _mm_castsi128_ps(chromaB), 0x88));
  const __m128i cr = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(chromaA), _mm_castsi128_ps(chromaB), 0xDD));
  const __m128i cbNext = _mm_or_si128(_mm_srli_si128(cb, 4), _mm_slli_si128(chromaN, 12));
  const __m128i crNext = _mm_or_si128(_mm_srli_si128(cr, 4), _mm_slli_si128(_mm_srli_si128(chromaN, 4), 12));
  const __m128i cbSum = _mm_add_epi32(cb, cbNext), crSum = _mm_add_epi32(cr, crNext);
  V216X8 px;
  px.cb[0] = _mm_unpacklo_epi32(cb, cbSum);
  px.cb[1] = _mm_unpackhi_epi32(cb, cbSum);
  px.cr[0] = _mm_unpacklo_epi32(cr, crSum);
  px.cr[1] = _mm_unpackhi_epi32(cr, crSum);
  px.luma[0] = _mm_sub_epi32(_mm_srli_epi32(a, 16), black);
  px.luma[1] = _mm_sub_epi32(_mm_srli_epi32(b, 16), black);
  return px;
}

template <RgbLayout L>
static inline void StoreRgbX8(uint8_t* d, const RgbPixelsX8<L>& px) {
  for (int i = 0; i < RgbPixelsX8<L>::kVectors; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, px.v[i]);
}

// convert(pairs, alpha vector) -> RgbPixelsX8<L> for eight pixels.
template <RgbLayout L, bool kWithAlpha, class ConvertX8>
static inline void ConvertV216Rows(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride,
                                   uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows, ConvertX8&& convert) {
  constexpr int kBytes = RgbLayoutBytes(L), kAlphaBytes = L == RgbLayout::kB64a ? 2 : 1;
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* w = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(work) +
                                                           static_cast<intptr_t>(row) * workStride);
    const uint8_t* a = kWithAlpha ? alpha + static_cast<intptr_t>(row) * alphaStride : nullptr;
    uint8_t* d = dst + static_cast<intptr_t>(row) * dstStride;
    int32_t x = 0;
    // Pixel 7 of a step averages with the pair after it as long as a ninth pixel exists.
    for (; x + 9 <= width; x += 8) {
      StoreRgbX8<L>(d + x * kBytes, convert(w + 2 * x, LoadAlphaX8<L>(kWithAlpha ? a + x * kAlphaBytes : nullptr)));
    }
    if (x < width) {
      // The row's last pixels through scratch: the last pair repeated as its own next pair.
      const int n = width - x, pairs = (n + 1) / 2;
      alignas(16) uint16_t tail[5 * 4] = {};
      std::memcpy(tail, w + 2 * x, pairs * 8);
      std::memcpy(tail + 4 * pairs, tail + 4 * (pairs - 1), 8);
      alignas(16) uint8_t tailAlpha[16] = {};
      if (kWithAlpha) std::memcpy(tailAlpha, a + x * kAlphaBytes, n * kAlphaBytes);
      alignas(16) uint8_t out[8 * kBytes];
      StoreRgbX8<L>(out, convert(tail, LoadAlphaX8<L>(kWithAlpha ? tailAlpha : nullptr)));
      std::memcpy(d + x * kBytes, out, n * kBytes);
    }
  }
}

// Fills the table with a form's converters: Form<layout, withAlpha>::Convert.
template <template <RgbLayout, bool> class Form>
static inline void FillV216Converters(V216ToRgbTable* t) {
  t->convert[kV216To32WithAlpha] = Form<RgbLayout::kArgb32, true>::Convert;
  t->convert[kV216To32] = Form<RgbLayout::kArgb32, false>::Convert;
  t->convert[kV216ToBgraWithAlpha] = Form<RgbLayout::kBgra, true>::Convert;
  t->convert[kV216ToBgra] = Form<RgbLayout::kBgra, false>::Convert;
  t->convert[kV216ToR10k] = Form<RgbLayout::kR10k, false>::Convert;
  t->convert[kV216ToR210] = Form<RgbLayout::kR210, false>::Convert;
  t->convert[kV216ToN302] = Form<RgbLayout::kN302, false>::Convert;
  t->convert[kV216ToB64aWithAlpha] = Form<RgbLayout::kB64a, true>::Convert;
  t->convert[kV216ToB64a] = Form<RgbLayout::kB64a, false>::Convert;
}

}  // namespace mv::prores
