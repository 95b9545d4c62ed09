/*
 * Packs decoded macroblocks into four-byte pixels of colour and alpha, with one scalar template
 * covering the three layouts, both chroma formats, the alpha choice and each reduction.
 * Build408Table instantiates that template into the whole table, then lets the SSE2 set replace
 * the wider shapes. The selectors share one table, built on first use from the processor flags.
 */
#include "prores/pixel/decode/pack_408.h"

#include <utility>

#include "platform/cpu.h"

namespace mv::prores {
namespace {

// The reference for every member: W = 16 >> hshift pixels a row, blocks bw x bh.
template <Format408 F, bool k444, int kHshift, int kVshift, bool kAlpha>
void Pack408Reference(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                      int32_t alphaStride, int32_t, uint64_t) {
  // Blocks shrink with the shifts while their order stays the same. For shifts 1 and 2, bw = 4, bh
  // = 2, blockSize = 8 and width = 8.
  constexpr int bw = 8 >> kHshift, bh = 8 >> kVshift, blockSize = bw * bh, width = 16 >> kHshift;
  constexpr uint8_t kOpaque = F == Format408::kV408 ? 235 : 255;
  const int16_t* s = mb->samples;
  auto code = [](int sample) { return (sample < -128 ? -128 : sample > 127 ? 127 : sample) + 128; };
  auto colour = [](int u) { return static_cast<uint8_t>(F == Format408::kV408 ? (u < 1 ? 1 : u > 254 ? 254 : u) : u); };
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y / bh, r = y % bh;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    // Alpha stays at full size, so output row y reads alpha row y << kVshift; with kVshift 1, row
    // 3 reads row 6. Without alpha the pointer is not used and may be null.
    const uint8_t* alphaRow = kAlpha ? alpha + static_cast<intptr_t>(y << kVshift) * alphaStride : nullptr;
    for (int x = 0; x < width; ++x) {
      const int side = x / bw, k = x % bw;
      // Luma blocks run left, right for the top half, then left, right for the bottom. With bw = 4
      // and bh = 2, pixel x = 5, y = 3 has half, side, r and k all 1 and reads sample 3 * 8 + 4 +
      // 1 = 29.
      const int luma = code(s[(2 * half + side) * blockSize + r * bw + k]);
      // In 4:4:4, Cb is block 4 or 6 on the left and 8 or 10 on the right; in 4:2:2 it is 4 or 6
      // across the full width. Cr is the block after it.
      const int cbBlock = k444 ? 4 + 4 * side + 2 * half : 4 + 2 * half;
      const int column = k444 ? k : x / 2;
      const uint8_t cb = colour(code(s[cbBlock * blockSize + r * bw + column]));
      const uint8_t cr = colour(code(s[(cbBlock + 1) * blockSize + r * bw + column]));
      const uint8_t a = kAlpha ? alphaRow[x << kHshift] : kOpaque;
      uint8_t* p = out + 4 * x;
      if constexpr (F == Format408::kV408) {
        p[0] = cb, p[1] = colour(luma), p[2] = cr, p[3] = a;
      } else {
        p[0] = a;
        // Testing before subtracting keeps low codes from wrapping: 10 gives 0, while 235 gives
        // 219.
        p[1] = static_cast<uint8_t>(F == Format408::kR408 ? (luma < 16 ? 0 : luma - 16) : luma);
        p[2] = cb, p[3] = cr;
      }
    }
  }
}

template <Format408 F, bool k444, bool kAlpha, int... kIndex>
void FillReference(Pack408Table* t, std::integer_sequence<int, kIndex...>) {
  auto& row = t->kernels[static_cast<int>(F)][k444][kAlpha];
  ((row[kIndex] = {Pack408Reference<F, k444, kReductionHshift[kIndex], kReductionVshift[kIndex], kAlpha>,
                   Pack408Reference<F, k444, kReductionHshift[kIndex], kReductionVshift[kIndex], kAlpha>}),
   ...);
}

template <Format408 F>
void FillFormat(Pack408Table* t) {
  constexpr auto reductions = std::make_integer_sequence<int, kDecodableReductions>{};
  FillReference<F, false, false>(t, reductions);
  FillReference<F, false, true>(t, reductions);
  FillReference<F, true, false>(t, reductions);
  FillReference<F, true, true>(t, reductions);
}

const Pack408Table& ActiveTable() {
  static const Pack408Table table = Build408Table(mvCpuFlags());
  return table;
}

OutputKernelPair Select(Format408 f, bool k444, uint32_t hshift, uint32_t vshift, bool hasAlpha) {
  return ActiveTable().Select(static_cast<int>(f), k444, hshift, vshift, hasAlpha);
}

}  // namespace

Pack408Table Build408Table(uint32_t cpuFlags) {
  Pack408Table t{};
  FillFormat<Format408::kR408>(&t);
  FillFormat<Format408::kY408>(&t);
  FillFormat<Format408::kV408>(&t);
  // Runs after the reference fills, since the two-pixel-wide entries are not replaced and would
  // otherwise be empty.
  if (cpuFlags & kMvCpuSSE2) Init408Sse2(&t);
  return t;
}

OutputKernelPair SelectR408Kernels422(uint32_t h, uint32_t v, bool a) { return Select(Format408::kR408, false, h, v, a); }
OutputKernelPair SelectR408Kernels444(uint32_t h, uint32_t v, bool a) { return Select(Format408::kR408, true, h, v, a); }
OutputKernelPair SelectY408Kernels422(uint32_t h, uint32_t v, bool a) { return Select(Format408::kY408, false, h, v, a); }
OutputKernelPair SelectY408Kernels444(uint32_t h, uint32_t v, bool a) { return Select(Format408::kY408, true, h, v, a); }
OutputKernelPair SelectV408Kernels422(uint32_t h, uint32_t v, bool a) { return Select(Format408::kV408, false, h, v, a); }
OutputKernelPair SelectV408Kernels444(uint32_t h, uint32_t v, bool a) { return Select(Format408::kV408, true, h, v, a); }

}  // namespace mv::prores
