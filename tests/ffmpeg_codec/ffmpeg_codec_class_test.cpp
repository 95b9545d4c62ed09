// The generic FFmpeg codec's frame: construction and its tables, Open / Close, items, colour space, private
// data with the decoder configuration, the destination flags and the slow-conversion line. Codes that a
// class higher in the factory serves ('jpeg', 'hvc1') create the codec through RegisterFfmpegCodec.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "framework/factory.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "tests/ffmpeg_codec/ffmpeg_codec_streams.h"
#include "tests/h264ff/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t kCompress = 0x1000;

class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

std::unique_ptr<CFFMpegCodec> Create(uint32_t fourcc, uint32_t flags, uint32_t* status = nullptr) {
  CCodec* c = nullptr;
  const uint32_t r = RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, flags);
  if (status) *status = r;
  if (r != 0) {
    EXPECT_EQ(c, nullptr);
  }
  return std::unique_ptr<CFFMpegCodec>(static_cast<CFFMpegCodec*>(c));
}

class LogCapture {
 public:
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  static void Take(void* self, uint32_t, const char* text) {
    auto* c = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->lines_.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(FfmpegCodecClass, ListsNothing) {
  char name[256] = {}, description[256] = {};
  uint32_t caps = 0, caps2 = 0;
  EXPECT_EQ(RegisterFfmpegCodec(0, 0, name, description, &caps, &caps2, nullptr, Low("XVID"), 0), 0xFFFFFFFFu);
}

TEST(FfmpegCodecClass, RefusedCodesFailBothWays) {
  const std::vector<uint32_t>& refused = FfmpegRefusedFourccs();
  EXPECT_EQ(refused.size(), 31u);
  EXPECT_EQ(std::set<uint32_t>(refused.begin(), refused.end()).size(), 31u);
  EXPECT_TRUE(IsFfmpegRefusedFourcc(0x78647632));  // 'xdv2'
  for (uint32_t code : refused) {
    uint32_t status = 0;
    EXPECT_EQ(Create(code, 0, &status), nullptr) << std::hex << code;
    EXPECT_EQ(status, 0xFFFFFFFFu);
    EXPECT_EQ(Create(code, kCompress, &status), nullptr) << std::hex << code;
  }
}

TEST(FfmpegCodecClass, CompressionOnlyForMpegAndHevc) {
  for (uint32_t code : {Low("XVID"), Fcc("jpeg"), Low("HFYU"), Fcc("png "), Fcc("vp09")}) {
    EXPECT_NE(Create(code, 0), nullptr) << std::hex << code;
    EXPECT_EQ(Create(code, kCompress), nullptr) << std::hex << code;
  }
  EXPECT_NE(Create(Low("MPG2"), kCompress), nullptr);
  EXPECT_NE(Create(Fcc("hvc1"), kCompress), nullptr);
  // An MPEG code of no table: refused all the same.
  EXPECT_TRUE(fccIsMpeg(Fcc("mx5n")));
  EXPECT_EQ(Create(Fcc("mx5n"), kCompress), nullptr);
}

TEST(FfmpegCodecClass, CodecIdsByTable) {
  auto xvid = Create(Low("XVID"), 0);
  ASSERT_NE(xvid, nullptr);
  EXPECT_EQ(xvid->codec_id(), 12);
  EXPECT_EQ(FfmpegFourccToCodecId(Fcc("jpeg")), 7);
  auto jpeg = Create(Fcc("jpeg"), 0);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->codec_id(), 7);
  EXPECT_EQ(FfmpegFourccToCodecId(Fcc("b64a")), -1);
  EXPECT_EQ(FfmpegFourccToCodecId(Low("XVID")), -1);  // the constructor's own table
  EXPECT_EQ(Create(Fcc("b64a"), 0), nullptr);
  EXPECT_EQ(Create(Fcc("zzzz"), 0), nullptr);
  EXPECT_TRUE(IsFfmpegMpeg2Fourcc(Fcc("xd5b")));
  EXPECT_TRUE(IsFfmpegMpeg2Fourcc(Fcc("mp2v")));
  EXPECT_FALSE(IsFfmpegMpeg2Fourcc(Low("MPG2")));
}

// Both tables against libavformat's AVI and QuickTime tag tables: the codes of the mended list take FFmpeg's
// decoder; every other difference is listed, kept as the tables give it.
TEST(FfmpegCodecClass, TablesAgainstFfmpegTags) {
  const AVCodecTag* riff[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecTag* mov[] = {avformat_get_mov_video_tags(), nullptr};
  auto lookup = [](const AVCodecTag* const* tags, uint32_t tag) { return int(av_codec_get_id(tags, tag)); };
  const std::vector<std::pair<const char*, int>> mended = {
      {"DIV3", 16}, {"DIV4", 16}, {"DIV5", 16}, {"DIV6", 16}, {"div3", 16}, {"div4", 16}, {"div5", 16},
      {"MPG3", 16}, {"AP41", 16}, {"ap41", 16}, {"COL0", 16}, {"COL1", 16}, {"3IVD", 16}, {"DIV2", 15},
      {"MPG4", 14}, {"M4S2", 12}, {"m4s2", 12}, {"MP4S", 12}, {"FFDS", 12}, {"MSS1", 161}, {"MSS2", 166},
      {"WMVP", 150}, {"SVQ1", 22}, {"FFVH", 67}, {"TM20", 77}, {"I263", 20}, {"i263", 20}, {"CUVC", 186},
      {"WRLE", 45}};
  auto spelled = [](uint32_t v) {  // low byte first
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
  };
  int kept = 0, mended_seen = 0, known = 0;
  for (const auto* table : {&FfmpegConstructorTable(), &FfmpegSecondTable()}) {
    for (const FfmpegFourccEntry& e : *table) {
      // The code as an AVI tag (low byte first) and as a QuickTime tag (high byte first), in both byte orders.
      std::set<int> ffmpeg;
      for (uint32_t tag : {e.fourcc, __builtin_bswap32(e.fourcc)})
        for (int id : {lookup(riff, tag), lookup(mov, tag)})
          if (id != AV_CODEC_ID_NONE) ffmpeg.insert(id);
      known += !ffmpeg.empty();
      for (const auto& [name, id] : mended) {
        if (spelled(e.fourcc) == name || spelled(__builtin_bswap32(e.fourcc)) == name) {
          EXPECT_EQ(e.codec_id, id) << name;
          EXPECT_TRUE(ffmpeg.count(id)) << name << ": libavformat does not give it " << id;
          ++mended_seen;
        }
      }
      if (!ffmpeg.empty() && !ffmpeg.count(e.codec_id)) {
        ++kept;
        std::printf("kept: 0x%08X ('%s' low first) -> %d, libavformat gives %d\n", e.fourcc,
                    spelled(e.fourcc).c_str(), e.codec_id, *ffmpeg.begin());
      }
    }
  }
  EXPECT_EQ(mended_seen, 35);  // the list's codes in every byte order the tables hold them
  EXPECT_GT(known, 100);       // most codes are libavformat's tags
  std::printf("%d of the codes known to libavformat, %d differences kept\n", known, kept);
}

TEST(FfmpegCodecClass, OpenLogsAndFindsTheCodec) {
  LogCapture log;
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Open(0), 0u);
  EXPECT_EQ(log.Count("Codec:XVID-D-FFMPEG"), 1u);
  EXPECT_EQ(c->private_video().header_size, 40u);
  EXPECT_EQ(c->private_video().fourcc, 0x32767579u);
  EXPECT_EQ(c->private_video().image_size, 6u * 720 * 480);  // bit count 32
  EXPECT_EQ(c->Close(), 0u);
  EXPECT_EQ(c->Open(0), 0u);  // Open again after Close
}

// A build without an HEVC encoder: 'hvc1' compression is created and Open answers -22.
TEST(FfmpegCodecClass, OpenWithoutEncoderGivesMinus22) {
  const char* shim = getenv("MVTEST_HIDE_ENCODERS");
  ASSERT_NE(shim, nullptr);
  const std::string shim_path = shim;
  mvtest::InFreshProcess([&] {
    UnloadFfmpegLibraries();
    FfmpegLoaderDescription d = DefaultFfmpegLoaderDescription();
    d.codec_paths = {shim_path};
    SetFfmpegLoaderDescription(&d);
    ASSERT_EQ(LoadFfmpegLibraries(), 0);
    auto c = Create(Fcc("hvc1"), kCompress);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Open(1), uint32_t(-22));
    auto d2 = Create(Fcc("hvc1"), 0);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d2->Open(0), 0u);
  });
}

// RealVideo needs its configuration: without it the context fails to open twice, -23.
TEST(FfmpegCodecClass, ContextFailingTwiceGivesMinus23) {
  auto c = Create(Low("RV10"), 0);
  ASSERT_NE(c, nullptr);
  c->SetItem(3, 176);
  c->SetItem(2, 144);
  ASSERT_EQ(c->Open(0), 0u);
  std::vector<uint8_t> bytes(64, 0x55), out(176 * 144 * 4);
  DFRAME src{}, dst{};
  src.buffer = bytes.data();
  src.buffer_size = src.data_length = 64;
  dst.buffer = out.data();
  dst.buffer_size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(c->Convert(&src, &dst), uint32_t(-23));
  EXPECT_EQ(c->av_context(), nullptr);
}

TEST(FfmpegCodecClass, Items) {
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->SetItem(7, 5000), 5000000u);
  EXPECT_EQ(c->GetItem(7, 0), 5000u);
  EXPECT_EQ(c->private_video().data_rate, 5000u);
  EXPECT_EQ(c->GetItem(6, 0), 0u);       // a bit rate clears the quality
  EXPECT_EQ(c->SetItem(7, 0), 5000000u);  // 0 keeps the rate
  EXPECT_EQ(c->SetItem(2, -480), 480u);
  EXPECT_EQ(c->GetItem(2, 0), 480u);
  EXPECT_EQ(c->SetItem(3, 640), 640u);
  EXPECT_EQ(c->GetItem(3, 0), 640u);
  EXPECT_EQ(c->SetItem(4, 0x10018), 0x18u);
  EXPECT_EQ(c->GetItem(4, 0), 0x18u);
  EXPECT_EQ(c->SetItem(6, 7000), 7000u);
  EXPECT_EQ(c->GetItem(6, 0), 7000u);
  EXPECT_EQ(c->SetItem(8, 15), 15u);
  EXPECT_EQ(c->private_video().gop_length, 15u);
  EXPECT_EQ(c->SetItem(21, 3), 3u);
  EXPECT_EQ(c->private_video().ip_distance, 3u);
  EXPECT_EQ(c->SetItem(0, 1001), 1001u);
  EXPECT_EQ(c->SetItem(1, 30000), 30000u);
  EXPECT_EQ(c->GetItem(10, 0), 48000u);
  EXPECT_EQ(c->GetItem(11, 0), 16u);
  for (uint32_t item : {5u, 9u, 20u, 22u, 33u, 37u, 100u}) EXPECT_EQ(c->SetItem(item, 1), 0xFFFFFFFFu) << item;
  for (uint32_t item : {0u, 1u, 5u, 8u, 21u, 22u}) EXPECT_EQ(c->GetItem(item, 0), 0xFFFFFFFFu) << item;
}

TEST(FfmpegCodecClass, ColourSpaces) {
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->SetColorSpace(0x59565955), 0x32767579u);  // 'UYVY' low byte first
  EXPECT_EQ(c->GetColorSpace(), 0x32767579u);
  for (uint32_t code : {0x32767579u, 0x76323130u, 0x32595559u, 0x42473438u, 0x42473634u, 0x52473330u})
    EXPECT_EQ(c->SetColorSpace(code), code);
  for (uint32_t code : {0u, 0x30323449u, Fcc("b64a"), 0x12345678u}) EXPECT_EQ(c->SetColorSpace(code), 0u);
}

TEST(FfmpegCodecClass, GetPrivateData) {
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  uint32_t size = 0;
  EXPECT_EQ(c->GetPrivateData(nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  EXPECT_EQ(c->GetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);
  QLXVIDEO r{};
  size = 1427;
  EXPECT_EQ(c->GetPrivateData(&r, &size), 0xFFFFFFFEu);
  size = sizeof r;
  c->SetItem(3, 718);
  c->SetItem(2, 486);
  EXPECT_EQ(c->GetPrivateData(&r, &size), 0u);
  const uint32_t pitch = (24 * 718 + 63) / 64 * 8;
  EXPECT_EQ(r.header_size, 40u);
  EXPECT_EQ(r.bit_count, 24u);
  EXPECT_EQ(r.width, 718);
  EXPECT_EQ(r.height, 486);
  EXPECT_EQ(r.fourcc, Low("XVID"));
  EXPECT_EQ(r.line_pitch, pitch);
  EXPECT_EQ(r.image_size, 486u * pitch);
  EXPECT_EQ(r.picture_width, 718u);
  EXPECT_EQ(r.picture_height, 486);
  EXPECT_EQ(r.max_frame_size, (486u / 4 + 486u) * pitch);
  EXPECT_EQ(c->GetItem(4, 0), 24u);
}

TEST(FfmpegCodecClass, SetPrivateDataTakesTheRecord) {
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Open(0), 0u);
  EXPECT_EQ(c->SetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);
  QLXVIDEO r{};
  uint32_t size = 0;
  EXPECT_EQ(c->SetPrivateData(&r, &size), 0u);
  size = 1429;
  EXPECT_EQ(c->SetPrivateData(&r, &size), 0u);
  r.header_size = sizeof r;
  r.width = 352;
  r.height = -288;
  r.bit_count = 12;
  r.rate_denominator = 1;
  r.rate_numerator = 25;
  r.data_rate = 800;
  r.line_pitch = 100;
  size = sizeof r;
  EXPECT_EQ(c->SetPrivateData(&r, &size), 0u);
  EXPECT_EQ(c->private_video().header_size, 40u);  // 1428 is no bitmap header
  EXPECT_EQ(c->GetItem(3, 0), 352u);
  EXPECT_EQ(c->GetItem(2, 0), 288u);
  EXPECT_EQ(c->GetItem(4, 0), 12u);
  EXPECT_EQ(c->GetItem(7, 0), 800u);
  r.line_pitch = 50;
  EXPECT_EQ(c->SetPrivateData(&r, &size), 0u);
  EXPECT_EQ(c->private_video().line_pitch, 100u);  // the larger pitch stays
}

// One conversion of a codec opened on `record`, to make its context.
CFFMpegCodec* FirstConversion(std::unique_ptr<CFFMpegCodec>& c, QLXVIDEO record, uint32_t record_size = sizeof(QLXVIDEO)) {
  c = Create(Low("XVID"), 0);
  if (!c) return nullptr;
  c->SetItem(3, 176);
  c->SetItem(2, 144);
  EXPECT_EQ(c->Open(0), 0u);
  c->SetPrivateData(&record, &record_size);
  DFRAME src{}, dst{};
  std::vector<uint8_t> out(176 * 144 * 4);
  dst.buffer = out.data();
  dst.buffer_size = static_cast<uint32_t>(out.size());
  c->Convert(&src, &dst);  // an empty frame: the context is made and opened, nothing decoded
  return c.get();
}

// The configuration in the record: bare bytes after the bitmap header are boxed as "esds" and become the
// extradata; a box given is taken by its size word. Both stay inside the configuration area.
TEST(FfmpegCodecClass, ConfigurationFromTheRecord) {
  std::unique_ptr<CFFMpegCodec> c;
  QLXVIDEO r{};
  for (int i = 0; i < 20; ++i) r.config[i] = uint8_t(0xA0 + i);
  r.header_size = 60;
  ASSERT_NE(FirstConversion(c, r), nullptr);
  ASSERT_NE(c->av_context(), nullptr);
  ASSERT_EQ(c->av_context()->extradata_size, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c->av_context()->extradata[i], 0xA0 + i);
  EXPECT_EQ(std::memcmp(c->private_video().config + 4, "esds", 4), 0);

  // Configuration class 2: the bytes follow an 86-byte header.
  r.flags = 2u << 24;
  r.header_size = 86 + 12;
  ASSERT_NE(FirstConversion(c, r), nullptr);
  EXPECT_EQ(c->av_context()->extradata_size, 12);

  // A header size far past the record and a box whose size word runs past it.
  r = QLXVIDEO{};
  r.header_size = 0xFFFFFF00u;
  ASSERT_NE(FirstConversion(c, r), nullptr);
  EXPECT_EQ(c->av_context()->extradata_size, 1016);
  r = QLXVIDEO{};
  r.header_size = 200;
  r.config[0] = 0xFF, r.config[1] = 0xFF, r.config[2] = 0xFF, r.config[3] = 0xF0;
  std::memcpy(r.config + 4, "esds", 4);
  ASSERT_NE(FirstConversion(c, r), nullptr);
  EXPECT_EQ(c->av_context()->extradata_size, 1016);
}

TEST(FfmpegCodecClass, DestinationFlagsAndSlowConversionLine) {
  auto c = Create(Low("XVID"), 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Open(0), 0u);
  DFRAME src{}, dst{};
  std::vector<uint8_t> out(720 * 480 * 4);
  dst.buffer = out.data();
  dst.buffer_size = static_cast<uint32_t>(out.size());
  dst.flags = 0x10000u | 0x1u;
  dst.header.frame_number = 42;
  LogCapture log;
  c->SetConversionMsForTests(25);
  EXPECT_EQ(c->Convert(&src, &dst), 0u);
  EXPECT_EQ(dst.flags, 0x20001u);
  EXPECT_EQ(log.Count("Convert ="), 0u);
  c->SetConversionMsForTests(26);
  EXPECT_EQ(c->Convert(&src, &dst), 0u);
  EXPECT_EQ(log.Count("Convert = 26ms frame 42"), 1u);
}

// The factory hands 'XVID' to this codec and keeps the dedicated codecs' codes with them.
TEST(FfmpegCodecClass, FactoryPlace) {
  CCodec* c = nullptr;
  ASSERT_EQ(mvInstCodec(3, 0, nullptr, nullptr, nullptr, nullptr, &c, Low("XVID"), 0), 0u);
  std::unique_ptr<CCodec> xvid(c);
  EXPECT_NE(dynamic_cast<CFFMpegCodec*>(xvid.get()), nullptr);
  c = nullptr;
  ASSERT_EQ(mvInstCodec(3, 0, nullptr, nullptr, nullptr, nullptr, &c, Fcc("png "), 0), 0u);
  std::unique_ptr<CCodec> png(c);
  EXPECT_EQ(dynamic_cast<CFFMpegCodec*>(png.get()), nullptr);
}

}  // namespace
