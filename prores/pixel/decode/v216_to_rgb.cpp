/*
 * Converts rows of 16-bit 4:2:2 pixels to the RGB layouts through a table of function pointers.
 * The table starts with scalar reference converters, which the SSE2 and AVX2 initialisers may
 * replace according to the processor flags. Each public converter only forwards its arguments to
 * its entry in a table built once on first use.
 */
#include "prores/pixel/decode/v216_to_rgb.h"

#include "platform/cpu.h"
#include "prores/pixel/decode/rgb_layout.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/rounding_scope.h"

namespace mv::prores {
namespace {

// Takes centred samples, so neutral chroma is 0 and black luma is 0. The sum for g is grouped as
// in the AVX2 form, chroma products first and luma last; another order could round differently and
// change a result. Clamping follows the rounding because strong colours can land outside the
// output range.
template <RgbLayout L>
void StorePixel(uint8_t* p, float y, float cb, float cr, float lumaScale, float crToR, float cbToG, float crToG,
                float cbToB, uint32_t a) {
  const float l = y * lumaScale;
  const float r = cr * crToR + l;
  const float g = (cb * cbToG + cr * crToG) + l;
  const float b = cb * cbToB + l;
  StoreRgbPixel<L>(p, ClampRgbComponent<L>(RoundToInt(r)), ClampRgbComponent<L>(RoundToInt(g)),
                   ClampRgbComponent<L>(RoundToInt(b)), a);
}

// The reference for every converter.
template <RgbLayout L, bool kWithAlpha>
void ConvertV216Reference(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride,
                          uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows, int32_t matrixCode,
                          const void*) {
  if (width <= 0 || rows <= 0) return;
  // Has to be in place before the first rounding to integer and stay until the last row, since the
  // conversion relies on round-to-nearest-even.
  RoundToNearestScope rounding;
  const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kV216, RgbLayoutScale(L), matrixCode);
  constexpr int kBytes = RgbLayoutBytes(L);
  constexpr uint32_t kOpaque = L == RgbLayout::kB64a ? 0xFFFF : 0xFF;
  for (int32_t row = 0; row < rows; ++row) {
    const uint16_t* w = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(work) +
                                                           static_cast<intptr_t>(row) * workStride);
    // Without alpha the pointer is not touched, so callers of those forms may pass null.
    const uint8_t* a = kWithAlpha ? alpha + static_cast<intptr_t>(row) * alphaStride : nullptr;
    uint8_t* d = dst + static_cast<intptr_t>(row) * dstStride;
    auto alphaAt = [a](int32_t x) -> uint32_t {
      if constexpr (!kWithAlpha) {
        return kOpaque;
      } else if constexpr (L == RgbLayout::kB64a) {
        // Alpha is assembled from bytes, low byte first, so its rows need no 16-bit alignment.
        return static_cast<uint32_t>(a[2 * x]) | static_cast<uint32_t>(a[2 * x + 1]) << 8;
      } else {
        return a[x];
      }
    };
    for (int32_t x = 0; x < width; x += 2) {
      const uint16_t* pair = w + 2 * x;  // Cb, Y'0, Cr, Y'1
      // The next pair is used only if at least one of its pixels lies in the row. Width 5 at x = 2
      // leaves three pixels, so pixel 3 averages with the pair at 4; width 4 at x = 2 leaves two,
      // and the pair serves as its own neighbour.
      const uint16_t* next = width - x >= 3 ? pair + 4 : pair;
      // Subtracting in int keeps the sign, and every 16-bit difference is exact in float32. White
      // luma 60160 becomes 56064, and neutral chroma 32768 becomes 0.
      const float cb = static_cast<float>(pair[0] - 32768), cr = static_cast<float>(pair[2] - 32768);
      const float cbNext = static_cast<float>(next[0] - 32768), crNext = static_cast<float>(next[2] - 32768);
      StorePixel<L>(d + x * kBytes, static_cast<float>(pair[1] - 4096), cb, cr, k.lumaScale, k.crToR, k.cbToG,
                    k.crToG, k.cbToB, alphaAt(x));
      // An odd width ends on an even pixel, so the last pair then writes just one.
      if (x + 1 < width) {
        // Sum of the two pairs' chroma with half coefficients: their mean, rounded once per product.
        StorePixel<L>(d + (x + 1) * kBytes, static_cast<float>(pair[3] - 4096), cb + cbNext, cr + crNext,
                      k.lumaScale, 0.5f * k.crToR, 0.5f * k.cbToG, 0.5f * k.crToG, 0.5f * k.cbToB, alphaAt(x + 1));
      }
    }
  }
}

const V216ToRgbTable& ActiveTable() {
  static const V216ToRgbTable table = BuildV216ToRgbTable(mvCpuFlags());
  return table;
}

}  // namespace

// The order of the steps matters: the reference fills every entry first, then wider instruction
// sets overwrite narrower ones, so AVX2 wins where both flags are set. With neither flag the
// reference stays.
V216ToRgbTable BuildV216ToRgbTable(uint32_t cpuFlags) {
  V216ToRgbTable t{};
  t.convert[kV216To32WithAlpha] = ConvertV216Reference<RgbLayout::kArgb32, true>;
  t.convert[kV216To32] = ConvertV216Reference<RgbLayout::kArgb32, false>;
  t.convert[kV216ToBgraWithAlpha] = ConvertV216Reference<RgbLayout::kBgra, true>;
  t.convert[kV216ToBgra] = ConvertV216Reference<RgbLayout::kBgra, false>;
  t.convert[kV216ToR10k] = ConvertV216Reference<RgbLayout::kR10k, false>;
  t.convert[kV216ToR210] = ConvertV216Reference<RgbLayout::kR210, false>;
  t.convert[kV216ToN302] = ConvertV216Reference<RgbLayout::kN302, false>;
  t.convert[kV216ToB64aWithAlpha] = ConvertV216Reference<RgbLayout::kB64a, true>;
  t.convert[kV216ToB64a] = ConvertV216Reference<RgbLayout::kB64a, false>;
  if (cpuFlags & kMvCpuSSE2) InitV216ToRgbSse2(&t);
  if (cpuFlags & kMvCpuAVX2) InitV216ToRgbAvx2(&t);
  return t;
}

// The signature comes from the header's macro, which also supplies the parameter names used in the
// body.
#define MV_V216_CONVERTER_ENTRY(name, id)                                                                \
  MV_V216_TO_RGB_CONVERTER(name) {                                                                      \
    ActiveTable().convert[id](work, workStride, alpha, alphaStride, dst, dstStride, width, rows, matrixCode, table); \
  }
// Each name must be paired with the id of the same layout and alpha form, as all entries share one
// function type and the compiler cannot catch a mix-up.
MV_V216_CONVERTER_ENTRY(ConvertV216To32WithAlpha, kV216To32WithAlpha)
MV_V216_CONVERTER_ENTRY(ConvertV216To32, kV216To32)
MV_V216_CONVERTER_ENTRY(ConvertV216ToBgraWithAlpha, kV216ToBgraWithAlpha)
MV_V216_CONVERTER_ENTRY(ConvertV216ToBgra, kV216ToBgra)
MV_V216_CONVERTER_ENTRY(ConvertV216ToR10k, kV216ToR10k)
MV_V216_CONVERTER_ENTRY(ConvertV216ToR210, kV216ToR210)
MV_V216_CONVERTER_ENTRY(ConvertV216ToN302, kV216ToN302)
MV_V216_CONVERTER_ENTRY(ConvertV216ToB64aWithAlpha, kV216ToB64aWithAlpha)
MV_V216_CONVERTER_ENTRY(ConvertV216ToB64a, kV216ToB64a)
#undef MV_V216_CONVERTER_ENTRY

}  // namespace mv::prores
