// "r408", "y408" and "v408" outputs: code mapping, alpha, chroma repetition and the pixel mapping of the
// reduced shapes, on every processor level.
#include <gtest/gtest.h>

#include "prores/pixel/decode/pack_408.h"
#include "tests/prores_decode/kernel_check.h"

namespace mv::prores {
namespace {

// Feeds constant or tagged sample blocks to the packAny kernels and checks the bytes of each pixel
// against known codes or against the block and column they must come from. Filled() serves the
// code mapping and alpha tests; Tagged() with BlockOf() and ColumnOf() serves the geometry tests.
// These three constants index both the kernel table and kLayouts, so their order must agree with
// the table's first dimension. Geometry is checked through y408, whose codes are simply sample +
// 128.
constexpr int kR408 = 0, kY408 = 1, kV408 = 2;

// The reduction must be a decodable one, since the index isn't checked before it is used as a
// subscript. The table is a temporary rebuilt on each call; only the function pointer is kept.
OutputKernel Kernel(uint32_t level, int format, bool k444, int h, int v, bool alpha) {
  return Build408Table(level).kernels[format][k444][alpha][ReductionIndex(h, v)].packAny;
}

MacroblockSamples Filled(int16_t luma, int16_t chroma) {
  MacroblockSamples mb;
  // Blocks 0 to 3 hold luma and 4 to 11 chroma, which covers the eight chroma blocks of 4:4:4;
  // 4:2:2 reads only the first four of those.
  for (int i = 0; i < 12 * 64; ++i) mb.samples[i] = i < 4 * 64 ? luma : chroma;
  return mb;
}

// Byte offsets of Y', Cb, Cr and A in a pixel of each format.
struct Layout {
  int y, cb, cr, a;
};
// Indexed by format: r408 and y408 store A, Y', Cb, Cr, while v408 stores Cb, Y', Cr, A.
constexpr Layout kLayouts[3] = {{1, 2, 3, 0}, {1, 2, 3, 0}, {1, 0, 2, 3}};

TEST(Pack408, LumaAndChromaCodes) {
  // Samples are centred on zero. For luma, r408 adds 112 and stays within 0 to 239, y408 adds 128
  // within 0 to 255, and v408 adds 128 within 1 to 254. Sample 127 thus gives 239, 255 and 254,
  // and 3000 gives the same through saturation.
  const struct {
    int16_t sample;
    uint8_t r408Luma, y408Luma, v408Luma, chroma8, v408Chroma;
  } cases[] = {
      {-112, 0, 16, 16, 16, 16},   {107, 219, 235, 235, 235, 235}, {127, 239, 255, 254, 255, 254},
      {3000, 239, 255, 254, 255, 254}, {-128, 0, 0, 1, 0, 1},       {-3000, 0, 0, 1, 0, 1},
      {-113, 0, 15, 15, 15, 15},   {-111, 1, 17, 17, 17, 17},      {0, 112, 128, 128, 128, 128},
      {126, 238, 254, 254, 254, 254},
  };
  for (uint32_t level : test::CpuLevels()) {
    for (bool k444 : {false, true}) {
      for (const auto& c : cases) {
        const MacroblockSamples mb = Filled(c.sample, c.sample);
        for (int format : {kR408, kY408, kV408}) {
          const auto out = test::RunKernel(Kernel(level, format, k444, 0, 0, false), mb, {0, 0, 64}, 16, false, 0);
          const uint8_t luma = format == kR408 ? c.r408Luma : format == kY408 ? c.y408Luma : c.v408Luma;
          // r408 and y408 share the full 0 to 255 chroma range; only v408 keeps chroma out of 0
          // and 255.
          const uint8_t chroma = format == kV408 ? c.v408Chroma : c.chroma8;
          // With no alpha plane the kernel must fill in opaque itself, which is 235 in v408 and
          // 255 in the other two.
          const uint8_t opaque = format == kV408 ? 235 : 255;
          const Layout l = kLayouts[format];
          for (size_t p = 0; p < out.bytes.size(); p += 4) {
            ASSERT_EQ(out.bytes[p + l.y], luma) << "format " << format << " sample " << c.sample;
            ASSERT_EQ(out.bytes[p + l.cb], chroma) << "format " << format << " sample " << c.sample;
            ASSERT_EQ(out.bytes[p + l.cr], chroma) << "format " << format << " sample " << c.sample;
            ASSERT_EQ(out.bytes[p + l.a], opaque) << "format " << format;
          }
        }
      }
    }
  }
}

TEST(Pack408, AlphaBytesAreCopiedUnchanged) {
  std::vector<uint8_t> plane(16 * 16);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 7 + (i % 3 == 0 ? 0 : 255));
  // Pins both extremes and their neighbours. In v408 this shows that alpha escapes the 1 to 254
  // limit applied to its luma and chroma.
  plane[0] = 0, plane[1] = 255, plane[2] = 1, plane[3] = 254;
  const MacroblockSamples mb = Filled(0, 0);
  for (uint32_t level : test::CpuLevels()) {
    for (int format : {kR408, kY408, kV408}) {
      const auto out = test::RunKernel(Kernel(level, format, true, 0, 0, true), mb, {0, 0, 64}, 16, false, 0,
                                       plane.data(), 16);
      // The plane's stride equals its width of 16, so one pixel number indexes both the plane and
      // the packed output.
      for (int px = 0; px < 256; ++px) ASSERT_EQ(out.bytes[4 * px + kLayouts[format].a], plane[px]) << format;
    }
  }
}

// Point sampling of the full-size alpha plane: the top-left full-size pixel of each reduced pixel.
TEST(Pack408, ReducedAlphaIsPointSampled) {
  // The stride is twice the width and columns 16 to 31 stay zero, so stepping by the wrong stride
  // shows up. The 256 visible values are all different and identify their position: row 4, column
  // 6 holds 70.
  std::vector<uint8_t> plane(16 * 32);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) plane[r * 32 + c] = static_cast<uint8_t>(r * 16 + c);
  const MacroblockSamples mb = Filled(0, 0);
  for (uint32_t level : test::CpuLevels()) {
    for (bool k444 : {false, true}) {
      for (int i = 0; i < kDecodableReductions; ++i) {
        const int h = kReductionHshift[i], v = kReductionVshift[i], w = 16 >> h;
        const auto out = test::RunKernel(Kernel(level, kY408, k444, h, v, true), mb, {h, v, 4 * w}, 16 >> v, false, 0,
                                         plane.data(), 32);
        for (int y = 0; y < 16 >> v; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(out.bytes[4 * (y * w + x)], plane[(y << v) * 32 + (x << h)]) << h << "," << v << " " << x << "," << y;
      }
    }
  }
  // The documented examples: at (1,1) pixel (3,2) is full-size column 6, row 4; at (2,1) output row 4 is
  // full-size row 8.
  const auto half = test::RunKernel(Kernel(0, kY408, true, 1, 1, true), mb, {1, 1, 32}, 8, false, 0, plane.data(), 32);
  EXPECT_EQ(half.bytes[4 * (2 * 8 + 3)], 4 * 16 + 6);
  const auto quarter = test::RunKernel(Kernel(0, kY408, true, 2, 1, true), mb, {2, 1, 16}, 8, false, 0, plane.data(), 32);
  EXPECT_EQ(quarter.bytes[4 * (4 * 4)], 8 * 16);
}

// Each sample of block b holds b * 16 + its index within the block's row, so a byte tells where it came from.
MacroblockSamples Tagged(int h, int v) {
  // Reduced blocks lie back to back at their reduced size: at (1,1) a block is 4 by 4 and block b
  // starts at sample 16 * b. Tags run from -100 to 11 * 16 + 7 - 100 = 83, which y408 turns into
  // 28 to 211, so no tag is changed by saturation.
  const int bw = 8 >> h, blockSize = bw * (8 >> v);
  MacroblockSamples mb;
  for (int b = 0; b < 12; ++b)
    for (int i = 0; i < blockSize; ++i) mb.samples[b * blockSize + i] = static_cast<int16_t>(b * 16 + i % bw - 100);
  return mb;
}
// Undoes Tagged() after the + 128: 28 is the code of block 0, column 0. Block 5, column 3 is
// sample -17, code 111, and 111 - 28 = 83 gives 5 remainder 3.
int BlockOf(uint8_t code) { return (code - 28) / 16; }  // y408 code = sample + 128
int ColumnOf(uint8_t code) { return (code - 28) % 16; }

TEST(Pack408, PixelMappingAtEveryReduction) {
  for (uint32_t level : test::CpuLevels()) {
    for (bool k444 : {false, true}) {
      for (int i = 0; i < kDecodableReductions; ++i) {
        const int h = kReductionHshift[i], v = kReductionVshift[i], w = 16 >> h, bw = 8 >> h, bh = 8 >> v;
        const MacroblockSamples mb = Tagged(h, v);
        const auto out = test::RunKernel(Kernel(level, kY408, k444, h, v, false), mb, {h, v, 4 * w}, 16 >> v, false, 0);
        for (int y = 0; y < 16 >> v; ++y) {
          for (int x = 0; x < w; ++x) {
            const uint8_t* p = &out.bytes[4 * (y * w + x)];
            // Which of the two block rows and block columns the pixel falls in; luma blocks are
            // numbered 0, 1 on top and 2, 3 below.
            const int half = y / bh, side = x / bw;
            ASSERT_EQ(BlockOf(p[1]), 2 * half + side) << "luma " << h << "," << v << " x " << x << " y " << y;
            ASSERT_EQ(ColumnOf(p[1]), x % bw);
            // In 4:4:4 the left half takes Cb from blocks 4 and 6 and the right half from 8 and
            // 10. In 4:2:2 one block spans the full width, 4 on top and 6 below. Cr is the block
            // after its Cb in both cases.
            const int cbBlock = k444 ? 4 + 4 * side + 2 * half : 4 + 2 * half;
            ASSERT_EQ(BlockOf(p[2]), cbBlock) << "cb " << h << "," << v << " x " << x << " y " << y;
            ASSERT_EQ(BlockOf(p[3]), cbBlock + 1);
            // In 4:2:2 each chroma sample serves two neighbouring pixels: at full width, pixels 4
            // and 5 both read column 2.
            ASSERT_EQ(ColumnOf(p[2]), k444 ? x % bw : x / 2) << "cb column " << h << "," << v << " x " << x;
          }
        }
      }
    }
  }
}

TEST(Pack408, PartialMacroblockRows) {
  const MacroblockSamples mb = Tagged(0, 0);
  for (uint32_t level : test::CpuLevels()) {
    // Five rows end inside the upper blocks; twelve cross into the lower ones, so the first luma
    // byte must switch from block 0 to block 2 at row 8.
    for (int rows : {5, 12}) {
      const auto out = test::RunKernel(Kernel(level, kY408, false, 0, 0, false), mb, {0, 0, 64}, rows, false, 0);
      ASSERT_TRUE(out.guardsIntact);
      ASSERT_EQ(out.bytes.size(), static_cast<size_t>(rows) * 64);
      for (int y = 0; y < rows; ++y) EXPECT_EQ(BlockOf(out.bytes[64 * y + 1]), y < 8 ? 0 : 2) << rows << " " << y;
    }
    // An odd row count at a halved width.
    const MacroblockSamples half = Tagged(1, 0);
    // Thirteen rows stop five rows into the lower blocks, with 8 pixels or 32 bytes per row. Only
    // the guards and the output size are checked here.
    const auto out = test::RunKernel(Kernel(level, kR408, true, 1, 0, false), half, {1, 0, 32}, 13, false, 0);
    EXPECT_TRUE(out.guardsIntact);
    EXPECT_EQ(out.bytes.size(), 13u * 32);
  }
}

}  // namespace
}  // namespace mv::prores
