// The bitstream layer: codewords, frame / picture / slice headers, the slice grid, scans and the alpha
// code, each written and read back, and the worked values of the format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prores/engine/alpha_code.h"
#include "prores/engine/codeword.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_grid.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

// Writes bitstream pieces into memory with the engine's writers, reads them back with its parsers,
// and also checks hand-worked bit patterns, because a round trip alone would miss a mistake made
// the same way on both sides. Codeword and alpha tests send values through a BitWriter, which has
// to be flushed before a BitReader is opened on the same bytes. Header tests fill a buffer with a
// Write function, then often patch single bytes to reach input the writer would not produce. Grid
// and scan tests compare computed layouts with worked ones. Apart from this constant list, the
// tests share no data, so their order does not matter.
const uint8_t kCodebooks[] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};

TEST(Codeword, RoundTripsEveryCodebook) {
  mvtest::Rng rng(1);
  for (uint8_t cb : kCodebooks) {
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v < 300; ++v) values.push_back(v);
    for (int i = 0; i < 300; ++i) {
      // The bound is itself a random power of two, from 2 to 131072, so short codes turn up as
      // often as long ones. A plain draw below 131072 would almost never give a small value.
      const uint32_t v = rng.Below(1u << (1 + rng.Below(17)));
      // A code longer than the reader's limit can be written but not read back, so such values are
      // left out here and covered by the end-of-data test.
      if (CodewordBits(cb, v) <= kMaxCodewordBits) values.push_back(v);
    }
    std::vector<uint8_t> buf(8192);
    BitWriter bw(buf.data(), buf.size());
    uint64_t bits = 0;
    for (uint32_t v : values) {
      WriteCodeword(bw, cb, v);
      bits += CodewordBits(cb, v);
      // Comparing the running total after every write ties a wrong length to the value that caused
      // it, and shows that CodewordBits predicts exactly what WriteCodeword emits.
      ASSERT_EQ(bits, bw.bitsWritten()) << "codebook " << int(cb) << " value " << v;
    }
    bw.Put(1, 1);  // a stop bit so that the reader never sees 32 zero bits at the end
    bw.Flush();
    ASSERT_FALSE(bw.overflowed());
    BitReader br(buf.data(), bw.bytesWritten());
    for (uint32_t v : values) {
      // Preset to a value that is not in the list, so a reader that returns true without storing
      // anything fails the comparison.
      uint32_t got = ~0u;
      ASSERT_TRUE(ReadCodeword(br, cb, &got));
      ASSERT_EQ(v, got) << "codebook " << int(cb);
    }
    // The reader must stop just before the stop bit: neither that bit nor the padding added by
    // Flush belongs to a codeword.
    EXPECT_EQ(bits, br.consumed());
  }
}

TEST(Codeword, WorkedBits) {
  // 0x04: s 0, e 1, k 0. v 0 -> "1"; v 1 -> u = 1 - 1 + 2 = 2 ("10"), one zero: "010".
  // 0xB8: s 0, e 6, k 5. v 31 -> q 0, "1" + 11111.
  // 0x28: s 0, e 2, k 1. v 0 -> "1" + "0"; v 3 -> u = 3 - 2 + 4 = 5 ("101"), one zero.
  // 0x06: s 2, e 1, k 0. v 2 -> "001"; v 3 -> u = 3 - 3 + 2 = 2: 2 - 1 + 2 = 3 zeros: "00010".
  const struct {
    // The codebook byte packs k into its top three bits, e into the next three and s into the low
    // two: 0xB8 is 101 110 00, so k 5, e 6, s 0.
    uint8_t cb;
    uint32_t v;
    uint32_t code;
    int bits;
  } cases[] = {{0x04, 0, 0b1, 1}, {0x04, 1, 0b010, 3}, {0xB8, 31, 0b111111, 6}, {0x06, 2, 0b001, 3},
               {0x06, 3, 0b00010, 5}, {0x28, 0, 0b10, 2}, {0x28, 3, 0b0101, 4}};
  for (const auto& c : cases) {
    uint8_t buf[8] = {};
    BitWriter bw(buf, sizeof buf);
    WriteCodeword(bw, c.cb, c.v);
    EXPECT_EQ(c.bits, CodewordBits(c.cb, c.v));
    EXPECT_EQ(static_cast<uint64_t>(c.bits), bw.bitsWritten());
    bw.Flush();
    // Bits are stored from the top of the byte down and Flush leaves zeros below them, so the
    // 3-bit code 010 appears as 0x40.
    EXPECT_EQ(c.code << (8 - c.bits), buf[0]) << int(c.cb) << " " << c.v;
  }
}

TEST(Codeword, EndOfDataAndOverlongCodes) {
  const uint8_t zeros[8] = {};
  BitReader br(zeros, sizeof zeros);
  uint32_t v;
  EXPECT_FALSE(ReadCodeword(br, 0x04, &v));
  // u = 65535 - 1 + 2 = 65536 needs 17 bits, and 16 zeros go before it: 33 in all.
  EXPECT_EQ(33, CodewordBits(0x04, 65535));  // such a value is never read back
  // 20 zeros then a one: an exponential code of 2 * 20 + 1 = 41 bits is refused.
  const uint8_t longCode[8] = {0x00, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BitReader br2(longCode, sizeof longCode);
  EXPECT_FALSE(ReadCodeword(br2, 0x04, &v));
  // Past the end everything reads as zero and is counted.
  const uint8_t one[1] = {0x80};
  BitReader br3(one, 1);
  EXPECT_TRUE(ReadCodeword(br3, 0x04, &v));
  EXPECT_EQ(0u, v);
  EXPECT_EQ(0u, br3.Read(16));
  // The codeword took one bit of the single byte, so the 16-bit read used the 7 that were left and
  // 9 beyond the end.
  EXPECT_EQ(9u, br3.bitsPastEnd());
}

TEST(BitWriter, NeverStoresPastItsCapacity) {
  std::vector<uint8_t> buf(7, 0);
  // The writer is told of 7 bytes only; the 8 bytes of 0xEE behind them reveal any store past that
  // limit. A capacity that is not a multiple of four matters because a writer storing whole words
  // would overrun on the last one.
  std::vector<uint8_t> guarded(buf.size() + 8, 0xEE);
  BitWriter bw(guarded.data(), buf.size());
  for (int i = 0; i < 20; ++i) bw.Put(0xFFFFFFFFu, 32);
  bw.Flush();
  EXPECT_TRUE(bw.overflowed());
  EXPECT_EQ(7u, bw.bytesWritten());
  for (size_t i = 7; i < guarded.size(); ++i) EXPECT_EQ(0xEE, guarded[i]);
  // An odd capacity filled exactly is not an overflow.
  BitWriter exact(guarded.data(), 5);
  exact.Put(0xABCDEF01u, 32);
  exact.Put(0x23, 8);
  exact.Flush();
  EXPECT_FALSE(exact.overflowed());
  EXPECT_EQ(0x23, guarded[4]);
}

// Zero and positive v map to 2v, negative v to -2v - 1, so small magnitudes of either sign get
// small codes. The 16-bit range fills 0 to 65535 exactly, with -32768 taking the last code.
TEST(Signed, MapsAlternately) {
  const int32_t values[] = {0, -1, 1, -2, 2, -32768, 32767};
  const uint32_t codes[] = {0, 1, 2, 3, 4, 65535, 65534};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(codes[i], CodeFromSigned(values[i]));
    EXPECT_EQ(values[i], SignedFromCode(codes[i]));
  }
}

// Builds a frame that is valid up to the end of its header: prefix, header, then zero bytes
// standing where a picture would start. The size field is taken from the vector itself, so it
// agrees with the data until a test patches it.
std::vector<uint8_t> FrameWithHeader(const FrameHeaderInfo& info, uint32_t trailing = 16) {
  std::vector<uint8_t> f(kFrameHeaderOffset + kFrameHeaderSize + trailing, 0);
  WriteFramePrefix(f.data(), static_cast<uint32_t>(f.size()));
  WriteFrameHeader(info, f.data() + kFrameHeaderOffset);
  return f;
}

TEST(FrameHeader, WriteThenRead) {
  FrameHeaderInfo info;
  info.width = 1919;
  info.height = 1081;
  info.chromaFormat = 3;
  info.interlaceMode = kBottomFieldFirst;
  info.aspectRatio = 2;
  info.frameRate = 5;
  info.primaries = 1;
  info.transfer = 16;
  info.matrix = 9;
  info.sourceFourcc = fourcc::kYuvs;
  info.alphaType = kAlpha16;
  for (int i = 0; i < 64; ++i) {
    info.lumaMatrix[i] = static_cast<uint8_t>(i + 2);
    // The values 70 down to 8 differ from the luma ones, so swapped matrices would be noticed; the
    // last entry is set apart to test how 255 is written.
    info.chromaMatrix[i] = i == 63 ? 255 : static_cast<uint8_t>(70 - i);
  }
  const std::vector<uint8_t> f = FrameWithHeader(info);
  EXPECT_EQ(0, std::memcmp(f.data() + 4, "icpf", 4));
  // Offset 12 is 4 bytes into the header, which starts at 8: the encoder identifier.
  EXPECT_EQ(0, std::memcmp(f.data() + 12, "korv", 4));
  FrameLayout layout;
  ASSERT_TRUE(ParseFrameLayout(f.data(), f.size(), &layout));
  const FrameHeaderInfo& h = layout.header;
  EXPECT_EQ(f.size(), layout.frameSize);
  EXPECT_EQ(8u + 148u, layout.firstPicture);
  EXPECT_EQ(148u, h.headerSize);
  EXPECT_EQ(1u, h.version);
  EXPECT_EQ(1919u, h.width);
  EXPECT_EQ(1081u, h.height);
  EXPECT_EQ(3u, h.chromaFormat);
  EXPECT_EQ(2u, h.interlaceMode);
  EXPECT_EQ(2u, h.aspectRatio);
  EXPECT_EQ(5u, h.frameRate);
  EXPECT_EQ(1u, h.primaries);
  EXPECT_EQ(16u, h.transfer);
  EXPECT_EQ(9u, h.matrix);
  EXPECT_EQ(fourcc::k2vuy, h.sourceFourcc);  // "yuvs" is written as the "2vuy" code
  EXPECT_EQ(2u, h.alphaType);
  EXPECT_TRUE(h.hasLumaMatrix && h.hasChromaMatrix);
  EXPECT_EQ(0, std::memcmp(info.lumaMatrix, h.lumaMatrix, 64));
  // This is not a general ceiling of 63: luma weight 65 and chroma weight 70 come back unchanged.
  // The comparison below therefore stops one entry short.
  EXPECT_EQ(63, h.chromaMatrix[63]);  // a weight of 255 is written as 63
  EXPECT_EQ(0, std::memcmp(info.chromaMatrix, h.chromaMatrix, 63));
}

// Version 0 is written only for chroma format 2 without alpha; either chroma format 3 or an alpha
// type raises it to 1.
TEST(FrameHeader, VersionFollowsChromaAndAlpha) {
  const struct {
    uint32_t chroma, alpha, version;
  } cases[] = {{2, 0, 0}, {2, 1, 1}, {3, 0, 1}, {3, 2, 1}};
  for (const auto& c : cases) {
    FrameHeaderInfo info;
    info.chromaFormat = c.chroma;
    info.alphaType = c.alpha;
    uint8_t out[kFrameHeaderSize];
    WriteFrameHeader(info, out);
    EXPECT_EQ(c.version, out[3]);
  }
}

TEST(FrameHeader, WriterStatesItsIdentifierAndVersion) {
  FrameHeaderInfo info;
  // Chroma format 3 would give version 1 by itself, so the 0 found in the second header can only
  // come from the stated argument.
  info.chromaFormat = 3;
  info.width = 64;
  uint8_t own[kFrameHeaderSize], stated[kFrameHeaderSize];
  WriteFrameHeader(info, own);
  WriteFrameHeader(info, MakeFourcc('a', 'b', 'c', 'd'), 0, stated);
  EXPECT_EQ(0, stated[3]);
  EXPECT_EQ(MakeFourcc('a', 'b', 'c', 'd'), LoadBe32(stated + 4));
  // Everything else is the engine writer's header.
  EXPECT_EQ(kEncoderId, LoadBe32(own + 4));
  EXPECT_EQ(1, own[3]);
  EXPECT_EQ(0, std::memcmp(own, stated, 3));
  EXPECT_EQ(0, std::memcmp(own + 8, stated + 8, kFrameHeaderSize - 8));
}

// Several fourccs can share one code, so going from fourcc to code and back may change the fourcc:
// kL302 gives 9, and 9 gives kN302. Starting from a code loses nothing, which the loop checks for
// 1 to 15. An unknown fourcc gives 0.
TEST(FrameHeader, SourceFormatCodes) {
  EXPECT_EQ(9u, SourceFormatCodeForFourcc(fourcc::kL302));
  EXPECT_EQ(fourcc::kN302, FourccForSourceFormatCode(9));
  EXPECT_EQ(7u, SourceFormatCodeForFourcc(fourcc::kArgb32));
  EXPECT_EQ(0u, SourceFormatCodeForFourcc(MakeFourcc('x', 'y', 'z', 'w')));
  for (uint32_t code = 1; code < 16; ++code) EXPECT_EQ(code, SourceFormatCodeForFourcc(FourccForSourceFormatCode(code)));
}

TEST(FrameHeader, RejectsBadData) {
  FrameHeaderInfo info;
  info.chromaFormat = 2;
  const std::vector<uint8_t> good = FrameWithHeader(info);
  FrameLayout layout;
  ASSERT_TRUE(ParseFrameLayout(good.data(), good.size(), &layout));
  struct Case {
    const char* name;
    void (*mutate)(std::vector<uint8_t>&);
    bool ok;
  };
  // Offsets count from the frame's start: 0 is the size field, 8 the header size, 11 the version's
  // low byte, 8 + 19 the matrix flags. The fixed part takes 20 bytes and each matrix 64, so one
  // matrix needs 84 and two need 148; a header size of 100 cannot hold the two that are flagged.
  const Case cases[] = {
      {"size field below 21", [](std::vector<uint8_t>& f) { StoreBe32(f.data(), 20); }, false},
      {"size field beyond the data", [](std::vector<uint8_t>& f) { StoreBe32(f.data(), uint32_t(f.size() + 1)); }, false},
      {"header size below 20", [](std::vector<uint8_t>& f) { StoreBe16(f.data() + 8, 19); }, false},
      {"header beyond the frame", [](std::vector<uint8_t>& f) { StoreBe16(f.data() + 8, 0xFFFF); }, false},
      {"version 2", [](std::vector<uint8_t>& f) { f[11] = 2; }, false},
      {"matrix past the header's end", [](std::vector<uint8_t>& f) { StoreBe16(f.data() + 8, 100); }, false},
      {"one matrix fits", [](std::vector<uint8_t>& f) { StoreBe16(f.data() + 8, 84), f[8 + 19] = 2; }, true},
      {"no matrices in 20 bytes", [](std::vector<uint8_t>& f) { StoreBe16(f.data() + 8, 20), f[8 + 19] = 0; }, true},
  };
  for (const Case& c : cases) {
    // Each case patches a fresh copy, so one case's damage cannot cause the next one's result.
    std::vector<uint8_t> f = good;
    c.mutate(f);
    EXPECT_EQ(c.ok, ParseFrameLayout(f.data(), f.size(), &layout)) << c.name;
  }
  EXPECT_FALSE(ParseFrameLayout(good.data(), 3, &layout));
  EXPECT_FALSE(ParseFrameLayout(nullptr, 100, &layout));
  // A frame of 21 bytes is too short for the tagged header.
  std::vector<uint8_t> tiny(21, 0);
  StoreBe32(tiny.data(), 21);
  EXPECT_FALSE(ParseFrameLayout(tiny.data(), tiny.size(), &layout));
}

TEST(FrameHeader, CompactHeader) {
  std::vector<uint8_t> f(64, 0);
  StoreBe32(f.data(), 64);
  // Bytes 4 to 7 become 01 12 02 D0, with the width already in the last two, where a tagged frame
  // has "icpf". The fields that follow sit at fixed frame offsets and the first picture starts at
  // 24.
  f[4] = 1;
  f[5] = 18;
  StoreBe16(f.data() + 6, 720);
  StoreBe16(f.data() + 8, 486);
  f[17] = 2 << 6;
  f[18] = 6;
  f[19] = 1;
  f[20] = 6;
  // With the top two bits clear the mode is 0 whatever the rest holds, as 0x3F shows. Otherwise
  // the low four bits decide: 1110 gives 2 (0x4E, 0xFE), while 0000 and 1111 give 1.
  const struct {
    uint8_t byte16;
    uint32_t mode;
  } cases[] = {{0x00, 0}, {0x3F, 0}, {0x4E, 2}, {0x40, 1}, {0xFE, 2}, {0x4F, 1}};
  for (const auto& c : cases) {
    f[16] = c.byte16;
    FrameLayout layout;
    ASSERT_TRUE(ParseFrameLayout(f.data(), f.size(), &layout));
    EXPECT_TRUE(layout.compactHeader);
    EXPECT_EQ(24u, layout.firstPicture);
    EXPECT_EQ(c.mode, layout.header.interlaceMode) << int(c.byte16);
    EXPECT_EQ(720u, layout.header.width);
    EXPECT_EQ(486u, layout.header.height);
    EXPECT_EQ(2u, layout.header.chromaFormat);
    EXPECT_EQ(0u, layout.header.alphaType);
    EXPECT_FALSE(layout.header.hasLumaMatrix || layout.header.hasChromaMatrix);
  }
}

TEST(PictureHeader, WriteThenRead) {
  uint8_t p[16] = {};
  WritePictureHeader(p, 123456, 1020, 3);
  PictureHeader h;
  ASSERT_TRUE(ParsePictureHeader(p, sizeof p, &h));
  EXPECT_EQ(8u, h.headerSize);
  // Accepted from a buffer of 16 bytes: the stated picture size is returned as it is and not held
  // against the data.
  EXPECT_EQ(123456u, h.pictureSize);
  EXPECT_EQ(1020u, h.sliceCountField);
  EXPECT_EQ(3u, h.log2SliceWidth);
  WritePictureHeader(p, 1, 70000, 0);
  ASSERT_TRUE(ParsePictureHeader(p, sizeof p, &h));
  // 70000 does not fit the 16-bit field and is written as 0, not cut to its low bits, which would
  // give a believable but wrong 4464.
  EXPECT_EQ(0u, h.sliceCountField);
  EXPECT_FALSE(ParsePictureHeader(p, 7, &h));   // header beyond the data
  EXPECT_FALSE(ParsePictureHeader(p, 0, &h));
  // The header size sits in the top five bits of byte 0.
  p[0] = 7 << 3;
  EXPECT_FALSE(ParsePictureHeader(p, sizeof p, &h));  // below 8
}

TEST(SliceHeader, WriteThenReadAndTheCrSizeByHeaderSize) {
  uint8_t s[64] = {};
  WriteSliceHeader(s, 6, 200, 10, 20, 0);
  SliceHeader h;
  ASSERT_TRUE(ParseSliceHeader(s, 50, &h));
  EXPECT_EQ(6u, h.headerSize);
  EXPECT_EQ(200u, h.quantIndex);
  EXPECT_EQ(416u, QuantScaleForIndex(h.quantIndex));
  EXPECT_EQ(10u, h.ySize);
  EXPECT_EQ(20u, h.cbSize);
  // A 6-byte header has no Cr size, so Cr gets what remains: 50 - 6 - 10 - 20 = 14, and nothing is
  // left for alpha.
  EXPECT_EQ(14u, h.crSize);  // the rest
  EXPECT_EQ(0u, h.alphaSize);
  // An 8-byte header carries the Cr size; the rest is alpha.
  WriteSliceHeader(s, 8, 1, 10, 20, 5);
  ASSERT_TRUE(ParseSliceHeader(s, 50, &h));
  EXPECT_EQ(5u, h.crSize);
  // 50 - 8 - 10 - 20 - 5 = 7.
  EXPECT_EQ(7u, h.alphaSize);
  // Byte 0 of 0x7F is a header of 8 bytes.
  s[0] = 0x7F;
  // The top five bits of 0x7F would give 15, so this byte is a special case and not an ordinary
  // size.
  ASSERT_TRUE(ParseSliceHeader(s, 50, &h));
  EXPECT_EQ(8u, h.headerSize);
  // Quantiser index 0 reads as 1, above 224 as 224.
  WriteSliceHeader(s, 6, 0, 1, 1, 0);
  ASSERT_TRUE(ParseSliceHeader(s, 50, &h));
  EXPECT_EQ(1u, h.quantIndex);
  // Byte 1 is the quantiser index; patching it directly tests the reader's own upper limit,
  // whatever the writer does.
  s[1] = 250;
  ASSERT_TRUE(ParseSliceHeader(s, 50, &h));
  EXPECT_EQ(224u, h.quantIndex);
  // Up to 128 the scale equals the index; above it each step adds 4, so 224 gives 128 + 4 * 96 =
  // 512.
  EXPECT_EQ(512u, QuantScaleForIndex(224));
  EXPECT_EQ(132u, QuantScaleForIndex(129));
  EXPECT_EQ(128u, QuantScaleForIndex(128));
}

TEST(SliceHeader, RejectsSizesThatOverrun) {
  uint8_t s[64] = {};
  SliceHeader h;
  WriteSliceHeader(s, 6, 4, 30, 15, 0);
  // 6 + 30 + 15 = 51 fills the slice exactly. That is allowed and leaves Cr empty; one byte less
  // must fail.
  EXPECT_TRUE(ParseSliceHeader(s, 51, &h));
  EXPECT_FALSE(ParseSliceHeader(s, 50, &h));  // Y + Cb beyond the slice
  EXPECT_FALSE(ParseSliceHeader(s, 6, &h));   // header not below the slice size
  WriteSliceHeader(s, 8, 4, 10, 10, 40);
  EXPECT_FALSE(ParseSliceHeader(s, 60, &h));  // Cr beyond the slice
  // 8 + 10 + 10 + 40 = 68, the smallest slice that holds all the stated sizes, with no alpha.
  EXPECT_TRUE(ParseSliceHeader(s, 68, &h));
  s[0] = 5 << 3;
  EXPECT_FALSE(ParseSliceHeader(s, 60, &h));  // too short to hold the sizes
  EXPECT_FALSE(ParseSliceHeader(s, 0, &h));
}

TEST(SliceGrid, Layouts) {
  // Macroblock counts round up: 1080 / 16 gives 68 rows. A row has as many full slices as fit,
  // plus one slice for each set bit of the remainder: 45 columns at log2 3 are 5 * 8 + 5, and 5 =
  // 4 + 1, so 5 + 2 = 7 slices, times 31 rows = 217.
  const struct {
    uint32_t w, h, log2, columns, rows, perRow;
    uint64_t count;
  } cases[] = {{1920, 1080, 3, 120, 68, 15, 1020}, {1280, 720, 3, 80, 45, 10, 450}, {720, 486, 3, 45, 31, 7, 217},
               {208, 16, 3, 13, 1, 3, 3},         {208, 16, 0, 13, 1, 13, 13},    {208, 16, 2, 13, 1, 4, 4},
               {1, 1, 3, 1, 1, 1, 1},             {65535, 65535, 0, 4096, 4096, 4096, 4096ull * 4096}};
  for (const auto& c : cases) {
    const SliceGrid g = MakeSliceGrid(c.w, c.h, c.log2);
    EXPECT_EQ(c.columns, g.mbColumns) << c.w;
    EXPECT_EQ(c.rows, g.mbRows) << c.h;
    EXPECT_EQ(c.perRow, g.slicesPerRow) << c.w << " " << c.log2;
    EXPECT_EQ(c.count, g.sliceCount);
  }
  // 45 columns: five slices of 8, then 4 and 1; 13 columns: 8, 4, 1.
  const uint32_t want45[] = {8, 8, 8, 8, 8, 4, 1};
  uint32_t left = 45;
  for (uint32_t w : want45) {
    // The first argument is the number of columns still uncovered, not a position. The width is
    // the largest power of two that fits in it, capped at 1 << 3, so the caller must subtract each
    // width before asking again.
    EXPECT_EQ(w, SliceWidthAt(left, 3));
    left -= w;
  }
  EXPECT_EQ(0u, left);
  EXPECT_EQ(8u, SliceWidthAt(13, 3));
  EXPECT_EQ(4u, SliceWidthAt(5, 3));
  EXPECT_EQ(1u, SliceWidthAt(1, 3));
  // With an odd height the extra line goes to the top field.
  EXPECT_EQ(241u, TopFieldLines(481));
  EXPECT_EQ(240u, BottomFieldLines(481));
}

TEST(ScanTables, ReducedScansCoverTheKeptBlock) {
  for (int interlaced = 0; interlaced < 2; ++interlaced) {
    for (int hshift = 0; hshift < 4; ++hshift) {
      const int n = ScanTableLength(interlaced, hshift);
      const uint8_t* scan = ScanTable(interlaced, hshift);
      std::vector<int> seen(64, 0);
      // The table has n entries, so if each of the positions 0 to n - 1 is hit once, no entry can
      // point outside the reduced block.
      for (int i = 0; i < n; ++i) ++seen[scan[i]];
      // Every position of the reduced block appears exactly once.
      for (int i = 0; i < n; ++i) EXPECT_EQ(1, seen[i]) << interlaced << " " << hshift << " " << i;
    }
  }
  EXPECT_EQ(64, ScanTableLength(false, 0));
  EXPECT_EQ(32, ScanTableLength(true, 1));
  EXPECT_EQ(3, ScanTable(false, 1)[5]);   // progressive position 3 (row 0, column 3)
  // Reduced tables number positions as row * kept width + column, not with the full block's stride
  // of 8: row 1 becomes 4 in a 4-wide block and 1 in a 1-wide one.
  EXPECT_EQ(4, ScanTable(true, 1)[1]);    // interlaced position 8 (row 1, column 0) in a 4-wide block
  EXPECT_EQ(1, ScanTable(true, 3)[1]);    // interlaced position 8 in a 1-wide block
}

// The pixel count is the only stop condition, so the caller has to know it; a last run reaching
// past it is clipped.
std::vector<uint32_t> DecodeAlpha(const std::vector<uint8_t>& data, int bits, size_t count) {
  BitReader br(data.data(), data.size());
  AlphaRunReader reader(br, bits);
  std::vector<uint32_t> out;
  while (out.size() < count) {
    uint32_t v, n;
    reader.Next(&v, &n);
    for (uint32_t i = 0; i < n && out.size() < count; ++i) out.push_back(v);
  }
  return out;
}

std::vector<uint8_t> EncodeAlpha(const std::vector<uint32_t>& values, int bits) {
  std::vector<uint8_t> buf(values.size() * 4 + 16);
  BitWriter bw(buf.data(), buf.size());
  AlphaRunWriter writer(bw, bits);
  for (uint32_t v : values) writer.Push(v);
  // The last run is still open, since only a different value or the end closes it. Finish must
  // therefore come before Flush, which pushes out the remaining bits, and the size is final only
  // after both.
  writer.Finish();
  bw.Flush();
  buf.resize(bw.bytesWritten());
  return buf;
}

TEST(AlphaCode, RoundTripsNaturalAndRandomPlanes) {
  mvtest::Rng rng(9);
  for (int bits : {8, 16}) {
    const uint32_t max = (1u << bits) - 1;
    std::vector<uint32_t> values;
    // Long opaque runs, soft edges, hard steps, noise, runs past 2047.
    values.insert(values.end(), 3000, max);
    // In 8 bits the ramp steps by 1 and wraps from 0 to 255 at i = 256, giving a difference across
    // the wrap; in 16 bits the step of 200 is a larger difference and never wraps.
    for (uint32_t i = 0; i < 300; ++i) values.push_back((max - i * (bits == 8 ? 1 : 200)) & max);
    for (int i = 0; i < 500; ++i) values.push_back(rng.Below(max + 1));
    // Runs are coded as length minus one, so these give 16, 15 and 0, on both sides of the largest
    // number four bits can hold. The single 6 at the end is a run that only Finish can write.
    values.insert(values.end(), 17, 0);
    values.insert(values.end(), 16, 5);
    values.insert(values.end(), 1, 6);
    const std::vector<uint8_t> coded = EncodeAlpha(values, bits);
    EXPECT_EQ(values, DecodeAlpha(coded, bits, values.size())) << bits;
  }
}

TEST(AlphaCode, OpaquePlaneIsOnePair) {
  // 255 throughout: difference 0 in the 9-bit form, then run = pixels - 1 in the 16-bit form.
  const std::vector<uint32_t> values(16 * 128, 255);
  const std::vector<uint8_t> coded = EncodeAlpha(values, 8);
  ASSERT_EQ(4u, coded.size());  // 9 + 16 bits
  BitReader br(coded.data(), coded.size());
  // The first pixel is predicted from 255, so an opaque plane starts with difference 0. The short
  // form stores magnitude minus one and cannot express 0, hence the long form: a 1, then eight
  // zero bits.
  EXPECT_EQ(0x100u, br.Read(9));
  EXPECT_EQ(16u * 128 - 1, br.Read(16));
  // Small differences use the short form: 200 then 199 (difference -1), each once.
  const std::vector<uint8_t> steps = EncodeAlpha({254, 253}, 8);
  BitReader b2(steps.data(), steps.size());
  EXPECT_EQ(0b00001u, b2.Read(5));  // difference -1: 0, magnitude - 1 = 000, sign 1
  EXPECT_EQ(1u, b2.Read(1));        // run 0
  EXPECT_EQ(0b00001u, b2.Read(5));
  EXPECT_EQ(1u, b2.Read(1));
}

}  // namespace
}  // namespace mv::prores
