/*
 * Converts a decoded 4:4:4 macroblock to RGB one pixel at a time in plain C++, and picks the
 * kernel a caller gets for a layout, reduction and alpha case. The template instances first fill
 * the 4:4:4 part of a table with reference kernels, then the SSE2 and AVX2 initialisers replace
 * the entries they cover, so later fills win. The selectors read one table, built on first use
 * from the processor's flags and constant afterwards.
 */
#include "prores/pixel/decode/pack_444_rgb.h"

#include <utility>

#include "platform/cpu.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/rounding_scope.h"

namespace mv::prores {
namespace {

// The reference for every member: W = 16 >> hshift pixels a row, blocks bw x bh.
template <RgbLayout L, int kHshift, int kVshift, bool kAlpha>
void Pack444RgbReference(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows,
                         const uint8_t* alpha, int32_t alphaStride, int32_t matrixCode, uint64_t) {
  constexpr int bw = 8 >> kHshift, bh = 8 >> kVshift, blockSize = bw * bh, width = 16 >> kHshift;
  constexpr int kBytes = RgbLayoutBytes(L);
  constexpr uint32_t kOpaque = L == RgbLayout::kB64a ? 0xFFFF : 0xFF;
  if (rows <= 0) return;
  RoundToNearestScope rounding;
  const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbLayoutScale(L), matrixCode);
  const int16_t* s = mb->samples;
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y / bh, r = y % bh;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    const uint8_t* alphaRow = kAlpha ? alpha + static_cast<intptr_t>(y << kVshift) * alphaStride : nullptr;
    for (int x = 0; x < width; ++x) {
      const int side = x / bw, at = r * bw + x % bw;
      // Chroma blocks follow the four luma blocks as Cb, Cr pairs, the left side's two pairs
      // before the right's. For side 1, half 1 this is block 4 + 4 + 2 = 10, with its Cr in block
      // 11.
      const int cbIndex = (4 + 4 * side + 2 * half) * blockSize + at;
      // Black is -3584; saturating keeps a superwhite overshoot white instead of wrapping to black.
      const int luma = s[(2 * half + side) * blockSize + at] + 3584;
      const float l = static_cast<float>(luma > 32767 ? 32767 : luma) * k.lumaScale;
      const float cb = static_cast<float>(s[cbIndex]), cr = static_cast<float>(s[cbIndex + blockSize]);
      const float red = cr * k.crToR + l;
      // Float addition depends on order, so this grouping matches the SIMD forms; regrouping could
      // change the last bit and, near a half, the rounded code.
      const float green = cr * k.crToG + (cb * k.cbToG + l);
      const float blue = cb * k.cbToB + l;
      uint32_t a = kOpaque;
      if constexpr (kAlpha) {
        // Alpha keeps full size, so at hshift 1 output pixel 3 reads alpha column 6; 16-bit values
        // are read low byte first.
        const uint8_t* p = alphaRow + (L == RgbLayout::kB64a ? 2 : 1) * (x << kHshift);
        a = L == RgbLayout::kB64a ? static_cast<uint32_t>(p[0] | p[1] << 8) : p[0];
      }
      StoreRgbPixel<L>(out + kBytes * x, ClampRgbComponent<L>(RoundToInt(red)), ClampRgbComponent<L>(RoundToInt(green)),
                       ClampRgbComponent<L>(RoundToInt(blue)), a);
    }
  }
}

// The reference writes single bytes and has no alignment needs, so it fills both the any-address
// and the aligned slot.
template <RgbLayout L, bool kAlpha, int... kIndex>
void FillLayout(Pack444RgbTable* t, std::integer_sequence<int, kIndex...>) {
  // Layouts without alpha serve both alpha cases with their one kernel.
  constexpr bool kUseAlpha = kAlpha && RgbLayoutHasAlpha(L);
  ((t->kernels[static_cast<int>(L)][1][kAlpha][kIndex] = {
        Pack444RgbReference<L, kReductionHshift[kIndex], kReductionVshift[kIndex], kUseAlpha>,
        Pack444RgbReference<L, kReductionHshift[kIndex], kReductionVshift[kIndex], kUseAlpha>}),
   ...);
}

template <RgbLayout L>
void FillLayout(Pack444RgbTable* t) {
  constexpr auto reductions = std::make_integer_sequence<int, kDecodableReductions>{};
  FillLayout<L, false>(t, reductions);
  FillLayout<L, true>(t, reductions);
}

// The function-local static is initialised once, even when threads race to the first call.
const Pack444RgbTable& ActiveTable() {
  static const Pack444RgbTable table = Build444RgbTable(mvCpuFlags());
  return table;
}

OutputKernelPair Select(RgbLayout layout, uint32_t hshift, uint32_t vshift, bool hasAlpha) {
  return ActiveTable().Select(static_cast<int>(layout), true, hshift, vshift, hasAlpha);
}

}  // namespace

Pack444RgbTable Build444RgbTable(uint32_t cpuFlags) {
  Pack444RgbTable t{};
  FillLayout<RgbLayout::kArgb32>(&t);
  FillLayout<RgbLayout::kBgra>(&t);
  FillLayout<RgbLayout::kR10k>(&t);
  FillLayout<RgbLayout::kR210>(&t);
  FillLayout<RgbLayout::kN302>(&t);
  FillLayout<RgbLayout::kB64a>(&t);
  // Order matters: AVX2 comes last to replace the SSE2 entries at full width, while reductions
  // with hshift above 0 keep the reference.
  if (cpuFlags & kMvCpuSSE2) Init444RgbSse2(&t);
  if (cpuFlags & kMvCpuAVX2) Init444RgbAvx2(&t);
  return t;
}

OutputKernelPair SelectArgbKernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kArgb32, h, v, a); }
OutputKernelPair SelectBgraKernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kBgra, h, v, a); }
OutputKernelPair SelectR10kKernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kR10k, h, v, a); }
OutputKernelPair SelectR210Kernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kR210, h, v, a); }
OutputKernelPair SelectN302Kernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kN302, h, v, a); }
OutputKernelPair SelectB64aKernels444(uint32_t h, uint32_t v, bool a) { return Select(RgbLayout::kB64a, h, v, a); }

}  // namespace mv::prores
