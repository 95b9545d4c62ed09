/*
 * Packs decoded samples into 8-bit 4:2:2 bytes with a scalar kernel for each reduction and picks
 * the kernel pair for a picture. The table starts from these reference kernels, SSE2 forms replace
 * some of them when the processor has them, and the result is cached on first use. Both members of
 * a reference pair are the same function.
 */
#include "prores/pixel/decode/pack_2vuy.h"

#include "platform/cpu.h"

namespace mv::prores {
namespace {

// The bias is added in int before clamping, so nothing wraps: -200 becomes -72 and is held to 1, 0
// becomes 128, and 127 becomes 255 and is held to 254.
inline uint8_t Code8(int s) {
  const int c = s + 128;
  return static_cast<uint8_t>(c < 1 ? 1 : c > 254 ? 254 : c);
}

template <int kHshift, int kVshift, bool k444>
void Pack2vuyReference(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                       int32_t, int32_t, uint64_t) {
  VisitPixelPairs<kHshift, kVshift, k444>(mb, rows, [&](int r, int k, int cb, int y0, int cr, int y1) {
    uint8_t* out = dst + static_cast<intptr_t>(r) * dstStride + 4 * k;
    out[0] = Code8(cb);
    out[1] = Code8(y0);
    out[2] = Code8(cr);
    out[3] = Code8(y1);
  });
}

template <int kHshift, int kVshift>
void FillReference(Pack2vuyTable* t) {
  constexpr int i = ReductionIndex(kHshift, kVshift);
  t->kernels[0][i] = {Pack2vuyReference<kHshift, kVshift, false>, Pack2vuyReference<kHshift, kVshift, false>};
  t->kernels[1][i] = {Pack2vuyReference<kHshift, kVshift, true>, Pack2vuyReference<kHshift, kVshift, true>};
}

const Pack2vuyTable& ActiveTable() {
  static const Pack2vuyTable table = Build2vuyTable(mvCpuFlags());
  return table;
}

OutputKernelPair Select(int chroma444, uint32_t hshift, uint32_t vshift) {
  const int i = ReductionIndex(hshift, vshift);
  // Checked before indexing: a negative index means a reduction with no entry, and the caller gets
  // an empty pair.
  if (i < 0) return {};
  return ActiveTable().kernels[chroma444][i];
}

}  // namespace

Pack2vuyTable Build2vuyTable(uint32_t cpuFlags) {
  Pack2vuyTable t{};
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
  if (cpuFlags & kMvCpuSSE2) Init2vuySse2(&t);
  return t;
}

OutputKernelPair Select2vuyKernels422(uint32_t hshift, uint32_t vshift, bool) { return Select(0, hshift, vshift); }
OutputKernelPair Select2vuyKernels444(uint32_t hshift, uint32_t vshift, bool) { return Select(1, hshift, vshift); }

}  // namespace mv::prores
