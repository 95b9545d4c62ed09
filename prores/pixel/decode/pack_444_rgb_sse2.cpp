// SSE2 forms of the 4:4:4 RGB kernels at full width: eight pixels of one block row a step, four-lane
// float arithmetic, saturating packs, non-temporal stores.
#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/pack_444_rgb_rows_sse2.h"

namespace mv::prores {
namespace {

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Signed 16-bit lanes 0-3 (kHigh false) or 4-7 as floats.
template <bool kHigh>
inline __m128 ToFloat(__m128i v) {
  // SSE2 has no 16-to-32-bit sign extension, so each lane is interleaved with a copy of its sign:
  // -5 is 0xFFFB, and 0xFFFF above it makes 0xFFFFFFFB.
  const __m128i sign = _mm_srai_epi16(v, 15);
  return _mm_cvtepi32_ps(kHigh ? _mm_unpackhi_epi16(v, sign) : _mm_unpacklo_epi16(v, sign));
}

struct Sse2Form {
  struct Coefficients {
    __m128 luma, crToR, cbToG, crToG, cbToB;
  };
  // Each coefficient is repeated in four lanes once per macroblock, outside the row loop.
  static Coefficients Load(const RgbCoefficients& c) {
    return {_mm_set1_ps(c.lumaScale), _mm_set1_ps(c.crToR), _mm_set1_ps(c.cbToG), _mm_set1_ps(c.crToG),
            _mm_set1_ps(c.cbToB)};
  }
  template <RgbLayout L>
  static RgbPixelsX8<L> Convert(const int16_t* luma, const int16_t* cb, const int16_t* cr, __m128i alpha,
                                const Coefficients& k) {
    // Saturates while still in 16 bits: black, -3584, becomes 0, and sums over 32767 stay there
    // instead of turning negative.
    const __m128i y = _mm_adds_epi16(Load8(luma), _mm_set1_epi16(3584));
    const __m128i cb16 = Load8(cb), cr16 = Load8(cr);
    __m128i r[2], g[2], b[2];
    // Pass 0 handles pixels 0-3 and pass 1 pixels 4-7; the order of operations follows the
    // reference so that both round alike.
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
};

}  // namespace

// Replaces the reference only at hshift 0, so it must run after the reference fill.
void Init444RgbSse2(Pack444RgbTable* t) { FillPack444Rgb<Sse2Form>(t); }

}  // namespace mv::prores
