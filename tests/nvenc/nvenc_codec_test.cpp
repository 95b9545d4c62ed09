// The NVENC codec on the simulated driver (and, run a second time, without any driver): registration,
// the driver probe and its messages, the configuration values and their write-back, open, items and
// private data, streams from UYVY, v210 and RGB32 that libavcodec decodes, the parameters the driver
// accepted by encoder mode, two-field coding, HDR and Dolby Vision records, captions, the drain, output
// growth, injected driver failures and the elementary-stream dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/h264/nvenc/nvenc_codec.h"
#include "codecs/h264/x264/x264_codec.h"
#include "mirovane/mirovane.h"
#include "platform/captions/captions.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/os_module.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "tests/hevc/hevc_support.h"
#include "tests/nvidia/sim/sim_access.h"
#include "tests/nvidia/sim/sim_control.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

using hevctest::Mem;
using hevctest::Msb;

namespace {

// Value and SetValue both work under this key, so what a test stores here is what the next codec
// object reads when it is created.
constexpr const char* kKey = "Sternfield\\Codecs\\NVENC";

// The environment variable tells the two runs of the program apart. Unset, or set to anything but
// "missing", it means that the simulated driver is expected. The null test must come first,
// because a std::string cannot be built from a null pointer.
bool ExpectMissing() {
  const char* e = std::getenv("MVTEST_NV_EXPECT");
  return e && std::string(e) == "missing";
}

// All ones stands for a missing value, whether the read fails or all ones is what is stored. The
// last argument of kqCFGValueDword picks the direction: 0 reads into v and 1 writes it.
uint32_t Value(const char* name) {
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) != 0) return 0xFFFFFFFFu;
  return v;
}
void SetValue(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

// The 23 values with their defaults (AllowMov2Field is read, never written).
const std::pair<const char*, uint32_t> kDefaults[] = {
    {"UseH264", 1},        {"ForceH264CRF", 0},      {"H264UseCRF", 0},     {"H264CRF", 23},
    {"H264RCMODE", 0},     {"H264DisableBFrames", 0}, {"H264KiloBitRate", 20000}, {"UseHEVC", 1},
    {"ForceHEVCCRF", 0},   {"HEVCUseCRF", 0},         {"HEVCCRF", 23},       {"HEVCUseCQP", 0},
    {"HEVCCQP", 23},       {"HEVCRCMODE", 1},         {"HEVCDisableBFrames", 0}, {"HEVCKiloBitRate", 50000},
    {"GOPSize", 30},       {"HEVCSingleSlice", 0},    {"H264NumSlices", 0},  {"HEVCDisableRepack", 0},
    {"DumpES", 0},         {"EncodeMode", 0}};

// Stores all ones in place of each value, which the codec takes as missing, so the next object
// created fills in its defaults again. AllowMov2Field needs its own line because it is not in the
// table.
void ResetStore() {
  for (const auto& d : kDefaults) SetValue(d.first, 0xFFFFFFFFu);
  SetValue("AllowMov2Field", 0xFFFFFFFFu);
}

// Messages with their levels while it lives.
struct Log {
  std::vector<std::pair<uint32_t, std::string>> lines;
  Log() {
    // The capture holds a raw pointer to this object, so a Log must stay where it was built. The
    // destructor clears the capture outright and does not restore an earlier one, so two Logs must
    // not overlap: the end of either would silence the other.
    mvLogSetCapture([](void* ctx, uint32_t level, const char* text) { static_cast<Log*>(ctx)->lines.emplace_back(level, text); },
                    this);
  }
  ~Log() { mvLogSetCapture(nullptr, nullptr); }
  // Counts messages that contain the text, not occurrences: a message holding it twice adds one.
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.second.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& part) const { return Count(part) > 0; }
  // Gives the level of the first message that contains the text, or all ones when none does, so a
  // comparison with a real level also proves that the message was printed.
  uint32_t LevelOf(const std::string& part) const {
    for (const auto& l : lines)
      if (l.second.find(part) != std::string::npos) return l.first;
    return 0xFFFFFFFFu;
  }
};

// Registration creates an object only because &c is passed; ListEntries leaves that pointer null
// and gets names instead. The result is null when the codec refuses the code or the flags. The
// caller owns the object and has to delete it, or the fixture's counters will not return to zero.
CNVENCCodec* Create(uint32_t fourcc, uint32_t flags = 0x1000, uint32_t* result = nullptr) {
  CCodec* c = nullptr;
  const uint32_t r = RegisterNvencCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, flags);
  if (result) *result = r;
  return static_cast<CNVENCCodec*>(c);
}

// ---------------------------------------------------------------------------------------------------
// Without a driver

TEST(NvencNoDriver, ConstructorFailsAndAvc1GoesToX264) {
  // This test and the simulator fixture exclude each other through ExpectMissing, so one binary
  // serves both runs and each run skips the other's half.
  if (!ExpectMissing()) GTEST_SKIP() << "the simulated driver is on this run's module path";
  ResetStore();
  Log log;
  EXPECT_EQ(nullptr, Create(Msb("avc1")));
  EXPECT_TRUE(log.Has("\nNVENC(load-FAILED)"));
  // The values were written back before the probe.
  for (const auto& d : kDefaults) EXPECT_EQ(d.second, Value(d.first)) << d.first;
  EXPECT_EQ(0xFFFFFFFFu, Value("AllowMov2Field"));
  // With NVENC unable to load, opening the same code through the public interface must still
  // succeed. The dynamic_cast looks at the real class behind the handle, which shows that the x264
  // codec took over and not just that some codec did.
  MvCodec* c = kqcodecOpen(1, Msb("avc1"), 0, MV_SELECT_ANY);
  ASSERT_NE(nullptr, c);
  EXPECT_NE(nullptr, dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c)));
  kqcodecClose(c);
}

// ---------------------------------------------------------------------------------------------------
// The simulator

struct Sim : mvtest::NvSim {
  Sim() : NvSim(kEncode) {}
};

class NvencSim : public ::testing::Test {
 protected:
  // Every test on this fixture starts with one simulated device and a store without values. A skip
  // here keeps the test body from running, but TearDown still runs, which is why it repeats the
  // ExpectMissing check before it touches the simulator.
  void SetUp() override {
    if (ExpectMissing()) GTEST_SKIP() << "no driver on this run's module path";
    ASSERT_TRUE(sim_.ok()) << "simulated driver not found on the module path";
    sim_.setup(1, "Simulated GPU");
    ResetStore();
  }
  // Acts as a leak check for each test: contexts, allocations, sessions, mappings and bitstreams
  // must all be back at zero. Codec objects must therefore be deleted before the body ends. The
  // device is taken away last, after the counters have been read.
  void TearDown() override {
    if (!sim_.ok() || ExpectMissing()) return;
    MvSimCudaCounters c{};
    sim_.cudaCounters(&c);
    EXPECT_EQ(0, c.liveContexts);
    EXPECT_EQ(0, c.liveAllocations);
    EXPECT_EQ(0, c.stackDepth);
    MvSimNvencCounters n{};
    sim_.nvencCounters(&n);
    EXPECT_EQ(0, n.liveSessions);
    EXPECT_EQ(0, n.liveMappings);
    EXPECT_EQ(0, n.liveBitstreams);
    EXPECT_EQ(0, n.lockedBitstreams);
    EXPECT_EQ(0, CNVENCCodec::LiveContexts());
    sim_.setup(0, nullptr);
  }
  Sim sim_;
};

// First in the program: the capability listing runs once per process.
TEST_F(NvencSim, ProbeListsCapabilitiesOnce) {
  {
    // The inner scope ends this Log before the second one starts. If they overlapped, the
    // destructor of the first would switch off the capture of the second, and a count of 0 below
    // would prove nothing.
    Log log;
    CNVENCCodec* c = Create(Msb("avc1"));
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(log.Has("NVENC - found 1 NVidia devices"));
    EXPECT_EQ(1, log.Count("NVENC caps H.264"));
    EXPECT_EQ(1, log.Count("NVENC caps HEVC"));
    EXPECT_TRUE(log.Has("\nNVEnc returning 0 "));
    delete c;
  }
  Log log;
  delete Create(Msb("hvc1"));
  EXPECT_EQ(0, log.Count("NVENC caps"));
}

TEST_F(NvencSim, NoDeviceGivesTheStatusLine) {
  // Takes away the device that SetUp has just added, so the driver loads but lists nothing. That
  // is a different path from the run without a driver and prints different messages.
  sim_.setup(0, nullptr);
  Log log;
  EXPECT_EQ(nullptr, Create(Msb("hvc1")));
  EXPECT_TRUE(log.Has("NVENC - no compatible NVidia devices found"));
  EXPECT_EQ(kKQLevelCaution, log.LevelOf("STATUS(codecNVENC): NVENC - no compatible NVidia devices found"));
  EXPECT_TRUE(log.Has("\nNVEnc returning -1 "));
}

TEST_F(NvencSim, ListEntries) {
  char name[256], desc[256];
  uint32_t caps = 0, caps2 = 0;
  const std::pair<const char*, const char*> kList[] = {{"avc1", "h.264 4:2:0 NVENC"},
                                                       {"hvc1", "HEVC 4:2:0 10 Bit NVENC"},
                                                       {"hvca", "HEVC 4:2:0 10 Bit NVENC"},
                                                       {"hvcr", "HEVC 4:2:0 Raw NVENC"}};
  for (uint32_t i = 0; i < 4; ++i) {
    // Msb takes a reference to a five-character array, as a literal would give. Each code in the
    // list has four characters and a terminating null, so the pointer to its first character can
    // be viewed as such an array.
    const char(&code)[5] = reinterpret_cast<const char(&)[5]>(*kList[i].first);
    EXPECT_EQ(Msb(code), RegisterNvencCodec(0, i, name, desc, &caps, &caps2, nullptr, 0, 0)) << i;
    EXPECT_STREQ(kList[i].second, name);
    EXPECT_STREQ(kList[i].second, desc);
  }
  // Index 4 is one past the last entry, and all ones ends the enumeration.
  EXPECT_EQ(0xFFFFFFFFu, RegisterNvencCodec(0, 4, name, desc, &caps, &caps2, nullptr, 0, 0));
}

TEST_F(NvencSim, Acceptance) {
  struct Case {
    uint32_t fourcc, flags;
    const char* value;  // a value set to 0 first, or null
    bool created;
    const char* line;   // a message the refusal prints, or null
  };
  // The last rows but one test the flags: 0x1000 must be set, and the top bit beside it leads to a
  // refusal again. Where line is null only the outcome is checked, since the refusal need not
  // print a message of its own.
  const Case kCases[] = {
      {0x31637661u, 0x1000, nullptr, true, nullptr}, {0x34363248u, 0x1000, nullptr, true, nullptr},
      {0x34363258u, 0x1000, nullptr, true, nullptr}, {0x34363268u, 0x1000, nullptr, true, nullptr},
      {0x34363269u, 0x1000, nullptr, true, nullptr}, {0x34363278u, 0x1000, nullptr, true, nullptr},
      {0x41564331u, 0x1000, nullptr, true, nullptr}, {0x61766331u, 0x1000, nullptr, true, nullptr},
      {Msb("h264"), 0x1000, nullptr, false, nullptr},  // an H.264 code outside the list
      {0x61323634u, 0x1000, nullptr, false, "NVEnc(10Bit):NOTE_SUPPORTED "},
      {0x61766361u, 0x1000, nullptr, false, "NVEnc(10Bit):NOTE_SUPPORTED "},
      {Msb("avc1"), 0x1000, "UseH264", false, "NVEnc(h264):DISABLED "},
      {Msb("hvc1"), 0x1000, "UseHEVC", false, "NVEnc(HEVC):DISABLED "},
      {Msb("hvcr"), 0x1000, nullptr, true, nullptr},
      {Msb("dv00"), 0x1000, "UseHEVC", true, nullptr},  // Dolby Vision turns HEVC on
      {Msb("avc1"), 0, nullptr, false, nullptr},
      {Msb("avc1"), 0x80001000u, nullptr, false, nullptr},
      {Msb("apch"), 0x1000, nullptr, false, "\nNVEnc returning -1 "},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.fourcc << " " << (k.value ? k.value : ""));
    // The reset for each row keeps a switch that one row set to 0, such as UseH264, from refusing
    // the codes of the rows after it.
    ResetStore();
    if (k.value) SetValue(k.value, 0);
    Log log;
    CNVENCCodec* c = Create(k.fourcc, k.flags);
    EXPECT_EQ(k.created, c != nullptr);
    if (k.line) {
      EXPECT_TRUE(log.Has(k.line));
    }
    delete c;
  }
  // Dolby Vision clears the quality switches for its object.
  SetValue("ForceHEVCCRF", 1);
  SetValue("HEVCUseCRF", 1);
  SetValue("HEVCUseCQP", 1);
  CNVENCCodec* dv = Create(Msb("dv01"));
  ASSERT_NE(nullptr, dv);
  EXPECT_EQ(0u, dv->settings().force_hevc_crf);
  EXPECT_EQ(0u, dv->settings().hevc_use_crf);
  EXPECT_EQ(0u, dv->settings().hevc_use_cqp);
  delete dv;
  // Dolby Vision cleared only the settings of its own object. The store still holds 1, so a plain
  // hvc1 object created afterwards sees the CQP switch on.
  CNVENCCodec* plain = Create(Msb("hvc1"));
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(1u, plain->settings().hevc_use_cqp);
  delete plain;
}

TEST_F(NvencSim, DefaultsWrittenBackAndSaved) {
  const std::string path = mvConfigPath();
  ASSERT_FALSE(path.empty());
  delete Create(Msb("hvc1"));
  for (const auto& d : kDefaults) EXPECT_EQ(d.second, Value(d.first)) << d.first;
  EXPECT_EQ(0xFFFFFFFFu, Value("AllowMov2Field"));
  // Saved: the file holds them.
  std::vector<uint8_t> text = mvtest::ReadFile(path);
  EXPECT_NE(std::string(text.begin(), text.end()).find("HEVCKiloBitRate"), std::string::npos);
  // Nothing missing: nothing saved.
  ASSERT_EQ(0, ::unlink(path.c_str()));
  delete Create(Msb("hvc1"));
  struct stat st {};
  EXPECT_NE(0, ::stat(path.c_str(), &st));
  // Only "EncodeMode" missing: saved at once.
  SetValue("EncodeMode", 0xFFFFFFFFu);
  // Saving and then removing the file settles the store first, so the file found after the next
  // creation was written by the codec and not left over from this change.
  kqCFGSave(kKQConfigRoot, 0, 0);
  ASSERT_EQ(0, ::unlink(path.c_str()));
  delete Create(Msb("hvc1"));
  EXPECT_EQ(0, ::stat(path.c_str(), &st));
  // The values are the codec's.
  SetValue("H264KiloBitRate", 7000);
  SetValue("GOPSize", 12);
  CNVENCCodec* c = Create(Msb("avc1"));
  ASSERT_NE(nullptr, c);
  // Item 7 reads the bit rate in kbit/s and item 8 the GOP size; both must show the stored values
  // and not the defaults of 20000 and 30.
  EXPECT_EQ(7000u, c->GetItem(7, 0));
  EXPECT_EQ(12u, c->GetItem(8, 0));
  delete c;
}

TEST_F(NvencSim, OpenItemsAndPrivateData) {
  CNVENCCodec* c = Create(Msb("avc1"));
  ASSERT_NE(nullptr, c);
  // Open refuses frames below 200 pixels.
  c->SetItem(3, 199);
  c->SetItem(2, 480);
  EXPECT_EQ(0xFFFFFFFFu, c->Open(1));
  EXPECT_EQ(0, CNVENCCodec::LiveContexts());
  c->SetItem(3, 640);
  // A negative height is accepted and counts by its magnitude: GetItem returns 200, which is also
  // the smallest size that opens.
  c->SetItem(2, -200);
  {
    Log log;
    EXPECT_EQ(0u, c->Open(1));
    EXPECT_TRUE(log.Has("Using CUDA Device: Simulated GPU"));
    EXPECT_TRUE(log.Has("\nCodec:avc1-C-h26XNvEnc "));
  }
  EXPECT_EQ(1, CNVENCCodec::LiveContexts());
  EXPECT_EQ(200u, c->GetItem(2, 0));
  EXPECT_EQ(640, c->record().width);
  // No rate has been set yet, so this is the default: 3003 is 90000 * 1001 / 30000, one frame at
  // 30000/1001 in 90 kHz units.
  EXPECT_EQ(3003u, c->frame_duration());

  struct Item {
    uint32_t item;
    int64_t value;
    uint32_t result;
    uint32_t get_item;
    uint64_t get;
  };
  // The rows run in order on one object, and later ones lean on earlier ones. Setting quality 3000
  // gives 3000 * 5 = 15000 kbit/s; the following 0 must leave that 15000 in place. The size rows
  // leave 1280 x 720 behind for the record checks further down.
  const Item kItems[] = {
      {6, 3000, 0xFFFFFFFFu, 7, 15000},  // quality: x 5 kbit/s
      {6, 0, 0xFFFFFFFFu, 7, 15000},     // 0 ignored
      {7, 99, 0xFFFFFFFFu, 7, 1000},     // below 100 becomes 1000
      {7, 8000, 0xFFFFFFFFu, 7, 8000},
      {8, 48, 48, 8, 48},
      {21, 3, 0xFFFFFFFFu, 21, 3},
      {2, 720, 720, 2, 720},
      {3, 1280, 1280, 3, 1280},
      {1, 50, 0xFFFFFFFFu, 4, 24},
      {0, 1, 0xFFFFFFFFu, 1, 0xFFFFFFFFu},  // GetItem 1: not answered
      {33, 32768, 0xFFFFFFFFu, 22, 0xFFFFFFFFu},
      {35, 1, 0xFFFFFFFFu, 35, 0xFFFFFFFFu},
  };
  for (const Item& i : kItems) {
    // A setting is often read back through another item than the one written, so a row names both:
    // quality goes in as item 6 and shows up in item 7.
    SCOPED_TRACE(i.item);
    EXPECT_EQ(i.result, c->SetItem(i.item, i.value));
    EXPECT_EQ(i.get, c->GetItem(i.get_item, 0));
  }
  // Item 33 did set the mode although no GetItem in the table answers for it, so the accessor is
  // the way to see it.
  EXPECT_EQ(32768u, c->encoder_mode());

  // Private data: the size query, a short record, and the record with the avcC of no sets yet.
  uint32_t size = 0;
  EXPECT_EQ(0x3000000u, c->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(0xFFFFFFFFu, c->GetPrivateData(nullptr, nullptr));
  QLXVIDEO r{};
  // A size below the 1428 bytes of the record gives 0xFFFFFFFE, which a caller can tell from the
  // all ones returned for a null size pointer.
  size = 1000;
  EXPECT_EQ(0xFFFFFFFEu, c->GetPrivateData(&r, &size));
  size = sizeof r;
  EXPECT_EQ(0u, c->GetPrivateData(&r, &size));
  EXPECT_EQ(1280, r.width);
  EXPECT_EQ(720, r.height);
  EXPECT_EQ(24u, r.bit_count);
  EXPECT_EQ(Msb("avc1"), r.fourcc);
  // A row is rounded up to whole 64-bit words: 1280 * 24 = 30720 bits are 480 words or 3840 bytes,
  // and 720 rows make 2764800. The maximum frame size adds a quarter of the height, so 900 rows or
  // 3456000 bytes.
  EXPECT_EQ((1280u * 24 + 63) / 64 * 8 * 720, r.image_size);
  EXPECT_EQ((1280u * 24 + 63) / 64 * 8 * (720 + 180), r.max_frame_size);
  // An avcC of no sets yet: version 1, zero profile bytes, 4-byte lengths, no SPS (0xE0), no PPS.
  const uint8_t kEmptyAvcc[] = {0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 0, 0, 0, 0xFF, 0xE0, 0};
  EXPECT_EQ(0, std::memcmp(r.config, kEmptyAvcc, sizeof kEmptyAvcc));
  // The header size is the 40 bytes in front of the configuration plus the box, here 15 bytes long
  // including its own length and type.
  EXPECT_EQ(40u + 15u, r.header_size);

  // SetPrivateData: GOP, IP distance and encoder mode of a full record; colour space kept.
  EXPECT_EQ(0xFFFFFFFFu, c->SetPrivateData(nullptr, &size));
  c->SetColorSpace(Mem("UYVY"));
  // These three fields overwrite what the items set before: the GOP of 48 becomes 10 and mode
  // 32768 becomes 1.
  r.gop_length = 10;
  r.ip_distance = 1;
  r.setting = 1;
  size = sizeof r;
  EXPECT_EQ(0u, c->SetPrivateData(&r, &size));
  EXPECT_EQ(10u, c->gop());
  EXPECT_EQ(1u, c->ip_distance());
  EXPECT_EQ(1u, c->encoder_mode());
  // Colour spaces.
  EXPECT_EQ(Mem("yuv2"), c->SetColorSpace(Mem("yuv2")));
  EXPECT_EQ(0x76323130u, c->SetColorSpace(Mem("v210")));
  EXPECT_EQ(0u, c->SetColorSpace(Mem("BGRA")));
  delete c;
  CNVENCCodec* dv = Create(Msb("dv00"));
  ASSERT_NE(nullptr, dv);
  EXPECT_EQ(0x41523634u, dv->SetColorSpace(Mem("BGRA")));
  // Item 4 is the bit count: 24 in the avc1 table above, 30 for this Dolby Vision object.
  EXPECT_EQ(30u, dv->GetItem(4, 0));
  delete dv;
  CNVENCCodec* w = Create(Msb("hvc1"));
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(0xFFFFFFFFu, w->SetItem(34, (100 << 16) | 41));
  delete w;
}

// ---------------------------------------------------------------------------------------------------
// Streams

struct Stream {
  // units and flags run in step, one entry for each output that held data. lumas has one entry for
  // each source frame instead, so the two line up only when the codec returned a unit for every
  // frame.
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint32_t> flags;
  QLXVIDEO record{};
  std::vector<std::vector<uint16_t>> lumas;
  uint32_t failures = 0;
  // Returns the decoder configuration without the box's 8-byte length and type. The length is
  // big-endian and counts those 8 bytes, so the empty 15-byte avcC would yield 7 bytes. A record
  // without a box, or with a length below 8 or above 1024, yields nothing.
  std::vector<uint8_t> Extradata() const {
    const uint8_t* b = record.config;
    const uint32_t box = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    if (record.header_size <= 40 || box < 8 || box > 1024) return {};
    return {b + 8, b + box};
  }
};

struct EncodeSetup {
  int w = 1280, h = 720;
  uint32_t rate = 25, scale = 1;
  // before_open runs after size, rate and colour space are set but before Open, so it can override
  // them or arm a driver failure. frame runs on each finished source frame just before it is
  // converted and may change its header.
  std::function<void(CNVENCCodec*)> before_open;
  std::function<void(DFRAME*, int)> frame;
};

// Encodes `frames` frames of a moving picture and drains the codec.
Stream Encode(CNVENCCodec* c, uint32_t host, int frames, int depth, const EncodeSetup& s = {}) {
  Stream out;
  c->SetItem(3, s.w);
  c->SetItem(2, s.h);
  c->SetItem(1, s.rate);
  c->SetItem(0, s.scale);
  c->SetColorSpace(host);
  if (s.before_open) s.before_open(c);
  // A failed Open is reported as one failure and an otherwise empty Stream, so a test that looks
  // at units should check failures first.
  if (c->Open(1) != 0) {
    out.failures = 1;
    return out;
  }
  DFRAME* dst = nullptr;
  DFrameMemTrace(10, 1024, 0, &dst, "test", __LINE__);  // small: the codec grows it
  // Length and flags are cleared before each call, so data left from the previous picture cannot
  // count as output. Success without data is not a failure, because the codec holds back its first
  // pictures. The return value tells the drain loop whether to go on.
  auto take = [&](DFRAME* src) {
    dst->data_length = 0;
    dst->flags = 0;
    const uint32_t r = c->ConvertFrame(src, dst);
    if (r != 0) ++out.failures;
    if (r == 0 && dst->data_length) {
      const uint8_t* b = dst->buffer;
      out.units.emplace_back(b, b + dst->data_length);
      out.flags.push_back(dst->flags);
    }
    return r == 0 && dst->data_length != 0;
  };
  for (int i = 0; i < frames; ++i) {
    std::vector<uint16_t> luma;
    std::vector<uint8_t> bytes = hevctest::HostFrame(host == Mem("v210") ? Mem("v210") : host, s.w, s.h, i, depth, &luma);
    out.lumas.push_back(luma);
    DFRAME src{};
    src.record_size = sizeof src;
    src.width = s.w;
    src.height = s.h;
    src.buffer = bytes.data();
    src.buffer_size = src.data_length = uint32_t(bytes.size());
    src.header.frame_number = uint32_t(i);
    if (s.frame) s.frame(&src, i);
    take(&src);
  }
  DFRAME empty{};
  empty.record_size = sizeof empty;
  // A source frame without data asks for the pictures still held back. The loop stops at the first
  // call that returns nothing, and the limit of 64 ends it if the codec never runs dry.
  for (int i = 0; i < 64 && take(&empty); ++i) {
  }
  uint32_t size = sizeof out.record;
  // The record is fetched after the pictures, since before encoding its configuration box holds no
  // parameter sets, and before Close. The codec object itself stays with the caller.
  if (c->GetPrivateData(&out.record, &size) != 0) ++out.failures;
  DFrameMemTrace(11, 0, 0, &dst, "test", __LINE__);
  c->Close();
  return out;
}

// Length-prefixed units need the configuration as extradata, because that is where libavcodec
// learns the size of the length field. Start-code streams carry their parameter sets within the
// units and get none.
mvtest::AvDecodeResult Decode(const Stream& s, bool hevc, bool prefixed) {
  mvtest::AvDecodeOptions o;
  if (prefixed) o.extradata = s.Extradata();
  return mvtest::DecodeWithLibavcodec(hevc ? "hevc" : "h264", s.units, o);
}

struct StreamCase {
  const char* name;
  uint32_t fourcc;
  uint32_t host;
  // The source may be deeper than the stream: avc1_v210 feeds 10-bit samples and expects 8-bit
  // pictures, so the reference luma is made at this depth.
  int depth;  // of the stream
  bool hevc, prefixed;
  int w, h;
};
// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class NvencStream : public NvencSim, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(NvencStream, DecodesWithEveryFrame) {
  const StreamCase& k = GetParam();
  CNVENCCodec* c = Create(k.fourcc);
  ASSERT_NE(nullptr, c);
  const int frames = 5;
  EncodeSetup s;
  s.w = k.w;
  s.h = k.h;
  const Stream st = Encode(c, k.host, frames, k.depth, s);
  delete c;
  ASSERT_EQ(0u, st.failures);
  // Encode has drained the codec, so each frame must have given exactly one unit despite the
  // output delay.
  ASSERT_EQ(size_t(frames), st.units.size());
  if (k.prefixed) {
    ASSERT_FALSE(st.Extradata().empty());
    // 4-byte lengths, not start codes.
    EXPECT_FALSE(st.units[0][0] == 0 && st.units[0][1] == 0 && st.units[0][2] == 0 && st.units[0][3] == 1);
  } else {
    EXPECT_TRUE(st.units[0][0] == 0 && st.units[0][1] == 0 && st.units[0][2] == 0 && st.units[0][3] == 1);
  }
  // The mask picks four bits of the first unit's flags: bits 28 and 17 must be set, bits 31 and 29
  // must be clear. Other bits may have any value.
  EXPECT_EQ(0x10020000u, st.flags[0] & 0xB0020000u);
  const mvtest::AvDecodeResult r = Decode(st, k.hevc, k.prefixed);
  ASSERT_TRUE(r.clean()) << r.error << (r.log.empty() ? "" : r.log[0]);
  ASSERT_EQ(size_t(frames), r.frames.size());
  const double peak = k.depth > 8 ? 1023.0 : 255.0;
  // The decoder returns pictures in display order, so frame i is compared with source i even where
  // the encoder coded B-frames out of order.
  for (int i = 0; i < frames; ++i) {
    const mvtest::AvDecodedFrame& f = r.frames[size_t(i)];
    EXPECT_EQ(k.w, f.width);
    EXPECT_EQ(k.h, f.height);
    EXPECT_EQ(k.depth, f.depth);
    // Floors: 34 dB of luma at both depths.
    EXPECT_GT(mvtest::Psnr16(st.lumas[size_t(i)].data(), f.plane[0].data(), st.lumas[size_t(i)].size(), peak), 34.0)
        << i;
  }
  if (!k.hevc && k.prefixed) {
    // The avcC, byte for byte, from the SPS and PPS that open the first access unit.
    std::vector<mvps::NalUnit> units;
    ASSERT_TRUE(mvps::ScanLengthPrefixed(st.units[0].data(), st.units[0].size(), 4, &units));
    std::vector<uint8_t> sps, pps;
    for (const mvps::NalUnit& u : units) {
      const uint8_t* p = st.units[0].data() + u.offset;
      // The low five bits of the first byte are the H.264 type: 7 is an SPS, 8 a PPS. The
      // positions count from the start of the unit, after its length field.
      if ((p[0] & 31) == 7) sps.assign(p, p + u.length);
      if ((p[0] & 31) == 8) pps.assign(p, p + u.length);
    }
    ASSERT_GT(sps.size(), 4u);
    ASSERT_FALSE(pps.empty());
    // Version 1 comes first, then the three profile and level bytes copied from behind the SPS
    // header. 0xFF holds the length size minus one (3, so four bytes) under reserved ones, and
    // 0xE1 holds one SPS in the same way. The sizes are 16-bit big-endian.
    std::vector<uint8_t> want = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
    want.insert(want.end(), sps.begin(), sps.end());
    want.insert(want.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
    want.insert(want.end(), pps.begin(), pps.end());
    EXPECT_EQ(want, st.Extradata());
    EXPECT_EQ(40u + 8u + want.size(), st.record.header_size);
  }
  if (k.hevc) {
    EXPECT_EQ(0x02000000u, st.record.flags & 0x0F000000u);
    mvps::HvccSets sets;
    // The hvcC must be readable for the length-prefixed codes. hvcr, which writes start codes,
    // passes without one.
    ASSERT_TRUE(mvps::ReadHvcc(st.Extradata().data(), st.Extradata().size(), &sets) || !k.prefixed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NvencStream,
    ::testing::Values(StreamCase{"avc1_uyvy", Msb("avc1"), Mem("UYVY"), 8, false, true, 1280, 720},
                      StreamCase{"avc1_v210", Msb("avc1"), Mem("v210"), 8, false, true, 1280, 720},
                      StreamCase{"avc1_rgb32", Msb("avc1"), 0, 8, false, true, 1280, 720},
                      StreamCase{"h264_uyvy_startcodes", 0x34363268u, Mem("UYVY"), 8, false, false, 1280, 720},
                      StreamCase{"hvc1_uyvy", Msb("hvc1"), Mem("UYVY"), 8, true, true, 1280, 720},
                      StreamCase{"hvc1_rgb32_1080", Msb("hvc1"), 0, 8, true, true, 1920, 1080},
                      StreamCase{"hvca_v210", Msb("hvca"), Mem("v210"), 10, true, true, 1280, 720},
                      StreamCase{"hvca_uyvy", Msb("hvca"), Mem("UYVY"), 10, true, true, 1280, 720},
                      StreamCase{"hvca_rgb32", Msb("hvca"), 0, 10, true, true, 1280, 720},
                      StreamCase{"hvca_v210_1080", Msb("hvca"), Mem("v210"), 10, true, true, 1920, 1080},
                      StreamCase{"hvcr_v210", Msb("hvcr"), Mem("v210"), 8, true, false, 1280, 720}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The parameters the driver accepted

struct ParamCase {
  // A case stores values, sets the mode through item 33, encodes two frames and then lets check
  // look at what the simulated driver was given. Anything a case does not store keeps its default,
  // so kDefaults explains most expected numbers.
  const char* name;
  uint32_t fourcc;
  uint32_t mode;
  std::vector<std::pair<const char*, uint32_t>> values;
  int w;
  std::function<void(const NV_ENC_INITIALIZE_PARAMS&, const NV_ENC_CONFIG&)> check;
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// GUID has no comparison operator. Comparing memory is exact, as its members fill all 16 bytes
// without padding.
bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NvencParams : public NvencSim, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(NvencParams, DriverAcceptedTheChoices) {
  const ParamCase& k = GetParam();
  // The store is filled before Create, because the codec reads the values when it is constructed;
  // later changes would not reach this object.
  for (const auto& v : k.values) SetValue(v.first, v.second);
  CNVENCCodec* c = Create(k.fourcc);
  ASSERT_NE(nullptr, c);
  EncodeSetup s;
  s.w = k.w;
  s.h = 480;
  s.before_open = [&](CNVENCCodec* codec) { codec->SetItem(33, k.mode); };
  const Stream st = Encode(c, Mem("UYVY"), 2, 8, s);
  delete c;
  ASSERT_EQ(0u, st.failures);
  ASSERT_EQ(2u, st.units.size());
  NV_ENC_INITIALIZE_PARAMS init{};
  NV_ENC_CONFIG config{};
  // Reads the last parameters that the simulated driver accepted, not those the codec meant to
  // send. It must return 1, or there was no accepted initialization and the checks would run on
  // zeroed structs.
  ASSERT_EQ(1, sim_.lastInit(&init, &config));
  // The version words are compared as literals and not through the header's macros, so building
  // with other headers cannot shift the expected value unnoticed.
  EXPECT_EQ(0xF005000Bu, init.version);
  EXPECT_EQ(0xF007000Bu, config.version);
  EXPECT_EQ(0x7001000Bu, config.rcParams.version);
  EXPECT_EQ(25u, init.frameRateNum);
  EXPECT_EQ(1u, init.frameRateDen);
  EXPECT_EQ(uint32_t(k.w), init.encodeWidth);
  k.check(init, config);
}

using IP = NV_ENC_INITIALIZE_PARAMS;
using CF = NV_ENC_CONFIG;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const GUID kLowLatencyDefault = NV_ENC_PRESET_LOW_LATENCY_DEFAULT_GUID;
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(
    Modes, NvencParams,
    ::testing::Values(
        ParamCase{"h264_mode16", Msb("avc1"), 16, {}, 1280,
                  [](const IP& i, const CF& c) {
                    EXPECT_TRUE(Same(i.encodeGUID, NV_ENC_CODEC_H264_GUID));
                    EXPECT_TRUE(Same(i.presetGUID, NV_ENC_PRESET_P5_GUID));
                    EXPECT_EQ(NV_ENC_TUNING_INFO_HIGH_QUALITY, i.tuningInfo);
                    EXPECT_TRUE(Same(c.profileGUID, NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID));
                    EXPECT_EQ(30u, c.gopLength);
                    EXPECT_EQ(30u, c.encodeCodecConfig.h264Config.idrPeriod);
                    EXPECT_EQ(2, c.frameIntervalP);
                    EXPECT_EQ(3u, c.encodeCodecConfig.h264Config.sliceMode);
                    EXPECT_EQ(6u, c.encodeCodecConfig.h264Config.sliceModeData);
                    EXPECT_EQ(NV_ENC_PARAMS_RC_VBR, c.rcParams.rateControlMode);
                    // Stored rates are in kbit/s and the driver takes bit/s: the default of 20000
                    // becomes 20000000.
                    EXPECT_EQ(20000000u, c.rcParams.averageBitRate);
                  }},
        ParamCase{"h264_mode1", Msb("avc1"), 1, {{"GOPSize", 12}}, 1280,
                  [](const IP& i, const CF& c) {
                    EXPECT_TRUE(Same(i.presetGUID, NV_ENC_PRESET_P3_GUID));
                    EXPECT_EQ(NV_ENC_TUNING_INFO_LOW_LATENCY, i.tuningInfo);
                    // GOPSize is 12 here, yet the length stays at 30 and the IDR period is
                    // infinite: this mode refreshes with intra refresh and does not follow the
                    // stored GOP.
                    EXPECT_EQ(30u, c.gopLength);
                    EXPECT_EQ(1, c.frameIntervalP);
                    EXPECT_EQ(1u, c.encodeCodecConfig.h264Config.enableIntraRefresh);
                    EXPECT_EQ(0xFFFFFFFFu, c.encodeCodecConfig.h264Config.idrPeriod);
                    EXPECT_EQ(1u, c.encodeCodecConfig.h264Config.sliceModeData);
                    // The low-latency preset's CBR: the peak-rate filler.
                    EXPECT_EQ(NV_ENC_PARAMS_RC_CBR, c.rcParams.rateControlMode);
                    EXPECT_EQ(20000000u, c.rcParams.averageBitRate);
                    // The peak is five per cent above the average: 20000000 * 1.05 = 21000000. The
                    // buffer holds one second at the average rate.
                    EXPECT_EQ(21000000u, c.rcParams.maxBitRate);
                    EXPECT_EQ(20000000u, c.rcParams.vbvBufferSize);
                    EXPECT_EQ(20000000u, c.rcParams.vbvInitialDelay);
                  }},
        ParamCase{"h264_mode32768", Msb("avc1"), 32768, {{"H264KiloBitRate", 4000}}, 1280,
                  [](const IP& i, const CF& c) {
                    EXPECT_TRUE(Same(i.presetGUID, NV_ENC_PRESET_P1_GUID));
                    EXPECT_EQ(NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY, i.tuningInfo);
                    EXPECT_EQ(1u, c.encodeCodecConfig.h264Config.enableIntraRefresh);
                    // The slice count depends on rate and width. In the cases here it is 1 for the
                    // low-latency modes, 6 up to a width of 1920 and 12 at 2048.
                    EXPECT_EQ(1u, c.encodeCodecConfig.h264Config.sliceModeData);  // below 5000 kbit/s
                    EXPECT_EQ(4000000u, c.rcParams.averageBitRate);
                    EXPECT_EQ(4200000u, c.rcParams.maxBitRate);
                    EXPECT_EQ(7200000u, c.rcParams.vbvBufferSize);  // 0.9 x twice the average
                    EXPECT_EQ(7200000u, c.rcParams.vbvInitialDelay);
                  }},
        ParamCase{"h264_slices_1920", Msb("avc1"), 16, {}, 1920,
                  [](const IP&, const CF& c) { EXPECT_EQ(6u, c.encodeCodecConfig.h264Config.sliceModeData); }},
        ParamCase{"h264_slices_wide", Msb("avc1"), 16, {}, 2048,
                  [](const IP&, const CF& c) { EXPECT_EQ(12u, c.encodeCodecConfig.h264Config.sliceModeData); }},
        ParamCase{"h264_slices_capped", Msb("avc1"), 16, {{"H264NumSlices", 40}}, 1280,
                  [](const IP&, const CF& c) { EXPECT_EQ(32u, c.encodeCodecConfig.h264Config.sliceModeData); }},
        ParamCase{"h264_no_b", Msb("avc1"), 16, {{"H264DisableBFrames", 1}}, 1280,
                  [](const IP&, const CF& c) { EXPECT_EQ(1, c.frameIntervalP); }},
        ParamCase{"h264_crf", Msb("avc1"), 16, {{"H264UseCRF", 1}, {"H264CRF", 28}}, 1280,
                  [](const IP&, const CF& c) {
                    // With a constant quality the average rate must be zero, so the stored 20000
                    // kbit/s has no say any more.
                    EXPECT_EQ(28u, c.rcParams.targetQuality);
                    EXPECT_EQ(0u, c.rcParams.averageBitRate);
                  }},
        ParamCase{"hevc_mode16", Msb("hvc1"), 16, {}, 1280,
                  [](const IP& i, const CF& c) {
                    EXPECT_TRUE(Same(i.encodeGUID, NV_ENC_CODEC_HEVC_GUID));
                    EXPECT_TRUE(Same(i.presetGUID, NV_ENC_PRESET_P5_GUID));
                    EXPECT_TRUE(Same(c.profileGUID, NV_ENC_HEVC_PROFILE_MAIN_GUID));
                    EXPECT_EQ(30u, c.encodeCodecConfig.hevcConfig.idrPeriod);
                    EXPECT_EQ(2, c.frameIntervalP);
                    EXPECT_EQ(0u, c.encodeCodecConfig.hevcConfig.sliceMode);
                    EXPECT_EQ(NV_ENC_PARAMS_RC_VBR, c.rcParams.rateControlMode);
                    EXPECT_EQ(50000000u, c.rcParams.averageBitRate);
                  }},
        ParamCase{"hevc10_mode32768", Msb("hvca"), 32768, {{"HEVCUseCQP", 1}}, 1280,
                  [](const IP& i, const CF& c) {
                    // The 10-bit low-latency form uses a preset of the older kind where H.264 in
                    // the same mode uses P1. Its GOP is infinite in both fields, although GOPSize
                    // is at its default of 30.
                    EXPECT_TRUE(Same(i.presetGUID, kLowLatencyDefault));
                    EXPECT_TRUE(Same(c.profileGUID, NV_ENC_HEVC_PROFILE_MAIN10_GUID));
                    EXPECT_EQ(2u, c.encodeCodecConfig.hevcConfig.pixelBitDepthMinus8);
                    EXPECT_EQ(NVENC_INFINITE_GOPLENGTH, c.gopLength);
                    EXPECT_EQ(NVENC_INFINITE_GOPLENGTH, c.encodeCodecConfig.hevcConfig.idrPeriod);
                    // The low-latency form clears the quality switches.
                    EXPECT_NE(NV_ENC_PARAMS_RC_CONSTQP, c.rcParams.rateControlMode);
                    EXPECT_EQ(50000000u, c.rcParams.averageBitRate);
                  }},
        ParamCase{"hevc_mode1", Msb("hvc1"), 1, {}, 1280,
                  [](const IP& i, const CF& c) {
                    EXPECT_TRUE(Same(i.presetGUID, NV_ENC_PRESET_P3_GUID));
                    EXPECT_EQ(NV_ENC_TUNING_INFO_LOW_LATENCY, i.tuningInfo);
                    // Here HEVC differs from H.264 in the same mode: the stored rate-control
                    // choice stays in force and is not replaced by CBR.
                    EXPECT_EQ(NV_ENC_PARAMS_RC_VBR, c.rcParams.rateControlMode);  // "HEVCRCMODE" 1
                  }},
        ParamCase{"hevc_cbr_qp_clamps", Msb("hvc1"), 16, {{"HEVCRCMODE", 2}, {"HEVCKiloBitRate", 8000}}, 1280,
                  [](const IP&, const CF& c) {
                    EXPECT_EQ(NV_ENC_PARAMS_RC_CBR, c.rcParams.rateControlMode);
                    EXPECT_EQ(8000000u, c.rcParams.averageBitRate);
                    // Again five per cent above the average, 8000000 * 1.05. Five frames at 25 per
                    // second would be only 8000000 / 25 * 5 = 1600000 bits, so the full second is
                    // the larger buffer.
                    EXPECT_EQ(8400000u, c.rcParams.maxBitRate);
                    EXPECT_EQ(8000000u, c.rcParams.vbvBufferSize);  // larger than five frames (1.6 Mbit)
                    EXPECT_EQ(0u, c.rcParams.enableMinQP);
                  }},
        ParamCase{"hevc_cqp", Msb("hvc1"), 16, {{"HEVCUseCQP", 1}, {"HEVCCQP", 30}}, 1280,
                  [](const IP&, const CF& c) {
                    EXPECT_EQ(NV_ENC_PARAMS_RC_CONSTQP, c.rcParams.rateControlMode);
                    EXPECT_EQ(30u, c.rcParams.constQP.qpInterP);
                  }},
        ParamCase{"hevc_crf", Msb("hvc1"), 16, {{"HEVCUseCRF", 1}, {"HEVCCRF", 26}}, 1280,
                  [](const IP&, const CF& c) {
                    EXPECT_EQ(26u, c.rcParams.targetQuality);
                    EXPECT_EQ(0u, c.rcParams.averageBitRate);
                  }},
        ParamCase{"hevc_single_slice_no_b", Msb("hvc1"), 16, {{"HEVCSingleSlice", 1}, {"HEVCDisableBFrames", 1}}, 1280,
                  [](const IP&, const CF& c) {
                    EXPECT_EQ(3u, c.encodeCodecConfig.hevcConfig.sliceMode);
                    EXPECT_EQ(1u, c.encodeCodecConfig.hevcConfig.sliceModeData);
                    EXPECT_EQ(1, c.frameIntervalP);
                  }},
        ParamCase{"hevc_gop1", Msb("hvc1"), 16, {{"GOPSize", 1}}, 1280,
                  [](const IP&, const CF& c) {
                    // With a GOP of 1 every picture is intra-coded, so the P interval must be 1
                    // although B-frames are not disabled.
                    EXPECT_EQ(1u, c.gopLength);
                    EXPECT_EQ(1, c.frameIntervalP);
                  }}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// The output delay: 3 pictures, none in mode 32768.
TEST_F(NvencSim, OutputDelayByMode) {
  for (uint32_t mode : {16u, 32768u}) {
    SCOPED_TRACE(mode);
    // B-frames are off, so reordering adds nothing and the empty calls counted below are the
    // codec's own delay.
    SetValue("H264DisableBFrames", 1);
    CNVENCCodec* c = Create(Msb("avc1"));
    ASSERT_NE(nullptr, c);
    c->SetItem(3, 640);
    c->SetItem(2, 480);
    c->SetItem(33, mode);
    c->SetColorSpace(Mem("UYVY"));
    ASSERT_EQ(0u, c->Open(1));
    std::vector<uint16_t> luma;
    std::vector<uint8_t> bytes = hevctest::HostFrame(Mem("UYVY"), 640, 480, 0, 8, &luma);
    std::vector<uint8_t> out(1 << 20);
    std::vector<bool> got;
    for (int i = 0; i < 5; ++i) {
      DFRAME src{}, dst{};
      src.buffer = bytes.data();
      src.buffer_size = src.data_length = uint32_t(bytes.size());
      dst.buffer = out.data();
      dst.buffer_size = uint32_t(out.size());
      ASSERT_EQ(0u, c->ConvertFrame(&src, &dst));
      // A call that returns no data still succeeds. In mode 16 the first three calls only fill the
      // pipeline and the fourth brings the first picture out.
      got.push_back(dst.data_length != 0);
    }
    if (mode == 32768) EXPECT_EQ(std::vector<bool>({true, true, true, true, true}), got);
    else EXPECT_EQ(std::vector<bool>({false, false, false, true, true}), got);
    // The object goes away with pictures still inside and without Close, so the destructor has to
    // release them for TearDown to find its counters at zero.
    delete c;
  }
}

// ---------------------------------------------------------------------------------------------------
// Two fields, HDR, Dolby Vision, captions

TEST_F(NvencSim, TwoFieldStreamAndItsRecord) {
  SetValue("EncodeMode", 2);
  CNVENCCodec* c = Create(Msb("hvc1"));
  ASSERT_NE(nullptr, c);
  EncodeSetup s;
  s.w = 1920;
  s.h = 1080;
  // The rate is for frames. Two fields per frame double it for the encoder, so 30000/1001 must
  // arrive as 60000.
  s.rate = 30000;
  s.scale = 1001;
  // Field coding needs more than EncodeMode 2: the record must also have file type 78 and flag
  // 0x100, the mark of an interlaced signal. Both have to be in place before Open, where the
  // choice is made.
  s.before_open = [](CNVENCCodec* codec) {
    QLXVIDEO r{};
    r.file_type = 78;
    r.flags = 0x100;
    uint32_t size = sizeof r;
    codec->SetPrivateData(&r, &size);
  };
  Log log;
  const Stream st = Encode(c, Mem("UYVY"), 4, 8, s);
  // The choice can still be read after Encode has closed the codec.
  EXPECT_TRUE(c->two_fields());
  delete c;
  EXPECT_TRUE(log.Has("\nHevc Encoding as progressive two fields."));
  ASSERT_EQ(0u, st.failures);
  ASSERT_EQ(4u, st.units.size());
  NV_ENC_INITIALIZE_PARAMS init{};
  NV_ENC_CONFIG config{};
  ASSERT_EQ(1, sim_.lastInit(&init, &config));
  EXPECT_EQ(540u, init.encodeHeight);
  EXPECT_EQ(60000u, init.frameRateNum);
  // The joined units decode as a stream: eight field pictures, each the rows of its parity.
  if (mvtest::HaveFfmpeg()) {
    mvtest::ScratchDir dir;
    const std::vector<uint8_t> annexb = hevctest::ToAnnexB(st.units, st.Extradata());
    ASSERT_TRUE(mvtest::WriteFile(dir.file("f.hevc"), annexb.data(), annexb.size()));
    ASSERT_EQ(0, mvtest::RunFfmpeg("-v error -y -f hevc -i " + dir.file("f.hevc") + " -f rawvideo -pix_fmt gray " +
                                   dir.file("f.gray")));
    const std::vector<uint8_t> y = mvtest::ReadFile(dir.file("f.gray"));
    const size_t field = size_t(1920) * 540;
    // ffmpeg writes one byte per sample, so eight fields of 1920 x 540 bytes must come out of the
    // four units.
    ASSERT_EQ(8 * field, y.size());
    for (int i = 0; i < 8; ++i) {
      std::vector<uint16_t> got(field), want(field);
      for (size_t row = 0; row < 540; ++row)
        for (size_t x = 0; x < 1920; ++x) {
          got[row * 1920 + x] = y[field * size_t(i) + row * 1920 + x];
          // Field i belongs to frame i / 2 and takes the rows of parity i % 2. Row 10 of field 3,
          // for example, is row 2 * 10 + 1 = 21 of frame 1.
          want[row * 1920 + x] = st.lumas[size_t(i / 2)][(2 * row + size_t(i % 2)) * 1920 + x];
        }
      EXPECT_GT(mvtest::Psnr16(got.data(), want.data(), field, 255.0), 30.0) << "field " << i;
    }
  }
  // The record's SPS: SAR 1:2, field_seq_flag, the 540-line crop, the interlaced source flags.
  mvps::HvccSets sets;
  const std::vector<uint8_t> x = st.Extradata();
  ASSERT_TRUE(mvps::ReadHvcc(x.data(), x.size(), &sets));
  ASSERT_EQ(1u, sets.sps.size());
  mvps::HevcSps sps;
  ASSERT_TRUE(mvps::ReadHevcSps(sets.sps[0].data(), sets.sps[0].size(), &sps));
  EXPECT_TRUE(sps.vui.fieldSeq);
  EXPECT_TRUE(sps.vui.frameFieldInfoPresent);
  // An aspect ratio code of 255 means that width and height follow explicitly. A field has half
  // the lines of the frame, so each sample stands twice as tall as wide, 1:2.
  EXPECT_EQ(255u, sps.vui.aspectRatioIdc);
  EXPECT_EQ(1u, sps.vui.sarWidth);
  EXPECT_EQ(2u, sps.vui.sarHeight);
  EXPECT_EQ(540u, sps.Height());
  EXPECT_FALSE(sps.ptl.general.Progressive());
  EXPECT_TRUE(sps.ptl.general.Interlaced());
  EXPECT_FALSE(sps.ptl.general.FrameOnly());
  // The header words of an HEVC record.
  EXPECT_EQ(0x480000, st.record.x_pels_per_metre);
  EXPECT_EQ(0xFFFFFFFFu, st.record.colours_used);
}

TEST_F(NvencSim, FieldModeChoice) {
  struct Case {
    uint32_t mode, type, allow, flags;
    int w, h;
    uint32_t fourcc;
    bool fields;
    const char* line;
  };
  // The first row meets every condition for field coding and most others change one of them: the
  // interlaced flag, the file type, the raster or the codec. File type 3 needs AllowMov2Field, as
  // the two rows with it show. Mode 1 also codes fields but prints another line.
  const Case kCases[] = {
      {2, 78, 0, 0x100, 720, 576, Msb("hvc1"), true, "\nHevc Encoding as progressive two fields."},
      {2, 78, 0, 0x000, 720, 576, Msb("hvc1"), false, "\nHevc Encoding as progressive (signal is not interlaced)."},
      {1, 78, 0, 0x100, 720, 576, Msb("hvca"), true, "\nHevc Encoding as interlaced."},
      {2, 3, 0, 0x100, 720, 576, Msb("hvc1"), false, "\nHevc Encoding as progressive."},
      {2, 3, 1, 0x100, 720, 576, Msb("hvc1"), true, "\nHevc Encoding as progressive two fields."},
      {2, 78, 0, 0x100, 720, 540, Msb("hvc1"), false, "\nHevc Encoding as progressive."},  // not a broadcast raster
      {2, 78, 0, 0x100, 720, 576, Msb("avc1"), false, "\nHevc Encoding as progressive."},  // H.264: never
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << k.mode << " " << k.type << " " << k.allow << " " << k.h);
    ResetStore();
    SetValue("EncodeMode", k.mode);
    SetValue("AllowMov2Field", k.allow);
    CNVENCCodec* c = Create(k.fourcc);
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = k.w;
    s.h = k.h;
    s.before_open = [&](CNVENCCodec* codec) {
      QLXVIDEO r{};
      r.file_type = k.type;
      r.flags = k.flags;
      uint32_t size = sizeof r;
      codec->SetPrivateData(&r, &size);
    };
    Log log;
    const Stream st = Encode(c, Mem("UYVY"), 2, 8, s);
    EXPECT_EQ(k.fields, c->two_fields());
    EXPECT_TRUE(log.Has(k.line));
    delete c;
    EXPECT_EQ(0u, st.failures);
    EXPECT_EQ(2u, st.units.size());
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    ASSERT_EQ(1, sim_.lastInit(&init, &config));
    // The driver must see half the height exactly when fields are coded: 576 lines become 288.
    EXPECT_EQ(uint32_t(k.fields ? k.h / 2 : k.h), init.encodeHeight);
  }
  SetValue("AllowMov2Field", 0xFFFFFFFFu);
}

TEST_F(NvencSim, ProgressiveRecordFlags) {
  CNVENCCodec* c = Create(Msb("hvc1"));
  ASSERT_NE(nullptr, c);
  EncodeSetup s;
  s.w = 640;
  s.h = 480;
  const Stream st = Encode(c, Mem("UYVY"), 2, 8, s);
  delete c;
  mvps::HvccSets sets;
  const std::vector<uint8_t> x = st.Extradata();
  ASSERT_TRUE(mvps::ReadHvcc(x.data(), x.size(), &sets));
  mvps::HevcSps sps;
  ASSERT_TRUE(mvps::ReadHevcSps(sets.sps[0].data(), sets.sps[0].size(), &sps));
  EXPECT_TRUE(sps.ptl.general.Progressive());
  EXPECT_FALSE(sps.ptl.general.Interlaced());
  EXPECT_TRUE(sps.ptl.general.FrameOnly());
  EXPECT_FALSE(sps.vui.fieldSeq);
  // The frame-field information is announced for progressive streams too; fieldSeq and the source
  // flags are what set them apart from the two-field stream.
  EXPECT_TRUE(sps.vui.frameFieldInfoPresent);
  // The further header words of an HEVC record.
  EXPECT_EQ(1023u, st.record.reserved0);
  EXPECT_EQ(0x10001u, st.record.reserved1[0]);
  EXPECT_EQ(0x41564944u, st.record.reserved1[1]);
  EXPECT_EQ(1023u, st.record.word_1080);
  EXPECT_EQ(0x480000, st.record.y_pels_per_metre);
}

// Builds the 24-byte payload of the mastering display SEI, big-endian: x and y of green, blue, red
// and white in steps of 1/50000, then the highest and lowest luminance in steps of 1/10000. The
// last line writes each 32-bit luminance as two halves, 40000000 being 4000 cd/m2 and 50 being
// 0.005.
std::vector<uint8_t> Mastering() {
  std::vector<uint8_t> p;
  auto u16 = [&](uint32_t v) {
    p.push_back(uint8_t(v >> 8));
    p.push_back(uint8_t(v));
  };
  for (uint32_t v : {13250u, 34500u, 7500u, 3000u, 34000u, 16000u, 15635u, 16450u}) u16(v);
  u16(40000000u >> 16), u16(40000000u & 0xFFFF), u16(0), u16(50);
  return p;
}

TEST_F(NvencSim, MasteringDisplayOnIdrPicturesOfPqStreams) {
  for (bool pq : {true, false}) {
    SCOPED_TRACE(pq);
    // With a GOP of 3 the four frames hold IDR pictures at 0 and 3, so the search has to succeed
    // on these and fail on 1 and 2.
    SetValue("GOPSize", 3);
    CNVENCCodec* c = Create(Msb("hvca"));
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = 640;
    s.h = 480;
    s.frame = [&](DFRAME* f, int) {
      if (!pq) return;
      // Transfer code 16 is PQ. The second round leaves the header alone, and then no unit may
      // carry the SEI.
      f->header.colour.flags |= MV_COLOUR_TRANSFER;
      f->header.colour.transfer = 16;
    };
    const Stream st = Encode(c, Mem("v210"), 4, 10, s);
    delete c;
    ASSERT_EQ(4u, st.units.size());
    const std::vector<uint8_t> m = Mastering();
    for (size_t i = 0; i < 4; ++i) {
      // Only the first 16 bytes are searched for, the chromaticities. The luminance values contain
      // three zero bytes in a row, and the NAL syntax breaks such runs with an escape byte, so the
      // full payload would not be found as it stands.
      const bool found = std::search(st.units[i].begin(), st.units[i].end(), m.begin(), m.begin() + 16) != st.units[i].end();
      EXPECT_EQ(pq && (i == 0 || i == 3), found) << i;
    }
    if (pq && mvtest::HaveFfmpeg()) {
      mvtest::ScratchDir dir;
      std::vector<uint8_t> all;
      mvps::HvccSets sets;
      const std::vector<uint8_t> x = st.Extradata();
      ASSERT_TRUE(mvps::ReadHvcc(x.data(), x.size(), &sets));
      // The parameter sets are taken from the hvcC and written first, VPS before SPS before PPS,
      // as each kind refers to the one before it. ffprobe reads the file without the record.
      for (auto* v : {&sets.vps, &sets.sps, &sets.pps})
        for (auto& n : *v) all.insert(all.end(), {0, 0, 0, 1}), all.insert(all.end(), n.begin(), n.end());
      for (auto& u : st.units) {
        std::vector<uint8_t> a = mvps::LengthPrefixedToAnnexB(u.data(), u.size());
        all.insert(all.end(), a.begin(), a.end());
      }
      ASSERT_TRUE(mvtest::WriteFile(dir.file("s.hevc"), all.data(), all.size()));
      // The read interval limits ffprobe to one packet, so the values found come from the first
      // IDR picture.
      ASSERT_EQ(0, mvtest::RunCommand("ffprobe -v error -show_frames -read_intervals %+#1 " + dir.file("s.hevc") + " > " +
                                      dir.file("p.txt")));
      std::vector<uint8_t> t = mvtest::ReadFile(dir.file("p.txt"));
      const std::string text(t.begin(), t.end());
      EXPECT_NE(text.find("red_x=34000/50000"), std::string::npos) << text;
      EXPECT_NE(text.find("green_y=34500/50000"), std::string::npos) << text;
      EXPECT_NE(text.find("white_point_x=15635/50000"), std::string::npos) << text;
      EXPECT_NE(text.find("max_luminance=40000000/10000"), std::string::npos) << text;
      EXPECT_NE(text.find("min_luminance=50/10000"), std::string::npos) << text;
    }
  }
}

TEST_F(NvencSim, DolbyVisionRecords) {
  struct Case {
    const char* code;
    uint8_t profile, compatibility;
    // Width and rate are inputs for the expected level: 1280 at 25 gives 1, 640 at 30 gives 2 and
    // 1920 at 50 gives 4.
    int w, rate;
    uint8_t level;
  };
  const Case kCases[] = {{"dv00", 8, 1, 1280, 25, 1}, {"dv01", 8, 4, 1920, 50, 4}, {"dv04", 5, 0, 640, 30, 2}};
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.code);
    CNVENCCodec* c = Create(Msb(reinterpret_cast<const char(&)[5]>(*k.code)));
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = k.w;
    s.h = k.w == 1920 ? 1080 : 480;
    s.rate = uint32_t(k.rate);
    const Stream st = Encode(c, Mem("UYVY"), 2, 10, s);
    delete c;
    ASSERT_EQ(0u, st.failures);
    const uint8_t* b = st.record.config;
    const uint32_t hvcc = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    ASSERT_EQ(0, std::memcmp(b + 4, "hvcC", 4));
    // The 32-byte Dolby Vision box follows directly behind the hvcC, so the header size is 40 plus
    // both boxes.
    ASSERT_EQ(hvcc + 32 + 40, st.record.header_size);
    const uint8_t* d = b + hvcc;
    const uint8_t kBox[8] = {0, 0, 0, 0x20, 'd', 'v', 'v', 'C'};
    EXPECT_EQ(0, std::memcmp(d, kBox, 8));
    // version 1.0, profile (7 bits) level (6 bits) rpu el bl, compatibility (4 bits) then zeros.
    const uint8_t want[8] = {1, 0, uint8_t(k.profile << 1 | k.level >> 5), uint8_t((k.level & 31) << 3 | 0x5),
                             uint8_t(k.compatibility << 4), 0, 0, 0};
    // For dv01, profile 8 and level 4 give 8 << 1 = 0x10, then 4 << 3 | 5 = 0x25, where 5 sets the
    // RPU and base-layer bits and leaves the enhancement layer off. Compatibility 4 gives 0x40.
    EXPECT_EQ(0, std::memcmp(d + 8, want, 8));
    for (int i = 16; i < 32; ++i) EXPECT_EQ(0, d[i]) << i;
    // The stream decodes with the hvcC.
    const mvtest::AvDecodeResult r = Decode(st, true, true);
    EXPECT_TRUE(r.clean()) << r.error;
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    ASSERT_EQ(1, sim_.lastInit(&init, &config));
    const auto& vui = config.encodeCodecConfig.hevcConfig.hevcVUIParameters;
    // Primaries 9 are BT.2020. Transfer 16 is PQ for dv00 and 18 is HLG for dv01, while dv04
    // states 2, unspecified, for both.
    EXPECT_EQ(k.code[3] == '4' ? 2u : 9u, vui.colourPrimaries);
    EXPECT_EQ(k.code[3] == '0' ? 16u : k.code[3] == '1' ? 18u : 2u, vui.transferCharacteristics);
  }
}

TEST_F(NvencSim, DolbyVisionRgbThroughTheExport) {
  // The test loads the library itself to reach its two test functions. It keeps the handle until
  // the codec is gone and the call log has been copied.
  KQHandle module = kqOSLoadLibrary("libambrin.so", 0);
  ASSERT_NE(nullptr, module) << "the test packetiser is not on the module path";
  auto set = reinterpret_cast<void (*)(int, int)>(kqOSGetProcAddress(module, "AmbrinTest_Set"));
  auto calls = reinterpret_cast<const char* (*)()>(kqOSGetProcAddress(module, "AmbrinTest_Calls"));
  ASSERT_TRUE(set && calls);
  set(0, 0);
  CNVENCCodec* c = Create(Msb("dv00"));
  ASSERT_NE(nullptr, c);
  const int w = 640, h = 480;
  c->SetItem(3, w);
  c->SetItem(2, h);
  c->SetItem(1, 25);
  c->SetItem(0, 1);
  // A colour space of 0 leads a Dolby Vision object to the same 16-bit RGBA format that a request
  // for BGRA does.
  EXPECT_EQ(0x41523634u, c->SetColorSpace(0));
  ASSERT_EQ(0u, c->Open(1));
  // 16-bit RGBA rows, bottom-up.
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(w, h, 4, 0);
  std::vector<uint16_t> rgba(size_t(w) * h * 4);
  // Row 0 of the picture goes to the last row of the buffer. The samples are halved to a 15-bit
  // range, and the fourth channel stays at the zero that the vector was filled with.
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        rgba[(size_t(h - 1 - row) * w + x) * 4 + k] = uint16_t(rgb[(size_t(row) * w + x) * 3 + k] / 2);
  std::vector<uint8_t> out(1 << 22);
  Stream st;
  for (int i = 0; i < 3; ++i) {
    DFRAME src{}, dst{};
    src.buffer = reinterpret_cast<uint8_t*>(rgba.data());
    src.buffer_size = src.data_length = uint32_t(rgba.size() * 2);
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    // Eight bytes are one pixel of four 16-bit samples. The short picture must be refused with all
    // ones while the stream goes on, so three calls leave two pictures.
    if (i == 1) src.data_length -= 8;  // not a whole picture: refused
    const uint32_t r = c->ConvertFrame(&src, &dst);
    EXPECT_EQ(i == 1 ? 0xFFFFFFFFu : 0u, r) << i;
    if (dst.data_length) st.units.emplace_back(out.begin(), out.begin() + dst.data_length);
  }
  // Drains the codec until an empty call brings nothing. Both frames are new in each round, so the
  // length that is tested comes from this call.
  for (;;) {
    DFRAME empty{}, dst{};
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    ASSERT_EQ(0u, c->ConvertFrame(&empty, &dst));
    if (!dst.data_length) break;
    st.units.emplace_back(out.begin(), out.begin() + dst.data_length);
  }
  uint32_t size = sizeof st.record;
  ASSERT_EQ(0u, c->GetPrivateData(&st.record, &size));
  delete c;
  // The log is read after the delete so that it can hold the destroy call, and is copied into a
  // string because the characters belong to the library that is freed at the end.
  const std::string log = calls();
  EXPECT_NE(log.find("init 640x480 25/1 modes 2 3 1"), std::string::npos) << log;
  // The second accepted picture has time stamp 90000 / 25 = 3600.
  EXPECT_NE(log.find("analyze pts 3600 dts 9223372036854775808"), std::string::npos) << log;
  EXPECT_NE(log.find("destroy"), std::string::npos) << log;
  ASSERT_EQ(2u, st.units.size());
  const mvtest::AvDecodeResult r = Decode(st, true, true);
  ASSERT_TRUE(r.clean()) << r.error;
  ASSERT_EQ(2u, r.frames.size());
  EXPECT_EQ(10, r.frames[0].depth);
  // The export's luma (plain BT.2020 of the doubled samples) is what was coded.
  std::vector<uint16_t> luma(size_t(w) * h);
  for (size_t i = 0; i < luma.size(); ++i) {
    // Repeats the path of a sample: halved with its lowest bit lost, then doubled. 65535 becomes
    // 32767 and then 65534.
    auto v = [&](int k) { return std::min(uint32_t(rgb[3 * i + k] / 2) * 2, 65534u) / 65535.0; };
    // Applies the BT.2020 weights, then the 10-bit limited range: 0 maps to 64 and full scale to
    // 64 + 876 = 940. The 0.5 rounds to the nearest code.
    luma[i] = uint16_t(64 + (0.2627 * v(0) + 0.6780 * v(1) + 0.0593 * v(2)) * 876 + 0.5);
  }
  EXPECT_GT(mvtest::Psnr16(luma.data(), r.frames[0].plane[0].data(), luma.size(), 1023.0), 34.0);
  kqOSFreeLibrary(module);
}

// Three caption triplets, one for each kind: 0xFC marks field 1, 0xFD field 2 and 0xFE caption
// packet data. Bytes in the first and last depend on the frame, so a caption on the wrong picture
// shows: frame 1 starts with FC 41 42, frame 2 with FC 42 43.
std::vector<uint8_t> Triplets(int frame) {
  return {0xFC, uint8_t(0x40 + frame), uint8_t(0x41 + frame), 0xFD, 0x80, 0x80, 0xFE, uint8_t(frame), 0x33};
}

TEST_F(NvencSim, CaptionsOnTheirPictures) {
  CNVENCCodec* c = Create(Msb("avc1"));
  ASSERT_NE(nullptr, c);
  EncodeSetup s;
  s.w = 640;
  s.h = 480;
  s.frame = [](DFRAME* f, int i) {
    // Frame 0 goes without captions, so the test also sees whether data spreads to a picture that
    // had none.
    if (i < 1) return;
    const std::vector<uint8_t> t = Triplets(i);
    uint32_t kind = 0;
    const int n = mvcc::PackCaptionBlock(t.data(), t.size(), 25, 1, mvcc::PairChoice::kKeepAll, f->header.caption, &kind);
    ASSERT_GT(n, 0);
    f->header.caption_length = uint32_t(n);
    f->header.caption_kind = kind;
    // The caption fields are filled in together with this flag, which marks the frame as carrying
    // metadata.
    f->flags |= MV_FRAME_METADATA;
  };
  const Stream st = Encode(c, Mem("UYVY"), 6, 8, s);
  delete c;
  ASSERT_EQ(6u, st.units.size());
  const mvtest::AvDecodeResult r = Decode(st, false, true);
  ASSERT_TRUE(r.clean()) << r.error;
  ASSERT_EQ(6u, r.frames.size());
  EXPECT_TRUE(r.frames[0].a53Captions.empty());
  // B-frames are on by default, so pictures are coded in another order than they are shown.
  // Comparing in display order proves that each caption stayed with its picture.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(Triplets(i), r.frames[size_t(i)].a53Captions) << i;
}

// ---------------------------------------------------------------------------------------------------
// Failures, the destination's size, the dump

TEST_F(NvencSim, InjectedFailures) {
  // CUDA start-up and context creation.
  sim_.cudaFail("cuInit", 3);
  EXPECT_EQ(nullptr, Create(Msb("avc1")));
  CNVENCCodec* c = Create(Msb("avc1"));
  ASSERT_NE(nullptr, c);
  c->SetItem(3, 640);
  c->SetItem(2, 480);
  // Here the object exists and only Open meets the failure, so it has to return all ones and leave
  // no context counted.
  sim_.cudaFail("cuCtxCreate_v2", 2);
  EXPECT_EQ(0xFFFFFFFFu, c->Open(1));
  EXPECT_EQ(0, CNVENCCodec::LiveContexts());
  delete c;

  // The 10-bit encoder refused: the 8-bit fallback.
  {
    CNVENCCodec* t = Create(Msb("hvca"));
    ASSERT_NE(nullptr, t);
    Log log;
    EncodeSetup s;
    s.w = 640;
    s.h = 480;
    // Armed just before Open, the failure hits the first initialization, the 10-bit one. The
    // second attempt in 8 bits meets no failure, so all three frames still come out.
    s.before_open = [&](CNVENCCodec*) { sim_.nvencFail("nvEncInitializeEncoder", NV_ENC_ERR_UNSUPPORTED_PARAM); };
    const Stream st = Encode(t, Mem("v210"), 3, 8, s);
    EXPECT_TRUE(log.Has("NVEnc Failed to open NV_ENC_BUFFER_FORMAT_YUV420_10BIT using NV_ENC_BUFFER_FORMAT_YV12"));
    EXPECT_EQ(NV_ENC_BUFFER_FORMAT_YV12, t->input_format());
    delete t;
    ASSERT_EQ(3u, st.units.size());
    const mvtest::AvDecodeResult r = Decode(st, true, true);
    ASSERT_TRUE(r.clean()) << r.error;
    EXPECT_EQ(8, r.frames[0].depth);
  }

  // An encode error: all ones with the exception's line, and the next frame still works.
  {
    SetValue("H264DisableBFrames", 1);
    CNVENCCodec* e = Create(Msb("avc1"));
    ASSERT_NE(nullptr, e);
    e->SetItem(3, 640);
    e->SetItem(2, 480);
    // Without B-frames and in mode 32768 each call returns its picture at once, so the result of a
    // call can be tied to the frame passed in.
    e->SetItem(33, 32768);
    e->SetColorSpace(Mem("UYVY"));
    ASSERT_EQ(0u, e->Open(1));
    std::vector<uint16_t> luma;
    std::vector<uint8_t> bytes = hevctest::HostFrame(Mem("UYVY"), 640, 480, 0, 8, &luma);
    std::vector<uint8_t> out(1 << 20);
    DFRAME src{}, dst{};
    src.buffer = bytes.data();
    src.buffer_size = src.data_length = uint32_t(bytes.size());
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    ASSERT_EQ(0u, e->ConvertFrame(&src, &dst));
    Log log;
    sim_.nvencFail("nvEncEncodePicture", NV_ENC_ERR_GENERIC);
    EXPECT_EQ(0xFFFFFFFFu, e->ConvertFrame(&src, &dst));
    // The length still held the size of the previous picture, so 0 shows that the failing call
    // cleared it.
    EXPECT_EQ(0u, dst.data_length);
    EXPECT_TRUE(log.Has("NVException " + std::to_string(int(NV_ENC_ERR_GENERIC)) + " "));
    EXPECT_EQ(0u, e->ConvertFrame(&src, &dst));
    EXPECT_NE(0u, dst.data_length);
    // A source too short for its picture fails without reaching the driver.
    src.data_length = 1000;
    EXPECT_EQ(0xFFFFFFFFu, e->ConvertFrame(&src, &dst));
    delete e;
  }
}

TEST_F(NvencSim, HostBufferIsNeverPassed) {
  SetValue("H264DisableBFrames", 1);
  CNVENCCodec* c = Create(Msb("avc1"));
  ASSERT_NE(nullptr, c);
  c->SetItem(3, 640);
  c->SetItem(2, 480);
  c->SetItem(33, 32768);
  c->SetColorSpace(Mem("UYVY"));
  ASSERT_EQ(0u, c->Open(1));
  std::vector<uint16_t> luma;
  std::vector<uint8_t> bytes = hevctest::HostFrame(Mem("UYVY"), 640, 480, 0, 8, &luma);
  // The frame declares 64 bytes, and the 16 behind them are a guard. All 80 hold 0xA5, so any
  // write shows, inside the declared size or past it. The buffer is not a heap frame that the
  // codec could grow.
  std::vector<uint8_t> small(64 + 16, 0xA5);
  DFRAME src{}, dst{};
  src.buffer = bytes.data();
  src.buffer_size = src.data_length = uint32_t(bytes.size());
  dst.buffer = small.data();
  dst.buffer_size = 64;
  EXPECT_EQ(0xFFFFFFFFu, c->ConvertFrame(&src, &dst));
  EXPECT_EQ(0u, dst.data_length);
  for (uint8_t b : small) ASSERT_EQ(0xA5, b);
  // The picture waits: an empty call with room gets it.
  std::vector<uint8_t> big(1 << 20);
  dst.buffer = big.data();
  dst.buffer_size = uint32_t(big.size());
  DFRAME empty{};
  // The empty source adds no picture, so the data can only be the one that did not fit before.
  EXPECT_EQ(0u, c->ConvertFrame(&empty, &dst));
  EXPECT_NE(0u, dst.data_length);
  delete c;
}

TEST_F(NvencSim, DumpEsIntoTheStoresFolder) {
  const std::string folder = CNVENCCodec::DumpFolder();
  ASSERT_FALSE(folder.empty());
  ::unlink((folder + "/nvenc_dump.265").c_str());
  ::rmdir(folder.c_str());
  // Off by default.
  {
    CNVENCCodec* c = Create(Msb("hvcr"));
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = 640;
    s.h = 480;
    Encode(c, Mem("UYVY"), 2, 8, s);
    delete c;
    struct stat st {};
    // Without DumpES not even the folder may be created, which is why an earlier one is removed at
    // the start of the test.
    EXPECT_NE(0, ::stat(folder.c_str(), &st));
  }
  SetValue("DumpES", 1);
  {
    CNVENCCodec* c = Create(Msb("hvcr"));
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = 640;
    s.h = 480;
    const Stream st = Encode(c, Mem("UYVY"), 3, 8, s);
    delete c;
    std::vector<uint8_t> all;
    // hvcr units begin with start codes, so joining them gives the stream as it should stand in
    // the file, byte for byte.
    for (auto& u : st.units) all.insert(all.end(), u.begin(), u.end());
    EXPECT_EQ(all, mvtest::ReadFile(folder + "/nvenc_dump.265"));
  }
  // A link in the folder's place is not followed.
  ::unlink((folder + "/nvenc_dump.265").c_str());
  // The rmdir succeeds only on an empty folder, so it also shows that the dump left no second file
  // there.
  ASSERT_EQ(0, ::rmdir(folder.c_str()));
  mvtest::ScratchDir elsewhere;
  ASSERT_EQ(0, ::symlink(elsewhere.path().c_str(), folder.c_str()));
  {
    CNVENCCodec* c = Create(Msb("hvcr"));
    ASSERT_NE(nullptr, c);
    EncodeSetup s;
    s.w = 640;
    s.h = 480;
    const Stream st = Encode(c, Mem("UYVY"), 2, 8, s);
    // The dump has nowhere to go in this round, but encoding must not suffer from it: both units
    // still arrive.
    EXPECT_EQ(2u, st.units.size());
    delete c;
  }
  struct stat st {};
  EXPECT_NE(0, ::stat(elsewhere.file("nvenc_dump.265").c_str(), &st));
  ::unlink(folder.c_str());
}

}  // namespace
