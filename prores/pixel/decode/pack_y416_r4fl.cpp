/*
 * Packs a macroblock's samples into four-component pixels in the order A, Y', Cb, Cr, as 16-bit
 * words or floats, and selects the kernel for each format. One pixel loop serves both formats: a
 * format type supplies the value mapping, the mean for 4:2:2 chroma and the opaque alpha. The
 * builder fills the table with these scalar kernels and then lets SSE2 overwrite the full-width
 * entries, so that order must hold. Selectors read a table built once on first use.
 */
#include "prores/pixel/decode/pack_y416_r4fl.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/cpu.h"
#include "prores/pixel/rounding_scope.h"

namespace mv::prores {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Y416 {
  using Value = uint16_t;
  // -4096 maps to 0, 0 to 32768 and 4095 to 65528; without the clamp, larger samples would wrap in
  // the 16-bit cast.
  static Value Luma(int s) { return static_cast<uint16_t>(Clamp(s, -4096, 4095) * 8 + 32768); }
  static Value Chroma(int s) { return Luma(s); }
  // The sum is formed in int, so 65528 + 65528 does not overflow.
  static Value Mean(Value a, Value b) { return static_cast<uint16_t>((a + b + 1) >> 1); }
  static constexpr uint16_t kOpaque = 0xFFFF;
};

struct R4fl {
  using Value = float;
  // Black, -3584, gives 0.0; lower samples go negative, down to -512 / 8160.
  static Value Luma(int s) { return static_cast<float>(Clamp(s, -4096, 4064) + 3584) * kR4flScale; }
  // The offset puts the clamped range at 0 to 8160, so the result spans about 0.0 to 1.0 and a
  // zero sample lands at 4096 / 8160.
  static Value Chroma(int s) { return static_cast<float>(Clamp(s, -4096, 4064) + 4096) * kR4flScale; }
  static Value Mean(Value a, Value b) { return (a + b) * 0.5f; }
  static constexpr float kOpaque = 1.0f;
};

// The reference for every member: W = 16 >> hshift pixels a row, blocks bw x bh.
template <class F, bool k444, int kHshift, int kVshift, bool kAlpha>
void PackDeepReference(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                       int32_t alphaStride, int32_t, uint64_t) {
  using Value = typename F::Value;
  constexpr int bw = 8 >> kHshift, bh = 8 >> kVshift, blockSize = bw * bh, width = 16 >> kHshift;
  const int16_t* s = mb->samples;
  auto pack = [&] {
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y / bh, r = y % bh;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    const uint8_t* alphaRow = kAlpha ? alpha + static_cast<intptr_t>(y << kVshift) * alphaStride : nullptr;
    for (int x = 0; x < width; ++x) {
      const int side = x / bw, k = x % bw;
      Value px[4];  // A, Y', Cb, Cr
      px[1] = F::Luma(s[(2 * half + side) * blockSize + r * bw + k]);
      if constexpr (k444) {
        const int cb = (4 + 4 * side + 2 * half) * blockSize + r * bw + k;
        px[2] = F::Chroma(s[cb]);
        px[3] = F::Chroma(s[cb + blockSize]);
      } else {
        const int j = x / 2, cb = (4 + 2 * half) * blockSize + r * bw;
        // Pixel 13 averages samples 6 and 7; pixel 15 would need sample 8, which lies outside this
        // row, so it takes sample 7 alone.
        const bool interpolated = x % 2 == 1 && j + 1 < bw;
        for (int c = 0; c < 2; ++c) {
          const int16_t* row = s + cb + c * blockSize;
          px[2 + c] = interpolated ? F::Mean(F::Chroma(row[j]), F::Chroma(row[j + 1])) : F::Chroma(row[j]);
        }
      }
      if (kAlpha) {
        // Copying bytes keeps the alpha bits unchanged and needs no alignment of the plane.
        std::memcpy(&px[0], alphaRow + sizeof(Value) * (x << kHshift), sizeof(Value));
      } else {
        px[0] = F::kOpaque;
      }
      std::memcpy(out + 4 * sizeof(Value) * x, px, sizeof(px));
    }
  }
  };
  // Only the float format depends on the rounding mode; the integer one leaves MXCSR alone.
  if constexpr (std::is_same_v<F, R4fl>) {
    RoundToNearestScope rounding;
    pack();
  } else {
    pack();
  }
}

template <class F, DeepFormat kFormat, bool k444, bool kAlpha, int kIndex>
void FillOne(PackDeepTable* t) {
  constexpr int h = kReductionHshift[kIndex], v = kReductionVshift[kIndex];
  // 4:2:2 entries with hshift above 0 keep the table's initial value.
  if constexpr (k444 || h == 0) {
    t->kernels[static_cast<int>(kFormat)][k444][kAlpha][kIndex] = {PackDeepReference<F, k444, h, v, kAlpha>,
                                                                   PackDeepReference<F, k444, h, v, kAlpha>};
  }
}

template <class F, DeepFormat kFormat, int... kIndex>
void FillFormat(PackDeepTable* t, std::integer_sequence<int, kIndex...>) {
  (FillOne<F, kFormat, false, false, kIndex>(t), ...);
  (FillOne<F, kFormat, false, true, kIndex>(t), ...);
  (FillOne<F, kFormat, true, false, kIndex>(t), ...);
  (FillOne<F, kFormat, true, true, kIndex>(t), ...);
}

const PackDeepTable& ActiveTable() {
  static const PackDeepTable table = BuildDeepTable(mvCpuFlags());
  return table;
}

OutputKernelPair Select(DeepFormat f, bool k444, uint32_t hshift, uint32_t vshift, bool hasAlpha) {
  return ActiveTable().Select(static_cast<int>(f), k444, hshift, vshift, hasAlpha);
}

}  // namespace

PackDeepTable BuildDeepTable(uint32_t cpuFlags) {
  PackDeepTable t{};
  constexpr auto reductions = std::make_integer_sequence<int, kDecodableReductions>{};
  FillFormat<Y416, DeepFormat::kY416>(&t, reductions);
  FillFormat<R4fl, DeepFormat::kR4fl>(&t, reductions);
  if (cpuFlags & kMvCpuSSE2) InitDeepSse2(&t);
  return t;
}

OutputKernelPair SelectY416Kernels422(uint32_t h, uint32_t v, bool a) { return Select(DeepFormat::kY416, false, h, v, a); }
OutputKernelPair SelectY416Kernels444(uint32_t h, uint32_t v, bool a) { return Select(DeepFormat::kY416, true, h, v, a); }
OutputKernelPair SelectR4flKernels422(uint32_t h, uint32_t v, bool a) { return Select(DeepFormat::kR4fl, false, h, v, a); }
OutputKernelPair SelectR4flKernels444(uint32_t h, uint32_t v, bool a) { return Select(DeepFormat::kR4fl, true, h, v, a); }

}  // namespace mv::prores
