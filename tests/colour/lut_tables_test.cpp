// LUT tables: the film curve's worked entries, the straight-line tables, width conversions, the identity
// table and the file search's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mirovane/colour.h"
#include "tests/support/test_support.h"

namespace {

using Lut = std::vector<uint32_t>;
// The three channels follow each other, 1024 entries each. The fill 61166 is far above the results
// expected below, so an entry that was not written stands out.
Lut NewLut(uint32_t fill = 0xEEEE) { return Lut(3 * 1024, fill); }

// A failed ASSERT leaves only this helper, at the first differing entry; the calling test carries
// on with its next statement.
void ExpectChannelsEqual(const Lut& lut) {
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(lut[i], lut[1024 + i]) << i;
    ASSERT_EQ(lut[i], lut[2048 + i]) << i;
  }
}

struct Entry {
  int at;
  uint32_t value;
};

// Each case lists entries where the curve bends or ends. With flags 0 everything up to the black
// at 95 is 0 and everything from the white at 685 is 255. Entry 684 gives 251, so the last step up
// to white is a jump of four.
TEST(LutTables, DefaultFilmCurves) {
  const struct {
    int32_t flags;
    std::vector<Entry> entries;
  } cases[] = {
      {0, {{0, 0}, {50, 0}, {95, 0}, {400, 6}, {684, 251}, {685, 255}, {1023, 255}}},
      {16, {{0, 0}, {1000, 748}, {1023, 1010}}},
      {1, {{0, 0}, {1, 578}, {255, 685}}},
  };
  for (const auto& c : cases) {
    Lut lut = NewLut();
    ASSERT_EQ(0u, kqLUT_Default(c.flags, lut.data()));
    for (auto e : c.entries) EXPECT_EQ(e.value, lut[e.at]) << "flags " << c.flags << " entry " << e.at;
    ExpectChannelsEqual(lut);
  }
  Lut lut = NewLut();
  // Only the first channel gets this pattern, yet the check reads the third. It holds because the
  // generator leaves entries 256 to 1023 of the first channel alone and then copies that channel
  // whole, old entries included.
  for (int i = 256; i < 1024; ++i) lut[i] = uint32_t(i * 3);
  kqLUT_Default(1, lut.data());
  for (int i = 256; i < 1024; ++i) ASSERT_EQ(uint32_t(i * 3), lut[2048 + i]) << "kind 1 leaves entries past 255";
  for (int i = 1; i < 256; ++i) ASSERT_LE(lut[i - 1], lut[i]);
  // Kind 0 is monotonic from black to white.
  kqLUT_Default(0, lut.data());
  for (int i = 1; i < 1024; ++i) ASSERT_LE(lut[i - 1], lut[i]);
}

// Entry 300 can be worked out by hand: (300 - 685) * 0.002 / 0.6 is -1.283, divided by 1.7 that is
// -0.755, and 10 to that power is 0.1758. Scaled so that 95 maps to 0 and 685 to 255, this is
// 0.1758 * 274.1 - 19.1 = 29.1, cut to 29.
TEST(LutTables, SwappedGammasAndTheInvertFlag) {
  const uint32_t white[3] = {685, 685, 685}, black[3] = {95, 95, 95};
  const double log_gamma[3] = {1.7, 1.7, 1.7}, display_gamma[3] = {1.0, 1.0, 1.0};
  Lut swapped = NewLut(), inverted = NewLut();
  ASSERT_EQ(0u, kqLUT_Create(1, white, black, nullptr, nullptr, 0, log_gamma, display_gamma, 0, swapped.data()));
  EXPECT_EQ(29u, swapped[300]);
  EXPECT_EQ(99u, swapped[500]);
  ExpectChannelsEqual(swapped);
  ASSERT_EQ(0u, kqLUT_Default(0x1000, inverted.data()));
  EXPECT_EQ(swapped, inverted);
  // The invert flag on the generator exchanges the ratio too.
  const double one[3] = {1.0, 1.0, 1.0}, seventeen[3] = {1.7, 1.7, 1.7};
  Lut flagged = NewLut();
  // The gammas are already exchanged in the arguments, and the flag exchanges them once more, so
  // the result has to be the plain default curve again.
  kqLUT_Create(1, white, black, nullptr, nullptr, 0, seventeen, one, 0x1000, flagged.data());
  Lut plain = NewLut();
  kqLUT_Default(0, plain.data());
  EXPECT_EQ(plain, flagged);
}

TEST(LutTables, CreateBuildsEachChannelOrCopiesChannelZero) {
  const uint32_t white[3] = {685, 700, 1000}, black[3] = {95, 50, 0};
  const double log_gamma[3] = {1.0, 1.0, 1.0}, display_gamma[3] = {1.7, 1.5, 2.2};
  Lut three = NewLut(), one = NewLut();
  ASSERT_EQ(0u, kqLUT_Create(3, white, black, nullptr, nullptr, 0, log_gamma, display_gamma, 16, three.data()));
  // With flags 16 full scale is 1024, one more than the largest 10-bit value, so a reader of this
  // table must allow for that.
  EXPECT_EQ(1024u, three[2048 + 1000]) << "the reference white gives full scale";
  EXPECT_EQ(1024u, three[1024 + 700]);
  EXPECT_NE(three[400], three[1024 + 400]);
  // A count of 2 is not a partial three: the second channel's 700, 50 and 1.5 are ignored, and
  // channel zero serves all three.
  ASSERT_EQ(0u, kqLUT_Create(2, white, black, nullptr, nullptr, 0, log_gamma, display_gamma, 16, one.data()));
  ExpectChannelsEqual(one);
  EXPECT_TRUE(std::equal(one.begin(), one.begin() + 1024, three.begin()));
  // A white equal to the black has no range: the record stays as it was.
  const uint32_t flat[3] = {500, 500, 500};
  Lut untouched = NewLut(7);
  EXPECT_EQ(0xFFFFFFFFu, kqLUT_Create(3, flat, flat, nullptr, nullptr, 0, log_gamma, display_gamma, 0, untouched.data()));
  EXPECT_EQ(NewLut(7), untouched);
}

// Flags 0 divide by four (3 gives 0, 4 gives 1). Flag 1 multiplies by four, with 0 raised to 4,
// and the entries past 255 repeat the last value, 1020.
TEST(LutTables, StraightLines) {
  // 0x2000 stretches 64..940 to the full range: entry 500 fits (500 - 64) * 1024 / 876 = 509.7,
  // cut to 509. 0x3000 goes the other way: 512 * 876 / 1024 + 64 = 502, and 1023 ends at 939, one
  // short of 940. The high bits clamp: 0x10000 to 4..1019, 0x20000 to 64..940, and with both set
  // the wider 4..1019 applies.
  const struct {
    uint32_t flags;
    std::vector<Entry> entries;
  } cases[] = {
      {0, {{0, 0}, {3, 0}, {4, 1}, {1023, 255}}},
      {1, {{0, 4}, {1, 4}, {100, 400}, {255, 1020}, {1023, 1020}}},
      {16, {{0, 0}, {517, 517}, {1023, 1023}}},
      {0x2000, {{0, 0}, {63, 0}, {64, 0}, {500, 509}, {939, 1022}, {940, 1023}, {1023, 1023}}},
      {0x3000, {{0, 64}, {512, 502}, {1023, 939}}},
      {0x1000, {{0, 0}, {1023, 1023}}},
      {16 | 0x10000, {{0, 4}, {500, 500}, {1023, 1019}}},
      {16 | 0x20000, {{0, 64}, {500, 500}, {1023, 940}}},
      {16 | 0x30000, {{0, 4}, {1023, 1019}}},
      {1 | 0x20000, {{0, 4}, {255, 1020}}},  // the clamps follow only the 10-bit kinds
  };
  for (const auto& c : cases) {
    Lut lut = NewLut();
    ASSERT_EQ(0u, kqLUT_Linear(c.flags, lut.data()));
    for (auto e : c.entries) EXPECT_EQ(e.value, lut[e.at]) << "flags " << std::hex << c.flags << " entry " << std::dec << e.at;
    ExpectChannelsEqual(lut);
  }
}

// The narrowing keeps the low byte and does not saturate: 256 becomes 0, where a clamp would give
// 255. Widening cannot restore the lost bits, so the way back is compared with the narrow values
// and not with the original ones.
TEST(LutTables, WidthConversions) {
  Lut wide = NewLut();
  for (int i = 0; i < 3072; ++i) wide[i] = uint32_t(i);
  wide[5] = 1023;
  wide[6] = 256;
  std::vector<uint8_t> narrow(3072);
  EXPECT_EQ(0u, kqLUT_DWORD2BYTE(narrow.data(), wide.data()));
  EXPECT_EQ(255, narrow[5]);
  EXPECT_EQ(0, narrow[6]);
  EXPECT_EQ(uint8_t(3071), narrow[3071]);
  Lut back = NewLut();
  EXPECT_EQ(0u, kqLUT_BYTE2DWORD(back.data(), narrow.data()));
  for (int i = 0; i < 3072; ++i) ASSERT_EQ(narrow[i], back[i]);
}

TEST(LutTables, Linear16IsBuiltOnce) {
  const uint32_t* t = kqLUT_GetLinear16();
  ASSERT_NE(nullptr, t);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(i, t[i]);
  // Equal pointers show that callers share one table instead of each getting their own copy.
  EXPECT_EQ(t, kqLUT_GetLinear16());
}

// The search replaces the extension of the given name and tries the candidates in a fixed order,
// with the "default" files last. The name as given has no priority: "grade.lut" comes tenth, after
// "grade.cube".
TEST(LutSearch, OrderOfCandidates) {
  mvtest::ScratchDir dir;
  const char* order[] = {"grade.lut-", "grade.3dl", "grade.m3d", "grade.mga", "grade.look", "grade.davlut",
                         "grade.cms", "grade.txt", "grade.cube", "grade.lut", "grade.fccp", "grade.ilut",
                         "default.3dl", "default.cube", "default.ilut"};
  for (const char* name : order) ASSERT_TRUE(mvtest::WriteFile(dir.file(name), "1\n", 2));
  // Each candidate wins while it exists; removing it hands over to the next.
  for (const char* name : order) {
    char path[MV_LUT_PATH_MAX];
    // The search writes the name it found over the caller's buffer, so each round has to start
    // from a fresh copy of "grade.lut".
    std::snprintf(path, sizeof path, "%s", dir.file("grade.lut").c_str());
    // This compares addresses: on success the function returns the caller's own buffer. The next
    // check compares the text in it.
    EXPECT_EQ(path, kqLUT_FindLut(path)) << name;
    EXPECT_EQ(dir.file(name), path);
    std::remove(dir.file(name).c_str());
  }
  char path[MV_LUT_PATH_MAX];
  std::snprintf(path, sizeof path, "%s", dir.file("grade.lut").c_str());
  EXPECT_EQ(nullptr, kqLUT_FindLut(path));
  EXPECT_EQ(dir.file("default.ilut"), path) << "the last name tried";
}

TEST(LutSearch, NamesThatCannotFitAreRefusedUnchanged) {
  mvtest::ScratchDir dir;
  // Fits as given, but not with the longest extension.
  std::string name = dir.file(std::string(MV_LUT_PATH_MAX - dir.path().size() - 6, 'n'));
  ASSERT_LT(name.size(), size_t(MV_LUT_PATH_MAX));
  // Sixteen bytes beyond the path size act as a guard, so a write past the limit changes an "x"
  // instead of foreign memory.
  char path[MV_LUT_PATH_MAX + 16];
  std::memset(path, 'x', sizeof path);
  std::memcpy(path, name.c_str(), name.size() + 1);
  EXPECT_EQ(nullptr, kqLUT_FindLut(path));
  EXPECT_EQ(name, std::string(path));
  for (size_t i = name.size() + 1; i < sizeof path; ++i) ASSERT_EQ('x', path[i]) << "nothing past the name";
  // A buffer with no terminator inside the path size.
  char unterminated[MV_LUT_PATH_MAX];
  // The array is exactly the path size, so a search for the terminator has to stop at that limit;
  // going on would read past the array.
  std::memset(unterminated, 'a', sizeof unterminated);
  EXPECT_EQ(nullptr, kqLUT_FindLut(unterminated));
  for (char c : unterminated) ASSERT_EQ('a', c);
}

}  // namespace
