// Motion search of the P and B slice coders: a cross-shaped search in whole samples that starts at the
// motion vector predictor, moves while one of four neighbours at the current step distance has a smaller
// sum of absolute differences, and halves the steps when none has. Every probe keeps the 16x16 block
// inside a window clipped to the reference plane.
#pragma once
#include <cstdint>

namespace mv::mpeg2 {

// Candidate block origins (left, top) .. (left + width - 1, top + height - 1).
struct SearchWindow {
  int32_t left, top, width, height;
};

// The window of the macroblock at luma origin (x, y) for search ranges (rx, ry) on a plane of
// lumaStride x lumaRows samples.
SearchWindow MakeSearchWindow(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t lumaStride, int32_t lumaRows);

struct MotionVector {
  int32_t x, y;
};

// The vector (whole samples, relative to (x, y)) found from the start vector, which is first brought into
// the window.
MotionVector SearchMotionVector(const uint8_t* reference, int32_t referenceStride, const SearchWindow& window,
                                const uint8_t* source, int32_t sourceStride, int32_t x, int32_t y, MotionVector start);

}  // namespace mv::mpeg2
