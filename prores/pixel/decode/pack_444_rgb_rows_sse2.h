// The macroblock walk shared by the SSE2 and AVX2 forms of the 4:4:4 RGB kernels at full width: rows
// of two block rows of eight pixels, non-temporal stores. A form supplies the float conversion of eight
// pixels: Form::Load(coefficients) and Form::Convert<layout>(luma, cb, cr, alpha vector, loaded). Static:
// compiled into each form's own file.
#pragma once
#include <emmintrin.h>

#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/decode/rgb_pack_sse2.h"
#include "prores/pixel/rounding_scope.h"
#include "prores/pixel/decode/stream_store_sse2.h"

namespace mv::prores {

// convert(luma, cb, cr, alpha vector, coefficients) -> RgbPixelsX8<L> for one block row of eight pixels.
template <RgbLayout L, int kVshift, bool kAlpha, bool kAligned, class ConvertX8>
static inline void Pack444RgbRows(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows,
                                  const uint8_t* alpha, int32_t alphaStride, ConvertX8&& convert) {
  constexpr int bh = 8 >> kVshift, blockSize = 8 * bh, kAlphaBytes = L == RgbLayout::kB64a ? 2 : 1;
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y >= bh ? 1 : 0, r = y - half * bh;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    const uint8_t* alphaRow = kAlpha ? alpha + static_cast<intptr_t>(y << kVshift) * alphaStride : nullptr;
    for (int side = 0; side < 2; ++side) {
      const int16_t* luma = mb->samples + (2 * half + side) * blockSize + 8 * r;
      const int16_t* cb = mb->samples + (4 + 4 * side + 2 * half) * blockSize + 8 * r;
      const RgbPixelsX8<L> px =
          convert(luma, cb, cb + blockSize, LoadAlphaX8<L>(kAlpha ? alphaRow + 8 * kAlphaBytes * side : nullptr));
      for (int i = 0; i < RgbPixelsX8<L>::kVectors; ++i) {
        StreamStore16<kAligned>(out + 8 * RgbLayoutBytes(L) * side + 16 * i, px.v[i]);
      }
    }
  }
}

template <class Form, RgbLayout L, int kVshift, bool kAlpha, bool kAligned>
static void Pack444RgbKernel(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows,
                             const uint8_t* alpha, int32_t alphaStride, int32_t matrixCode, uint64_t) {
  if (rows <= 0) return;
  RoundToNearestScope rounding;
  const auto k = Form::Load(RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbLayoutScale(L), matrixCode));
  Pack444RgbRows<L, kVshift, kAlpha, kAligned>(
      dst, mb, dstStride, rows, alpha, alphaStride,
      [&k](const int16_t* luma, const int16_t* cb, const int16_t* cr, __m128i a) {
        return Form::template Convert<L>(luma, cb, cr, a, k);
      });
}

template <class Form, RgbLayout L, bool kAlpha, int kVshift>
static void FillPack444RgbEntry(Pack444RgbTable* t) {
  constexpr bool kUseAlpha = kAlpha && RgbLayoutHasAlpha(L);
  t->kernels[static_cast<int>(L)][1][kAlpha][ReductionIndex(0, kVshift)] = {
      Pack444RgbKernel<Form, L, kVshift, kUseAlpha, false>, Pack444RgbKernel<Form, L, kVshift, kUseAlpha, true>};
}

template <class Form, RgbLayout L>
static void FillPack444RgbLayout(Pack444RgbTable* t) {
  FillPack444RgbEntry<Form, L, false, 0>(t);
  FillPack444RgbEntry<Form, L, false, 1>(t);
  FillPack444RgbEntry<Form, L, true, 0>(t);
  FillPack444RgbEntry<Form, L, true, 1>(t);
}

// Fills the full-width entries (vshift 0 and 1) of every layout with a form's kernels.
template <class Form>
static void FillPack444Rgb(Pack444RgbTable* t) {
  FillPack444RgbLayout<Form, RgbLayout::kArgb32>(t);
  FillPack444RgbLayout<Form, RgbLayout::kBgra>(t);
  FillPack444RgbLayout<Form, RgbLayout::kR10k>(t);
  FillPack444RgbLayout<Form, RgbLayout::kR210>(t);
  FillPack444RgbLayout<Form, RgbLayout::kN302>(t);
  FillPack444RgbLayout<Form, RgbLayout::kB64a>(t);
}

}  // namespace mv::prores
