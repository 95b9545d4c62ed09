// AVX2 forms of the 4:4:4 RGB kernels: the SSE2 forms with the float work of eight pixels in eight lanes.
#include <immintrin.h>

#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/pack_444_rgb_rows_sse2.h"

namespace mv::prores {
namespace {

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Sign-extends to 32 bits before converting; each 16-bit value is exact in a float.
inline __m256 ToFloat(__m128i v) { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v)); }

// Plugs into the shared macroblock walk, which calls Load once per macroblock and Convert for each
// group of eight pixels.
struct Avx2Form {
  struct Coefficients {
    __m256 luma, crToR, cbToG, crToG, cbToB;
  };
  static Coefficients Load(const RgbCoefficients& c) {
    return {_mm256_set1_ps(c.lumaScale), _mm256_set1_ps(c.crToR), _mm256_set1_ps(c.cbToG), _mm256_set1_ps(c.crToG),
            _mm256_set1_ps(c.cbToB)};
  }
  template <RgbLayout L>
  static RgbPixelsX8<L> Convert(const int16_t* luma, const int16_t* cb, const int16_t* cr, __m128i alpha,
                                const Coefficients& k) {
    // The offset is added in saturating 16-bit arithmetic before widening, so 30000 + 3584 gives
    // 32767, as the reference's clamp does.
    const __m256 l = _mm256_mul_ps(ToFloat(_mm_adds_epi16(Load8(luma), _mm_set1_epi16(3584))), k.luma);
    const __m256 cbf = ToFloat(Load8(cb)), crf = ToFloat(Load8(cr));
    // This conversion rounds by MXCSR, which the calling kernel has set to nearest-even.
    const __m256i r = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(crf, k.crToR), l));
    // Multiply and add stay separate, as in the SSE2 form, since a fused step rounds once and
    // could differ.
    const __m256i g =
        _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(crf, k.crToG), _mm256_add_ps(_mm256_mul_ps(cbf, k.cbToG), l)));
    const __m256i b = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(cbf, k.cbToB), l));
    return PackRgbX8<L>(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1), _mm256_castsi256_si128(g),
                        _mm256_extracti128_si256(g, 1), _mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1),
                        alpha);
  }
};

}  // namespace

void Init444RgbAvx2(Pack444RgbTable* t) { FillPack444Rgb<Avx2Form>(t); }

}  // namespace mv::prores
