// The 10-bit x264 conversion: host frames through codecConvert into 10-bit 4:2:2 H.264 access units,
// decoded by FFmpeg's h264 decoder and compared with the source; the AVC-Intra frame sizes, the avcC
// record, picture types and display offsets, captions, the NAL filter of the XAVC codes, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "codecs/h264/x264/x264_codec10.h"
#include "mirovane/mirovane.h"
#include "platform/captions/captions.h"
#include "platform/frame_heap.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"

using x264codec::Code;

namespace {

// Collects the library's messages while it lives.
class LogCapture {
 public:
  LogCapture() {
    mvLogSetCapture([](void* ctx, uint32_t, const char* text) { static_cast<LogCapture*>(ctx)->lines_.push_back(text); },
                    this);
  }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool Has(const std::string& part) const {
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Text() const {
    std::string t;
    for (const auto& l : lines_) t += l + "\n";
    return t;
  }

 private:
  std::vector<std::string> lines_;
};

constexpr uint32_t kV210 = 0x76323130u, kUyvy = 0x59565955u, kYuy2 = 0x32595559u, kRgb32 = 0;
const uint32_t kHosts[4] = {kV210, kUyvy, kYuy2, kRgb32};

std::string Name(uint32_t code) {
  return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}
std::string HostName(uint32_t host) {
  return host == kV210 ? "v210" : host == kUyvy ? "UYVY" : host == kYuy2 ? "YUY2" : "RGB32";
}

// The codes the AVC-Intra codec higher up in the factory serves: made through this class's registration.
bool Shadowed(uint32_t code) { return code == Code("AVxa") || code == Code("xi30") || code == Code("xi48"); }

CCodec* OpenCodec(uint32_t code) {
  if (!Shadowed(code)) return reinterpret_cast<CCodec*>(kqcodecOpen(1, code, 0, MV_SELECT_ANY));
  CCodec* c = nullptr;
  if (RegisterAvcIntraCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, code, 0x1000) != 0) return nullptr;
  c->Open(1);
  return c;
}
struct CodecCloser {
  void operator()(CCodec* c) const { kqcodecClose(reinterpret_cast<MvCodec*>(c)); }
};
using CodecPtr = std::unique_ptr<CCodec, CodecCloser>;

struct Raster {
  int w, h;
  bool interlaced;
  uint32_t num, den;
  std::string Text() const {
    return std::to_string(w) + "x" + std::to_string(h) + (interlaced ? "i" : "p") + " " + std::to_string(num) + "/" +
           std::to_string(den);
  }
};

// A codec of this code set up for the raster and host as a host application does it.
CodecPtr MakeCodec(uint32_t code, const Raster& r, uint32_t host, int threads = 4) {
  CodecPtr c(OpenCodec(code));
  if (!c) return c;
  QLXVIDEO rec{};
  rec.header_size = 40;
  rec.width = r.w;
  rec.height = r.h;
  rec.rate_numerator = r.num;
  rec.rate_denominator = r.den;
  rec.flags = r.interlaced ? 0x100u : 0;
  uint32_t size = sizeof rec;
  c->SetPrivateData(&rec, &size);
  c->SetItem(MV_ITEM_WIDTH, r.w);
  c->SetItem(MV_ITEM_HEIGHT, r.h);
  c->SetItem(MV_ITEM_RATE_NUMERATOR, r.num);
  c->SetItem(MV_ITEM_RATE_DENOMINATOR, r.den);
  c->SetItem(MV_ITEM_THREADS, threads);
  c->SetColorSpace(host);
  return c;
}

// Natural-looking moving pictures as 32-bit B, G, R, A, cached by size and frame.
const std::vector<uint8_t>& Bgra(int w, int h, int frame) {
  static std::map<std::tuple<int, int, int>, std::vector<uint8_t>> cache;
  auto key = std::make_tuple(w, h, frame);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 5, frame));
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    out[4 * i] = rgb[3 * i + 2];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i];
    out[4 * i + 3] = 255;
  }
  return cache.emplace(key, std::move(out)).first->second;
}

// The host frame of a picture (rows as hosts lay them out: v210 in 128-byte blocks, 8-bit 4:2:2 in
// whole pixel pairs, RGB 4 bytes a pixel), and the same picture as v210 as the codec converts it.
std::vector<uint8_t> HostFrame(uint32_t host, int w, int h, int frame) {
  const std::vector<uint8_t>& bgra = Bgra(w, h, frame);
  const uint32_t matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
  std::vector<uint8_t> out;
  if (host == kV210) {
    out.resize(size_t(PixconvV210Pitch(w)) * h);
    cycbcr_RGB32_to_012v(out.data(), bgra.data(), w, h, int(PixconvV210Pitch(w)), w * 4, matrix, 0);
  } else if (host == kUyvy || host == kYuy2) {
    const int row = int(PixconvRowBytes422_8(w));
    out.resize(size_t(row) * h);
    if (host == kUyvy) cycbcr_RGB32_to_uyvy(out.data(), bgra.data(), w, h, row, w * 4, matrix, 0);
    else cycbcr_RGB32_to_yuy2(out.data(), bgra.data(), w, h, row, w * 4, matrix, 0);
  } else {
    out = bgra;
  }
  return out;
}

struct Planes {
  int w = 0, h = 0;
  std::vector<uint16_t> y, cb, cr;
};
Planes ReferencePlanes(uint32_t host, int w, int h, int frame) {
  const std::vector<uint8_t> src = HostFrame(host, w, h, frame);
  const int pitch = int(PixconvV210Pitch(w));
  std::vector<uint8_t> v210(size_t(pitch) * h);
  if (host == kV210) v210 = src;
  else if (host == kUyvy) cycbcr_uyvy_to_012v(v210.data(), src.data(), w, h, pitch, int(PixconvRowBytes422_8(w)));
  else if (host == kYuy2) cycbcr_yuy2_to_012v(v210.data(), src.data(), w, h, pitch, int(PixconvRowBytes422_8(w)));
  else cycbcr_RGB32_to_012v(v210.data(), src.data(), w, h, pitch, w * 4, GetMatrixBySize(w, h, 4096), 0);
  Planes p;
  p.w = w, p.h = h;
  const int cw = (w + 1) / 2;
  p.y.resize(size_t(w) * h), p.cb.resize(size_t(cw) * h), p.cr.resize(size_t(cw) * h);
  cycbcr_012v_to_yuv422p10(p.y.data(), p.cb.data(), p.cr.data(), v210.data(), w, h, w * 2, cw * 2, pitch);
  return p;
}

double FramePsnr(const Planes& ref, const mvtest::AvDecodedFrame& f) {
  double se = 0;
  size_t n = 0;
  const std::vector<uint16_t>* ours[3] = {&ref.y, &ref.cb, &ref.cr};
  for (int c = 0; c < 3; ++c) {
    const int pw = c ? (ref.w + 1) / 2 : ref.w;
    for (int y = 0; y < ref.h; ++y)
      for (int x = 0; x < pw; ++x) {
        const double d = double((*ours[c])[size_t(y) * pw + x]) - f.plane[c][size_t(y) * f.planeWidth[c] + x];
        se += d * d;
        ++n;
      }
  }
  return se == 0 ? 99.0 : 10 * std::log10(1023.0 * 1023.0 * double(n) / se);
}

struct Frame {
  DFRAME frame{};
  std::vector<uint8_t> bytes;
};

// A destination from the frame heap, small so that the codec grows it.
struct Destination {
  DFRAME* frame = nullptr;
  explicit Destination(uint64_t capacity = 64) { DFrameMemTrace(10, capacity, 0, &frame, "test", __LINE__); }
  ~Destination() { DFrameMemTrace(11, 0, 0, &frame, "test", __LINE__); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  std::vector<uint8_t> data() const { return {frame->buffer, frame->buffer + frame->data_length}; }
};

struct Encoded {
  uint32_t result = 0;
  std::vector<std::vector<uint8_t>> units;  // access units in output order
  std::vector<uint32_t> flags;
  std::vector<int64_t> offsets;
  std::vector<uint32_t> frame_numbers;
};

// Converts `frames` pictures (numbered from `first`), then drains. `caption` gives a frame its block.
Encoded Encode(CCodec* c, uint32_t host, int w, int h, int frames, uint32_t first = 0,
               const std::function<std::vector<uint8_t>(int)>& caption = nullptr) {
  Encoded e;
  Destination dst;
  auto take = [&]() {
    if (dst.frame->data_length) {
      e.units.push_back(dst.data());
      e.flags.push_back(dst.frame->flags);
      e.offsets.push_back(dst.frame->reorder_delay);
      e.frame_numbers.push_back(dst.frame->header.frame_number);
    }
  };
  for (int i = 0; i <= frames + 24; ++i) {
    std::vector<uint8_t> pixels;
    DFRAME src{};
    src.record_size = sizeof src;
    if (i < frames) {
      pixels = HostFrame(host, w, h, i);
      src.buffer = pixels.data();
      src.buffer_size = src.data_length = uint32_t(pixels.size());
      src.header.frame_number = first + uint32_t(i);
      if (caption) {
        const std::vector<uint8_t> block = caption(i);
        if (!block.empty()) {
          src.header.caption_kind = 0x1000;
          src.header.caption_length = uint32_t(block.size());
          std::memcpy(src.header.caption, block.data(), block.size());
        }
      }
    }
    dst.frame->data_length = 0;
    const uint32_t r = codecConvert(reinterpret_cast<MvCodec*>(c), &src, dst.frame);
    if (r != 0) {
      e.result = r;
      return e;
    }
    take();
    if (i >= frames && dst.frame->data_length == 0) break;
  }
  return e;
}

mvtest::AvDecodeResult Decode(const Encoded& e, const std::vector<uint8_t>& extradata = {}) {
  mvtest::AvDecodeOptions o;
  o.extradata = extradata;
  return mvtest::DecodeWithLibavcodec("h264", e.units, o);
}

bool FirstSps(const std::vector<uint8_t>& au, mvps::H264Sps* sps) {
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size()))
    if (u.length && mvps::H264NalType(au[u.offset]) == 7) return mvps::ReadH264Sps(au.data() + u.offset, u.length, sps);
  return false;
}

// NAL unit types (and the SEI payload type of type 6, as 600 + type) of an Annex B access unit.
[[maybe_unused]] std::vector<int> UnitTypes(const std::vector<uint8_t>& au) {
  std::vector<int> types;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
    if (!u.length) continue;
    const int t = mvps::H264NalType(au[u.offset]);
    types.push_back(t == 6 && u.length > 1 ? 600 + au[u.offset + 1] : t);
  }
  return types;
}
[[maybe_unused]] bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// ---------------------------------------------------------------------------------------------------

const Raster k1080[] = {{1920, 1080, false, 25, 1},
                        {1920, 1080, false, 30000, 1001},
                        {1920, 1080, true, 25, 1},
                        {1920, 1080, true, 30000, 1001}};
const Raster k720[] = {{1280, 720, false, 50, 1}, {1280, 720, false, 60000, 1001}};
const Raster k486 = {720, 486, true, 30000, 1001};
const Raster k2160 = {3840, 2160, false, 25, 1};

struct CodeCase {
  uint32_t code;
  std::vector<Raster> rasters;
  double floor_db;     // PSNR floor (2 dB below the lowest figure measured)
  bool intra_profile;  // High 4:2:2 Intra
};

std::vector<CodeCase> AllCodes() {
  std::vector<Raster> hd(std::begin(k1080), std::end(k1080));
  std::vector<Raster> hd720 = hd;
  hd720.push_back(k720[0]);
  std::vector<Raster> with486 = hd720;
  with486.push_back(k486);
  std::vector<Raster> uhd = hd;
  uhd.push_back(k2160);
  // Floors: 2 dB below the lowest figure measured over the code's rasters and hosts (a264 42.7, avca
  // 42.5, the 1080 classes 48.5 to 48.8, 720 48.1 to 48.4, the 4K classes 46.9 to 47.2 dB).
  return {
      {Code("a264"), with486, 40.7, false},
      {Code("avca"), with486, 40.5, false},
      {Code("AVxa"), hd720, 46.5, true},
      {Code("aiv_"), hd720, 46.5, true},
      {Code("xav4"), hd720, 46.5, true},
      {Code("ai52"), hd, 46.5, true},
      {Code("ai53"), hd, 46.5, true},
      {Code("ai55"), hd, 46.5, true},
      {Code("ai56"), hd, 46.5, true},
      {Code("ai5p"), {k720[0], k720[1]}, 46.0, true},
      {Code("ai5q"), {k720[0], k720[1]}, 46.0, true},
      {Code("xi30"), uhd, 45.0, true},
      {Code("xi48"), {k1080[0], k2160}, 44.9, true},
  };
}

// Every accepted code, from every host, at its sizes and rates: an Annex B stream FFmpeg decodes without
// a message as 10-bit 4:2:2 H.264 of the host's size, close to the source.
TEST(X264Convert10, EveryCodeFromEveryHostDecodes) {
  int code_index = 0;
  for (const CodeCase& k : AllCodes()) {
    double lowest = 99;
    // Every raster, and every host at least once (a code of fewer rasters takes them again).
    for (size_t ri = 0; ri < std::max<size_t>(4, k.rasters.size()); ++ri) {
      const Raster& r = k.rasters[ri % k.rasters.size()];
      const uint32_t host = kHosts[(ri + size_t(code_index)) % 4];
      const bool uhd = r.w > 1920;
      const int frames = uhd ? 1 : 3;
      SCOPED_TRACE(Name(k.code) + " " + r.Text() + " from " + HostName(host));
      CodecPtr c = MakeCodec(k.code, r, host);
      ASSERT_TRUE(c);
      ASSERT_NE(nullptr, dynamic_cast<Ch264x264Codec10*>(c.get()));
      LogCapture log;
      const Encoded e = Encode(c.get(), host, r.w, r.h, frames);
      ASSERT_EQ(0u, e.result) << log.Text();
      ASSERT_EQ(size_t(frames), e.units.size());
      mvps::H264Sps sps;
      ASSERT_TRUE(FirstSps(e.units[0], &sps));
      EXPECT_EQ(122, sps.profileIdc);
      EXPECT_EQ(k.intra_profile, (sps.constraintFlags & 0x10) != 0);
      const mvtest::AvDecodeResult d = Decode(e);
      ASSERT_TRUE(d.clean()) << d.error << (d.log.empty() ? "" : d.log[0]);
      ASSERT_EQ(size_t(frames), d.frames.size());
      // The class codes code their class's raster; the others the host's.
      const bool classed = k.code != Code("a264") && k.code != Code("avca") && k.code != Code("AVxa") &&
                           k.code != Code("aiv_") && k.code != Code("xav4");
      for (int i = 0; i < frames; ++i) {
        const mvtest::AvDecodedFrame& f = d.frames[size_t(i)];
        EXPECT_EQ("yuv422p10le", f.pixelFormat);
        if (!classed || (f.width == r.w && f.height == r.h)) {
          EXPECT_EQ(r.w, f.width);
          EXPECT_EQ(r.h, f.height);
          lowest = std::min(lowest, FramePsnr(ReferencePlanes(host, r.w, r.h, i), f));
        }
      }
    }
    std::printf("%s: lowest PSNR %.2f dB\n", Name(k.code).c_str(), lowest);
    EXPECT_GE(lowest, k.floor_db) << Name(k.code);
    ++code_index;
  }
}

// ---------------------------------------------------------------------------------------------------
// AVC-Intra frame sizes.

// Every frame of a class code has one size: x264's class size less the user-data SEI (type 5) that the
// default file type drops (x264 writes 9210 bytes of them at 1080, 5114 at 720, none at 2160).
TEST(X264Convert10, ClassFramesHaveTheClassSize) {
  struct Case {
    uint32_t code;
    Raster raster;
    uint32_t x264_size;  // what x264 writes for the class
    uint32_t dropped;    // its user-data SEI units
  };
  const Case kCases[] = {
      {Code("ai52"), {1920, 1080, false, 25, 1}, 568832, 9210},
      {Code("ai55"), {1920, 1080, true, 25, 1}, 568832, 9210},
      {Code("ai56"), {1920, 1080, true, 30000, 1001}, 472576, 9210},
      {Code("ai5q"), {1280, 720, false, 50, 1}, 284672, 5114},
      {Code("xi30"), {3840, 2160, false, 25, 1}, 1260032, 0},
      {Code("xi48"), {3840, 2160, false, 25, 1}, 2009600, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(Name(k.code) + " " + k.raster.Text());
    CodecPtr c = MakeCodec(k.code, k.raster, kV210);
    c->SetItem(MV_ITEM_GOP_LENGTH, 1);
    if (k.code == Code("xi48")) c->SetItem(MV_ITEM_BIT_RATE_KBPS, 480000);
    const int frames = k.raster.w > 1920 ? 2 : 3;
    const Encoded e = Encode(c.get(), kV210, k.raster.w, k.raster.h, frames);
    ASSERT_EQ(0u, e.result);
    ASSERT_EQ(size_t(frames), e.units.size());
    for (const auto& au : e.units) {
      EXPECT_EQ(k.x264_size - k.dropped, au.size());
      EXPECT_FALSE(Has(UnitTypes(au), 605));
    }
    EXPECT_TRUE(Decode(e).clean());
  }
}

// ---------------------------------------------------------------------------------------------------
// Geometry, padding and the flush.

TEST(X264Convert10, PadsAndCrops) {
  {
    // 1920 x 1080 progressive 'a264': 8 lines of pad, cropped, coded 1088 lines high.
    CodecPtr c = MakeCodec(Code("a264"), {1920, 1080, false, 25, 1}, kUyvy);
    const Encoded e = Encode(c.get(), kUyvy, 1920, 1080, 1);
    ASSERT_EQ(0u, e.result);
    const auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
    EXPECT_EQ(8, k->parameters().crop_rect.i_bottom);
    EXPECT_EQ(1088, k->parameters().i_height);
  }
  {
    // 720 x 486 interlaced: a pad of 10 lines, cropped as it is (x264 rounds it to field pairs), so the
    // picture keeps its 486 lines (a crop of 12 would leave 484).
    CodecPtr c = MakeCodec(Code("a264"), k486, kV210);
    const Encoded e = Encode(c.get(), kV210, 720, 486, 2);
    ASSERT_EQ(0u, e.result);
    const auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
    EXPECT_EQ(10, k->parameters().crop_rect.i_bottom);
    EXPECT_EQ(496, k->parameters().i_height);
    const mvtest::AvDecodeResult d = Decode(e);
    ASSERT_TRUE(d.clean());
    EXPECT_EQ(486, d.frames[0].height);
    EXPECT_TRUE(d.frames[0].interlaced);
  }
  {
    // A class code codes its class size: no growth and no crop of ours.
    CodecPtr c = MakeCodec(Code("AVxa"), {1920, 1080, false, 25, 1}, kV210);
    ASSERT_EQ(0u, Encode(c.get(), kV210, 1920, 1080, 1).result);
    const auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
    EXPECT_EQ(0, k->parameters().crop_rect.i_bottom);
    EXPECT_EQ(1080, k->parameters().i_height);
  }
}

// A width that is not a multiple of 16, from hosts whose rows are padded (the buffer the check asks
// for), keeps its size; unpadded rows are refused.
TEST(X264Convert10, AnOddWidth) {
  const int w = 1000, h = 562;
  for (uint32_t host : {kYuy2, kRgb32, kUyvy, kV210}) {
    SCOPED_TRACE(HostName(host));
    CodecPtr c = MakeCodec(Code("a264"), {w, h, false, 25, 1}, host);
    Encoded e;
    Destination dst;
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> pixels = HostFrame(host, w, h, i);
      pixels.resize(size_t((w >> 4) + 1) * 64 * h);
      DFRAME src{};
      src.buffer = pixels.data();
      src.buffer_size = src.data_length = uint32_t(pixels.size());
      src.header.frame_number = uint32_t(i);
      dst.frame->data_length = 0;
      ASSERT_EQ(0u, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &src, dst.frame));
      if (dst.frame->data_length) e.units.push_back(dst.data());
    }
    DFRAME flush{};
    for (int i = 0; i < 4; ++i) {
      dst.frame->data_length = 0;
      codecConvert(reinterpret_cast<MvCodec*>(c.get()), &flush, dst.frame);
      if (dst.frame->data_length) e.units.push_back(dst.data());
    }
    const mvtest::AvDecodeResult d = Decode(e);
    ASSERT_TRUE(d.clean());
    ASSERT_EQ(2u, d.frames.size());
    EXPECT_EQ(w, d.frames[0].width);
    EXPECT_EQ(h, d.frames[0].height);
    EXPECT_GT(FramePsnr(ReferencePlanes(host, w, h, 0), d.frames[0]), 38.0);
  }
  // Unpadded rows of a YUY2 or RGB host.
  for (uint32_t host : {kYuy2, kRgb32}) {
    CodecPtr c = MakeCodec(Code("a264"), {w, h, false, 25, 1}, host);
    std::vector<uint8_t> pixels = HostFrame(host, w, h, 0);
    DFRAME src{};
    src.buffer = pixels.data();
    src.buffer_size = src.data_length = uint32_t(pixels.size());
    Destination dst;
    LogCapture log;
    EXPECT_EQ(0xFFFFFFFFu, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &src, dst.frame));
    EXPECT_TRUE(log.Has("ERROR(codech264x264): Unpadded YCbCr frame - cannot compress h264"));
  }
}

// v210 hosts of exactly 1080 and 486 lines: x264 reads whole macroblock rows, which those buffers do not
// hold, so the picture goes through the padded copy (a read fault under the sanitizer otherwise).
TEST(X264Convert10, V210HostsOfExactHeights) {
  for (auto [code, r] : std::vector<std::pair<uint32_t, Raster>>{{Code("a264"), {1920, 1080, false, 25, 1}},
                                                                  {Code("a264"), k486},
                                                                  {Code("avca"), k486},
                                                                  {Code("avca"), {1920, 1080, true, 25, 1}}}) {
    SCOPED_TRACE(Name(code) + " " + r.Text());
    CodecPtr c = MakeCodec(code, r, kV210);
    const Encoded e = Encode(c.get(), kV210, r.w, r.h, 2);
    ASSERT_EQ(0u, e.result);
    const mvtest::AvDecodeResult d = Decode(e);
    ASSERT_TRUE(d.clean());
    EXPECT_GT(FramePsnr(ReferencePlanes(kV210, r.w, r.h, 1), d.frames[1]), 38.0);
  }
}

TEST(X264Convert10, TheFlushAndAnImpossibleSetup) {
  CodecPtr c = MakeCodec(Code("a264"), {1280, 720, false, 25, 1}, kUyvy);
  auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
  const Encoded e = Encode(c.get(), kUyvy, 1280, 720, 4);
  ASSERT_EQ(0u, e.result);
  EXPECT_EQ(4u, e.units.size());
  // Nothing left: the empty source calls the encoder 21 times and gives nothing.
  Destination dst;
  DFRAME flush{};
  EXPECT_EQ(0u, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &flush, dst.frame));
  EXPECT_EQ(0u, dst.frame->data_length);
  EXPECT_EQ(21, k->last_flush_calls());

  // An AVC-Intra class at a size it does not have. libx264 164 keeps 166 bytes of its parameter strings
  // when x264_encoder_open refuses (checked with libx264 alone), which the leak check is not to count.
  CodecPtr bad = MakeCodec(Code("AVxa"), {720, 486, true, 30000, 1001}, kV210);
  LogCapture log;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  const uint32_t refused = Encode(bad.get(), kV210, 720, 486, 1).result;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  EXPECT_EQ(0xFFFFFFFFu, refused);
  EXPECT_TRUE(log.Has("ERROR(codech264x264): No x264 Encoder Exists to Support this setup"));
  EXPECT_TRUE(log.Has("No x264 Encoder Exists to Support this setup 720x486 Level"));
}

// A host buffer shorter than its picture is refused rather than read past.
TEST(X264Convert10, AShortSourceIsRefused) {
  for (uint32_t host : kHosts) {
    CodecPtr c = MakeCodec(Code("a264"), {640, 480, false, 25, 1}, host);
    std::vector<uint8_t> pixels = HostFrame(host, 640, 480, 0);
    pixels.resize(pixels.size() - 100);
    DFRAME src{};
    src.buffer = pixels.data();
    src.buffer_size = src.data_length = uint32_t(pixels.size());
    Destination dst;
    LogCapture log;
    EXPECT_EQ(0xFFFFFFFFu, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &src, dst.frame)) << HostName(host);
    EXPECT_TRUE(log.Has("Source frame too small - cannot compress h264"));
    EXPECT_EQ(0u, dst.frame->data_length);
  }
}

// A destination that cannot grow (not the frame heap's) and is too small fails without a write past it.
TEST(X264Convert10, ADestinationThatCannotGrow) {
  CodecPtr c = MakeCodec(Code("ai52"), {1920, 1080, false, 25, 1}, kV210);
  std::vector<uint8_t> pixels = HostFrame(kV210, 1920, 1080, 0);
  for (uint32_t capacity : {100u, 559000u}) {
    std::vector<uint8_t> small(capacity);
    DFRAME src{}, dst{};
    src.buffer = pixels.data();
    src.buffer_size = src.data_length = uint32_t(pixels.size());
    dst.buffer = small.data();
    dst.buffer_size = capacity;
    EXPECT_EQ(0xFFFFFFFFu, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &src, &dst)) << capacity;
    EXPECT_EQ(0u, dst.data_length);
  }
  // Room enough: the frame fits.
  std::vector<uint8_t> big(600000);
  DFRAME src{}, dst{};
  src.buffer = pixels.data();
  src.buffer_size = src.data_length = uint32_t(pixels.size());
  dst.buffer = big.data();
  dst.buffer_size = uint32_t(big.size());
  EXPECT_EQ(0u, codecConvert(reinterpret_cast<MvCodec*>(c.get()), &src, &dst));
  EXPECT_EQ(559622u, dst.data_length);
}

// ---------------------------------------------------------------------------------------------------
// Picture types, display offsets, presentation times.

TEST(X264Convert10, PictureTypesAndDisplayOffsets) {
  for (auto [num, den] : std::vector<std::pair<uint32_t, uint32_t>>{{25, 1}, {30000, 1001}}) {
    SCOPED_TRACE(std::to_string(num) + "/" + std::to_string(den));
    CodecPtr c = MakeCodec(Code("a264"), {1280, 720, false, num, den}, kUyvy);
    c->SetItem(MV_ITEM_GOP_LENGTH, 30);
    c->SetItem(MV_ITEM_IP_DISTANCE, 2);
    const Encoded e = Encode(c.get(), kUyvy, 1280, 720, 7);
    ASSERT_EQ(0u, e.result);
    ASSERT_EQ(7u, e.units.size());
    // Coded order I0 P3 B1 B2 P6 B4 B5: the flags follow x264's types, the offset is x264's pts - dts in
    // frames (its first decode time is one frame before the first picture), alike at both rates.
    const uint32_t kTypes[7] = {0x10000000u, 0x80000000u, 0x20000000u, 0x20000000u, 0x80000000u, 0x20000000u,
                                0x20000000u};
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(kTypes[i], e.flags[i] & 0xB0000000u) << i;
      const int64_t kOffsets[7] = {1, 3, 0, 0, 3, 0, 0};
      EXPECT_EQ(kOffsets[i], e.offsets[i]) << i;
      // Parameter sets with the key picture only; every output marked converted.
      EXPECT_EQ(i == 0, (e.flags[i] & 0x2000u) != 0) << i;
      EXPECT_EQ(0x20000u, e.flags[i] & 0x30000u) << i;
    }
    const mvtest::AvDecodeResult d = Decode(e);
    ASSERT_TRUE(d.clean());
    const char kDisplay[7] = {'I', 'B', 'B', 'P', 'B', 'B', 'P'};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(kDisplay[i], d.frames[i].pictureType) << i;
  }
}

TEST(X264Convert10, ASourceWithoutPresentationTime) {
  CodecPtr c = MakeCodec(Code("ai52"), {1920, 1080, false, 25, 1}, kV210);
  auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
  std::vector<uint8_t> pixels = HostFrame(kV210, 1920, 1080, 0);
  Destination dst;
  const uint32_t given[4] = {1000, 0, 0, 5000};
  const uint32_t expected[4] = {1000, 1040, 1080, 5000};
  for (int i = 0; i < 4; ++i) {
    DFRAME src{};
    src.buffer = pixels.data();
    src.buffer_size = src.data_length = uint32_t(pixels.size());
    src.header.frame_number = uint32_t(i);
    src.presentation_time = given[i];
    dst.frame->presentation_time = 0;
    ASSERT_EQ(0u, k->Convert(&src, dst.frame));
    EXPECT_EQ(expected[i], src.presentation_time) << i;
    if (given[i] == 0) {
      EXPECT_EQ(expected[i], dst.frame->presentation_time) << i;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The avcC record.

TEST(X264Convert10, PrivateDataIsTheStreamsAvcc) {
  for (uint32_t code : {Code("a264"), Code("ai52")}) {
    SCOPED_TRACE(Name(code));
    CodecPtr c = MakeCodec(code, {1920, 1080, false, 25, 1}, kV210);
    QLXVIDEO rec{};
    uint32_t size = sizeof rec;
    EXPECT_EQ(0xFFFFFFFFu, codecGetPrivateData(reinterpret_cast<MvCodec*>(c.get()), &rec, &size));
    const Encoded e = Encode(c.get(), kV210, 1920, 1080, 3);
    ASSERT_EQ(0u, e.result);
    rec.flags = 0x0F000000u;
    ASSERT_EQ(0u, codecGetPrivateData(reinterpret_cast<MvCodec*>(c.get()), &rec, &size));
    EXPECT_EQ(0x02000000u, rec.flags);
    const uint8_t* a = rec.config;
    const uint32_t atom = uint32_t(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3];
    EXPECT_EQ(atom + 40, rec.header_size);
    EXPECT_EQ(0, std::memcmp(a + 4, "avcC", 4));
    // The SPS and PPS of the stream, as the encoder wrote them.
    std::vector<uint8_t> sps, pps;
    for (const mvps::NalUnit& u : mvps::ScanAnnexB(e.units[0].data(), e.units[0].size())) {
      size_t n = u.length;
      while (n > 1 && e.units[0][u.offset + n - 1] == 0) --n;
      const int t = mvps::H264NalType(e.units[0][u.offset]);
      if (t == 7) sps.assign(e.units[0].begin() + u.offset, e.units[0].begin() + u.offset + n);
      if (t == 8) pps.assign(e.units[0].begin() + u.offset, e.units[0].begin() + u.offset + n);
    }
    ASSERT_FALSE(sps.empty());
    ASSERT_FALSE(pps.empty());
    std::vector<uint8_t> want = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
    want.insert(want.end(), sps.begin(), sps.end());
    want.insert(want.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
    want.insert(want.end(), pps.begin(), pps.end());
    want.insert(want.end(), {0xFE, 0xFA, 0xFA, 0x00});
    ASSERT_EQ(want.size() + 8, atom);
    EXPECT_EQ(0, std::memcmp(a + 8, want.data(), want.size()));
    // FFmpeg decodes the length-prefixed stream with it as extradata.
    Encoded prefixed = e;
    for (auto& au : prefixed.units) au = mvps::AnnexBToLengthPrefixed(au.data(), au.size());
    const mvtest::AvDecodeResult d = Decode(prefixed, std::vector<uint8_t>(a + 8, a + atom));
    EXPECT_TRUE(d.clean()) << d.error;
    EXPECT_EQ(3u, d.frames.size());
    // Still there after the encoder has been drained (a host writing its file's header at the end).
    Destination dst;
    DFRAME flush{};
    codecConvert(reinterpret_cast<MvCodec*>(c.get()), &flush, dst.frame);
    QLXVIDEO after{};
    ASSERT_EQ(0u, codecGetPrivateData(reinterpret_cast<MvCodec*>(c.get()), &after, &size));
    EXPECT_EQ(0, std::memcmp(after.config, rec.config, atom));
  }
}

// The completed codes carry the completion's units in every access unit: delimiter first, SPS and PPS
// (x264's SPS of these codes has no HRD or picture structure, so no timing SEI joins them).
TEST(X264Convert10, TheCompletedCodesCarryTheirSideUnits) {
  for (uint32_t code : {Code("aiv_"), Code("xav4")}) {
    SCOPED_TRACE(Name(code));
    CodecPtr c = MakeCodec(code, {1920, 1080, false, 25, 1}, kV210);
    const Encoded e = Encode(c.get(), kV210, 1920, 1080, 3);
    ASSERT_EQ(0u, e.result);
    for (const auto& au : e.units) {
      const std::vector<int> types = UnitTypes(au);
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(9, types[0]);
      EXPECT_TRUE(Has(types, 7));
      EXPECT_TRUE(Has(types, 8));
    }
    EXPECT_TRUE(Decode(e).clean());
  }
}

TEST(X264Convert10, AShortUnitOfTheFillerFileTypeIsPaddedTo512Bytes) {
  CodecPtr c = MakeCodec(Code("a264"), {320, 240, false, 25, 1}, kUyvy);
  c->SetItem(MV_ITEM_FILE_TYPE, 172);
  c->SetItem(MV_ITEM_GOP_LENGTH, 1);
  const Encoded e = Encode(c.get(), kUyvy, 320, 240, 2);
  ASSERT_EQ(0u, e.result);
  for (const auto& au : e.units) {
    // The filler unit runs to byte 512, where the slices begin.
    const std::vector<mvps::NalUnit> units = mvps::ScanAnnexB(au.data(), au.size());
    size_t filler_end = 0;
    for (const mvps::NalUnit& u : units)
      if (mvps::H264NalType(au[u.offset]) == 12) filler_end = u.offset + u.length;
    EXPECT_EQ(512u, filler_end);
  }
  EXPECT_TRUE(Decode(e).clean());
}

// ---------------------------------------------------------------------------------------------------
// Captions.

std::vector<uint8_t> Triplets(int frame) {
  return {0xFC, uint8_t(0x40 + frame), uint8_t(0x41 + frame), 0xFD, 0x80, 0x80, 0xFE, uint8_t(frame), 0x33};
}
std::vector<uint8_t> Block(int frame) {
  const std::vector<uint8_t> t = Triplets(frame);
  std::vector<uint8_t> block(mvcc::kCaptionBlockCapacity);
  uint32_t flags = 0;
  const int n = mvcc::PackCaptionBlock(t.data(), t.size(), 25, 1, mvcc::PairChoice::kKeepAll, block.data(), &flags);
  block.resize(size_t(n > 0 ? n : 0));
  return block;
}

// CDP packets of the source frames come out as caption SEI on their own pictures, also when captions
// begin after the first frame, through B-frame reordering and the final flush, at 25 and 29.97.
TEST(X264Convert10, CaptionsComeOutOnTheirPictures) {
  for (auto [num, den] : std::vector<std::pair<uint32_t, uint32_t>>{{25, 1}, {30000, 1001}}) {
    SCOPED_TRACE(std::to_string(num) + "/" + std::to_string(den));
    CodecPtr c = MakeCodec(Code("a264"), {1280, 720, false, num, den}, kUyvy);
    const int first_captioned = 2;
    const Encoded e = Encode(c.get(), kUyvy, 1280, 720, 8, 100, [&](int i) {
      return i >= first_captioned ? Block(i) : std::vector<uint8_t>();
    });
    ASSERT_EQ(0u, e.result);
    const mvtest::AvDecodeResult d = Decode(e);
    ASSERT_TRUE(d.clean());
    ASSERT_EQ(8u, d.frames.size());
    for (int i = 0; i < 8; ++i) {
      if (i < first_captioned) {
        EXPECT_TRUE(d.frames[size_t(i)].a53Captions.empty()) << i;
      } else {
        EXPECT_EQ(Triplets(i), d.frames[size_t(i)].a53Captions) << i;
      }
    }
    EXPECT_EQ(0u, d_ListCount(dynamic_cast<Ch264x264Codec10*>(c.get())->caption_list()));
  }
  // The class codes carry them too.
  CodecPtr c = MakeCodec(Code("ai52"), {1920, 1080, false, 25, 1}, kV210);
  const Encoded e = Encode(c.get(), kV210, 1920, 1080, 2, 0, Block);
  const mvtest::AvDecodeResult d = Decode(e);
  ASSERT_EQ(2u, d.frames.size());
  EXPECT_EQ(Triplets(1), d.frames[1].a53Captions);
  // Switched off by "EnableCCInsert".
  uint32_t off = 0;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\H264", "EnableCCInsert", &off, 1);
  CodecPtr quiet = MakeCodec(Code("a264"), {1280, 720, false, 25, 1}, kUyvy);
  const Encoded q = Encode(quiet.get(), kUyvy, 1280, 720, 2, 0, Block);
  off = 1;
  kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\H264", "EnableCCInsert", &off, 1);
  const mvtest::AvDecodeResult dq = Decode(q);
  ASSERT_EQ(2u, dq.frames.size());
  EXPECT_TRUE(dq.frames[0].a53Captions.empty());
}

TEST(X264Convert10, CheckCaptionPacket) {
  auto c = std::unique_ptr<CCodec, CodecCloser>(OpenCodec(Code("a264")));
  auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
  std::vector<uint8_t> block = Block(3);
  const uint32_t count = block[6];
  ASSERT_EQ(block.size(), count + 7);
  for (uint16_t expected_counter : {0, 1, 2}) {
    std::vector<uint8_t> p = block;
    uint32_t size = 0;
    ASSERT_EQ(0u, k->CheckCaptionPacket(p.data(), uint32_t(p.size()), &size));
    EXPECT_EQ(count + 7, size);
    // The counter low byte first, in header and footer; the checksum closes the CDP.
    EXPECT_EQ(expected_counter & 0xFF, p[12]);
    EXPECT_EQ(expected_counter >> 8, p[13]);
    EXPECT_EQ(p[12], p[count + 4]);
    EXPECT_EQ(p[13], p[count + 5]);
    uint32_t sum = 0;
    for (uint32_t i = 7; i < count + 7; ++i) sum += p[i];
    EXPECT_EQ(0u, sum & 0xFF);
    // Only those bytes change.
    for (size_t i = 0; i < p.size(); ++i)
      if (i != 12 && i != 13 && i != count + 4 && i != count + 5 && i != count + 6) {
        EXPECT_EQ(block[i], p[i]) << i;
      }
  }
  uint32_t size = 0;
  EXPECT_EQ(0u, k->CheckCaptionPacket(block.data(), 0, &size));
  // Bad packets: a wrong start, a count that runs past the packet or the entry.
  struct Bad {
    size_t at;
    uint8_t value;
  };
  for (Bad b : std::vector<Bad>{{4, 0x62}, {5, 0x02}, {7, 0x97}, {8, 0x68}, {9, 0x10}, {6, 0xF0}, {6, 0x05}}) {
    std::vector<uint8_t> p = block;
    p[b.at] = b.value;
    if (b.at == 6) p[9] = b.value;  // a count that agrees with itself but not with the packet
    const std::vector<uint8_t> before = p;
    LogCapture log;
    EXPECT_EQ(0xFFFFFFFFu, k->CheckCaptionPacket(p.data(), uint32_t(p.size()), &size)) << b.at;
    EXPECT_TRUE(log.Has("ERROR: mfcc, bad start or size 0x")) << b.at;
    EXPECT_EQ(before, p);
  }
  // A count inside a long packet but past a caption entry's 256 bytes.
  std::vector<uint8_t> longer(400, 0);
  std::memcpy(longer.data(), block.data(), block.size());
  longer[6] = longer[9] = 0xFA;
  EXPECT_EQ(0xFFFFFFFFu, k->CheckCaptionPacket(longer.data(), uint32_t(longer.size()), &size));
  // Shorter than the header.
  EXPECT_EQ(0xFFFFFFFFu, k->CheckCaptionPacket(block.data(), 8, &size));
}

TEST(X264Convert10, AnOversizedCaptionPacketIsCut) {
  CodecPtr c = MakeCodec(Code("a264"), {320, 240, false, 25, 1}, kUyvy);
  std::vector<uint8_t> block = Block(1);
  block.resize(300, 0);
  LogCapture log;
  const Encoded e = Encode(c.get(), kUyvy, 320, 240, 1, 0, [&](int) { return block; });
  ASSERT_EQ(0u, e.result);
  EXPECT_TRUE(log.Has("Truncating oversized H.264 CC data from 300 to 256 bytes"));
  // The cut packet still holds its CDP, which goes in.
  const mvtest::AvDecodeResult d = Decode(e);
  ASSERT_EQ(1u, d.frames.size());
  EXPECT_EQ(Triplets(1), d.frames[0].a53Captions);
}

// ---------------------------------------------------------------------------------------------------
// The NAL filter of the XAVC codes, on x264's own output with HRD.

TEST(X264Convert10, TheXavcFilterDropsTheTimingSeiAndKeepsTheirDelays) {
  CodecPtr c = MakeCodec(Code("a264"), {640, 480, false, 25, 1}, kV210);
  auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
  x264_param_t p;
  x264_param_default_preset(&p, "ultrafast", nullptr);
  p.i_bitdepth = 10;
  p.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  p.i_width = 640, p.i_height = 480;
  p.i_fps_num = 25, p.i_fps_den = 1;
  p.i_nal_hrd = X264_NAL_HRD_VBR;
  p.rc.i_rc_method = X264_RC_ABR;
  p.rc.i_bitrate = 4000, p.rc.i_vbv_max_bitrate = 4000, p.rc.i_vbv_buffer_size = 2000;
  p.i_log_level = X264_LOG_NONE;
  x264_t* enc = x264_encoder_open(&p);
  ASSERT_NE(nullptr, enc);
  const std::vector<uint8_t> pixels = HostFrame(kV210, 640, 480, 0);
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = p.i_csp;
  in.img.i_plane = 1;
  in.img.i_stride[0] = int(PixconvV210Pitch(640));
  in.img.plane[0] = const_cast<uint8_t*>(pixels.data());
  x264_nal_t* nals = nullptr;
  int count = 0;
  int r = x264_encoder_encode(enc, &nals, &count, &in, &out);
  while (r == 0 && x264_encoder_delayed_frames(enc) > 0) r = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
  ASSERT_GT(r, 0);
  // What x264 wrote, read independently.
  std::vector<uint8_t> whole;
  for (int i = 0; i < count; ++i) whole.insert(whole.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  ASSERT_TRUE(Has(UnitTypes(whole), 600));
  ASSERT_TRUE(Has(UnitTypes(whole), 601));
  mvps::H264Sps sps;
  ASSERT_TRUE(FirstSps(whole, &sps));
  ASSERT_TRUE(sps.vui.nalHrdPresent);
  uint32_t initial = 0, initial_offset = 0, cpb = 0, dpb = 0;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(whole.data(), whole.size())) {
    if (mvps::H264NalType(whole[u.offset]) != 6) continue;
    std::vector<uint8_t> rbsp;
    for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(whole.data() + u.offset, u.length, 1, &rbsp)) {
      mvps::BitReader br(rbsp.data() + m.rbspOffset, m.size);
      const int len = sps.vui.nalHrd.initialCpbRemovalDelayLengthMinus1 + 1;
      if (m.type == 0) {
        br.Ue();
        initial = br.Bits(len);
        initial_offset = br.Bits(len);
      } else if (m.type == 1) {
        cpb = br.Bits(sps.vui.nalHrd.cpbRemovalDelayLengthMinus1 + 1);
        dpb = br.Bits(sps.vui.nalHrd.dpbOutputDelayLengthMinus1 + 1);
      }
    }
  }
  ASSERT_NE(0u, initial);
  Destination dst;
  dst.frame->data_length = 0;
  ASSERT_EQ(0u, k->AppendNalUnits(nals, count, dst.frame, true));
  const std::vector<int> types = UnitTypes(dst.data());
  EXPECT_FALSE(Has(types, 600));
  EXPECT_FALSE(Has(types, 601));
  EXPECT_FALSE(Has(types, 7));  // XAVC leaves the parameter sets to the completion
  EXPECT_FALSE(Has(types, 9));
  EXPECT_TRUE(Has(types, 5));
  EXPECT_EQ(initial, k->hrd_delays().initial_cpb_removal_delay);
  EXPECT_EQ(initial_offset, k->hrd_delays().initial_cpb_removal_delay_offset);
  EXPECT_EQ(cpb, k->hrd_delays().cpb_removal_delay);
  EXPECT_EQ(dpb, k->hrd_delays().dpb_output_delay);
  // Outside XAVC the same units stay as x264 wrote them.
  Destination plain;
  plain.frame->data_length = 0;
  ASSERT_EQ(0u, k->AppendNalUnits(nals, count, plain.frame, false));
  EXPECT_TRUE(Has(UnitTypes(plain.data()), 600));
  EXPECT_TRUE(Has(UnitTypes(plain.data()), 601));
  x264_encoder_close(enc);
}

// Parameter sets of impossible sizes are refused.
TEST(X264Convert10, ParameterSetsOfImpossibleSize) {
  for (int type : {7, 8}) {
    CodecPtr c = MakeCodec(Code("a264"), {640, 480, false, 25, 1}, kV210);
    auto* k = dynamic_cast<Ch264x264Codec10*>(c.get());
    if (type == 8) {
      const uint8_t sps[] = {0, 0, 0, 1, 0x67, 0x7A, 0x00, 0x1E, 0xF4};
      x264_nal_t n{};
      n.i_type = 7, n.p_payload = const_cast<uint8_t*>(sps), n.i_payload = sizeof sps;
      Destination d;
      d.frame->data_length = 0;
      ASSERT_EQ(0u, k->AppendNalUnits(&n, 1, d.frame, false));
    }
    for (uint32_t length : {4u, 5806u}) {
      std::vector<uint8_t> unit(length, 0x55);
      unit[0] = unit[1] = unit[2] = 0, unit[3] = 1;
      if (length > 4) unit[4] = uint8_t(type == 7 ? 0x67 : 0x68);
      x264_nal_t n{};
      n.i_type = type, n.p_payload = unit.data(), n.i_payload = int(length);
      Destination d;
      d.frame->data_length = 0;
      LogCapture log;
      EXPECT_EQ(0xFFFFFFFFu, k->AppendNalUnits(&n, 1, d.frame, false)) << type << " " << length;
      EXPECT_TRUE(log.Has(type == 7 ? "Invalid x264 SPS payload size" : "Invalid x264 PPS payload size"));
    }
  }
}

}  // namespace
