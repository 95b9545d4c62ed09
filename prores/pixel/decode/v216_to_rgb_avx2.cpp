// AVX2 forms of the "v216" to RGB converters: the SSE2 forms' steps with the float work in eight lanes.
#include <immintrin.h>

#include "prores/pixel/decode/v216_rows_sse2.h"
#include "prores/pixel/decode/v216_to_rgb.h"

namespace mv::prores {
namespace {

// Coefficients for eight pixels at once, laid out to match the lanes UnpackV216X8 produces.
struct V216Coefficients {
  __m256 luma;
  // Lanes alternate the full coefficient (even pixel) and half of it (odd pixel, applied to a chroma sum).
  __m256 crToR, cbToG, crToG, cbToB;
};

V216Coefficients LoadCoefficients(RgbFullScale scale, int32_t matrixCode) {
  const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kV216, scale, matrixCode);
  // Halving the coefficient instead of the chroma sum matches the reference's 0.5f factors. At a
  // row's end the sum is twice the pair's own chroma, so the half coefficient gives the plain
  // value back.
  auto fullHalf = [](float c) {
    const float h = 0.5f * c;
    return _mm256_setr_ps(c, h, c, h, c, h, c, h);
  };
  return {_mm256_set1_ps(k.lumaScale), fullHalf(k.crToR), fullHalf(k.cbToG), fullHalf(k.crToG), fullHalf(k.cbToB)};
}

// Pixels 0-3 go to the low half and 4-7 to the high half. The cast leaves the upper half undefined
// until the insert fills it.
inline __m256i Join(const __m128i v[2]) { return _mm256_inserti128_si256(_mm256_castsi128_si256(v[0]), v[1], 1); }

template <RgbLayout L, bool kWithAlpha>
struct Avx2Form {
  static void Convert(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride, uint8_t* dst,
                      int32_t dstStride, int32_t width, int32_t rows, int32_t matrixCode, const void*) {
    if (width <= 0 || rows <= 0) return;
    // The float to integer conversions below round by MXCSR, so this scope must outlive the whole
    // row walk.
    RoundToNearestScope rounding;
    const V216Coefficients k = LoadCoefficients(RgbLayoutScale(L), matrixCode);
    // Capturing k by reference is sound because the row walk calls the lambda only before it
    // returns.
    ConvertV216Rows<L, kWithAlpha>(
        work, workStride, alpha, alphaStride, dst, dstStride, width, rows, [&k](const uint16_t* pairs, __m128i a) {
          const V216X8 px = UnpackV216X8(pairs);
          const __m256 cbf = _mm256_cvtepi32_ps(Join(px.cb)), crf = _mm256_cvtepi32_ps(Join(px.cr));
          const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(Join(px.luma)), k.luma);
          // Multiply and add stay separate steps, each rounded as in StorePixel; a fused
          // multiply-add would skip the product's rounding and could give other values.
          const __m256i r = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(crf, k.crToR), l));
          const __m256i g = _mm256_cvtps_epi32(
              _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cbf, k.cbToG), _mm256_mul_ps(crf, k.crToG)), l));
          const __m256i b = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(cbf, k.cbToB), l));
          // Splits each colour back into pixels 0-3 and 4-7, the halves the shared SSE2 packer
          // takes and saturates.
          return PackRgbX8<L>(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1), _mm256_castsi256_si128(g),
                              _mm256_extracti128_si256(g, 1), _mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1),
                              a);
        });
  }
};
}  // namespace

// Replaces all nine entries, so nothing set earlier in the table remains.
void InitV216ToRgbAvx2(V216ToRgbTable* t) { FillV216Converters<Avx2Form>(t); }

}  // namespace mv::prores
