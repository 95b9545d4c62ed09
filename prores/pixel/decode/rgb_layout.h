// Memory layouts of the decoder's RGB outputs and the per-pixel packing of the scalar references.
//
//   format code 32  A, R, G, B bytes                     "BGRA"  B, G, R, A bytes
//   "R10k"  big-endian word R<<22 | G<<12 | B<<2         "r210"  big-endian word R<<20 | G<<10 | B
//   "n302"  the "R10k" word, little-endian               "b64a"  A, R, G, B big-endian 16-bit words
#pragma once
#include <cstdint>

#include "prores/pixel/decode/rgb_matrix.h"

namespace mv::prores {

enum class RgbLayout : uint8_t { kArgb32, kBgra, kR10k, kR210, kN302, kB64a };

constexpr int RgbLayoutBytes(RgbLayout layout) { return layout == RgbLayout::kB64a ? 8 : 4; }

constexpr RgbFullScale RgbLayoutScale(RgbLayout layout) {
  switch (layout) {
    case RgbLayout::kArgb32:
    case RgbLayout::kBgra:
      return RgbFullScale::k8Bit;
    case RgbLayout::kB64a:
      return RgbFullScale::k16Bit;
    default:
      return RgbFullScale::k10Bit;
  }
}

// The layouts that carry alpha; the others have no alpha variant.
constexpr bool RgbLayoutHasAlpha(RgbLayout layout) {
  return layout == RgbLayout::kArgb32 || layout == RgbLayout::kBgra || layout == RgbLayout::kB64a;
}

// A rounded component held to 0..S. The vector forms get there by saturating to 16 bits first (with an
// offset of 32768 for 16-bit output), which comes to the same.
template <RgbLayout L>
constexpr int ClampRgbComponent(int v) {
  constexpr int kMax = static_cast<int>(FullScaleValue(RgbLayoutScale(L)));
  return v < 0 ? 0 : v > kMax ? kMax : v;
}

// Writes one pixel of clamped components; `a` is the alpha byte (8-bit layouts) or 16-bit alpha ("b64a").
template <RgbLayout L>
inline void StoreRgbPixel(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  auto storeBigEndian32 = [p](uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
  };
  if constexpr (L == RgbLayout::kArgb32) {
    p[0] = static_cast<uint8_t>(a), p[1] = static_cast<uint8_t>(r), p[2] = static_cast<uint8_t>(g),
    p[3] = static_cast<uint8_t>(b);
  } else if constexpr (L == RgbLayout::kBgra) {
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r),
    p[3] = static_cast<uint8_t>(a);
  } else if constexpr (L == RgbLayout::kR10k) {
    storeBigEndian32(r << 22 | g << 12 | b << 2);
  } else if constexpr (L == RgbLayout::kR210) {
    storeBigEndian32(r << 20 | g << 10 | b);
  } else if constexpr (L == RgbLayout::kN302) {
    const uint32_t w = r << 22 | g << 12 | b << 2;
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8), p[2] = static_cast<uint8_t>(w >> 16),
    p[3] = static_cast<uint8_t>(w >> 24);
  } else {
    const uint32_t c[4] = {a, r, g, b};
    for (int i = 0; i < 4; ++i) {
      p[2 * i] = static_cast<uint8_t>(c[i] >> 8);
      p[2 * i + 1] = static_cast<uint8_t>(c[i]);
    }
  }
}

}  // namespace mv::prores
