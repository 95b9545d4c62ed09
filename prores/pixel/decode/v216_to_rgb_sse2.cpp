// SSE2 forms of the "v216" to RGB converters: eight pixels (four pairs) a step, equal to the reference.
#include <cstring>

#include "prores/pixel/decode/rgb_pack_sse2.h"
#include "prores/pixel/decode/rounding_scope.h"
#include "prores/pixel/decode/v216_to_rgb.h"

namespace mv::prores {
namespace {

struct V216Coefficients {
  __m128 luma;
  // Lanes alternate the full coefficient (even pixel) and half of it (odd pixel, applied to a chroma sum).
  __m128 crToR, cbToG, crToG, cbToB;
};

V216Coefficients LoadCoefficients(RgbFullScale scale, int32_t matrixCode) {
  const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kV216, scale, matrixCode);
  auto fullHalf = [](float c) { return _mm_setr_ps(c, 0.5f * c, c, 0.5f * c); };
  return {_mm_set1_ps(k.lumaScale), fullHalf(k.crToR), fullHalf(k.cbToG), fullHalf(k.crToG), fullHalf(k.cbToB)};
}

// Converts pixels 0-7 of four pairs at `pairs` whose following pair (for pixel 7's chroma) is at pairs + 16.
template <RgbLayout L>
inline RgbPixelsX8<L> ConvertX8(const uint16_t* pairs, __m128i alpha, const V216Coefficients& k) {
  const __m128i lowWord = _mm_set1_epi32(0xFFFF), chromaCentre = _mm_set1_epi32(32768),
                black = _mm_set1_epi32(4096);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 8));
  const __m128i n = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 16));
  // Words per pair: Cb, Y'0, Cr, Y'1; each 32-bit lane holds a chroma word low and a luma word high.
  const __m128i chromaA = _mm_sub_epi32(_mm_and_si128(a, lowWord), chromaCentre);  // cb0 cr0 cb1 cr1
  const __m128i chromaB = _mm_sub_epi32(_mm_and_si128(b, lowWord), chromaCentre);  // cb2 cr2 cb3 cr3
  const __m128i chromaN = _mm_sub_epi32(_mm_and_si128(n, lowWord), chromaCentre);  // cb4 cr4
  const __m128i lumaA = _mm_sub_epi32(_mm_srli_epi32(a, 16), black);
  const __m128i lumaB = _mm_sub_epi32(_mm_srli_epi32(b, 16), black);
  const __m128i cb = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(chromaA), _mm_castsi128_ps(chromaB), 0x88));
  const __m128i cr = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(chromaA), _mm_castsi128_ps(chromaB), 0xDD));
  const __m128i cbNext = _mm_or_si128(_mm_srli_si128(cb, 4), _mm_slli_si128(chromaN, 12));
  const __m128i crNext = _mm_or_si128(_mm_srli_si128(cr, 4), _mm_slli_si128(_mm_srli_si128(chromaN, 4), 12));
  const __m128i cbSum = _mm_add_epi32(cb, cbNext), crSum = _mm_add_epi32(cr, crNext);

  __m128i r[2], g[2], bl[2];
  for (int half = 0; half < 2; ++half) {
    const __m128 cbf = _mm_cvtepi32_ps(half ? _mm_unpackhi_epi32(cb, cbSum) : _mm_unpacklo_epi32(cb, cbSum));
    const __m128 crf = _mm_cvtepi32_ps(half ? _mm_unpackhi_epi32(cr, crSum) : _mm_unpacklo_epi32(cr, crSum));
    const __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(half ? lumaB : lumaA), k.luma);
    r[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(crf, k.crToR), l));
    g[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cbf, k.cbToG), _mm_mul_ps(crf, k.crToG)), l));
    bl[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(cbf, k.cbToB), l));
  }
  return PackRgbX8<L>(r[0], r[1], g[0], g[1], bl[0], bl[1], alpha);
}

template <RgbLayout L>
inline void StoreX8(uint8_t* d, const RgbPixelsX8<L>& px) {
  for (int i = 0; i < RgbPixelsX8<L>::kVectors; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, px.v[i]);
}

template <RgbLayout L, bool kWithAlpha>
void ConvertV216Sse2(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride,
                     uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows, int32_t matrixCode, const void*) {
  if (width <= 0 || rows <= 0) return;
  RoundToNearestScope rounding;
  const V216Coefficients k = LoadCoefficients(RgbLayoutScale(L), matrixCode);
  constexpr int kBytes = RgbLayoutBytes(L), kAlphaBytes = L == RgbLayout::kB64a ? 2 : 1;
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* w = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(work) +
                                                           static_cast<intptr_t>(row) * workStride);
    const uint8_t* a = kWithAlpha ? alpha + static_cast<intptr_t>(row) * alphaStride : nullptr;
    uint8_t* d = dst + static_cast<intptr_t>(row) * dstStride;
    int32_t x = 0;
    // Pixel 7 of a step averages with the pair after it as long as a ninth pixel exists.
    for (; x + 9 <= width; x += 8) {
      StoreX8<L>(d + x * kBytes, ConvertX8<L>(w + 2 * x, LoadAlphaX8<L>(kWithAlpha ? a + x * kAlphaBytes : nullptr), k));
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
      StoreX8<L>(out, ConvertX8<L>(tail, LoadAlphaX8<L>(kWithAlpha ? tailAlpha : nullptr), k));
      std::memcpy(d + x * kBytes, out, n * kBytes);
    }
  }
}

}  // namespace

void InitV216ToRgbSse2(V216ToRgbTable* t) {
  t->convert[kV216To32WithAlpha] = ConvertV216Sse2<RgbLayout::kArgb32, true>;
  t->convert[kV216To32] = ConvertV216Sse2<RgbLayout::kArgb32, false>;
  t->convert[kV216ToBgraWithAlpha] = ConvertV216Sse2<RgbLayout::kBgra, true>;
  t->convert[kV216ToBgra] = ConvertV216Sse2<RgbLayout::kBgra, false>;
  t->convert[kV216ToR10k] = ConvertV216Sse2<RgbLayout::kR10k, false>;
  t->convert[kV216ToR210] = ConvertV216Sse2<RgbLayout::kR210, false>;
  t->convert[kV216ToN302] = ConvertV216Sse2<RgbLayout::kN302, false>;
  t->convert[kV216ToB64aWithAlpha] = ConvertV216Sse2<RgbLayout::kB64a, true>;
  t->convert[kV216ToB64a] = ConvertV216Sse2<RgbLayout::kB64a, false>;
}

}  // namespace mv::prores
