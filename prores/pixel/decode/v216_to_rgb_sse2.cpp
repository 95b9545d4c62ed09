// SSE2 forms of the "v216" to RGB converters: eight pixels a step in four-lane float32.
#include "prores/pixel/decode/v216_rows_sse2.h"
#include "prores/pixel/decode/v216_to_rgb.h"

namespace mv::prores {
namespace {

// Converts "v216" rows to R'G'B' by handing ConvertV216Rows a lambda that turns one unpacked group
// of eight pixels into packed output. The coefficients are loaded once per call and captured by
// reference, so they must outlive the row walk. One template body covers the layouts with and
// without alpha, and FillV216Converters takes that template to fill the table.
struct V216Coefficients {
  __m128 luma;
  // Lanes alternate the full coefficient (even pixel) and half of it (odd pixel, applied to a chroma sum).
  __m128 crToR, cbToG, crToG, cbToB;
};

V216Coefficients LoadCoefficients(RgbFullScale scale, int32_t matrixCode) {
  const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kV216, scale, matrixCode);
  // If the Cb values around an odd pixel are 100 and 140, its lane holds 240, and 0.5 * c weighs
  // it like the mean 120.
  auto fullHalf = [](float c) { return _mm_setr_ps(c, 0.5f * c, c, 0.5f * c); };
  return {_mm_set1_ps(k.lumaScale), fullHalf(k.crToR), fullHalf(k.cbToG), fullHalf(k.crToG), fullHalf(k.cbToB)};
}

template <RgbLayout L, bool kWithAlpha>
struct Sse2Form {
  static void Convert(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride, uint8_t* dst,
                      int32_t dstStride, int32_t width, int32_t rows, int32_t matrixCode, const void*) {
    if (width <= 0 || rows <= 0) return;
    // _mm_cvtps_epi32 rounds by the current MXCSR mode, so this scope has to stay open until the
    // rows are done.
    RoundToNearestScope rounding;
    const V216Coefficients k = LoadCoefficients(RgbLayoutScale(L), matrixCode);
    ConvertV216Rows<L, kWithAlpha>(
        work, workStride, alpha, alphaStride, dst, dstStride, width, rows, [&k](const uint16_t* pairs, __m128i a) {
          const V216X8 px = UnpackV216X8(pairs);
          __m128i r[2], g[2], b[2];
          for (int h = 0; h < 2; ++h) {
            const __m128 cbf = _mm_cvtepi32_ps(px.cb[h]), crf = _mm_cvtepi32_ps(px.cr[h]);
            const __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(px.luma[h]), k.luma);
            r[h] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(crf, k.crToR), l));
            g[h] = _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cbf, k.cbToG), _mm_mul_ps(crf, k.crToG)), l));
            b[h] = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(cbf, k.cbToB), l));
          }
          return PackRgbX8<L>(r[0], r[1], g[0], g[1], b[0], b[1], a);
        });
  }
};
}  // namespace

void InitV216ToRgbSse2(V216ToRgbTable* t) { FillV216Converters<Sse2Form>(t); }

}  // namespace mv::prores
