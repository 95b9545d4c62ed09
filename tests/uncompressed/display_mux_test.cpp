// The stereo display mux: which view each output pixel comes from, per mode, and refused short buffers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/draw/display_mux.h"

namespace {

// Small enough to work out each expected pixel by hand, with coordinates that fit in a byte.
constexpr int kW = 4, kH = 4;

// A view whose pixels name their view and position: B = x, G = y, R = view tag.
std::vector<uint8_t> View(uint8_t tag) {
  std::vector<uint8_t> v(kW * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &v[(y * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = tag, p[3] = 255;
    }
  return v;
}

// Says that output pixel (x, y) must be a copy of pixel (sx, sy) of the named view. Pixels without
// an entry are not checked.
struct Expect {
  int x, y;      // output pixel
  uint8_t view;  // 'L' or 'R'
  int sx, sy;    // source pixel
};

TEST(DisplayMux, ModesPickTheRightViewPixels) {
  struct Case {
    uint32_t mode, config, wipe, split_x, split_y, grid_a, grid_b;
    std::vector<Expect> expect;
  };
  // Side by side keeps every second column of each view: output x = 1 reads source x = 2, and x =
  // 2 starts the right view at 0. Over-under does the same with rows. The grid values 2 and 1 give
  // cells two pixels wide and one high, with the views alternating along both axes. Wipe 0 splits
  // at split_x and wipe 1 at split_y; the split column or row itself already belongs to the right
  // view.
  const Case cases[] = {
      {kMuxLeftOnly, 1, 0, 0, 0, 0, 0, {{0, 0, 'L', 0, 0}, {3, 3, 'L', 3, 3}}},
      {kMuxLeftOnly, 0, 0, 0, 0, 0, 0, {{1, 2, 'L', 1, 2}}},
      {kMuxLeftOnly, 2, 0, 0, 0, 0, 0, {{1, 2, 'R', 1, 2}}},  // eyes exchanged
      {kMuxSideBySide, 1, 0, 0, 0, 0, 0, {{0, 1, 'L', 0, 1}, {1, 1, 'L', 2, 1}, {2, 1, 'R', 0, 1}, {3, 1, 'R', 2, 1}}},
      {kMuxOverUnder, 1, 0, 0, 0, 0, 0, {{1, 0, 'L', 1, 0}, {1, 1, 'L', 1, 2}, {1, 2, 'R', 1, 0}, {1, 3, 'R', 1, 2}}},
      {kMuxGrid, 1, 0, 0, 0, 2, 1, {{0, 0, 'L', 0, 0}, {2, 0, 'R', 2, 0}, {0, 1, 'R', 0, 1}, {3, 1, 'L', 3, 1}}},
      {kMuxWipe, 1, 0, 1, 0, 0, 0, {{0, 3, 'L', 0, 3}, {1, 3, 'R', 1, 3}}},
      {kMuxWipe, 1, 1, 0, 3, 0, 0, {{2, 2, 'L', 2, 2}, {2, 3, 'R', 2, 3}}},
      {kMuxWipe, 1, 0, 99, 0, 0, 0, {{3, 0, 'L', 3, 0}}},  // a wipe past the edge shows the left view
  };
  const auto left = View('L'), right = View('R');
  for (const Case& c : cases) {
    std::vector<uint8_t> out(kW * kH * 4, 0);
    // A refused call ends the test here, since the untouched zeros in out would only add
    // misleading pixel failures.
    ASSERT_EQ(0, KQDraw_DisplayMuxRGBA(left.data(), left.size(), right.data(), right.size(), out.data(), out.size(),
                                       c.config, c.wipe, 32768, 32768, c.split_x, c.split_y, c.mode, c.grid_a, c.grid_b,
                                       kW, kH, kW * 4));
    for (const Expect& e : c.expect) {
      const uint8_t* p = &out[(e.y * kW + e.x) * 4];
      EXPECT_EQ(p[2], e.view) << "mode " << c.mode << " at " << e.x << "," << e.y;
      EXPECT_EQ(p[0], e.sx) << "mode " << c.mode << " at " << e.x << "," << e.y;
      EXPECT_EQ(p[1], e.sy) << "mode " << c.mode << " at " << e.x << "," << e.y;
    }
  }
}

// The tags 200 and 100 sit in the red byte, so out[2] shows directly how the two views were
// combined at the first pixel.
TEST(DisplayMux, MixAndAnaglyph) {
  const auto left = View(200), right = View(100);
  std::vector<uint8_t> out(kW * kH * 4);
  ASSERT_EQ(0, KQDraw_DisplayMuxRGBA(left.data(), left.size(), right.data(), right.size(), out.data(), out.size(), 1, 0,
                                     32768, 0, 0, 0, kMuxMix, 0, 0, kW, kH, kW * 4));
  // The weight 32768 is half of 65536: 200 + (100 - 200) * 0.5 = 150.
  EXPECT_EQ(out[2], 150);
  ASSERT_EQ(0, KQDraw_DisplayMuxRGBA(left.data(), left.size(), right.data(), right.size(), out.data(), out.size(), 1, 0,
                                     16384, 0, 0, 0, kMuxMix, 0, 0, kW, kH, kW * 4));
  // A quarter weight moves a quarter of the way to the right view: 200 - 25 = 175. Together the
  // two results pin down the direction of the mix.
  EXPECT_EQ(out[2], 175);
  std::vector<uint8_t> r2 = right;
  // Blue holds x, which is 0 at the first pixel in both views. Setting it to 7 in the right view
  // alone makes the source of the output's blue visible.
  for (size_t i = 0; i < r2.size(); i += 4) r2[i] = 7;
  ASSERT_EQ(0, KQDraw_DisplayMuxRGBA(left.data(), left.size(), r2.data(), r2.size(), out.data(), out.size(), 1, 0, 0, 0,
                                     0, 0, kMuxAnaglyph, 0, 0, kW, kH, kW * 4));
  EXPECT_EQ(out[2], 200);  // red from the left view
  EXPECT_EQ(out[0], 7);    // blue from the right view
}

TEST(DisplayMux, RefusesShortBuffers) {
  const auto left = View('L'), right = View('R');
  std::vector<uint8_t> out(kW * kH * 4, 0xEE);
  // 4 * 4 pixels of 4 bytes, so 64 bytes is the exact size for all three buffers.
  const uint32_t n = static_cast<uint32_t>(left.size());
  EXPECT_EQ(-1, KQDraw_DisplayMuxRGBA(left.data(), n - 1, right.data(), n, out.data(), n, 1, 0, 0, 0, 0, 0, 0, 0, 0, kW,
                                      kH, kW * 4));
  // The right view is a whole pixel short here, where the other two buffers are each tried one
  // byte short.
  EXPECT_EQ(-1, KQDraw_DisplayMuxRGBA(left.data(), n, right.data(), n - 4, out.data(), n, 1, 0, 0, 0, 0, 0, 0, 0, 0, kW,
                                      kH, kW * 4));
  EXPECT_EQ(-1, KQDraw_DisplayMuxRGBA(left.data(), n, right.data(), n, out.data(), n - 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, kW,
                                      kH, kW * 4));
  // All buffers are full size this time; the row stride of 15 bytes is what cannot hold four
  // 4-byte pixels.
  EXPECT_EQ(-1, KQDraw_DisplayMuxRGBA(left.data(), n, right.data(), n, out.data(), n, 1, 0, 0, 0, 0, 0, 0, 0, 0, kW, kH,
                                      kW * 4 - 1));
  // The fill value must survive all four calls, so a refusal has to come before the first write to
  // the output.
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
}

}  // namespace
