// The grid of slices of one picture: 16 x 16 macroblocks, each macroblock row cut into slices of
// 2^log2 macroblocks and the rest of the row into one slice per set bit of (columns mod 2^log2),
// largest first (13 columns at log2 3: slices of 8, 4 and 1). Slices run in raster order.
#pragma once
#include <cstdint>

namespace mv::prores {

struct SliceGrid {
  uint32_t mbColumns = 0;
  uint32_t mbRows = 0;
  uint32_t log2SliceWidth = 0;
  uint32_t slicesPerRow = 0;
  uint64_t sliceCount = 0;
};

// Grid of a picture of width x height pixels (for a field, its own line count).
constexpr SliceGrid MakeSliceGrid(uint32_t width, uint32_t height, uint32_t log2SliceWidth) {
  SliceGrid g;
  g.mbColumns = (width + 15) / 16;
  g.mbRows = (height + 15) / 16;
  g.log2SliceWidth = log2SliceWidth;
  const uint32_t rest = g.mbColumns & ((1u << log2SliceWidth) - 1);
  g.slicesPerRow = (g.mbColumns >> log2SliceWidth) + static_cast<uint32_t>(__builtin_popcount(rest));
  g.sliceCount = static_cast<uint64_t>(g.slicesPerRow) * g.mbRows;
  return g;
}

// Width in macroblocks of the slice that starts `columnsLeft` macroblocks before the row's end.
constexpr uint32_t SliceWidthAt(uint32_t columnsLeft, uint32_t log2SliceWidth) {
  uint32_t w = 1u << log2SliceWidth;
  while (w > columnsLeft && w > 1) w >>= 1;
  return w;
}

// Lines of the two field pictures of an interlaced frame of `height` lines.
constexpr uint32_t TopFieldLines(uint32_t height) { return (height + 1) / 2; }
constexpr uint32_t BottomFieldLines(uint32_t height) { return height / 2; }

}  // namespace mv::prores
