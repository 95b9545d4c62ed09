/*
 * Composes one displayable picture from two equally sized views. Buffers and sizes are checked
 * first, so a refused call leaves the output untouched. The picture is then built row by row, with
 * the mode deciding whether pixels are copied from one view, picked from either or computed from
 * both. Views are packed without padding, while output rows may be longer; bytes past the picture
 * width are not written.
 */
#include "platform/draw/display_mux.h"

#include <algorithm>
#include <cstring>

namespace {

inline const uint8_t* Px(const uint8_t* view, int w, int x, int y) {
  return view + (static_cast<size_t>(y) * w + x) * 4;
}

}  // namespace

int KQDraw_DisplayMuxRGBA(const uint8_t* left, uint32_t left_size, const uint8_t* right, uint32_t right_size,
                          uint8_t* dst, uint32_t dst_size, uint32_t config, uint32_t wipe, uint32_t mix,
                          uint32_t threshold, uint32_t split_x, uint32_t split_y, uint32_t mode, uint32_t grid_a,
                          uint32_t grid_b, int w, int h, int row_bytes) {
  (void)threshold;
  if (!left || !right || !dst || w <= 0 || h <= 0 || row_bytes < 4 * w) return -1;
  const uint64_t view_bytes = uint64_t{4} * w * h;
  // The last row needs no padding: w = 2, h = 3, row_bytes = 16 needs 16 * 2 + 8 = 40 bytes, not
  // 48.
  const uint64_t dst_bytes = static_cast<uint64_t>(row_bytes) * (h - 1) + uint64_t{4} * w;
  if (left_size < view_bytes || right_size < view_bytes || dst_size < dst_bytes) return -1;
  // Swapping the pointers alone is enough, since both sizes have already passed the same test.
  if (config & 2) std::swap(left, right);
  const uint32_t cell_w = std::max<uint32_t>(grid_a, 1), cell_h = std::max<uint32_t>(grid_b, 1);
  // The cap keeps the unsigned 65536 - weight in the blend from wrapping round.
  const uint32_t weight = std::min<uint32_t>(mix, 65536);
  const int wipe_x = static_cast<int>(std::min<uint32_t>(split_x, static_cast<uint32_t>(w)));
  const int wipe_y = static_cast<int>(std::min<uint32_t>(split_y, static_cast<uint32_t>(h)));
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dst + static_cast<size_t>(y) * row_bytes;
    switch (mode) {
      case kMuxSideBySide:
        for (int x = 0; x < w; ++x) {
          // Rounding up gives the left view the extra column: w = 5 samples left columns 0, 2, 4,
          // then right columns 0, 2.
          const int half = (w + 1) / 2;
          const bool first = x < half;
          const int sx = std::min(w - 1, first ? 2 * x : 2 * (x - half));
          std::memcpy(d + 4 * x, Px(first ? left : right, w, sx, y), 4);
        }
        break;
      case kMuxOverUnder: {
        const int half = (h + 1) / 2;
        const bool first = y < half;
        const int sy = std::min(h - 1, first ? 2 * y : 2 * (y - half));
        std::memcpy(d, Px(first ? left : right, w, 0, sy), static_cast<size_t>(w) * 4);
        break;
      }
      case kMuxGrid:
        for (int x = 0; x < w; ++x) {
          // With 8 x 8 cells, (8, 0) gives 1 + 0, odd, so right; (8, 8) gives 1 + 1, even, so
          // left.
          const bool use_right = ((static_cast<uint32_t>(x) / cell_w) + (static_cast<uint32_t>(y) / cell_h)) & 1;
          std::memcpy(d + 4 * x, Px(use_right ? right : left, w, x, y), 4);
        }
        break;
      case kMuxMix:
        for (int x = 0; x < w; ++x) {
          const uint8_t* a = Px(left, w, x, y);
          const uint8_t* b = Px(right, w, x, y);
          // Alpha is blended too. Adding 32768 rounds to nearest, and the largest sum, 255 * 65536
          // + 32768, fits 32 bits.
          for (int c = 0; c < 4; ++c)
            d[4 * x + c] = static_cast<uint8_t>((a[c] * (65536 - weight) + b[c] * weight + 32768) >> 16);
        }
        break;
      case kMuxWipe:
        if (wipe == 1) {
          std::memcpy(d, Px(y < wipe_y ? left : right, w, 0, y), static_cast<size_t>(w) * 4);
        } else {
          // The clamp on wipe_x keeps both lengths from going negative; at 0 or w one copy is
          // simply empty.
          std::memcpy(d, Px(left, w, 0, y), static_cast<size_t>(wipe_x) * 4);
          std::memcpy(d + 4 * wipe_x, Px(right, w, wipe_x, y), static_cast<size_t>(w - wipe_x) * 4);
        }
        break;
      case kMuxAnaglyph:
        for (int x = 0; x < w; ++x) {
          const uint8_t* a = Px(left, w, x, y);
          const uint8_t* b = Px(right, w, x, y);
          d[4 * x] = b[0];
          d[4 * x + 1] = b[1];
          d[4 * x + 2] = a[2];
          d[4 * x + 3] = 255;
        }
        break;
      default:
        std::memcpy(d, Px(left, w, 0, y), static_cast<size_t>(w) * 4);
        break;
    }
  }
  return 0;
}
