// The HEVC encoder codec through the exported interface and its registration: configuration values and
// their write-back, the preset check, levels and tiers, the options sent to the encoder layer, streams
// from every host format that FFmpeg decodes with the hvcC record, two-field coding, and Dolby Vision
// without a packetiser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/hevc/hevc_codec.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/kvazaar/kvazaar_testing.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/records.h"
#include "tests/hevc/hevc_support.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"

using hevctest::Mem;
using hevctest::Msb;

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\NVENC";

uint32_t Value(const char* name) {
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) != 0) return 0xFFFFFFFFu;
  return v;
}
void SetValue(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

// A codec made by the registration itself (the factory may hand the code to a class higher up).
CHEVCENCCodec* Create(uint32_t fourcc) {
  CCodec* c = nullptr;
  if (RegisterHevcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0x1000) != 0) return nullptr;
  return static_cast<CHEVCENCCodec*>(c);
}

class HevcCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh store for every case: the class writes its defaults into it.
    for (const char* n : {"HEVCUseCRF", "HEVCCRF", "HEVCUseCQP", "HEVCCQP", "HEVCRCMODE", "HEVCKiloBitRate", "GOPSize",
                          "IPDistance", "HEVCDisableBFrames", "EncodeMode", "AllowMov2Field"})
      SetValue(n, 0xFFFFFFFFu);
    char empty[1] = {0};
    kqCFGValueString(kKQConfigRoot, kKey, "HEVCPreset", empty, 1, 1);
  }
};

TEST_F(HevcCodec, RegistrationAndConstruction) {
  char name[256], desc[256];
  uint32_t caps = 0, caps2 = 0;
  EXPECT_EQ(Msb("hvcA"), RegisterHevcCodec(0, 0, name, desc, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("HEVC 4:2:2 10 Bit", name);
  EXPECT_STREQ("HEVC 4:2:2 10 Bit", desc);
  EXPECT_EQ(Msb("hvca"), RegisterHevcCodec(0, 1, name, desc, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("HEVC 4:2:0 10 Bit", name);
  EXPECT_EQ(0xFFFFFFFFu, RegisterHevcCodec(0, 2, name, desc, &caps, &caps2, nullptr, 0, 0));

  struct Case {
    uint32_t fourcc, flags;
    bool created;
  };
  const Case kCases[] = {{Msb("hvcA"), 0x1000, true},  {Msb("hvca"), 0x1000, true},  {Msb("dv00"), 0x1000, true},
                         {Msb("dv04"), 0x1000, true},  {Msb("dvh1"), 0x1000, true},  {Msb("hvcA"), 0, false},
                         {Msb("hvc1"), 0x1000, false}, {Msb("avc1"), 0x1000, false}, {Msb("hvcr"), 0x1000, false}};
  for (const Case& k : kCases) {
    CCodec* c = nullptr;
    RegisterHevcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, k.fourcc, k.flags);
    EXPECT_EQ(k.created, c != nullptr) << std::hex << k.fourcc;
    delete c;
  }
  // Through the factory, the 10-bit HEVC codes compress with this class.
  unctest::Codec c(1, Msb("hvca"));
  EXPECT_TRUE(c);
}

TEST_F(HevcCodec, DefaultsAreWrittenBackOnceAndTheSwitchesRead) {
  delete Create(Msb("hvca"));
  const std::pair<const char*, uint32_t> kDefaults[] = {
      {"HEVCUseCRF", 1}, {"HEVCCRF", 23}, {"HEVCUseCQP", 1}, {"HEVCCQP", 23}, {"HEVCRCMODE", 0},
      {"HEVCKiloBitRate", 5000}, {"GOPSize", 30}, {"IPDistance", 2}, {"HEVCDisableBFrames", 0}, {"EncodeMode", 2}};
  for (const auto& d : kDefaults) EXPECT_EQ(d.second, Value(d.first)) << d.first;
  EXPECT_EQ(0xFFFFFFFFu, Value("AllowMov2Field"));  // read only, never written

  // "HEVCDisableBFrames" 1 with "IPDistance" 4 gives an I-P distance of 1.
  SetValue("HEVCDisableBFrames", 1);
  SetValue("IPDistance", 4);
  CHEVCENCCodec* c = Create(Msb("hvca"));
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(1u, c->ip_distance());
  delete c;
}

TEST_F(HevcCodec, PresetNames) {
  struct Case {
    const char* stored;
    const char* used;
    bool message;
  };
  const Case kCases[] = {{"Fast", "fast", false}, {"VERYSLOW", "veryslow", false}, {"quick", "medium", true}, {"", "", false}};
  for (const Case& k : kCases) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", k.stored);
    kqCFGValueString(kKQConfigRoot, kKey, "HEVCPreset", text, sizeof text, 1);
    unctest::LogCapture log;
    CHEVCENCCodec* c = Create(Msb("hvca"));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(k.used, c->preset()) << k.stored;
    EXPECT_EQ(k.message, log.Has("Profile does not exist")) << k.stored;
    delete c;
  }
}

// One compress run through the exported interface.
struct Run {
  uint32_t fourcc;
  uint32_t host;
  int w, h;
  uint32_t num, den;
  uint32_t profile_level = 0;
};

hevctest::Encoded Encode(const Run& r, int frames, std::vector<std::vector<uint16_t>>* lumas) {
  unctest::Codec c(1, r.fourcc);
  EXPECT_TRUE(c);
  if (!c) return {};
  c.Set(MV_ITEM_WIDTH, r.w);
  c.Set(MV_ITEM_HEIGHT, r.h);
  c.Set(MV_ITEM_RATE_NUMERATOR, r.num);
  c.Set(MV_ITEM_RATE_DENOMINATOR, r.den);
  if (r.profile_level) c.Set(MV_ITEM_PROFILE_LEVEL, r.profile_level);
  EXPECT_EQ(0u, c.Space(r.host));
  return hevctest::Compress(c.get(), r.host, r.w, r.h, frames, 10, lumas);
}

struct StreamCase {
  const char* what;
  Run run;
  int frames;
  const char* pix_fmt;
  double min_psnr;  // luma, 10-bit peak; measured figure minus 2 dB
};

class HevcStreams : public HevcCodec, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(HevcStreams, FfmpegDecodesEveryFrameWithTheRecord) {
  const StreamCase& k = GetParam();
  std::vector<std::vector<uint16_t>> lumas;
  const hevctest::Encoded e = Encode(k.run, k.frames, &lumas);
  EXPECT_EQ(0u, e.failures);
  ASSERT_FALSE(e.hvcc.empty());
  mvtest::AvDecodeOptions o;
  o.extradata = e.hvcc;
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("hevc", e.packets, o);
  ASSERT_TRUE(d.clean()) << d.error << (d.log.empty() ? "" : d.log[0]);
  ASSERT_EQ(size_t(k.frames), d.frames.size());
  double worst = 1e9;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const mvtest::AvDecodedFrame& f = d.frames[i];
    EXPECT_EQ(k.pix_fmt, f.pixelFormat);
    ASSERT_EQ(k.run.w, f.width);
    ASSERT_EQ(k.run.h, f.height);
    worst = std::min(worst, mvtest::Psnr16(f.plane[0].data(), lumas[i].data(), lumas[i].size(), 1023.0));
  }
  std::printf("%s: luma PSNR at least %.2f dB, %zu packets, first %zu bytes\n", k.what, worst, e.packets.size(),
              e.packets[0].size());
  EXPECT_GE(worst, k.min_psnr);
  // Picture types: the first packet is a key picture.
  EXPECT_EQ(0x10000000u, e.flags[0] & 0xB0000000u);
}

const StreamCase kStreams[] = {
    {"hvca v210 720p50", {Msb("hvca"), Mem("v210"), 1280, 720, 50, 1}, 6, "yuv420p10le", 39.0},
    {"hvca UYVY 720p50", {Msb("hvca"), Mem("UYVY"), 1280, 720, 50, 1}, 4, "yuv420p10le", 39.0},
    {"hvca yuv2 576p25", {Msb("hvca"), Mem("yuv2"), 720, 576, 25, 1}, 4, "yuv420p10le", 39.0},
    {"hvca YUY2 576p25", {Msb("hvca"), Mem("YUY2"), 720, 576, 25, 1}, 4, "yuv420p10le", 39.0},
    {"hvca RGB32 1440x1080", {Msb("hvca"), 0, 1440, 1080, 25, 1}, 3, "yuv420p10le", 39.0},
    {"hvcA v210 1080p25 4:2:2", {Msb("hvcA"), Mem("v210"), 1920, 1080, 25, 1, 122u << 16}, 3, "yuv422p10le", 39.0},
    {"hvcA UYVY 720p 4:2:2", {Msb("hvcA"), Mem("UYVY"), 1280, 720, 25, 1}, 3, "yuv422p10le", 39.0},
    {"hvca v210 2160p25", {Msb("hvca"), Mem("v210"), 3840, 2160, 25, 1}, 2, "yuv420p10le", 39.5},
    {"hvca UYVY 1080p60", {Msb("hvca"), Mem("UYVY"), 1920, 1080, 60, 1}, 2, "yuv420p10le", 38.0},
};
INSTANTIATE_TEST_SUITE_P(Hosts, HevcStreams, ::testing::ValuesIn(kStreams));

TEST_F(HevcCodec, TheRecordEqualsTheMp4MuxersForTheSameSets) {
  // 'hvca' at 1280 x 720p50 (level 4 by the mended table): the hvcC of GetPrivateData against the record
  // libavformat's mp4 muxer writes for the same stream, and what ffprobe says of it.
  const ::Run r{Msb("hvca"), Mem("UYVY"), 1280, 720, 50, 1};
  const hevctest::Encoded e = Encode(r, 3, nullptr);
  ASSERT_FALSE(e.hvcc.empty());
  const std::string es = pstest::ScratchFile("record.hevc"), mp4 = pstest::ScratchFile("record.mp4");
  // The stream as it is: its first access unit carries the sets in band.
  ASSERT_TRUE(pstest::WriteBytes(es, hevctest::ToAnnexB(e.packets, {})));
  ASSERT_EQ(0, mvtest::RunFfmpeg("-v error -y -f hevc -i " + es + " -c:v copy -f mp4 " + mp4));
  const std::vector<uint8_t> box = pstest::FindBox(mvtest::ReadFile(mp4), "hvcC");
  ASSERT_GT(box.size(), 31u);
  const std::vector<uint8_t> muxed(box.begin() + 8, box.end());
  // Version, profile space, tier, profile, compatibility and constraint flags, level.
  EXPECT_EQ(std::vector<uint8_t>(muxed.begin(), muxed.begin() + 13), std::vector<uint8_t>(e.hvcc.begin(), e.hvcc.begin() + 13));
  EXPECT_EQ(muxed[16] & 3, e.hvcc[16] & 3);  // chroma format
  EXPECT_EQ(muxed[17] & 7, e.hvcc[17] & 7);  // luma depth - 8
  EXPECT_EQ(muxed[18] & 7, e.hvcc[18] & 7);  // chroma depth - 8
  mvps::HvccSets ours, theirs;
  ASSERT_TRUE(mvps::ReadHvcc(e.hvcc.data(), e.hvcc.size(), &ours));
  ASSERT_TRUE(mvps::ReadHvcc(muxed.data(), muxed.size(), &theirs));
  // The muxer counts the zero byte of a following 4-byte start code into a set: compared without it.
  auto trim = [](std::vector<std::vector<uint8_t>> v) {
    for (auto& u : v)
      while (!u.empty() && u.back() == 0) u.pop_back();
    return v;
  };
  EXPECT_EQ(trim(theirs.vps), trim(ours.vps));
  EXPECT_EQ(trim(theirs.sps), trim(ours.sps));
  EXPECT_EQ(trim(theirs.pps), trim(ours.pps));
  const auto probe = pstest::ProbeStream(mp4);
  EXPECT_EQ("Main 10", probe.at("profile"));
  EXPECT_EQ("120", probe.at("level"));  // general_level_idc: level 4 x 30
}

TEST_F(HevcCodec, LevelsTiersAndTheOptionsSent) {
  struct Case {
    int w, h;
    uint32_t num, den;
    int level, high;
  };
  // The mended table: 3.1 where it holds the stream, else the lowest level that does.
  const Case kCases[] = {{720, 576, 25, 1, 31, 0},  {1280, 720, 25, 1, 31, 0},     {1280, 720, 50, 1, 40, 0},
                         {1440, 1080, 25, 1, 40, 0}, {1920, 1080, 25, 1, 41, 0},    {1920, 1080, 50, 1, 41, 0},
                         {1920, 1080, 60, 1, 51, 1}, {3840, 2160, 25, 1, 50, 1}};
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + "@" + std::to_string(k.num));
    KvzLayerClearCalls();
    CHEVCENCCodec* c = Create(Msb("hvca"));
    ASSERT_NE(nullptr, c);
    c->SetItem(MV_ITEM_WIDTH, k.w);
    c->SetItem(MV_ITEM_HEIGHT, k.h);
    c->SetItem(MV_ITEM_RATE_NUMERATOR, k.num);
    c->SetItem(MV_ITEM_RATE_DENOMINATOR, k.den);
    c->SetColorSpace(Mem("UYVY"));
    std::vector<uint16_t> luma;
    std::vector<uint8_t> bytes = hevctest::HostFrame(Mem("UYVY"), k.w, k.h, 0, 10, &luma);
    unctest::Frame src(bytes), dst(size_t(k.w) * k.h * 4);
    EXPECT_EQ(0u, c->ConvertFrame(&src, &dst));
    EXPECT_EQ(k.level, c->level());
    EXPECT_EQ(k.high != 0, c->high_tier());
    EXPECT_EQ(k.level, KvzLayerLastOpen().level);
    std::vector<std::string> sent;
    for (const KvzLayerCall& call : KvzLayerCalls())
      if (call.name == "config_parse") {
        sent.push_back(call.args);
        EXPECT_EQ(1, call.result) << call.args;
      }
    const std::vector<std::string> expected = {"preset=faster",   "gop=lp-g30d2t1", "period=30",
                                               "bitrate=5000000", "tiles=3x4",      "slices=tiles",
                                               "mv-constraint=frametilemargin"};
    EXPECT_EQ(expected, sent);
    delete c;
  }
}

TEST_F(HevcCodec, TwoFieldCodingOfInterlacedSd) {
  // 720 x 486 at 29.97 with the broadcast file type and an interlaced record: each frame becomes two
  // field pictures, the sets say field_seq_flag, each access unit carries both fields. 4:2:0 cannot code
  // 243 lines (its crop is in pairs of lines): those fields are coded with the last line repeated.
  struct Case {
    uint32_t fourcc;
    int field_lines;
  };
  for (const Case k : {Case{Msb("hvcA"), 243}, Case{Msb("hvca"), 244}}) {
    SCOPED_TRACE(k.field_lines);
    // Made by the registration itself: this case relies on the class's "EncodeMode" default (2), and the
    // GPU encoder, asked first by the factory, writes its own (0) into the shared key.
    std::unique_ptr<CHEVCENCCodec> owned(Create(k.fourcc));
    ASSERT_NE(nullptr, owned);
    ASSERT_EQ(0u, owned->Open(1));
    struct {
      MvCodec* p;
      MvCodec* get() const { return p; }
      uint32_t Set(uint32_t item, int64_t v) { return codecSetItem(p, item, v); }
      uint32_t Space(uint32_t f) { return codecSetColorSpace(p, f); }
    } c{reinterpret_cast<MvCodec*>(static_cast<CCodec*>(owned.get()))};
    QLXVIDEO r{};
    r.header_size = 40;
    r.width = 720;
    r.height = 486;
    r.rate_numerator = 30000;
    r.rate_denominator = 1001;
    r.flags = 0x100;
    uint32_t size = sizeof r;
    ASSERT_EQ(0u, codecSetPrivateData(c.get(), &r, &size));
    c.Set(MV_ITEM_FILE_TYPE, 78);
    if (k.fourcc == Msb("hvcA")) c.Set(MV_ITEM_PROFILE_LEVEL, 122u << 16);
    ASSERT_EQ(0u, c.Space(Mem("UYVY")));
    unctest::LogCapture log;
    const int kFrames = 4;
    std::vector<std::vector<uint16_t>> lumas;
    const hevctest::Encoded e = hevctest::Compress(c.get(), Mem("UYVY"), 720, 486, kFrames, 10, &lumas);
    EXPECT_TRUE(log.Has("NVEnc Hevc Encoding as progressive two fields."));
    EXPECT_EQ(0u, e.failures);
    ASSERT_FALSE(e.hvcc.empty());
    size_t both = 0;
    for (uint32_t f : e.flags) both += (f & 0x60000u) == 0x60000u;
    EXPECT_GE(both, size_t(kFrames - 1));
    const std::string path = pstest::ScratchFile("fields.hevc");
    ASSERT_TRUE(pstest::WriteBytes(path, hevctest::ToAnnexB(e.packets, e.hvcc)));
    EXPECT_EQ(1, pstest::TraceValue(pstest::TraceHeaders(path), "field_seq_flag"));
    const std::string raw = pstest::ScratchFile("fields.gray10");
    ASSERT_EQ(0, mvtest::RunFfmpeg("-v error -y -f hevc -i " + path + " -f rawvideo -pix_fmt gray10le " + raw));
    const std::vector<uint8_t> bytes = mvtest::ReadFile(raw);
    const size_t picture = size_t(720) * k.field_lines * 2;
    ASSERT_EQ(picture * 2 * kFrames, bytes.size());
    // Field pictures in order: top then bottom of each frame, matching the source's rows.
    for (int i = 0; i < 2 * kFrames; ++i) {
      const uint16_t* d = reinterpret_cast<const uint16_t*>(bytes.data() + picture * i);
      std::vector<uint16_t> got, want;
      for (int row = 0; row < 243; ++row)
        for (int x = 0; x < 720; ++x) {
          got.push_back(d[row * 720 + x]);
          want.push_back(lumas[i / 2][size_t(2 * row + i % 2) * 720 + x]);
        }
      // Measured 32.0-32.5 dB (grain on every line makes fields dear at 5 Mbit/s); the other parity or
      // another frame gives 32.0 and 22 dB.
      EXPECT_GE(mvtest::Psnr16(got.data(), want.data(), got.size(), 1023.0), 30.0) << "field " << i;
    }
  }
}

TEST_F(HevcCodec, InterlacedModeCodesFieldsInTheRecordsOrder) {
  // "EncodeMode" 1 on a 1080-line broadcast frame: the scan type follows the field order (top first here),
  // each frame coded as two 540-line field pictures, field_seq_flag in the sets.
  SetValue("EncodeMode", 1);
  unctest::Codec c(1, Msb("hvca"));
  ASSERT_TRUE(c);
  QLXVIDEO r{};
  r.header_size = 40;
  r.width = 1920;
  r.height = 1080;
  r.rate_numerator = 25;
  r.rate_denominator = 1;
  r.flags = 0x100 | 0x4;  // interlaced, top field first
  uint32_t size = sizeof r;
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), &r, &size));
  c.Set(MV_ITEM_FILE_TYPE, 78);
  ASSERT_EQ(0u, c.Space(Mem("UYVY")));
  unctest::LogCapture log;
  const hevctest::Encoded e = hevctest::Compress(c.get(), Mem("UYVY"), 1920, 1080, 2, 10, nullptr);
  EXPECT_TRUE(log.Has("NVEnc Hevc Encoding as interlaced."));
  EXPECT_EQ(0u, e.failures);
  EXPECT_EQ(1, KvzLayerLastOpen().interlace);
  EXPECT_EQ(540, KvzLayerLastOpen().height);
  ASSERT_FALSE(e.hvcc.empty());
  const std::string path = pstest::ScratchFile("interlaced.hevc");
  ASSERT_TRUE(pstest::WriteBytes(path, hevctest::ToAnnexB(e.packets, e.hvcc)));
  EXPECT_EQ(1, pstest::TraceValue(pstest::TraceHeaders(path), "field_seq_flag"));
  const std::string probe = pstest::Capture("ffprobe -v error -count_frames -select_streams v -show_entries "
                                            "stream=width,height,nb_read_frames -of csv=p=0 " + path);
  EXPECT_EQ("1920,540,4\n", probe);
}

TEST_F(HevcCodec, FourFourFourAndDolbyVisionWithoutPacketiserFail) {
  {
    unctest::Codec c(1, Msb("hvca"));
    ASSERT_TRUE(c);
    c.Set(MV_ITEM_PROFILE_LEVEL, 144u << 16);
    c.Set(MV_ITEM_WIDTH, 640);
    c.Set(MV_ITEM_HEIGHT, 360);
    c.Space(Mem("UYVY"));
    const hevctest::Encoded e = hevctest::Compress(c.get(), Mem("UYVY"), 640, 360, 1, 10, nullptr);
    EXPECT_TRUE(e.packets.empty());
    EXPECT_GE(e.failures, 1u);
  }
  unctest::LogCapture log;
  CHEVCENCCodec* c = Create(Msb("dv00"));
  ASSERT_NE(nullptr, c);
  c->SetItem(MV_ITEM_WIDTH, 640);
  c->SetItem(MV_ITEM_HEIGHT, 360);
  std::vector<uint8_t> rgba(640 * 360 * 8, 0x40);
  unctest::Frame src(rgba), dst(640 * 360 * 4);
  EXPECT_EQ(0xFFFFFFFFu, c->ConvertFrame(&src, &dst));
  EXPECT_EQ(0u, dst.length());
  EXPECT_TRUE(log.Has("packetiser"));
  delete c;
}

}  // namespace
