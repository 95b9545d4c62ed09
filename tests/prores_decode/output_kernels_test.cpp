// The 4:2:2 output kernels ("2vuy", "w216", "v216"), v210 packing and the slice output stage: worked
// values, row selection, and every processor level equal to the scalar reference.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_plan.h"
#include "prores/pixel/decode/pack_16bit_422.h"
#include "prores/pixel/decode/pack_2vuy.h"
#include "prores/pixel/decode/v210_pack.h"
#include "tests/prores_decode/kernel_check.h"

namespace mv::prores {
namespace {

using test::CheckKernelLevels;
using test::CheckWritesOnlyItsMacroblock;
using test::KernelShape;
using test::RunKernel;

// With every sample equal, the expected output cannot depend on which block or position a kernel
// reads, so tests built on this check only the arithmetic.
MacroblockSamples Filled(int16_t v) {
  MacroblockSamples mb;
  for (int16_t& s : mb.samples) s = v;
  return mb;
}

// Full-size 4:2:2 macroblock whose every sample tells its block and position: block * 64 + index, minus
// an offset that keeps the values inside the 8-bit range for the block being looked at.
MacroblockSamples Tagged() {
  // The value is b * 10 + row - 60, shared by all eight columns of a block row. Block 6, row 3
  // gives 3. Rows add at most 7 and blocks step by 10, so no two block rows share a value. The
  // range -60 to 57 becomes 68 to 185 after adding 128, clear of the 8-bit clamps.
  MacroblockSamples mb;
  for (int b = 0; b < 12; ++b)
    for (int i = 0; i < 64; ++i) mb.samples[b * 64 + i] = static_cast<int16_t>(b * 10 + i / 8 - 60);
  return mb;
}

// The code is sample + 128 clamped to 1..254, so 0 and 255 never appear. The cases sit on both
// sides of each limit: -127 gives 1 unclamped and -129 would give -1 without the clamp, while 126
// gives 254 unclamped and 127 would give 255.
TEST(Pack2vuy, CodesAreHeldTo1Through254) {
  const struct {
    int16_t sample;
    uint8_t code;
  } cases[] = {{-129, 1}, {-128, 1}, {-127, 1}, {-126, 2}, {0, 128}, {125, 253}, {126, 254}, {127, 254}, {3000, 254}};
  for (uint32_t level : test::CpuLevels()) {
    const OutputKernel k = Build2vuyTable(level).kernels[0][0].packAny;
    for (const auto& c : cases) {
      const MacroblockSamples mb = Filled(c.sample);
      // The shape is unreduced in both directions with 32 bytes a row: 16 pixels at two bytes
      // each.
      const auto out = RunKernel(k, mb, {0, 0, 32}, 16, false, 0);
      for (uint8_t b : out.bytes) ASSERT_EQ(c.code, b) << "sample " << c.sample << " level " << level;
    }
  }
}

// Row counts 12 and 5 stop inside the bottom and the top blocks, so a kernel that handles rows in
// fixed batches must still end exactly where asked.
TEST(Pack2vuy, RowsComeFromTopThenBottomBlocks) {
  const MacroblockSamples mb = Tagged();
  const OutputKernel k = Build2vuyTable(0).kernels[0][0].packAny;
  for (int rows : {16, 12, 5}) {
    const auto out = RunKernel(k, mb, {0, 0, 32}, rows, false, 0);
    ASSERT_EQ(static_cast<size_t>(rows) * 32, out.bytes.size());
    ASSERT_TRUE(out.guardsIntact);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = out.bytes.data() + 32 * r;
      // Rows 0 to 7 read luma blocks 0 and 1 with chroma 4 and 5; rows 8 to 15 read luma 2 and 3
      // with chroma 6 and 7. For r = 9, t is 1 and the bytes are Cb 129, Y'0 89, Cr 139 and Y'8
      // 99.
      const int t = r % 8, lumaLeft = r < 8 ? 0 : 2, cb = r < 8 ? 4 : 6;
      EXPECT_EQ(128 + lumaLeft * 10 + t - 60, row[1]) << "row " << r;           // Y'0 from the left block
      EXPECT_EQ(128 + (lumaLeft + 1) * 10 + t - 60, row[17]) << "row " << r;    // Y'8 from the right block
      EXPECT_EQ(128 + cb * 10 + t - 60, row[0]) << "row " << r;                 // Cb
      EXPECT_EQ(128 + (cb + 1) * 10 + t - 60, row[2]) << "row " << r;           // Cr
    }
  }
}

TEST(Pack2vuy, FourFourFourKeepsTheEvenPixelsChroma) {
  MacroblockSamples mb = Filled(0);
  // Even columns hold -50 and odd ones 50, which tells the possible ways of halving chroma apart:
  // taking the even pixel gives 78, the odd one 178, and averaging the two 128.
  for (int b = 4; b < 12; ++b)
    for (int i = 0; i < 64; ++i) mb.samples[b * 64 + i] = static_cast<int16_t>((i % 2) ? 50 : -50);
  for (uint32_t level : test::CpuLevels()) {
    const auto out = RunKernel(Build2vuyTable(level).kernels[1][0].packAny, mb, {0, 0, 32}, 16, false, 0);
    for (size_t i = 0; i < out.bytes.size(); i += 2) ASSERT_EQ(78, out.bytes[i]) << "byte " << i;
  }
}

TEST(Pack2vuy, EighthSizeTakesOneSampleOfEachBlock) {
  // (3,3): blocks of one sample; row 0 = Cb top, Y' top-left, Cr top, Y' top-right; row 1 the bottom blocks.
  MacroblockSamples mb = Filled(0);
  // At this reduction the samples are packed one per block, so block b is at index b and not at b
  // * 64.
  for (int b = 0; b < 8; ++b) mb.samples[b] = static_cast<int16_t>(b * 10);
  const auto out = RunKernel(Build2vuyTable(0).kernels[0][9].packAny, mb, {3, 3, 4}, 2, false, 0);
  const uint8_t want[] = {128 + 40, 128 + 0, 128 + 50, 128 + 10, 128 + 60, 128 + 20, 128 + 70, 128 + 30};
  ASSERT_EQ(8u, out.bytes.size());
  EXPECT_EQ(0, std::memcmp(want, out.bytes.data(), 8));
}

// The outer index picks 4:2:2 or 4:4:4 source chroma. The reference's own bounds are checked
// first, because the comparison that follows only shows that the other levels agree with it.
TEST(Pack2vuy, EveryLevelMatchesTheReference) {
  for (int chroma444 = 0; chroma444 < 2; ++chroma444) {
    for (int i = 0; i < kDecodableReductions; ++i) {
      const KernelShape shape{kReductionHshift[i], kReductionVshift[i], 2 * (16 >> kReductionHshift[i])};
      SCOPED_TRACE(testing::Message() << "chroma444 " << chroma444 << " reduction " << i);
      CheckWritesOnlyItsMacroblock("2vuy", Build2vuyTable(0).kernels[chroma444][i].packAny, shape);
      // Precision 8 makes the kVideoRange fill span -160 to 159, a little past both clamps, so
      // saturation and ordinary values are mixed in one macroblock.
      CheckKernelLevels("2vuy", shape, 8, [&](uint32_t level) { return Build2vuyTable(level).kernels[chroma444][i]; });
    }
  }
}

// Joins the bytes low one first, so the result does not depend on the host's byte order or on the
// alignment of the buffer.
uint16_t Word(const std::vector<uint8_t>& b, size_t i) { return static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)); }

// kW216 gives (sample + 512) * 64 with the 10-bit code held to 4..1019, so 507 becomes 1019 * 64 =
// 65216 and 600 gives the same. kV216 gives (sample + 4096) * 8 held to 0..65528, so -3584 becomes
// 512 * 8 = 4096.
TEST(Pack16Bit, WordScales) {
  const struct {
    Pack16Use use;
    int16_t sample;
    uint16_t word;
  } cases[] = {{Pack16Use::kW216, -600, 256},   {Pack16Use::kW216, -508, 256},  {Pack16Use::kW216, 0, 32768},
               {Pack16Use::kW216, 507, 65216},  {Pack16Use::kW216, 600, 65216}, {Pack16Use::kV216, -4096, 0},
               {Pack16Use::kV216, -5000, 0},    {Pack16Use::kV216, 4095, 65528}, {Pack16Use::kV216, 9000, 65528},
               {Pack16Use::kV216, -3584, 4096}, {Pack16Use::kV216Working, 0, 32768}};
  for (uint32_t level : test::CpuLevels()) {
    const Pack16Table table = Build16BitTable(level);
    for (const auto& c : cases) {
      const MacroblockSamples mb = Filled(c.sample);
      const auto out = RunKernel(table.kernels[static_cast<int>(c.use)][0][0].packAny, mb, {0, 0, 64}, 16, false, 0);
      for (size_t i = 0; i < out.bytes.size() / 2; ++i) ASSERT_EQ(c.word, Word(out.bytes, i)) << c.sample;
    }
  }
}

TEST(Pack16Bit, RowsAndChromaPlacement) {
  MacroblockSamples mb = Tagged();
  // Chroma is retagged so that the column shows too: block * 8 + column * 100 + row. Tagged()
  // alone could not reveal a kernel that takes the wrong column.
  for (int b = 4; b < 12; ++b)
    for (int i = 0; i < 64; ++i) mb.samples[b * 64 + i] = static_cast<int16_t>(b * 8 + (i % 8) * 100 + i / 8);
  const Pack16Table table = Build16BitTable(0);
  for (int rows : {16, 12, 9, 8, 1}) {
    const auto out = RunKernel(table.kernels[0][0][0].packAny, mb, {0, 0, 64}, rows, false, 0);
    ASSERT_EQ(static_cast<size_t>(rows) * 64, out.bytes.size());
    ASSERT_TRUE(out.guardsIntact);
    for (int r = 0; r < rows; ++r) {
      const int t = r % 8, cb = r < 8 ? 4 : 6;
      for (int k = 0; k < 8; ++k) {
        // A row has 32 words and each pixel pair takes four, beginning with Cb, so pair k of row r
        // starts at word 32 * r + 4 * k.
        const size_t w = 32 * r + 4 * k;
        const int cbSample = cb * 8 + k * 100 + t;  // 4:2:2: Cb column k
        // The upper clamp matters here: row 0, pair 5 has sample 32 + 500 = 532, which is held to
        // 507 and gives 65216. Row 3, pair 2 has 235 and gives 747 * 64 = 47808.
        EXPECT_EQ((std::min(cbSample, 507) + 512) * 64, Word(out.bytes, w)) << r << " " << k;
      }
    }
  }
  // 4:4:4: pair k takes column 2k of the left chroma blocks, then of the right ones.
  const auto out = RunKernel(table.kernels[0][1][0].packAny, mb, {0, 0, 64}, 16, false, 0);
  // Only row 0 is examined. Pair 5 reads column 2 of the right blocks: Cb from block 8 is 64 + 200
  // = 264, giving 49664, and Cr from block 9 is 272, giving 50176.
  for (int k = 0; k < 8; ++k) {
    const int block = k < 4 ? 4 : 8, col = k < 4 ? 2 * k : 2 * k - 8;
    EXPECT_EQ((std::min(block * 8 + col * 100, 507) + 512) * 64, Word(out.bytes, 4 * k)) << k;
    EXPECT_EQ((std::min((block + 1) * 8 + col * 100, 507) + 512) * 64, Word(out.bytes, 4 * k + 2)) << k;
  }
}

TEST(Pack16Bit, EveryLevelMatchesTheReference) {
  for (int use = 0; use < kPack16Uses; ++use) {
    // Use index 2 is run with 4:2:2 chroma only; the other uses are run with both layouts.
    for (int chroma444 = 0; chroma444 < (use == 2 ? 1 : 2); ++chroma444) {
      for (int i = 0; i < kDecodableReductions; ++i) {
        const KernelShape shape{kReductionHshift[i], kReductionVshift[i], 4 * (16 >> kReductionHshift[i])};
        SCOPED_TRACE(testing::Message() << "use " << use << " chroma444 " << chroma444 << " reduction " << i);
        CheckWritesOnlyItsMacroblock("16-bit", Build16BitTable(0).kernels[use][chroma444][i].packAny, shape);
        CheckKernelLevels("16-bit", shape, use == 0 ? 10 : 13,
                          [&](uint32_t level) { return Build16BitTable(level).kernels[use][chroma444][i]; });
      }
    }
  }
}

// Makes two words a pixel, each a random 10-bit code in the upper bits with the low six bits zero,
// so packing to 10 bits loses nothing and the expected field is simply word >> 6.
std::vector<uint16_t> W216Row(int width, mvtest::Rng& rng) {
  std::vector<uint16_t> row(2 * static_cast<size_t>(width));
  for (uint16_t& w : row) w = static_cast<uint16_t>((rng.Below(1024)) << 6);
  return row;
}

uint32_t V210Word(const std::vector<uint8_t>& b, size_t i) {
  // The top byte is widened before its shift because a byte of 128 or more shifted by 24 would not
  // fit in a signed int.
  return b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (static_cast<uint32_t>(b[4 * i + 3]) << 24);
}

// Each 32-bit word holds three 10-bit fields from the lowest bit up, and a group of six pixels
// fills four words. 1280 pixels need 214 groups of 16 bytes, which is 3424.
TEST(V210Pack, WordsFieldsAndFiller) {
  // Width 1280: 213 whole groups and one of two pixels plus filler; 3424 bytes a row.
  mvtest::Rng rng(3);
  for (uint32_t level : test::CpuLevels()) {
    (void)level;
    const int width = 1280;
    std::vector<uint16_t> src = W216Row(width, rng);
    src[0] = 0x8000;
    src[1] = 0xFFC0;
    std::vector<uint8_t> dst(3424 + 16, 0xEE);
    PackV216ToV210(src.data(), 0, dst.data(), 3424, width, 1);
    EXPECT_EQ(512u, V210Word(dst, 0) & 1023);
    EXPECT_EQ(1023u, (V210Word(dst, 0) >> 10) & 1023);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(0xEE, dst[3424 + i]);
    // The last group: pixels 1278, 1279 exact, then filler.
    const size_t g = 213 * 4;
    const uint16_t* p = src.data() + 2 * 1278;
    // The whole word is compared, so its two top bits must be zero. The next word is masked to its
    // lowest field because the fields above it are filler.
    EXPECT_EQ(static_cast<uint32_t>((p[0] >> 6) | (p[1] >> 6) << 10 | (p[2] >> 6) << 20), V210Word(dst, g));
    EXPECT_EQ(static_cast<uint32_t>(p[3] >> 6), V210Word(dst, g + 1) & 1023);
  }
}

TEST(V210Pack, OddWidthKeepsTheLastPairsCr) {
  // Width 5: pixel 4's pair (Cb2, Y'4, Cr2, Y'5) is read whole, so word 3 carries Cr2 (Y'5 lies beyond
  // the width and takes whatever the pair holds).
  std::vector<uint16_t> src(12);
  // Source word i carries 100 + i, so a field's value names the word it came from: word 8 is Cb2
  // with 108, and 9 and 10 are Y'4 and Cr2.
  for (int i = 0; i < 12; ++i) src[i] = static_cast<uint16_t>((100 + i) << 6);
  std::vector<uint8_t> dst(16);
  PackV216ToV210(src.data(), 24, dst.data(), 16, 5, 1);
  EXPECT_EQ(110u, (V210Word(dst, 3) >> 10) & 1023);  // Cr2
  EXPECT_EQ(108u, (V210Word(dst, 2) >> 20) & 1023);  // Cb2
  EXPECT_EQ(109u, V210Word(dst, 3) & 1023);          // Y'4
}

// A 1920-pixel row takes 320 groups of 16 bytes, so 5120 is the smallest stride accepted. One byte
// less is refused in either direction, and the destination stays untouched.
TEST(V210Pack, RefusesShortRowsAndNoLines) {
  std::vector<uint16_t> src(2 * 2 * 1920, 0x8000);
  std::vector<uint8_t> dst(2 * 5120, 0xEE);
  PackV216ToV210(src.data(), 7680, dst.data(), 5119, 1920, 2);
  PackV216ToV210(src.data(), 7680, dst.data(), -5119, 1920, 2);
  PackV216ToV210(src.data(), 7680, dst.data(), 5120, 1920, 0);
  for (uint8_t b : dst) ASSERT_EQ(0xEE, b);
  PackV216ToV210(src.data(), 7680, dst.data(), 5120, 1920, 1);
  EXPECT_NE(0xEE, dst[5119]);
  EXPECT_EQ(0xEE, dst[5120]);
  // A negative stride writes upward from the given row.
  PackV216ToV210(src.data(), 7680, dst.data() + 5120, -5120, 1920, 2);
  // The first source row lands at byte 5120, which is word 1280, and the second at byte 0. The
  // source is uniform, so the two rows must match.
  EXPECT_EQ(V210Word(dst, 0), V210Word(dst, 1280));
}

TEST(V210Pack, EveryLevelMatchesTheReference) {
  mvtest::Rng rng(11);
  // packGroups gets only the whole groups, width / 6. Widths 1, 2 and 5 therefore pass a count of
  // zero, while 11, 12 and 13 surround a group boundary.
  for (int width : {1, 2, 5, 6, 7, 11, 12, 13, 47, 48, 720, 1921}) {
    const std::vector<uint16_t> src = W216Row(width, rng);
    const size_t bytes = V210RowBytes(width);
    std::vector<uint8_t> want(bytes + 16, 0xEE), got(bytes + 16, 0xEE);
    const V210PackTable ref = BuildV210Table(0);
    ref.packGroups(reinterpret_cast<const uint8_t*>(src.data()), want.data(), width / 6);
    for (uint32_t level : test::CpuLevels()) {
      // Refilling removes the previous level's output. Since whole buffers are compared, a level
      // that writes past the groups where the reference does not is caught too.
      std::fill(got.begin(), got.end(), 0xEE);
      BuildV210Table(level).packGroups(reinterpret_cast<const uint8_t*>(src.data()), got.data(), width / 6);
      EXPECT_EQ(want, got) << "width " << width << " level " << level;
    }
  }
}

TEST(SliceOutput, CompletesTheChromaOf422PicturesIn4444Formats) {
  PixelBufferDesc dst;
  OutputPackPlan plan;
  plan.dstBuffer = &dst;
  plan.chroma = 2;
  for (int width : {16, 33}) {
    // y416: A, Y', Cb, Cr words; chroma of pixel x is 100 * x.
    dst.fourcc = fourcc::kY416;
    std::vector<uint16_t> row(4 * 48);
    for (int x = 0; x < 48; ++x) row[4 * x + 2] = row[4 * x + 3] = static_cast<uint16_t>(100 * x + 1);
    std::vector<uint16_t> before = row;
    FinishSliceRowOutput(&plan, nullptr, 0, nullptr, 0, reinterpret_cast<uint8_t*>(row.data()), 0, width, 1, 1,
                         nullptr);
    for (int x = 0; x < 48; ++x) {
      uint16_t want = before[4 * x + 2];
      // With width 16, pixel 15 has no right neighbour inside the picture, so it repeats the
      // chroma of pixel 14, which is 1401.
      if (width == 16 && x == 15) want = before[4 * 14 + 2];
      // Here pixels 15 and 31 are followed by another macroblock, so the rounded mean of both
      // neighbours is expected: for pixel 15, (1401 + 1601 + 1) >> 1 = 1501.
      if (width == 33 && (x == 15 || x == 31)) want = static_cast<uint16_t>((200 * x + 2 + 1) >> 1);
      EXPECT_EQ(want, row[4 * x + 2]) << "width " << width << " x " << x;
      EXPECT_EQ(want, row[4 * x + 3]) << "width " << width << " x " << x;
    }
    // r4fl: the last group is left alone.
    dst.fourcc = fourcc::kR4fl;
    std::vector<float> rowF(4 * 48);
    for (int x = 0; x < 48; ++x) rowF[4 * x + 2] = rowF[4 * x + 3] = static_cast<float>(x);
    FinishSliceRowOutput(&plan, nullptr, 0, nullptr, 0, reinterpret_cast<uint8_t*>(rowF.data()), 0, width, 1, 1,
                         nullptr);
    for (int x = 0; x < 48; ++x) EXPECT_EQ(static_cast<float>(x), rowF[4 * x + 2]) << x;
  }
  // 4:4:4 pictures and other formats: nothing changes.
  plan.chroma = 3;
  dst.fourcc = fourcc::kY416;
  std::vector<uint16_t> row(4 * 32, 7);
  // This makes the two neighbours of pixel 15 differ: averaging would give (7 + 9 + 1) >> 1 = 8,
  // so a 7 afterwards shows that 4:4:4 chroma was not interpolated.
  row[4 * 16 + 2] = 9;
  FinishSliceRowOutput(&plan, nullptr, 0, nullptr, 0, reinterpret_cast<uint8_t*>(row.data()), 0, 32, 1, 1, nullptr);
  EXPECT_EQ(7, row[4 * 15 + 2]);
}

TEST(SliceOutput, V210DestinationIsPackedFromTheWorkingPicture) {
  PixelBufferDesc dst;
  dst.fourcc = fourcc::kV210;
  OutputPackPlan plan;
  SelectDecoderOutputPacker(&plan, &dst, 2, 0, 0, 0);
  mvtest::Rng rng(5);
  const std::vector<uint16_t> work = W216Row(20, rng);
  std::vector<uint8_t> out(64, 0xEE), want(64, 0xEE);
  // The working stride of 80 is 20 pixels at four bytes, and 20 pixels fill four v210 groups, 64
  // bytes. The last group has only two real pixels, so its filler must match the direct call as
  // well.
  FinishSliceRowOutput(&plan, work.data(), 80, nullptr, 0, out.data(), 64, 20, 1, 1, nullptr);
  PackV216ToV210(work.data(), 80, want.data(), 64, 20, 1);
  EXPECT_EQ(want, out);
}

}  // namespace
}  // namespace mv::prores
