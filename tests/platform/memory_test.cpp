/*
 * Covers the small building blocks: pattern fill, bounded copy and clear, byte swapping, aligned
 * allocation, a keyed store inside a fixed block, and the classification of four-character pixel
 * and codec codes. The memory tests check the bytes next to the target as well as the target
 * itself. The code tests lean on one rule, that a code is recognised in either byte order, so they
 * try each member as written and swapped. No state is shared between the tests.
 */
#include "platform/memory.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fourcc.h"
#include "platform/info_list.h"
#include "platform/kq_types.h"

namespace {

TEST(Memory, SetMemoryFastRepeatsThePatternLittleEndian) {
  // The sizes include nothing at all, less than one 4-byte pattern, whole patterns, and lengths
  // that end partway through one.
  for (size_t bytes : {0u, 1u, 3u, 4u, 7u, 8u, 13u, 64u}) {
    // One guard byte sits on each side. Starting at offset 1 also gives the fill an unaligned
    // target.
    std::vector<uint8_t> buf(bytes + 2, 0xEE);
    SetMemoryFast(buf.data() + 1, 0x10801080u, bytes);
    // The low byte of 0x10801080 comes first in memory, so a 7-byte fill ends in 80 10 80.
    const uint8_t pattern[4] = {0x80, 0x10, 0x80, 0x10};
    EXPECT_EQ(buf[0], 0xEE);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(buf[1 + i], pattern[i & 3]) << bytes << " " << i;
    EXPECT_EQ(buf[bytes + 1], 0xEE) << "never past the count";
  }
}

TEST(Memory, SafeCopiesStopAtTheCapacity) {
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
  // Of the 8 bytes asked for, the capacity lets 5 through, and the return value is the number
  // copied.
  EXPECT_EQ(kqOSCopyMemorySafeFast(dst, src, 8, 5), 5u);
  EXPECT_EQ(dst[4], 5);
  EXPECT_EQ(dst[5], 0);
  EXPECT_EQ(kqOSZeroMemorySafe(dst, 8, 2), 2u);
  EXPECT_EQ(dst[1], 0);
  EXPECT_EQ(dst[2], 3);
}

TEST(Memory, EndianConversionInPlaceAndCopying) {
  uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8];
  // The count is in elements, not bytes: 2 dwords here and 4 words below both cover the 8 bytes.
  EndianConvertDword(out, words, 2);
  EXPECT_EQ(std::memcmp(out, "\x04\x03\x02\x01\x08\x07\x06\x05", 8), 0);
  // Source and destination are the same, so each element has to be read in full before it is
  // written back.
  EndianConvertWord(words, words, 4);
  EXPECT_EQ(std::memcmp(words, "\x02\x01\x04\x03\x06\x05\x08\x07", 8), 0);
}

TEST(Memory, KQAllocIsAligned) {
  void* p = KQAlloc(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  KQFree(p);
  KQFree(nullptr);
}

TEST(InfoList, StoresReplacesAndDeletes) {
  // A zeroed block is a valid empty store, so no set-up call comes before the first lookup.
  alignas(8) uint8_t block[kQlxInfoBlockBytes] = {};
  EXPECT_EQ(qlxInfoGet(block, 1, nullptr, 0), 0u);
  EXPECT_EQ(qlxInfoSet(block, 1, "hello", 5), 0u);
  EXPECT_EQ(qlxInfoSet(block, 1, "hi", 2), 0u);
  char out[8] = {};
  // The length is that of the newer, shorter value, not the 5 bytes it replaced. The zeroed out
  // array supplies the terminator for the string comparison.
  EXPECT_EQ(qlxInfoGet(block, 1, out, sizeof out), 2u);
  EXPECT_STREQ(out, "hi");
  qlxInfoDelete(block);
  EXPECT_EQ(qlxInfoGet(block, 1, out, sizeof out), 0u);
}

TEST(Fourcc, FamiliesAcceptTheirMembersInTheirByteOrders) {
  EXPECT_TRUE(fccIsProRes(MvFourcc("apch")));
  EXPECT_TRUE(fccIsProRes(MvFourcc("ap4x")));
  EXPECT_FALSE(fccIsProRes(MvFourcc("avc1")));
  EXPECT_TRUE(fccIsRawRGB(0));
  EXPECT_FALSE(fccIsRawRGB(MvFourcc("apch")));
  EXPECT_TRUE(fccIsYCbCr8(0x59565955u)) << "'UYVY' in memory order";
  EXPECT_TRUE(fccIsYCbCr10(0x76323130u)) << "'v210'";
  EXPECT_TRUE(fccIsEqual(0x76323130u, 0x30313276u));
  EXPECT_EQ(fccGetMaxFrameSize(0x59565955u, 1920, 1080, 16, 0, 0), 1920u * 1080u * 2);
  // v210 packs 6 pixels into 16 bytes, so 1920 pixels take 320 groups, or 5120 bytes a row. The
  // result may be larger, to leave room for padding.
  EXPECT_GE(fccGetMaxFrameSize(0x76323130u, 1920, 1080, 20, 0, 0), 5120u * 1080u);
  EXPECT_EQ(fccGetMaxFrameSize(MvFourcc("v408"), 1920, 1080, 32, 0, 0), 1920u * 1080u * 4) << "four bytes a pixel";
  EXPECT_EQ(fccGetMaxFrameSize(0x38303476u, 1920, 1080, 32, 0, 0), 1920u * 1080u * 4) << "'v408' in memory order";
}

// Puts the first character in the top byte, so "apch" becomes 0x61706368. Going through uint8_t
// keeps a negative char from spreading its sign into the higher bytes.
uint32_t Code(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

TEST(Fourcc, CameraAvidAndDecodeTargetClasses) {
  struct Case {
    uint32_t (*predicate)(uint32_t);
    const char* name;
    std::vector<const char*> members, others;
  };
  const Case cases[] = {
      {fccIsCineForm, "CineForm", {"CFHD", "CF3D", "dhfc"}, {"apch", "AVdn"}},
      {fccIsHDCamSR, "HDCAM SR", {"HDSR", "HDS4", "Sr2a", "Sr4h"}, {"Sr2i", "SRHD"}},
      {fccIsSonyRaw, "Sony RAW", {"SF55", "XOCN", "TOCN", "SF65", "SF6H"}, {"CRAW", "RGGB"}},
      {fccIsBayer, "Bayer", {"RGGB", "GRBG", "GBRG", "BGGR", "rggb", "bggr", "TLva"}, {"AB12", "RG48"}},
      {fccIsRGB_16, "16-bit RGB", {"RG48", "RG64", "BG64", "b64a", "AB64", "AR64", "RGBf", "BGRf"}, {"BGRA", "RG24"}},
      {fccIsAvidJpeg, "Avid JPEG", {"AVDJ", "AVRn", "JMVT"}, {"MJPG", "jpeg"}},
      {fccIsAvidJfif, "Avid JFIF", {"AVDJ", "ADJV"}, {"AVRn", "JMVT"}},
      {fccCanDecodeTo16, "decodes to 16", {"apch", "ap4h", "AVdh", "CFHD", "SF55", "RGGB", "mjp2"}, {"dvsd", "mpg2", "avc1"}},
      {fccPrefersYCrCb, "prefers 2vuy", {"dvsd", "dv5n", "dvh5", "mpg2", "xd5b", "avc1"}, {"apch", "ai12", "CFHD"}},
      {fccPrefersv210, "prefers v210", {"apch", "apco", "ai12", "xavc", "AVdh"}, {"ap4h", "dvsd", "mpg2"}},
  };
  for (const Case& c : cases) {
    for (const char* m : c.members) {
      EXPECT_TRUE(c.predicate(Code(m))) << c.name << " " << m;
      // The same predicate must also accept the code with its bytes reversed, as it appears when
      // loaded from memory on a little-endian machine.
      EXPECT_TRUE(c.predicate(__builtin_bswap32(Code(m)))) << c.name << " " << m << " in memory order";
    }
    for (const char* m : c.others) EXPECT_FALSE(c.predicate(Code(m))) << c.name << " " << m;
  }
}

}  // namespace
