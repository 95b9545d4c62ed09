// The AVC-Intra codec class's own rules, with the class linked in and the AVC-Ultra libraries loaded
// from the build: the construction and Open tables, configuration values, the listing, items, colour
// spaces, private data, the encoder format codes with their classes, the error tables, the time-code
// layer against libavutil's, and the 16-bit RGB orders.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/intra/avcintra/avci4k_codec.h"
#include "framework/codec.h"
#include "mirovane/mirovane.h"
#include "platform/avcultra/avcu_formats.h"
#include "platform/config_store.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_order.h"
#include "platform/pixconv/ycbcr_rgb64.h"
#include "platform/timecode/timecode.h"
#include "tests/uncompressed/codec_harness.h"

using unctest::LogCapture;

namespace {

// Checks the AVC-Intra codec class and the time-code and pixel helpers around it against fixed
// tables, libavutil, or a second conversion route. Tests that need an instance get it from Create,
// which goes through RegisterAvciCodec, and delete it themselves. They skip when Absent is true,
// while the missing-library test runs only then; the table, time-code and pixel tests need no
// instance and run either way. The configuration store is shared by the whole process, so the test
// that changes it puts the values back.
constexpr uint32_t F(const char (&s)[5]) {
  // The first character lands in the top byte, so "avc4" gives 0x61766334. Going through uint8_t
  // keeps a negative char from spreading its sign over the higher bytes.
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Stored and Store both work on this key, and codecs read it when they are constructed, so a value
// left changed here affects later tests.
const char* const kKey = "Sternfield\\Codecs\\AVCi4K";

// Asks the registration function for an instance; 0x1000 in the last argument selects compression
// and 0 decompression. The pointer starts as null, so a refusal that leaves it untouched still
// reads as no codec. The caller owns what comes back.
CCodec* Create(uint32_t fourcc, bool compress, uint32_t* result = nullptr) {
  CCodec* c = nullptr;
  const uint32_t r = RegisterAvciCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc,
                                       compress ? 0x1000u : 0u);
  if (result) *result = r;
  return c;
}

// Only the presence of the variable counts: even an empty value marks the run as one without the
// libraries.
bool Absent() { return std::getenv("MVTEST_AVCU_ABSENT") != nullptr; }

// Tries every code in both directions, so a code that should work one way only is also seen to be
// refused the other way.
TEST(AvciClass, ConstructionTableBothWays) {
  if (Absent()) GTEST_SKIP() << "libraries absent in this run";
  struct Row {
    const char* fourcc;
    bool compress, decompress;
  };
  // Thirteen codes compress only, four work both ways, and the last four are refused in both
  // directions. "AVxa" can be constructed here although its Open fails in the next test.
  const Row rows[] = {{"AVxa", true, false}, {"ai12", true, false}, {"ai13", true, false}, {"ai15", true, false},
                      {"ai16", true, false}, {"ai1p", true, false}, {"ai1q", true, false}, {"ai22", true, false},
                      {"ai23", true, false}, {"ai25", true, false}, {"ai26", true, false}, {"ai2p", true, false},
                      {"ai2q", true, false}, {"avLT", true, true},  {"avc4", true, true},  {"xi30", true, true},
                      {"xi48", true, true},  {"ai52", false, false}, {"ai5p", false, false}, {"AVin", false, false},
                      {"apch", false, false}};
  for (const Row& r : rows) {
    for (bool compress : {true, false}) {
      SCOPED_TRACE(std::string(r.fourcc) + (compress ? " compress" : " decompress"));
      // F takes a reference to five chars while the row holds a plain pointer, so the cast views
      // the literal as that array. It holds only for codes of exactly four characters plus the
      // terminator.
      const uint32_t f = F(*reinterpret_cast<const char(*)[5]>(r.fourcc));
      uint32_t result = 0;
      CCodec* c = Create(f, compress, &result);
      const bool want = compress ? r.compress : r.decompress;
      EXPECT_EQ(want, c != nullptr);
      // A refusal has to show twice, as a null pointer and as kCodecFail; a caller may test either
      // one.
      EXPECT_EQ(want ? 0u : kCodecFail, result);
      if (c) {
        // Before any size is set, items 3 and 2 answer width 1920 and height 1080 for each code
        // that constructs, including 720-line ones such as "ai1p".
        EXPECT_EQ(1920u, c->GetItem(3, 0));
        EXPECT_EQ(1080u, c->GetItem(2, 0));
        EXPECT_EQ(2u, static_cast<CAVCI4KCodec*>(c)->last_status());
      }
      // Refused rows arrive here with a null pointer, on which delete does nothing.
      delete c;
    }
  }
}

// Open settles the field mode from the code. The mode is checked on the refused row too, so it has
// to be set even when Open fails.
TEST(AvciClass, OpenSetsFieldModeAndRefusesAVxa) {
  if (Absent()) GTEST_SKIP();
  struct Row {
    const char* fourcc;
    bool compress;
    uint32_t result, field_mode;
  };
  // 0x10000000 is expected for the interlaced codes "ai15", "ai16" and "ai25", and also for "AVxa"
  // and "avLT"; the other rows expect 0x20000000. The format code test passes the same two values
  // to EncoderFormatCode.
  const Row rows[] = {{"AVxa", true, kCodecFail, 0x10000000}, {"ai12", true, 0, 0x20000000},
                      {"ai13", true, 0, 0x20000000},          {"ai15", true, 0, 0x10000000},
                      {"ai16", true, 0, 0x10000000},          {"ai1p", true, 0, 0x20000000},
                      {"ai25", true, 0, 0x10000000},          {"ai2q", true, 0, 0x20000000},
                      {"avLT", false, 0, 0x10000000},         {"avc4", false, 0, 0x20000000},
                      {"xi30", true, 0, 0x20000000},          {"xi48", false, 0, 0x20000000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fourcc);
    const uint32_t f = F(*reinterpret_cast<const char(*)[5]>(r.fourcc));
    CCodec* c = Create(f, r.compress);
    ASSERT_NE(nullptr, c);
    LogCapture log;
    EXPECT_EQ(r.result, c->Open(r.compress ? 1 : 0));
    EXPECT_EQ(r.field_mode, static_cast<CAVCI4KCodec*>(c)->field_mode());
    if (r.result == 0) {
      std::string line = "\nCodec:";
      // The logged code is written from the lowest byte up, so it reads backwards: "ai12" opened
      // for compression must log "Codec:21ia-C-AVCi4k ", with a line break before it and a space
      // after it.
      line += std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)} + "-" + (r.compress ? "C" : "D") +
              "-AVCi4k ";
      EXPECT_TRUE(log.Has(line)) << line;
      // Item 4 reads 24 once the codec is open; the item test below reads 16 from an "ai12" codec
      // that was never opened.
      EXPECT_EQ(24u, c->GetItem(4, 0));
    }
    // Close is also called after a refused Open, so it has to cope with a codec that never opened.
    c->Close();
    delete c;
  }
}

// Reads one value; the last argument 0 means read and 1 means write. The 0xDEAD start value makes
// a read that reports success without filling the variable fail the comparison that follows.
uint32_t Stored(const char* name) {
  uint32_t v = 0xDEAD;
  EXPECT_EQ(0u, kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0)) << name;
  return v;
}

void Store(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

// The steps share one store and depend on their order: each change is undone before the next one,
// so that a refusal can be traced to a single value.
TEST(AvciClass, ConfigurationDefaultsWrittenBackAndZeroRefusesThatDirection) {
  if (Absent()) GTEST_SKIP();
  // Constructing a codec is enough to write the defaults, so this one is deleted at once and the
  // values are read from the store afterwards.
  delete Create(F("avc4"), true);
  EXPECT_EQ(1u, Stored("UsePanasonicEnc"));
  EXPECT_EQ(1u, Stored("UsePanasonicDec"));
  EXPECT_EQ(8u, Stored("MaxCPUS"));
  // Saved: a fresh store reads the same values back from the file.
  kqCFGClose(kKQConfigRoot, 0);
  EXPECT_EQ(8u, Stored("MaxCPUS"));
  // The limit is picked up at construction, so it is stored before the codec is created.
  Store("MaxCPUS", 3);
  CCodec* c = Create(F("avc4"), true);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(3u, static_cast<CAVCI4KCodec*>(c)->max_cpus());
  delete c;
  Store("MaxCPUS", 8);
  // A zero here must block compression alone; the decompressor is created right after to show that
  // the other direction still works.
  Store("UsePanasonicEnc", 0);
  EXPECT_EQ(nullptr, Create(F("avc4"), true));
  c = Create(F("avc4"), false);
  EXPECT_NE(nullptr, c);
  delete c;
  // The encoder switch goes back to 1 before the decoder switch is cleared, otherwise the
  // compressor expected below would be refused too.
  Store("UsePanasonicEnc", 1);
  Store("UsePanasonicDec", 0);
  EXPECT_EQ(nullptr, Create(F("avc4"), false));
  c = Create(F("avc4"), true);
  EXPECT_NE(nullptr, c);
  delete c;
  // Leaves both switches on, since the tests after this one construct codecs in both directions
  // from the same store.
  Store("UsePanasonicDec", 1);
}

// Runs the other way round from its neighbours: it needs the environment variable and a run in
// which the libraries cannot be loaded. Both directions must fail before the log is searched for
// the message.
TEST(AvciClass, MissingLibraryRefusesWithItsMessage) {
  if (!Absent()) GTEST_SKIP() << "run with MVTEST_AVCU_ABSENT and a module path without the libraries";
  LogCapture log;
  uint32_t result = 0;
  EXPECT_EQ(nullptr, Create(F("avc4"), true, &result));
  EXPECT_EQ(kCodecFail, result);
  EXPECT_EQ(nullptr, Create(F("xi48"), false, &result));
  EXPECT_EQ(kCodecFail, result);
  EXPECT_TRUE(log.Has("AVCi-Panasonic no dll's are found"));
}

// Listing needs no libraries, so there is no skip. Entry order is part of what is checked, because
// hosts walk the list by index.
TEST(AvciClass, ListingAnswersFiveSelectorsWithFifteenEntries) {
  struct Entry {
    const char* fourcc;
    const char *name, *description;
  };
  const Entry entries[] = {
      {"ai12", "AVCi-100 1080p25", "AVCi-100 1080p25 4:2:2"},
      {"ai13", "AVCi-100 1080p24/30", "AVCi-100 1080p24/30 4:2:2"},
      {"ai16", "AVCi-100 1080i60", "AVCi-100 1080i60 4:2:2"},
      {"ai15", "AVCi-100 1080i50", "AVCi-100 1080i50 4:2:2"},
      {"ai1p", "AVCi-100 720p60", "AVCi-100 720p60 4:2:2"},
      {"ai1q", "AVCi-100 720p50", "AVCi-100 720p50 4:2:2"},
      {"ai2p", "AVCi-200 720p60", "AVCi-200 720p60 4:2:2"},
      {"ai2q", "AVCi-200 720p50", "AVCi-200 720p50 4:2:2"},
      {"ai22", "AVCi-200 1080p25", "AVCi-200 1080p25 4:2:2"},
      {"ai23", "AVCi-200 1080p30", "AVCi-200 108030 4:2:2"},
      {"ai25", "AVCi-200 1080i50", "AVCi-200 1080i50 4:2:2"},
      {"ai26", "AVCi-200 1080i60", "AVCi-200 1080i60 4:2:2"},
      {"avc4", "AVCi-Intra 2K / 4K", "AVCi-Intra 2K / 4K 4:2:2"},
      {"xi30", "AVCi-300 2K / 4K", "AVCi-300 2K / 4K 4:2:2"},
      {"xi48", "AVCi-400 2K / 4K", "AVCi-400 2K / 4K 4:2:2"},
  };
  // Each of the five selectors must give the identical list.
  for (uint32_t selector : {2u, 73u, 163u, 164u, 198u}) {
    for (uint32_t i = 0; i < 15; ++i) {
      char name[MV_CODEC_NAME_MAX] = "", description[MV_CODEC_DESCRIPTION_MAX] = "";
      uint32_t caps = 0, caps2 = 7;
      // With a null instance pointer the same function lists instead of constructing, and its
      // return value is the entry's code.
      EXPECT_EQ(F(*reinterpret_cast<const char(*)[5]>(entries[i].fourcc)),
                RegisterAvciCodec(selector, i, name, description, &caps, &caps2, nullptr, 0, 0));
      EXPECT_STREQ(entries[i].name, name);
      EXPECT_STREQ(entries[i].description, description);
      EXPECT_EQ(0x10000023u, caps);
    }
    // Index 15 is one past the last entry; kCodecFail is how a host learns that the list has
    // ended.
    EXPECT_EQ(kCodecFail, RegisterAvciCodec(selector, 15, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  }
  // MV_SELECT_ANY is the selector Create uses to construct, yet it lists nothing when no instance
  // pointer is given.
  for (uint32_t selector : {0u, 1u, 3u, 72u, 165u, 199u, MV_SELECT_ANY})
    EXPECT_EQ(kCodecFail, RegisterAvciCodec(selector, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0)) << selector;
}

// Every row gets a fresh codec, so no value set by one row carries over into the next.
TEST(AvciClass, SetItemAndGetItem) {
  if (Absent()) GTEST_SKIP();
  struct Row {
    const char* fourcc;
    bool compress;
    uint32_t item;
    int64_t value;
    uint32_t result;
    // The item read back can differ from the one set. Rows for refused items such as 6 and 7 read
    // the height or width instead, to show that the picture size did not move.
    uint32_t get_item;
    uint64_t got;
  };
  // A result of 0 does not mean that the value was taken as given. "ai1p" stays at 1280x720
  // whatever is set, "avc4" turns height 1100 into 1080 and width 3900 into 3840, and "xi48"
  // raises width 1920 to 2048, while "avLT" keeps even 1000. Item 5 is refused and reads as all
  // ones.
  const Row rows[] = {
      {"ai1p", true, 2, 1080, 0, 2, 720},   {"ai1p", true, 3, 1920, 0, 3, 1280}, {"ai12", true, 2, 720, 0, 2, 1080},
      {"ai22", true, 3, 1280, 0, 3, 1920},  {"avc4", true, 2, 2160, 0, 2, 2160}, {"avc4", true, 2, 576, 0, 2, 720},
      {"avc4", true, 2, 1100, 0, 2, 1080},  {"avc4", true, 3, 4096, 0, 3, 4096}, {"avc4", true, 3, 3900, 0, 3, 3840},
      {"xi48", true, 3, 1920, 0, 3, 2048},  {"xi30", false, 2, 1088, 0, 2, 1080}, {"xi30", false, 2, 2160, 0, 2, 2160},
      {"xi30", false, 3, 4096, 0, 3, 4096}, {"avLT", false, 3, 1440, 0, 3, 1440}, {"avLT", false, 3, 1000, 0, 3, 1000},
      {"ai12", true, 4, 99, 0, 4, 16},      {"ai12", true, 5, 1, kCodecFail, 5, ~uint64_t(0)},
      {"ai12", true, 6, 1, kCodecFail, 2, 1080}, {"ai12", true, 7, 1, kCodecFail, 3, 1920},
      {"ai12", true, 10, 1, kCodecFail, 2, 1080}, {"ai12", true, 11, 1, kCodecFail, 2, 1080},
      {"ai12", true, 17, 1, kCodecFail, 2, 1080}, {"ai12", true, 19, 1, kCodecFail, 2, 1080},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fourcc) + " item " + std::to_string(r.item) + " = " + std::to_string(r.value));
    CCodec* c = Create(F(*reinterpret_cast<const char(*)[5]>(r.fourcc)), r.compress);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(r.result, c->SetItem(r.item, r.value));
    EXPECT_EQ(r.got, c->GetItem(r.get_item, 0));
    delete c;
  }
  // Item 18 asks for a number of threads: 100000 is cut to the processor count, and 2 is kept.
  CCodec* c = Create(F("avc4"), true);
  c->SetItem(18, 100000);
  EXPECT_EQ(kqOSGetNumCpu(0), static_cast<CAVCI4KCodec*>(c)->requested_threads());
  c->SetItem(18, 2);
  EXPECT_EQ(2u, static_cast<CAVCI4KCodec*>(c)->requested_threads());
  delete c;
}

// One codec goes through all the steps, and the return value is the space in force after the call.
// The expected values therefore depend on the order of the rows.
TEST(AvciClass, SetColorSpaceTable) {
  if (Absent()) GTEST_SKIP();
  CCodec* c = Create(F("avc4"), false);
  ASSERT_NE(nullptr, c);
  // An unknown code leaves the previous space standing: 0x12345678 answers 0x52473634 from the
  // step before, and 0xFFFFFFFF answers 0x76323130. Zero is accepted as a value of its own.
  const std::pair<uint32_t, uint32_t> steps[] = {
      {0x32595559, 0x32595559}, {0x32767579, 0x32767579}, {0x59565955, 0x32767579}, {0x76323130, 0x76323130},
      {0x42473634, 0x42473634}, {0x41423634, 0x41423634}, {0x41523634, 0x41523634}, {0x42473438, 0x42473438},
      {0x52473438, 0x52473438}, {0x52473634, 0x52473634}, {0x12345678, 0x52473634}, {0, 0},
      {0x52474266, 0},          {0x76323130, 0x76323130}, {0xFFFFFFFF, 0x76323130}};
  for (const auto& [in, out] : steps) EXPECT_EQ(out, c->SetColorSpace(in)) << std::hex << in;
  delete c;
}

// Covers the size query, the filled block and the checks on a block handed in. The same two opened
// codecs serve throughout.
TEST(AvciClass, PrivateDataTables) {
  if (Absent()) GTEST_SKIP();
  CCodec* enc = Create(F("ai12"), true);
  CCodec* dec = Create(F("avc4"), false);
  ASSERT_TRUE(enc && dec);
  enc->Open(1);
  dec->Open(0);
  uint32_t size = 77;
  // A null block asks for the size only. The variable starts at 77, so both answers, 1428 for the
  // encoder and 0 for the decoder, must really have been written.
  EXPECT_EQ(0x2000000u, enc->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(0x2000000u, dec->GetPrivateData(nullptr, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(kCodecFail, enc->GetPrivateData(nullptr, nullptr));
  QLXVIDEO block;
  // The fill pattern tells fields that the codec writes from those it leaves alone.
  std::memset(&block, 0x5A, sizeof block);
  size = sizeof block;
  EXPECT_EQ(0u, enc->GetPrivateData(&block, &size));
  EXPECT_EQ(1920, block.width);
  EXPECT_EQ(1080, block.height);
  EXPECT_EQ(24, block.bit_count);
  EXPECT_EQ(40u, block.header_size);  // no record before the encoder opens
  EXPECT_EQ(F("ai12"), block.fourcc);
  EXPECT_EQ(0x02u, (block.flags >> 24) & 0xF);
  // Bits 24 to 27 become 2 and the caller's other flag bits survive: 0x5A5A5A5A has to come back
  // as 0x525A5A5A.
  EXPECT_EQ((0x5A5A5A5Au & 0xF2FFFFFFu) | 0x02000000u, block.flags);
  EXPECT_EQ(0, block.config[0]);
  // A block smaller than the record is not written.
  size = 100;
  std::memset(&block, 0x5A, sizeof block);
  EXPECT_NE(0u, enc->GetPrivateData(&block, &size));
  EXPECT_EQ(0x5A5A5A5Au, block.header_size);

  size = 0;
  EXPECT_EQ(0x3000000u, enc->SetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  std::memset(&block, 0, sizeof block);
  // The block is all zero here, so its flags are unacceptable as well. Getting 0xFFFFFFFE for 1427
  // bytes and 0xFFFFFFFD for 1429 shows that the size is judged before the contents.
  size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, enc->SetPrivateData(&block, &size));
  size = 1429;
  EXPECT_EQ(0xFFFFFFFDu, enc->SetPrivateData(&block, &size));
  // At the right size the zero flags are what is refused; setting 0x01000000 below is enough to
  // have the same block accepted.
  size = 1428;
  EXPECT_EQ(0xFFFFFFFCu, enc->SetPrivateData(&block, &size));
  block.flags = 0x01000000;
  EXPECT_EQ(0u, enc->SetPrivateData(&block, &size));
  enc->Close();
  dec->Close();
  delete enc;
  delete dec;
}

// Follows each row from code, raster and rate to a format code, back to the format's properties,
// and on to the class and whether that class fits.
TEST(AvciClass, EncoderFormatCodesAndTheirClasses) {
  struct Row {
    const char* fourcc;
    int w, h;
    // The rate goes in as a whole number, while num and den below are the exact rate expected from
    // the format: 59 stands for 60000/1001 and 23 for 24000/1001.
    uint32_t rate, field_mode, code;
    int fw, fh;
    uint32_t num, den;
    bool interlaced;
    uint32_t avc_class;
    bool fits;
  };
  const uint32_t P = 0x20000000, I = 0x10000000;
  // For interlaced rows the result is the frame rate, also when 50 is passed: "ai25" at 50 gives
  // 25/1. A row may have a valid format code and still not fit its class, as "xi30" at 2048x1080
  // does.
  const Row rows[] = {
      {"ai1p", 1280, 720, 59, P, 40, 1280, 720, 60000, 1001, false, 100, true},
      {"ai1p", 1280, 720, 23, P, 42, 1280, 720, 24000, 1001, false, 100, true},
      {"ai1q", 1280, 720, 50, P, 73, 1280, 720, 50, 1, false, 100, true},  // the table's 200 group
      {"ai2q", 1280, 720, 25, P, 77, 1280, 720, 25, 1, false, 200, true},
      {"ai2p", 1280, 720, 120, P, 76, 1280, 720, 120, 1, false, 200, false},
      {"ai2p", 1280, 720, 100, P, 78, 1280, 720, 100, 1, false, 200, false},
      {"ai12", 1920, 1080, 25, P, 36, 1920, 1080, 25, 1, false, 100, true},
      {"ai12", 1920, 1080, 50, P, 39, 1920, 1080, 50, 1, false, 100, true},
      {"ai13", 1920, 1080, 29, P, 35, 1920, 1080, 30000, 1001, false, 100, true},
      {"ai13", 1920, 1080, 23, P, 69, 1920, 1080, 24000, 1001, false, 100, true},  // 200 group
      {"ai13", 1920, 1080, 59, P, 38, 1920, 1080, 60000, 1001, false, 100, true},
      {"ai15", 1920, 1080, 25, I, 34, 1920, 1080, 25, 1, true, 100, true},
      {"ai16", 1920, 1080, 29, I, 33, 1920, 1080, 30000, 1001, true, 100, true},
      {"ai25", 1920, 1080, 50, I, 66, 1920, 1080, 25, 1, true, 200, true},
      {"ai26", 1920, 1080, 30, I, 65, 1920, 1080, 30000, 1001, true, 200, true},
      {"ai22", 1920, 1080, 25, P, 68, 1920, 1080, 25, 1, false, 200, true},
      {"ai23", 1920, 1080, 29, P, 67, 1920, 1080, 30000, 1001, false, 200, true},
      {"avc4", 2048, 1080, 24, P, 131, 2048, 1080, 24000, 1001, false, 100, true},
      {"xi30", 2048, 1080, 25, P, 132, 2048, 1080, 25, 1, false, 300, false},
      {"xi30", 3840, 2160, 59, P, 150, 3840, 2160, 60000, 1001, false, 300, true},
      {"xi48", 3840, 2160, 25, P, 156, 3840, 2160, 25, 1, false, 480, true},
      {"avc4", 4096, 2160, 23, P, 144, 4096, 2160, 24000, 1001, false, 300, true},
      {"xi48", 4096, 2160, 29, P, 145, 4096, 2160, 30000, 1001, false, 480, true},
      {"xi48", 4096, 2160, 50, P, 149, 4096, 2160, 50, 1, false, 480, true},
      {"xi48", 4096, 2160, 59, P, 148, 4096, 2160, 60000, 1001, false, 480, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fourcc) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + " @" +
                 std::to_string(r.rate));
    const uint32_t f = F(*reinterpret_cast<const char(*)[5]>(r.fourcc));
    const uint32_t code = CAVCI4KCodec::EncoderFormatCode(f, r.w, r.h, r.rate, r.field_mode);
    EXPECT_EQ(r.code, code);
    avcu::Format fmt;
    // Must stop the test on failure, because the lines below read fmt, which has no initial
    // values.
    ASSERT_TRUE(avcu::FormatOfCode(code, &fmt));
    EXPECT_EQ(r.fw, fmt.width);
    EXPECT_EQ(r.fh, fmt.height);
    EXPECT_EQ(r.num, fmt.rate_num);
    EXPECT_EQ(r.den, fmt.rate_den);
    EXPECT_EQ(r.interlaced, fmt.interlaced);
    // The class depends on the height as well as the code: "avc4" is class 100 at 1080 lines and
    // 300 at 2160.
    const uint32_t c = CAVCI4KCodec::ClassOf(f, r.h);
    EXPECT_EQ(r.avc_class, c);
    EXPECT_EQ(r.fits, avcu::ClassFitsFormat(c, fmt));
  }
  // No code: other rasters and rates.
  EXPECT_EQ(0u, CAVCI4KCodec::EncoderFormatCode(F("ai12"), 1920, 1080, 31, 0x20000000));
  // A known raster and rate still give no code when the field mode is neither of the two values.
  EXPECT_EQ(0u, CAVCI4KCodec::EncoderFormatCode(F("ai12"), 1920, 1080, 25, 0));
  EXPECT_EQ(0u, CAVCI4KCodec::EncoderFormatCode(F("avc4"), 3000, 2160, 25, 0x20000000));
  avcu::Format fmt;
  // Zero is what EncoderFormatCode answers for no match, so looking it up has to fail and not
  // yield a format.
  EXPECT_FALSE(avcu::FormatOfCode(0, &fmt));
  EXPECT_FALSE(avcu::FormatOfCode(200, &fmt));
}

// Decoder texts are indexed by the code itself, with 0 and 16 as the unknown codes on either side
// of the named range.
TEST(AvciClass, ErrorTablesTextsAndVerdicts) {
  const char* const dec[] = {"Unknown Error",         "avcuErrNoErrQuickSeekOn",  "avcuErrNoErrNeedReset",
                             "avcuErrUnsupportedPixFmt", "avcuErrUnsupportedProc", "avcuErrMemAlloc",
                             "avcuErrInvalidPtr",     "avcuErrInvalidSourceSize", "avcuErrSPSNotFound",
                             "avcuErrPPSNotFound",    "avcuErrNotSupported",      "avcuErrFailToReset",
                             "avcuErrTimeout Closing Codec", "avcuErrUnexpectedSEI", "avcuErrNotImplemented",
                             "avcuErrUnspecified",    "Unknown Error"};
  for (uint32_t code = 0; code <= 16; ++code) EXPECT_STREQ(dec[code], CAVCI4KCodec::DecoderErrorText(code)) << code;
  struct Enc {
    uint32_t code;
    const char* text;
    int32_t verdict;
  };
  // A verdict of -1 or 0 goes with each text. Codes 1 and 16 have an empty text and verdict 0, and
  // code 15 prints its own number as eight hex digits.
  const Enc enc[] = {{2, "Need Reset", 0},          {3, "Unsupported Pixel Format", -1}, {4, "Unsupported Proc", 0},
                     {5, "Error Memory Allocation", -1}, {6, "Invalid Pointer", -1},    {7, "Invalid Source Size", -1},
                     {8, "SPS not Found", -1},      {9, "PPS not Found", -1},            {10, "Not Supported", -1},
                     {11, "Fail to Reset", 0},      {12, "Error Timeout", -1},           {13, "Unexpected SEI", 0},
                     {14, "Not Implemented", -1},   {15, "Unspecified Error 0000000F", -1}, {16, "", 0}, {1, "", 0}};
  for (const Enc& e : enc) {
    char buffer[64];
    // The returned pointer is compared, not the buffer, so the text need not have been written
    // into the buffer.
    EXPECT_STREQ(e.text, CAVCI4KCodec::EncoderErrorText(e.code, buffer, sizeof buffer)) << e.code;
    EXPECT_EQ(e.verdict, CAVCI4KCodec::EncoderErrorVerdict(e.code)) << e.code;
  }
}

// Compares the project's text with libavutil's for each count at each rate, with and without
// dropped frame numbers.
TEST(AvciTimecode, EqualsLibavutilAtEveryRate) {
  struct Rate {
    uint32_t num, den;
    bool drop;
  };
  const Rate rates[] = {{25, 1, false},          {50, 1, false},          {24000, 1001, false},
                        {30000, 1001, false},    {30000, 1001, true},     {60000, 1001, true},
                        {60000, 1001, false},    {24, 1, false}};
  // The counts sit around the places where drop-frame numbering jumps. At 30000/1001, 1799 is
  // 00:00:59:29 and 1800 is 00:01:00:02; 17982 frames make ten minutes, 107892 an hour and 2589408
  // a full day.
  const uint32_t counts[] = {0, 1, 2, 29, 30, 1799, 1800, 1801, 17982, 17983, 3596, 3597, 3598, 107892, 107891,
                             86399, 2589407, 2589408, 5178816, 123456789};
  for (const Rate& r : rates) {
    for (uint32_t n : counts) {
      AVTimecode tc;
      ASSERT_EQ(0, av_timecode_init(&tc, AVRational{int(r.num), int(r.den)}, r.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0,
                                    0, nullptr));
      // Makes libavutil wrap at 24 hours; without it the counts beyond a day would show hours
      // above 23.
      tc.flags |= AV_TIMECODE_FLAG_24HOURSMAX;
      char theirs[AV_TIMECODE_STR_SIZE];
      av_timecode_make_string(&tc, theirs, int(n));
      std::string expect = theirs;
      // libavutil puts a semicolon before the frame number of drop-frame codes, while the text
      // compared here uses colons throughout.
      for (char& ch : expect)
        if (ch == ';') ch = ':';
      char ours[16];
      ASSERT_TRUE(mvtc::TimecodeText(n, r.num, r.den, r.drop, ours, sizeof ours));
      EXPECT_EQ(expect, ours) << n << " at " << r.num << "/" << r.den << (r.drop ? " drop" : "");
    }
  }
  // The text takes eleven characters and a terminator, so eight bytes have to be refused.
  char small[8];
  EXPECT_FALSE(mvtc::TimecodeText(1, 25, 1, false, small, sizeof small));
  // The size passed here is large enough, so the refusal comes from the zero rate.
  EXPECT_FALSE(mvtc::TimecodeText(1, 0, 1, false, small, 16));
}

// Takes two routes to each word order, directly from v210 and through RGBA and b64a, and requires
// identical bytes. The words are then compared with the plain RGBA picture, so that two routes
// wrong in the same way would still be caught.
TEST(AvciPixconv, SixteenBitOrdersFromV210AndB64a) {
  // A width of 50 is eight v210 groups of six and two pixels more, so the partly filled last group
  // is tested; three rows bring the row distance into play.
  const int w = 50, h = 3;
  const int64_t row = PixconvV210Pitch(w);
  std::vector<uint8_t> v210(size_t(row * h));
  mvtest::Rng rng(9);
  std::vector<uint16_t> y(size_t(w) * h), cb(size_t((w + 1) / 2) * h), cr(cb.size());
  // Luma runs from 64 to 940 and chroma from 64 to 960, the 10-bit video range.
  for (auto& s : y) s = uint16_t(64 + rng.Below(877));
  for (auto& s : cb) s = uint16_t(64 + rng.Below(897));
  for (auto& s : cr) s = uint16_t(64 + rng.Below(897));
  ASSERT_EQ(0, cycbcr_yuv422p10_to_012v(v210.data(), y.data(), cb.data(), cr.data(), w, h, int(row), w * 2,
                                        ((w + 1) / 2) * 2));
  std::vector<uint8_t> rgba(size_t(w) * h * 8), b64a(rgba.size());
  ASSERT_EQ(0, cycbcr_v210ToRGBInt16(rgba.data(), v210.data(), w, h, w * 8, int(row), kMatrixBT709, 0));
  ASSERT_EQ(0, ccnvt_rgba64_b64a(b64a.data(), w * 8, rgba.data(), w * 8, w, h));
  auto le = [](const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); };
  // The b64a words are stored high byte first, unlike those of the other 16-bit buffers here.
  auto be = [](const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); };
  struct Order {
    uint32_t order, bits;
    int idx[4];  // position of R, G, B, A among the written words (-1: absent)
  };
  // Read by position, order 0 is B, G, R, A, order 1 is A, B, G, R, order 2 is R, G, B, A and
  // order 3 is A, R, G, B. The 48-bit forms leave alpha out.
  const Order orders[] = {{0, 64, {2, 1, 0, 3}}, {1, 64, {3, 2, 1, 0}}, {2, 64, {0, 1, 2, 3}}, {3, 64, {1, 2, 3, 0}},
                          {0, 48, {2, 1, 0, -1}}, {2, 48, {0, 1, 2, -1}}};
  for (const Order& o : orders) {
    const int px = int(o.bits / 8);
    std::vector<uint8_t> a(size_t(w) * h * px), b(a.size());
    ASSERT_EQ(0, cycbcr_v210ToRGBInt16Order(a.data(), v210.data(), w, h, w * px, int(row), kMatrixBT709, o.order, o.bits));
    ASSERT_EQ(0, ccnvt_b64a_rgb16(b.data(), w * px, b64a.data(), w * 8, w, h, o.order, o.bits));
    EXPECT_EQ(a, b) << o.order << "/" << o.bits;
    for (int i = 0; i < w * h; ++i) {
      for (int c = 0; c < 4; ++c) {
        if (o.idx[c] < 0) continue;
        // For order 0 at 64 bits, red of pixel 5 is read at byte 40 of the RGBA picture and must
        // equal the word at byte 44 of the result.
        ASSERT_EQ(le(&rgba[size_t(i) * 8 + 2 * c]), le(&a[size_t(i) * px + 2 * o.idx[c]])) << i << " " << c;
      }
    }
  }
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  ASSERT_EQ(0, ccnvt_argb64_rgba32(bgra.data(), w * 4, b64a.data(), w * 8, w, h));
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = &b64a[size_t(i) * 8];
    // Red is the second word of a b64a pixel and the third byte of the result. The division rounds
    // to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
    EXPECT_EQ(uint8_t((be(p + 2) * 255u + 32767) / 65535), bgra[size_t(i) * 4 + 2]);
    EXPECT_EQ(255, bgra[size_t(i) * 4 + 3]);
  }
  // Order 4 and a depth of 32 bits are outside the supported sets, and each alone must be refused
  // with -1.
  EXPECT_EQ(-1, ccnvt_b64a_rgb16(bgra.data(), w * 8, b64a.data(), w * 8, w, h, 4, 64));
  EXPECT_EQ(-1, ccnvt_b64a_rgb16(bgra.data(), w * 8, b64a.data(), w * 8, w, h, 0, 32));
}

}  // namespace
