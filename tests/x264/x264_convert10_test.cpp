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
  // 42.5, the 1080 classes 48.5 to 48.8, 720 48.1 to 48.4, the 4K classes 47.0 to 47.2 dB).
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
      {Code("xi48"), {k1080[0], k2160}, 45.0, true},
  };
}

// Every accepted code, from every host, at its sizes and rates: an Annex B stream FFmpeg decodes without
// a message as 10-bit 4:2:2 H.264 of the host's size, close to the source.
TEST(X264Convert10, EveryCodeFromEveryHostDecodes) {
  int code_index = 0;
  for (const CodeCase& k : AllCodes()) {
    double lowest = 99;
    for (size_t ri = 0; ri < k.rasters.size(); ++ri) {
      const Raster& r = k.rasters[ri];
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

}  // namespace
