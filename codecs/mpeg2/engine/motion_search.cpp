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
  const MpgPredictionDsp& dsp = GetMpgPredictionDsp();
  const int32_t xmin = window.left - x, xmax = window.left - x + window.width - 1;
  const int32_t ymin = window.top - y, ymax = window.top - y + window.height - 1;
  const uint8_t* origin = reference + static_cast<ptrdiff_t>(y) * referenceStride + x;
  auto at = [&](int32_t vx, int32_t vy) { return origin + static_cast<ptrdiff_t>(vy) * referenceStride + vx; };
  // The predictor of the previous macroblock can point past this one's window: start inside it.
  int32_t cx = std::clamp(start.x, xmin, xmax), cy = std::clamp(start.y, ymin, ymax);
  uint32_t best = dsp.sad16(source, sourceStride, at(cx, cy), referenceStride, 0);
  int32_t hx = std::max(window.width >> 2, 1), hy = std::max(window.height >> 2, 1);
  enum { kNone, kLeft, kRight, kUp, kDown } last = kNone;
  for (;;) {
    // The probes of this step in their order (left, right, up, down; not back where the last move came
    // from), measured together; taken in that order, a probe moves the search only when strictly better
    // than the centre and every probe before it, so a tie keeps the earlier one.
    int direction[4];
    int32_t px[4], py[4];
    int count = 0;
    auto add = [&](int d, int32_t vx, int32_t vy) {
      direction[count] = d;
      px[count] = vx;
      py[count] = vy;
      ++count;
    };
    if (cx - hx >= xmin && last != kRight) add(kLeft, cx - hx, cy);
    if (cx + hx <= xmax && last != kLeft) add(kRight, cx + hx, cy);
    if (cy - hy >= ymin && last != kDown) add(kUp, cx, cy - hy);
    if (cy + hy <= ymax && last != kUp) add(kDown, cx, cy + hy);
    uint32_t sads[4];
    if (count >= 3) {
      // Three probes fill the fourth lane with the third again (it cannot beat itself).
      const uint8_t* refs[4];
      for (int i = 0; i < 4; ++i) refs[i] = at(px[std::min(i, count - 1)], py[std::min(i, count - 1)]);
      dsp.sad16x4(source, sourceStride, refs, referenceStride, sads);
    } else {
      for (int i = 0; i < count; ++i) sads[i] = dsp.sad16(source, sourceStride, at(px[i], py[i]), referenceStride, 0);
    }
    int move = -1;
    for (int i = 0; i < count; ++i) {
      if (sads[i] < best) {
        best = sads[i];
        move = i;
      }
    }
    if (move >= 0) {
      cx = px[move];
      cy = py[move];
      last = static_cast<decltype(last)>(direction[move]);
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
