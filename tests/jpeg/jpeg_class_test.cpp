// The class's facts through the exported interface, and its registration function called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/intra/jpeg/jpeg_codec.h"
#include "platform/frame_heap.h"
#include "platform/omf/omf_formats.h"
#include "tests/jpeg/jpeg_test_support.h"
#include "tests/uncompressed/codec_harness.h"

using namespace jpegtest;

namespace {

// One listed entry. The factory test fills in just the code and the name; the other members keep
// their defaults there.
struct Listed {
  uint32_t code;
  std::string name, description;
  uint32_t caps = 0, caps2 = 0;
};

// Passes no place for a codec, so the registration function describes an entry instead of creating
// one. Both capability words start as 0xABCD, which means a later check for 0 proves the function
// wrote the value.
Listed List(uint32_t category, uint32_t index) {
  char name[MV_CODEC_NAME_MAX] = {0}, description[MV_CODEC_DESCRIPTION_MAX] = {0};
  Listed l;
  l.caps = l.caps2 = 0xABCD;
  l.code = RegisterJpegCodec(category, index, name, description, &l.caps, &l.caps2, nullptr, 0, 0);
  l.name = name;
  l.description = description;
  return l;
}

// A failed read is reported but does not stop the caller, which then goes on with a zeroed record.
QLXVIDEO Record(MvCodec* c) {
  QLXVIDEO r{};
  uint32_t size = sizeof r;
  EXPECT_EQ(0u, codecGetPrivateData(c, &r, &size));
  return r;
}

}  // namespace

TEST(JpegClass, FixedEntriesByCategoryAndIndex) {
  struct Row {
    uint32_t category, index, code;
    const char *name, *description;
  };
  // Several rows share a code, such as kTVMJ in four categories, so an entry is told apart by its
  // name as well. Categories 4 and 5 have the same three fixed entries.
  const Row rows[] = {
      {2, 0, kMjpb, "Media 100 Macintosh", "Media 100 Macintosh"},
      {2, 1, kMjpb, "Media 100 NT", "Media 100 and Finish NT"},
      {2, 2, kTVMJ, "Targa Motion JPEG", "Targa RTX Motion JPEG"},
      {3, 0, kMjpg, "Korvath QLX 3000 Series", "Korvath QLX 3x000 series Native Format"},
      {3, 1, kMJPG, "Pinnacle / Miro DCx0", "Pinnacle / Miro DC30/50"},
      {3, 2, kMjpg, "Matrox DigiSuite OpenDML Motion JPEG", "Matrox - DigiSuite OpenDML Motion JPEG"},
      {3, 3, kDmb1, "Matrox RainbowRunner MJPEG", "Matrox Rainbow Runner MJPEG"},
      {3, 4, kTVMJ, "Targa Motion JPEG", "Targa RTX Motion JPEG - Edit Option 2"},
      {3, 5, kMjpaMem, "ReelTime Motion JPEG", "Pinnacle ReelTime Motion JPEG"},
      {4, 0, kTVMJ, "Avid MCXpress NT", "Avid MCXpress NT"},
      {5, 0, kTVMJ, "Avid MCXpress NT", "Avid MCXpress NT"},
      {4, 1, 0x41424752, "TIFF Uncompressed RGB", "TIFF Uncompressed RGB stream container"},
      {5, 1, 0x41424752, "TIFF Uncompressed RGB", "TIFF Uncompressed RGB stream container"},
      {4, 2, 0x20776172, "RGBA Uncompressed", "Uncompressed RGBA stream container"},
      {5, 2, 0x20776172, "RGBA Uncompressed", "Uncompressed RGBA stream container"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.category << "/" << r.index);
    const Listed l = List(r.category, r.index);
    EXPECT_EQ(r.code, l.code);
    EXPECT_EQ(r.name, l.name);
    EXPECT_EQ(r.description, l.description);
    EXPECT_EQ(0x10000023u, l.caps);
    EXPECT_EQ(0u, l.caps2);
  }
  // Category 3 ends at index 5, and other categories hold nothing: 0.
  for (uint32_t index : {6u, 7u, 100u}) EXPECT_EQ(0u, List(3, index).code);
  for (uint32_t category : {0u, 1u, 6u, 0x7FFFFFFFu}) EXPECT_EQ(0u, List(category, 0).code);
}

// Numbered formats follow three fixed entries in categories 2, 4 and 5. Category 2 skips one
// format, hence 3 + (n - 1) = n + 2, while 4 and 5 have 3 + n. Category 3 has its six fixed
// entries alone. A count of 6 does not prove that a category lists anything, since category 9 gets
// it too.
TEST(JpegClass, NumberedFormatEntriesAndCounts) {
  const uint32_t n = kqomfiFormatCount();
  // The checks below reach format 31, so at least 32 formats must exist.
  ASSERT_GT(n, 31u);
  EXPECT_EQ(n + 2, JpegFormatCount(2));
  EXPECT_EQ(n + 3, JpegFormatCount(4));
  EXPECT_EQ(n + 3, JpegFormatCount(5));
  EXPECT_EQ(6u, JpegFormatCount(3));
  EXPECT_EQ(6u, JpegFormatCount(9));
  // Rebuilds the expected text from the format table, including the space that ends the name. An
  // ASSERT in here leaves just the lambda, and the test carries on with the next entry.
  auto expect_format = [](const Listed& l, uint32_t format, uint32_t code) {
    OmfFormatData f{};
    ASSERT_EQ(0u, kqomfiAvrGetFormatData(format, 0, &f));
    char name[64], description[256];
    std::snprintf(name, sizeof name, "Avid %s %d x %d(%dP) x %dF ", f.name, f.width, f.lines, f.picture_lines, f.fields);
    std::snprintf(description, sizeof description, "Avid %s %d x %d(%dP) x %dF (%d-%dP)", f.name, f.width, f.lines,
                  f.picture_lines, f.fields, f.first_line, f.last_line);
    EXPECT_EQ(code, l.code) << format;
    EXPECT_EQ(name, l.name);
    EXPECT_EQ(description, l.description);
    // 35 is 0x23, the low part of the 0x10000023 that the fixed entries report.
    EXPECT_EQ(35u, l.caps);
    EXPECT_EQ(0u, l.caps2);
  };
  // Index minus the three fixed entries gives the format, and the code is 0x88000000 plus that
  // format: index 32 is format 29, or 0x8800001D.
  expect_format(List(2, 3), 0, 0x88000000u);
  EXPECT_EQ("Avid AVR 1 720 x 243(486P) x 2F ", List(2, 3).name);
  EXPECT_EQ("Avid AVR 1 720 x 243(486P) x 2F (21-263P)", List(2, 3).description);
  expect_format(List(2, 32), 29, 0x8800001Du);
  expect_format(List(2, 33), 31, 0x8800001Fu);  // category 2 leaves format 30 out
  expect_format(List(4, 33), 30, 0x55594A41u);  // categories 4 and 5 list it under its own code
  expect_format(List(5, 33), 30, 0x55594A41u);
  expect_format(List(5, 34), 31, 0x8800001Fu);
  // Every index below the count is an entry; the first past it is a format whose data call fails.
  for (uint32_t category : {2u, 3u, 4u, 5u}) {
    for (uint32_t i = 0; i < JpegFormatCount(category); ++i) {
      const uint32_t code = List(category, i).code;
      EXPECT_NE(0u, code);
      EXPECT_NE(0xFFFFFFFFu, code);
    }
  }
  // Running past the end gives all ones here, unlike category 3, where it gives 0. A caller that
  // walks the entries has to stop on both.
  EXPECT_EQ(0xFFFFFFFFu, List(2, JpegFormatCount(2)).code);
  EXPECT_EQ(0xFFFFFFFFu, List(4, JpegFormatCount(4)).code);
}

// The factory lists the entries of categories 2 to 5 after the codecs above it and goes on past them;
// other selectors list no JPEG entry.
TEST(JpegClass, FactoryListing) {
  for (uint32_t category : {2u, 3u, 4u, 5u, MV_SELECT_ANY}) {
    std::vector<Listed> all;
    // The bound turns a listing that never returns MV_FAIL into a failed assertion instead of a
    // hang.
    for (uint32_t i = 0; i < 10000; ++i) {
      char name[MV_CODEC_NAME_MAX] = {0};
      Listed l;
      l.code = codecInfo(category, i, name, nullptr, nullptr, nullptr);
      if (l.code == MV_FAIL) break;
      l.name = name;
      all.push_back(l);
    }
    ASSERT_LT(all.size(), 10000u) << "the listing never ends";
    const uint32_t count = category == MV_SELECT_ANY ? 0 : JpegFormatCount(category);
    size_t start = all.size();
    // Finds where the JPEG run begins. The code alone would not do, because other entries can
    // share it, so the name must match too.
    for (size_t i = 0; i < all.size(); ++i)
      if (count && all[i].code == List(category, 0).code && all[i].name == List(category, 0).name) {
        start = i;
        break;
      }
    if (count == 0) {
      EXPECT_EQ(all.size(), start);
      continue;
    }
    // Also catches a missing first entry: start is then still all.size(), and adding a nonzero
    // count goes past the end. It must come before the loop, which indexes without a check.
    ASSERT_LE(start + count, all.size()) << category;
    for (uint32_t k = 0; k < count; ++k) {
      EXPECT_EQ(List(category, k).code, all[start + k].code);
      EXPECT_EQ(List(category, k).name, all[start + k].name);
    }
  }
}

TEST(JpegClass, CreatesEveryJpegCodeAndRefusesOthers) {
  for (uint32_t code : {kSingle, kMjpg, kMJPG, kTVMJ, kDmb1, kMjpa, kMjpaMem, kMjpb, 0x6E525641u, 0x6E727661u,
                        0x88000000u, 0x8800001Fu, 0x55594A41u})
    for (uint8_t compress : {uint8_t(0), uint8_t(1)}) {
      Handle h(compress, code);
      EXPECT_TRUE(h) << std::hex << code;
    }
  // The first code is the one listed as "TIFF Uncompressed RGB" in categories 4 and 5, so a listed
  // code is not necessarily one this class can create. On refusal the caller's pointer must stay
  // null.
  for (uint32_t code : {0x41424752u, 0x61706368u, 0x12345678u}) {
    CCodec* out = nullptr;
    EXPECT_EQ(0xFFFFFFFFu, RegisterJpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, code, 0));
    EXPECT_EQ(nullptr, out);
  }
}

// Pins the values a codec has before anything is set. The depth item says 24 while the record says
// 16 bits, and the record's sizes follow the latter: 720 * 2 = 1440 bytes a line, and 1440 * 486 =
// 699840 an image. The rate 2997 / 100 is 29.97.
TEST(JpegClass, ConstructorAndOpenDefaults) {
  Handle h(1, kMjpg);
  ASSERT_TRUE(h);
  EXPECT_EQ(486u, codecGetItem(h.c, MV_ITEM_HEIGHT, 0));
  EXPECT_EQ(720u, codecGetItem(h.c, MV_ITEM_WIDTH, 0));
  EXPECT_EQ(24u, codecGetItem(h.c, MV_ITEM_BIT_DEPTH, 0));
  EXPECT_EQ(10000u, codecGetItem(h.c, MV_ITEM_QUALITY, 0));
  EXPECT_EQ(0xFFFFFFFFu, codecGetItem(h.c, MV_ITEM_BIT_RATE_KBPS, 0));
  EXPECT_EQ(48000u, codecGetItem(h.c, MV_ITEM_AUDIO_RATE, 0));
  EXPECT_EQ(16u, codecGetItem(h.c, MV_ITEM_AUDIO_BITS, 0));
  const QLXVIDEO r = Record(h.c);
  EXPECT_GE(r.header_size, 40u);
  EXPECT_EQ(720, r.width);
  EXPECT_EQ(486, r.height);
  EXPECT_EQ(16, r.bit_count);
  EXPECT_EQ(kMjpg, r.fourcc);
  EXPECT_EQ(699840u, r.image_size);
  EXPECT_EQ(2997u, r.rate_numerator);
  EXPECT_EQ(100u, r.rate_denominator);
  EXPECT_EQ(874080u, r.max_frame_size);
  EXPECT_EQ(1440u, r.line_pitch);
  EXPECT_EQ(0x73646976u, r.reserved0);  // "vids"
  // A numbered format opens at its own size; its quality reads as all ones.
  for (uint32_t format : {0u, 7u, 15u, 30u}) {
    OmfFormatData f{};
    ASSERT_EQ(0u, kqomfiAvrGetFormatData(format, 0, &f));
    // Format 30 is opened by its numbered code here, although the listing gives it as 0x55594A41.
    Handle a(1, 0x88000000u | format);
    EXPECT_EQ(uint64_t(f.width), codecGetItem(a.c, MV_ITEM_WIDTH, 0));
    // The table holds lines per field, so they are multiplied by the fields: format 0 has 243 * 2
    // = 486.
    EXPECT_EQ(uint64_t(f.lines * f.fields), codecGetItem(a.c, MV_ITEM_HEIGHT, 0));
    EXPECT_EQ(0xFFFFFFFFu, codecGetItem(a.c, MV_ITEM_QUALITY, 0));
  }
}

// Each case puts an item at a start value, asks for another, and expects the value the codec
// settles on, which the setter returns. The start matters because many settings step toward the
// request and stop on an allowed value.
TEST(JpegClass, Steppers) {
  struct Case {
    uint32_t fourcc;
    uint8_t compress;
    uint32_t item;
    int64_t start, value, expected;
  };
  // The same request can end differently by direction: kSingle asked for height 490 gives 496
  // coming from 486, but 486 coming from 576. Audio rates behave alike, 30000 from 48000 giving
  // 22050 and 40000 from 8000 giving 44100. Compressing kSingle steps its width to multiples of 16
  // (1000 to 1008), while decompressing takes 641 as it is. Quality is held to 1 through 10000,
  // and items that cannot be set return all ones.
  const Case cases[] = {
      {kMjpg, 1, MV_ITEM_HEIGHT, 486, 500, 576},   {kMjpg, 1, MV_ITEM_HEIGHT, 486, 600, 486},
      {kMjpg, 1, MV_ITEM_HEIGHT, 486, 486, 486},   {kMJPG, 1, MV_ITEM_HEIGHT, 576, 300, 576},
      {kTVMJ, 1, MV_ITEM_HEIGHT, 576, 486, 486},   {kSingle, 1, MV_ITEM_HEIGHT, 486, 250, 243},
      {kSingle, 1, MV_ITEM_HEIGHT, 486, 1000, 1008}, {kSingle, 1, MV_ITEM_HEIGHT, 486, 490, 496}, {kSingle, 1, MV_ITEM_HEIGHT, 576, 490, 486},
      {kSingle, 1, MV_ITEM_HEIGHT, 486, 480, 480}, {kSingle, 1, MV_ITEM_HEIGHT, 486, 300, 288},
      {kSingle, 1, MV_ITEM_HEIGHT, 200, 242, 243}, {kSingle, 1, MV_ITEM_HEIGHT, 200, 484, 486},
      {kSingle, 0, MV_ITEM_HEIGHT, 486, 1000, 1000}, {kMjpg, 0, MV_ITEM_HEIGHT, 486, 600, 600},
      {kMjpg, 1, MV_ITEM_WIDTH, 720, 1920, 720},   {kSingle, 1, MV_ITEM_WIDTH, 720, 1000, 1008},
      {kSingle, 1, MV_ITEM_WIDTH, 720, 100, 112},  {kSingle, 1, MV_ITEM_WIDTH, 720, 710, 704},
      {kSingle, 0, MV_ITEM_WIDTH, 720, 641, 641},  {0x88000007u, 1, MV_ITEM_WIDTH, 720, 1920, 720},
      {0x8800000Fu, 1, MV_ITEM_WIDTH, 352, 720, 352}, {0x88000007u, 1, MV_ITEM_HEIGHT, 486, 600, 576},
      {0x88000007u, 1, MV_ITEM_HEIGHT, 576, 100, 486}, {0x88000007u, 1, MV_ITEM_HEIGHT, 486, 100, 486},
      {kMjpg, 1, MV_ITEM_AUDIO_RATE, 48000, 30000, 22050}, {kMjpg, 1, MV_ITEM_AUDIO_RATE, 8000, 40000, 44100},
      {kMjpg, 1, MV_ITEM_AUDIO_RATE, 48000, 48000, 48000}, {0x88000007u, 1, MV_ITEM_AUDIO_RATE, 48000, 8000, 48000},
      {kMjpg, 1, MV_ITEM_AUDIO_BITS, 16, 8, 8},    {0x88000007u, 1, MV_ITEM_AUDIO_BITS, 16, 8, 16},
      {kMjpg, 1, MV_ITEM_QUALITY, 10000, 0, 1},    {kMjpg, 1, MV_ITEM_QUALITY, 10000, 20000, 10000},
      {kMjpg, 1, MV_ITEM_QUALITY, 10000, 5000, 5000}, {0x88000007u, 1, MV_ITEM_QUALITY, 10000, 10, 10000},
      {kMjpg, 1, MV_ITEM_BIT_DEPTH, 24, 8, 24},    {kMjpg, 1, MV_ITEM_BIT_RATE_KBPS, 0, 5000, 0xFFFFFFFF},
      {kMjpg, 1, 12, 0, 5, 0xFFFFFFFF},            {kMjpg, 1, 1, 0, 5, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc << std::dec << " item " << c.item << " " << c.start << " -> "
                                    << c.value);
    Handle h(c.compress, c.fourcc);
    ASSERT_TRUE(h);
    if (c.item == MV_ITEM_HEIGHT || c.item == MV_ITEM_WIDTH) {
      // Fixed codes get their start through Size with both dimensions, numbered formats through
      // the item setter under test. The assertion below confirms the start took hold, since a
      // wrong start would make the expected step meaningless.
      if (c.fourcc < 0x88000000u) {
        if (c.item == MV_ITEM_HEIGHT) h.Size(720, int(c.start));
        else h.Size(int(c.start), 486);
      } else {
        codecSetItem(h.c, c.item, c.start);
      }
      ASSERT_EQ(uint64_t(c.start), codecGetItem(h.c, c.item, 0));
    } else if (c.item == MV_ITEM_AUDIO_RATE || c.item == MV_ITEM_AUDIO_BITS) {
      codecSetItem(h.c, c.item, c.start);
    }
    // Compared as 32 bits, the width in which the refused items' 0xFFFFFFFF is written in the
    // table.
    EXPECT_EQ(uint32_t(c.expected), codecSetItem(h.c, c.item, c.value));
    if (c.item == MV_ITEM_HEIGHT || c.item == MV_ITEM_WIDTH) {
      // Dimensions must agree in three places: the setter's result, the item read back, and the
      // record. The other items are checked by the setter's result alone.
      EXPECT_EQ(uint64_t(c.expected), codecGetItem(h.c, c.item, 0));
      const QLXVIDEO r = Record(h.c);
      EXPECT_EQ(int32_t(c.expected), c.item == MV_ITEM_HEIGHT ? r.height : r.width);
    }
  }
}

TEST(JpegClass, ColourSpaces) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x59565955u, kYuv2}, {0x76323130u, kYuv2}, {kYuv2, kYuv2}, {0u, 0u}};
  for (const auto& [in, out] : cases) {
    Handle h(1, kMjpg);
    EXPECT_EQ(out, codecSetColorSpace(h.c, in)) << std::hex << in;
    EXPECT_EQ(out, codecGetColorSpace(h.c));
  }
  // Order matters in these three calls. An unsupported request leaves the current space in place,
  // so it returns 0 on a fresh codec but kYuv2 once UYVY has been accepted.
  Handle h(0, kMjpg);
  EXPECT_EQ(0u, codecSetColorSpace(h.c, 0x41524742u));  // 'BGRA': unchanged (0)
  EXPECT_EQ(kYuv2, codecSetColorSpace(h.c, kUyvy));
  EXPECT_EQ(kYuv2, codecSetColorSpace(h.c, 0x34363262u));  // anything else keeps 'yuv2'
}

// Motion JPEG A and B records carry the "fiel" atom (258: two fields, top first) and their names.
TEST(JpegClass, FieldAtomAndNames) {
  for (uint32_t code : {kMjpa, kMjpb}) {
    // The heights sit on both sides of the two-field range, such as 479 and 480 or 496 and 497,
    // along with the single heights that count as interlaced and some that do not.
    for (int h : {480, 486, 496, 525, 526, 576, 625, 479, 497, 243, 720, 1080}) {
      Handle c(0, code);
      codecSetItem(c.c, MV_ITEM_HEIGHT, h);
      const QLXVIDEO r = Record(c.c);
      EXPECT_EQ(0, std::memcmp(r.config + 4, "fiel", 4));
      // Read low byte first, 258 (0x0102) means config[8] is 2 and config[9] is 1. A height with
      // one field gives 1, so the second byte is then 0.
      const uint16_t value = uint16_t(r.config[8] | (r.config[9] << 8));
      const bool two = (h >= 480 && h <= 496) || h == 525 || h == 526 || h == 576 || h == 625;
      EXPECT_EQ(two ? 258 : 1, value) << h;
      // The name is a counted string: its length is at byte 16 and its text starts at 17, so the
      // length is passed rather than relying on a terminating zero.
      const std::string name(reinterpret_cast<const char*>(r.config + 17), r.config[16]);
      EXPECT_EQ(code == kMjpa ? "Motion JPEG A" : "Motion JPEG B", name);
    }
  }
  Handle avid(0, 0x4A445641u);  // 'AVDJ'
  const QLXVIDEO r = Record(avid.c);
  EXPECT_EQ(" Avid Meridien Compressed", std::string(reinterpret_cast<const char*>(r.config + 17), r.config[16]));
}

TEST(JpegClass, PrivateDataSizes) {
  Handle h(1, kMjpg);
  // A short record is refused with nothing written.
  std::vector<uint8_t> guard(2000, 0xA5);
  // One byte less than the 1428 the record needs. The guard pattern then shows that the refusal
  // came before any copying.
  uint32_t size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, codecGetPrivateData(h.c, guard.data(), &size));
  for (uint8_t b : guard) ASSERT_EQ(0xA5, b);
  uint32_t query = 0;
  // A null record with a size pointer is a size query: it succeeds and reports the 1428 bytes to
  // allocate.
  EXPECT_EQ(0u, codecGetPrivateData(h.c, nullptr, &query));
  EXPECT_EQ(1428u, query);
  // A larger record is copied up to 1428 bytes; one whose flags mark neither a whole nor a partial record
  // and whose size is not 1428 is refused.
  std::vector<uint8_t> big(4096, 0);
  QLXVIDEO r{};
  r.width = 640;
  r.height = 480;
  r.bit_count = 24;
  r.flags = 0x01000000u;
  std::memcpy(big.data(), &r, sizeof r);
  size = uint32_t(big.size());
  EXPECT_EQ(0u, codecSetPrivateData(h.c, big.data(), &size));
  EXPECT_EQ(640u, codecGetItem(h.c, MV_ITEM_WIDTH, 0));
  EXPECT_EQ(480u, codecGetItem(h.c, MV_ITEM_HEIGHT, 0));
  // The bytes in big are a copy, so each change of flags has to be copied in again. With flags of
  // 0 the size decides: 4096 is refused and exactly 1428 is accepted.
  r.flags = 0;
  std::memcpy(big.data(), &r, sizeof r);
  EXPECT_EQ(0xFFFFFFFEu, codecSetPrivateData(h.c, big.data(), &size));
  size = 1428;
  EXPECT_EQ(0u, codecSetPrivateData(h.c, big.data(), &size));
  r.flags = 0x02000000u;
  std::memcpy(big.data(), &r, sizeof r);
  size = 1500;
  EXPECT_EQ(0u, codecSetPrivateData(h.c, big.data(), &size));
  // The flag that let 1500 bytes through does not help a record that is too short. Null arguments
  // give a different code, 0xFFFFFFFF instead of 0xFFFFFFFE.
  size = 100;
  EXPECT_EQ(0xFFFFFFFEu, codecSetPrivateData(h.c, big.data(), &size));
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(h.c, nullptr, &size));
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(h.c, big.data(), nullptr));
}

TEST(JpegClass, OpenedLine) {
  // The capture has to exist before the handles, because the lines are expected from opening a
  // codec. The letter after the code is C for compressing and D for decompressing.
  unctest::LogCapture log;
  {
    Handle c(1, kMjpg);
    Handle d(0, kMjpb);
  }
  EXPECT_TRUE(log.Has("\nCodec:mjpg-C-JPEG "));
  EXPECT_TRUE(log.Has("\nCodec:bpjm-D-JPEG "));
}

// An empty source gives -1; the layer's codes pass through unchanged.
TEST(JpegClass, ConversionResults) {
  Handle d(0, kSingle);
  codecSetColorSpace(d.c, kYuv2);
  std::vector<uint8_t> out;
  unctest::Frame empty(16), dst(1 << 20);
  EXPECT_EQ(0xFFFFFFFFu, codecConvert(d.c, &empty, &dst));
  // Start and end of image markers with nothing between them, then stray bytes: it begins like a
  // JPEG but has no picture to decode.
  const std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3};
  EXPECT_EQ(uint32_t(-4), jpegtest::Run(d.c, junk, &out, 1 << 20));  // damaged: the layer's code
  Handle e(1, kSingle);
  e.Size(64, 64);
  std::vector<uint8_t> short_source(100);
  EXPECT_EQ(uint32_t(-10), jpegtest::Run(e.c, short_source, &out, 1 << 20));  // fewer bytes than the picture
  codecSetColorSpace(e.c, kYuv2);
  // 64 * 64 * 2 = 8192 bytes is a whole 16-bit picture, so the source is now long enough and the
  // 100-byte destination is what fails. The same codec then succeeds with a larger one, which
  // shows that the failure did not stick.
  std::vector<uint8_t> picture(64 * 64 * 2, 128);
  EXPECT_EQ(uint32_t(-3), jpegtest::Run(e.c, picture, &out, 100));  // a host frame that cannot grow
  EXPECT_EQ(0u, jpegtest::Run(e.c, picture, &out, 1 << 20));
}

// Two fields exactly for the interlaced heights; single images always one.
TEST(JpegClass, FieldModeByHeight) {
  // Each interlaced height is tried with its neighbours, for example 575, 576 and 577, so a limit
  // that is off by one shows up in the image count.
  for (int h : {478, 479, 480, 486, 496, 497, 524, 525, 526, 527, 575, 576, 577, 624, 625, 626}) {
    const int w = 48;
    const auto uyvy = HostUyvy(HostBgra(w, h), w, h);
    const bool two = (h >= 480 && h <= 496) || h == 525 || h == 526 || h == 576 || h == 625;
    for (uint32_t code : {kMjpg, kSingle, kDmb1}) {
      std::vector<uint8_t> coded;
      ASSERT_EQ(0u, Compress(code, kUyvy, w, h, uyvy, &coded));
      // kDmb1 follows the height just as kMjpg does; kSingle is the control that stays at one
      // image even at 486. Decoding afterwards shows that both layouts are read back without an
      // error.
      EXPECT_EQ(two && code != kSingle ? 2 : 1, CountImages(coded)) << std::hex << code << std::dec << " " << h;
      std::vector<uint8_t> back;
      EXPECT_EQ(0u, Decompress(code, kUyvy, w, h, coded, &back)) << h;
    }
  }
}

// Frame-heap destinations grow to what the frame needs; host buffers that cannot grow fail with nothing
// reported.
TEST(JpegClass, DestinationsGrowOrFail) {
  const int w = 320, h = 240;
  const auto uyvy = HostUyvy(HostBgra(w, h), w, h);
  Handle enc(1, kSingle);
  enc.Size(w, h);
  codecSetColorSpace(enc.c, kUyvy);
  unctest::Frame src(uyvy);
  // Starts far too small on purpose: the coded picture must exceed 64 bytes, so success is
  // possible only if the codec enlarged the frame. Coded and decoded data are both read through
  // the frame pointer afterwards.
  unctest::HeapFrame coded(64);
  ASSERT_EQ(0u, codecConvert(enc.c, &src, coded.frame));
  EXPECT_GT(coded.frame->data_length, 64u);
  EXPECT_GE(coded.frame->buffer_size, coded.frame->data_length);
  Handle dec(0, kSingle);
  codecSetItem(dec.c, MV_ITEM_WIDTH, w);
  codecSetItem(dec.c, MV_ITEM_HEIGHT, h);
  codecSetColorSpace(dec.c, kRgb);
  unctest::HeapFrame out(16);
  ASSERT_EQ(0u, codecConvert(dec.c, coded.frame, out.frame));
  EXPECT_EQ(uint32_t(w * h * 4), out.frame->data_length);
  // One byte short of the 320 * 240 * 4 = 307200 needed. The 0x5A fill reveals any partial write,
  // since a failed conversion must leave both the bytes and the reported length untouched.
  unctest::Frame small(size_t(w) * h * 4 - 1, 0x5A);
  EXPECT_EQ(uint32_t(-3), codecConvert(dec.c, coded.frame, &small));
  EXPECT_EQ(0u, small.length());
  for (size_t i = 0; i < small.bytes.size(); ++i) ASSERT_EQ(0x5A, small.bytes[i]);
}

// Covers the three cases of the resize: a null frame is allocated, a smaller request keeps the
// same frame, and a larger one grows it. The frame is passed by address so the function can store
// a new pointer, and callers should reread it after growing.
TEST(JpegClass, FrameBufferResize) {
  DFRAME* f = nullptr;
  ASSERT_EQ(0, JpegResizeFrame(&f, 1000));
  ASSERT_NE(nullptr, f);
  EXPECT_GE(f->buffer_size, 1000u);
  DFRAME* same = f;
  EXPECT_EQ(0, JpegResizeFrame(&f, 500));
  EXPECT_EQ(same, f);
  EXPECT_EQ(0, JpegResizeFrame(&f, 100000));
  EXPECT_GE(f->buffer_size, 100000u);
  // Read just before the release, so frames held elsewhere do not disturb the check that exactly
  // one goes away.
  const uint32_t live = mvFrameHeapLiveCount();
  DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);
  EXPECT_EQ(live - 1, mvFrameHeapLiveCount());
  EXPECT_EQ(-1, JpegResizeFrame(nullptr, 10));
}
