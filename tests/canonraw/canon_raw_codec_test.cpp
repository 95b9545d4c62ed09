// CJPEG2000CanonCodec against the Canon RAW SDK's test double: the SDK's one initialisation for all live
// codecs (also from eight threads), the device choice, the registry values, the LUT folder search, the
// header pack and process reference, every output form against a reference and FFmpeg, the frame and
// private-data parsers on damaged input, and the errors. Run once more without any SDK
// (MVTEST_CANON_EXPECT=missing): every open then answers all ones.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "colour/canonraw/canon_frame.h"
#include "colour/canonraw/canon_raw_codec.h"
#include "colour/sonyraw/raw_outputs.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/crmsdk/crmsdk_api.h"
#include "platform/log.h"
#include "platform/os_module.h"
#include "tests/canonraw/canon_double.h"
#include "tests/sonyraw/raw_reference.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// The variable is read afresh on each call, and unset or any other text counts as the normal run.
// The fixture skips its tests when this is true and CanonRawMissing skips when it is false, so one
// binary serves both runs.
bool ExpectMissing() {
  const char* e = std::getenv("MVTEST_CANON_EXPECT");
  return e && std::string(e) == "missing";
}

using mvtest::Frame;
using mvtest::LogCapture;

constexpr const char* kKey = "Sternfield\\Codecs\\CanonCRM";

// The codec's own configuration values.
class ConfigScope : public mvtest::ConfigScope {
 public:
  ConfigScope() : mvtest::ConfigScope(kKey) {}
};

// The handle is looked up once and never closed, so the library and the counters in it stay loaded
// after the codecs have let go of it. A failed search is remembered as well: later calls return
// the same null.
void* DoubleHandle() {
  static void* h = [] {
    const std::string path = mvFindModule(kCrmSdkLibraryName);
    // RTLD_LOCAL keeps the library's symbols out of the global scope, which is why the control
    // functions are fetched with dlsym rather than called by name.
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return h;
}
// Null comes back when the library was not found or has no crmDoubleControl. The tests use the
// result unchecked, which holds because ResetDouble has already asserted the handle in SetUp.
CrmDoubleControl* Control() {
  void* h = DoubleHandle();
  auto get = h ? reinterpret_cast<crmDoubleControl_t>(dlsym(h, "crmDoubleControl")) : nullptr;
  return get ? get() : nullptr;
}
void ResetDouble() {
  void* h = DoubleHandle();
  // A fatal failure here, reached from SetUp, makes gtest skip the test body, so no test goes on
  // to use a null Control().
  ASSERT_NE(h, nullptr);
  reinterpret_cast<crmDoubleReset_t>(dlsym(h, "crmDoubleReset"))();
}

struct Codec : mvtest::SizedCodec {
  using SizedCodec::SizedCodec;
  // The cast gives null both when the open failed and when the factory chose another class, so one
  // check on canon() covers the two.
  CJPEG2000CanonCodec* canon() const { return dynamic_cast<CJPEG2000CanonCodec*>(c); }
};

// The tests index the result as four 16-bit values per pixel in the order R, G, B, A, so it must
// hold w * h * 4 values.
std::vector<uint16_t> Picture(int w, int h, uint32_t seed) { return mvtest::NaturalPictureRgb16(w, h, seed, 0, true); }

// Wraps the picture in a test frame and converts it once. The size given here goes into the frame
// header and may differ from the size the codec was opened with. The frame number matters when one
// codec gets several frames, since a gap makes it start a new process reference.
uint32_t Develop(Codec& codec, const std::vector<uint16_t>& rgba, int w, int h, Frame* out, uint32_t number = 0) {
  Frame in(CanonTestFrame(uint32_t(w), uint32_t(h), rgba.data()));
  in.frame.header.frame_number = number;
  return codecConvert(codec.c, &in.frame, &out->frame);
}

class CanonRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the double is not touched in the run that has none.
    if (ExpectMissing()) GTEST_SKIP() << "run without the SDK";
    ResetDouble();
  }
  // As a fixture member this outlives the codecs declared in a test body, which are destroyed
  // before it.
  ConfigScope config_;
};

TEST(CanonRawMissing, EveryOpenAnswersAllOnes) {
  if (!ExpectMissing()) GTEST_SKIP() << "the double is present";
  ConfigScope config;
  EXPECT_EQ(kqcodecOpen(0, kCanonCRAW, 0, MV_SELECT_ANY), nullptr);
  EXPECT_EQ(kqcodecOpen(0, kCanonCraw, 0, MV_SELECT_ANY), nullptr);
  CCodec* out = nullptr;
  // Without the SDK the registration still succeeds and hands over an object; only its Open
  // reports the failure. The caller owns that object, hence the delete.
  ASSERT_EQ(RegisterCanonRawCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &out, kCanonCRAW, 0), 0u);
  EXPECT_EQ(out->Open(0), kCodecFail);
  delete out;
}

TEST(CanonRawRegistration, Listing) {
  char name[256], description[256];
  // caps2 starts at 1 so that the expected 0 proves the call wrote it.
  uint32_t caps = 0, caps2 = 1;
  // With a null output pointer the call only lists: it fills in the names and capabilities and
  // returns the code. Selector 2 gives the plain name, MV_SELECT_ANY the one with "Std " in front.
  EXPECT_EQ(RegisterCanonRawCodec(2, 0, name, description, &caps, &caps2, nullptr, 0, 0), kCanonCRAW);
  EXPECT_STREQ(name, "JPEG2000");
  EXPECT_STREQ(description, "Canon CRM");
  EXPECT_EQ(caps, 0x10000023u);
  EXPECT_EQ(caps2, 0u);
  EXPECT_EQ(RegisterCanonRawCodec(MV_SELECT_ANY, 0, name, description, &caps, &caps2, nullptr, 0, 0), kCanonCRAW);
  EXPECT_STREQ(name, "Std JPEG2000");
  // Index 1 is past the single entry, which ends the listing with kCodecFail.
  EXPECT_EQ(RegisterCanonRawCodec(2, 1, name, description, &caps, &caps2, nullptr, 0, 0), kCodecFail);
  CCodec* out = nullptr;
  // A code this codec does not handle must fail and leave the output pointer null, so the caller
  // has nothing to delete.
  EXPECT_EQ(RegisterCanonRawCodec(2, 0, nullptr, nullptr, nullptr, nullptr, &out, 0x584F434Eu, 0), kCodecFail);
  EXPECT_EQ(out, nullptr);
  // The factory's listing holds the entry once, after the Bayer codec's.
  int found = 0;
  // The listing ends at the first all-ones answer; the bound of 400 only stops the loop if that
  // answer never comes.
  for (uint32_t i = 0; i < 400; ++i) {
    const uint32_t f = codecInfo(MV_SELECT_ANY, i, name, description, &caps, &caps2);
    if (f == 0xFFFFFFFFu) break;
    if (f == kCanonCRAW && std::string(description) == "Canon CRM") ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(CanonRaw, FactoryOpensTheClassAndAnnouncesIt) {
  // The capture must exist before the codec is opened, or a line logged during the open would be
  // missed.
  LogCapture log;
  {
    Codec c(kCanonCRAW, 64, 32, 0);
    ASSERT_NE(c.canon(), nullptr);
    EXPECT_EQ(codecGetItem(c.c, MV_ITEM_BIT_DEPTH, 0), 24u);
  }
  EXPECT_TRUE(log.Has("\nCodec:CRAW-D-CanonRAW ")) << log.text();
}

TEST_F(CanonRaw, TwoCodecsInitialiseOnceAndTerminateOnce) {
  {
    // The two spellings of the code share one SDK initialisation, so the count stays at 1 with
    // both codecs alive.
    Codec a(kCanonCRAW, 64, 32, 0), b(kCanonCraw, 64, 32, 0);
    ASSERT_NE(a.canon(), nullptr);
    ASSERT_NE(b.canon(), nullptr);
    EXPECT_EQ(Control()->initialised.load(), 1);
    EXPECT_EQ(Control()->terminated.load(), 0);
  }
  EXPECT_EQ(Control()->initialised.load(), 1);
  // The SDK is terminated when the last codec closes, once and not once per codec.
  EXPECT_EQ(Control()->terminated.load(), 1);
  // After the last one is gone the next codec initialises again.
  {
    Codec a(kCanonCRAW, 64, 32, 0);
    EXPECT_EQ(Control()->initialised.load(), 2);
  }
  EXPECT_EQ(Control()->terminated.load(), 2);
}

TEST_F(CanonRaw, EightThreadsCreatingAndDestroying) {
  // The delay widens the window in which another thread can arrive during an initialise. It is a
  // plain int, so it has to be set before the threads start.
  Control()->initialise_delay_ms = 2;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        MvCodec* c = kqcodecOpen(0, kCanonCRAW, 0, MV_SELECT_ANY);
        if (c) {
          ++opened;
          kqcodecClose(c);
        }
      }
    });
  for (auto& t : threads) t.join();
  // 8 threads times 20 rounds is 160 opens, and not one may fail because another thread was
  // initialising or terminating at that moment.
  EXPECT_EQ(opened.load(), 160);
  EXPECT_EQ(Control()->overlapping.load(), 0);
  EXPECT_EQ(Control()->live_sdk.load(), 0);
  // How often the SDK is initialised depends on how the codec lifetimes overlap, from 1 up to 160
  // times. What is fixed is that initialise and terminate balance and never overlap.
  EXPECT_GE(Control()->initialised.load(), 1);
  EXPECT_EQ(Control()->initialised.load(), Control()->terminated.load());
}

TEST_F(CanonRaw, FailedInitialisationFailsEveryOpenAndNobodyHangs) {
  LogCapture log;
  std::snprintf(Control()->fail_call, sizeof Control()->fail_call, "CrmInitializeSDK");
  Control()->fail_status = 0x1234;
  std::snprintf(Control()->fail_text, sizeof Control()->fail_text, "no licence");
  // The delay lets other threads arrive while the failing initialise is still running. They have
  // to be released with a failure too, otherwise the joins below would never return.
  Control()->initialise_delay_ms = 5;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i)
        if (MvCodec* c = kqcodecOpen(0, kCanonCRAW, 0, MV_SELECT_ANY)) {
          ++opened;
          kqcodecClose(c);
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), 0);
  // An initialise that failed must not be paired with a terminate.
  EXPECT_EQ(Control()->terminated.load(), 0);
  EXPECT_TRUE(log.Has("\n CRM Error CrmInitializeSDK no licence 0x00001234")) << log.text();
}

TEST_F(CanonRaw, ExceptionInInitialisation) {
  LogCapture log;
  Control()->throw_in_initialise = true;
  // The exception stops inside the open, which answers null instead of letting it through to the
  // caller.
  EXPECT_EQ(kqcodecOpen(0, kCanonCRAW, 0, MV_SELECT_ANY), nullptr);
  EXPECT_TRUE(log.Has("\nException initializing CrmSDK")) << log.text();
  Control()->throw_in_initialise = false;
  // The failed attempt must not leave the shared state marked as initialised or busy: the next
  // open has to try again and succeed.
  Codec c(kCanonCRAW, 64, 32, 0);
  EXPECT_NE(c.canon(), nullptr);
}

TEST_F(CanonRaw, DeviceChoice) {
  struct Row {
    uint32_t cuda, opencl, allow_cuda, allow_opencl, kind;
  };
  // Kind 2 is CUDA, 4 is OpenCL and 1 is neither. CUDA wins when it is both present and allowed,
  // then OpenCL under the same condition. In the third row one CUDA device is present but not
  // allowed, so the three OpenCL devices give 4; in the second row CUDA is barred and no OpenCL
  // device exists, which gives 1.
  const Row rows[] = {{1, 1, 1, 1, 2}, {2, 0, 0, 1, 1}, {1, 3, 0, 1, 4}, {0, 1, 1, 1, 4},
                      {0, 1, 1, 0, 1}, {0, 0, 1, 1, 1}, {1, 0, 1, 0, 2}};
  const auto rgba = Picture(32, 8, 1);
  for (const Row& r : rows) {
    ResetDouble();
    Control()->cuda_gpus = r.cuda;
    Control()->opencl_gpus = r.opencl;
    // Both settings are in place before the codec is created, because the choice is already
    // readable on the freshly opened codec.
    config_.Set("AllowCuda", r.allow_cuda);
    config_.Set("AllowOpenCL", r.allow_opencl);
    Codec c(kCanonCRAW, 32, 8, rawout::kBG64);
    ASSERT_NE(c.canon(), nullptr);
    EXPECT_EQ(c.canon()->device_kind(), r.kind) << r.cuda << r.opencl << r.allow_cuda << r.allow_opencl;
    Frame out(32 * 8 * 8);
    ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
    EXPECT_EQ(Control()->device_kind, r.kind);
    EXPECT_EQ(Control()->process_parameter, 3u);
  }
}

TEST_F(CanonRaw, RegistryValuesAndWriteBack) {
  {
    config_.Set("DecodeQuality", 3);
    Codec c(kCanonCRAW, 32, 8, 0);
    // A configured 3 is not taken as it stands: the codec reports 2.
    EXPECT_EQ(c.canon()->decode_quality(), 2u);
    // These steps build on one another: 5 moves the value from 2 to 1, 4 moves it back to 2, 0
    // leaves it reading 2, and 1 ends at 1.
    codecSetItem(c.c, 30, 5);
    EXPECT_EQ(c.canon()->decode_quality(), 1u);
    codecSetItem(c.c, 30, 4);
    EXPECT_EQ(c.canon()->decode_quality(), 2u);
    codecSetItem(c.c, 30, 0);
    EXPECT_EQ(c.canon()->decode_quality(), 2u);
    codecSetItem(c.c, 30, 1);
    EXPECT_EQ(c.canon()->decode_quality(), 1u);
  }
  config_.Set("DecodeQuality", 1);
  {
    Codec c(kCanonCRAW, 32, 8, rawout::kBG64);
    EXPECT_EQ(c.canon()->decode_quality(), 1u);
    const auto rgba = Picture(32, 8, 2);
    Frame out(32 * 8 * 8);
    ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
    // The double recorded this value, so the setting is shown to reach the SDK and not just the
    // codec's own accessor.
    EXPECT_EQ(Control()->decode_quality, 1u);
    EXPECT_EQ(Control()->colour_temperature, 3200u);
  }
  // The configuration is closed before the file is read, so that the text below is what was
  // written out.
  kqCFGClose(0xFFFFFFFFu, 1);
  std::ifstream file(config_.path());
  std::stringstream text;
  text << file.rdbuf();
  // The test itself sets DecodeQuality alone; the other entries must appear in the file without
  // it. LUTFolders is looked for by name only, with no value expected.
  for (const char* line : {"AllowOpenCL=dword:00000001", "AllowCuda=dword:00000001", "AllowIntel=dword:00000001",
                           "DecodeQuality=dword:00000001", "LUTFolders="})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
}

TEST_F(CanonRaw, Items) {
  // The negative height is kept as a size without its sign: the height item answers 360.
  Codec c(kCanonCRAW, 640, -360, 0);
  EXPECT_EQ(codecGetItem(c.c, MV_ITEM_HEIGHT, 0), 360u);
  EXPECT_EQ(codecGetItem(c.c, MV_ITEM_WIDTH, 0), 640u);
  EXPECT_EQ(codecGetItem(c.c, 6, 0), 5000u);
  EXPECT_EQ(codecSetItem(c.c, 6, 77), 0u);
  EXPECT_EQ(codecGetItem(c.c, 6, 0), 77u);
  // This item is set in one unit and answered in another: setting 25 returns 25000, while reading
  // it back gives 25.
  EXPECT_EQ(codecSetItem(c.c, 7, 25), 25000u);
  EXPECT_EQ(codecGetItem(c.c, 7, 0), 25u);
  // Just the low part of the value counts: 0x10030 is answered as 0x30, which is 48 bits.
  EXPECT_EQ(codecSetItem(c.c, MV_ITEM_BIT_DEPTH, 0x10030), 0x30u);
  // A refused set answers 32-bit all ones, while the refused get below answers all ones in 64
  // bits.
  EXPECT_EQ(codecSetItem(c.c, 10, 1), 0xFFFFFFFFu);
  EXPECT_EQ(codecSetItem(c.c, 33, 1), 0xFFFFFFFFu);
  EXPECT_EQ(codecSetItem(c.c, 12, 1), 0xFFFFFFFFu);
  EXPECT_EQ(codecGetItem(c.c, 12, 0), ~uint64_t(0));
}

TEST_F(CanonRaw, ColourSpaces) {
  Codec c(kCanonCRAW, 32, 8, 0);
  struct Row {
    uint32_t in, out;
  };
  // The answer is the form the codec will deliver: the same code if it is accepted, another one if
  // it is replaced, 0 if it is refused. The three ACES-like codes beginning 0x4143 all end at
  // 0x41435332. One codec takes all rows in turn, so an earlier choice must not affect a later
  // answer.
  const Row rows[] = {{0x59565955u, 0x32767579u}, {0x32767579u, 0x32767579u}, {0x666C3136u, 0x666C3136u},
                      {0x58593634u, 0x58593634u}, {0x42473634u, 0x42473634u}, {0x52473438u, 0x52473438u},
                      {0x76323130u, 0x76323130u}, {0x58593438u, 0x58593438u}, {3, 3},
                      {24, 24},                   {0x41435331u, 0x41435332u}, {0x41436374u, 0x41435332u},
                      {0x41437078u, 0x41435332u}, {0x42524741u, 0},           {0x41523634u, 0}};
  for (const Row& r : rows) EXPECT_EQ(codecSetColorSpace(c.c, r.in), r.out) << std::hex << r.in;
}

TEST_F(CanonRaw, PrivateData) {
  Codec c(kCanonCRAW, 320, 240, 0);
  uint32_t size = 7;
  // A null record is a size query: the needed 1428 bytes overwrite whatever the size held.
  EXPECT_EQ(codecSetPrivateData(c.c, nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  QLXVIDEO r{};
  size = 1000;
  // 1000 bytes cannot hold the 1428-byte record, so it is refused before it is taken over.
  EXPECT_EQ(codecSetPrivateData(c.c, &r, &size), 0xFFFFFFFEu);
  r.flags = 0x0F000001u;
  r.width = 320;
  size = sizeof r;
  EXPECT_EQ(codecSetPrivateData(c.c, &r, &size), 0u);
  EXPECT_EQ(c.canon()->record_flags(), 0x0F000001u);
  QLXVIDEO out{};
  // The caller's flags go into the result: 0x0D000010 comes back as 0x02000010, so the low 0x10
  // survives while the 0x0D000000 bits do not.
  out.flags = 0x0D000010u;
  size = sizeof out;
  EXPECT_EQ(codecGetPrivateData(c.c, &out, &size), 0u);
  EXPECT_EQ(out.flags, 0x02000010u);
  EXPECT_EQ(out.bit_count, 24u);
  EXPECT_EQ(out.fourcc, kCanonCRAW);
  EXPECT_EQ(out.width, 320);
  size = 9;
  // Unlike the set call, a get without a record reports a size of 0, and without a size pointer it
  // fails.
  EXPECT_EQ(codecGetPrivateData(c.c, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(codecGetPrivateData(c.c, nullptr, nullptr), 0xFFFFFFFFu);
  // A codestream header after the record is parsed into the marker and image-size tables.
  std::vector<uint8_t> data(sizeof r);
  std::memcpy(data.data(), &r, sizeof r);
  // A segment's length counts its own two bytes, so 0x0006 after FF 51 means four bytes of
  // payload: the words 0x1234 and 0xFF00. That FF 00 is data and must not be read as a marker. FF
  // 4F and FF 93 carry no length. Parsing ends at FF 93, so the FF 60 after it is not counted and
  // four markers remain.
  const uint8_t head[] = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x06, 0x12, 0x34, 0xFF, 0x00,
                          0xFF, 0x52, 0x00, 0x04, 0xAB, 0xCD, 0xFF, 0x93, 0xFF, 0x60};
  data.insert(data.end(), head, head + sizeof head);
  size = uint32_t(data.size());
  EXPECT_EQ(codecSetPrivateData(c.c, data.data(), &size), 0u);
  const CanonHeaderTables& t = c.canon()->header_tables();
  ASSERT_EQ(t.marker_count, 4);
  EXPECT_EQ(t.markers[1].marker, 0xFF51);
  EXPECT_EQ(t.markers[1].length, 6);
  ASSERT_EQ(t.size_word_count, 2);
  EXPECT_EQ(t.size_words[0], 0x1234);
  EXPECT_EQ(t.size_words[1], 0xFF00);
  EXPECT_EQ(t.markers[2].marker, 0xFF52);
  EXPECT_EQ(t.markers[3].marker, 0xFF93);
}

TEST(CanonParsers, FrameBlocksAreCheckedAgainstTheData) {
  // The frame is 4 + 12 + 4 + 4 + 64 = 88 bytes; the picture takes 4 * 2 * 8 = 64 of them and
  // stays zero because no pixels are given.
  std::vector<uint8_t> f = CanonTestFrame(4, 2, nullptr);
  CanonFrameBlocks b;
  ASSERT_TRUE(CanonSplitFrame(f.data(), f.size(), &b));
  EXPECT_EQ(b.header_length, 12u);
  EXPECT_EQ(b.second_length, 4u);
  EXPECT_EQ(b.image_length, 64u);
  struct Row {
    uint32_t header, second;
    size_t size;
  };
  // The two huge lengths would wrap round in 32-bit sums and then look small. A header of 84 bytes
  // ends exactly at the end of the data and leaves no room for the second length. A size of 19
  // cuts that length word one byte short, since it ends at 20, and 3 cuts the first one.
  const Row bad[] = {{0xFFFFFFFFu, 4, f.size()}, {12, 0xFFFFFFF0u, f.size()}, {uint32_t(f.size() - 4), 0, f.size()},
                     {12, 4, 19}, {12, 4, 3}};
  for (const Row& r : bad) {
    std::vector<uint8_t> g = f;
    PutBe32(g.data(), r.header);
    // The second length sits at offset 16 only while the header is 12 bytes long, so the other
    // rows leave that place alone.
    if (r.header == 12) PutBe32(g.data() + 16, r.second);
    EXPECT_FALSE(CanonSplitFrame(g.data(), r.size, &b)) << r.header << " " << r.second << " " << r.size;
  }
  // 24 bytes are exactly the two blocks and their length words, so the image part is empty, which
  // the splitter accepts.
  EXPECT_TRUE(CanonSplitFrame(f.data(), 24, &b));  // no image data: the SDK refuses it
  EXPECT_EQ(b.image_length, 0u);
}

TEST(CanonParsers, HeaderParserStaysInsideItsData) {
  CanonMarkerEntry markers[kCanonMarkerEntries];
  uint16_t words[kCanonSizeWords];
  // The parser fills arrays that belong to the caller, so it has to stop storing when they are
  // full.
  CanonHeaderTables t{markers, words};
  // A segment longer than the data, a length word cut off, a length below 2.
  const std::vector<std::vector<uint8_t>> bad = {
      {0xFF, 0x51, 0x00, 0x40, 0x00}, {0xFF, 0x51, 0x00}, {0xFF, 0x52, 0x00, 0x01}};
  // A length includes its own two bytes, so anything below 2 would move the parser back into the
  // length word instead of past it.
  for (const auto& d : bad) EXPECT_EQ(CanonParseHeader(d.data(), d.size(), &t), -1);
  // More than 50 segments and a longer image-size segment: the tables keep their first entries.
  std::vector<uint8_t> many;
  // 0x42 is 66: two bytes for the length and 64 of payload, which the next loop supplies as 32
  // words.
  many.insert(many.end(), {0xFF, 0x51, 0x00, 0x42});
  for (int i = 0; i < 32; ++i) many.insert(many.end(), {uint8_t(i), uint8_t(i)});
  // Length 2 means a segment with no payload, so these 60 and the one above make 61.
  for (int i = 0; i < 60; ++i) many.insert(many.end(), {0xFF, 0x64, 0x00, 0x02});
  // The return value counts all the segments passed, 61, even though the marker table stops
  // filling at its capacity.
  EXPECT_EQ(CanonParseHeader(many.data(), many.size(), &t), 61);
  EXPECT_EQ(t.marker_count, kCanonMarkerEntries);
  EXPECT_EQ(t.size_word_count, kCanonSizeWords);
  // Three bytes hold a marker and half a length word, which is an error. A single byte holds no
  // whole marker, so the parser just finds nothing and returns 0.
  EXPECT_EQ(CanonParseHeader(many.data(), 3, &t), -1);
  EXPECT_EQ(CanonParseHeader(many.data(), 1, &t), 0);
}

TEST_F(CanonRaw, SizeClassesAndHeaderPack) {
  // The class changes directly above 4096 and again at 5000 itself, so both sides of each boundary
  // are checked.
  EXPECT_EQ(CanonSizeClass(4096), 1u);
  EXPECT_EQ(CanonSizeClass(4097), 2u);
  EXPECT_EQ(CanonSizeClass(4999), 2u);
  EXPECT_EQ(CanonSizeClass(5000), 3u);
  const auto rgba = Picture(16, 4, 3);
  for (uint32_t width : {4096u, 4097u, 5000u}) {
    ResetDouble();
    // The codec is opened with the large width while the frame stays at 16 by 4, which shows that
    // the size class follows the opened size and lets a small buffer do.
    Codec c(kCanonCRAW, int(width), 4, rawout::kBG64);
    Frame out(16 * 4 * 8);
    ASSERT_EQ(Develop(c, rgba, 16, 4, &out), 0u);
    EXPECT_EQ(Control()->size_class, CanonSizeClass(width));
    EXPECT_EQ(Control()->header_packs, 1);
    // The pack receives the three parts of the frame without their length words: 12 bytes, 4 bytes
    // and 16 * 4 * 8 = 512 bytes of picture.
    EXPECT_EQ(Control()->header_lengths[0], 12u);
    EXPECT_EQ(Control()->header_lengths[1], 4u);
    EXPECT_EQ(Control()->header_lengths[2], 16u * 4 * 8);
    EXPECT_EQ(std::memcmp(Control()->header_first[1], "SCND", 4), 0);
  }
}

TEST_F(CanonRaw, SkippedFrameReleasesTheReferenceAndPrimesAgain) {
  const auto rgba = Picture(16, 4, 4);
  Codec c(kCanonCRAW, 16, 4, rawout::kBG64);
  Frame out(16 * 4 * 8);
  // Consecutive numbers keep one process reference: only the first frame enqueues an image, yet
  // each of the three fetches one.
  for (uint32_t n : {10u, 11u, 12u}) ASSERT_EQ(Develop(c, rgba, 16, 4, &out, n), 0u);
  EXPECT_EQ(Control()->refs_created, 1);
  EXPECT_EQ(Control()->enqueued, 1);
  EXPECT_EQ(Control()->got, 3);
  // The jump from 12 to 20 breaks the sequence, so the old reference is released and a new one is
  // created and primed with its own enqueue.
  ASSERT_EQ(Develop(c, rgba, 16, 4, &out, 20), 0u);
  EXPECT_EQ(Control()->refs_released, 1);
  EXPECT_EQ(Control()->refs_created, 2);
  EXPECT_EQ(Control()->enqueued, 2);
  EXPECT_EQ(Control()->dequeued, 2);
  // The header pack does not belong to the process reference and is kept across the jump.
  EXPECT_EQ(Control()->header_packs, 1);
}

TEST_F(CanonRaw, OutputFormsAndTheirPictures) {
  const int w = 1280, h = 24;
  const size_t pixels = size_t(w) * h;
  const auto rgba = Picture(w, h, 5);
  struct Row {
    uint32_t fourcc, bits, components, pitch, format;
    size_t bytes;
  };
  // bits, components, pitch and format are what the SDK is asked for; bytes is what the codec
  // hands out. For kACS2, kYuv2 and kV210 the SDK delivers 16-bit RGBA and the codec converts it.
  // A kV210 line is padded to whole groups of 48 pixels at 128 bytes: 1280 pixels need 27 groups,
  // or 3456 bytes.
  const Row rows[] = {{rawout::kRG48, 16, 3, uint32_t(w * 6), 1, pixels * 6},
                      {rawout::kFl16, 16, 3, uint32_t(w * 6), 65, pixels * 6},
                      {rawout::kBG64, 16, 4, uint32_t(w * 8), 19, pixels * 8},
                      {rawout::kACS2, 16, 4, uint32_t(w * 8), 19, pixels * 8},
                      {rawout::kYuv2, 16, 4, uint32_t(w * 8), 19, pixels * 2},
                      {rawout::kV210, 16, 4, uint32_t(w * 8), 19, 3456u * h},
                      {0, 8, 3, uint32_t(w * 3), 1, pixels * 3},
                      {24, 8, 3, uint32_t(w * 3), 1, pixels * 3}};
  for (const Row& r : rows) {
    ResetDouble();
    Codec c(kCanonCRAW, w, h, r.fourcc);
    // The 0x5A fill makes bytes the codec did not write show up in the comparisons.
    Frame out(r.bytes, 0x5A);
    ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u) << std::hex << r.fourcc;
    EXPECT_EQ(Control()->bits, r.bits);
    EXPECT_EQ(Control()->components, r.components);
    EXPECT_EQ(Control()->pitch, r.pitch);
    EXPECT_EQ(Control()->format, r.format);
    // The temporary image memory must be freed by the end of the call; a second live allocation
    // would mean it was kept.
    EXPECT_EQ(Control()->allocations_live, 1) << "only the header buffer stays";
    EXPECT_EQ(out.frame.data_length, r.bytes);
    EXPECT_EQ(out.frame.flags & 0x10020000u, 0x10020000u);
    const uint8_t* o = out.bytes.data();
    switch (r.fourcc) {
      case rawout::kRG48:
        // The index skips alpha: i = 5 is the blue of the second pixel and maps to 5 / 3 * 4 + 5 %
        // 3 = 6 in the RGBA source.
        for (size_t i = 0; i < pixels * 3; ++i) ASSERT_EQ(reinterpret_cast<const uint16_t*>(o)[i], rgba[i / 3 * 4 + i % 3]);
        break;
      case rawout::kFl16:
        // Half floats may differ by one step from the reference, because the result depends on how
        // the scaling by 65535 is rounded.
        for (size_t i = 0; i < pixels * 3; ++i)
          ASSERT_LE(rawtest::HalfUlps(reinterpret_cast<const uint16_t*>(o)[i], rawtest::ReferenceHalf(rgba[i / 3 * 4 + i % 3] / 65535.0)), 1);
        break;
      case rawout::kBG64: EXPECT_EQ(std::memcmp(o, rgba.data(), pixels * 8), 0); break;
      case rawout::kACS2: EXPECT_LE(rawtest::AcesUlps(o, rgba.data(), pixels), 1); break;
      case rawout::kYuv2: {
        const int worst = rawtest::Yuv2DecodedAgainstFfmpeg(o, rgba.data(), w, h);
        // A negative result counts as a failure here and is not mistaken for a small difference.
        EXPECT_GE(worst, 0);
        EXPECT_LE(worst, 1);
        break;
      }
      case rawout::kV210: {
        const int worst = rawtest::V210AgainstFfmpeg(o, r.bytes, rgba.data(), w, h);
        EXPECT_GE(worst, 0);
        EXPECT_LE(worst, 2);
        break;
      }
      default:
        // The 8-bit value is rounded to nearest, not cut off: 128 gives (32640 + 32767) / 65535 =
        // 0, while 129 gives 65662 / 65535 = 1. The largest product, 65535 * 255, still fits in 32
        // bits.
        for (size_t i = 0; i < pixels * 3; ++i) ASSERT_EQ(o[i], uint8_t((rgba[i / 3 * 4 + i % 3] * 255u + 32767) / 65535));
        break;
    }
  }
}

TEST_F(CanonRaw, DestinationTooSmallWritesNothing) {
  const int w = 64, h = 8;
  const auto rgba = Picture(w, h, 6);
  for (uint32_t f : {rawout::kRG48, rawout::kBG64, rawout::kV210, rawout::kYuv2, 0u}) {
    Codec c(kCanonCRAW, w, h, f);
    const size_t need = f == rawout::kRG48 ? w * h * 6 : f == rawout::kBG64 ? w * h * 8 : f == rawout::kV210 ? 128 * h
                        : f == rawout::kYuv2 ? w * h * 2 : w * h * 3;
    // For kRG48 the picture takes 64 * 8 * 6 = 3072 bytes, so 3071 are offered.
    Frame out(need - 1, 0xA5);
    EXPECT_EQ(Develop(c, rgba, w, h, &out), kCodecFail) << std::hex << f;
    // An untouched fill shows that the size is checked before the first byte is written, not when
    // the data runs out.
    for (uint8_t b : out.bytes) ASSERT_EQ(b, 0xA5);
  }
}

TEST_F(CanonRaw, OverrunningFramesFail) {
  const auto rgba = Picture(16, 4, 7);
  Codec c(kCanonCRAW, 16, 4, rawout::kBG64);
  Frame good(CanonTestFrame(16, 4, rgba.data()));
  // The second value is the length of the whole frame, which looks plausible by itself but
  // overruns once the four bytes of its own length word are added.
  for (uint32_t header : {0xFFFFFF00u, uint32_t(good.bytes.size())}) {
    Frame bad(good.bytes);
    PutBe32(bad.bytes.data(), header);
    Frame out(16 * 4 * 8);
    EXPECT_EQ(codecConvert(c.c, &bad.frame, &out.frame), kCodecFail);
  }
  // Both frames have to be turned down by the codec's own parser, before a header pack is made
  // from them.
  EXPECT_EQ(Control()->header_packs, 0);
}

TEST_F(CanonRaw, FailedCallsLogTheErrorLine) {
  const auto rgba = Picture(16, 4, 8);
  struct Row {
    const char* call;
    const char* line;
  };
  // The expected lines for the two image calls also carry the buffer's name, tmpBuffer, between
  // the call and the SDK's text.
  const Row rows[] = {{"CrmCreateProcessRef", "\n CRM Error CrmCreateProcessRef broken 0x00000042"},
                      {"CrmGetImage", "\n CRM Error CrmGetImage tmpBuffer broken 0x00000042"},
                      {"CrmEnqueueImage", "\n CRM Error CrmEnqueueImage tmpBuffer broken 0x00000042"},
                      {"CrmCreateHeaderPack", "\n CRM Error CrmCreateHeaderPack broken 0x00000042"}};
  for (const Row& r : rows) {
    ResetDouble();
    LogCapture log;
    Codec c(kCanonCRAW, 16, 4, rawout::kBG64);
    // The failure is switched on after the codec is open, so that it strikes during the conversion
    // and not in the open.
    std::snprintf(Control()->fail_call, sizeof Control()->fail_call, "%s", r.call);
    Control()->fail_status = 0x42;
    std::snprintf(Control()->fail_text, sizeof Control()->fail_text, "broken");
    Frame out(16 * 4 * 8);
    EXPECT_EQ(Develop(c, rgba, 16, 4, &out), kCodecFail) << r.call;
    EXPECT_TRUE(log.Has(r.line)) << log.text();
    EXPECT_EQ(c.canon()->last_status(), 0x42u);
  }
  // By now the codec has closed, so the memory taken before the failing call must be back as well.
  EXPECT_EQ(Control()->allocations_live, 0);
}

TEST_F(CanonRaw, LutFolderOnlyFromConfiguredAbsoluteFolders) {
  mvtest::ScratchDir a, b, work;
  // Of the two configured folders only b contains CanonLUTs, so the first row also shows that the
  // search passes over a and goes on to the next entry.
  std::filesystem::create_directory(b.file("CanonLUTs"));
  std::filesystem::create_directory(work.file("CanonLUTs"));
  const std::string old = std::filesystem::current_path();
  // The current directory has a CanonLUTs of its own, so accepting "." in the second row would
  // find it and fail the test.
  std::filesystem::current_path(work.path());
  struct Row {
    std::string folders, found;
  };
  const Row rows[] = {{a.path() + ":" + b.path(), b.file("CanonLUTs")},
                      {".:" + std::string("relative"), ""},
                      {a.path(), ""}};
  for (const Row& r : rows) {
    ResetDouble();
    config_.SetText("LUTFolders", r.folders);
    Codec c(kCanonCRAW, 16, 4, rawout::kBG64);
    ASSERT_NE(c.canon(), nullptr);
    EXPECT_EQ(c.canon()->lut_folder(), r.found) << r.folders;
    EXPECT_EQ(std::string(Control()->lut_folder), r.found);
    // The expected 0 differs from the field's initial -1, so the SDK is told about the folder even
    // when none was found.
    EXPECT_EQ(Control()->lut_absolute, r.found.empty() ? 0 : 1);
  }
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow and before the scratch folders go away.
  std::filesystem::current_path(old);
}

TEST_F(CanonRaw, EmptyFrameAndCompressDirectionFail) {
  Codec c(kCanonCRAW, 16, 4, rawout::kBG64);
  Frame empty(16), out(16 * 4 * 8);
  EXPECT_EQ(codecConvert(c.c, &empty.frame, &out.frame), kCodecFail);
  MvCodec* e = kqcodecOpen(1, kCanonCRAW, 0, MV_SELECT_ANY);
  // Either answer is accepted for the compress direction: no codec at all, or one whose conversion
  // fails. The frame passed in is well formed, so the failure comes from the direction and not
  // from the data.
  if (e) {
    const auto rgba = Picture(16, 4, 9);
    Frame in(CanonTestFrame(16, 4, rgba.data()));
    EXPECT_EQ(codecConvert(e, &in.frame, &out.frame), kCodecFail);
    kqcodecClose(e);
  }
}

}  // namespace
