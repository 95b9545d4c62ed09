// The 8-bit x264 codec: what the factory hands out and refuses, its settings, items and private data,
// the parameters it gives x264, and streams from every host format that FFmpeg decodes; the Intel H.264
// and XAVC registrations the factory walks past.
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

constexpr const char* kKey = "Sternfield\\Codecs\\H264";
constexpr uint32_t kCompress = 0x1000;

uint32_t ReadStore(const char* name) {
  uint32_t v = 0xFFFFFFFFu;
  return kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 ? v : 0xFFFFFFFFu;
}
void WriteStore(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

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
  c->Open(1);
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
  c->SetItem(3, w);
  c->SetItem(2, h);
  c->SetItem(1, rate);
  c->SetItem(0, scale);
  EXPECT_EQ(c->SetX264Parameters(nullptr), 0);
  x264_param_t p = c->parameters();
  if (keep) *keep = std::move(c);
  return p;
}

std::vector<mvps::NalUnit> UnitsOf(const std::vector<uint8_t>& au, bool prefixed) {
  if (!prefixed) return mvps::ScanAnnexB(au.data(), au.size());
  std::vector<mvps::NalUnit> units;
  mvps::ScanLengthPrefixed(au.data(), au.size(), 4, &units);
  return units;
}

bool ReadSps(const EncodeResult& r, bool prefixed, mvps::H264Sps* sps) {
  for (const auto& au : r.units)
    for (const auto& u : UnitsOf(au, prefixed))
      if ((au[u.offset] & 0x1F) == 7) return mvps::ReadH264Sps(&au[u.offset], u.length, sps);
  if (r.avcc.size() > 8) {
    mvps::H264Pps pps;
    return mvps::ReadAvccSets(r.avcc.data(), r.avcc.size(), sps, &pps);
  }
  return false;
}

// --- the factory's entry -------------------------------------------------------------------------------

const uint32_t kAccepted[] = {0x34363248u, 0x34363258u, 0x34363268u, 0x34363278u, 0x34363241u, Fcc("avc1"),
                              Fcc("wrtc"),  Fcc("xavs"),  Fcc("aivI"),  Fcc("aivx"),  Fcc("xavc")};

TEST(X264Registration, AcceptedCodesOpenThisClassThroughTheFactory) {
  for (uint32_t f : kAccepted) {
    SCOPED_TRACE(std::to_string(f));
    MvCodec* c = kqcodecOpen(1, f, 0, MV_SELECT_ANY);
    ASSERT_NE(c, nullptr);
    auto* x = dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->requested_fourcc(), f);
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
  EXPECT_EQ(ReadStore("EnableCCInsert"), 1u);
  EXPECT_EQ(ReadStore("xcodeGOPLength"), 0xFFFFFFFFu);  // read, never written
  WriteStore("UseX64", 0);
  for (uint32_t f : kAccepted) EXPECT_FALSE(Create(f));
  WriteStore("UseX64", 1);
  // The transcoder's defaults.
  WriteStore("xcodeGOPLength", 12);
  WriteStore("xcodeIPDistance", 0);
  WriteStore("xcodeDatarate", 8000000);
  auto c = Create(Fcc("avc1"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetItem(8, 0), 12u);
  EXPECT_EQ(c->GetItem(21, 0), 0u);
  EXPECT_EQ(c->GetItem(7, 0), 8000u);
  WriteStore("xcodeGOPLength", 30);
  WriteStore("xcodeIPDistance", 2);
  WriteStore("xcodeDatarate", 5000000);
}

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
  EXPECT_EQ(w->GetItem(8, 0), 30u);
}

TEST(X264Registration, ProfileLevelLists) {
  auto c = Create(Fcc("avc1"));
  const uint32_t profiles[] = {66, 77, 88, 100, 110, 122, 144, 166, 188};
  const uint32_t levels[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
  for (uint32_t p : profiles)
    for (uint32_t l : levels) EXPECT_EQ(c->SetItem(34, p << 16 | l), p << 16 | l);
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
  EXPECT_EQ(codecGetPrivateData(c, rec.get(), nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(codecGetPrivateData(c, nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  EXPECT_EQ(codecGetPrivateData(c, rec.get(), &size), 0xFFFFFFFFu);  // nothing encoded yet
  kqcodecClose(c);
  EncodeSettings s;
  s.fourcc = Fcc("xavc");
  s.w = 640, s.h = 360, s.frames = 3, s.kbps = 2000;
  EncodeResult r = Encode(s);
  ASSERT_EQ(r.private_result, 0u);
  EXPECT_EQ(r.record.fourcc, Fcc("xavc"));
  EXPECT_EQ(r.record.fourcc2, Fcc("xavc"));
  EXPECT_EQ(r.record.width, 640);
  EXPECT_EQ(r.record.height, 360);
  EXPECT_EQ(r.record.bit_count, 24);
  EXPECT_EQ(r.record.flags & 0x0F000000u, 0x02000000u);
  EXPECT_EQ(r.record.header_size, 40 + 8 + r.avcc.size());
  // A short record is refused with its own code.
  auto k = Create(Fcc("avc1"));
  k->StoreSps(r.avcc.data() + 8, 8);
  k->StorePps(r.avcc.data() + 8, 8);
  uint32_t small = 1000;
  EXPECT_EQ(k->GetPrivateData(rec.get(), &small), 0xFFFFFFFEu);
  // An SPS outside 5 to 5800 bytes and a PPS outside 2 to 5800 bytes are refused (a CAVLC PPS can be
  // 4 bytes long: the WebRTC stream's is).
  std::vector<uint8_t> big(5801, 0x67);
  EXPECT_FALSE(k->StoreSps(big.data(), 5801));
  EXPECT_FALSE(k->StoreSps(big.data(), 4));
  EXPECT_FALSE(k->StorePps(big.data(), 1));
  EXPECT_FALSE(k->StorePps(big.data(), 5801));
  EXPECT_TRUE(k->StorePps(big.data(), 5800));
}

// --- the parameters ------------------------------------------------------------------------------------

TEST(X264Parameters, LevelsHoldThePictureAndItsRate) {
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
    EXPECT_TRUE(x264enc::LevelHolds(p.i_level_idc, r.w, r.h, double(r.rate) / r.scale));
  }
  // A requested level stays.
  auto c = Create(Fcc("avc1"));
  c->Open(1);
  c->SetItem(3, 1920), c->SetItem(2, 1080), c->SetItem(1, 60), c->SetItem(0, 1);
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
    const x264_param_t p = ParametersFor(Fcc("avc1"), r.w, r.h, 25, 1);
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
    const x264_param_t p = ParametersFor(r.fourcc, r.w, r.h, r.rate, r.scale);
    EXPECT_EQ(p.i_level_idc, r.level) << r.w << " " << r.rate;
    EXPECT_EQ(p.i_slice_count, r.slices);
    EXPECT_EQ(p.i_threads, r.slices);
    EXPECT_EQ(p.i_keyint_max, r.keyint);
    EXPECT_EQ(p.i_csp, r.csp);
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
  EXPECT_EQ(p.b_interlaced, 1);
  EXPECT_EQ(p.b_tff, 1);
  // Rate control by the data rate.
  p = ParametersFor(Fcc("avc1"), 1280, 720, 25, 1);
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 5000);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 1250);
  EXPECT_EQ(p.rc.i_bitrate, 4875);
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
  EXPECT_EQ(p.i_fps_num, 25u);
  EXPECT_EQ(p.i_fps_den, 1u);
}

// --- streams -------------------------------------------------------------------------------------------

struct FormatRow {
  const char* name;
  uint32_t format;
};
const FormatRow kFormats[] = {{"2vuy", Fcc("2vuy")}, {"UYVY", Mem("UYVY")}, {"YUY2", Mem("YUY2")},
                              {"v210", Fcc("v210")}, {"I420", Mem("I420")}, {"yv12", Fcc("yv12")},
                              {"NV12", Mem("NV12")}, {"NV21", Mem("NV21")}, {"RGB32", 0}};

// Chroma PSNR of the decoded frames against the source's 4:2:0 planes.
double ChromaPsnr(const mvtest::AvDecodeResult& d, int w, int h, int component) {
  double sum = 0;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const Picture& p = MovingPicture(w, h, int(i));
    const auto& f = d.frames[i];
    const auto& ref = component == 1 ? p.cb420 : p.cr420;
    std::vector<uint8_t> a, b;
    const int cw = w / 2, ch = h / 2;
    for (int y = 0; y < ch && y < f.planeHeight[component]; ++y)
      for (int x = 0; x < cw && x < f.planeWidth[component]; ++x) {
        a.push_back(uint8_t(f.plane[component][size_t(y) * f.planeWidth[component] + x]));
        b.push_back(ref[size_t(y) * cw + x]);
      }
    sum += mvtest::Psnr(a.data(), b.data(), a.size());
  }
  return d.frames.empty() ? 0 : sum / d.frames.size();
}

TEST(X264Stream, EveryHostFormatDecodes) {
  for (const FormatRow& f : kFormats) {
    SCOPED_TRACE(f.name);
    EncodeSettings s;
    s.format = f.format;
    s.frames = 30;
    EncodeResult r = Encode(s);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.failed_calls, 0u);
    auto d = Decode(r, true);
    EXPECT_TRUE(d.clean()) << d.error;
    ASSERT_EQ(d.frames.size(), 30u);
    EXPECT_EQ(d.frames[0].width, 1280);
    EXPECT_EQ(d.frames[0].height, 720);
    // The RGB path converts with its own matrix and 4:2:2 chroma: a little further from the planes.
    const double floor = f.format == 0 ? 30.0 : 33.0;
    EXPECT_GT(LumaPsnr(d, s.w, s.h), floor);
    // Red and blue stay where they are: each chroma plane matches its own component.
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 1), floor);
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 2), floor);
  }
}

TEST(X264Stream, SizesAndScans) {
  struct Row {
    int w, h;
    bool interlaced;
    int frames;
    uint32_t format;
  } rows[] = {{720, 486, true, 30, Mem("UYVY")},   {1920, 1080, false, 30, Mem("UYVY")},
              {1918, 1080, false, 8, Mem("YUY2")},  {1920, 1080, false, 8, Mem("I420")},
              {3840, 2160, false, 3, Mem("UYVY")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    EncodeSettings s;
    s.w = row.w, s.h = row.h, s.interlaced = row.interlaced, s.frames = row.frames, s.format = row.format;
    s.kbps = row.w >= 3840 ? 20000 : 8000;
    EncodeResult r = Encode(s);
    EXPECT_EQ(r.failed_calls, 0u);
    auto d = Decode(r, true);
    EXPECT_TRUE(d.clean()) << d.error;
    ASSERT_EQ(d.frames.size(), size_t(row.frames));
    EXPECT_EQ(d.frames[0].width, row.w);
    // Interlaced 4:2:0 crops in units of 4 lines: 486 lines come out as 484.
    EXPECT_EQ(d.frames[0].height, row.interlaced ? 484 : row.h);
    EXPECT_EQ(d.frames[0].interlaced, row.interlaced);
    EXPECT_GT(LumaPsnr(d, s.w, s.h), 30.0);
  }
}

TEST(X264Stream, SourcesThatCannotBeRead) {
  LogCapture log;
  EncodeSettings s;
  s.w = 1918, s.h = 1080, s.frames = 2, s.padded = false;
  EncodeResult r = Encode(s);
  EXPECT_EQ(r.failed_calls, 2u);
  EXPECT_TRUE(r.units.empty());
  EXPECT_TRUE(log.Has("Unpadded YCbCr frame - cannot compress h264"));
  // A padded 4:2:2 frame is two bytes a pixel: 1920 x 2 x 1080 bytes are enough.
  s.padded = true;
  s.frames = 1;
  r = Encode(s);
  EXPECT_EQ(r.failed_calls, 0u);
  EXPECT_EQ(r.units.size(), 1u);
  // Wide RGB frames are not read as if they were 32-bit RGB.
  s.w = 320, s.h = 240, s.format = Fcc("BG48");
  r = Encode(s);
  EXPECT_EQ(r.failed_calls, 1u);
  EXPECT_TRUE(log.Has("Source format not supported"));
}

TEST(X264Stream, DestinationThatCannotGrowKeepsNothing) {
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  ASSERT_NE(c, nullptr);
  codecSetItem(c, MV_ITEM_WIDTH, 320);
  codecSetItem(c, MV_ITEM_HEIGHT, 240);
  codecSetItem(c, MV_ITEM_GOP_LENGTH, 1);
  codecSetItem(c, MV_ITEM_IP_DISTANCE, 0);
  std::vector<uint8_t> bytes = HostFrame(MovingPicture(320, 240, 0), Mem("UYVY"), true);
  std::unique_ptr<DFRAME> src(new DFRAME()), dst(new DFRAME());
  std::memset(src.get(), 0, sizeof(DFRAME));
  std::memset(dst.get(), 0, sizeof(DFRAME));
  src->fourcc = Mem("UYVY");
  src->buffer = bytes.data();
  src->buffer_size = src->data_length = uint32_t(bytes.size());
  std::vector<uint8_t> small(64, 0xAB);
  dst->buffer = small.data();
  dst->buffer_size = uint32_t(small.size());
  EXPECT_EQ(codecConvert(c, src.get(), dst.get()), 0xFFFFFFFFu);
  EXPECT_EQ(dst->data_length, 0u);
  for (uint8_t b : small) ASSERT_EQ(b, 0xAB);
  kqcodecClose(c);
}

// Start codes or lengths, delimiters, and the avcC against the stream's own sets.
TEST(X264Stream, FramingByCode) {
  struct Row {
    uint32_t fourcc;
    bool prefixed, aud;
  } rows[] = {{0x34363248u, false, true}, {0x34363258u, false, false}, {0x34363241u, false, false},
              {Fcc("avc1"), true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.fourcc));
    EncodeSettings s;
    s.fourcc = row.fourcc, s.w = 640, s.h = 360, s.frames = 12, s.gop = 6;
    EncodeResult r = Encode(s);
    ASSERT_FALSE(r.units.empty());
    EXPECT_EQ(mvps::AnnexBScanner::BeginsWithStartCode(r.units[0].data(), r.units[0].size()), !row.prefixed);
    bool aud = false;
    for (const auto& au : r.units) {
      auto units = UnitsOf(au, row.prefixed);
      ASSERT_FALSE(units.empty());
      aud |= (au[units[0].offset] & 0x1F) == 9;
    }
    EXPECT_EQ(aud, row.aud);
    auto d = Decode(r, row.prefixed);
    EXPECT_TRUE(d.clean()) << d.error;
    EXPECT_EQ(d.frames.size(), 12u);
  }
  // The avcC: box, version, the SPS's profile bytes, 4-byte lengths, one SPS and one PPS.
  EncodeSettings s;
  s.w = 640, s.h = 360, s.frames = 3;
  EncodeResult r = Encode(s);
  const uint8_t* box = r.record.config;
  ASSERT_GT(r.avcc.size(), 12u);
  EXPECT_EQ(std::memcmp(box + 4, "avcC", 4), 0);
  EXPECT_EQ(box[8], 1);
  mvps::AvccSets sets;
  ASSERT_TRUE(mvps::ReadAvcc(r.avcc.data(), r.avcc.size(), &sets));
  ASSERT_EQ(sets.sps.size(), 1u);
  ASSERT_EQ(sets.pps.size(), 1u);
  EXPECT_EQ(box[9], sets.sps[0][1]);
  EXPECT_EQ(box[10], sets.sps[0][2]);
  EXPECT_EQ(box[11], sets.sps[0][3]);
  EXPECT_EQ(box[12], 0xFF);
  EXPECT_EQ(box[13], 0xE1);
  // High profile: the four trailing bytes (4:2:0, 8 bits).
  ASSERT_EQ(sets.sps[0][1], 100);
  const size_t end = 8 + 6 + 2 + sets.sps[0].size() + 1 + 2 + sets.pps[0].size();
  ASSERT_EQ(r.avcc.size() + 8, end + 4);
  EXPECT_EQ(box[end], 0xFD);
  EXPECT_EQ(box[end + 1], 0xF8);
  EXPECT_EQ(box[end + 2], 0xF8);
  EXPECT_EQ(box[end + 3], 0);
}

TEST(X264Stream, WebRtcIsConstrainedBaseline31) {
  EncodeSettings s;
  s.fourcc = Fcc("wrtc"), s.w = 640, s.h = 480, s.frames = 10, s.rate = 30, s.scale = 1;
  EncodeResult r = Encode(s);
  ASSERT_GE(r.avcc.size(), 4u);
  EXPECT_EQ(r.avcc[1], 0x42);
  EXPECT_EQ(r.avcc[2] & 0x40, 0x40);  // constraint_set1: constrained baseline
  EXPECT_EQ(r.avcc[3], 31);
  mvps::H264Sps sps;
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.profileIdc, 66);
  auto d = Decode(r, true);
  EXPECT_TRUE(d.clean());
  EXPECT_EQ(d.frames.size(), 10u);
  for (const auto& f : d.frames) EXPECT_NE(f.pictureType, 'B');
}

TEST(X264Stream, XavcFamilies) {
  // 'xavc' in MP4 form: length-prefixed, sets in the avcC; the side units give every key picture its SPS,
  // buffering period and picture timing.
  EncodeSettings s;
  s.fourcc = Fcc("xavc"), s.w = 1280, s.h = 720, s.frames = 20, s.kbps = 20000;
  EncodeResult r = Encode(s);
  EXPECT_EQ(r.failed_calls, 0u);
  auto d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  EXPECT_EQ(d.frames.size(), 20u);
  int keys = 0;
  for (const auto& f : d.frames) keys += f.keyFrame;
  EXPECT_EQ(keys, 2);  // keyint 15 at 29.97
  mvps::H264Sps sps;
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.levelIdc, 50);
  EXPECT_TRUE(sps.vui.nalHrdPresent);
  EXPECT_TRUE(sps.vui.vclHrdPresent);
  // File type 172: start codes, delimiters, short outputs filled to 512 bytes.
  s.file_type = 172;
  s.kbps = 2000;
  s.w = 640, s.h = 360;
  r = Encode(s);
  ASSERT_FALSE(r.units.empty());
  EXPECT_TRUE(mvps::AnnexBScanner::BeginsWithStartCode(r.units[0].data(), r.units[0].size()));
  EXPECT_GE(r.units[0].size(), 512u);
  bool bp = false;
  for (const auto& u : mvps::ScanAnnexB(r.units[0].data(), r.units[0].size()))
    if ((r.units[0][u.offset] & 0x1F) == 6 && r.units[0][u.offset + 1] == 0) bp = true;
  EXPECT_TRUE(bp);
  d = Decode(r, false);
  EXPECT_TRUE(d.clean()) << d.error;
  EXPECT_EQ(d.frames.size(), 20u);
  // 'xavs': High 4:2:2, level 5.2.
  EncodeSettings x;
  x.fourcc = Fcc("xavs"), x.w = 1280, x.h = 720, x.frames = 6, x.kbps = 20000;
  r = Encode(x);
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.profileIdc, 122);
  EXPECT_EQ(sps.levelIdc, 52);
  EXPECT_EQ(sps.chromaFormatIdc, 2u);
  d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  ASSERT_EQ(d.frames.size(), 6u);
  EXPECT_EQ(d.frames[0].log2ChromaH, 0);
  // 'aivI': intra only, High, 8 slices.
  EncodeSettings a;
  a.fourcc = Fcc("aivI"), a.w = 1280, a.h = 720, a.frames = 4, a.kbps = 50000;
  r = Encode(a);
  d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  ASSERT_EQ(d.frames.size(), 4u);
  for (const auto& f : d.frames) EXPECT_EQ(f.pictureType, 'I');
}

TEST(X264Stream, PictureTypesAndDecodeOrderDelta) {
  EncodeSettings s;
  s.w = 640, s.h = 360, s.frames = 30, s.gop = 15, s.ip = 2;
  EncodeResult r = Encode(s);
  auto d = Decode(r, true);
  ASSERT_EQ(d.frames.size(), 30u);
  // The flags of the outputs (decode order) against FFmpeg's types (display order), as counts.
  int i = 0, p = 0, b = 0, delayed = 0;
  for (size_t k = 0; k < r.flags.size(); ++k) {
    i += (r.flags[k] & 0xB0000000u) == 0x10000000u;
    b += (r.flags[k] & 0xB0000000u) == 0x20000000u;
    p += (r.flags[k] & 0xB0000000u) == 0x80000000u;
    delayed += r.reorder[k] >= 1;
    EXPECT_LE(r.reorder[k], 4);
  }
  int fi = 0, fp = 0, fb = 0;
  for (const auto& f : d.frames) fi += f.pictureType == 'I', fp += f.pictureType == 'P', fb += f.pictureType == 'B';
  EXPECT_EQ(i, fi);
  EXPECT_EQ(p, fp);
  EXPECT_EQ(b, fb);
  EXPECT_GT(b, 0);
  // Frames ahead of B pictures are output early: their delta counts frames, not seconds.
  EXPECT_GT(delayed, 0);
}

// --- captions ------------------------------------------------------------------------------------------

TEST(X264Captions, ComeOutOnTheirFramesInBothForms) {
  for (uint32_t fourcc : {Fcc("avc1"), 0x34363248u}) {
    SCOPED_TRACE(std::to_string(fourcc));
    EncodeSettings s;
    s.fourcc = fourcc, s.w = 640, s.h = 360, s.frames = 24, s.gop = 12, s.ip = 2;
    s.captions.resize(24);
    // Captions begin on frame 3 and skip frame 10.
    for (int k = 3; k < 24; ++k)
      if (k != 10) s.captions[k] = CaptionBlock(2 + k % 5, uint8_t(k));
    EncodeResult r = Encode(s);
    auto d = Decode(r, fourcc == Fcc("avc1"));
    ASSERT_EQ(d.frames.size(), 24u);
    for (int k = 0; k < 24; ++k) {
      if (s.captions[k].empty()) {
        EXPECT_TRUE(d.frames[k].a53Captions.empty()) << k;
      } else {
        EXPECT_EQ(d.frames[k].a53Captions, CaptionTriplets(s.captions[k])) << k;
      }
    }
  }
}

TEST(X264Captions, QueueCutsFreesAndChecks) {
  LogCapture log;
  x264enc::CaptionQueue q;
  std::vector<uint8_t> big(300, 0x11);
  EXPECT_EQ(q.Add(1, big.data(), 300), 256u);
  EXPECT_TRUE(log.Has("Truncating oversized H.264 CC data from 300 to 256 bytes"));
  const std::vector<uint8_t> block = CaptionBlock(4, 9);
  for (uint32_t f = 2; f < 40; ++f) q.Add(f, block.data(), uint32_t(block.size()));
  std::vector<uint8_t> got;
  EXPECT_TRUE(q.Take(30, &got));
  EXPECT_EQ(got, block);
  EXPECT_TRUE(q.Take(25, &got));  // reordered pictures still find theirs
  // Entries of frames further back than any reordering are freed on the way.
  EXPECT_EQ(q.Count(), 36u - 8u);
  EXPECT_FALSE(q.Take(30, &got));
  // The counter goes into the footer (as in the header) with a fresh checksum.
  std::vector<uint8_t> packet = block;
  ASSERT_TRUE(x264enc::RestripeCaptionPacket(&packet, 0x1234));
  const size_t end = size_t(packet[6]) + 7;
  EXPECT_EQ(packet[12], 0x12);
  EXPECT_EQ(packet[13], 0x34);
  EXPECT_EQ(packet[end - 3], 0x12);
  EXPECT_EQ(packet[end - 2], 0x34);
  uint32_t sum = 0;
  for (size_t k = 7; k < end; ++k) sum += packet[k];
  EXPECT_EQ(sum % 256, 0u);
  // A bad start, and a CDP whose count reaches past the kept bytes, are logged and dropped.
  std::vector<uint8_t> bad = block;
  bad[4] = 0x62;
  EXPECT_FALSE(x264enc::RestripeCaptionPacket(&bad, 1));
  EXPECT_TRUE(log.Has("ERROR: mfcc, bad start or size 0x62"));
  std::vector<uint8_t> longer(256, 0);
  std::memcpy(longer.data(), block.data(), block.size());
  longer[6] = longer[9] = 250;
  EXPECT_FALSE(x264enc::RestripeCaptionPacket(&longer, 1));
}

// --- against FFmpeg's libx264 -------------------------------------------------------------------------

TEST(X264Oracle, SameQualityAndSizeAsFfmpegLibx264) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EncodeSettings s;
  s.fourcc = 0x34363248u;  // H264: an elementary stream to compare with FFmpeg's
  s.w = 1280, s.h = 720, s.frames = 30, s.kbps = 4000, s.speed = 1, s.gop = 30, s.ip = 2;
  EncodeResult r = Encode(s);
  ASSERT_EQ(r.failed_calls, 0u);
  auto ours = Decode(r, false);
  ASSERT_EQ(ours.frames.size(), 30u);
  mvtest::ScratchDir dir;
  std::vector<uint8_t> planes;
  for (int i = 0; i < s.frames; ++i) {
    const Picture& p = MovingPicture(s.w, s.h, i);
    planes.insert(planes.end(), p.y.begin(), p.y.end());
    planes.insert(planes.end(), p.cb420.begin(), p.cb420.end());
    planes.insert(planes.end(), p.cr420.begin(), p.cr420.end());
  }
  ASSERT_TRUE(mvtest::WriteFile(dir.file("in.yuv"), planes.data(), planes.size()));
  // The settings the codec gives x264 (preset and tune by speed mode 1, then the codec's own fields) as far
  // as FFmpeg's options reach: its intra analysis (I8x8 here) cannot be set through them.
  const std::string params =
      "keyint=30:min-keyint=30:bframes=2:ref=2:b-pyramid=none:open-gop=0:bitrate=3900:vbv-maxrate=4000:"
      "vbv-bufsize=1000:vbv-init=1.0:ratetol=0.05:qpmin=0:qpmax=51:qpstep=15:slice-max-size=4000:slices-max=32:"
      "cqm=jvt:8x8dct=1:cabac=1:aud=1:nal-hrd=vbr:pic-struct=1:partitions=i8x8,p8x8,b8x8:force-cfr=1:"
      "colorprim=bt709:transfer=bt709:colormatrix=bt709:videoformat=undef:overscan=undef:threads=" +
      std::to_string(kqOSGetNumCpu(1));
  ASSERT_EQ(mvtest::RunFfmpeg("-f rawvideo -pix_fmt yuv420p -s 1280x720 -r 30000/1001 -i " + dir.file("in.yuv") +
                              " -c:v libx264 -preset ultrafast -tune fastdecode -x264-params " + params + " " +
                              dir.file("ref.h264")),
            0);
  const std::vector<uint8_t> ref = mvtest::ReadFile(dir.file("ref.h264"));
  auto theirs = mvtest::DecodeWithLibavcodec("h264", pstest::AccessUnits(ref, false));
  ASSERT_EQ(theirs.frames.size(), 30u);
  const double a = LumaPsnr(ours, s.w, s.h), b = LumaPsnr(theirs, s.w, s.h);
  const double ours_bytes = double(r.stream().size()), their_bytes = double(ref.size());
  std::printf("x264 codec: %.2f dB, %.0f bytes; FFmpeg libx264: %.2f dB, %.0f bytes\n", a, ours_bytes, b, their_bytes);
  EXPECT_NEAR(a, b, 0.5);
  EXPECT_NEAR(ours_bytes / their_bytes, 1.0, 0.05);
}

TEST(X264Oracle, MatchesTheStreamOfAHostsAvcc) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  mvtest::ScratchDir dir;
  ASSERT_EQ(mvtest::RunFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 5 -c:v libx264 -profile:v main "
                              "-level 3.2 -x264-params cabac=0 -pix_fmt yuv420p " + dir.file("host.h264")),
            0);
  const std::vector<uint8_t> host = mvtest::ReadFile(dir.file("host.h264"));
  std::vector<uint8_t> sps, pps;
  for (const auto& u : mvps::ScanAnnexB(host.data(), host.size())) {
    const int t = host[u.offset] & 0x1F;
    if (t == 7 && sps.empty()) sps.assign(host.begin() + u.offset, host.begin() + u.offset + u.length);
    if (t == 8 && pps.empty()) pps.assign(host.begin() + u.offset, host.begin() + u.offset + u.length);
  }
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  std::unique_ptr<QLXVIDEO> rec(new QLXVIDEO());
  std::memset(rec.get(), 0, sizeof(QLXVIDEO));
  const size_t n = mvps::WriteAvcc(sps.data(), sps.size(), pps.data(), pps.size(), true, rec->config + 8, 1000);
  ASSERT_GT(n, 0u);
  const uint32_t box = uint32_t(n + 8);
  rec->config[0] = 0, rec->config[1] = 0, rec->config[2] = uint8_t(box >> 8), rec->config[3] = uint8_t(box);
  std::memcpy(rec->config + 4, "avcC", 4);
  rec->header_size = 40 + box;
  rec->width = 640;
  rec->height = 360;
  rec->data_rate = 2000;
  rec->flags = 0x0A000000u;  // bits 25 and 27: follow the stream of this avcC
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  ASSERT_NE(c, nullptr);
  uint32_t size = sizeof(QLXVIDEO);
  ASSERT_EQ(codecSetPrivateData(c, rec.get(), &size), 0u);
  codecSetItem(c, MV_ITEM_WIDTH, 640);
  codecSetItem(c, MV_ITEM_HEIGHT, 360);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, 25);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, 1);
  auto* x = dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c));
  ASSERT_NE(x, nullptr);
  std::vector<uint8_t> bytes = HostFrame(MovingPicture(640, 360, 0), Mem("UYVY"), true);
  std::unique_ptr<DFRAME> src(new DFRAME()), dst(new DFRAME());
  std::memset(src.get(), 0, sizeof(DFRAME));
  std::memset(dst.get(), 0, sizeof(DFRAME));
  src->fourcc = Mem("UYVY");
  src->buffer = bytes.data();
  src->buffer_size = src->data_length = uint32_t(bytes.size());
  std::vector<uint8_t> out(1 << 20);
  dst->buffer = out.data();
  dst->buffer_size = uint32_t(out.size());
  std::vector<std::vector<uint8_t>> units;
  for (int i = 0; i < 4; ++i) {
    src->header.frame_number = uint32_t(i);
    if (i == 3) src->data_length = 0;
    ASSERT_EQ(codecConvert(c, src.get(), dst.get()), 0u);
    if (dst->data_length) units.emplace_back(out.begin(), out.begin() + dst->data_length);
  }
  mvps::H264Sps sps_out;
  bool found = false;
  for (const auto& au : units)
    for (const auto& u : UnitsOf(au, true))
      if (!found && (au[u.offset] & 0x1F) == 7) found = mvps::ReadH264Sps(&au[u.offset], u.length, &sps_out);
  ASSERT_TRUE(found);
  EXPECT_EQ(sps_out.profileIdc, 77);
  EXPECT_EQ(sps_out.levelIdc, 32);
  EXPECT_FALSE(x->encoder_parameters().b_cabac);
  kqcodecClose(c);
}

// --- the registrations the factory walks past ---------------------------------------------------------

TEST(IntelRegistrations, DisableIntelAndTheListing) {
  char name[256] = {}, description[256] = {};
  uint32_t caps = 0, caps2 = 0;
  EXPECT_EQ(RegisterIntelH264Codec(3, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ReadStore("DisableIntel"), 1u);  // written back when missing
  WriteStore("DisableIntel", 0);
  // Every object the entry makes is destroyed again: the factory moves on.
  for (uint32_t f : {Fcc("avc1"), 0x34363248u, Fcc("xavc")}) {
    CCodec* out = reinterpret_cast<CCodec*>(1);
    EXPECT_EQ(RegisterIntelH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, f, kCompress), 0xFFFFFFFFu);
    EXPECT_EQ(out, nullptr);
  }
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
    for (uint32_t i = 0; i < 4000 && !seen; ++i) {
      name[0] = description[0] = 0;
      const uint32_t r = codecInfo(row.selector, i, name, description, &caps, &caps2);
      if (r == 0xFFFFFFFFu) break;
      if (r == row.fourcc && !std::strcmp(name, row.name) && !std::strcmp(description, row.description)) {
        seen = true;
        EXPECT_EQ(caps, 0x10000023u);
        EXPECT_EQ(caps2, 0u);
      }
    }
    EXPECT_TRUE(seen) << row.selector;
  }
  EXPECT_EQ(RegisterIntelH264Codec(7, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
  // Through the factory the H.264 codes still open the x264 encoder and the FFmpeg decoder.
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  EXPECT_NE(dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c)), nullptr);
  kqcodecClose(c);
  WriteStore("DisableIntel", 1);
  EXPECT_EQ(RegisterIntelH264Codec(3, 0, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
}

TEST(IntelRegistrations, XavcListsNothingAndKeepsOpenClAlone) {
  char name[256] = {};
  EXPECT_EQ(RegisterXavcCodec(2, 0, name, nullptr, nullptr, nullptr, nullptr, 0, 0), 0xFFFFFFFFu);
  for (uint32_t flags : {0u, kCompress}) {
    CCodec* out = reinterpret_cast<CCodec*>(1);
    EXPECT_EQ(RegisterXavcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, Fcc("xavc"), flags), 0xFFFFFFFFu);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(CXAVCIPPCodec::live_count(), 0);
  CXAVCVideoDecoder d;
  for (const char* n : {"CXAVCVideoDecoder", "H264VideoDecoder", "VideoDecoder", "BaseCodec"}) EXPECT_TRUE(d.IsTypeOf(n));
  EXPECT_FALSE(d.IsTypeOf("H264VideoEncoder"));
  EXPECT_FALSE(d.IsTypeOf(nullptr));
  // Another user's OpenCL survives factory walks past the XAVC entry.
  if (!kqOpenCLInit()) GTEST_SKIP() << "no OpenCL device";
  void* context = kqOpenCLGetContext();
  ASSERT_NE(context, nullptr);
  for (int i = 0; i < 3; ++i) {
    MvCodec* c = kqcodecOpen(0, Fcc("xavc"), 0, MV_SELECT_ANY);
    if (c) kqcodecClose(c);
  }
  EXPECT_EQ(kqOpenCLGetContext(), context);
  kqOpenCLQuit();
}

}  // namespace
