#include "codecs/mpeg2/engine/motion_search.h"

#include <algorithm>
#include <cstddef>

#include "codecs/mpeg2/engine/prediction.h"

namespace mv::mpeg2 {

SearchWindow MakeSearchWindow(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t lumaStride, int32_t lumaRows) {
  SearchWindow w;
  w.left = std::max(x - rx, 0);
  w.width = std::min(2 * rx + std::min(x - rx, 0), lumaStride - w.left - 15);
  w.top = std::max(y - ry, 0);
  w.height = std::min(2 * ry + std::min(y - ry, 0), lumaRows - w.top - 15);
  w.width = std::max(w.width, 1);
  w.height = std::max(w.height, 1);
  return w;
}

MotionVector SearchMotionVector(const uint8_t* reference, int32_t referenceStride, const SearchWindow& window,
                                const uint8_t* source, int32_t sourceStride, int32_t x, int32_t y, MotionVector start) {
  const Distortion16Kernel sad = GetMpgPredictionDsp().sad16;
  const int32_t xmin = window.left - x, xmax = window.left - x + window.width - 1;
  const int32_t ymin = window.top - y, ymax = window.top - y + window.height - 1;
  const uint8_t* origin = reference + static_cast<ptrdiff_t>(y) * referenceStride + x;
  auto cost = [&](int32_t vx, int32_t vy) {
    return sad(source, sourceStride, origin + static_cast<ptrdiff_t>(vy) * referenceStride + vx, referenceStride, 0);
  };
  // The predictor of the previous macroblock can point past this one's window: start inside it.
  int32_t cx = std::clamp(start.x, xmin, xmax), cy = std::clamp(start.y, ymin, ymax);
  uint32_t best = cost(cx, cy);
  int32_t hx = std::max(window.width >> 2, 1), hy = std::max(window.height >> 2, 1);
  enum { kNone, kLeft, kRight, kUp, kDown } last = kNone;
  for (;;) {
    int move = kNone;
    int32_t mx = cx, my = cy;
    auto probe = [&](int direction, int32_t vx, int32_t vy) {
      const uint32_t c = cost(vx, vy);
      if (c < best) {
        best = c;
        move = direction;
        mx = vx;
        my = vy;
      }
    };
    if (cx - hx >= xmin && last != kRight) probe(kLeft, cx - hx, cy);
    if (cx + hx <= xmax && last != kLeft) probe(kRight, cx + hx, cy);
    if (cy - hy >= ymin && last != kDown) probe(kUp, cx, cy - hy);
    if (cy + hy <= ymax && last != kUp) probe(kDown, cx, cy + hy);
    if (move != kNone) {
      cx = mx;
      cy = my;
      last = static_cast<decltype(last)>(move);
      continue;
    }
    if (hx + hy <= 2) break;
    hx = (hx + 1) >> 1;
    hy = (hy + 1) >> 1;
    last = kNone;
  }
  return {cx, cy};
}

}  // namespace mv::mpeg2
