// Host frames ('2vuy', 'v210', 32-bit RGB) compressed by Ch264ffCodec through FFmpeg's encoders, checked
// against FFmpeg's own decoders, libavformat's mp4 muxer and ffprobe / trace_headers: decodable packets
// per stream code, the configuration records, the encoder set-up on the opened context, XAVC access units,
// picture types, draining and reopening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130, kRgb = 0;
constexpr uint32_t kCompress = 0x1000;

class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

class LogCapture {
 public:
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  size_t Count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  static void Take(void* self, uint32_t, const char* text) {
    auto* c = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

bool IsHevc(uint32_t f) { return f == Fcc("hvc1") || f == Fcc("hvca") || f == Fcc("hev1"); }

// ---------------------------------------------------------------------------------------------------------
// Source pictures

struct Source {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb32;  // B, G, R, A
  std::vector<uint8_t> uyvy;   // the same picture as the codec sees it (the reference of the PSNR)
  std::vector<uint8_t> v210;
};

Source MakeSource(int w, int h, int frame, uint32_t rgb_matrix) {
  Source s;
  s.w = w;
  s.h = h;
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 7, frame));
  s.rgb32.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    s.rgb32[4 * i] = rgb[3 * i + 2];
    s.rgb32[4 * i + 1] = rgb[3 * i + 1];
    s.rgb32[4 * i + 2] = rgb[3 * i];
    s.rgb32[4 * i + 3] = 255;
  }
  const int row = int(PixconvRowBytes422_8(w));
  s.uyvy.resize(size_t(row) * h);
  EXPECT_EQ(cycbcr_RGB32_to_uyvy(s.uyvy.data(), s.rgb32.data(), w, h, row, 4 * w, rgb_matrix, 0), 0);
  const int pitch = int(PixconvV210Pitch(w));
  s.v210.assign(size_t(pitch) * h, 0);
  EXPECT_EQ(cycbcr_uyvy_to_012v(s.v210.data(), s.uyvy.data(), (w + 1) & ~1, h, pitch, row), 0);
  return s;
}

const std::vector<uint8_t>& HostBytes(const Source& s, uint32_t host) {
  return host == k2vuy ? s.uyvy : host == kV210 ? s.v210 : s.rgb32;
}

// ---------------------------------------------------------------------------------------------------------
// The encoder

struct Spec {
  uint32_t fourcc;
  int w, h;
  uint32_t host;
  uint32_t kbps = 0;  // item 7; 0 keeps the quality
  bool field = false;
  uint32_t rate = 25, scale = 1;
  int frames = 3;
  int ref = -1, gop = -1;
  int64_t item33 = -1;
  int64_t quality = -1;
};

struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t flags = 0;
  int64_t delay = 0;
  uint32_t frame_number = 0;
};

class Encoder {
 public:
  explicit Encoder(const Spec& spec) : spec_(spec) {
    CCodec* c = nullptr;
    EXPECT_EQ(RegisterFfmpegH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, spec.fourcc, kCompress), 0u);
    codec_.reset(static_cast<Ch264ffCodec*>(c));
    if (!codec_) return;
    Configure(spec);
    EXPECT_EQ(codec_->Open(1), 0u);
  }
  ~Encoder() {
    if (codec_) codec_->Close();
  }
  void Configure(const Spec& spec) {
    codec_->SetItem(3, spec.w);
    codec_->SetItem(2, spec.h);
    QLXVIDEO record{};
    record.header_size = 40;
    record.width = spec.w;
    record.height = spec.h;
    record.flags = spec.field ? 0x100 : 0;
    record.gop_length = 20;
    record.ip_distance = 2;
    uint32_t size = sizeof(record);
    codec_->SetPrivateData(&record, &size);
    codec_->SetItem(0, spec.scale);
    codec_->SetItem(1, spec.rate);
    if (spec.kbps) codec_->SetItem(7, spec.kbps);
    if (spec.quality >= 0) codec_->SetItem(6, spec.quality);
    if (spec.ref >= 0) codec_->SetItem(21, spec.ref);
    if (spec.gop >= 0) codec_->SetItem(8, spec.gop);
    if (spec.item33 >= 0) codec_->SetItem(33, spec.item33);
    codec_->SetColorSpace(spec.host);
  }
  Ch264ffCodec* codec() { return codec_.get(); }

  // One conversion into a host buffer of `capacity` bytes (0: room enough).
  uint32_t Convert(const std::vector<uint8_t>* picture, uint32_t frame_number, std::vector<Packet>* out,
                   DFRAME* destination = nullptr, uint32_t capacity = 0) {
    auto src = std::make_unique<DFRAME>();
    auto own = std::make_unique<DFRAME>();
    std::vector<uint8_t> data = picture ? *picture : std::vector<uint8_t>();
    src->record_size = own->record_size = sizeof(DFRAME);
    src->buffer = data.data();
    src->buffer_size = uint32_t(data.size());
    src->data_length = uint32_t(data.size());
    src->header.frame_number = frame_number;
    std::vector<uint8_t> buffer(capacity ? capacity : size_t(spec_.w) * spec_.h * 4 + 65536, 0);
    DFRAME* d = destination ? destination : own.get();
    if (!destination) {
      d->buffer = buffer.data();
      d->buffer_size = uint32_t(buffer.size());
    }
    const uint32_t result = codec_->ConvertFrame(src.get(), d);
    if (result == 0 && d->data_length) {
      Packet p;
      p.bytes.assign(d->buffer, d->buffer + d->data_length);
      p.flags = d->flags;
      p.delay = d->reorder_delay;
      p.frame_number = d->header.frame_number;
      out->push_back(std::move(p));
    }
    return result;
  }
  // Every picture, then empty frames until nothing more comes.
  std::vector<Packet> Run(const std::vector<std::vector<uint8_t>>& pictures) {
    std::vector<Packet> out;
    uint32_t n = 0;
    for (const auto& p : pictures) EXPECT_EQ(Convert(&p, n++, &out), 0u);
    for (int i = 0; i < 64; ++i) {
      const size_t before = out.size();
      EXPECT_EQ(Convert(nullptr, n, &out), 0u);
      if (out.size() == before) break;
    }
    return out;
  }
  // The configuration box GetPrivateData hands out (without its 8-byte header), empty when none.
  std::vector<uint8_t> Record(uint32_t* type = nullptr) {
    QLXVIDEO v{};
    uint32_t size = sizeof(v);
    if (codec_->GetPrivateData(&v, &size) != 0) return {};
    const uint32_t box = (uint32_t(v.config[0]) << 24) | (uint32_t(v.config[1]) << 16) | (uint32_t(v.config[2]) << 8) |
                         v.config[3];
    if (type) *type = (uint32_t(v.config[4]) << 24) | (uint32_t(v.config[5]) << 16) | (uint32_t(v.config[6]) << 8) | v.config[7];
    EXPECT_GE(box, 8u);
    EXPECT_LE(box, sizeof(v.config));
    EXPECT_EQ(v.header_size, box + 40);
    return std::vector<uint8_t>(v.config + 8, v.config + std::min<uint32_t>(box, sizeof(v.config)));
  }

 private:
  Spec spec_;
  std::unique_ptr<Ch264ffCodec> codec_;
};

std::vector<std::vector<uint8_t>> Pictures(const Spec& spec, std::vector<Source>* sources = nullptr,
                                           uint32_t rgb_matrix = 0) {
  if (!rgb_matrix) rgb_matrix = GetMatrixBySize(spec.w, spec.h, 4096);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < spec.frames; ++i) {
    Source s = MakeSource(spec.w, spec.h, i, rgb_matrix);
    out.push_back(HostBytes(s, spec.host));
    if (sources) sources->push_back(std::move(s));
  }
  return out;
}

std::vector<uint8_t> AnnexB(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> out = {0, 0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// The parameter sets of an avcC record as Annex B.
std::vector<uint8_t> AvccSetsAnnexB(const std::vector<uint8_t>& record) {
  mvps::AvccSets sets;
  if (!mvps::ReadAvcc(record.data(), record.size(), &sets)) return {};
  std::vector<uint8_t> out;
  for (const auto& s : sets.sps) {
    const auto b = AnnexB(s);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const auto& p : sets.pps) {
    const auto b = AnnexB(p);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

bool LengthsCover(const std::vector<uint8_t>& d) {
  std::vector<mvps::NalUnit> units;
  return mvps::ScanLengthPrefixed(d.data(), d.size(), 4, &units) && !units.empty();
}

// The NAL unit types of a packet (length-prefixed or Annex B).
std::vector<int> NalTypes(const std::vector<uint8_t>& d, bool lengths, bool hevc) {
  std::vector<mvps::NalUnit> units;
  if (lengths) {
    if (!mvps::ScanLengthPrefixed(d.data(), d.size(), 4, &units)) return {-1};
  } else {
    units = mvps::ScanAnnexB(d.data(), d.size());
  }
  std::vector<int> types;
  for (const auto& u : units) types.push_back(hevc ? mvps::HevcNalType(d[u.offset]) : mvps::H264NalType(d[u.offset]));
  return types;
}

mvtest::AvDecodeResult Decode(const Spec& spec, const std::vector<Packet>& packets, const std::vector<uint8_t>& record) {
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& p : packets) frames.push_back(p.bytes);
  mvtest::AvDecodeOptions o;
  std::string name = "h264";
  if (IsHevc(spec.fourcc)) {
    name = "hevc";
    o.extradata = record;
  } else if (spec.fourcc == Fcc("av01")) {
    name = "libdav1d";
  } else if (spec.fourcc == Low("H264")) {
    o.extradata = AvccSetsAnnexB(record);
  } else {
    o.extradata = record;
  }
  return mvtest::DecodeWithLibavcodec(name, frames, o);
}

// Luma PSNR of the decoded pictures (their first w x h samples, at 8 bits) against the sources' U Y V Y.
double LumaPsnr(const std::vector<Source>& sources, const mvtest::AvDecodeResult& r) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < sources.size() && i < r.frames.size(); ++i) {
    const Source& s = sources[i];
    const mvtest::AvDecodedFrame& f = r.frames[i];
    std::vector<uint8_t> a, b;
    const int row = int(PixconvRowBytes422_8(s.w));
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        a.push_back(s.uyvy[size_t(y) * row + 2 * x + 1]);
        const uint16_t v = f.plane[0][size_t(y) * f.planeWidth[0] + x];
        b.push_back(uint8_t(f.depth > 8 ? std::min(255, (v + (1 << (f.depth - 9))) >> (f.depth - 8)) : v));
      }
    sum += mvtest::Psnr(a.data(), b.data(), a.size());
    ++n;
  }
  return n ? sum / double(n) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Every stream code with the host formats: decodable, at the expected quality

struct Case {
  Spec spec;
  double psnr_floor;  // 2 dB below the figure measured here (luma, against the U Y V Y the codec sees)
  const char* pixel_format;
};

TEST(H264ffEncode, EveryCodeAndHostFormatDecodes) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  const Case cases[] = {
      {{Fcc("avc1"), 1920, 1080, k2vuy, 8000}, 39.7, "yuv420p"},
      {{Fcc("avc1"), 1280, 720, kRgb, 4000}, 39.3, "yuv420p"},
      {{Fcc("avc1"), 720, 480, kV210, 2000, true}, 39.0, "yuv420p"},
      {{Low("H264"), 720, 576, k2vuy, 2000, true}, 39.4, "yuv420p"},
      {{Low("H264"), 719, 405, kRgb, 2000}, 39.8, "yuv420p"},
      {{Fcc("hvc1"), 1280, 720, k2vuy, 3000}, 39.5, "yuv420p"},
      {{Fcc("hvc1"), 720, 576, kRgb, 2000, true}, 39.3, "yuv420p"},
      {{Fcc("hvca"), 1000, 562, kV210, 3000}, 39.4, "yuv420p10le"},
      {{Fcc("hvca"), 721, 480, k2vuy, 2000}, 39.3, "yuv420p10le"},
      {{Fcc("xavc"), 1920, 1080, kRgb, 10000}, 39.8, "yuv420p"},
      {{Fcc("xavs"), 1920, 1080, kV210, 20000}, 45.7, "yuv422p10le"},
      {{Fcc("xavs"), 1280, 720, k2vuy, 10000}, 41.4, "yuv422p10le"},
      {{Fcc("av01"), 96, 64, k2vuy, 300, false, 25, 1, 2}, 49.2, "yuv420p"},
      {{Fcc("av01"), 65, 49, kRgb, 300, false, 25, 1, 2}, 46.4, "yuv420p"},
  };
  for (const Case& c : cases) {
    const Spec& spec = c.spec;
    SCOPED_TRACE(::testing::Message() << std::hex << spec.fourcc << std::dec << " " << spec.w << "x" << spec.h
                                      << " host " << std::hex << spec.host);
    std::vector<Source> sources;
    const auto pictures = Pictures(spec, &sources);
    Encoder e(spec);
    ASSERT_NE(e.codec(), nullptr);
    const std::vector<Packet> packets = e.Run(pictures);
    ASSERT_EQ(packets.size(), pictures.size());
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].frame_number, i) << "labelled in order";
    const std::vector<uint8_t> record = e.Record();
    ASSERT_FALSE(record.empty());
    const mvtest::AvDecodeResult r = Decode(spec, packets, record);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_TRUE(r.clean()) << r.error << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(r.frames.size(), pictures.size());
    EXPECT_EQ(r.frames[0].pixelFormat, c.pixel_format);
    EXPECT_EQ(r.frames[0].width, (spec.w + 1) & ~1);
    EXPECT_EQ(r.frames[0].height, (spec.h + 1) & ~1);
    const double psnr = LumaPsnr(sources, r);
    std::printf("PSNR %c%c%c%c %dx%d host %08X at %u kbit/s: %.2f dB\n", char(spec.fourcc >> 24),
                char(spec.fourcc >> 16), char(spec.fourcc >> 8), char(spec.fourcc), spec.w, spec.h, spec.host,
                spec.kbps, psnr);
    EXPECT_GE(psnr, c.psnr_floor);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Packets and records

// The avcC record of libavformat's mp4 muxer for an Annex B stream.
std::vector<uint8_t> MuxerRecord(const mvtest::ScratchDir& dir, const std::vector<uint8_t>& annexb) {
  const std::string in = dir.file("in.h264"), out = dir.file("out.mp4");
  if (!mvtest::WriteFile(in, annexb.data(), annexb.size())) return {};
  if (mvtest::RunFfmpeg("-f h264 -i " + in + " -c copy " + out) != 0) return {};
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, out.c_str(), nullptr, nullptr) < 0) return {};
  std::vector<uint8_t> record;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams > 0) {
    const AVCodecParameters* par = fmt->streams[0]->codecpar;
    record.assign(par->extradata, par->extradata + par->extradata_size);
  }
  avformat_close_input(&fmt);
  return record;
}

TEST(H264ffEncode, Avc1PacketsAndRecordMatchTheMuxer) {
  Spec spec{Fcc("avc1"), 320, 240, k2vuy, 800};
  spec.frames = 24;  // a second key picture at 20
  const auto pictures = Pictures(spec);
  Encoder e(spec);
  ASSERT_NE(e.codec(), nullptr);
  const std::vector<Packet> packets = e.Run(pictures);
  ASSERT_EQ(packets.size(), pictures.size());
  int keys = 0;
  for (const Packet& p : packets) {
    ASSERT_TRUE(LengthsCover(p.bytes)) << "4-byte lengths over the whole packet";
    EXPECT_NE(p.bytes.back(), 0) << "a packet ends with its last unit's trailing bits";
    for (int t : NalTypes(p.bytes, true, false)) {
      EXPECT_NE(t, 7) << "no SPS in a packet";
      EXPECT_NE(t, 8) << "no PPS in a packet";
    }
    if ((p.flags & MV_FRAME_PICTURE_MASK) == MV_FRAME_PICTURE_I) ++keys;
  }
  EXPECT_GE(keys, 2);
  const std::vector<uint8_t> record = e.Record();
  ASSERT_GE(record.size(), 7u);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[4], 0xFF);
  EXPECT_EQ(record[5], 0xE1);

  // The same sets through libavformat's mp4 muxer: its record agrees in every field ours writes.
  // (As the encoder wrote them: a 3-byte start code after the PPS. Before a 4-byte one libavformat keeps
  // the zero byte as part of the PPS.)
  std::vector<uint8_t> annexb = AvccSetsAnnexB(record);
  for (const Packet& p : packets) {
    const std::vector<uint8_t> unit = mvps::LengthPrefixedToAnnexB(p.bytes.data(), p.bytes.size());
    annexb.insert(annexb.end(), unit.begin() + (&p == &packets[0] ? 1 : 0), unit.end());
  }
  mvtest::ScratchDir dir;
  const std::vector<uint8_t> muxer = MuxerRecord(dir, annexb);
  ASSERT_GE(muxer.size(), record.size());
  for (size_t i = 0; i < record.size(); ++i) ASSERT_EQ(record[i], muxer[i]) << "record byte " << i << " of " << record.size() << " / " << muxer.size();

  const mvtest::AvDecodeResult r = Decode(spec, packets, record);
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), packets.size());
}

TEST(H264ffEncode, H264KeepsStartCodesWithoutParameterSets) {
  Spec spec{Low("H264"), 320, 240, k2vuy, 800};
  spec.frames = 22;
  Encoder e(spec);
  ASSERT_NE(e.codec(), nullptr);
  const std::vector<Packet> packets = e.Run(Pictures(spec));
  ASSERT_EQ(packets.size(), 22u);
  for (const Packet& p : packets) {
    ASSERT_TRUE(mvps::AnnexBScanner::BeginsWithStartCode(p.bytes.data(), p.bytes.size()));
    EXPECT_NE(p.bytes.back(), 0);
    for (int t : NalTypes(p.bytes, false, false)) EXPECT_TRUE(t != 7 && t != 8) << t;
  }
  const mvtest::AvDecodeResult r = Decode(spec, packets, e.Record());
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), packets.size());
}

TEST(H264ffEncode, HevcRecordAndAv1Record) {
  {
    Spec spec{Fcc("hvc1"), 320, 240, k2vuy, 800};
    spec.frames = 22;
    Encoder e(spec);
    const std::vector<Packet> packets = e.Run(Pictures(spec));
    ASSERT_EQ(packets.size(), 22u);
    for (const Packet& p : packets) {
      ASSERT_TRUE(LengthsCover(p.bytes));
      for (int t : NalTypes(p.bytes, true, true)) EXPECT_TRUE(t < 32 || t > 34) << "no parameter set in a packet";
    }
    uint32_t type = 0;
    const std::vector<uint8_t> record = e.Record(&type);
    EXPECT_EQ(type, Fcc("hvcC"));
    mvps::HvccSets sets;
    ASSERT_TRUE(mvps::ReadHvcc(record.data(), record.size(), &sets));
    EXPECT_EQ(sets.vps.size(), 1u);
    EXPECT_EQ(sets.sps.size(), 1u);
    EXPECT_EQ(sets.pps.size(), 1u);
    const mvtest::AvDecodeResult r = Decode(spec, packets, record);
    EXPECT_TRUE(r.clean()) << r.error;
    EXPECT_EQ(r.frames.size(), packets.size());
  }
  {
    // AV1 packets keep their bytes; the record holds no parameter set.
    Spec spec{Fcc("av01"), 64, 48, k2vuy, 200};
    spec.frames = 2;
    Encoder e(spec);
    const std::vector<Packet> packets = e.Run(Pictures(spec));
    ASSERT_EQ(packets.size(), 2u);
    uint32_t type = 0;
    const std::vector<uint8_t> record = e.Record(&type);
    EXPECT_EQ(type, Fcc("avcC"));
    ASSERT_EQ(record.size(), 7u);
    EXPECT_EQ(record[5], 0xE0);
    EXPECT_EQ(record[6], 0);
  }
}

}  // namespace
