// SSE2 forms of the 4:4:4 RGB kernels at full width: eight pixels of one block row a step, four-lane
// float arithmetic, saturating packs, non-temporal stores.
#include <emmintrin.h>

#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/decode/rgb_pack_sse2.h"
#include "prores/pixel/decode/rounding_scope.h"
#include "prores/pixel/decode/stream_store_sse2.h"

namespace mv::prores {
namespace {

struct Coefficients {
  __m128 luma, crToR, cbToG, crToG, cbToB;
};

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Signed 16-bit lanes 0-3 (kHigh false) or 4-7 as floats.
template <bool kHigh>
inline __m128 ToFloat(__m128i v) {
  const __m128i sign = _mm_srai_epi16(v, 15);
  return _mm_cvtepi32_ps(kHigh ? _mm_unpackhi_epi16(v, sign) : _mm_unpacklo_epi16(v, sign));
}

template <RgbLayout L>
inline RgbPixelsX8<L> ConvertX8(const int16_t* luma, const int16_t* cb, const int16_t* cr, __m128i alpha,
                                const Coefficients& k) {
  const __m128i y = _mm_adds_epi16(Load8(luma), _mm_set1_epi16(3584));
  const __m128i cb16 = Load8(cb), cr16 = Load8(cr);
  __m128i r[2], g[2], b[2];
  for (int half = 0; half < 2; ++half) {
    const __m128 l = _mm_mul_ps(half ? ToFloat<true>(y) : ToFloat<false>(y), k.luma);
    const __m128 cbf = half ? ToFloat<true>(cb16) : ToFloat<false>(cb16);
    const __m128 crf = half ? ToFloat<true>(cr16) : ToFloat<false>(cr16);
    r[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(crf, k.crToR), l));
    g[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(crf, k.crToG), _mm_add_ps(_mm_mul_ps(cbf, k.cbToG), l)));
    b[half] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(cbf, k.cbToB), l));
  }
  return PackRgbX8<L>(r[0], r[1], g[0], g[1], b[0], b[1], alpha);
}

template <RgbLayout L, int kVshift, bool kAlpha, bool kAligned>
void Pack444RgbSse2(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                    int32_t alphaStride, int32_t matrixCode, uint64_t) {
  constexpr int bh = 8 >> kVshift, blockSize = 8 * bh, kAlphaBytes = L == RgbLayout::kB64a ? 2 : 1;
  if (rows <= 0) return;
  RoundToNearestScope rounding;
  const RgbCoefficients& c = RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbLayoutScale(L), matrixCode);
  const Coefficients k = {_mm_set1_ps(c.lumaScale), _mm_set1_ps(c.crToR), _mm_set1_ps(c.cbToG), _mm_set1_ps(c.crToG),
                          _mm_set1_ps(c.cbToB)};
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y >= bh ? 1 : 0, r = y - half * bh;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    const uint8_t* alphaRow = kAlpha ? alpha + static_cast<intptr_t>(y << kVshift) * alphaStride : nullptr;
    for (int side = 0; side < 2; ++side) {
      const int16_t* luma = mb->samples + (2 * half + side) * blockSize + 8 * r;
      const int16_t* cb = mb->samples + (4 + 4 * side + 2 * half) * blockSize + 8 * r;
      const RgbPixelsX8<L> px =
          ConvertX8<L>(luma, cb, cb + blockSize, LoadAlphaX8<L>(kAlpha ? alphaRow + 8 * kAlphaBytes * side : nullptr), k);
      for (int i = 0; i < RgbPixelsX8<L>::kVectors; ++i) {
        StreamStore16<kAligned>(out + 8 * RgbLayoutBytes(L) * side + 16 * i, px.v[i]);
      }
    }
  }
}

template <RgbLayout L, bool kAlpha, int kVshift>
void FillOne(Pack444RgbTable* t) {
  constexpr bool kUseAlpha = kAlpha && RgbLayoutHasAlpha(L);
  t->kernels[static_cast<int>(L)][1][kAlpha][ReductionIndex(0, kVshift)] = {
      Pack444RgbSse2<L, kVshift, kUseAlpha, false>, Pack444RgbSse2<L, kVshift, kUseAlpha, true>};
}

template <RgbLayout L>
void FillLayout(Pack444RgbTable* t) {
  FillOne<L, false, 0>(t);
  FillOne<L, false, 1>(t);
  FillOne<L, true, 0>(t);
  FillOne<L, true, 1>(t);
}

}  // namespace

void Init444RgbSse2(Pack444RgbTable* t) {
  FillLayout<RgbLayout::kArgb32>(t);
  FillLayout<RgbLayout::kBgra>(t);
  FillLayout<RgbLayout::kR10k>(t);
  FillLayout<RgbLayout::kR210>(t);
  FillLayout<RgbLayout::kN302>(t);
  FillLayout<RgbLayout::kB64a>(t);
}

}  // namespace mv::prores
