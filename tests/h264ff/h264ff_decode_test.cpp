// H.264, HEVC and AV1 access units through Ch264ffCodec's conversion into '2vuy', 'v210' and 32-bit RGB,
// against FFmpeg's own decode of the same packets (repacks exact, RGB against libswscale).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "platform/captions/captions.h"
#include "tests/nal/caption_encoder.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130, kRgb = 0;

// The codecs read their settings from a configuration file of this program's own.
class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

struct Stream {
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
};

// The video packets of a file, as libavformat's demuxer gives them.
Stream Demux(const std::string& path) {
  Stream s;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return s;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    AVCodecParameters* par = fmt->streams[index]->codecpar;
    s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index) {
        s.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        s.keys.push_back(pkt->flags & AV_PKT_FLAG_KEY);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return s;
}

// A stream made by ffmpeg from a noisy test picture.
Stream Make(const mvtest::ScratchDir& dir, const std::string& name, int w, int h, int frames, const std::string& codec) {
  const std::string path = dir.file(name);
  const std::string cmd = "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                          ":rate=25,noise=alls=12:allf=t -frames:v " + std::to_string(frames) + " " + codec + " " +
                          path;
  if (mvtest::RunFfmpeg(cmd) != 0) return {};
  return Demux(path);
}

// The private record with the stream's configuration box.
QLXVIDEO RecordWithBox(const char* type, const std::vector<uint8_t>& payload) {
  QLXVIDEO v{};
  EXPECT_LE(payload.size() + 8, sizeof(v.config)) << "the record does not fit the configuration area";
  const size_t fits = std::min(payload.size(), sizeof(v.config) - 8);
  const uint32_t size = static_cast<uint32_t>(fits + 8);
  v.config[0] = uint8_t(size >> 24);
  v.config[1] = uint8_t(size >> 16);
  v.config[2] = uint8_t(size >> 8);
  v.config[3] = uint8_t(size);
  std::memcpy(v.config + 4, type, 4);
  std::memcpy(v.config + 8, payload.data(), fits);
  v.header_size = 86 + size;
  return v;
}

struct Picture {
  std::vector<uint8_t> bytes;
  uint32_t frame_number = 0;
  DFRAME_COLOUR colour{};
  std::vector<uint8_t> caption;  // the caption block the picture came with
};

class Decoder {
 public:
  Decoder(uint32_t fourcc, int w, int h, uint32_t host, const QLXVIDEO* record = nullptr) {
    CCodec* c = nullptr;
    EXPECT_EQ(RegisterFfmpegH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0), 0u);
    codec_.reset(static_cast<Ch264ffCodec*>(c));
    if (!codec_) return;
    codec_->SetItem(3, w);
    codec_->SetItem(2, h);
    codec_->SetColorSpace(host);
    EXPECT_EQ(codec_->Open(0), 0u);
    if (record) {  // after Open, which starts the record afresh
      uint32_t size = sizeof(QLXVIDEO);
      codec_->SetPrivateData(const_cast<QLXVIDEO*>(record), &size);
    }
    out_size_ = size_t(w) * h * 8 + 65536;
  }
  ~Decoder() {
    if (codec_) codec_->Close();
  }
  Ch264ffCodec* codec() { return codec_.get(); }

  // One conversion; the picture when one came out.
  uint32_t Convert(const std::vector<uint8_t>* packet, uint32_t frame_number, std::vector<Picture>* out,
                   uint32_t src_flags = 0, uint32_t src_flags2 = 0) {
    auto src = std::make_unique<DFRAME>();
    auto dst = std::make_unique<DFRAME>();
    std::vector<uint8_t> data = packet ? *packet : std::vector<uint8_t>();
    data.resize(data.size() + 64);
    src->record_size = dst->record_size = sizeof(DFRAME);
    src->buffer = data.data();
    src->buffer_size = static_cast<uint32_t>(data.size());
    src->data_length = packet ? static_cast<uint32_t>(packet->size()) : 0;
    src->header.frame_number = frame_number;
    src->flags = src_flags;
    src->flags2 = src_flags2;
    std::vector<uint8_t> buffer(out_size_, 0xEE);
    dst->buffer = buffer.data();
    dst->buffer_size = static_cast<uint32_t>(buffer.size());
    const uint32_t result = codec_->ConvertFrame(src.get(), dst.get());
    last_source_unchanged_ = !packet || std::memcmp(data.data(), packet->data(), packet->size()) == 0;
    if (result == 0 && dst->data_length) {
      Picture p;
      p.bytes.assign(buffer.begin(), buffer.begin() + dst->data_length);
      p.frame_number = dst->header.frame_number;
      p.colour = dst->header.colour;
      const uint32_t caption_length = std::min<uint32_t>(dst->header.caption_length, sizeof dst->header.caption);
      p.caption.assign(dst->header.caption, dst->header.caption + caption_length);
      out->push_back(std::move(p));
    }
    return result;
  }
  // Every packet, then empty frames until the decoder is dry.
  std::vector<Picture> All(const Stream& s) {
    std::vector<Picture> out;
    uint32_t n = 0;
    for (const auto& p : s.packets) {
      EXPECT_EQ(Convert(&p, n++, &out), 0u);
      EXPECT_TRUE(last_source_unchanged_) << "the host's packet was rewritten";
    }
    for (int i = 0; i < 40 && out.size() < s.packets.size(); ++i) Convert(nullptr, n++, &out);
    return out;
  }
  bool last_source_unchanged() const { return last_source_unchanged_; }

 private:
  std::unique_ptr<Ch264ffCodec> codec_;
  size_t out_size_ = 0;
  bool last_source_unchanged_ = true;
};

// FFmpeg's planes as 8-bit UYVY (4:2:0 chroma row r / 2 on row r), the reference of the 8-bit repack.
std::vector<uint8_t> RefUyvy(const mvtest::AvDecodedFrame& f, int shift) {
  std::vector<uint8_t> out(size_t(f.width) * f.height * 2);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; x += 2) {
      const int cy = y >> f.log2ChromaH, cx = x >> 1;
      auto at = [&](int c, int px, int py) {
        const uint16_t v = f.plane[c][size_t(py) * f.planeWidth[c] + px];
        return uint8_t(shift ? std::min(255, (v + 2) >> 2) : v);
      };
      uint8_t* o = &out[(size_t(y) * f.width + x) * 2];
      o[0] = at(1, cx, cy);
      o[1] = at(0, x, y);
      o[2] = at(2, cx, cy);
      o[3] = at(0, std::min(x + 1, f.width - 1), y);
    }
  return out;
}

// The 10-bit samples of a v210 row set: Y and (Cb, Cr) per pixel pair, in decode order.
void UnpackV210(const std::vector<uint8_t>& v210, int w, int h, int pitch, std::vector<uint16_t>* y,
                std::vector<uint16_t>* c) {
  y->assign(size_t(w) * h, 0);
  c->assign(size_t((w + 1) / 2) * 2 * h, 0);
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = v210.data() + size_t(r) * pitch;
    std::vector<uint16_t> s;
    for (int g = 0; g < (w + 5) / 6; ++g)
      for (int k = 0; k < 4; ++k) {
        uint32_t word;
        std::memcpy(&word, row + 16 * g + 4 * k, 4);
        s.push_back(word & 0x3FF);
        s.push_back((word >> 10) & 0x3FF);
        s.push_back((word >> 20) & 0x3FF);
      }
    // Order: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 ...
    for (int x = 0; x < w; ++x) (*y)[size_t(r) * w + x] = s[2 * x + 1];
    for (int p = 0; p < (w + 1) / 2; ++p) {
      (*c)[(size_t(r) * ((w + 1) / 2) + p) * 2] = s[4 * p];
      (*c)[(size_t(r) * ((w + 1) / 2) + p) * 2 + 1] = s[4 * p + 2];
    }
  }
}

// A decoded sample as v210 holds it: 10-bit samples clipped to 4..1019, 8-bit ones to 1..254 and widened.
int Want(int v, int shift) {
  if (shift) return std::max(1, std::min(254, v)) << shift;
  return std::max(4, std::min(1019, v));
}

void ExpectV210Matches(const std::vector<uint8_t>& v210, const mvtest::AvDecodedFrame& f, int pitch, int shift) {
  std::vector<uint16_t> y, c;
  UnpackV210(v210, f.width, f.height, pitch, &y, &c);
  int bad = 0;
  for (int r = 0; r < f.height; ++r)
    for (int x = 0; x < f.width; ++x) {
      const int want = Want(f.plane[0][size_t(r) * f.planeWidth[0] + x], shift);
      if (y[size_t(r) * f.width + x] != want && bad++ < 5) ADD_FAILURE() << "Y at " << x << "," << r;
    }
  for (int r = 0; r < f.height; ++r)
    for (int p = 0; p < (f.width + 1) / 2; ++p)
      for (int k = 0; k < 2; ++k) {
        const int want = Want(f.plane[1 + k][size_t(r >> f.log2ChromaH) * f.planeWidth[1 + k] + p], shift);
        if (c[(size_t(r) * ((f.width + 1) / 2) + p) * 2 + k] != want && bad++ < 5)
          ADD_FAILURE() << "C at " << p << "," << r;
      }
  EXPECT_EQ(bad, 0);
}

// libswscale's BGRA of FFmpeg's decode, at 8 bits (10-bit pictures through yuv422p10le / yuv420p10le).
std::vector<uint8_t> SwsBgra(const mvtest::AvDecodedFrame& f, uint32_t matrix) {
  const bool ten = f.depth > 8;
  const bool c420 = f.log2ChromaH == 1;
  AVPixelFormat from = ten ? (c420 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV422P10LE)
                           : (c420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P);
  mvtest::SwsPicture in(from, f.width, f.height), out(AV_PIX_FMT_BGRA, f.width, f.height);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < f.planeHeight[c]; ++r)
      for (int x = 0; x < f.planeWidth[c]; ++x) {
        const uint16_t v = f.plane[c][size_t(r) * f.planeWidth[c] + x];
        if (ten)
          std::memcpy(in.data(c) + size_t(r) * in.stride[c] + 2 * x, &v, 2);
        else
          in.data(c)[size_t(r) * in.stride[c] + x] = uint8_t(v);
      }
  mvtest::SwsConverter conv(from, AV_PIX_FMT_BGRA, f.width, f.height, matrix);
  conv.Run(in, out);
  std::vector<uint8_t> bgra(size_t(f.width) * f.height * 4);
  for (int r = 0; r < f.height; ++r)
    std::memcpy(&bgra[size_t(r) * f.width * 4], out.data(0) + size_t(r) * out.stride[0], size_t(f.width) * 4);
  return bgra;
}

struct Case {
  const char* name;
  uint32_t fourcc;
  const char* file;
  const char* encode;
  const char* decoder;
  int w, h;
  bool box;  // hand the demuxer's extradata over as the configuration box
  const char* box_type;
};

const Case kCases[] = {
    {"h264_avc1_420", Fcc("avc1"), "a.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 4", "h264", 352, 288, true, "avcC"},
    {"h264_annexb_420", Low("H264"), "b.h264", "-c:v libx264 -pix_fmt yuv420p -bf 0", "h264", 322, 240, false, ""},
    {"h264_10bit_422", Fcc("avc1"), "c.mp4", "-c:v libx264 -pix_fmt yuv422p10le -bf 2", "h264", 320, 180, true, "avcC"},
    {"h264_10bit_420", Low("H264"), "d.h264", "-c:v libx264 -pix_fmt yuv420p10le", "h264", 256, 144, false, ""},
    {"hevc_hvc1_main", Fcc("hvc1"), "e.mp4", "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=none:info=0", "hevc", 320, 240, true, "hvcC"},
    {"hevc_hev1_main10", Fcc("hev1"), "f.hevc", "-c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=none", "hevc", 256, 144, false, ""},
    {"hevc_422_10", Fcc("hev1"), "g.hevc", "-c:v libx265 -pix_fmt yuv422p10le -x265-params log-level=none", "hevc", 192, 128, false, ""},
    {"av1_aom", Fcc("av01"), "h.ivf", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p -b:v 200k", "libdav1d", 96, 64, false, ""},
};

class DecodeCase : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeCase, EveryHostFormatMatchesFfmpegsDecode) {
  const Case& c = GetParam();
  mvtest::ScratchDir dir;
  const int frames = std::string(c.decoder) == "libdav1d" ? 3 : 6;
  const Stream s = Make(dir, c.file, c.w, c.h, frames, c.encode);
  ASSERT_EQ(s.packets.size(), size_t(frames));
  mvtest::AvDecodeOptions options;
  options.extradata = s.extradata;
  const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec(c.decoder, s.packets, options);
  ASSERT_TRUE(ref.opened) << ref.error;
  ASSERT_EQ(ref.frames.size(), size_t(frames));
  const QLXVIDEO record = c.box ? RecordWithBox(c.box_type, s.extradata) : QLXVIDEO{};
  const int pitch = int((c.w + 47) / 48 * 128);
  const bool ten = ref.frames[0].depth > 8;
  for (uint32_t host : {k2vuy, kV210, kRgb}) {
    SCOPED_TRACE(::testing::Message() << c.name << " host 0x" << std::hex << host);
    Decoder dec(c.fourcc, c.w, c.h, host, c.box ? &record : nullptr);
    ASSERT_NE(dec.codec(), nullptr);
    const std::vector<Picture> pics = dec.All(s);
    ASSERT_EQ(pics.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
      const mvtest::AvDecodedFrame& f = ref.frames[i];
      EXPECT_EQ(pics[i].frame_number, uint32_t(i));
      if (host == k2vuy) {
        ASSERT_EQ(pics[i].bytes.size(), size_t(c.w) * c.h * 2);
        const std::vector<uint8_t> want = RefUyvy(f, ten ? 2 : 0);
        // 8-bit pictures are repacked exactly; 10-bit ones lose two bits (within 1 code).
        EXPECT_LE(mvtest::MaxAbsDiff(pics[i].bytes.data(), want.data(), want.size()), ten ? 1 : 0) << "picture " << i;
      } else if (host == kV210) {
        ASSERT_EQ(pics[i].bytes.size(), size_t(pitch) * c.h);
        ExpectV210Matches(pics[i].bytes, f, pitch, ten ? 0 : 2);
      } else {
        ASSERT_EQ(pics[i].bytes.size(), size_t(c.w) * c.h * 4);
        const std::vector<uint8_t> want = SwsBgra(f, GetMatrixBySize(c.w, c.h, 0x1000));
        EXPECT_LE(mvtest::MaxAbsDiff(pics[i].bytes.data(), want.data(), want.size()), 2) << "picture " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodeCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Log lines while an object lives.
class LogLines {
 public:
  LogLines() { mvLogSetCapture(&LogLines::Take, this); }
  ~LogLines() { mvLogSetCapture(nullptr, nullptr); }
  size_t Count(const std::string& needle) const {
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  static void Take(void* self, uint32_t, const char* text) { static_cast<LogLines*>(self)->lines_.push_back(text); }
  std::vector<std::string> lines_;
};

struct SizeCase {
  int picture_w, picture_h, codec_w, codec_h;
  const char* pix_fmt;
  uint32_t host;
  size_t length;
};

// The sizes a picture gives: v210 pitch, a narrower picture's own 2vuy size, black lines under a short one.
TEST(H264ffDecode, PictureAndCodecSizes) {
  const SizeCase cases[] = {
      {1920, 1080, 1920, 1080, "yuv422p10le", kV210, 5120u * 1080},
      {1280, 720, 1280, 720, "yuv420p", kV210, 3456u * 720},
      {1440, 1080, 1920, 1080, "yuv420p", k2vuy, 1440u * 1080 * 2},
      {1920, 1072, 1920, 1080, "yuv420p", kRgb, 1920u * 1080 * 4},
  };
  mvtest::ScratchDir dir;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture_w << "x" << c.picture_h << " in " << c.codec_w << "x" << c.codec_h);
    const Stream s = Make(dir, "s.h264", c.picture_w, c.picture_h, 1,
                          std::string("-c:v libx264 -preset ultrafast -pix_fmt ") + c.pix_fmt);
    ASSERT_EQ(s.packets.size(), 1u);
    Decoder dec(Low("H264"), c.codec_w, c.codec_h, c.host);
    std::vector<Picture> pics = dec.All(s);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].bytes.size(), c.length);
    if (c.picture_h < c.codec_h && c.host == kRgb) {
      const size_t row = size_t(c.codec_w) * 4;
      for (int r = c.picture_h; r < c.codec_h; ++r)
        for (int x = 0; x < c.codec_w; ++x) {
          const uint8_t* p = &pics[0].bytes[r * row + x * 4];
          ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0xFF) << "line " << r;
        }
    }
  }
}

// Planar RGB and 12-bit 4:4:4 HEVC: 32-bit RGB is each sample shifted down with alpha 0xFF; 4:4:4 into
// '2vuy' takes the even pixel's chroma.
TEST(H264ffDecode, DeepAndRgbPictures) {
  mvtest::ScratchDir dir;
  struct Row {
    const char* pix_fmt;
    uint32_t host;
    int shift;
  } rows[] = {{"gbrp10le", kRgb, 2}, {"gbrp12le", kRgb, 4}, {"yuv444p12le", k2vuy, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pix_fmt);
    const Stream s = Make(dir, "r.hevc", 128, 96, 1,
                          std::string("-c:v libx265 -x265-params log-level=none -pix_fmt ") + r.pix_fmt);
    ASSERT_EQ(s.packets.size(), 1u);
    const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("hevc", s.packets);
    ASSERT_EQ(ref.frames.size(), 1u);
    const mvtest::AvDecodedFrame& f = ref.frames[0];
    Decoder dec(Fcc("hev1"), 128, 96, r.host);
    const std::vector<Picture> pics = dec.All(s);
    ASSERT_EQ(pics.size(), 1u);
    int bad = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x) {
        auto at = [&](int c, int px) { return int(f.plane[c][size_t(y) * f.planeWidth[c] + px]) >> r.shift; };
        if (r.host == kRgb) {
          // The oracle gives G, B, R planes as R, G, B components.
          const uint8_t* p = &pics[0].bytes[(size_t(y) * 128 + x) * 4];
          bad += p[0] != at(2, x) || p[1] != at(1, x) || p[2] != at(0, x) || p[3] != 0xFF;
        } else if (x % 2 == 0) {
          const uint8_t* p = &pics[0].bytes[(size_t(y) * 128 + x) * 2];
          bad += p[0] != at(1, x) || p[1] != at(0, x) || p[2] != at(2, x) || p[3] != at(0, x + 1);
        }
      }
    EXPECT_EQ(bad, 0);
  }
}

// Mastering display and light level of an x265 stream: every picture carries them, from the first on.
TEST(H264ffDecode, HdrMetadata) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "hdr.hevc", 128, 96, 3,
                        "-c:v libx265 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 "
                        "-colorspace bt2020nc -x265-params 'log-level=none:hdr10=1:max-cll=1000,400:"
                        "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)'");
  ASSERT_EQ(s.packets.size(), 3u);
  Decoder dec(Fcc("hev1"), 128, 96, kV210);
  const std::vector<Picture> pics = dec.All(s);
  ASSERT_EQ(pics.size(), 3u);
  for (const Picture& p : pics) {
    EXPECT_EQ(p.colour.flags & 0x3FE0u, 0x1E0u | 0xC00u | 0x3000u);
    EXPECT_NE(p.colour.range & MV_COLOUR_FLAG_HDR, 0u);
    EXPECT_EQ(p.colour.transfer, 16u);  // SMPTE ST 2084
    EXPECT_EQ(p.colour.primaries, 9u);
    EXPECT_NEAR(p.colour.display_primaries[0], 0.68, 1e-9);   // red x: 34000 / 50000
    EXPECT_NEAR(p.colour.display_primaries[3], 0.69, 1e-9);   // green y
    EXPECT_NEAR(p.colour.display_primaries[6], 0.3127, 1e-9); // white x
    EXPECT_NEAR(p.colour.max_luminance, 1000.0, 1e-9);
    EXPECT_NEAR(p.colour.min_luminance, 0.0001, 1e-12);
    EXPECT_EQ(p.colour.max_cll, 1000.0);
    EXPECT_EQ(p.colour.max_fall, 400.0);
  }
}

// The decoder's option dictionary of a codec, for the tests that set libavcodec's thread count.
struct OptionsOf : Ch264ffCodec {
  static AVDictionary** Of(Ch264ffCodec* codec) { return &(codec->*(&OptionsOf::av_options_)); }
};

// x265 field pictures, two to a source frame: each source frame gives one picture with field 1 on the even
// lines, equal to FFmpeg's own field pictures woven; fields shorter than half the picture leave black lines.
// The same with libavcodec on 1 thread and on 16.
TEST(H264ffDecode, TwoFieldSourceFramesAreWoven) {
  mvtest::ScratchDir dir;
  struct Row {
    int field_h, codec_h, threads;
  } rows[] = {{120, 240, 16}, {116, 240, 16}, {120, 240, 1}};
  for (const Row& row : rows) {
    const int W = 320, H = row.codec_h, fh = row.field_h;
    const Stream s = Make(dir, "fields.hevc", W, 2 * fh, 8,
                          "-vf separatefields -c:v libx265 -x265-params log-level=none:interlace=tff -bf 2");
    ASSERT_EQ(s.packets.size(), 8u);  // 8 fields: 4 frames
    const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("hevc", s.packets);
    ASSERT_EQ(ref.frames.size(), 8u);
    ASSERT_EQ(ref.frames[0].height, fh);
    for (uint32_t host : {k2vuy, kV210, kRgb}) {
      SCOPED_TRACE(::testing::Message() << "fields of " << fh << " lines, " << row.threads << " threads, host 0x"
                                        << std::hex << host);
      Decoder dec(Fcc("hev1"), W, H, host);
      Ffmpeg().av_dict_set(OptionsOf::Of(dec.codec()), "threads", std::to_string(row.threads).c_str(), 0);
      std::vector<Picture> out;
      for (int f = 0; f < 4; ++f) {
        std::vector<uint8_t> both = s.packets[2 * f];
        both.insert(both.end(), s.packets[2 * f + 1].begin(), s.packets[2 * f + 1].end());
        auto src = std::make_unique<DFRAME>();
        auto dst = std::make_unique<DFRAME>();
        std::vector<uint8_t> buffer(size_t(W) * H * 4 + 65536);
        src->buffer = both.data();
        src->buffer_size = src->data_length = uint32_t(both.size());
        src->field_flags = 0x60000;
        src->field2_offset = uint32_t(s.packets[2 * f].size());
        src->header.frame_number = uint32_t(f);
        dst->buffer = buffer.data();
        dst->buffer_size = uint32_t(buffer.size());
        ASSERT_EQ(dec.codec()->ConvertFrame(src.get(), dst.get()), 0u);
        if (dst->data_length) out.push_back(Picture{std::vector<uint8_t>(buffer.begin(), buffer.begin() + dst->data_length), dst->header.frame_number, {}, {}});
      }
      for (int i = 0; i < 20 && out.size() < 4; ++i) dec.Convert(nullptr, uint32_t(4 + i), &out);
      ASSERT_NE(dec.codec()->av_context(), nullptr);
      EXPECT_EQ(dec.codec()->av_context()->thread_count, row.threads);
      ASSERT_EQ(out.size(), 4u);
      const int pitch = (W + 47) / 48 * 128;
      for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(out[f].frame_number, uint32_t(f));
        // The reference: each field in the host's format, woven.
        const int row_bytes = host == kV210 ? pitch : W * (host == k2vuy ? 2 : 4);
        ASSERT_EQ(out[f].bytes.size(), size_t(row_bytes) * H);
        for (int k = 0; k < 2; ++k) {
          // The field FFmpeg decoded from packet 2f + k (its pictures come in display order).
          const mvtest::AvDecodedFrame* found = nullptr;
          for (const auto& r : ref.frames)
            if (r.pts == 2 * f + k) found = &r;
          ASSERT_NE(found, nullptr);
          const mvtest::AvDecodedFrame& field = *found;
          std::vector<uint8_t> want;
          if (host == k2vuy) want = RefUyvy(field, 0);
          else if (host == kRgb) want = SwsBgra(field, GetMatrixBySize(W, H, 0x1000));
          const int field_row = host == kV210 ? pitch : row_bytes;
          for (int r = 0; r < fh; ++r) {
            const uint8_t* got = &out[f].bytes[size_t(2 * r + k) * row_bytes];
            if (host == kV210) {
              std::vector<uint8_t> line(got, got + pitch);
              mvtest::AvDecodedFrame one = field;
              one.height = 1;
              for (int c = 0; c < 3; ++c) {
                const int row_in = c == 0 ? r : (r >> field.log2ChromaH);
                one.plane[c].assign(field.plane[c].begin() + size_t(row_in) * field.planeWidth[c],
                                    field.plane[c].begin() + size_t(row_in + 1) * field.planeWidth[c]);
              }
              one.log2ChromaH = 0;
              ExpectV210Matches(line, one, pitch, 2);
            } else {
              ASSERT_LE(mvtest::MaxAbsDiff(got, &want[size_t(r) * field_row], size_t(field_row)), host == kRgb ? 2 : 0)
                  << "frame " << f << " field " << k << " line " << r;
            }
          }
        }
        // Lines below the woven fields are black.
        for (int r = 2 * fh; r < H; ++r) {
          const uint8_t* got = &out[f].bytes[size_t(r) * row_bytes];
          if (host == kRgb) {
            EXPECT_TRUE(got[0] == 0 && got[1] == 0 && got[2] == 0 && got[3] == 0xFF) << r;
          } else if (host == k2vuy) {
            EXPECT_TRUE(got[0] == 0x80 && got[1] == 0x10) << r;
          }
        }
      }
    }
  }
}

// The planar host codes of 10-bit pictures: the planes' pointers, or copies of the planes.
TEST(H264ffDecode, PlanarHostCodes) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "p.h264", 192, 96, 1, "-c:v libx264 -pix_fmt yuv422p10le");
  ASSERT_EQ(s.packets.size(), 1u);
  const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("h264", s.packets);
  ASSERT_EQ(ref.frames.size(), 1u);
  const mvtest::AvDecodedFrame& f = ref.frames[0];
  for (uint32_t host : {0x46343230u, 0x46563230u, 0x3631564Eu, 0x3136564Eu, 0x50504159u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << host);
    Decoder dec(Low("H264"), 192, 96, host);
    const std::vector<Picture> pics = dec.All(s);
    ASSERT_EQ(pics.size(), 1u);
    const std::vector<uint8_t>& b = pics[0].bytes;
    if (host == 0x50504159u) {
      ASSERT_EQ(b.size(), 48u);
      uint64_t words[6];
      std::memcpy(words, b.data(), 48);
      for (int i = 0; i < 3; ++i) EXPECT_NE(words[i], 0u);
      EXPECT_GE(int64_t(words[3]), 192 * 2);
      continue;
    }
    // Plane 0 comes first, one line size a row: its first row is FFmpeg's first row of Y.
    for (int x = 0; x < 192; ++x) {
      uint16_t v;
      std::memcpy(&v, &b[2 * x], 2);
      ASSERT_EQ(v, f.plane[0][x]) << x;
    }
    const size_t luma = b.size() / (host == 0x3631564Eu || host == 0x3136564Eu ? 3 : 2) * 2;
    if (host == 0x3631564Eu || host == 0x3136564Eu) {
      EXPECT_EQ(b.size() * 2, luma * 3);
      uint16_t first[2];
      std::memcpy(first, &b[luma], 4);
      const bool uv = host == 0x3631564Eu;
      EXPECT_EQ(first[0], f.plane[uv ? 1 : 2][0]);
      EXPECT_EQ(first[1], f.plane[uv ? 2 : 1][0]);
    }
  }
}

// 48-bit RGB (R, G, B words) of 8- and 10-bit pictures: within 2 8-bit codes of libswscale's BGRA.
TEST(H264ffDecode, WideRgbHosts) {
  mvtest::ScratchDir dir;
  for (const char* fmt : {"yuv420p", "yuv422p10le"}) {
    SCOPED_TRACE(fmt);
    const Stream s = Make(dir, "w.h264", 160, 96, 1, std::string("-c:v libx264 -pix_fmt ") + fmt);
    ASSERT_EQ(s.packets.size(), 1u);
    const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("h264", s.packets);
    ASSERT_EQ(ref.frames.size(), 1u);
    const std::vector<uint8_t> want = SwsBgra(ref.frames[0], GetMatrixBySize(160, 96, 0x1000));
    Decoder dec(Low("H264"), 160, 96, 0x42473438);
    const std::vector<Picture> pics = dec.All(s);
    ASSERT_EQ(pics.size(), 1u);
    ASSERT_EQ(pics[0].bytes.size(), 160u * 96 * 6);
    int worst = 0;
    for (size_t p = 0; p < 160 * 96; ++p)
      for (int c = 0; c < 3; ++c) {
        uint16_t v;
        std::memcpy(&v, &pics[0].bytes[p * 6 + 2 * c], 2);
        worst = std::max(worst, std::abs(int(v >> 8) - int(want[p * 4 + 2 - c])));
      }
    EXPECT_LE(worst, 2);
  }
}

TEST(H264ffDecode, StreamEvents) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "a.mp4", 176, 144, 8, "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 4");
  ASSERT_EQ(s.packets.size(), 8u);
  const QLXVIDEO record = RecordWithBox("avcC", s.extradata);
  {
    // The record opens the decoder; a frame-number jump flushes once and sends the sets again.
    LogLines log;
    Decoder dec(Fcc("avc1"), 176, 144, k2vuy, &record);
    std::vector<Picture> out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dec.Convert(&s.packets[i], i, &out), 0u);
    EXPECT_EQ(log.Count("Reserved data accepted size " + std::to_string(s.extradata.size())), 1u);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(dec.Convert(&s.packets[i], 100 + i, &out), 0u);  // 4 is a key frame
    EXPECT_EQ(log.Count("Flush x264/265 104 - 3"), 1u);
    for (int i = 0; i < 10; ++i) dec.Convert(nullptr, 200 + i, &out);
    EXPECT_GE(out.size(), 4u);
  }
  {
    // The skip bit: 0 at once, nothing decoded.
    Decoder dec(Fcc("avc1"), 176, 144, k2vuy, &record);
    std::vector<Picture> out;
    EXPECT_EQ(dec.Convert(&s.packets[0], 0, &out, 0, MV_FRAME2_SKIP), 0u);
    EXPECT_TRUE(out.empty());
  }
  {
    // Packets the decoder takes without ever giving a picture: at the 257th it is reset with -8.
    // An AV1 temporal unit of a delimiter and the sequence header alone: taken, never a picture.
    const Stream av1 = Make(dir, "sh.ivf", 64, 64, 1, "-c:v libaom-av1 -cpu-used 8 -b:v 100k");
    ASSERT_EQ(av1.packets.size(), 1u);
    std::vector<uint8_t> sets;
    for (size_t at = 0; at < av1.packets[0].size();) {
      const std::vector<uint8_t>& p = av1.packets[0];
      const int type = (p[at] >> 3) & 0xF;
      size_t header = 1 + ((p[at] & 4) ? 1 : 0), size = 0, shift = 0, i = at + header;
      if (!(p[at] & 2)) break;
      while (i < p.size()) {
        size |= size_t(p[i] & 0x7F) << shift;
        shift += 7;
        if (!(p[i++] & 0x80)) break;
      }
      const size_t end = i + size;
      if (type == 1 || type == 2) sets.insert(sets.end(), p.begin() + at, p.begin() + end);
      at = end;
    }
    ASSERT_FALSE(sets.empty());
    Decoder dec(Fcc("av01"), 64, 64, k2vuy);
    std::vector<Picture> out;
    uint32_t result = 0;
    int calls = 0;
    while (calls < 300 && (result = dec.Convert(&sets, calls, &out)) == 0) ++calls;
    EXPECT_EQ(result, 0xFFFFFFF8u);
    EXPECT_GE(calls, 256);  // a decoder that answers "again" to some of them takes a few calls more
    EXPECT_TRUE(out.empty());
  }
  {
    // An HEVC stream with start codes opens without its record's hvcC.
    const Stream h = Make(dir, "h.hevc", 176, 144, 2, "-c:v libx265 -x265-params log-level=none");
    ASSERT_EQ(h.packets.size(), 2u);
    QLXVIDEO hvcc = RecordWithBox("hvcC", std::vector<uint8_t>(40, 1));
    LogLines log;
    Decoder dec(Fcc("hev1"), 176, 144, k2vuy, &hvcc);
    EXPECT_EQ(dec.All(h).size(), 2u);
    EXPECT_EQ(log.Count("Reserved data accepted"), 0u);
  }
}

// Every packet sent to libavcodec, as bytes (empty for the null packet).
std::vector<std::vector<uint8_t>>* g_sent = nullptr;
decltype(&::avcodec_send_packet) g_send = nullptr;
int RecordingSend(AVCodecContext* ctx, const AVPacket* pkt) {
  if (g_sent) g_sent->emplace_back(pkt && pkt->data ? std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)
                                                    : std::vector<uint8_t>());
  return g_send(ctx, pkt);
}

// 'I264' sends the record's SPS and PPS as one start-code packet before every packet of the stream; 'avc1'
// sends them only after a discontinuity.
TEST(H264ffDecode, I264SendsTheParameterSetsBeforeEveryPacket) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "i.mp4", 176, 144, 5, "-c:v libx264 -pix_fmt yuv420p -bf 0");
  ASSERT_EQ(s.packets.size(), 5u);
  ASSERT_GT(s.extradata.size(), 8u);
  // The sets as the record holds them: its first SPS and its PPS.
  const std::vector<uint8_t>& x = s.extradata;
  const size_t sps = (size_t(x[6]) << 8) | x[7];
  ASSERT_LT(8 + sps + 3, x.size());
  const size_t pps_at = 8 + sps + 1;  // the PPS count, then its length
  const size_t pps = (size_t(x[pps_at]) << 8) | x[pps_at + 1];
  std::vector<uint8_t> sets = {0, 0, 0, 1};
  sets.insert(sets.end(), x.begin() + 8, x.begin() + 8 + long(sps));
  sets.insert(sets.end(), {0, 0, 0, 1});
  sets.insert(sets.end(), x.begin() + long(pps_at) + 2, x.begin() + long(pps_at + 2 + pps));
  const QLXVIDEO record = RecordWithBox("avcC", s.extradata);
  for (uint32_t fourcc : {Fcc("I264"), Fcc("avc1")}) {
    SCOPED_TRACE(fourcc == Fcc("I264") ? "I264" : "avc1");
    Decoder dec(fourcc, 176, 144, k2vuy, &record);
    auto& table = const_cast<FfmpegEntryPoints&>(Ffmpeg());
    std::vector<std::vector<uint8_t>> sent;
    g_sent = &sent;
    g_send = table.avcodec_send_packet;
    table.avcodec_send_packet = RecordingSend;
    std::vector<Picture> out;
    for (uint32_t i = 0; i < s.packets.size(); ++i) EXPECT_EQ(dec.Convert(&s.packets[i], i, &out), 0u);
    table.avcodec_send_packet = g_send;
    g_sent = nullptr;
    size_t set_packets = 0, data_packets = 0;
    bool after_sets = false;
    for (const auto& p : sent) {
      if (p == sets) {
        ++set_packets;
        after_sets = true;
        continue;
      }
      ++data_packets;
      if (fourcc == Fcc("I264")) {
        EXPECT_TRUE(after_sets) << "packet " << data_packets << " without the sets before it";
      }
      after_sets = false;
    }
    EXPECT_EQ(data_packets, s.packets.size());
    EXPECT_EQ(set_packets, fourcc == Fcc("I264") ? s.packets.size() : 0u);
    EXPECT_GE(out.size(), 3u);  // low delay: the pictures come out as they go in
  }
}

TEST(H264ffDecode, RefusedPictures) {
  mvtest::ScratchDir dir;
  {
    // Monochrome HEVC: nothing written, -1.
    const Stream s = Make(dir, "g.hevc", 176, 144, 1, "-c:v libx265 -pix_fmt gray -x265-params log-level=none");
    ASSERT_EQ(s.packets.size(), 1u);
    Decoder dec(Fcc("hev1"), 176, 144, k2vuy);
    std::vector<Picture> out;
    uint32_t result = dec.Convert(&s.packets[0], 0, &out);
    for (int i = 1; i < 4 && result == 0; ++i) result = dec.Convert(nullptr, i, &out);
    EXPECT_EQ(result, 0xFFFFFFFFu);
    EXPECT_TRUE(out.empty());
  }
  {
    // A second-field offset of 0 or past the data.
    const Stream s = Make(dir, "a.h264", 176, 144, 1, "-c:v libx264");
    Decoder dec(Low("H264"), 176, 144, k2vuy);
    for (uint32_t offset : {0u, uint32_t(s.packets[0].size()), 0xFFFFFFF0u}) {
      auto src = std::make_unique<DFRAME>();
      auto dst = std::make_unique<DFRAME>();
      std::vector<uint8_t> data = s.packets[0];
      std::vector<uint8_t> buffer(176 * 144 * 2);
      src->buffer = data.data();
      src->buffer_size = src->data_length = uint32_t(data.size());
      src->field_flags = 0x60000;
      src->field2_offset = offset;
      dst->buffer = buffer.data();
      dst->buffer_size = uint32_t(buffer.size());
      EXPECT_EQ(dec.codec()->ConvertFrame(src.get(), dst.get()), 0xFFFFFFFFu) << offset;
      EXPECT_EQ(dst->data_length, 0u);
    }
  }
}

// Damaged access units: truncated, bytes flipped, lying length prefixes. Error codes or dropped pictures,
// never a fault (the sanitizer build watches the reads).
TEST(H264ffDecode, DamagedInput) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "a.mp4", 176, 144, 4, "-c:v libx264 -bf 1");
  ASSERT_EQ(s.packets.size(), 4u);
  const QLXVIDEO record = RecordWithBox("avcC", s.extradata);
  mvtest::Rng rng(7);
  for (int round = 0; round < 12; ++round) {
    Decoder dec(Fcc("avc1"), 176, 144, round % 3 == 0 ? k2vuy : round % 3 == 1 ? kV210 : kRgb, &record);
    std::vector<Picture> out;
    for (size_t i = 0; i < s.packets.size(); ++i) {
      std::vector<uint8_t> p = s.packets[i];
      switch (round % 4) {
        case 0: p.resize(rng.Below(uint32_t(p.size()))); break;
        case 1: for (int k = 0; k < 8; ++k) p[rng.Below(uint32_t(p.size()))] ^= uint8_t(1 + rng.Below(255)); break;
        case 2: if (p.size() > 4) { p[0] = 0x7F; p[1] = 0xFF; } break;  // a length far past the data
        default: p.insert(p.begin() + rng.Below(uint32_t(p.size())), 0); break;
      }
      dec.Convert(&p, uint32_t(i), &out);
    }
    for (int k = 0; k < 4; ++k) dec.Convert(nullptr, uint32_t(10 + k), &out);
  }
  // A configuration box that lies about its size, and one that lies about its SPS.
  std::vector<uint8_t> lying = s.extradata;
  if (lying.size() > 8) { lying[6] = 0xFF; lying[7] = 0xFF; }
  QLXVIDEO past_area = RecordWithBox("avcC", s.extradata);
  past_area.config[0] = 0x7F;  // a box size far past the configuration area
  for (const QLXVIDEO& r : {RecordWithBox("avcC", lying), past_area}) {
    Decoder dec(Fcc("I264"), 176, 144, k2vuy, &r);
    std::vector<Picture> out;
    for (size_t i = 0; i < s.packets.size(); ++i) dec.Convert(&s.packets[i], uint32_t(i), &out);
  }
}

}  // namespace

// Captions carried as "GA94" SEI in libx264's access units come out as caption blocks, each with the
// picture it came with, holding the triplets libavcodec exports as that picture's A/53 side data.
TEST(H264ffDecode, CaptionsComeOutWithTheirPictures) {
  std::vector<std::vector<uint8_t>> captions;
  for (int i = 0; i < 6; ++i) captions.push_back(i == 3 ? std::vector<uint8_t>() : naltest::TestTriplets(i, i % 3));
  Stream s;
  s.packets = naltest::EncodeX264WithCaptions(64, 64, captions);
  ASSERT_EQ(s.packets.size(), captions.size());
  const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("h264", s.packets);
  ASSERT_EQ(ref.frames.size(), captions.size());
  Decoder d(Fcc("avc1"), 64, 64, 0x32767579u);
  ASSERT_NE(d.codec(), nullptr);
  const std::vector<Picture> out = d.All(s);
  ASSERT_EQ(out.size(), captions.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> triplets;
    if (ref.frames[i].a53Captions.empty()) {
      EXPECT_TRUE(out[i].caption.empty());
      continue;
    }
    ASSERT_TRUE(mvcc::CaptionBlockTriplets(out[i].caption.data(), out[i].caption.size(), &triplets));
    EXPECT_EQ(triplets, ref.frames[i].a53Captions);
  }
}
