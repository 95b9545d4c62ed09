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
#include <tuple>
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

// libx265 3.5 keeps some of its frame filters' buffers after x265_encoder_close: not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // LeakSanitizer takes one rule per line. This one drops reports whose allocation stack passes
  // through libx265.so, so leaks in the codec's own code still fail the run.
  return "leak:libx265.so\n";
}

namespace {

// The first character lands in the top byte, so "avc1" gives 0x61766331. The array bound of 5
// makes the compiler reject anything but four characters and the terminator, and the uint8_t casts
// keep a negative char from spreading its sign bits.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// The same code with its bytes reversed: Low("H264") is 0x34363248, where Fcc would give
// 0x48323634. The tests use this form for the stream that keeps start codes.
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130, kRgb = 0;
constexpr uint32_t kCompress = 0x1000;

// Points the configuration at a scratch file before the first test runs, so that no test depends
// on settings of the machine. The directory is a member because it has to exist for as long as the
// tests do.
class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
// The initialiser runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

// Collects log lines for as long as it lives. The log holds a bare pointer to this object, so it
// must stay where it is. The tests declare it before the Encoder, which means it is destroyed
// after it and still receives what closing the codec logs.
class LogCapture {
 public:
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  // Counts matching lines rather than occurrences: a line that holds the needle twice adds one.
  // The lock matters because a line can arrive from another thread while the list is being read.
  size_t Count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  // Static, because the log wants a plain function pointer; the object comes back through the
  // first argument. The text is copied into a std::string, so the caller's buffer may be reused
  // afterwards.
  static void Take(void* self, uint32_t, const char* text) {
    auto* c = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Decides which decoder Decode opens, and with it how the record is handed over.
bool IsHevc(uint32_t f) { return f == Fcc("hvc1") || f == Fcc("hvca") || f == Fcc("hev1"); }

// ---------------------------------------------------------------------------------------------------------
// Source pictures

struct Source {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb32;  // B, G, R, A
  std::vector<uint8_t> uyvy;   // the same picture as the codec sees it (the reference of the PSNR)
  std::vector<uint8_t> v210;
};

// Everything derives from one RGB picture: RGB gives U Y V Y, and that gives v210. All three host
// formats therefore show the same 8-bit 4:2:2 picture, and one reference serves the PSNR of each.
// The order of the conversions cannot change, since each reads the result of the one before.
Source MakeSource(int w, int h, int frame, uint32_t rgb_matrix) {
  Source s;
  s.w = w;
  s.h = h;
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 7, frame));
  s.rgb32.resize(size_t(w) * h * 4);
  // The generator delivers R, G, B and the host format wants B, G, R, A, so the outer two bytes
  // swap places and alpha is set to opaque.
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
  // An odd width is rounded up, since 4:2:2 shares chroma between two pixels: 719 is converted as
  // 720, 720 stays 720.
  EXPECT_EQ(cycbcr_uyvy_to_012v(s.v210.data(), s.uyvy.data(), (w + 1) & ~1, h, pitch, row), 0);
  return s;
}

// Returns a reference into the source, so the source has to outlive its use. Any host value other
// than the two codes selects the 32-bit RGB bytes.
const std::vector<uint8_t>& HostBytes(const Source& s, uint32_t host) {
  return host == k2vuy ? s.uyvy : host == kV210 ? s.v210 : s.rgb32;
}

// ---------------------------------------------------------------------------------------------------------
// The encoder

struct StreamSetup {
  uint32_t fourcc;
  int w, h;
  uint32_t host;
  uint32_t kbps = 0;  // item 7; 0 keeps the quality
  bool field = false;
  // Frames per second are rate / scale: 30000 and 1001 for 29.97. They go to the codec as items 1
  // and 0.
  uint32_t rate = 25, scale = 1;
  int frames = 3;
  // For these and the two below, -1 means that the item is not sent and the codec keeps what it
  // has. Zero cannot play that part, because a reference distance of 0 and a GOP of 0 are settings
  // under test.
  int ref = -1, gop = -1;
  int64_t item33 = -1;
  int64_t quality = -1;
};

// A copy of what one successful conversion left in the destination frame, so it stays valid when
// the frame is used again.
struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t flags = 0;
  int64_t delay = 0;
  uint32_t frame_number = 0;
};

// Owns one codec and drives it as a host would: configure, open, convert pictures, drain with
// empty frames, close. If the registration fails the codec stays null, which is why many tests
// assert codec() before they go on.
class Encoder {
 public:
  explicit Encoder(const StreamSetup& setup) : setup_(setup) {
    CCodec* c = nullptr;
    // EXPECT and not ASSERT: the fatal macros return from the function, which a constructor does
    // not allow. The null check below does the stopping instead.
    EXPECT_EQ(RegisterFfmpegH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, setup.fourcc, kCompress), 0u);
    codec_.reset(static_cast<Ch264ffCodec*>(c));
    if (!codec_) return;
    Configure(setup);
    EXPECT_EQ(codec_->Open(1), 0u);
  }
  ~Encoder() {
    if (codec_) codec_->Close();
  }
  // Must run before Open. The reopening test calls it a second time, between Close and Open, to
  // change the picture size. The size is given twice, as items 3 and 2 and in the record, and the
  // two have to agree.
  void Configure(const StreamSetup& setup) {
    codec_->SetItem(3, setup.w);
    codec_->SetItem(2, setup.h);
    QLXVIDEO record{};
    record.header_size = 40;
    record.width = setup.w;
    record.height = setup.h;
    record.flags = setup.field ? 0x100 : 0;
    // These two are the defaults the tests count on: a key picture every 20 pictures, and the
    // max_b_frames of 2 that the set-up test expects. Items 8 and 21 further down take their place
    // when a test sets them.
    record.gop_length = 20;
    record.ip_distance = 2;
    uint32_t size = sizeof(record);
    codec_->SetPrivateData(&record, &size);
    codec_->SetItem(0, setup.scale);
    codec_->SetItem(1, setup.rate);
    if (setup.kbps) codec_->SetItem(7, setup.kbps);
    if (setup.quality >= 0) codec_->SetItem(6, setup.quality);
    // Compared with >= 0, so that an explicit zero reaches the codec.
    if (setup.ref >= 0) codec_->SetItem(21, setup.ref);
    if (setup.gop >= 0) codec_->SetItem(8, setup.gop);
    if (setup.item33 >= 0) codec_->SetItem(33, setup.item33);
    codec_->SetColorSpace(setup.host);
  }
  Ch264ffCodec* codec() { return codec_.get(); }
  // Zero leaves the destination frame unmarked. Any other value is written into it before each
  // conversion.
  uint32_t matrix_selector = 0;  // a destination's own colour-matrix selector

  // One conversion into a host buffer of `capacity` bytes (0: room enough).
  uint32_t Convert(const std::vector<uint8_t>* picture, uint32_t frame_number, std::vector<Packet>* out,
                   DFRAME* destination = nullptr, uint32_t capacity = 0) {
    auto src = std::make_unique<DFRAME>();
    auto own = std::make_unique<DFRAME>();
    // A null picture becomes an empty buffer with a length of 0, which is how the codec is asked
    // to flush. A real picture is copied, so the caller's one stays untouched.
    std::vector<uint8_t> data = picture ? *picture : std::vector<uint8_t>();
    src->record_size = own->record_size = sizeof(DFRAME);
    src->buffer = data.data();
    src->buffer_size = uint32_t(data.size());
    src->data_length = uint32_t(data.size());
    src->header.frame_number = frame_number;
    // Four bytes per pixel plus 64 KiB, far more than a compressed picture needs: 372736 bytes for
    // 320x240. A test passes a small capacity to provoke the refusal.
    std::vector<uint8_t> buffer(capacity ? capacity : size_t(setup_.w) * setup_.h * 4 + 65536, 0);
    DFRAME* d = destination ? destination : own.get();
    // A caller's own frame keeps its buffer and size, so that its growth can be tested.
    if (!destination) {
      d->buffer = buffer.data();
      d->buffer_size = uint32_t(buffer.size());
    }
    if (matrix_selector) {
      d->field_flags = 0x6D747278;  // 'mtrx'
      d->field2_offset = matrix_selector;
    }
    const uint32_t result = codec_->ConvertFrame(src.get(), d);
    // A result of 0 with no data is normal: the encoder took the picture but holds its packet
    // back. Pointer, length and frame number are read from the destination after the call, because
    // the buffer may have moved and the packet may belong to an earlier picture.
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
    // Numbers start at 0 in each run, and the empty frames carry the number after the last
    // picture.
    uint32_t n = 0;
    for (const auto& p : pictures) EXPECT_EQ(Convert(&p, n++, &out), 0u);
    // Draining ends at the first call that adds no packet. The limit of 64 only keeps a codec that
    // never runs dry from hanging the test.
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
    // A refusal, as before the first packet of a stream, becomes an empty vector.
    if (codec_->GetPrivateData(&v, &size) != 0) return {};
    // The box begins with its size as a big-endian number that counts its own 8-byte header,
    // followed by the four characters of its type. A 7-byte record thus makes a box of 15 and a
    // header_size of 55, the 40 bytes being the fixed part.
    const uint32_t box = (uint32_t(v.config[0]) << 24) | (uint32_t(v.config[1]) << 16) | (uint32_t(v.config[2]) << 8) |
                         v.config[3];
    if (type) *type = (uint32_t(v.config[4]) << 24) | (uint32_t(v.config[5]) << 16) | (uint32_t(v.config[6]) << 8) | v.config[7];
    EXPECT_GE(box, 8u);
    EXPECT_LE(box, sizeof(v.config));
    EXPECT_EQ(v.header_size, box + 40);
    // The expectations above do not stop the function, so the end is clamped as well: a wrong size
    // fails the test without reading past the array.
    return std::vector<uint8_t>(v.config + 8, v.config + std::min<uint32_t>(box, sizeof(v.config)));
  }

 private:
  StreamSetup setup_;
  std::unique_ptr<Ch264ffCodec> codec_;
};

std::vector<std::vector<uint8_t>> Pictures(const StreamSetup& setup, std::vector<Source>* sources = nullptr,
                                           uint32_t rgb_matrix = 0) {
  // Zero asks for the matrix chosen by picture size; a test that needs a particular one passes it.
  if (!rgb_matrix) rgb_matrix = GetMatrixBySize(setup.w, setup.h, 4096);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < setup.frames; ++i) {
    Source s = MakeSource(setup.w, setup.h, i, rgb_matrix);
    // The bytes are copied out before the source is moved away on the next line. The other way
    // round they would be taken from an emptied vector.
    out.push_back(HostBytes(s, setup.host));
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
  // An unreadable record gives an empty result, and the decoder then has no parameter sets to work
  // with.
  if (!mvps::ReadAvcc(record.data(), record.size(), &sets)) return {};
  std::vector<uint8_t> out;
  // All SPS come before the PPS, because a PPS refers to an SPS by its number.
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

// True only when the lengths lead exactly through the data and there is at least one unit, so an
// empty packet does not pass.
bool LengthsCover(const std::vector<uint8_t>& d) {
  std::vector<mvps::NalUnit> units;
  return mvps::ScanLengthPrefixed(d.data(), d.size(), 4, &units) && !units.empty();
}

// The NAL unit types of a packet (length-prefixed or Annex B).
std::vector<int> NalTypes(const std::vector<uint8_t>& d, bool lengths, bool hevc) {
  std::vector<mvps::NalUnit> units;
  if (lengths) {
    // -1 is no NAL unit type, but it would slip through a check such as "not 7 and not 8". The
    // muxer and HEVC tests therefore assert LengthsCover first.
    if (!mvps::ScanLengthPrefixed(d.data(), d.size(), 4, &units)) return {-1};
  } else {
    units = mvps::ScanAnnexB(d.data(), d.size());
  }
  std::vector<int> types;
  // The two standards keep the type in different bits of the first header byte. 0x67 is type 7, an
  // SPS, in H.264 (the low five bits), but would read as 51 in HEVC (the six bits above the
  // lowest).
  for (const auto& u : units) types.push_back(hevc ? mvps::HevcNalType(d[u.offset]) : mvps::H264NalType(d[u.offset]));
  return types;
}

// The packets carry no parameter sets, or not all of them, so the decoder gets them as extradata.
// The form matters too: an avcC or hvcC record tells libavcodec that the packets are
// length-prefixed, start codes tell it that they are Annex B.
mvtest::AvDecodeResult Decode(const StreamSetup& setup, const std::vector<Packet>& packets, const std::vector<uint8_t>& record) {
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& p : packets) frames.push_back(p.bytes);
  mvtest::AvDecodeOptions o;
  std::string name = "h264";
  if (IsHevc(setup.fourcc)) {
    name = "hevc";
    o.extradata = record;
  } else if (setup.fourcc == Fcc("av01")) {
    // No extradata here: AV1 packets keep their bytes, and the record holds no parameter set that
    // could help.
    name = "libdav1d";
  } else if (setup.fourcc == Low("H264")) {
    // This stream's packets begin with start codes, so the sets are rewritten in the same form.
    // The raw record would make the decoder look for lengths.
    o.extradata = AvccSetsAnnexB(record);
  } else {
    o.extradata = record;
  }
  return mvtest::DecodeWithLibavcodec(name, frames, o);
}

// Luma PSNR of the decoded pictures (their first w x h samples, at 8 bits) against the sources' U Y V Y.
double LumaPsnr(const std::vector<Source>& sources, const mvtest::AvDecodeResult& r) {
  // The result is the mean of the single pictures' PSNR, not the PSNR of the summed error. Extra
  // entries in the longer of the two lists are ignored, so callers check the counts themselves.
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < sources.size() && i < r.frames.size(); ++i) {
    const Source& s = sources[i];
    const mvtest::AvDecodedFrame& f = r.frames[i];
    std::vector<uint8_t> a, b;
    const int row = int(PixconvRowBytes422_8(s.w));
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        // In U Y V Y the luma samples are the odd bytes: pixel 0 is byte 1, pixel 1 is byte 3.
        a.push_back(s.uyvy[size_t(y) * row + 2 * x + 1]);
        // The plane is stepped by its own width, which can exceed the source's. A 719-wide picture
        // decodes to 720 columns and the last one is left out of the comparison.
        const uint16_t v = f.plane[0][size_t(y) * f.planeWidth[0] + x];
        // Deeper samples are rounded to 8 bits, not cut. At 10 bits this is (v + 2) >> 2, so 514
        // becomes 129, and 1023 would become 256, hence the limit of 255.
        b.push_back(uint8_t(f.depth > 8 ? std::min(255, (v + (1 << (f.depth - 9))) >> (f.depth - 8)) : v));
      }
    sum += mvtest::Psnr(a.data(), b.data(), a.size());
    ++n;
  }
  // With nothing to compare the result is 0, which fails any floor.
  return n ? sum / double(n) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Every stream code with the host formats: decodable, at the expected quality

struct Case {
  StreamSetup setup;
  double psnr_floor;  // 2 dB below the figure measured here (luma, against the U Y V Y the codec sees)
  const char* pixel_format;
};

TEST(H264ffEncode, EveryCodeAndHostFormatDecodes) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  // The setups are filled in field order: code, width, height, host, kbit/s, then field, rate,
  // scale and frames. {av01, 96, 64, k2vuy, 300, false, 25, 1, 2} is thus progressive, 25 pictures
  // per second, two pictures. Some widths and heights are odd on purpose, to exercise the rounding
  // to even sizes.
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
    const StreamSetup& setup = c.setup;
    SCOPED_TRACE(::testing::Message() << std::hex << setup.fourcc << std::dec << " " << setup.w << "x" << setup.h
                                      << " host " << std::hex << setup.host);
    std::vector<Source> sources;
    const auto pictures = Pictures(setup, &sources);
    Encoder e(setup);
    ASSERT_NE(e.codec(), nullptr);
    const std::vector<Packet> packets = e.Run(pictures);
    // One packet per picture once drained, none lost and none split in two.
    ASSERT_EQ(packets.size(), pictures.size());
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].frame_number, i) << "labelled in order";
    // Read only after the packets, since the codec has no record before the first one.
    const std::vector<uint8_t> record = e.Record();
    ASSERT_FALSE(record.empty());
    const mvtest::AvDecodeResult r = Decode(setup, packets, record);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_TRUE(r.clean()) << r.error << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(r.frames.size(), pictures.size());
    EXPECT_EQ(r.frames[0].pixelFormat, c.pixel_format);
    // 4:2:0 and 4:2:2 need an even width, so 719x405 comes back as 720x406, and 65x49 as 66x50.
    EXPECT_EQ(r.frames[0].width, (setup.w + 1) & ~1);
    EXPECT_EQ(r.frames[0].height, (setup.h + 1) & ~1);
    const double psnr = LumaPsnr(sources, r);
    // The code is printed from its top byte down, so the byte-reversed H264 shows up as 462H.
    std::printf("PSNR %c%c%c%c %dx%d host %08X at %u kbit/s: %.2f dB\n", char(setup.fourcc >> 24),
                char(setup.fourcc >> 16), char(setup.fourcc >> 8), char(setup.fourcc), setup.w, setup.h, setup.host,
                setup.kbps, psnr);
    EXPECT_GE(psnr, c.psnr_floor);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Packets and records

// The avcC record of libavformat's mp4 muxer for an Annex B stream.
std::vector<uint8_t> MuxerRecord(const mvtest::ScratchDir& dir, const std::vector<uint8_t>& annexb) {
  const std::string in = dir.file("in.h264"), out = dir.file("out.mp4");
  if (!mvtest::WriteFile(in, annexb.data(), annexb.size())) return {};
  // The stream is copied, not encoded again, so the muxer builds its record from the very sets
  // under test.
  if (mvtest::RunFfmpeg("-f h264 -i " + in + " -c copy " + out) != 0) return {};
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, out.c_str(), nullptr, nullptr) < 0) return {};
  std::vector<uint8_t> record;
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams > 0) {
    const AVCodecParameters* par = fmt->streams[0]->codecpar;
    // For mp4, the extradata is the content of the avcC box without its header, the same form as
    // Encoder::Record returns. It is copied here because closing the input frees it.
    record.assign(par->extradata, par->extradata + par->extradata_size);
  }
  avformat_close_input(&fmt);
  return record;
}

TEST(H264ffEncode, Avc1PacketsAndRecordMatchTheMuxer) {
  StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy, 800};
  setup.frames = 24;  // a second key picture at 20
  const auto pictures = Pictures(setup);
  Encoder e(setup);
  ASSERT_NE(e.codec(), nullptr);
  const std::vector<Packet> packets = e.Run(pictures);
  ASSERT_EQ(packets.size(), pictures.size());
  // With the GOP of 20, pictures 0 and 20 of the 24 are due as key pictures. The second one is
  // where an encoder would like to repeat its parameter sets.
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
  // Seven bytes are the least an avcC record can have: five fixed ones and the two counts.
  ASSERT_GE(record.size(), 7u);
  EXPECT_EQ(record[0], 1);
  // Six reserved one bits and the length size minus one, here 3, for 4-byte lengths. The next byte
  // has three reserved one bits and the count of SPS, here 1.
  EXPECT_EQ(record[4], 0xFF);
  EXPECT_EQ(record[5], 0xE1);

  // The same sets through libavformat's mp4 muxer: its record agrees in every field ours writes.
  // (As the encoder wrote them: a 3-byte start code after the PPS. Before a 4-byte one libavformat keeps
  // the zero byte as part of the PPS.)
  std::vector<uint8_t> annexb = AvccSetsAnnexB(record);
  for (const Packet& p : packets) {
    const std::vector<uint8_t> unit = mvps::LengthPrefixedToAnnexB(p.bytes.data(), p.bytes.size());
    // Only the first packet loses a byte: its start code shrinks from 00 00 00 01 to 00 00 01, and
    // it is the one that directly follows the PPS.
    annexb.insert(annexb.end(), unit.begin() + (&p == &packets[0] ? 1 : 0), unit.end());
  }
  mvtest::ScratchDir dir;
  const std::vector<uint8_t> muxer = MuxerRecord(dir, annexb);
  // The muxer may write more: for High profile, an avcC record can end with chroma format and bit
  // depth fields. Only the part that both have is compared. A failed muxer run returns an empty
  // vector and stops here.
  ASSERT_GE(muxer.size(), record.size());
  for (size_t i = 0; i < record.size(); ++i) ASSERT_EQ(record[i], muxer[i]) << "record byte " << i << " of " << record.size() << " / " << muxer.size();

  const mvtest::AvDecodeResult r = Decode(setup, packets, record);
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), packets.size());
}

TEST(H264ffEncode, H264KeepsStartCodesWithoutParameterSets) {
  StreamSetup setup{Low("H264"), 320, 240, k2vuy, 800};
  // Two pictures past the GOP of 20, so that a second key picture is checked for repeated sets
  // too.
  setup.frames = 22;
  Encoder e(setup);
  ASSERT_NE(e.codec(), nullptr);
  const std::vector<Packet> packets = e.Run(Pictures(setup));
  ASSERT_EQ(packets.size(), 22u);
  for (const Packet& p : packets) {
    ASSERT_TRUE(mvps::AnnexBScanner::BeginsWithStartCode(p.bytes.data(), p.bytes.size()));
    EXPECT_NE(p.bytes.back(), 0);
    for (int t : NalTypes(p.bytes, false, false)) EXPECT_TRUE(t != 7 && t != 8) << t;
  }
  const mvtest::AvDecodeResult r = Decode(setup, packets, e.Record());
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), packets.size());
}

TEST(H264ffEncode, HevcRecordAndAv1Record) {
  {
    StreamSetup setup{Fcc("hvc1"), 320, 240, k2vuy, 800};
    setup.frames = 22;
    Encoder e(setup);
    const std::vector<Packet> packets = e.Run(Pictures(setup));
    ASSERT_EQ(packets.size(), 22u);
    for (const Packet& p : packets) {
      ASSERT_TRUE(LengthsCover(p.bytes));
      // 32, 33 and 34 are the HEVC types of VPS, SPS and PPS. They belong in the hvcC record
      // alone.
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
    const mvtest::AvDecodeResult r = Decode(setup, packets, record);
    EXPECT_TRUE(r.clean()) << r.error;
    EXPECT_EQ(r.frames.size(), packets.size());
  }
  {
    // AV1 packets keep their bytes; the record holds no parameter set.
    StreamSetup setup{Fcc("av01"), 64, 48, k2vuy, 200};
    setup.frames = 2;
    Encoder e(setup);
    const std::vector<Packet> packets = e.Run(Pictures(setup));
    ASSERT_EQ(packets.size(), 2u);
    uint32_t type = 0;
    const std::vector<uint8_t> record = e.Record(&type);
    EXPECT_EQ(type, Fcc("avcC"));
    ASSERT_EQ(record.size(), 7u);
    // Three reserved one bits and a count of zero SPS; the byte after it is the count of PPS, also
    // zero.
    EXPECT_EQ(record[5], 0xE0);
    EXPECT_EQ(record[6], 0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// The set-up on the opened context

int64_t FieldValue(const std::string& log, const std::string& name) {
  // The spaces around the name keep it from matching inside a longer one. The first match in the
  // trace wins.
  const size_t at = log.find(" " + name + " ");
  if (at == std::string::npos) return -1;
  const size_t eq = log.find("= ", at);
  const size_t eol = log.find('\n', at);
  // The value has to stand on the same line as the name. On a last line without a newline eol is
  // npos, the largest value, and the comparison still holds.
  if (eq == std::string::npos || eq > eol) return -1;
  return std::strtoll(log.c_str() + eq + 2, nullptr, 10);
}

std::string Preset(AVCodecContext* c) {
  uint8_t* value = nullptr;
  if (!c || !c->priv_data || av_opt_get(c->priv_data, "preset", 0, &value) < 0 || !value) return "";
  // av_opt_get returns a string it allocated, so the text is copied before it is freed.
  std::string text(reinterpret_cast<char*>(value));
  av_free(value);
  return text;
}

// Opens the encoder by converting one picture.
AVCodecContext* Opened(Encoder& e, const StreamSetup& setup, uint32_t* result = nullptr) {
  std::vector<Packet> out;
  // The source is a temporary, but the bytes are copied into the vector before it goes away at the
  // end of the statement.
  const std::vector<uint8_t> picture = HostBytes(MakeSource(setup.w, setup.h, 0, 4), setup.host);
  const uint32_t r = e.Convert(&picture, 0, &out);
  if (result) *result = r;
  // The context belongs to the codec and is good only while the encoder stays open, so callers
  // look at it without freeing it.
  return e.codec()->av_context();
}

TEST(H264ffEncode, SetUpOnTheOpenedContext) {
  {
    StreamSetup setup{Fcc("avc1"), 1920, 1080, k2vuy};
    setup.rate = 30000;
    setup.scale = 1001;
    setup.quality = 5000;
    LogCapture log;
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    // libx264 keeps whole kbit/s of the 485514 set; the tolerance (2 %) shows what was set.
    EXPECT_EQ(c->bit_rate, 485000);
    // 2 % of 485514 is 9710, whereas 2 % of the rounded 485000 would be 9700. The tolerance thus
    // proves which rate was set before libx264 rounded it.
    EXPECT_EQ(c->bit_rate_tolerance, 9710);
    EXPECT_EQ(log.Count("Bit Rate 0 Mbps"), 1u);
    EXPECT_EQ(c->qmax, 60);
    EXPECT_EQ(c->profile, 100);
    EXPECT_EQ(c->level, 41);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(c->gop_size, 20);
    EXPECT_EQ(c->max_b_frames, 2);
    // The time base is the length of one picture, so it is the frame rate turned upside down.
    EXPECT_EQ(c->time_base.num, 1001);
    EXPECT_EQ(c->time_base.den, 30000);
    EXPECT_EQ(c->field_order, AV_FIELD_PROGRESSIVE);
    EXPECT_EQ(Preset(c), "ultrafast") << "item 33 is 1 by default";
  }
  {
    StreamSetup setup{Fcc("avc1"), 1920, 1080, k2vuy, 50000};
    setup.rate = 30000;
    setup.scale = 1001;
    LogCapture log;
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bit_rate, 50000000);
    // The log counts in units of 1048576 and drops the fraction: 50000000 gives 47.68 and so 47.
    // The 485514 of the block above gives 0 in the same way.
    EXPECT_EQ(log.Count("Bit Rate 47 Mbps"), 1u);
    EXPECT_EQ(c->qmax, 25);
    // The limits lie 1 % above and below the 50 Mbit/s asked for, and the buffer holds one second
    // at the upper limit.
    EXPECT_EQ(c->rc_max_rate, 50500000);
    EXPECT_EQ(c->rc_min_rate, 49500000);
    EXPECT_EQ(c->rc_buffer_size, 50500000);
  }
  {
    StreamSetup setup{Fcc("xavs"), 1920, 1080, kV210, 100000};
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_YUV422P10LE);
    EXPECT_EQ(c->profile, 122);
    EXPECT_EQ(c->level, 52);
    EXPECT_EQ(c->slices, 2);
    EXPECT_EQ(c->slice_count, 2);
    EXPECT_EQ(c->thread_count, 2);
    const int64_t rate = c->bit_rate;
    e.codec()->CapH264BitRate();
    EXPECT_EQ(c->bit_rate, rate) << "the cap was applied before opening";
  }
  {
    StreamSetup setup{Fcc("xavc"), 1920, 1080, k2vuy, 100000};
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->level, 42);
    EXPECT_EQ(c->bit_rate, 52428000) << "High profile at level 4.2, in whole kbit/s";
    // 2 % of 52428800, the capped rate before libx264 dropped the last 800 bit/s. The setup asked
    // for 100 Mbit/s, so both figures come from the cap.
    EXPECT_EQ(c->bit_rate_tolerance, 1048576);
  }
  {
    StreamSetup setup{Fcc("hvc1"), 320, 240, k2vuy};
    setup.item33 = 0x8000;
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Preset(c), "ultrafast");
    // The value sent is not kept: the item reads back as 1, its default, and the preset matches
    // that.
    EXPECT_EQ(e.codec()->GetItem(33, 0), 1u);
  }
  // The field order follows from the picture: 480 lines are coded bottom field first, the two
  // other sizes top field first.
  for (auto [w, h, order] : std::vector<std::tuple<int, int, AVFieldOrder>>{
           {720, 480, AV_FIELD_BB}, {720, 576, AV_FIELD_TT}, {1920, 1080, AV_FIELD_TT}}) {
    StreamSetup setup{Fcc("avc1"), w, h, k2vuy, 4000, true};
    Encoder e(setup);
    AVCodecContext* c = Opened(e, setup);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->field_order, order) << w << "x" << h;
    EXPECT_TRUE(c->flags & AV_CODEC_FLAG_INTERLACED_DCT);
  }
}

TEST(H264ffEncode, ZeroFrameRateIsRefused) {
  // The first pass clears the scale, the second the rate; either one alone must be refused.
  for (int zero : {0, 1}) {
    StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy};
    (zero ? setup.rate : setup.scale) = 0;
    LogCapture log;
    Encoder e(setup);
    uint32_t result = 0;
    Opened(e, setup, &result);
    // This is -23 as a signed number. It comes from the first conversion, as Open itself still
    // succeeds in the Encoder's constructor.
    EXPECT_EQ(result, 0xFFFFFFE9u);
    EXPECT_EQ(log.Count("encoder refused: frame rate"), 1u);
  }
}

// The host's matrix selector ('mtrx' in the destination) decides the RGB conversion, in both input paths.
TEST(H264ffEncode, DestinationMatrixSelectorConvertsRgb) {
  // One code with 8-bit and one with 10-bit pictures, since their RGB input is converted along
  // different paths.
  for (uint32_t fourcc : {Fcc("avc1"), Fcc("hvca")}) {
    for (uint32_t selector : {uint32_t(kMatrixBT709), uint32_t(kMatrixBT601)}) {
      StreamSetup setup{fourcc, 640, 360, kRgb, 8000};
      setup.frames = 1;
      std::vector<Source> bt601, bt709;
      // The RGB bytes sent to the codec do not depend on the matrix; only the U Y V Y references
      // do. The second call is made for its references alone and its pictures are dropped.
      const auto pictures = Pictures(setup, &bt709, kMatrixBT709);
      Pictures(setup, &bt601, kMatrixBT601);
      Encoder e(setup);
      e.matrix_selector = selector;
      const std::vector<Packet> packets = e.Run(pictures);
      const mvtest::AvDecodeResult r = Decode(setup, packets, e.Record());
      ASSERT_EQ(r.frames.size(), 1u);
      // The decoded picture is held against both references. The one made with the selected matrix
      // has to win by more than 3 dB, so a codec that ignored the selector would fail for one of
      // the two values.
      const double p601 = LumaPsnr(bt601, r), p709 = LumaPsnr(bt709, r);
      if (selector == kMatrixBT601) {
        EXPECT_GT(p601, p709 + 3) << std::hex << fourcc;
      } else {
        EXPECT_GT(p709, p601 + 3) << std::hex << fourcc;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// XAVC

TEST(H264ffEncode, XavcAccessUnitsTimingAndCrop) {
  struct Row {
    uint32_t fourcc, host, rate, scale;
    bool field;
    const char* probed;
    // H.264 counts time in fields, two to a frame, so time_scale / units is twice the frame rate:
    // 50/1 for 25/1 and 60000/1001 for 30000/1001. The row with 25000/1000 expects the reduced
    // fraction, not 50000/1000.
    int time_scale, units;
  } rows[] = {
      {Fcc("xavc"), k2vuy, 25, 1, false, "1920,1080,25/1", 50, 1},
      {Fcc("xavc"), kRgb, 25000, 1000, true, "1920,1080,25/1", 50, 1},
      {Fcc("xavc"), k2vuy, 30000, 1001, false, "1920,1080,30000/1001", 60000, 1001},
      {Fcc("xavs"), kV210, 25, 1, true, "1920,1080,25/1", 50, 1},
  };
  mvtest::ScratchDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.fourcc << std::dec << " " << row.rate << "/" << row.scale
                                      << (row.field ? " field-based" : ""));
    StreamSetup setup{row.fourcc, 1920, 1080, row.host, 20000, row.field, row.rate, row.scale, 3};
    Encoder e(setup);
    const std::vector<Packet> packets = e.Run(Pictures(setup));
    ASSERT_EQ(packets.size(), 3u);
    const std::vector<uint8_t> record = e.Record();
    for (const Packet& p : packets) {
      const std::vector<int> types = NalTypes(p.bytes, true, false);
      // Delimiter, SPS and SEI, and at least one unit more for the picture. Unlike 'avc1' packets,
      // these keep an SPS of their own.
      ASSERT_GE(types.size(), 4u);
      EXPECT_EQ(types[0], 9) << "the access unit delimiter first";
      EXPECT_EQ(types[1], 7);
      EXPECT_EQ(types[2], 6) << "timing SEI";
      EXPECT_EQ((p.flags & MV_FRAME_PICTURE_MASK) != 0, true);
    }
    mvps::H264Sps sps;
    mvps::H264Pps pps;
    ASSERT_TRUE(mvps::ReadAvccSets(record.data(), record.size(), &sps, &pps));
    EXPECT_EQ(sps.Width(), 1920u);
    // H.264 codes whole macroblocks, so 1080 lines are stored as 1088 and the crop in the SPS
    // takes 8 off again.
    EXPECT_EQ(sps.Height(), 1080u) << "the crop leaves the picture's height";
    EXPECT_EQ(sps.FieldCoding(), row.field);

    const mvtest::AvDecodeResult r = Decode(setup, packets, record);
    EXPECT_TRUE(r.clean()) << r.error << (r.log.empty() ? "" : r.log[0]);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0].height, 1080);
    EXPECT_EQ(r.frames[0].pixelFormat, row.fourcc == Fcc("xavs") ? "yuv422p10le" : "yuv420p");

    // The elementary stream as a file: what ffprobe and trace_headers make of it.
    std::vector<uint8_t> annexb = AvccSetsAnnexB(record);
    for (const Packet& p : packets) {
      const std::vector<uint8_t> unit = mvps::LengthPrefixedToAnnexB(p.bytes.data(), p.bytes.size());
      annexb.insert(annexb.end(), unit.begin(), unit.end());
    }
    // The names are the same for every row, and each pass overwrites the files of the one before.
    const std::string es = dir.file("xavc.h264"), probe = dir.file("probe.txt"), trace = dir.file("trace.txt");
    ASSERT_TRUE(mvtest::WriteFile(es, annexb.data(), annexb.size()));
    ASSERT_EQ(mvtest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate "
                                 "-of csv=p=0 " + es + " > " + probe),
              0);
    const std::vector<uint8_t> probed = mvtest::ReadFile(probe);
    EXPECT_EQ(std::string(probed.begin(), probed.end()), std::string(row.probed) + "\n");
    // trace_headers reports through FFmpeg's log, which goes to stderr: hence the info level and
    // the 2> redirection. One frame is enough, as the SPS comes first.
    ASSERT_EQ(mvtest::RunCommand("ffmpeg -hide_banner -loglevel info -i " + es +
                                 " -c copy -bsf:v trace_headers -frames:v 1 -f null - 2> " + trace),
              0);
    const std::vector<uint8_t> traced = mvtest::ReadFile(trace);
    const std::string t(traced.begin(), traced.end());
    EXPECT_EQ(FieldValue(t, "timing_info_present_flag"), 1);
    EXPECT_EQ(FieldValue(t, "num_units_in_tick"), row.units);
    EXPECT_EQ(FieldValue(t, "time_scale"), row.time_scale);
    EXPECT_EQ(FieldValue(t, "fixed_frame_rate_flag"), 1);
    EXPECT_EQ(FieldValue(t, "nal_hrd_parameters_present_flag"), 1);
    EXPECT_EQ(FieldValue(t, "vcl_hrd_parameters_present_flag"), 1);
    EXPECT_EQ(FieldValue(t, "bit_rate_scale"), 6);
    EXPECT_EQ(FieldValue(t, "cpb_size_scale"), 4);
    // The standard gives the rate as (value + 1) << (6 + scale): 14648 << 12 is 59998208 bit/s.
    // The buffer is (value + 1) << (4 + scale): 250000 << 8 is 64000000 bits. Neither depends on
    // the 20 Mbit/s of the setup.
    EXPECT_EQ(FieldValue(t, "bit_rate_value_minus1[0]"), 14647);
    EXPECT_EQ(FieldValue(t, "cpb_size_value_minus1[0]"), 249999);
    // Stored minus one: the removal delay takes 16 bits in the timing SEI and the output delay 6.
    EXPECT_EQ(FieldValue(t, "cpb_removal_delay_length_minus1"), 15);
    EXPECT_EQ(FieldValue(t, "dpb_output_delay_length_minus1"), 5);
    EXPECT_EQ(FieldValue(t, "aspect_ratio_idc"), 1);
    EXPECT_EQ(FieldValue(t, "pic_struct_present_flag"), 1);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Picture types, draining, reopening

TEST(H264ffEncode, PictureTypesFollowTheReferenceDistance) {
  for (int ref : {0, 1, 3}) {
    StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy, 800};
    setup.frames = 14;
    setup.ref = ref;
    Encoder e(setup);
    const std::vector<Packet> packets = e.Run(Pictures(setup));
    ASSERT_EQ(packets.size(), 14u);
    int b = 0, delay1 = 0;
    for (const Packet& p : packets) {
      const uint32_t type = p.flags & MV_FRAME_PICTURE_MASK;
      if (p.frame_number == 0) {
        EXPECT_EQ(type, MV_FRAME_PICTURE_I);
      } else if (ref < 2) {
        EXPECT_EQ(type, MV_FRAME_PICTURE_P) << "ref " << ref;
      }
      // A reorder delay of 1 marks a B picture, so the delay and the type have to tell the same
      // story.
      if (ref == 3 && p.delay == 1) {
        ++delay1;
        EXPECT_EQ(type, MV_FRAME_PICTURE_B);
      }
      b += type == MV_FRAME_PICTURE_B;
    }
    // The checks in the loop would also pass if no B picture ever came, so their presence is
    // asserted here.
    if (ref == 3) {
      EXPECT_GT(delay1, 0);
      EXPECT_GT(b, 0);
    }
  }
}

TEST(H264ffEncode, GopOfZeroCodesEveryPictureIntra) {
  StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy, 800};
  setup.frames = 6;
  // An explicit zero, sent as item 8; -1 would leave the record's 20.
  setup.gop = 0;
  Encoder e(setup);
  const std::vector<Packet> packets = e.Run(Pictures(setup));
  ASSERT_EQ(packets.size(), 6u);
  for (const Packet& p : packets) EXPECT_EQ(p.flags & MV_FRAME_PICTURE_MASK, MV_FRAME_PICTURE_I);
}

TEST(H264ffEncode, FlushDrainAndReopen) {
  StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy, 800};
  setup.frames = 8;
  Encoder e(setup);
  std::vector<Packet> out;
  // The early flush must neither fail nor leave the codec in a drained state that swallows the
  // pictures of the next run.
  EXPECT_EQ(e.Convert(nullptr, 0, &out), 0u);
  EXPECT_TRUE(out.empty()) << "a flush before any picture gives nothing";
  const std::vector<Packet> first = e.Run(Pictures(setup));
  ASSERT_EQ(first.size(), 8u) << "the pictures after it all come out";
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].frame_number, i);
  // Drained: new pictures start the encoder afresh; the stream's first record stays.
  const std::vector<uint8_t> first_record = e.Record();
  const std::vector<Packet> second = e.Run(Pictures(setup));
  ASSERT_EQ(second.size(), 8u);
  // The restarted encoder writes parameter sets of its own, yet the record stays the first one.
  // The second run is then decoded with it, which works only if the new packets fit the old sets.
  EXPECT_EQ(e.Record(), first_record);
  for (const Packet& p : second)
    for (int t : NalTypes(p.bytes, true, false)) EXPECT_TRUE(t != 7 && t != 8) << "the restarted encoder's sets too";
  const mvtest::AvDecodeResult r = Decode(setup, second, e.Record());
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), 8u);

  // Closed and opened at another size: the record of the new stream.
  e.codec()->Close();
  StreamSetup bigger = setup;
  bigger.w = 640;
  bigger.h = 480;
  e.Configure(bigger);
  ASSERT_EQ(e.codec()->Open(1), 0u);
  uint32_t size = sizeof(QLXVIDEO);
  QLXVIDEO v{};
  // Asked for directly, because Record would turn the refusal into an empty vector and hide the
  // code.
  EXPECT_EQ(e.codec()->GetPrivateData(&v, &size), 0xFFFFFFFFu) << "no record before the new stream's first packet";
  // (The records read above carried no frame rate: the codec kept its own for the new encoder.)
  const std::vector<Packet> third = e.Run(Pictures(bigger));
  ASSERT_EQ(third.size(), 8u);
  mvps::H264Sps sps;
  mvps::H264Pps pps;
  const std::vector<uint8_t> record = e.Record();
  ASSERT_TRUE(mvps::ReadAvccSets(record.data(), record.size(), &sps, &pps));
  EXPECT_EQ(sps.Width(), 640u);
  EXPECT_EQ(sps.Height(), 480u);
}

// A destination too small for the packet that cannot grow: -1 and nothing written. One of the frame heap
// grows, and loses its leading parameter sets by moving its pointer.
TEST(H264ffEncode, DestinationsThatCannotAndCanGrow) {
  StreamSetup setup{Fcc("avc1"), 320, 240, k2vuy, 800};
  setup.frames = 4;
  // No B pictures.
  setup.ref = 0;
  const auto pictures = Pictures(setup);
  {
    Encoder e(setup);
    std::vector<Packet> out;
    int refused = 0;
    // 64 bytes are too few for any of these packets. Four pictures and four empty frames go in, so
    // a packet that comes late is refused during the draining instead. Exactly four refusals show
    // that a refused packet is dropped and not offered again.
    for (uint32_t i = 0; i < 8; ++i) refused += e.Convert(i < 4 ? &pictures[i] : nullptr, i, &out, nullptr, 64) == 0xFFFFFFFFu;
    EXPECT_EQ(refused, 4);
    EXPECT_TRUE(out.empty());
  }
  Encoder e(setup);
  DFRAME* heap = nullptr;
  // The call with 10 provides the frame, and the one with 11 at the end of the test gives it back.
  // It starts out small, so the codec has to grow it for the first packet.
  ASSERT_EQ(DFrameMemTrace(10, 16, 0, &heap, "test", __LINE__), 0u);
  std::vector<Packet> out;
  for (uint32_t i = 0; i < 4; ++i) {
    // Convert takes a length other than 0 as the sign of a packet. A length left from the last
    // round could make it count the same bytes twice.
    heap->data_length = 0;
    EXPECT_EQ(e.Convert(&pictures[i], i, &out, heap), 0u);
  }
  // Fetches the packets still held back, stopping as soon as there are four; the limit of 8 keeps
  // a missing packet from looping forever.
  for (int i = 0; i < 8 && out.size() < 4; ++i) {
    heap->data_length = 0;
    e.Convert(nullptr, 4, &out, heap);
  }
  ASSERT_EQ(out.size(), 4u);
  // The lengths fit only if Convert copied from the moved pointer, past the sets that were cut off
  // the front.
  for (const Packet& p : out) EXPECT_TRUE(LengthsCover(p.bytes));
  const mvtest::AvDecodeResult r = Decode(setup, out, e.Record());
  EXPECT_TRUE(r.clean()) << r.error;
  EXPECT_EQ(r.frames.size(), 4u);
  DFrameMemTrace(11, 0, 0, &heap, "test", __LINE__);
}

}  // namespace
