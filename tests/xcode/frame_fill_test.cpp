// The frame fills: the black of each format over a byte count, at any buffer alignment.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mirovane/frame_fill.h"

namespace {

// The tests put words at odd offsets, so the four bytes are copied out; a read through a cast
// pointer could be misaligned.
uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

TEST(FrameFill, TenBitBlackAlternatesWholeWordsAtAnyAlignment) {
  struct Case {
    uint32_t bytes, words;
  };
  // words is bytes / 4 rounded down: a call for 131 bytes must write 32 words and leave the last 3
  // bytes alone.
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{10, 2}, Case{36, 9}, Case{64, 16}, Case{131, 32},
                       Case{1000, 250}}) {
    for (size_t offset = 0; offset < 16; ++offset) {
      std::vector<uint8_t> buf(c.bytes + 32, 0xEE);
      EXPECT_EQ(kqBlackYCbCr10(buf.data() + offset, c.bytes), 0u);
      for (uint32_t i = 0; i < c.words; ++i)
        ASSERT_EQ(Word(&buf[offset + 4 * i]), (i & 1) ? 0x04080040u : 0x20010200u) << c.bytes << " " << i;
      // For 10 bytes at offset 3 the two words cover 3 to 10, so bytes 11 and 12 must keep 0xEE
      // although they lie within the requested count.
      for (size_t k = 0; k < buf.size(); ++k)
        if (k < offset || k >= offset + 4 * c.words) { ASSERT_EQ(buf[k], 0xEE) << c.bytes << " " << offset << " " << k; }
    }
  }
}

TEST(FrameFill, EightBitAndBgraBlackRepeatTheirPattern) {
  struct Case {
    uint32_t (*fill)(void*, uint32_t);
    uint8_t pattern[4];
  };
  const Case cases[] = {{kqBlackYCbCr8, {0x80, 0x10, 0x80, 0x10}}, {kqBlackBGRA, {0x00, 0x00, 0x00, 0xFF}}};
  for (const Case& c : cases) {
    // Unlike the ten-bit fill, these also write a partial pattern at the end: 7 bytes are one full
    // pattern and its first three bytes.
    for (uint32_t bytes : {0u, 4u, 7u, 36u, 4099u}) {
      for (size_t offset : {0u, 1u, 3u}) {
        std::vector<uint8_t> buf(bytes + 8, 0xEE);
        EXPECT_EQ(c.fill(buf.data() + offset, bytes), 0u);
        for (uint32_t k = 0; k < bytes; ++k) ASSERT_EQ(buf[offset + k], c.pattern[k & 3]) << bytes << " " << k;
        ASSERT_EQ(buf[offset + bytes], 0xEE);
        if (offset) { ASSERT_EQ(buf[offset - 1], 0xEE); }
      }
    }
  }
}

}  // namespace
