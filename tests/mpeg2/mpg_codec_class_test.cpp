// The class facts of CMPGCodec, through its registration function: the three listings, the creation
// table, the items with their presets and snapping, the colour space, the private data, and the open.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/mpeg2/mpg_codec.h"
#include "mirovane/frame.h"
#include "platform/log.h"
#include "tests/mpeg2/mpg_test_pictures.h"

using namespace mpgtest;

namespace {

// Exercises the codec through plain calls and checks return values and the state left behind. Make
// wraps the creating form of RegisterMpgCodec, and the tests then change numbered items with
// SetItem and read them back with GetItem or the accessors. Items influence one another: the
// height steers which width is accepted, and a width call can even change the FOURCC, so the order
// of calls within a test matters. The case tables use a new codec for each row, so no row inherits
// the settings of another. The last test also installs a log sink that points at a local object
// and has to be removed before that object dies.
constexpr uint32_t kCompress = 0x1000;
constexpr uint32_t kFail = 0xFFFFFFFFu;

// Takes ownership of the created object, or returns null when registration reports anything but 0.
// The downcast relies on this registration function handing out CMPGCodec objects only. Passing 0
// for flags yields an object that is not set up for compressing, which some tests use to see calls
// refused.
std::unique_ptr<CMPGCodec> Make(uint32_t fourcc, uint32_t flags = kCompress) {
  CCodec* out = nullptr;
  if (RegisterMpgCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, fourcc, flags) != 0) return nullptr;
  return std::unique_ptr<CMPGCodec>(static_cast<CMPGCodec*>(out));
}

// With a null object pointer the registration call describes a format instead of creating one, and
// its return value is the FOURCC. Selectors 110, 135 and 207 lead to one table, 127 to a second,
// and the remaining selectors used here to a third, where the index picks the row.
TEST(MpgCodecClass, ListsItsThreeTables) {
  struct L {
    uint32_t selector, index, fourcc;
    const char *name, *description;
    uint32_t flags;
  } cases[] = {
      {110, 0, Mem("mD10"), "XDCAM(IMX) 50Mbps", "Sony XDCAM IMX - 50 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021},
      {135, 1, Mem("mD40"), "XDCAM(IMX) 40Mbps", "Sony XDCAM IMX - 40 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021},
      {207, 2, Mem("mD30"), "XDCAM(IMX) 30Mbps", "Sony XDCAM IMX - 30 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021},
      {127, 0, Mem("mgc1"), "Sony XDCAM(MPEG CBR HD Interlaced)", "XDCAM MPEG2 CBR HD 4:2:0 Interlaced format", 0x10000021},
      {127, 1, Mem("mgc2"), "Sony XDCAM(MPEG CBR HD Progressive)", "XDCAM MPEG2 CBR HD 4:2:0 Progressive format",
       0x10000021},
      {127, 2, Mem("mc25"), "Sony XDCAM(MPEG VBR HD 25Mbps Interlaced)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Interlaced format",
       0x10000021},
      {127, 3, Mem("mv25"), "Sony XDCAM(MPEG VBR HD 25Mbps Progressive)",
       "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Progressive format", 0x10000021},
      {0, 0, Fcc("mx5n"), "NTSC MPEG IMX 50 Mb/s", "NTSC MPEG IMX 50 Mb/s for FinalCut Pro", 0x10000023},
      {1, 1, Fcc("mx4n"), "NTSC MPEG IMX 40 Mb/s", "NTSC MPEG IMX 40 Mb/s for FinalCut Pro", 0x10000023},
      {2, 2, Fcc("mx3n"), "NTSC MPEG IMX 30 Mb/s", "NTSC MPEG IMX 30 Mb/s for FinalCut Pro", 0x10000023},
      {3, 3, Fcc("mx5p"), "PAL MPEG IMX 50 Mb/s", "PAL MPEG IMX 50 Mb/s for FinalCut Pro", 0x10000023},
      {4, 4, Fcc("mx4p"), "PAL MPEG IMX 40 Mb/s", "PAL MPEG IMX 40 Mb/s for FinalCut Pro", 0x10000023},
      {5, 5, Fcc("mx3p"), "PAL MPEG IMX 30 Mb/s", "PAL MPEG IMX 30 Mb/s for FinalCut Pro", 0x10000023},
      {300, 6, Mem("mg01"), "MPEG2 4:2:2 IFrame ", "MPEG2 4:2:2 I-Frame Only format", 0x10000023},
  };
  for (const L& c : cases) {
    char name[MV_CODEC_NAME_MAX] = {}, description[MV_CODEC_DESCRIPTION_MAX] = {};
    // Starting extra at 99 proves that the call writes the 0; an untouched variable would fail the
    // check.
    uint32_t flags = 0, extra = 99;
    EXPECT_EQ(c.fourcc, RegisterMpgCodec(c.selector, c.index, name, description, &flags, &extra, nullptr, 0, 0));
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.description, description);
    EXPECT_EQ(c.flags, flags);
    EXPECT_EQ(0u, extra);
  }
  // Each index lies past the end of its table: the tables hold 3, 4 and 7 rows, so 3, 4 and 7 are
  // the first invalid values. The text and flag pointers are all null here, so the return value is
  // the only result.
  for (auto [selector, index] : {std::pair{110u, 3u}, {135u, 3u}, {207u, 3u}, {127u, 4u}, {300u, 7u}, {0u, 99u}}) {
    EXPECT_EQ(kFail, RegisterMpgCodec(selector, index, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  }
}

// Item 7 is the bit rate in kbit/s, item 3 the width and item 2 the height. Every row starts at
// 30000/1001, about 29.97 frames per second, including those whose names are listed as PAL.
TEST(MpgCodecClass, CreationTableGivesRatesAndSizes) {
  struct C {
    uint32_t fourcc;
    uint64_t kbps;
    uint64_t w, h;
  } cases[] = {{Mem("mD10"), 50000, 720, 480},  {Mem("mD40"), 40000, 720, 480},  {Mem("mD30"), 30000, 720, 480},
               {Fcc("mx5n"), 50000, 720, 480},  {Fcc("mx4p"), 40000, 720, 480},  {Fcc("mx3n"), 30000, 720, 480},
               {Mem("mg01"), 50000, 720, 480},  {Fcc("xd5b"), 46500, 720, 480},  {Fcc("xd59"), 46500, 720, 480},
               {Fcc("xd60"), 100000, 720, 480}, {Fcc("xd5O"), 100000, 720, 480}, {Fcc("xdv9"), 35000, 1920, 1080},
               {Fcc("xdvf"), 35000, 1920, 1080}, {Fcc("xdv0"), 35000, 1920, 1080}, {Fcc("xdvO"), 35000, 1920, 1080},
               {Fcc("xdv1"), 50000, 720, 480},  {Fcc("hdva"), 50000, 720, 480},  {Mem("mpeg"), 50000, 720, 480},
               {Fcc("AVmp"), 50000, 720, 480},  {Mem("M701"), 80000, 720, 480},  {Fcc("m701"), 80000, 720, 480},
               {Mem("mpgv"), 80000, 720, 480},  {Mem("mgc1"), 25000, 1440, 1080}, {Mem("mc35"), 35000, 1440, 1080},
               {Mem("mv17"), 16000, 1440, 1080}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.fourcc);
    auto codec = Make(c.fourcc);
    ASSERT_NE(nullptr, codec);
    EXPECT_EQ(c.kbps, codec->GetItem(7, 0));
    EXPECT_EQ(c.w, codec->GetItem(3, 0));
    EXPECT_EQ(c.h, codec->GetItem(2, 0));
    EXPECT_EQ(30000u, codec->rate_numerator());
    EXPECT_EQ(1001u, codec->rate_denominator());
  }
  // The bogus non-null pointer shows that a failed creation clears the output. The test only
  // compares it and must never dereference it.
  CCodec* out = reinterpret_cast<CCodec*>(1);
  EXPECT_EQ(kFail, RegisterMpgCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, Mem("mD20"), kCompress));
  EXPECT_EQ(nullptr, out);
}

TEST(MpgCodecClass, ItemsReadAndPresets) {
  auto codec = Make(Fcc("mx3n"));
  EXPECT_EQ(24u, codec->GetItem(4, 0));
  EXPECT_EQ(48000u, codec->GetItem(10, 0));
  EXPECT_EQ(16u, codec->GetItem(11, 0));
  EXPECT_EQ(1u, codec->GetItem(39, 0));
  // An unreadable item gives 64 one bits, not the 32-bit kFail that SetItem returns, so a caller
  // comparing GetItem with kFail would miss the failure.
  EXPECT_EQ(~uint64_t{0}, codec->GetItem(5, 0));
  // Item 39 depends on the creation flags: it reads 1 on a compressing codec and is unreadable on
  // this one.
  EXPECT_EQ(~uint64_t{0}, Make(Fcc("mx3n"), 0)->GetItem(39, 0));
  // The return value is the value in force, not the one requested: asking for 10 gives 24. Items
  // 10 and 11 below likewise stay at 48000 and 16, while 8 and 21 hand back what was passed.
  EXPECT_EQ(24u, codec->SetItem(4, 10));
  EXPECT_EQ(kFail, codec->SetItem(6, 5));
  EXPECT_EQ(7u, codec->SetItem(8, 7));
  EXPECT_EQ(3u, codec->SetItem(21, 3));
  EXPECT_EQ(48000u, codec->SetItem(10, 1));
  EXPECT_EQ(16u, codec->SetItem(11, 1));
  for (uint32_t item : {5u, 9u, 12u, 20u, 22u, 40u}) EXPECT_EQ(kFail, codec->SetItem(item, 1)) << item;
  struct P {
    uint32_t fourcc;
    uint32_t result;
    uint64_t kbps;
  } presets[] = {{Mem("mD10"), 50000000, 50000}, {Fcc("mx4p"), 40000000, 40000}, {Mem("mD30"), 30000000, 30000},
                 {Fcc("xd5b"), 46500000, 46500}, {Mem("mgc2"), 25000000, 25000}, {Mem("mv35"), 35000000, 35000},
                 {Mem("mc17"), 16000000, 16000}, {Mem("M701"), 50000000, 50000}, {Fcc("xdvb"), 50000000, 50000},
                 {Fcc("xd60"), 50000000, 50000}, {Fcc("m701"), 50000000, 50000}, {Mem("mpeg"), kFail, 50000}};
  // The requested 1234 is ignored in favour of the preset of the format. SetItem answers in bit/s
  // while GetItem reads kbit/s, so 46500000 pairs with 46500. The call can also lower the rate:
  // M701 is created at 80000 and drops to 50000. For mpeg the call fails and the 50000 from
  // creation stays.
  for (const P& p : presets) {
    auto c = Make(p.fourcc);
    EXPECT_EQ(p.result, c->SetItem(7, 1234)) << p.fourcc;
    EXPECT_EQ(p.kbps, c->GetItem(7, 0)) << p.fourcc;
  }
  EXPECT_EQ(46500u, Make(Fcc("xd5b"))->GetItem(7, 0));
}

// The result depends on the current height as well as the requested one. For mpg2 an unlisted
// request moves to the next listed height in the direction of the change: from 480, 650 becomes
// 720, while from 1088, 700 becomes 608. Past either end it wraps, so 2000 becomes 512 and 300
// becomes 1088. The mD10 request for 481 is refused and leaves 480 in place.
TEST(MpgCodecClass, HeightAndWidthSnap) {
  struct H {
    uint32_t fourcc;
    int start, value;
    uint32_t result;
    uint64_t height;
  } heights[] = {
      {Fcc("mx3n"), 480, 1080, 512, 512},   {Fcc("mx5p"), 480, 100, 608, 608},    {Mem("mgc1"), 480, 480, 1080, 1080},
      {Mem("mD10"), 480, 481, kFail, 480},  {Mem("mD10"), 480, 520, 608, 608},    {Mem("mD10"), 480, 400, 608, 608},
      {Mem("mD10"), 480, 700, 512, 512},    {Mem("mD10"), 608, 600, 512, 512},    {Mem("mD10"), 576, 486, 486, 486},
      {Mem("mD40"), 608, 650, 512, 512},    {Mem("mD30"), 608, 508, 508, 508},   {Mem("mpg2"), 480, 481, 512, 512},
      {Mem("mpg2"), 480, 300, 1088, 1088},  {Mem("mpg2"), 480, 486, 512, 512},    {Mem("mpg2"), 480, 576, 608, 608},
      {Mem("mpg2"), 480, 1080, 1080, 1080}, {Mem("mpg2"), 480, 650, 720, 720},    {Mem("mpg2"), 480, 730, 740, 740},
      {Mem("mpg2"), 480, 900, 1088, 1088},  {Mem("mpg2"), 480, 2000, 512, 512},   {Mem("mpg2"), 1088, 600, 512, 512},
      {Mem("mpg2"), 1088, 700, 608, 608},   {Mem("mpg2"), 1088, 730, 720, 720},   {Mem("mpg2"), 1088, 800, 740, 740},
      {Mem("mpg2"), 1088, 1087, 740, 740},  {Mem("mpg2"), 480, 470, 1088, 1088},
  };
  for (const H& c : heights) {
    auto codec = Make(c.fourcc);
    if (c.start != 480) codec->SetItem(2, c.start);  // 480 is the height after construction
    // The starting height passes through the same snapping, so this confirms it was taken as given
    // before the real step. The check cannot cover every format: mgc1 is created at 1080, and the
    // 480 in its row merely means that no preparatory call is made.
    if (c.fourcc == Mem("mpg2") || c.fourcc == Mem("mD10") || c.fourcc == Mem("mD30")) {
      ASSERT_EQ(uint64_t(c.start), codec->GetItem(2, 0));
    }
    EXPECT_EQ(c.result, codec->SetItem(2, c.value)) << c.fourcc << " " << c.start << " -> " << c.value;
    EXPECT_EQ(c.height, codec->GetItem(2, 0)) << c.fourcc << " " << c.start << " -> " << c.value;
  }
  struct W {
    uint32_t fourcc;
    int height, value;
    uint32_t result;
    uint64_t width;
    uint32_t fourccAfter;
  } widths[] = {
      {Mem("mD10"), 480, 1920, 720, 720, Mem("mD10")},   {Fcc("mx5p"), 480, 100, 720, 720, Fcc("mx5p")},
      {Mem("mc25"), 1080, 720, 1440, 1440, Mem("mc25")}, {Fcc("xd5b"), 480, 1920, 720, 720, Mem("mD10")},
      {Fcc("xd5b"), 1080, 720, 1920, 1920, Fcc("xd5b")}, {Fcc("xd59"), 720, 1920, 1280, 1280, Fcc("xd59")},
      {Fcc("xdvc"), 720, 1920, 1280, 1280, Fcc("xdvc")}, {Fcc("xdvc"), 1080, 1280, 1920, 1920, Fcc("xdvc")},
      {Mem("M701"), 1080, 1280, 1920, 1920, Mem("M701")}, {Mem("mpeg"), 720, 1280, 1280, 1280, Mem("mpeg")},
      {Mem("mpeg"), 720, 1000, 1000, 1000, Mem("mpeg")}, {Mem("mg01"), 480, 1000, 720, 720, Mem("mg01")},
      {Mem("mpg2"), 480, 1000, kFail, 720, Mem("mpg2")},
  };
  for (const W& c : widths) {
    auto codec = Make(c.fourcc);
    // The height has to be set before the width, because it decides the outcome: xd5b turns a
    // request for 1920 into 720 at height 480, but a request for 720 into 1920 at height 1080.
    codec->SetItem(2, c.height);
    EXPECT_EQ(c.result, codec->SetItem(3, c.value)) << c.fourcc;
    EXPECT_EQ(c.width, codec->GetItem(3, 0)) << c.fourcc;
    // Setting the width may switch the format itself: xd5b at height 480 becomes mD10, whereas at
    // 1080 it keeps its FOURCC.
    EXPECT_EQ(c.fourccAfter, codec->compressed_fourcc()) << c.fourcc;
  }
}

// Item 0 is the denominator and item 1 the numerator. For mD10, setting one also settles the
// other, so 1001 brings 30000 and 1 brings 25. At the initial height, asking for 25 returns 25 yet
// leaves the denominator at 1001. For mpg2 both values are stored as given, here 9/7.
TEST(MpgCodecClass, RateItemsOfThePaddedFormats) {
  auto codec = Make(Mem("mD10"));
  EXPECT_EQ(1001u, codec->SetItem(0, 1001));
  EXPECT_EQ(30000u, codec->rate_numerator());  // 29.97 Hz, not 3000
  EXPECT_EQ(25u, codec->SetItem(1, 25));
  EXPECT_EQ(1001u, codec->rate_denominator());
  codec->SetItem(2, 576);
  EXPECT_EQ(1u, codec->SetItem(0, 1));
  EXPECT_EQ(25u, codec->rate_numerator());
  EXPECT_EQ(25u, codec->SetItem(1, 25));
  EXPECT_EQ(1u, codec->rate_denominator());
  auto other = Make(Mem("mpg2"));
  other->SetItem(0, 7);
  other->SetItem(1, 9);
  EXPECT_EQ(9u, other->rate_numerator());
  EXPECT_EQ(7u, other->rate_denominator());
}

TEST(MpgCodecClass, ColourSpaceAndPrivateData) {
  auto codec = Make(Fcc("mx5n"));
  // The return value names the layout that will be used, so UYVY is answered with kYuv2, and 0
  // means refusal.
  EXPECT_EQ(kYuv2, codec->SetColorSpace(Mem("UYVY")));
  EXPECT_EQ(kYuv2, codec->SetColorSpace(kYuv2));
  EXPECT_EQ(0u, codec->SetColorSpace(Mem("v210")));
  uint32_t size = 0;
  EXPECT_EQ(kFail, codec->GetPrivateData(nullptr, nullptr));
  // A null buffer with a valid size pointer is a size query: it returns a code other than 0 and
  // kFail, and stores 1428. That value is still in size for the later calls that fill the
  // structure.
  EXPECT_EQ(0x1000000u, codec->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(kFail, codec->SetPrivateData(nullptr, nullptr));
  uint32_t zero = 0;
  EXPECT_EQ(kFail, codec->SetPrivateData(nullptr, &zero));
  uint8_t any[4] = {};
  EXPECT_EQ(0u, codec->SetPrivateData(any, &zero));

  codec->SetItem(2, 512);
  codec->SetItem(4, 0);
  QLXVIDEO v;
  // The fill pattern separates fields written as 0 from fields left alone; the config check
  // further down depends on it.
  std::memset(&v, 0xEE, sizeof v);
  ASSERT_EQ(0u, codec->GetPrivateData(&v, &size));
  // Rows are rounded up to whole 64-bit units and counted in bytes: 24 * 720 = 17280 bits is
  // exactly 270 units, hence 2160 bytes. The image is then 512 * 2160 = 1105920 bytes, and the
  // largest frame allows 128 extra rows, 640 * 2160 = 1382400.
  const uint32_t line = (24 * 720 + 63) / 64 * 8;
  EXPECT_EQ(40u, v.header_size);
  EXPECT_EQ(720, v.width);
  EXPECT_EQ(512, v.height);
  EXPECT_EQ(24u, v.bit_count);
  EXPECT_EQ(Fcc("mx5n"), v.fourcc);
  EXPECT_EQ(512 * line, v.image_size);
  EXPECT_EQ(1001u, v.rate_denominator);
  EXPECT_EQ(30000u, v.rate_numerator);
  EXPECT_EQ(0u, v.word_1096);
  EXPECT_EQ((512 + 128) * line, v.max_frame_size);
  const uint64_t word1116 = v.word_1116;  // a packed field: read by value
  EXPECT_EQ(0u, word1116);
  EXPECT_EQ(720u, v.picture_width);
  EXPECT_EQ(512, v.picture_height);
  EXPECT_EQ(0u, v.byte_1140);
  EXPECT_EQ(line, v.line_pitch);
  EXPECT_EQ(0xEEu, v.config[0]);  // no media type for the IMX formats

  // These formats carry an additional block after the first 40 bytes, and header_size grows from
  // 40 to 252. The block is constant: it states 1280 by 720 and M701 for all three, although the
  // codecs are created at 720 by 480 under different FOURCCs.
  for (uint32_t f : {Mem("M701"), Mem("mpeg"), Fcc("m701")}) {
    SCOPED_TRACE(f);
    auto c = Make(f);
    QLXVIDEO r;
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_EQ(0u, c->GetPrivateData(&r, &size));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    // Values are copied out by byte offset because some are not aligned for their size, such as
    // the 64-bit one at 108.
    auto u32 = [b](size_t o) { uint32_t x; std::memcpy(&x, b + o, 4); return x; };
    auto u64 = [b](size_t o) { uint64_t x; std::memcpy(&x, b + o, 8); return x; };
    EXPECT_EQ(252u, r.header_size);
    EXPECT_EQ(f, r.fourcc);
    EXPECT_EQ(44u, u32(40));
    const uint8_t video[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint8_t mpeg2[16] = {0x26, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                               0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    const uint8_t format[16] = {0xE3, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    EXPECT_EQ(0, std::memcmp(b + 44, video, 16));
    EXPECT_EQ(0, std::memcmp(b + 60, mpeg2, 16));
    EXPECT_EQ(0, std::memcmp(b + 88, format, 16));
    for (size_t o = 76; o < 88; ++o) EXPECT_EQ(0, b[o]) << o;
    EXPECT_EQ(0u, u32(104));
    EXPECT_EQ(136u, u64(108));
    for (size_t o = 116; o < 156; ++o) EXPECT_EQ(0, b[o]) << o;
    EXPECT_EQ(23667u, u64(156));
    for (size_t o = 164; o < 188; ++o) EXPECT_EQ(0, b[o]) << o;
    EXPECT_EQ(40u, u32(188));
    EXPECT_EQ(1280u, u32(192));
    EXPECT_EQ(720u, u32(196));
    // Two 16-bit values read as one little-endian word: 1 in the low half and 24 in the high half.
    EXPECT_EQ(0x00180001u, u32(200));
    EXPECT_EQ(Mem("M701"), u32(204));
    EXPECT_EQ(167424u, u64(208));
    for (size_t o = 216; o < 236; ++o) EXPECT_EQ(0, b[o]) << o;
    EXPECT_EQ(6u, u32(236));
    EXPECT_EQ(4u, u64(240));
    EXPECT_EQ(0u, u64(248));
  }
}

// Receives log text through the context pointer, since the capture callback is a lambda without
// captures. Pieces are appended, so a message delivered in several parts can still be searched as
// a whole.
struct Captured {
  std::string text;
};

TEST(MpgCodecClass, OpensOnlyToCompress) {
  Captured log;
  mvLogSetCapture([](void* ctx, uint32_t, const char* t) { static_cast<Captured*>(ctx)->text += t; }, &log);
  auto codec = Make(Fcc("mx5n"));
  EXPECT_EQ(0u, codec->Open(1));
  // The log prints the FOURCC letters in the reverse of the order given to Fcc, so mx5n appears as
  // n5xm.
  EXPECT_NE(std::string::npos, log.text.find("\nCodec:n5xm-C-MPEG2 ")) << log.text;
  auto decoder = Make(Fcc("mx5n"), 0);
  ASSERT_NE(nullptr, decoder);
  // Creation without the compress flag succeeds; the refusal comes only at Open and again at
  // ConvertFrame. Real buffers are attached for the latter, with 720 * 512 * 2 = 737280 input
  // bytes, so null pointers cannot explain the failure.
  EXPECT_EQ(kFail, decoder->Open(0));
  DFRAME s{}, d{};
  std::vector<uint8_t> in(720 * 512 * 2), out(300000);
  s.buffer = in.data();
  s.buffer_size = s.data_length = static_cast<uint32_t>(in.size());
  d.buffer = out.data();
  d.buffer_size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(kFail, decoder->ConvertFrame(&s, &d));
  // The sink holds the address of the local log, so it is removed while that object still exists
  // and before the factory call below.
  mvLogSetCapture(nullptr, nullptr);
  // Through the factory, a decompressing open of an MPEG-2 FOURCC goes to the MPEG-2 decoder over the media
  // classes, higher up in the table, not to this class.
  MvCodec* ipp = kqcodecOpen(0, Fcc("mx5n"), 0, MV_SELECT_ANY);
  EXPECT_NE(nullptr, ipp);
  // EXPECT_NE does not end the test on failure, so the handle is checked again before it is
  // closed.
  if (ipp) kqcodecClose(ipp);
}

}  // namespace
