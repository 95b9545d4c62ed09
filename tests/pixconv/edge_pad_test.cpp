// The edge padding the encoders share: every sample beyond the picture equals the nearest edge sample of
// its row, or of the last row, for 8- and 16-bit samples; nothing outside the area is written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pixconv/edge_pad.h"

namespace {

TEST(EdgePad, PaddingRepeatsTheLastColumnAndRow) {
  struct Case {
    int w, h, pw, ph, bytes;
  };
  const Case cases[] = {{5, 3, 8, 6, 1}, {5, 3, 8, 6, 2}, {8, 6, 8, 6, 1}, {1, 1, 4, 3, 2}, {7, 2, 7, 5, 1},
                        {3, 4, 6, 4, 2}, {10, 9, 8, 6, 1}};  // the last: a picture larger than the area
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.pw) + "x" +
                 std::to_string(c.ph) + " of " + std::to_string(c.bytes) + " bytes");
    const int stride = (c.pw + 3) * c.bytes;  // rows with room after the area, which stays untouched
    const int rows = c.ph + 1;
    std::vector<uint8_t> plane(size_t(stride) * rows, 0xEE);
    const int w = std::min(c.w, c.pw), h = std::min(c.h, c.ph);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * c.bytes; ++i) plane[size_t(y) * stride + i] = uint8_t(y * 31 + i * 7 + 1);
    const std::vector<uint8_t> before = plane;
    ASSERT_EQ(PixconvRepeatEdges(plane.data(), stride, c.w, c.h, c.pw, c.ph, c.bytes), 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < stride / c.bytes; ++x)
        for (int b = 0; b < c.bytes; ++b) {
          const size_t at = size_t(y) * stride + size_t(x) * c.bytes + b;
          uint8_t want = before[at];
          if (y < c.ph && x < c.pw)
            want = before[size_t(std::min(y, h - 1)) * stride + size_t(std::min(x, w - 1)) * c.bytes + b];
          ASSERT_EQ(plane[at], want) << "row " << y << " sample " << x;
        }
  }
}

TEST(EdgePad, RefusesWhatItCannotPad) {
  std::vector<uint8_t> plane(64, 1);
  EXPECT_EQ(PixconvRepeatEdges(nullptr, 8, 2, 2, 8, 8, 1), -1);
  EXPECT_EQ(PixconvRepeatEdges(plane.data(), 8, 0, 2, 8, 8, 1), -1);
  EXPECT_EQ(PixconvRepeatEdges(plane.data(), 8, 2, 0, 8, 8, 1), -1);
  EXPECT_EQ(PixconvRepeatEdges(plane.data(), 8, 2, 2, 8, 8, 0), -1);
  EXPECT_EQ(PixconvRepeatEdges(plane.data(), 8, 2, 2, 5, 8, 2), -1);  // rows closer than the area
  EXPECT_EQ(PixconvRepeatEdges(plane.data(), 8, 2, 2, 0, 0, 1), 0);   // an empty area: nothing to do
  EXPECT_EQ(plane, std::vector<uint8_t>(64, 1));
}

}  // namespace
