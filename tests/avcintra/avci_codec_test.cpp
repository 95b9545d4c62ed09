// AVC-Intra through the exported interface: compressing from every host kind at the classes' rasters
// and rates gives frames FFmpeg decodes cleanly as High 4:2:2 Intra 10-bit, each opened by the first
// frame's header, at the classes' constant sizes, equal to libx264 called directly; decompressing them
// gives FFmpeg's pictures (exactly in v210, within a code of libswscale in 8-bit and RGB hosts); frames
// without headers, skipped frame numbers, drains and damaged frames behave.
// GCC 12 reports a false free-nonheap-object on inlined vector code here.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include <gtest/gtest.h>

#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/pixconv/pixconv.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/uncompressed/codec_harness.h"

using dnxtest::Fcc;
using dnxtest::HostPicture;
using dnxtest::kHost2vuy;
using dnxtest::kHostRgb;
using dnxtest::kHostV210;
using unctest::Codec;
using unctest::Frame;
using unctest::LogCapture;

namespace {

constexpr uint32_t kHostYuy2 = 0x32595559;

struct Format {
  const char* fourcc;
  int w, h;
  uint32_t num, den;
  bool interlaced;
  uint32_t frame_bytes;  // header included
};

// x264's AVC-Intra frames as the class writes them (classes 300 and 480 with the PPS within 512 bytes).
const Format kAi1q{"ai1q", 1280, 720, 50, 1, false, 284672};
const Format kAi1p{"ai1p", 1280, 720, 60000, 1001, false, 236544};
const Format kAi2q{"ai2q", 1280, 720, 50, 1, false, 572416};
const Format kAi2p{"ai2p", 1280, 720, 60000, 1001, false, 476672};
const Format kAi12{"ai12", 1920, 1080, 25, 1, false, 568832};
const Format kAi16{"ai16", 1920, 1080, 30000, 1001, true, 472576};
const Format kAi25{"ai25", 1920, 1080, 25, 1, true, 1144320};
const Format kXi30{"xi30", 3840, 2160, 25, 1, false, 1250816};
const Format kXi48{"xi48", 4096, 2160, 25, 1, false, 2000384};

HostPicture Picture(uint32_t host, int w, int h, uint32_t seed) {
  if (host != kHostYuy2) return dnxtest::MakeHostPicture(host, w, h, seed);
  HostPicture p = dnxtest::MakeHostPicture(kHost2vuy, w, h, seed);
  std::vector<uint8_t> yuy2(p.bytes.size());
  const int row = int(PixconvRowBytes422_8(w));
  cycbcr_uyvy_to_yuy2(yuy2.data(), p.bytes.data(), w, h, row, row);
  p.bytes = yuy2;
  p.host = kHostYuy2;
  return p;
}

Codec* OpenCompressor(const Format& f, uint32_t host) {
  auto* c = new Codec(1, Fcc(*reinterpret_cast<const char(*)[5]>(f.fourcc)));
  if (!*c) return c;
  c->Size(f.w, f.h);
  c->Set(MV_ITEM_RATE_NUMERATOR, f.num);
  c->Set(MV_ITEM_RATE_DENOMINATOR, f.den);
  c->Space(host);
  return c;
}

// Compresses `frames` pictures (seeds 1..frames) of a host kind; the frames, or empty on a failure.
std::vector<std::vector<uint8_t>> Compress(const Format& f, uint32_t host, int frames,
                                           std::vector<HostPicture>* sources = nullptr) {
  std::vector<std::vector<uint8_t>> out;
  std::unique_ptr<Codec> c(OpenCompressor(f, host));
  EXPECT_TRUE(*c);
  if (!*c) return out;
  for (int i = 0; i < frames; ++i) {
    HostPicture pic = Picture(host, f.w, f.h, uint32_t(i + 1));
    Frame src(pic.bytes);
    src.frame.header.frame_number = uint32_t(i);
    Frame dst(f.frame_bytes + 65536);
    const uint32_t r = c->Convert(&src, &dst);
    EXPECT_EQ(0u, r) << f.fourcc << " frame " << i;
    if (r != 0) return {};
    out.push_back(dst.data());
    if (sources) sources->push_back(std::move(pic));
  }
  return out;
}

// The v210 frames of a format, made once per test program.
const std::vector<std::vector<uint8_t>>& Stream(const Format& f, int frames) {
  static std::map<std::string, std::vector<std::vector<uint8_t>>> cache;
  auto& s = cache[f.fourcc];
  if (s.size() < size_t(frames)) s = Compress(f, kHostV210, frames);
  return s;
}

// The 2K / 4K classes run as a test of their own (MVTEST_AVCI_PART=uhd), the rest without them, so that
// the two run side by side.
bool UhdPart() {
  const char* p = std::getenv("MVTEST_AVCI_PART");
  return p && std::string(p) == "uhd";
}
bool SkipHere(int height) {
  const char* p = std::getenv("MVTEST_AVCI_PART");
  if (!p) return false;
  return (height >= 2160) != UhdPart();
}

bool HighIntra422(const std::vector<uint8_t>& frame) {
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(frame.data(), std::min<size_t>(frame.size(), 512))) {
    if (mvps::H264NalType(frame[u.offset]) != 7) continue;
    mvps::H264Sps sps;
    if (!mvps::ReadH264Sps(frame.data() + u.offset, u.length, &sps)) return false;
    return sps.profileIdc == 122 && (sps.constraintFlags & 0x10) && sps.chromaFormatIdc == 2 &&
           sps.BitDepthLuma() == 10;
  }
  return false;
}

// Y, Cb, Cr planes of FFmpeg's decode, clipped as a v210 writer clips them.
void DecodedPlanes(const mvtest::AvDecodedFrame& d, std::vector<uint16_t> p[3], bool clip = true) {
  for (int c = 0; c < 3; ++c) {
    p[c] = d.plane[c];
    if (clip)
      for (auto& s : p[c]) s = std::clamp<uint16_t>(s, 4, 1019);
  }
}

struct EncodeCase {
  Format f;
  uint32_t host;
  int frames;
  double min_psnr;
};

class CompressEveryHost : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CompressEveryHost, FfmpegDecodesEveryFrameAtTheClassSize) {
  const EncodeCase& k = GetParam();
  if (SkipHere(k.f.h)) GTEST_SKIP();
  std::vector<HostPicture> sources;
  const auto frames = Compress(k.f, k.host, k.frames, &sources);
  ASSERT_EQ(size_t(k.frames), frames.size());
  const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("h264", frames);
  ASSERT_TRUE(ref.clean()) << ref.error << (ref.log.empty() ? "" : ref.log[0]);
  ASSERT_EQ(frames.size(), ref.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(k.f.frame_bytes, frames[i].size());
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].begin() + 512, frames[i].begin())) << "header";
    EXPECT_TRUE(HighIntra422(frames[i]));
    const mvtest::AvDecodedFrame& d = ref.frames[i];
    EXPECT_EQ("yuv422p10le", d.pixelFormat);
    EXPECT_EQ(k.f.w, d.width);
    EXPECT_EQ(k.f.h, d.height);
    EXPECT_EQ(k.f.interlaced, d.interlaced);
    if (k.f.interlaced) {
      EXPECT_TRUE(d.topFieldFirst);
    }
    // Against what the encoder was given: the host picture as v210.
    std::vector<uint16_t> want[3], got[3];
    if (k.host == kHostV210) {
      for (int c = 0; c < 3; ++c) want[c] = sources[i].plane[c];
    } else {
      std::vector<uint8_t> v210(size_t(PixconvV210Pitch(k.f.w)) * k.f.h);
      const int row = int(PixconvV210Pitch(k.f.w));
      const uint8_t* s = sources[i].bytes.data();
      if (k.host == kHost2vuy) cycbcr_uyvy_to_012v(v210.data(), s, k.f.w, k.f.h, row, int(PixconvRowBytes422_8(k.f.w)));
      else if (k.host == kHostYuy2) cycbcr_yuy2_to_012v(v210.data(), s, k.f.w, k.f.h, row, int(PixconvRowBytes422_8(k.f.w)));
      else cycbcr_RGB32_to_012v(v210.data(), s, k.f.w, k.f.h, row, k.f.w * 4, kMatrixBT709, 0);
      dnxtest::HostToPlanes(kHostV210, v210.data(), k.f.w, k.f.h, want);
    }
    DecodedPlanes(d, got, false);
    const double psnr = dnxtest::PlanesPsnr(want, got, 10);
    std::printf("%s %dx%d host %08X frame %zu: %.2f dB\n", k.f.fourcc, k.f.w, k.f.h, k.host, i, psnr);
    EXPECT_GE(psnr, k.min_psnr);
  }
}

const EncodeCase kEncodeCases[] = {
    {kAi1q, kHostV210, 2, 40}, {kAi1q, kHost2vuy, 1, 40}, {kAi1q, kHostYuy2, 1, 40}, {kAi1q, kHostRgb, 1, 40},
    {kAi1p, kHostV210, 2, 40}, {kAi2q, kHost2vuy, 1, 42}, {kAi2p, kHostV210, 2, 42}, {kAi12, kHostV210, 1, 40},
    {kAi16, kHostRgb, 1, 40},  {kAi25, kHostYuy2, 1, 42},
};
INSTANTIATE_TEST_SUITE_P(AvcIntra, CompressEveryHost, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) {
                           return std::string(i.param.f.fourcc) + "_" + std::to_string(i.index);
                         });

// The frames equal libx264's own, called with the same settings (the 512-byte header, then the access
// unit, for classes 100 and 200).
std::vector<uint8_t> X264Direct(const Format& f, int avc_class, const std::vector<uint8_t>& v210) {
  x264_param_t p;
  x264_param_default(&p);
  p.i_log_level = X264_LOG_NONE;
  p.i_width = f.w;
  p.i_height = f.h;
  p.i_csp = X264_CSP_V210;
  p.i_bitdepth = 10;
  p.i_fps_num = f.num;
  p.i_fps_den = f.den;
  p.i_timebase_num = f.den;
  p.i_timebase_den = f.num;
  p.b_interlaced = f.interlaced;
  p.b_tff = 1;
  p.i_avcintra_class = avc_class;
  p.vui.i_colorprim = p.vui.i_transfer = p.vui.i_colmatrix = 1;
  p.i_threads = 8;
  p.b_sliced_threads = 1;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  x264_t* e = x264_encoder_open(&p);
  if (!e) return {};
  x264_picture_t pic, out;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  pic.img.i_plane = 1;
  pic.img.i_stride[0] = int(PixconvV210Pitch(f.w));
  pic.img.plane[0] = const_cast<uint8_t*>(v210.data());
  pic.i_type = X264_TYPE_IDR;
  x264_nal_t* nals = nullptr;
  int n = 0;
  const int size = x264_encoder_encode(e, &nals, &n, &pic, &out);
  std::vector<uint8_t> frame;
  if (size > 0) frame.assign(nals[0].p_payload, nals[0].p_payload + size);
  x264_encoder_close(e);
  return frame;
}

TEST(CompressAvcIntra, FramesEqualLibx264Direct) {
  if (SkipHere(720)) GTEST_SKIP();
  for (const auto& [f, avc_class] : {std::pair{kAi1q, 100}, std::pair{kAi2p, 200}}) {
    SCOPED_TRACE(f.fourcc);
    const HostPicture pic = dnxtest::MakeHostPicture(kHostV210, f.w, f.h, 1);
    const auto ours = Stream(f, 1);
    ASSERT_FALSE(ours.empty());
    const std::vector<uint8_t> direct = X264Direct(f, avc_class, pic.bytes);
    ASSERT_EQ(direct.size(), ours[0].size());
    // libx264's sliced threads do not repeat their bits from run to run (two direct runs differ too), so
    // the frames are compared by layout and picture: the same header, the same units up to the first
    // slice, the same number of slices, and the same quality.
    EXPECT_TRUE(std::equal(direct.begin(), direct.begin() + 512, ours[0].begin()));
    auto layout = [](const std::vector<uint8_t>& fr) {
      std::vector<std::pair<uint32_t, int>> units;
      int slices = 0;
      for (const mvps::NalUnit& u : mvps::ScanAnnexB(fr.data(), fr.size())) {
        const int type = mvps::H264NalType(fr[u.offset]);
        if (type == 5) ++slices;
        else if (slices == 0) units.emplace_back(u.offset, type);
      }
      return std::pair{units, slices};
    };
    EXPECT_EQ(layout(direct), layout(ours[0]));
    double psnr[2];
    for (int i = 0; i < 2; ++i) {
      const auto& fr = i ? ours[0] : direct;
      const mvtest::AvDecodeResult d = mvtest::DecodeOneWithLibavcodec("h264", fr.data(), fr.size());
      ASSERT_EQ(1u, d.frames.size());
      std::vector<uint16_t> got[3];
      DecodedPlanes(d.frames[0], got, false);
      psnr[i] = dnxtest::PlanesPsnr(pic.plane, got, 10);
    }
    std::printf("%s: x264 direct %.3f dB, ours %.3f dB\n", f.fourcc, psnr[0], psnr[1]);
    // Sliced threads move slice-level decisions from run to run: direct runs spread by about 0.15 dB.
    EXPECT_NEAR(psnr[0], psnr[1], 0.3);
  }
}

TEST(CompressAvcIntra, UhdClassesAtTheirSizes) {
  if (SkipHere(2160)) GTEST_SKIP();
  for (const Format& f : {kXi30, kXi48}) {
    SCOPED_TRACE(f.fourcc);
    const auto& frames = Stream(f, 1);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(f.frame_bytes, frames[0].size());
    EXPECT_TRUE(HighIntra422(frames[0]));
    const mvtest::AvDecodeResult ref = mvtest::DecodeWithLibavcodec("h264", frames);
    ASSERT_TRUE(ref.clean()) << ref.error;
    ASSERT_EQ(1u, ref.frames.size());
    EXPECT_EQ(f.w, ref.frames[0].width);
    EXPECT_EQ(f.h, ref.frames[0].height);
    std::vector<uint16_t> got[3];
    DecodedPlanes(ref.frames[0], got, false);
    const HostPicture pic = dnxtest::MakeHostPicture(kHostV210, f.w, f.h, 1);
    const double psnr = dnxtest::PlanesPsnr(pic.plane, got, 10);
    std::printf("%s %dx%d: %.2f dB\n", f.fourcc, f.w, f.h, psnr);
    EXPECT_GE(psnr, 42.0);
  }
}

TEST(CompressAvcIntra, RefusalsAndShortDestinations) {
  if (SkipHere(720)) GTEST_SKIP();
  // 16-bit RGB hosts have no conversion into the encoder.
  {
    std::unique_ptr<Codec> c(OpenCompressor(kAi1q, 0x42473634));
    Frame src(size_t(1280) * 720 * 8), dst(kAi1q.frame_bytes);
    EXPECT_NE(0u, c->Convert(&src, &dst));
    EXPECT_EQ(0u, dst.length());
  }
  // A raster or rate without a format code, and one libx264 cannot make (class 300 at 2048).
  for (const auto& [fourcc, w, h, num, den] :
       {std::tuple{"ai12", 1920, 1080, 31u, 1u}, std::tuple{"xi30", 2048, 1080, 25u, 1u},
        std::tuple{"ai2p", 1280, 720, 120u, 1u}}) {
    SCOPED_TRACE(fourcc);
    Format f{fourcc, w, h, num, den, false, 0};
    std::unique_ptr<Codec> c(OpenCompressor(f, kHostV210));
    HostPicture pic = dnxtest::MakeHostPicture(kHostV210, w, h, 1);
    Frame src(pic.bytes), dst(4 << 20);
    EXPECT_NE(0u, c->Convert(&src, &dst));
    EXPECT_EQ(0u, dst.length());
  }
  // A destination smaller than header plus frame: refused, nothing written past it.
  {
    std::unique_ptr<Codec> c(OpenCompressor(kAi1q, kHostV210));
    HostPicture pic = dnxtest::MakeHostPicture(kHostV210, 1280, 720, 1);
    Frame src(pic.bytes);
    std::vector<uint8_t> guard(kAi1q.frame_bytes + 4096, 0xEE);
    Frame dst(kAi1q.frame_bytes - 1);
    dst.bytes = std::vector<uint8_t>(guard.size(), 0xEE);
    dst.frame.buffer = dst.bytes.data();
    dst.frame.buffer_size = kAi1q.frame_bytes - 1;
    EXPECT_NE(0u, c->Convert(&src, &dst.frame));
    for (size_t i = kAi1q.frame_bytes - 1; i < dst.bytes.size(); ++i) ASSERT_EQ(0xEE, dst.bytes[i]) << i;
    // The same codec then codes a frame into a destination that holds it.
    Frame ok(kAi1q.frame_bytes);
    src.frame.header.frame_number = 1;
    EXPECT_EQ(0u, c->Convert(&src, &ok));
    EXPECT_EQ(kAi1q.frame_bytes, ok.length());
    // A source shorter than its picture.
    Frame shortsrc(std::vector<uint8_t>(pic.bytes.begin(), pic.bytes.begin() + 1000));
    EXPECT_NE(0u, c->Convert(&shortsrc, &ok));
  }
}

// The listing through the exports: the fifteen entries in the five modes, and in other modes nothing of
// ours, with the codecs after this one still listed.
TEST(ListAvcIntra, ThroughCodecInfo) {
  if (SkipHere(720)) GTEST_SKIP();
  for (uint32_t mode : {2u, 73u, 163u, 164u, 198u, 0u, 1u, 3u}) {
    SCOPED_TRACE(mode);
    int ours = 0;
    bool after = false;
    for (uint32_t i = 0; i < 100000; ++i) {
      char name[MV_CODEC_NAME_MAX] = "", description[MV_CODEC_DESCRIPTION_MAX] = "";
      uint32_t caps = 0, caps2 = 0;
      const uint32_t f = codecInfo(mode, i, name, description, &caps, &caps2);
      if (f == 0xFFFFFFFFu) break;
      // The 10-bit x264 class lists AVC-Intra 100 names too (capabilities 0x10000021): not ours.
      if (std::string(name).rfind("AVCi-", 0) == 0 && caps != 0x10000021u) {
        ++ours;
        EXPECT_EQ(0x10000023u, caps);
      } else if (ours) {
        after = true;
      }
    }
    const bool listed = mode == 2 || mode == 73 || mode == 163 || mode == 164 || mode == 198;
    EXPECT_EQ(listed ? 15 : 0, ours);
    if (mode == 2) {
      EXPECT_TRUE(after) << "the codecs after this one are listed";
    }
  }
}

// --- Decoding ---

Codec* OpenDecompressor(const char* fourcc, const Format& f, uint32_t host) {
  auto* c = new Codec(0, Fcc(*reinterpret_cast<const char(*)[5]>(fourcc)));
  if (!*c) return c;
  c->Size(f.w, f.h);
  c->Set(MV_ITEM_RATE_NUMERATOR, f.num);
  c->Set(MV_ITEM_RATE_DENOMINATOR, f.den);
  c->Space(host);
  return c;
}

int64_t HostBytes(uint32_t host, int w, int h) {
  if (host == kHostV210) return PixconvV210Pitch(w) * h;
  if (host == kHost2vuy || host == kHostYuy2) return PixconvRowBytes422_8(w) * h;
  if (host == 0) return int64_t(w) * h * 4;
  if (host == 0x42473438 || host == 0x52473438) return int64_t(w) * h * 6;
  return int64_t(w) * h * 8;
}

std::vector<uint8_t> Decompress(Codec& c, const std::vector<uint8_t>& frame, uint32_t number, uint32_t host, int w,
                                int h, uint32_t* result) {
  Frame src(frame);
  src.frame.header.frame_number = number;
  Frame dst(size_t(HostBytes(host, w, h)));
  *result = c.Convert(&src, &dst);
  return dst.data();
}

int MaxDiff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  if (a.size() != b.size()) return 1 << 20;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

struct DecodeCase {
  const char* decoder_fourcc;
  Format f;
};

class DecompressX264Frames : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecompressX264Frames, IntoV210And8BitHosts) {
  const DecodeCase& k = GetParam();
  if (SkipHere(k.f.h)) GTEST_SKIP();
  const Format& f = k.f;
  const auto& frames = Stream(f, 1);
  ASSERT_FALSE(frames.empty());
  const mvtest::AvDecodeResult ref = mvtest::DecodeOneWithLibavcodec("h264", frames[0].data(), frames[0].size());
  ASSERT_EQ(1u, ref.frames.size());
  const mvtest::AvDecodedFrame& d = ref.frames[0];
  // v210: FFmpeg's samples, in standard v210 rows.
  {
    std::unique_ptr<Codec> c(OpenDecompressor(k.decoder_fourcc, f, kHostV210));
    ASSERT_TRUE(*c);
    uint32_t r = 1;
    const auto v210 = Decompress(*c, frames[0], 0, kHostV210, f.w, f.h, &r);
    ASSERT_EQ(0u, r);
    ASSERT_EQ(size_t(PixconvV210Pitch(f.w) * f.h), v210.size());
    std::vector<uint16_t> got[3], want[3];
    dnxtest::HostToPlanes(kHostV210, v210.data(), f.w, f.h, got);
    DecodedPlanes(d, want);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(0, MaxDiff(got[p], want[p])) << "plane " << p;
  }
  // 2vuy and YUY2: within one code of libswscale's 8-bit packing of FFmpeg's decode.
  mvtest::SwsPicture in(AV_PIX_FMT_YUV422P10LE, f.w, f.h);
  for (int p = 0; p < 3; ++p) std::memcpy(in.data(p), d.plane[p].data(), d.plane[p].size() * 2);
  for (uint32_t host : {kHost2vuy, kHostYuy2}) {
    SCOPED_TRACE(host == kHost2vuy ? "2vuy" : "YUY2");
    const AVPixelFormat pf = host == kHost2vuy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    mvtest::SwsPicture out(pf, f.w, f.h);
    mvtest::SwsConverter(AV_PIX_FMT_YUV422P10LE, pf, f.w, f.h, kMatrixBT709).Run(in, out);
    std::unique_ptr<Codec> c(OpenDecompressor(k.decoder_fourcc, f, host));
    uint32_t r = 1;
    const auto got = Decompress(*c, frames[0], 0, host, f.w, f.h, &r);
    ASSERT_EQ(0u, r);
    ASSERT_EQ(size_t(HostBytes(host, f.w, f.h)), got.size());
    int worst = 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w * 2; ++x)
        worst = std::max(worst, std::abs(int(got[size_t(y) * f.w * 2 + x]) - int(out.plane[0][size_t(y) * out.stride[0] + x])));
    EXPECT_LE(worst, 1);
  }
}

const DecodeCase kDecodeCases[] = {{"avc4", kAi1q}, {"avLT", kAi2p}, {"xi30", kAi16},
                                   {"avc4", kXi30}, {"xi48", kXi48}};
INSTANTIATE_TEST_SUITE_P(AvcIntra, DecompressX264Frames, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& i) {
                           return std::string(i.param.decoder_fourcc) + "_" + i.param.f.fourcc;
                         });

TEST(DecompressAvcIntra, RgbHostsWithinToleranceOfLibswscale) {
  if (SkipHere(720)) GTEST_SKIP();
  const Format& f = kAi1q;
  const auto& frames = Stream(f, 1);
  const mvtest::AvDecodeResult ref = mvtest::DecodeOneWithLibavcodec("h264", frames[0].data(), frames[0].size());
  ASSERT_EQ(1u, ref.frames.size());
  mvtest::SwsPicture in(AV_PIX_FMT_YUV422P10LE, f.w, f.h);
  for (int p = 0; p < 3; ++p) std::memcpy(in.data(p), ref.frames[0].plane[p].data(), ref.frames[0].plane[p].size() * 2);
  mvtest::SwsPicture rgb64(AV_PIX_FMT_RGBA64LE, f.w, f.h), bgra(AV_PIX_FMT_BGRA, f.w, f.h);
  mvtest::SwsConverter(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_RGBA64LE, f.w, f.h, kMatrixBT709).Run(in, rgb64);
  mvtest::SwsConverter(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_BGRA, f.w, f.h, kMatrixBT709).Run(in, bgra);
  auto at = [&](int x, int y, int c) {
    const uint8_t* p = &rgb64.plane[0][size_t(y) * rgb64.stride[0] + size_t(x) * 8 + 2 * c];
    return int(p[0] | (p[1] << 8));
  };
  struct Host {
    uint32_t fourcc;
    int px;
    int idx[4];  // word of R, G, B, A
  };
  const Host hosts[] = {{0x42473634, 8, {2, 1, 0, 3}}, {0x41423634, 8, {3, 2, 1, 0}}, {0x41523634, 8, {1, 2, 3, 0}},
                        {0x52473634, 8, {0, 1, 2, 3}}, {0x42473438, 6, {2, 1, 0, -1}}, {0x52473438, 6, {0, 1, 2, -1}}};
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.fourcc);
    std::unique_ptr<Codec> c(OpenDecompressor("avc4", f, host.fourcc));
    uint32_t r = 1;
    const auto got = Decompress(*c, frames[0], 0, host.fourcc, f.w, f.h, &r);
    ASSERT_EQ(0u, r);
    ASSERT_EQ(size_t(f.w) * f.h * host.px, got.size());
    int worst = 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x)
        for (int k = 0; k < 4; ++k) {
          if (host.idx[k] < 0) continue;
          const uint8_t* p = &got[(size_t(y) * f.w + x) * host.px + 2 * host.idx[k]];
          const int v = p[0] | (p[1] << 8);
          worst = std::max(worst, std::abs(v - (k == 3 ? 65535 : at(x, y, k))));
        }
    // 16-bit samples from 10-bit ones: within two 10-bit steps of libswscale.
    EXPECT_LE(worst, 4 * 64);
  }
  // 32-bit RGB.
  std::unique_ptr<Codec> c(OpenDecompressor("avc4", f, 0));
  uint32_t r = 1;
  const auto got = Decompress(*c, frames[0], 0, 0, f.w, f.h, &r);
  ASSERT_EQ(0u, r);
  int worst = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w * 4; ++x)
      worst = std::max(worst, std::abs(int(got[size_t(y) * f.w * 4 + x]) - int(bgra.plane[0][size_t(y) * bgra.stride[0] + x])));
  EXPECT_LE(worst, 2);
}

TEST(DecompressAvcIntra, FramesWithoutHeadersSkippedNumbersAndDrain) {
  if (SkipHere(720)) GTEST_SKIP();
  const Format& f = kAi1q;
  const auto& frames = Stream(f, 3);
  ASSERT_EQ(3u, frames.size());
  std::unique_ptr<Codec> whole(OpenDecompressor("avc4", f, kHostV210));
  std::unique_ptr<Codec> bare(OpenDecompressor("avc4", f, kHostV210));
  const uint32_t numbers[] = {0, 1, 2, 7, 8};
  const int order[] = {0, 1, 2, 0, 1};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& frame = frames[size_t(order[i])];
    const std::vector<uint8_t> stripped(frame.begin() + 512, frame.end());
    uint32_t r1 = 1, r2 = 1;
    const auto a = Decompress(*whole, frame, numbers[i], kHostV210, f.w, f.h, &r1);
    const auto b = Decompress(*bare, stripped, numbers[i], kHostV210, f.w, f.h, &r2);
    EXPECT_EQ(0u, r1);
    EXPECT_EQ(0u, r2);
    ASSERT_EQ(size_t(PixconvV210Pitch(f.w) * f.h), b.size());
    EXPECT_TRUE(a == b);
  }
  // The stored header goes in front of a headerless first frame in the codec's own buffer: the host's
  // frame (exactly as long as its data, no room in front or behind) is read, never written.
  {
    std::unique_ptr<Codec> fresh(OpenDecompressor("avc4", f, kHostV210));
    const std::vector<uint8_t> stripped(frames[1].begin() + 512, frames[1].end());
    Frame src(stripped);
    Frame out(size_t(HostBytes(kHostV210, f.w, f.h)));
    EXPECT_EQ(0u, fresh->Convert(&src, &out));
    EXPECT_EQ(size_t(PixconvV210Pitch(f.w) * f.h), out.length());
    EXPECT_TRUE(src.bytes == stripped);
    EXPECT_EQ(stripped.size(), src.length());
  }
  // An empty source drains: nothing is held back.
  Frame empty(0), dst(size_t(HostBytes(kHostV210, f.w, f.h)));
  empty.frame.header.frame_number = 9;
  EXPECT_EQ(0u, bare->Convert(&empty, &dst));
  EXPECT_EQ(0u, dst.length());
  // Frames after the drain decode again.
  uint32_t r = 1;
  const auto after = Decompress(*bare, frames[2], 10, kHostV210, f.w, f.h, &r);
  EXPECT_EQ(0u, r);
  EXPECT_EQ(size_t(PixconvV210Pitch(f.w) * f.h), after.size());
}

TEST(DecompressAvcIntra, DamagedAndOtherSizeFramesGiveErrors) {
  if (SkipHere(720)) GTEST_SKIP();
  const Format& f = kAi1q;
  const auto& frames = Stream(f, 1);
  const std::vector<uint8_t>& good = frames[0];
  const size_t picture = size_t(HostBytes(kHostV210, f.w, f.h));
  mvtest::Rng rng(5);
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t keep : {size_t(0), size_t(100), size_t(600), good.size() / 3, good.size() - 10}) {
    damaged.emplace_back(good.begin(), good.begin() + std::max<size_t>(keep, 1));
  }
  for (int k = 0; k < 6; ++k) {
    std::vector<uint8_t> bad = good;
    for (int j = 0; j < 200; ++j) bad[512 + rng.Below(uint32_t(bad.size() - 512))] = uint8_t(rng.Next());
    damaged.push_back(bad);
  }
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise) b = uint8_t(rng.Next());
  damaged.push_back(noise);
  // Frames without a whole slice (the first three and the noise) are errors. Damage inside slices is
  // concealed by libavcodec's slice-threaded decoder, which reports none: those give a picture or an error.
  const std::vector<bool> must_fail = {true, true, true, false, false, false, false, false, false, false, false, true};
  ASSERT_EQ(must_fail.size(), damaged.size());
  for (size_t i = 0; i < damaged.size(); ++i) {
    std::unique_ptr<Codec> c(OpenDecompressor("avc4", f, kHostV210));
    Frame src(damaged[i]);
    std::vector<uint8_t> bytes(picture + 4096, 0xEE);
    Frame dst(0);
    dst.bytes = bytes;
    dst.frame.buffer = dst.bytes.data();
    dst.frame.buffer_size = uint32_t(picture);
    const uint32_t r = c->Convert(&src, &dst.frame);
    if (must_fail[i]) {
      EXPECT_NE(0u, r) << i;
    }
    if (r == 0) {
      EXPECT_EQ(picture, dst.frame.data_length) << i;
    }
    for (size_t j = picture; j < dst.bytes.size(); ++j) ASSERT_EQ(0xEE, dst.bytes[j]) << i;
    if (r != 0) {
      EXPECT_EQ(0u, dst.frame.data_length) << i;
    }
  }
  // A 1080 frame in a codec set up for 720 lines, and a destination one byte short: errors, nothing past.
  {
    const auto& big = Stream(kAi12, 1);
    std::unique_ptr<Codec> c(OpenDecompressor("avc4", f, kHostV210));
    uint32_t r = 0;
    Decompress(*c, big[0], 0, kHostV210, f.w, f.h, &r);
    EXPECT_NE(0u, r);
  }
  {
    std::unique_ptr<Codec> c(OpenDecompressor("avc4", f, kHostV210));
    Frame src(good);
    std::vector<uint8_t> bytes(picture + 4096, 0xEE);
    Frame dst(0);
    dst.bytes = bytes;
    dst.frame.buffer = dst.bytes.data();
    dst.frame.buffer_size = uint32_t(picture - 1);
    EXPECT_NE(0u, c->Convert(&src, &dst.frame));
    for (size_t j = picture - 1; j < dst.bytes.size(); ++j) ASSERT_EQ(0xEE, dst.bytes[j]);
  }
}

}  // namespace
