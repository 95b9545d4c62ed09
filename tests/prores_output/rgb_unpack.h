// Reads one pixel of a decoder RGB layout back into components (tests only).
#pragma once
#include <cstdint>

#include "prores/pixel/decode/rgb_layout.h"

namespace mvtest {

struct RgbaValue {
  int r, g, b, a;  // a is -1 for layouts without alpha
};

inline RgbaValue UnpackRgbPixel(mv::prores::RgbLayout layout, const uint8_t* p) {
  using mv::prores::RgbLayout;
  const uint32_t be = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  const uint32_t le = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  switch (layout) {
    case RgbLayout::kArgb32:
      return {p[1], p[2], p[3], p[0]};
    case RgbLayout::kBgra:
      return {p[2], p[1], p[0], p[3]};
    case RgbLayout::kR10k:
      return {int(be >> 22), int(be >> 12 & 1023), int(be >> 2 & 1023), -1};
    case RgbLayout::kR210:
      return {int(be >> 20 & 1023), int(be >> 10 & 1023), int(be & 1023), -1};
    case RgbLayout::kN302:
      return {int(le >> 22), int(le >> 12 & 1023), int(le >> 2 & 1023), -1};
    case RgbLayout::kB64a:
      return {p[2] << 8 | p[3], p[4] << 8 | p[5], p[6] << 8 | p[7], p[0] << 8 | p[1]};
  }
  return {};
}

}  // namespace mvtest
