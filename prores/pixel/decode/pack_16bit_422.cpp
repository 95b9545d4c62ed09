/*
 * Builds the table of scalar kernels that pack decoded macroblock samples into 16-bit 4:2:2 words,
 * and serves the selectors that read it. Build16BitTable fills the scalar entries first and then
 * lets the SSE2 set overwrite some of them. The table is built once, on the first selection, from
 * the processor flags, and every selector reads that one shared copy. A selector turns its two
 * shifts into a reduction index and returns the pair stored there, or an empty pair when there is
 * no index.
 */
#include "prores/pixel/decode/pack_16bit_422.h"

#include <cstring>

#include "platform/cpu.h"

namespace mv::prores {
namespace {

template <bool kW216>
inline uint16_t Word16(int s) {
  if constexpr (kW216) {
    // The clamp keeps the shifted sum inside 16 bits: -508 gives 4 << 6 = 256 and 507 gives 1019
    // << 6 = 65216.
    s = s < -508 ? -508 : s > 507 ? 507 : s;
    return static_cast<uint16_t>((s + 512) << 6);
  } else {
    // The full 13-bit range is kept here: -4096 gives 0 and 4095 gives 8191 << 3 = 65528, so the
    // cast loses no bits.
    s = s < -4096 ? -4096 : s > 4095 ? 4095 : s;
    return static_cast<uint16_t>((s + 4096) << 3);
  }
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

template <int kHshift, int kVshift, bool k444, bool kW216>
void Pack16Reference(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                     int32_t, int32_t, uint64_t) {
  VisitPixelPairs<kHshift, kVshift, k444>(mb, rows, [&](int r, int k, int cb, int y0, int cr, int y1) {
    // A pair fills four words, hence 8 * k bytes. Widening r first keeps the row offset from being
    // computed in 32 bits.
    uint8_t* out = dst + static_cast<intptr_t>(r) * dstStride + 8 * k;
    StoreLe16(out + 0, Word16<kW216>(cb));
    StoreLe16(out + 2, Word16<kW216>(y0));
    StoreLe16(out + 4, Word16<kW216>(cr));
    StoreLe16(out + 6, Word16<kW216>(y1));
  });
}

template <int kHshift, int kVshift>
void FillReference(Pack16Table* t) {
  constexpr int i = ReductionIndex(kHshift, kVshift);
  auto pair = [](OutputKernel k) { return OutputKernelPair{k, k}; };
  t->kernels[0][0][i] = pair(Pack16Reference<kHshift, kVshift, false, true>);
  t->kernels[0][1][i] = pair(Pack16Reference<kHshift, kVshift, true, true>);
  t->kernels[1][0][i] = pair(Pack16Reference<kHshift, kVshift, false, false>);
  t->kernels[1][1][i] = pair(Pack16Reference<kHshift, kVshift, true, false>);
  // The working use has the same scalar kernel as kV216. Its 4:4:4 row, [2][1], stays empty, so
  // the working selector passes chroma index 0.
  t->kernels[2][0][i] = pair(Pack16Reference<kHshift, kVshift, false, false>);
}

const Pack16Table& ActiveTable() {
  static const Pack16Table table = Build16BitTable(mvCpuFlags());
  return table;
}

OutputKernelPair Select(Pack16Use use, int chroma444, uint32_t hshift, uint32_t vshift) {
  const int i = ReductionIndex(hshift, vshift);
  if (i < 0) return {};
  return ActiveTable().kernels[static_cast<int>(use)][chroma444][i];
}

}  // namespace

Pack16Table Build16BitTable(uint32_t cpuFlags) {
  Pack16Table t{};
  FillReference<0, 0>(&t);
  FillReference<0, 1>(&t);
  FillReference<1, 0>(&t);
  FillReference<1, 1>(&t);
  FillReference<1, 2>(&t);
  FillReference<2, 1>(&t);
  FillReference<2, 2>(&t);
  FillReference<2, 3>(&t);
  FillReference<3, 2>(&t);
  FillReference<3, 3>(&t);
  // This must follow the reference fills, because it replaces entries in place and those it leaves
  // alone still need a kernel.
  if (cpuFlags & kMvCpuSSE2) Init16BitSse2(&t);
  return t;
}

OutputKernelPair SelectW216Kernels422(uint32_t h, uint32_t v, bool) { return Select(Pack16Use::kW216, 0, h, v); }
OutputKernelPair SelectW216Kernels444(uint32_t h, uint32_t v, bool) { return Select(Pack16Use::kW216, 1, h, v); }
OutputKernelPair SelectV216Kernels422(uint32_t h, uint32_t v, bool) { return Select(Pack16Use::kV216, 0, h, v); }
OutputKernelPair SelectV216Kernels444(uint32_t h, uint32_t v, bool) { return Select(Pack16Use::kV216, 1, h, v); }
OutputKernelPair SelectV216WorkingKernels422(uint32_t h, uint32_t v, bool) {
  return Select(Pack16Use::kV216Working, 0, h, v);
}

}  // namespace mv::prores
