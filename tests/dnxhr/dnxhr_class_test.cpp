// The DNxHR codec class's own rules, with the class linked in and the library loaded from the build:
// tables, items, private data, the registration entries, messages, and the library's initialisation count
// across objects and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "codecs/intra/dnxhr/dnxhr_codec.h"
#include "codecs/intra/dnxhr/dnxhr_library_loader.h"
#include "framework/codec.h"
#include "framework/library_entry.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "mirovane/mirovane.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/uncompressed/codec_harness.h"

using namespace dnxtest;
using unctest::Frame;
using unctest::LogCapture;

namespace {

// The registration function doubles as the factory: given a place for the new object, it creates a
// codec for the FOURCC and returns 0. A refusal is recorded by EXPECT without ending the caller,
// so the result can be null. The caller owns the object and deletes it.
CCodec* Create(uint32_t fourcc, bool compress) {
  CCodec* c = nullptr;
  EXPECT_EQ(0u, RegisterDnxCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc,
                                 compress ? 0x1000u : 0u));
  return c;
}

TEST(DnxhrClass, TheFourccTable) {
  struct Row {
    const char* fourcc;
    int w, h, bits;
    uint32_t id;
  };
  const Row rows[] = {{"AV10", 1920, 1080, 10, 1235}, {"AVd0", 1920, 1080, 8, 1253}, {"AVd2", 1920, 1080, 8, 1237},
                      {"AVd3", 1920, 1080, 8, 1238},  {"AVd4", 1920, 1080, 10, 1241}, {"AVd5", 1920, 1080, 8, 1242},
                      {"AVd6", 1920, 1080, 8, 1243},  {"AVd7", 1280, 720, 10, 1250},  {"AVd8", 1280, 720, 8, 1251},
                      {"AVd9", 1280, 720, 8, 1252},   {"AVdh", 720, 480, 8, 1272},    {"AVdn", 720, 480, 8, 1272},
                      {"dnxh", 1920, 1080, 8, 1243},  {"dnx4", 720, 480, 10, 1256},   {"dnrA", 720, 480, 10, 1256},
                      {"dnrq", 720, 480, 10, 1271},   {"dnrh", 720, 480, 8, 1272},    {"dnrs", 720, 480, 8, 1273},
                      {"dnrl", 720, 480, 8, 1274}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fourcc);
    // Fcc takes a reference to an array of five chars, while the table holds plain pointers. The
    // cast is valid because each string is four characters and its terminator; a shorter one would
    // be read past its end.
    const uint32_t f = Fcc(*reinterpret_cast<const char(*)[5]>(r.fourcc));
    EXPECT_TRUE(fccIsDNxHD(f) || fccIsDNxHR(f));
    CCodec* c = Create(f, true);
    ASSERT_NE(nullptr, c);
    // These are the values straight after creation, before any SetItem: item 3 is the width, item
    // 2 the height and item 4 the bit depth.
    EXPECT_EQ(uint64_t(r.w), c->GetItem(3, 0));
    EXPECT_EQ(uint64_t(r.h), c->GetItem(2, 0));
    EXPECT_EQ(uint64_t(r.bits), c->GetItem(4, 0));
    EXPECT_EQ(r.id, static_cast<CDNxHRCodec*>(c)->compression_id());
    // Item 5 answers with all 64 bits set. The constant has to be 64 bits wide, since ~0u would
    // widen to 0xFFFFFFFF and not match.
    EXPECT_EQ(~uint64_t(0), c->GetItem(5, 0));
    delete c;
  }
  // A ProRes FOURCC is outside the table, so the call must give a nonzero status and leave the
  // caller's pointer as it was.
  CCodec* none = nullptr;
  EXPECT_NE(0u, RegisterDnxCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &none, Fcc("apch"), 0));
  EXPECT_EQ(nullptr, none);
}

TEST(DnxhrClass, NamesInMessages) {
  const std::pair<uint32_t, const char*> ids[] = {
      {1235, "DNX_HQX_1080p"}, {1237, "DNX_SQ_1080p"}, {1238, "DNX_HQ_1080p"}, {1241, "DNX_HQX_1080i"},
      {1242, "DNX_SQ_1080i"},  {1243, "DNX_HQ_1080i"}, {1244, "DNX_HQ_TR_1080i"}, {1250, "DNX_HQX_720p"},
      {1251, "DNX_HQ_720p"},   {1252, "DNX_SQ_720p"},  {1253, "DNX_LB_1080p"}, {1256, "DNX_444_1080p"},
      {1258, "DNX_SQ_TR_720p"}, {1259, "DNX_SQ_TR_1080p"}, {1260, "DNX_SQ_TR_1080i"}, {1270, "DNX_444"},
      {1271, "DNX_HQX"},       {1272, "DNX_HQ"},       {1273, "DNX_SQ"},       {1274, "DNX_LB"},
      {1236, "Unknown"},       {0, "Unknown"}};
  // The list also holds IDs that no row of the FOURCC table starts with, such as 1244 and 1258 to
  // 1260. 1236 lies between two known IDs and must still fall through to the default name.
  for (const auto& [id, name] : ids) EXPECT_STREQ(name, CDNxHRCodec::CompressionIdName(id)) << id;
  const std::pair<uint32_t, const char*> types[] = {
      {0, " Invalid Component Type"}, {1, " 8 bit Component Type"},  {4, " 10 bit Component Type"},
      {8, " Fixed point Component Type"}, {16, " 16 bit Component Type"}, {64, " 10 bit 4:2:2 Component Type"},
      {1024, " v210 Component Type"}, {0x20000, " 12 bit Component Type"}, {2, " Unknown Component Type"}};
  // Type 0 has its own text, apart from the default that type 2 gets. The leading space belongs to
  // each name.
  for (const auto& [t, name] : types) EXPECT_STREQ(name, CDNxHRCodec::ComponentTypeName(t)) << t;
}

TEST(DnxhrClass, RegistrationListsNineEntriesWithFlags35) {
  const std::pair<const char*, const char*> want[] = {
      {"DNxHR 10 Bit 1080p 220x", "DNxHR 10 Bit 1920x1080p 220x/185x/175x"},
      {"DNxHR 8 Bit 1080p 145x", "DNxHR 8 Bit 1920x1080p 145x/120x/115x"},
      {"DNxHR 8 Bit 1080p 220x", "DNxHR 8 Bit 1920x1080p 220x/185x/175x"},
      {"DNxHR 10 Bit 1080i 220", "DNxHR 10 Bit 1920x1080i 220/185/175"},
      {"DNxHR 8 Bit 1080i 145", "DNxHR 8 Bit 1920x1080i 145/120/115"},
      {"DNxHR 8 Bit 1080i 220", "DNxHR 8 Bit 1920x1080i 220/185/175"},
      {"DNxHR 10 Bit 720p 220x", "DNxHR 10 Bit 1280x720p 220x/185x/175x"},
      {"DNxHR 8 Bit 720p 220x", "DNxHR 8 Bit 1280x720p 220x/185x/175x"},
      {"DNxHR 8 Bit 720p 145x", "DNxHR 8 Bit 1280x720p 145x/120x/115x"}};
  const char* fccs[] = {"AV10", "AVd2", "AVd3", "AVd4", "AVd5", "AVd6", "AVd7", "AVd8", "AVd9"};
  // Without a place for a new object, the same function lists its entries: the third-from-first
  // argument order stays, the index picks the entry, and the return value is the entry's FOURCC
  // instead of a status.
  for (uint32_t i = 0; i < 9; ++i) {
    char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
    uint32_t caps = 0, caps2 = 0;
    EXPECT_EQ(Fcc(*reinterpret_cast<const char(*)[5]>(fccs[i])),
              RegisterDnxCodec(MV_SELECT_ANY, i, name, description, &caps, &caps2, nullptr, 0, 0));
    EXPECT_STREQ(want[i].first, name);
    EXPECT_STREQ(want[i].second, description);
    EXPECT_EQ(35u, caps);
  }
  // Index 9 is one past the last entry, and the failure code is what ends an enumeration that
  // counts upwards.
  EXPECT_EQ(kCodecFail, RegisterDnxCodec(MV_SELECT_ANY, 9, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  // The factory hands these FOURCCs to this class (after PNG, before the ProRes-format codec).
  MvCodec* opened = kqcodecOpen(1, Fcc("dnrh"), 0, MV_SELECT_ANY);
  ASSERT_NE(nullptr, opened);
  // The exported handle is the address of the CCodec object itself, so it is cast back before
  // dynamic_cast checks which class the factory chose. The object came from the exported open and
  // goes back through the exported close, not through delete.
  EXPECT_NE(nullptr, dynamic_cast<CDNxHRCodec*>(reinterpret_cast<CCodec*>(opened)));
  kqcodecClose(opened);
}

// Heights from 1080 to 1124 become 1080 and those from 720 to 739 become 720, while 740 and 1125
// are kept. The sign is dropped first, so -1088 becomes 1088 and then 1080.
TEST(DnxhrClass, ItemsSnapToTheRastersOfTheIds) {
  CCodec* c = Create(Fcc("dnrh"), true);
  ASSERT_NE(nullptr, c);
  const std::pair<int64_t, uint32_t> heights[] = {{1080, 1080}, {1081, 1080}, {1088, 1080}, {1124, 1080},
                                                  {1125, 1125}, {720, 720},   {721, 720},   {739, 720},
                                                  {740, 740},   {-1088, 1080}, {562, 562}};
  for (const auto& [in, out] : heights) {
    // For the height, SetItem returns the value it stored, not a status, so a caller can see the
    // snapped result at once.
    EXPECT_EQ(out, c->SetItem(2, in)) << in;
    EXPECT_EQ(uint64_t(out), c->GetItem(2, 0));
  }
  // The width is stored as given; snapping applies to the height.
  EXPECT_EQ(1000u, c->SetItem(3, 1000));
  EXPECT_EQ(1000u, c->GetItem(3, 0));
  EXPECT_EQ(0u, c->SetItem(0, 1001));
  EXPECT_EQ(0u, c->SetItem(1, 30000));
  EXPECT_EQ(kCodecFail, c->SetItem(12, 1));
  delete c;
}

TEST(DnxhrClass, PrivateData) {
  CCodec* c = Create(Fcc("AV10"), false);
  ASSERT_NE(nullptr, c);
  uint32_t size = 0;
  // A null block with a size pointer is a size query: the needed size, 1428, is written through
  // the pointer. With both pointers null there is nowhere to put the answer, and the call fails.
  EXPECT_EQ(0x3000000u, c->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(kCodecFail, c->GetPrivateData(nullptr, nullptr));
  QLXVIDEO v{};
  // One byte less than the record is refused with a code of its own, different from the size
  // query's answer.
  size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, c->GetPrivateData(&v, &size));
  size = 1428;
  ASSERT_EQ(0u, c->GetPrivateData(&v, &size));
  // 10 bits x 1920: (19200 + 63) / 64 x 8 = 2400 bytes a row.
  EXPECT_EQ(40u, v.header_size);
  EXPECT_EQ(10, v.bit_count);
  EXPECT_EQ(1920, v.width);
  EXPECT_EQ(1080, v.height);
  EXPECT_EQ(Fcc("AV10"), v.fourcc);
  EXPECT_EQ(2400u, v.line_pitch);
  EXPECT_EQ(2400u * 1080, v.image_size);
  EXPECT_EQ(1920u, v.picture_width);
  EXPECT_EQ(1080, v.picture_height);
  // The limit is the image size plus a quarter: 270 is 1080 / 4, so 1350 rows x 2400 bytes =
  // 3240000.
  EXPECT_EQ((1080u + 270) * 2400, v.max_frame_size);
  EXPECT_EQ(0u, v.gop_length);
  // A record of format class 2 gets the extras.
  QLXVIDEO avid{};
  // The flags are read from the caller's block before it is filled, so the block is input as well
  // as output. The zeroed record above got a gop_length of 0 from the same codec.
  avid.flags = 0x02000000u;
  ASSERT_EQ(0u, c->GetPrivateData(&avid, &size));
  EXPECT_EQ(1023u, avid.quality);
  EXPECT_EQ(1023u, avid.word_1136);
  EXPECT_EQ(0x10001u, avid.word_1080);
  EXPECT_EQ(0x41564944u, avid.gop_length);
  EXPECT_EQ(0x480000, avid.x_pels_per_metre);
  EXPECT_EQ(0x480000, avid.y_pels_per_metre);

  // SetPrivateData: blocks below the 40-byte header are refused; the height snaps; the block's FOURCC
  // re-selects the compression.
  QLXVIDEO in{};
  in.header_size = 1428;
  in.width = 1280;
  in.height = -725;
  in.fourcc = Fcc("AVd9");
  // header_size stays at 1428 throughout, so the refusal follows from the size argument. 39 is the
  // last value below the limit.
  for (uint32_t small : {1u, 20u, 39u}) {
    size = small;
    EXPECT_EQ(0xFFFFFFFEu, c->SetPrivateData(&in, &size)) << small;
  }
  EXPECT_EQ(kCodecFail, c->SetPrivateData(&in, nullptr));
  size = 1428;
  ASSERT_EQ(0u, c->SetPrivateData(&in, &size));
  // The height of -725 loses its sign and snaps to 720. The block left bit_count at 0, yet the
  // depth goes from 10 to 8, so it follows the new FOURCC, as does the ID.
  EXPECT_EQ(720u, c->GetItem(2, 0));
  EXPECT_EQ(1280u, c->GetItem(3, 0));
  EXPECT_EQ(8u, c->GetItem(4, 0));
  EXPECT_EQ(1252u, static_cast<CDNxHRCodec*>(c)->compression_id());
  delete c;
}

TEST(DnxhrClass, OpenLogsTheVersionAndTheCodecLine) {
  // The capture is in place before the first Open and spans both objects, so the version line is
  // found whichever Open wrote it. The letter after the FOURCC is C for a compressor and D for a
  // decompressor.
  LogCapture log;
  CCodec* c = Create(Fcc("AVd3"), true);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(0u, c->Open(1));
  EXPECT_TRUE(log.Has("\nCodec:AVd3-C-DNxHR "));
  c->Close();
  delete c;
  // The version line comes with the first initialisation in the process.
  CCodec* d = Create(Fcc("dnrq"), false);
  ASSERT_EQ(0u, d->Open(0));
  EXPECT_TRUE(log.Has("\nDNxHD SDK API version 2.7.5-0-R"));
  EXPECT_TRUE(log.Has("\nCodec:dnrq-D-DNxHR "));
  d->Close();
  delete d;
}

TEST(DnxhrClass, TheInitialisationCountAcrossObjectsAndThreads) {
  // The count belongs to the process, not to an object, so this needs earlier tests in the same
  // run to have closed what they opened.
  ASSERT_EQ(0, dnxhr::InitCount());
  // An object closed without having opened leaves the count alone.
  {
    CCodec* never = Create(Fcc("dnrh"), true);
    CCodec* open = Create(Fcc("dnrh"), true);
    ASSERT_EQ(0u, open->Open(1));
    EXPECT_EQ(1, dnxhr::InitCount());
    // Close must know whether this object holds a share of the count. If it always subtracted, the
    // count would drop to 0 here while the other object is still open, and the second Close below
    // would take it to -1.
    never->Close();
    EXPECT_EQ(1, dnxhr::InitCount());
    delete never;
    open->Close();
    open->Close();
    EXPECT_EQ(0, dnxhr::InitCount());
    delete open;
  }
  // Objects opened together from several threads, then closed from several threads: finalised once.
  const int before = dnxhr::FinalizeRuns();
  constexpr int kThreads = 8;
  std::vector<CCodec*> codecs(kThreads);
  // Odd indices make dnrh compressors and even ones AVd8 decompressors, so both directions share
  // one count. Each thread later touches its own object, and the vector is not resized meanwhile.
  for (int i = 0; i < kThreads; ++i) codecs[i] = Create(i % 2 ? Fcc("dnrh") : Fcc("AVd8"), i % 2);
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // The threads just count successes in an atomic; the check on the total follows after the
      // join.
      if (codecs[i]->Open(i % 2) == 0) ++opened;
    });
  for (auto& t : threads) t.join();
  // Joined threads stay in the vector, and joining them a second time would throw, so it is
  // emptied before reuse.
  threads.clear();
  EXPECT_EQ(kThreads, opened.load());
  EXPECT_EQ(kThreads, dnxhr::InitCount());
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { codecs[i]->Close(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, dnxhr::InitCount());
  // Eight closes give one finalisation: it belongs to the count reaching 0, not to each object.
  EXPECT_EQ(before + 1, dnxhr::FinalizeRuns());
  for (CCodec* c : codecs) delete c;
  // Open and close in a loop on every thread at once: the count comes back to 0.
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i] {
      // Eight threads make 20 rounds each, 160 opens and closes. The count may reach 0 and rise
      // again many times along the way, so the number of finalisations depends on timing and just
      // the final count is checked.
      for (int k = 0; k < 20; ++k) {
        CCodec* c = Create(Fcc("dnrs"), i % 2);
        c->Open(i % 2);
        c->Close();
        delete c;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, dnxhr::InitCount());
}

TEST(DnxhrClass, TheReporterLogsBothFormsAndReturnsTheCode) {
  ASSERT_TRUE(dnxhr::Load());
  LogCapture log;
  // Report hands back the code it was given, so a caller can log and return in one expression. A
  // code without a known text is printed as eight hexadecimal digits, 0x1234 as 00001234.
  EXPECT_EQ(-1007, dnxhr::Report(-1007, "Encode Frame"));
  EXPECT_TRUE(log.Has("DnxHD error (Encode Frame): buffer too small"));
  EXPECT_EQ(0x1234, dnxhr::Report(0x1234, "decode frame"));
  EXPECT_TRUE(log.Has("DnxHD error (decode frame): Unknown 00001234 unknown code."));
  EXPECT_EQ(0, dnxhr::Report(0, "nothing"));
}

TEST(DnxhrClass, AlphaIsRefusedWithTheLbMessage) {
  for (const char* f : {"dnrl", "AVd0", "dnrh"}) {
    // A capture for each FOURCC keeps a message from an earlier round from satisfying a later
    // check.
    LogCapture log;
    CCodec* c = Create(Fcc(*reinterpret_cast<const char(*)[5]>(f)), true);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0u, c->Open(1));
    QLXVIDEO block{};
    block.header_size = 40;
    block.width = 1920;
    block.height = 1080;
    // The 32 bits are what asks for alpha, as the 2vuy source carries none. SetPrivateData accepts
    // the block, and the refusal comes with the first ConvertFrame.
    block.bit_count = 32;
    uint32_t size = sizeof block;
    ASSERT_EQ(0u, c->SetPrivateData(&block, &size));
    c->SetColorSpace(kHost2vuy);
    const HostPicture pic = MakeHostPicture(kHost2vuy, 1920, 1080);
    Frame src(pic.bytes);
    // 2097152 bytes is more than a 1080p frame of these three needs, at most 917504, so a short
    // destination cannot be the cause of the failure.
    Frame dst(1 << 21);
    EXPECT_NE(0u, c->ConvertFrame(&src, &dst)) << f;
    if (std::string(f) == "dnrh") {
      EXPECT_TRUE(log.Has("DnxHD error (CreateEncoder): alpha not supported"));
    } else {
      EXPECT_TRUE(log.Has("(Alpha is forbidden for LB compression ID)")) << f;
    }
    c->Close();
    delete c;
  }
}

}  // namespace

namespace {

TEST(DnxhrClass, AnUnknownIdIsLoggedAsTextAndFails) {
  const HostPicture pic = MakeHostPicture(kHost2vuy, 640, 360);
  std::vector<uint8_t> frame = FfmpegEncode("yuv422p", 640, 360, pic.plane, 0, "dnxhr_lb", false);
  ASSERT_FALSE(frame.empty());
  // The compression ID is a big-endian 32-bit number at bytes 40 to 43. The upper two bytes are
  // already 0, so 0x04ED in the lower two makes 4 x 256 + 237 = 1261. The check for an empty frame
  // above has to come before this indexing.
  frame[42] = 0x04, frame[43] = 0xED;  // 1261
  LogCapture log;
  CCodec* c = Create(Fcc("dnrl"), false);
  ASSERT_EQ(0u, c->Open(0));
  c->SetItem(3, 640);
  c->SetItem(2, 360);
  c->SetColorSpace(kHost2vuy);
  Frame src(frame);
  Frame dst(size_t(640) * 2 * 360);
  EXPECT_NE(0u, c->ConvertFrame(&src, &dst));
  // The per cent sign is part of the expected text, so the message must reach the log as it stands
  // and not be taken as a format string.
  EXPECT_TRUE(log.Has("ERROR(codecDNxHR): Bad DNxHD Compression % Use DNX_HQ_COMPRESSION_ID\n"));
  c->Close();
  delete c;
}

TEST(DnxhrClass, TheSLogSwitchIsReadWithoutWritingADefault) {
  CCodec* c = Create(Fcc("dnrh"), true);
  ASSERT_NE(nullptr, c);
  uint32_t value = 0;
  // A nonzero result means the value was not found: creating the codec did not store a default.
  // This needs a configuration store that does not already hold the value.
  EXPECT_NE(0u, kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\SonyRaw", "SLogLut", &value, 0));
  delete c;
}

}  // namespace

// Unloading the library is the detach work's: a process that loaded it releases it when the library
// goes, and a later load binds it afresh. Run in a child, since detach also ends the configuration
// store and the frame heap of this program.
TEST(DnxhrClassDeathTest, DetachReleasesTheLoadedLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 when the first load worked, the library was unusable after the detach,
  // and a load after the new attach worked again. The middle state is sampled before the attach,
  // because the later load would hide it.
  EXPECT_EXIT(
      {
        const bool loaded = dnxhr::Load();
        mvLibraryDetach();
        const bool released = !dnxhr::Usable();
        mvLibraryAttach();
        std::exit(loaded && released && dnxhr::Load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
