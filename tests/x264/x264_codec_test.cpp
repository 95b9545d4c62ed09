// The 8-bit x264 codec: what the factory hands out and refuses, its settings, items and private data and
// the parameters it gives x264; the Intel H.264 and XAVC registrations the factory walks past. Its streams
// are x264_stream_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/intel/h264_codec.h"
#include "codecs/h264/intel/xavc_codec.h"
#include "codecs/h264/x264/x264_codec.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/os_system.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"
#include "tests/x264/x264_encode_support.h"

using namespace x264test;
using unctest::LogCapture;

namespace {

// Checks H.264 codec registrations by calling their entry functions directly, by opening codecs
// through kqcodecOpen and by scanning codecInfo. Most x264 cases start with Create, which asks the
// entry for one codec; ParametersFor builds on it by opening the codec, feeding it picture size
// and rate, running SetX264Parameters and returning a copy of the resulting x264_param_t for
// comparison with tables. Nothing is encoded except in the private data test, which needs a
// finished stream. The tests share the configuration store under kKey: codecs read switches and
// defaults from it when they are created, so a test that changes a value writes another back
// before it ends.
constexpr const char* kKey = "Sternfield\\Codecs\\H264";
// Flag that asks an entry for a compressor. Passing 0 instead asks for decompression, which the
// x264 entry refuses.
constexpr uint32_t kCompress = 0x1000;

// Returns 0xFFFFFFFF both when the read fails and when that number is really stored, so a test can
// take it as "missing" only for keys that never hold it. The last argument, 0, makes the call a
// read; WriteStore passes 1.
uint32_t ReadStore(const char* name) {
  uint32_t v = 0xFFFFFFFFu;
  return kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 ? v : 0xFFFFFFFFu;
}
void WriteStore(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

// Calls the entry directly, so a refusal shows up as an empty pointer instead of the factory
// moving on to another registration. The downcast is unchecked and relies on this entry handing
// out only Ch264x264Codec. The caller owns the result.
std::unique_ptr<Ch264x264Codec> Create(uint32_t fourcc, uint32_t flags = kCompress, uint32_t* status = nullptr) {
  CCodec* c = nullptr;
  const uint32_t r = RegisterX264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, flags);
  if (status) *status = r;
  return std::unique_ptr<Ch264x264Codec>(static_cast<Ch264x264Codec*>(c));
}

// The x264 parameters a codec of this FOURCC and picture builds.
x264_param_t ParametersFor(uint32_t fourcc, int w, int h, uint32_t rate, uint32_t scale, bool interlaced = false,
                           std::unique_ptr<Ch264x264Codec>* keep = nullptr) {
  auto c = Create(fourcc);
  EXPECT_TRUE(c);
  // The EXPECT above does not stop the function, so a refused FOURCC would be dereferenced here.
  // Pass only codes the entry accepts.
  c->Open(1);
  // Interlacing is passed in through the input record's flags (0x100), not through an item. The
  // record is zeroed first so that the other fields carry no stray values.
  if (interlaced) {
    std::unique_ptr<QLXVIDEO> r(new QLXVIDEO());
    std::memset(r.get(), 0, sizeof(QLXVIDEO));
    r->header_size = 40;
    r->width = w;
    r->height = h;
    r->flags = 0x100;
    uint32_t size = sizeof(QLXVIDEO);
    c->SetPrivateData(r.get(), &size);
  }
  // Items 3 and 2 are width and height; items 1 and 0 are the frame rate's numerator and
  // denominator, so 30000 and 1001 give 29.97 frames per second.
  c->SetItem(3, w);
  c->SetItem(2, h);
  c->SetItem(1, rate);
  c->SetItem(0, scale);
  EXPECT_EQ(c->SetX264Parameters(nullptr), 0);
  // Copied by value before the codec goes, since without keep the codec is destroyed on return.
  // Pass keep to look at state outside the parameters, such as the private record.
  x264_param_t p = c->parameters();
  if (keep) *keep = std::move(c);
  return p;
}

// --- the factory's entry -------------------------------------------------------------------------------

const uint32_t kAccepted[] = {0x34363248u, 0x34363258u, 0x34363268u, 0x34363278u, 0x34363241u, Fcc("avc1"),
                              Fcc("wrtc"),  Fcc("xavs"),  Fcc("aivI"),  Fcc("aivx"),  Fcc("xavc")};

// The numeric codes hold their first character in the lowest byte: 0x34363248 is "H264", and the
// others differ from it only in that byte (X, h, x, A).
TEST(X264Registration, AcceptedCodesOpenThisClassThroughTheFactory) {
  for (uint32_t f : kAccepted) {
    SCOPED_TRACE(std::to_string(f));
    MvCodec* c = kqcodecOpen(1, f, 0, MV_SELECT_ANY);
    ASSERT_NE(c, nullptr);
    // The handle is really a CCodec pointer. The dynamic_cast then proves which class the factory
    // chose, which a non-null handle alone would not.
    auto* x = dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->requested_fourcc(), f);
    // Three codes work internally as 'avc1' while the requested code is kept beside it, so later
    // output can still carry the caller's own code.
    const bool renamed = f == Fcc("aivI") || f == Fcc("aivx") || f == Fcc("xavc");
    EXPECT_EQ(x->working_fourcc(), renamed ? Fcc("avc1") : f);
    EXPECT_EQ(codecGetItem(c, MV_ITEM_BIT_DEPTH, 0), 24u);
    kqcodecClose(c);
  }
}

TEST(X264Registration, RefusedCodesDirectionsAndTheSwitch) {
  const char* refused[] = {"ai1p", "ai1q", "ai12", "ai13", "ai15", "ai16", "ai2p", "ai5p", "ai5q", "ai52",
                           "ai53", "ai55", "ai56", "AVxa", "avc4", "avcU", "xav4", "a264", "hvc1", "UYVY"};
  for (const char* r : refused) {
    uint32_t status = 0;
    // Fcc takes a character array, not a pointer, so the cast restores the literal's type. Every
    // entry in the list must therefore be exactly four characters plus the terminator.
    EXPECT_FALSE(Create(Fcc(*reinterpret_cast<const char(*)[5]>(r)), kCompress, &status)) << r;
    EXPECT_NE(status, 0u);
  }
  EXPECT_FALSE(Create(0x34363249u));  // I264
  EXPECT_FALSE(Create(0x34363269u));  // i264
  // Listing: nothing.
  char name[256] = {};
  EXPECT_EQ(RegisterX264Codec(3, 0, name, nullptr, nullptr, nullptr, nullptr, Fcc("avc1"), kCompress), 0xFFFFFFFFu);
  // Decompression is refused for every code.
  for (uint32_t f : kAccepted) EXPECT_FALSE(Create(f, 0));
  // "UseX64" and "EnableCCInsert" are written back when missing; at 0 the class refuses everything.
  EXPECT_EQ(ReadStore("UseX64"), 1u);
  // Depends on the Create calls above: they are what put the missing defaults into the store.
  EXPECT_EQ(ReadStore("EnableCCInsert"), 1u);
  EXPECT_EQ(ReadStore("xcodeGOPLength"), 0xFFFFFFFFu);  // read, never written
  WriteStore("UseX64", 0);
  for (uint32_t f : kAccepted) EXPECT_FALSE(Create(f));
  // Must be back at 1 before the next Create, which would otherwise be refused.
  WriteStore("UseX64", 1);
  // The transcoder's defaults.
  WriteStore("xcodeGOPLength", 12);
  WriteStore("xcodeIPDistance", 0);
  WriteStore("xcodeDatarate", 8000000);
  // The store is read while the codec is created, so the three values have to be written first.
  // The data rate is stored in bit/s but item 7 reports kbit/s: 8000000 comes back as 8000.
  auto c = Create(Fcc("avc1"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetItem(8, 0), 12u);
  EXPECT_EQ(c->GetItem(21, 0), 0u);
  EXPECT_EQ(c->GetItem(7, 0), 8000u);
  // Codecs created later read these keys too. The rate control checks, for example, count on
  // 5000000 bit/s, because ParametersFor never sets a data rate.
  WriteStore("xcodeGOPLength", 30);
  WriteStore("xcodeIPDistance", 2);
  WriteStore("xcodeDatarate", 5000000);
}

// The rows run in order on one codec, and each value is read back straight after it is set. That
// order matters: item 6 reads 5000 before item 7 clears it, and item 33 is set to 16 before the
// data rate gets a chance to change it. Item 2 drops the sign of a negative height (-720 becomes
// 720), item 4 answers 24 even when given 10, and item 7 takes kbit/s, returns bit/s and reads
// back as kbit/s.
TEST(X264Registration, Items) {
  auto c = Create(Fcc("avc1"));
  ASSERT_TRUE(c);
  struct Row {
    uint32_t item;
    int64_t value;
    uint32_t result;
    uint32_t get;  // GetItem afterwards (0xFFFFFFFF: not asked)
  } rows[] = {{3, 1280, 1280, 1280},  {2, -720, 720, 720},        {4, 10, 24, 24},      {6, 5000, 5000, 5000},
              {8, 60, 60, 60},        {21, 3, 3, 3},              {33, 16, 16, 16},     {18, 6, 6, 0xFFFFFFFFu},
              {37, 172, 172, 0xFFFFFFFFu}, {38, 40, 40, 0xFFFFFFFFu}, {0, 1001, 1001, 0xFFFFFFFFu},
              {1, 30000, 30000, 0xFFFFFFFFu}, {7, 2000, 2000000, 2000}, {39, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
              {9, 1, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Row& r : rows) {
    EXPECT_EQ(c->SetItem(r.item, r.value), r.result) << r.item;
    if (r.get != 0xFFFFFFFFu) {
      EXPECT_EQ(c->GetItem(r.item, 0), r.get) << r.item;
    }
  }
  EXPECT_EQ(c->GetItem(6, 0), 0u);  // item 7 clears the quality
  EXPECT_EQ(c->GetItem(33, 0), 16u);  // 2000 kbit/s keeps the speed mode
  EXPECT_EQ(c->SetItem(7, 1500), 1500000u);
  EXPECT_EQ(c->GetItem(33, 0), 0x10000u);  // below 2000 kbit/s: "veryslow"
  EXPECT_EQ(c->SetItem(7, 0), 1500000u);  // 0 keeps the rate
  EXPECT_EQ(c->GetItem(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(c->GetItem(34, 0), 0xFFFFFFFFu);
  // WebRTC: the GOP, I-P distance, speed and profile items are refused.
  auto w = Create(Fcc("wrtc"));
  ASSERT_TRUE(w);
  for (uint32_t item : {8u, 21u, 33u, 34u}) EXPECT_EQ(w->SetItem(item, 1), 0xFFFFFFFFu) << item;
  EXPECT_EQ(w->SetItem(7, 1500), 1500000u);
  // Still 30 although the loop tried to set 1: a refused item leaves the old value in place.
  EXPECT_EQ(w->GetItem(8, 0), 30u);
}

TEST(X264Registration, ProfileLevelLists) {
  auto c = Create(Fcc("avc1"));
  const uint32_t profiles[] = {66, 77, 88, 100, 110, 122, 144, 166, 188};
  const uint32_t levels[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
  // Profile and level share one value, profile in the upper 16 bits and level in the lower. All
  // 171 combinations are taken, including pairs with little practical use, so the two halves are
  // checked against their lists separately.
  for (uint32_t p : profiles)
    for (uint32_t l : levels) EXPECT_EQ(c->SetItem(34, p << 16 | l), p << 16 | l);
  // Leaves a known pair in place. A refused value returns the pair already held, not an error
  // code, so the loop below needs something to recognise. Its values fail on the level (14, 63),
  // on the profile (99, 244) or on both (0).
  EXPECT_EQ(c->SetItem(34, 100 << 16 | 41), (100u << 16) | 41);
  for (uint32_t bad : {100u << 16 | 14, 99u << 16 | 41, 0u, 100u << 16 | 63, 244u << 16 | 51})
    EXPECT_EQ(c->SetItem(34, bad), (100u << 16) | 41) << std::hex << bad;
}

TEST(X264Registration, ColourSpaces) {
  auto c = Create(Fcc("avc1"));
  const struct {
    uint32_t given, stored;
  } rows[] = {{Fcc("2vuy"), Fcc("2vuy")}, {Mem("UYVY"), Fcc("2vuy")}, {Mem("YUY2"), Mem("YUY2")},
              {Fcc("v210"), Fcc("v210")}, {Mem("I420"), Mem("I420")}, {Mem("NV12"), Mem("NV12")},
              {Mem("NV21"), Mem("NV21")}, {Fcc("yv12"), Fcc("yv12")}, {Fcc("BG48"), Fcc("BG48")},
              {Fcc("BG64"), Fcc("BG64")}, {Fcc("RG30"), Fcc("RG30")}, {Mem("YV12"), 0},
              {Fcc("apch"), 0},           {0, 0}};
  // An unsupported code does not keep the previous one: 'RG30' is held when Mem("YV12") arrives,
  // and afterwards the codec reports 0. Mem("UYVY") is stored under its other name, '2vuy', so
  // callers may read back a different code from the one they set.
  for (const auto& r : rows) {
    EXPECT_EQ(c->SetColorSpace(r.given), r.stored) << std::hex << r.given;
    EXPECT_EQ(c->GetColorSpace(), r.stored);
  }
}

TEST(X264Registration, PrivateDataResults) {
  MvCodec* c = kqcodecOpen(1, Fcc("xavc"), 0, MV_SELECT_ANY);
  ASSERT_NE(c, nullptr);
  std::unique_ptr<QLXVIDEO> rec(new QLXVIDEO());
  uint32_t size = 0;
  // The size pointer is required even when a record is given. With a size pointer and no record,
  // the call is a query that reports the bytes needed.
  EXPECT_EQ(codecGetPrivateData(c, rec.get(), nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(codecGetPrivateData(c, nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  // size now holds the 1428 from the query, so the buffer is large enough and the failure comes
  // from the missing parameter sets.
  EXPECT_EQ(codecGetPrivateData(c, rec.get(), &size), 0xFFFFFFFFu);  // nothing encoded yet
  kqcodecClose(c);
  EncodeSettings s;
  s.fourcc = Fcc("xavc");
  s.w = 640, s.h = 360, s.frames = 3, s.kbps = 2000;
  EncodeResult r = Encode(s);
  ASSERT_EQ(r.private_result, 0u);
  // The record carries the requested code, not the 'avc1' the codec works with internally.
  EXPECT_EQ(r.record.fourcc, Fcc("xavc"));
  EXPECT_EQ(r.record.fourcc2, Fcc("xavc"));
  EXPECT_EQ(r.record.width, 640);
  EXPECT_EQ(r.record.height, 360);
  EXPECT_EQ(r.record.bit_count, 24);
  EXPECT_EQ(r.record.flags & 0x0F000000u, 0x02000000u);
  // The header size covers the 40-byte base, 8 more bytes and the avcC data, so it grows with the
  // parameter sets.
  EXPECT_EQ(r.record.header_size, 40 + 8 + r.avcc.size());
  // A short record is refused with its own code.
  auto k = Create(Fcc("avc1"));
  // Any 8 bytes will do, since they only have to satisfy the length limits. Without a stored SPS
  // and PPS the call could fail for having nothing to return before it looks at the size; with
  // them, 1000 against the needed 1428 gives the separate code.
  k->StoreSps(r.avcc.data() + 8, 8);
  k->StorePps(r.avcc.data() + 8, 8);
  uint32_t small = 1000;
  EXPECT_EQ(k->GetPrivateData(rec.get(), &small), 0xFFFFFFFEu);
  // An SPS outside 5 to 5800 bytes and a PPS outside 2 to 5800 bytes are refused (a CAVLC PPS can be
  // 4 bytes long: the WebRTC stream's is).
  std::vector<uint8_t> big(5801, 0x67);
  // The refused lengths sit just outside the limits: 4 and 5801 for the SPS, 1 and 5801 for the
  // PPS.
  EXPECT_FALSE(k->StoreSps(big.data(), 5801));
  EXPECT_FALSE(k->StoreSps(big.data(), 4));
  EXPECT_FALSE(k->StorePps(big.data(), 1));
  EXPECT_FALSE(k->StorePps(big.data(), 5801));
  // The upper limit itself is allowed. The bytes are all 0x67, an SPS header rather than a PPS
  // one, so acceptance rests on the length and not on the content.
  EXPECT_TRUE(k->StorePps(big.data(), 5800));
}

// --- the parameters ------------------------------------------------------------------------------------

TEST(X264Parameters, LevelsHoldThePictureAndItsRate) {
  // Levels follow macroblocks per second. 1920x1080 is 120x68 = 8160 macroblocks: at 29.97 that is
  // about 244,600 a second, under the 245,760 of level 4.0, while at 50 it is 408,000 and needs
  // 4.2. 3840x2160 has 32,400: about 971,000 at 29.97 fits 5.1's 983,040, and 1,620,000 at 50
  // needs 5.2.
  struct Row {
    int w, h;
    uint32_t rate, scale;
    int level;
  } rows[] = {{720, 486, 30000, 1001, 31}, {1280, 720, 60000, 1001, 41},  {1920, 1080, 30000, 1001, 40},
              {1920, 1080, 50, 1, 42},     {1920, 1080, 60000, 1001, 42}, {3840, 2160, 30000, 1001, 51},
              {3840, 2160, 50, 1, 52},     {3840, 2160, 60, 1, 52}};
  for (const Row& r : rows) {
    const x264_param_t p = ParametersFor(Fcc("avc1"), r.w, r.h, r.rate, r.scale);
    EXPECT_EQ(p.i_level_idc, r.level) << r.w << "x" << r.h << " " << r.rate << "/" << r.scale;
    // Checks the chosen level against the limits as well as the table, so a wrong number typed
    // into a row is caught too.
    EXPECT_TRUE(x264enc::LevelHolds(p.i_level_idc, r.w, r.h, double(r.rate) / r.scale));
  }
  // A requested level stays.
  auto c = Create(Fcc("avc1"));
  c->Open(1);
  c->SetItem(3, 1920), c->SetItem(2, 1080), c->SetItem(1, 60), c->SetItem(0, 1);
  // 1080p at 60 is 489,600 macroblocks a second, well above level 4.0, yet the explicit request
  // wins over the calculation.
  c->SetItem(34, 100 << 16 | 40);
  c->SetX264Parameters(nullptr);
  EXPECT_EQ(c->parameters().i_level_idc, 40);
}

TEST(X264Parameters, VuiDefaultsBySize) {
  struct Row {
    int w, h;
    int primaries, matrix;
  } rows[] = {{720, 486, 6, 6}, {720, 576, 5, 6}, {720, 608, 5, 6}, {1280, 720, 2, 1}, {1920, 1080, 2, 1},
              {3840, 2160, 2, 9}};
  for (const Row& r : rows) {
    // The rate is 25 throughout, so the differences come from the picture size alone; even 720x486
    // gets its 525-line values at 25.
    const x264_param_t p = ParametersFor(Fcc("avc1"), r.w, r.h, 25, 1);
    // In the H.264 VUI tables 5 and 6 are the 625-line and 525-line systems and 2 means
    // unspecified. HD and UHD therefore signal only the matrix: 1 for BT.709, 9 for BT.2020.
    EXPECT_EQ(p.vui.i_colorprim, r.primaries) << r.h;
    EXPECT_EQ(p.vui.i_transfer, r.primaries) << r.h;
    EXPECT_EQ(p.vui.i_colmatrix, r.matrix) << r.h;
  }
}

TEST(X264Parameters, FamilyRules) {
  // XAVC: level, slices and keyint by frame rate; 'xavs' High 4:2:2 at 5.2.
  struct Row {
    uint32_t fourcc;
    int w, h;
    uint32_t rate, scale;
    int level, slices, keyint, csp;
  } rows[] = {{Fcc("xavc"), 1920, 1080, 30000, 1001, 50, 8, 15, X264_CSP_I420},
              {Fcc("xavc"), 1920, 1080, 24000, 1001, 50, 8, 12, X264_CSP_I420},
              {Fcc("xavc"), 1920, 1080, 50, 1, 50, 8, 10, X264_CSP_I420},
              {Fcc("xavc"), 3840, 2160, 30000, 1001, 51, 8, 15, X264_CSP_I420},
              {Fcc("xavc"), 3840, 2160, 60000, 1001, 52, 8, 10, X264_CSP_I420},
              {Fcc("xavc"), 4096 + 16, 2160, 25, 1, 61, 16, 10, X264_CSP_I420},
              {Fcc("xavs"), 1920, 1080, 30000, 1001, 52, 8, 15, X264_CSP_I422}};
  for (const Row& r : rows) {
    // The 4112-wide row steps just past 4096, which moves the level to 6.1 and doubles the slices
    // to 16. The keyint does not simply grow with the rate: 23.976 gives 12, 29.97 gives 15, and
    // 25, 50 and 59.94 all give 10.
    const x264_param_t p = ParametersFor(r.fourcc, r.w, r.h, r.rate, r.scale);
    EXPECT_EQ(p.i_level_idc, r.level) << r.w << " " << r.rate;
    EXPECT_EQ(p.i_slice_count, r.slices);
    // One thread per slice, so a change to the slice count has to change both fields.
    EXPECT_EQ(p.i_threads, r.slices);
    EXPECT_EQ(p.i_keyint_max, r.keyint);
    EXPECT_EQ(p.i_csp, r.csp);
    // 1 is VBR HRD signalling in x264, and matrix preset 1 on the next line selects the JVT
    // matrices.
    EXPECT_EQ(p.i_nal_hrd, 1);
    EXPECT_EQ(p.i_cqm_preset, 1);
  }
  // WebRTC: Constrained Baseline 3.1 at "ultrafast"/"zerolatency".
  std::unique_ptr<Ch264x264Codec> w;
  x264_param_t p = ParametersFor(Fcc("wrtc"), 640, 480, 30, 1, false, &w);
  EXPECT_EQ(p.b_cabac, 0);
  EXPECT_EQ(p.i_bframe, 0);
  EXPECT_EQ(p.i_level_idc, 31);
  EXPECT_EQ(p.analyse.b_transform_8x8, 0);
  // These bytes of the avcC data give profile 66, the top three constraint flags and level 31.
  // They are already filled in by SetX264Parameters, before any frame is encoded.
  EXPECT_EQ(w->private_record().config[9], 0x42);
  EXPECT_EQ(w->private_record().config[10], 0xE0);
  EXPECT_EQ(w->private_record().config[11], 0x1F);
  // X264 and A264 carry no delimiters; X264 one slice on one thread; A264's GOP by rate.
  p = ParametersFor(0x34363258u, 1280, 720, 25, 1);
  EXPECT_EQ(p.b_aud, 0);
  EXPECT_EQ(p.i_threads, 1);
  EXPECT_EQ(p.i_slice_count_max, 1);
  p = ParametersFor(0x34363241u, 1280, 720, 25, 1);
  EXPECT_EQ(p.b_aud, 0);
  EXPECT_EQ(p.i_keyint_max, 12);
  EXPECT_EQ(p.i_bframe, 0);
  p = ParametersFor(0x34363248u, 1280, 720, 25, 1);
  EXPECT_EQ(p.b_aud, 1);
  EXPECT_EQ(p.b_pic_struct, 1);
  EXPECT_EQ(p.i_nal_hrd, 1);
  EXPECT_EQ(p.i_slice_count_max, 32);
  // Interlaced input.
  p = ParametersFor(Fcc("avc1"), 720, 486, 30000, 1001, true);
  // The record's 0x100 flag alone switches this on, and top field first comes with it.
  EXPECT_EQ(p.b_interlaced, 1);
  EXPECT_EQ(p.b_tff, 1);
  // Rate control by the data rate.
  p = ParametersFor(Fcc("avc1"), 1280, 720, 25, 1);
  // All three follow from the default 5000 kbit/s: the VBV maximum is the full rate, the buffer is
  // a quarter of it (1250, or 0.25 s at that rate) and the average target is 97.5 percent (4875).
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 5000);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 1250);
  EXPECT_EQ(p.rc.i_bitrate, 4875);
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
  EXPECT_EQ(p.i_fps_num, 25u);
  EXPECT_EQ(p.i_fps_den, 1u);
}

// --- the registrations the factory walks past ---------------------------------------------------------

TEST(IntelRegistrations, DisableIntelAndTheListing) {
  char name[256] = {}, description[256] = {};
  uint32_t caps = 0, caps2 = 0;
  // With the switch missing, this call both lists nothing and stores the default 1, which the next
  // line reads.
  EXPECT_EQ(RegisterIntelH264Codec(3, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ReadStore("DisableIntel"), 1u);  // written back when missing
  WriteStore("DisableIntel", 0);
  // Every object the entry makes is destroyed again: the factory moves on.
  for (uint32_t f : {Fcc("avc1"), 0x34363248u, Fcc("xavc")}) {
    // Starts as a non-null dummy so that the null check below proves the entry cleared the pointer
    // itself.
    CCodec* out = reinterpret_cast<CCodec*>(1);
    EXPECT_EQ(RegisterIntelH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, f, kCompress), 0xFFFFFFFFu);
    EXPECT_EQ(out, nullptr);
  }
  // A count above zero would mean the entry refused the request but left a codec object behind.
  EXPECT_EQ(CH264Codec::live_count(), 0);
  // The listing, found by a full scan through codecInfo.
  const struct {
    uint32_t selector;
    const char *name, *description;
    uint32_t fourcc;
  } rows[] = {{3, "H.264", "H.264 for AVI", 0x34363248u},
              {2, "h.264 AVC1 MOV/MP4", "h.264 AVC1 MOV/MP4", Fcc("avc1")},
              {164, "h.264 AVC1 MOV/MP4", "h.264 AVC1 MOV/MP4", Fcc("avc1")}};
  for (const auto& row : rows) {
    bool seen = false;
    // The position in the listing depends on the other registrations, so the scan goes until the
    // entry turns up or codecInfo reports the end. The 4000 only bounds the loop.
    for (uint32_t i = 0; i < 4000 && !seen; ++i) {
      // Emptied on every pass so that text left from the previous entry cannot make a match.
      name[0] = description[0] = 0;
      const uint32_t r = codecInfo(row.selector, i, name, description, &caps, &caps2);
      if (r == 0xFFFFFFFFu) break;
      // Code, name and description must all agree, because another registration may list the same
      // FOURCC.
      if (r == row.fourcc && !std::strcmp(name, row.name) && !std::strcmp(description, row.description)) {
        seen = true;
        EXPECT_EQ(caps, 0x10000023u);
        EXPECT_EQ(caps2, 0u);
      }
    }
    EXPECT_TRUE(seen) << row.selector;
  }
  // A selector other than those in the table gets the end-of-list answer even while the switch
  // allows listing.
  EXPECT_EQ(RegisterIntelH264Codec(7, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
  // Through the factory the H.264 codes still open the x264 encoder and the FFmpeg decoder.
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  // DisableIntel is still 0 here, so the Intel entry is active and the open has to get past it to
  // reach x264.
  EXPECT_NE(dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c)), nullptr);
  kqcodecClose(c);
  WriteStore("DisableIntel", 1);
  EXPECT_EQ(RegisterIntelH264Codec(3, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
}

TEST(IntelRegistrations, XavcListsNothingAndKeepsOpenClAlone) {
  char name[256] = {};
  EXPECT_EQ(RegisterXavcCodec(2, 0, name, nullptr, nullptr, nullptr, nullptr, 0, 0), 0xFFFFFFFFu);
  // Both directions are refused, and the pointer is cleared as in the Intel H.264 entry.
  for (uint32_t flags : {0u, kCompress}) {
    CCodec* out = reinterpret_cast<CCodec*>(1);
    EXPECT_EQ(RegisterXavcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, Fcc("xavc"), flags), 0xFFFFFFFFu);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(CXAVCIPPCodec::live_count(), 0);
  // IsTypeOf accepts the class's own name and those of its bases; the encoder's name and null both
  // answer false.
  CXAVCVideoDecoder d;
  for (const char* n : {"CXAVCVideoDecoder", "H264VideoDecoder", "VideoDecoder", "BaseCodec"}) EXPECT_TRUE(d.IsTypeOf(n));
  EXPECT_FALSE(d.IsTypeOf("H264VideoEncoder"));
  EXPECT_FALSE(d.IsTypeOf(nullptr));
  // Another user's OpenCL survives factory walks past the XAVC entry.
  if (!kqOpenCLInit()) GTEST_SKIP() << "no OpenCL device";
  // The test plays the other user: it holds a context while three opens walk the registrations.
  // Getting the same pointer back at the end shows the context was not replaced along the way.
  void* context = kqOpenCLGetContext();
  ASSERT_NE(context, nullptr);
  for (int i = 0; i < 3; ++i) {
    MvCodec* c = kqcodecOpen(0, Fcc("xavc"), 0, MV_SELECT_ANY);
    // Whether the open succeeds does not matter here, only that walking the entries leaves OpenCL
    // alone.
    if (c) kqcodecClose(c);
  }
  EXPECT_EQ(kqOpenCLGetContext(), context);
  // Balances the kqOpenCLInit above.
  kqOpenCLQuit();
}

}  // namespace
