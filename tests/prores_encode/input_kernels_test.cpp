// The encoder's input side: worked values of the macroblock kernels, the padding of partial macroblocks,
// the stripe routines and pre-filters, and every SIMD form against its scalar reference.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/cpu.h"
#include "prores/pixel/encode/encoder_input.h"
#include "prores/pixel/encode/input_convert.h"
#include "prores/pixel/encode/macroblock_kernels.h"
#include "prores/pixel/encode/stripe_prep.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

using Block = std::vector<int16_t>;

// A 16x16 source block of one pixel repeated.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& pixel, int pixelsPerUnit = 1) {
  // The count is per unit, so a two-pixel unit is repeated 128 times and the block still holds 256
  // pixels. A 4-byte pixel gives 1024 bytes, and a 4-byte pair gives 512.
  std::vector<uint8_t> out;
  for (int i = 0; i < 256 / pixelsPerUnit; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// The stride comes from the source size, so `src` must hold exactly 16 tightly packed rows: 1024
// bytes give a stride of 64. `blocks` is 12 for a 4:4:4 kernel and 8 for a 4:2:2 one. The fill
// 0x5555 (21845) lies far outside the sample range expected here, so a coefficient the kernel
// fails to write stands out.
Block RunKernel(MacroblockKernel k, const std::vector<uint8_t>& src, uint32_t matrix = 1, int blocks = 12) {
  Block out(blocks * 64, 0x5555);
  k(src.data(), static_cast<int32_t>(src.size() / 16), out.data(), matrix);
  return out;
}

// Builds one pixel of four big-endian 16-bit samples, with an opaque alpha ahead of R, G and B.
std::vector<uint8_t> B64(uint16_t r, uint16_t g, uint16_t b) {
  return {0xFF, 0xFF, uint8_t(r >> 8), uint8_t(r), uint8_t(g >> 8), uint8_t(g), uint8_t(b >> 8), uint8_t(b)};
}
// The word is copied in the host's byte order, so the swap produces big-endian storage only on a
// little-endian host.
std::vector<uint8_t> Word(uint32_t w, bool bigEndian) {
  if (bigEndian) w = __builtin_bswap32(w);
  std::vector<uint8_t> p(4);
  std::memcpy(p.data(), &w, 4);
  return p;
}

// Samples are centred on zero at 12-bit scale, that is, 16 times the 8-bit code minus 2048. Black
// (16) is -1792, white (235) is 1712, and the chroma peaks (16 and 240) are -1792 and 1792.
struct Ycc {
  int y, cb, cr;
};
// Blocks 0 to 3 hold luma. After them Cb and Cr blocks alternate, so the first Cb block is 4 and
// the first Cr block is 5.
Ycc At444(const Block& b) { return {b[0], b[4 * 64], b[5 * 64]}; }

// Each case feeds a flat macroblock through a kernel, so the expected triple can be worked by
// hand. For red under BT.709, luma is 0.2126 * 3504 - 1792 = -1047, where 3504 is the
// black-to-white span 1712 + 1792.
TEST(EncoderRgbKernels, WorkedValues) {
  struct Case {
    const char* name;
    MacroblockKernel kernel;
    std::vector<uint8_t> pixel;
    uint32_t matrix;
    Ycc expect;
  };
  // Matrix 1 is BT.709, 6 is BT.601 and 9 is BT.2020; codes 0 and 2 must give the BT.601 result.
  // The "top bits" and "low bits" cases set the two unused bits of a packed word and must match
  // plain red. The "b64v" inputs are already at video levels, so 4096 is black and 60160 white,
  // and values outside that span carry through unclamped: 65535 gives 2047.94, which rounds to
  // 2048.
  const Case cases[] = {
      {"b64a white 709", MacroblockKernel_b64a_444, B64(65535, 65535, 65535), 1, {1712, 0, 0}},
      {"b64a white 2020", MacroblockKernel_b64a_444, B64(65535, 65535, 65535), 9, {1712, 0, 0}},
      {"b64a white 601", MacroblockKernel_b64a_444, B64(65535, 65535, 65535), 6, {1712, 0, 0}},
      {"b64a black", MacroblockKernel_b64a_444, B64(0, 0, 0), 1, {-1792, 0, 0}},
      {"b64a grey 709", MacroblockKernel_b64a_444, B64(32768, 32768, 32768), 1, {-40, 0, 0}},
      {"b64a red 709", MacroblockKernel_b64a_444, B64(65535, 0, 0), 1, {-1047, -411, 1792}},
      {"b64a red 601", MacroblockKernel_b64a_444, B64(65535, 0, 0), 6, {-744, -605, 1792}},
      {"b64a red code 0", MacroblockKernel_b64a_444, B64(65535, 0, 0), 0, {-744, -605, 1792}},
      {"b64a red code 2", MacroblockKernel_b64a_444, B64(65535, 0, 0), 2, {-744, -605, 1792}},
      {"n302 red 709", MacroblockKernel_n302_444, Word(1023u << 22, false), 1, {-1047, -411, 1792}},
      {"r210 red 709", MacroblockKernel_r210_444, Word(1023u << 20, true), 1, {-1047, -411, 1792}},
      {"n302 blue 601", MacroblockKernel_n302_444, Word(1023u << 2, false), 6, {-1393, 1792, -291}},
      {"r210 top bits", MacroblockKernel_r210_444, Word((3u << 30) | (1023u << 20), true), 1, {-1047, -411, 1792}},
      {"n302 low bits", MacroblockKernel_n302_444, Word((1023u << 22) | 3u, false), 1, {-1047, -411, 1792}},
      {"b64v black", MacroblockKernel_b64v_444, B64(4096, 4096, 4096), 1, {-1792, 0, 0}},
      {"b64v white", MacroblockKernel_b64v_444, B64(60160, 60160, 60160), 1, {1712, 0, 0}},
      {"b64v sub-black", MacroblockKernel_b64v_444, B64(0, 0, 0), 1, {-2048, 0, 0}},
      {"b64v super-white", MacroblockKernel_b64v_444, B64(65535, 65535, 65535), 1, {2048, 0, 0}},
      {"argb white", LoadArgbMacroblock444, {0, 255, 255, 255}, 9, {1712, 0, 0}},
      {"argb blue", LoadArgbMacroblock444, {0, 0, 0, 255}, 6, {-1393, 1792, -291}},
      {"argb red", LoadArgbMacroblock444, {0, 255, 0, 0}, 1, {-1047, -411, 1792}},
      {"R10k red", LoadR10kMacroblock444, Word(1023u << 22, true), 1, {-1047, -411, 1792}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ycc expect = c.expect;
    const Block b = RunKernel(c.kernel, Repeat(c.pixel), c.matrix);
    const Ycc got = At444(b);
    EXPECT_EQ(got.y, expect.y);
    EXPECT_EQ(got.cb, expect.cb);
    EXPECT_EQ(got.cr, expect.cr);
    // A flat source must give flat blocks, which catches a kernel that misplaces or skips part of
    // the macroblock. All 256 luma samples are compared, but chroma is sampled at one inner
    // position per block, with Cr in the odd-numbered blocks.
    for (int i = 0; i < 4 * 64; ++i) ASSERT_EQ(b[i], got.y);
    for (int i = 4; i < 12; ++i) ASSERT_EQ(b[i * 64 + 37], i & 1 ? got.cr : got.cb);
  }
}

// The first argument is the input span from black to white: 65535, 1023 or 255 for full-range
// input, and 56064 = 60160 - 4096 for "b64v". The loader's output luma span is 3504, so yR for
// "b64a" is 0.2126 * 3504 / 65535 = 0.011367.
TEST(EncoderRgbKernels, CoefficientSetsMatchTheirSinglePrecisionValues) {
  // Loader coefficients for "b64a" under BT.709 and "r210" under BT.601, and the stripe set of 8-bit RGB.
  const RgbCoefficients b64a = LoaderCoefficients(65535, 1);
  EXPECT_FLOAT_EQ(b64a.yR, 0.0113672148f);
  EXPECT_FLOAT_EQ(b64a.yG, 0.0382400379f);
  EXPECT_FLOAT_EQ(b64a.cbG, -0.0210784096f);
  EXPECT_FLOAT_EQ(b64a.crG, -0.0248368662f);
  const RgbCoefficients r210 = LoaderCoefficients(1023, 6);
  EXPECT_FLOAT_EQ(r210.yR, 1.02414072f);
  EXPECT_FLOAT_EQ(r210.crB, -0.284871638f);
  const RgbCoefficients b64v = LoaderCoefficients(56064, 9);
  EXPECT_FLOAT_EQ(b64v.yR, 0.0164187495f);
  EXPECT_FLOAT_EQ(b64v.cbR, -0.00892612245f);
  // The stripe set targets 16-bit video levels, where luma spans 56064: yR is 0.2126 * 56064 / 255
  // = 46.742. Its chroma coefficients are a quarter of the full-scale value: cbG is -0.38543 *
  // 57344 / 255 / 4 = -21.669.
  const RgbCoefficients stripe = StripeCoefficients(255, 1);
  EXPECT_FLOAT_EQ(stripe.yR, 46.74199f);
  EXPECT_FLOAT_EQ(stripe.cbG, -21.66861f);
  EXPECT_FLOAT_EQ(stripe.crG, -25.5323f);
  const RgbCoefficients loader = LoaderCoefficients(255, 9);
  EXPECT_FLOAT_EQ(loader.yG, 9.316518f);
  EXPECT_FLOAT_EQ(loader.crB, -0.565208f);
}

// A kernel must round to nearest whatever mode its caller has set, and must leave that mode in
// place on return. The first run is the reference, made in the default mode.
TEST(EncoderRgbKernels, RestoreTheCallersRoundingMode) {
  const std::vector<uint8_t> src = Repeat(B64(1234, 40000, 777));
  const Block nearest = RunKernel(MacroblockKernel_b64a_444, src);
  // If the mode could not be changed, the comparison below would prove nothing, so the test stops
  // here.
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  const Block towardZero = RunKernel(MacroblockKernel_b64a_444, src);
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  // The mode belongs to the thread, so it is put back before the test ends; otherwise later tests
  // would compute with truncation.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(nearest, towardZero);
}

// Sample8 is v * 16 - 2048. SampleR408Luma adds 16 to the code first, so 219 acts as 235, and
// codes above 239 are held at the result for 255, which is 2032.
TEST(EncoderYccKernels, SampleRules) {
  EXPECT_EQ(Sample8(0), -2048);
  EXPECT_EQ(Sample8(128), 0);
  EXPECT_EQ(Sample8(255), 2032);
  EXPECT_EQ(SampleR408Luma(0), -1792);
  EXPECT_EQ(SampleR408Luma(219), 1712);
  EXPECT_EQ(SampleR408Luma(239), 2032);
  EXPECT_EQ(SampleR408Luma(255), 2032);
  // Sample16 rounds to 12 bits by adding 8 and shifting right by 4. 7 stays at code 0 while 8
  // moves to code 1. 65535 would round to 4096, so it is capped at 4095, giving 2047.
  const std::pair<uint16_t, int> s16[] = {{0, -2048}, {7, -2048}, {8, -2047}, {65511, 2046}, {65512, 2047}, {65535, 2047}};
  for (auto [v, e] : s16) EXPECT_EQ(Sample16(v), e) << v;
  // SampleFloat is called directly here, not from inside a kernel, so the test sets the rounding
  // mode itself. The first two luma cases are exact ties: 0.03125 * 4080 = 127.5 goes to 128 and
  // 0.09375 * 4080 = 382.5 goes to 382, both to the even neighbour. Subtracting 1792 gives -1664
  // and -1410.
  RoundToNearestScope rounding;
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, int> luma[] = {{0.03125f, -1664}, {0.09375f, -1410}, {0.0f, -1792}, {100.0f, 2032},
                                        {std::nanf(""), -2048}, {-inf, -2048}, {-1e10f, -2048},
                                        // Saturated rather than wrapped below black:
                                        {inf, 2032}, {1e10f, 2032}};
  for (auto [v, e] : luma) EXPECT_EQ(SampleFloat(v, 1792), e) << v;
  // With an offset of 2048 the scale of 4080 puts zero at -2048, and 128/255 lands exactly on
  // 2048, which gives the neutral value 0.
  EXPECT_EQ(SampleFloat(0.0f, 2048), -2048);
  EXPECT_EQ(SampleFloat(1.0f, 2048), 2032);
  EXPECT_EQ(SampleFloat(128.0f / 255.0f, 2048), 0);
}

// "y408" luma carries the usual offset of 16, while "r408" luma starts at zero; black is therefore
// byte 16 in one and byte 0 in the other, and both must load as -1792.
TEST(EncoderYccKernels, LayoutsAndChromaSiting) {
  // y408 / r408 luma, and 4:2:2 kernels ignoring the chroma of odd pixels.
  EXPECT_EQ(RunKernel(MacroblockKernel_y408_444, Repeat({0, 16, 128, 128}))[0], -1792);
  EXPECT_EQ(RunKernel(MacroblockKernel_y408_444, Repeat({0, 235, 128, 128}))[0], 1712);
  EXPECT_EQ(RunKernel(MacroblockKernel_y408_444, Repeat({0, 255, 128, 128}))[0], 2032);
  EXPECT_EQ(RunKernel(MacroblockKernel_r408_444, Repeat({0, 0, 128, 128}))[0], -1792);
  EXPECT_EQ(RunKernel(MacroblockKernel_r408_444, Repeat({0, 219, 128, 128}))[0], 1712);
  EXPECT_EQ(RunKernel(MacroblockKernel_r408_444, Repeat({0, 255, 128, 128}))[0], 2032);
  struct Case {
    MacroblockKernel kernel;
    int bytesPerPixel, cbOffset, crOffset;
  };
  // The offsets locate Cb and Cr inside a 4-byte pixel. "v408" starts with Cb and keeps luma
  // between the two chroma bytes, unlike the other two layouts.
  const Case cases[] = {{MacroblockKernel_y408_422, 4, 2, 3}, {MacroblockKernel_r408_422, 4, 2, 3},
                        {LoadV408Macroblock422, 4, 0, 2}};
  for (const Case& c : cases) {
    mvtest::Rng rng(7);
    std::vector<uint8_t> src(16 * 16 * c.bytesPerPixel);
    for (auto& v : src) v = static_cast<uint8_t>(rng.Next());
    const Block before = RunKernel(c.kernel, src, 1, 8);
    for (int i = 0; i < 256; i += 2) {
      // XOR with a non-zero constant is certain to change the byte, so both chroma samples of each
      // odd pixel differ from the first run. Equal output then shows that the kernel takes chroma
      // from the even pixels without averaging.
      src[(i + 1) * c.bytesPerPixel + c.cbOffset] ^= 0x5A;
      src[(i + 1) * c.bytesPerPixel + c.crOffset] ^= 0xA5;
    }
    EXPECT_EQ(before, RunKernel(c.kernel, src, 1, 8));
  }
  // 2vuy: Cb Y0 Cr Y1; yuvs: Y0 Cb Y1 Cr; both put pair k's chroma in chroma column k.
  const Block vuy = RunKernel(Load2vuyMacroblock422, Repeat({0x10, 0x20, 0x30, 0x40}, 2), 1, 8);
  const Block yuvs = RunKernel(LoadYuvsMacroblock422, Repeat({0x20, 0x10, 0x40, 0x30}, 2), 1, 8);
  EXPECT_EQ(vuy, yuvs);
  EXPECT_EQ(vuy[0], Sample8(0x20));
  EXPECT_EQ(vuy[1], Sample8(0x40));
  EXPECT_EQ(vuy[4 * 64], Sample8(0x10));
  EXPECT_EQ(vuy[5 * 64], Sample8(0x30));
}

// The second argument is the chroma format, 2 for 4:2:2 and 3 for 4:4:4, which sets the block
// count to 8 or 12. A null kernel means the pair has no direct macroblock path, and callers must
// test for it before use. "v210" has none in either format.
TEST(EncoderInputPlan, Table) {
  EXPECT_EQ(SelectMacroblockTask(fourcc::k2vuy, 3).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kR10k, 2).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kV210, 2).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kV210, 3).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kBgra, 3).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kN302, 2).kernel, nullptr);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kY416, 1).kernel, nullptr);
  // The expected kernel is read from the active table, because the form chosen depends on the CPU
  // running the test.
  EXPECT_EQ(SelectMacroblockTask(fourcc::kV216, 2).kernel, GetEncoderInputDsp().kernels[kKernelV216_422]);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kY416, 3).blocks, 12);
  EXPECT_EQ(SelectMacroblockTask(fourcc::kY416, 2).blocks, 8);
}

// The padded block a task must hand its kernel: rows beyond `lines` repeat the last valid row, pixels
// beyond `width` the last valid pixel (pair formats: the last pair; for an odd width its second Y' equal to
// the first).
std::vector<uint8_t> ExpectedPadding(const MacroblockTask& t, const uint8_t* src, int32_t rowBytes, int lines,
                                     int width) {
  // The result is always a full, tightly packed 16-row block, so a kernel can read it with this
  // pitch and needs no knowledge of the valid size.
  const int pitch = 16 * t.bytesPerPixel;
  std::vector<uint8_t> block(16 * pitch);
  for (int r = 0; r < 16; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(std::min(r, lines - 1)) * rowBytes;
    for (int x = 0; x < 16; ++x) {
      // Clamping the column repeats the last valid pixel. With a width of 5, columns 5 to 15 all
      // read pixel 4.
      const int sx = std::min(x, width - 1);
      uint8_t* out = block.data() + r * pitch;
      if (t.pairBytes == 0) {
        std::memcpy(out + x * t.bytesPerPixel, in + sx * t.bytesPerPixel, t.bytesPerPixel);
        continue;
      }
      // Pair formats: beyond an even width the last pair repeats whole (its two Y' alternate); beyond an
      // odd width the last pixel repeats with its pair's chroma.
      const int sxPair = (x >= width && width % 2 == 0) ? width - 2 + (x & 1) : sx;
      if (sxPair != sx) {
        const uint8_t* pair = in + (sxPair / 2) * t.pairBytes;
        std::memcpy(out + (x / 2) * t.pairBytes, pair, t.pairBytes);
        continue;
      }
      const uint8_t* pair = in + (sx / 2) * t.pairBytes;
      uint8_t* dst = out + (x / 2) * t.pairBytes;
      // Both pixels of a pair pass through here. Each writes only its own Y', while the chroma
      // bytes are written twice from the same source pair, so the order of the two does not
      // matter.
      for (int b = 0; b < t.pairBytes; ++b) {
        const bool isY0 = b >= t.pairYOffset[0] && b < t.pairYOffset[0] + t.pairSampleBytes;
        const bool isY1 = b >= t.pairYOffset[1] && b < t.pairYOffset[1] + t.pairSampleBytes;
        if (isY0 || isY1) {
          const int mine = isY0 ? 0 : 1;
          if (mine != (x & 1)) continue;
          // The source Y' is picked by the parity of the clamped column, and the byte index inside
          // the sample is kept so that 16-bit samples stay in order. With a width of 5, column 5
          // reads pixel 4 and so fills the second Y' from the pair's first.
          const int from = t.pairYOffset[sx & 1] + (b - t.pairYOffset[mine]);
          dst[b] = pair[from];
        } else {
          dst[b] = pair[b];
        }
      }
    }
  }
  return block;
}

// The reference path pads by hand and then calls the kernel directly; the path under test gets the
// partial source. Equal blocks mean that RunMacroblockTask fed the kernel the same pixels.
TEST(EncoderMacroblockTask, PadsPartialMacroblocksLikeTheirEdges) {
  const uint32_t formats[] = {fourcc::k2vuy, fourcc::kYuvs, fourcc::kV216, fourcc::kV408, fourcc::kY416,
                              fourcc::kR4fl, fourcc::kB64a, fourcc::kArgb32, fourcc::kR210, fourcc::kY408};
  mvtest::Rng rng(11);
  for (uint32_t code : formats) {
    for (uint32_t chroma : {2u, 3u}) {
      const MacroblockTask task = SelectMacroblockTask(code, chroma);
      // Combinations without a direct kernel are skipped, such as "2vuy" in 4:4:4.
      if (!task.kernel) continue;
      for (auto [lines, width] : {std::pair{16, 16}, {1, 16}, {16, 1}, {3, 5}, {7, 6}, {16, 15}, {9, 11}, {2, 2}}) {
        SCOPED_TRACE(testing::Message() << code << " chroma " << chroma << " " << lines << "x" << width);
        // The valid area sits in a guarded buffer; bytes beyond it are poisoned so a read of them shows.
        const int bpp = task.bytesPerPixel;
        // The 13 extra bytes per row and the start offset of 3 keep rows apart and misaligned, so
        // code that assumes packed or aligned rows gives a different result.
        const int rowBytes = 16 * bpp + 13;
        std::vector<uint8_t> buffer(rowBytes * 17 + 32, 0);
        uint8_t* src = buffer.data() + 3;
        for (int r = 0; r < 16; ++r) {
          for (int b = 0; b < rowBytes; ++b) {
            // For an odd width the last pair still counts as valid in full, since its chroma is
            // needed. Its second Y' is random too, so using it in place of a repeat of the first
            // makes the blocks differ.
            const bool valid = r < lines && b < (task.pairBytes ? ((width + 1) / 2) * task.pairBytes : width * bpp);
            // Valid bytes are at most 0x7F and so can never equal the 0xEE poison.
            src[r * rowBytes + b] = valid ? static_cast<uint8_t>(rng.Next() & 0x7F) : 0xEE;
          }
        }
        // Random bytes would make arbitrary floats, so the valid area is overwritten with finite
        // values from 0 to 0.999.
        if (code == fourcc::kR4fl) {
          for (int r = 0; r < lines; ++r) {
            for (int x = 0; x < width * 4; ++x) {
              const float v = (rng.Below(1000) / 1000.0f);
              std::memcpy(src + r * rowBytes + x * 4, &v, 4);
            }
          }
        }
        const std::vector<uint8_t> padded = ExpectedPadding(task, src, rowBytes, lines, width);
        Block expect(task.blocks * 64), got(task.blocks * 64);
        task.kernel(padded.data(), 16 * bpp, expect.data(), 1);
        RunMacroblockTask(task, src, got.data(), lines, width, rowBytes, 1);
        EXPECT_EQ(expect, got);
      }
    }
  }
}

// The same pixels are read once from a 16-byte aligned address and once from an odd one. Whichever
// route the task picks for each, the coefficients must be identical.
TEST(EncoderMacroblockTask, AlignedFastPathEqualsCopyPath) {
  const MacroblockTask task = SelectMacroblockTask(fourcc::kV216, 2);
  alignas(16) uint8_t aligned[16 * 64 + 16];
  mvtest::Rng rng(3);
  for (auto& v : aligned) v = static_cast<uint8_t>(rng.Next());
  std::vector<uint8_t> odd(16 * 64 + 1);
  std::memcpy(odd.data() + 1, aligned, 16 * 64);
  Block a(8 * 64), b(8 * 64);
  RunMacroblockTask(task, aligned, a.data(), 16, 16, 64, 1);
  RunMacroblockTask(task, odd.data() + 1, b.data(), 16, 16, 64, 1);
  EXPECT_EQ(a, b);
}

TEST(EncoderStripes, V210ToV216) {
  // One group of six pixels: values 1..12 in word order, low field first.
  std::vector<uint8_t> row(32, 0);
  // Word w packs three 10-bit values at bits 0, 10 and 20. Word 0 holds 1, 2 and 3, and word 3
  // holds 10, 11 and 12.
  for (int w = 0; w < 4; ++w) {
    uint32_t word = 0;
    for (int f = 0; f < 3; ++f) word |= uint32_t(3 * w + f + 1) << (10 * f);
    std::memcpy(row.data() + 4 * w, &word, 4);
  }
  std::vector<uint16_t> out(16, 0xFFFF);
  ConvertV210ToV216(row.data(), 16, out.data(), 32, 6, 1);
  // Each 10-bit value moves to the top of a 16-bit sample, so 1 becomes 64 and 12 becomes 768. Six
  // pixels make 12 samples, and the untouched 0xFFFF after them shows where writing stops.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], (i + 1) << 6);
  EXPECT_EQ(out[12], 0xFFFF);
  // Width 5: three whole pairs (the last keeps its Cr), nothing beyond.
  std::fill(out.begin(), out.end(), 0xFFFF);
  ConvertV210ToV216(row.data(), 16, out.data(), 32, 5, 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], (i + 1) << 6);
  // A short row is not converted.
  std::vector<uint8_t> wide(5120, 0);
  // 1920 pixels are 320 groups of six at 16 bytes each, which makes 5120 bytes. One byte less must
  // leave the 7s in place, and the exact size must convert the zero row.
  std::vector<uint16_t> dst(1920 * 2, 7);
  ConvertV210ToV216(wide.data(), 5119, dst.data(), 7680, 1920, 1);
  EXPECT_EQ(dst[0], 7);
  ConvertV210ToV216(wide.data(), 5120, dst.data(), 7680, 1920, 1);
  EXPECT_EQ(dst[0], 0);
}

// Even pixels get the 1-2-1 average (left + 2 * own + right + 2) >> 2, and odd pixels keep their
// chroma. A missing neighbour is replaced by the pixel itself, so the first of 10, 20, 30 becomes
// (3 * 10 + 20 + 2) >> 2 = 13, and the last becomes (20 + 3 * 30 + 2) >> 2 = 28. A single pixel is
// unchanged.
TEST(EncoderStripes, PrefilterRows) {
  // y408 rows of 1, 3 and 4 pixels: chroma bytes 2 and 3.
  auto filter = [](std::vector<int> cb) {
    std::vector<uint8_t> row;
    for (int c : cb) row.insert(row.end(), {0x11, 0x22, uint8_t(c), uint8_t(255 - c)});
    std::vector<uint8_t> out(row.size());
    PrefilterChromaY408(row.data(), 0, out.data(), 0, static_cast<int32_t>(cb.size()), 1);
    std::vector<int> result;
    for (size_t i = 0; i < cb.size(); ++i) {
      EXPECT_EQ(out[4 * i], 0x11);
      EXPECT_EQ(out[4 * i + 1], 0x22);
      result.push_back(out[4 * i + 2]);
    }
    return result;
  };
  EXPECT_EQ(filter({77}), std::vector<int>({77}));
  EXPECT_EQ(filter({10, 20, 30}), std::vector<int>({(30 + 20 + 2) >> 2, 20, (20 + 90 + 2) >> 2}));
  EXPECT_EQ(filter({10, 20, 30, 41}), std::vector<int>({(30 + 20 + 2) >> 2, 20, (20 + 60 + 41 + 2) >> 2, 41}));
  // In place gives the same as out of place, for every pre-filter.
  mvtest::Rng rng(5);
  const std::pair<ChromaPrefilter, int> filters[] = {{PrefilterChromaY408, 4}, {PrefilterChromaV408, 4},
                                                      {PrefilterChromaY416, 8}, {PrefilterChromaR4fl, 16}};
  for (auto [f, bpp] : filters) {
    std::vector<uint8_t> src(37 * bpp * 3);
    // Bytes of at most 0x3F keep the float case finite: the largest possible pattern, 0x3F3F3F3F,
    // is about 0.75.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng.Next() & 0x3F);
    std::vector<uint8_t> out(src.size()), inPlace = src;
    f(src.data(), 37 * bpp, out.data(), 37 * bpp, 37, 3);
    f(inPlace.data(), 37 * bpp, inPlace.data(), 37 * bpp, 37, 3);
    EXPECT_EQ(out, inPlace);
  }
}

TEST(EncoderStripes, RgbToV216WorkedValues) {
  // Converts one row of `width` equal pixels. The output has four samples more than the rounded-up
  // pairs need, and their 0xABCD fill reveals a write past the end.
  auto one = [](RgbStripeRoutine f, const std::vector<uint8_t>& pixel, int width, uint32_t matrix) {
    std::vector<uint8_t> row;
    for (int i = 0; i < width; ++i) row.insert(row.end(), pixel.begin(), pixel.end());
    std::vector<uint16_t> out(((width + 1) / 2) * 4 + 4, 0xABCD);
    f(row.data(), static_cast<int32_t>(row.size()), out.data(), static_cast<int32_t>(out.size() * 2), width, 1,
      matrix, nullptr);
    return out;
  };
  // Neutral colours and primary peaks do not depend on the matrix, so the same numbers must hold
  // for every code. Output order is Cb, Y', Cr, Y'. White luma is 235 * 256 = 60160, neutral
  // chroma is 32768, and the positive chroma peak is 240 * 256 = 61440.
  for (uint32_t m : {1u, 6u, 9u, 0u}) {
    EXPECT_EQ(one(ConvertArgbRowsToV216, {0, 255, 255, 255}, 2, m), (std::vector<uint16_t>{32768, 60160, 32768, 60160, 0xABCD, 0xABCD, 0xABCD, 0xABCD}));
    EXPECT_EQ(one(ConvertArgbRowsToV216, {0, 0, 0, 0}, 2, m)[1], 4096);
    EXPECT_EQ(one(ConvertArgbRowsToV216, {0, 0, 0, 255}, 4, m)[0], 61440);
    EXPECT_EQ(one(ConvertArgbRowsToV216, {0, 255, 0, 0}, 4, m)[2], 61440);
  }
  // Width 1: one pair, both Y' from the pixel; width 3: two pairs, Y'1 of the second repeats pixel 2.
  const auto w1 = one(ConvertArgbRowsToV216, {0, 255, 255, 255}, 1, 1);
  EXPECT_EQ(w1[1], 60160);
  EXPECT_EQ(w1[3], 60160);
  EXPECT_EQ(w1[4], 0xABCD);
  const auto w3 = one(ConvertArgbRowsToV216, {0, 100, 50, 200}, 3, 1);
  EXPECT_EQ(w3[5], w3[7]);
  EXPECT_EQ(w3[8], 0xABCD);
  // Input at video levels keeps its scale, so black stays 4096 and sub-black reaches 0. Full blue
  // from 0 to 65535 would put Cb near 66283, so it must saturate at 65535 and not wrap.
  EXPECT_EQ(one(ConvertB64vRowsToV216, B64(4096, 4096, 4096), 2, 1)[1], 4096);
  EXPECT_EQ(one(ConvertB64vRowsToV216, B64(0, 0, 0), 2, 1)[1], 0);
  EXPECT_EQ(one(ConvertB64vRowsToV216, B64(0, 0, 65535), 2, 1)[0], 65535);
  EXPECT_EQ(one(ConvertR210RowsToV216, Word(3u << 30, true), 2, 1), one(ConvertR210RowsToV216, Word(0, true), 2, 1));
}

// ---- SIMD forms against the scalar references, in the spirit of checkasm ----

// Random input, at random, tiny or extreme values.
void Fill(std::vector<uint8_t>& buf, mvtest::Rng& rng, int mode, bool floats) {
  // Mode 0 spans -0.5 to 1.5, which goes past both ends of the nominal range; mode 1 stays within
  // 2e-6 of zero; the last mode draws infinities, NaN and huge values to exercise clamping.
  if (floats) {
    for (size_t i = 0; i + 4 <= buf.size(); i += 4) {
      float v;
      switch (mode) {
        case 0: v = (rng.Below(20001) / 10000.0f) - 0.5f; break;
        case 1: v = rng.Below(3) * 1e-6f; break;
        default: {
          const float specials[] = {0.0f, 1.0f, -1.0f, 1e10f, -1e10f, std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::nanf(""), 0.5f, 0.99999f};
          v = specials[rng.Below(10)];
        }
      }
      std::memcpy(buf.data() + i, &v, 4);
    }
    return;
  }
  // The last mode yields 0xFF about three times in four and 0xFE otherwise, which pushes sums and
  // packing steps towards overflow.
  for (auto& v : buf) {
    switch (mode) {
      case 0: v = static_cast<uint8_t>(rng.Next()); break;
      case 1: v = static_cast<uint8_t>(rng.Below(3)); break;
      default: v = static_cast<uint8_t>(rng.Below(2) ? 0xFF : 0xFE + rng.Below(2)); break;
    }
  }
}

// Level 0 fills the table with the reference forms, and each CPU level is then compared with it
// bit for bit.
TEST(EncoderInputSimd, KernelsEqualTheirReferences) {
  EncoderInputDsp ref;
  InitEncoderInputDsp(&ref, 0);
  // Both tables are indexed by kernel id and must follow the order of the enumeration. A kernel
  // added without an entry would read zero here, because missing initialisers are zero.
  const int bytesPerPixel[kMacroblockKernelCount] = {2, 2, 4, 4, 4, 4, 4, 4, 4, 8, 8, 16, 16, 4, 4, 4, 4, 4, 8, 8, 8, 8};
  const int blocks[kMacroblockKernelCount] = {8, 8, 8, 8, 12, 8, 12, 8, 12, 8, 12, 8, 12, 8, 12, 12, 12, 12, 8, 12, 8, 12};
  mvtest::Rng rng(99);
  for (uint32_t level : mvtest::CpuLevels()) {
    EncoderInputDsp dsp;
    InitEncoderInputDsp(&dsp, level);
    for (int id = 0; id < kMacroblockKernelCount; ++id) {
      // An equal pointer means this level has no form of its own for the kernel, so there is
      // nothing to compare.
      if (dsp.kernels[id] == ref.kernels[id]) continue;
      const bool floats = id == kKernelR4fl422 || id == kKernelR4fl444;
      for (int mode = 0; mode < 3; ++mode) {
        // The strides cover packed rows, rows that shift alignment by 7 bytes each, and a
        // bottom-up image with gaps.
        for (int32_t stride : {16 * bytesPerPixel[id], 16 * bytesPerPixel[id] + 7, -(16 * bytesPerPixel[id] + 16)}) {
          SCOPED_TRACE(testing::Message() << "kernel " << id << " level " << level << " mode " << mode << " stride " << stride);
          std::vector<uint8_t> buf(17 * std::abs(stride) + 64);
          Fill(buf, rng, mode, floats);
          // With a negative stride the first row is the one highest in memory, so the pointer
          // starts 15 rows up and the 16th row ends at offset 1. The extra byte misaligns the
          // source.
          const uint8_t* src = buf.data() + 1 + (stride < 0 ? 15 * -stride : 0);
          for (uint32_t matrix : {1u, 6u, 9u}) {
            // Guard samples after the macroblock must stay untouched.
            Block a(blocks[id] * 64 + 8, 0x7777), b(blocks[id] * 64 + 8, 0x7777);
            ref.kernels[id](src, stride, a.data(), matrix);
            dsp.kernels[id](src, stride, b.data(), matrix);
            ASSERT_EQ(a, b);
          }
        }
      }
    }
  }
}

TEST(EncoderInputSimd, StripeRoutinesEqualTheirReferences) {
  EncoderInputDsp ref;
  InitEncoderInputDsp(&ref, 0);
  mvtest::Rng rng(17);
  for (uint32_t level : mvtest::CpuLevels()) {
    EncoderInputDsp dsp;
    InitEncoderInputDsp(&dsp, level);
    // The widths fall on both sides of the six-pixel "v210" group and of common vector sizes, so
    // the tail code runs with many different remainders.
    for (int width : {1, 2, 3, 5, 6, 7, 12, 13, 31, 64, 127, 1921}) {
      for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "level " << level << " width " << width << " mode " << mode);
        const int rows = 3;
        // Rows are rounded up to 16 bytes and get 16 more. A width of 5 needs 20 bytes, which
        // gives 32 + 16 = 48.
        const int32_t dstRowBytes = ((width * 4 + 15) & ~15) + 16;
        {
          const int32_t srcRowBytes = static_cast<int32_t>(V210RowBytes(width)) + 4;
          std::vector<uint8_t> src(srcRowBytes * rows);
          Fill(src, rng, mode, false);
          // Both outputs start with the same fill and are compared whole, so bytes after each
          // row's pixels must match the reference too.
          std::vector<uint16_t> a(dstRowBytes / 2 * rows, 0x1111), b = a;
          ref.v210ToV216(src.data(), srcRowBytes, a.data(), dstRowBytes, width, rows);
          dsp.v210ToV216(src.data(), srcRowBytes, b.data(), dstRowBytes, width, rows);
          ASSERT_EQ(a, b);
        }
        const std::pair<RgbStripeRoutine, RgbStripeRoutine> routines[] = {
            {ref.argbToV216, dsp.argbToV216}, {ref.r10kToV216, dsp.r10kToV216}, {ref.r210ToV216, dsp.r210ToV216},
            {ref.b64aToV216, dsp.b64aToV216}, {ref.b64vToV216, dsp.b64vToV216}};
        // Bytes per pixel, in the same order as `routines`; the two arrays must be changed
        // together.
        const int rgbBytes[] = {4, 4, 4, 8, 8};
        for (int i = 0; i < 5; ++i) {
          if (routines[i].first == routines[i].second) continue;
          const int32_t srcRowBytes = width * rgbBytes[i] + 3;
          std::vector<uint8_t> src(srcRowBytes * rows + 1);
          Fill(src, rng, mode, false);
          // Negative source stride: start at the last row.
          const uint8_t* last = src.data() + 1 + (rows - 1) * srcRowBytes;
          for (uint32_t matrix : {1u, 6u, 9u}) {
            std::vector<uint16_t> a(dstRowBytes / 2 * rows, 0x1111), b = a;
            // Rows are read bottom-up from an odd base address, with a row size that is also odd,
            // so alignment varies between rows.
            routines[i].first(last, -srcRowBytes, a.data(), dstRowBytes, width, rows, matrix, nullptr);
            routines[i].second(last, -srcRowBytes, b.data(), dstRowBytes, width, rows, matrix, nullptr);
            ASSERT_EQ(a, b) << "routine " << i << " matrix " << matrix;
          }
        }
        const std::pair<ChromaPrefilter, ChromaPrefilter> filters[] = {{ref.prefilterY408, dsp.prefilterY408},
                                                                        {ref.prefilterV408, dsp.prefilterV408},
                                                                        {ref.prefilterY416, dsp.prefilterY416},
                                                                        {ref.prefilterR4fl, dsp.prefilterR4fl}};
        const int filterBytes[] = {4, 4, 8, 16};
        for (int i = 0; i < 4; ++i) {
          if (filters[i].first == filters[i].second) continue;
          const int32_t rb = width * filterBytes[i];
          std::vector<uint8_t> src(rb * rows);
          Fill(src, rng, mode, i == 3);
          // The 16 bytes after the last row catch a vector store that runs past the end of the
          // image.
          std::vector<uint8_t> a(rb * rows + 16, 0x33), b = a;
          filters[i].first(src.data(), rb, a.data(), rb, width, rows);
          filters[i].second(src.data(), rb, b.data(), rb, width, rows);
          if (i == 3) {
            // NaN payloads may differ in bits but not in being NaN; compare as bytes otherwise.
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size()));
          } else {
            ASSERT_EQ(a, b);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mv::prores
