// FFmpeg's DNxHD / DNxHR frames of every compression ID its encoder writes decode through the exported
// interface into 2vuy, v210 and 32-bit RGB: equal to FFmpeg's decode repacked where no matrix is involved,
// else within 1 code at 8 bits and 2 at 10 bits of FFmpeg's decode converted by libswscale with our matrix.
// Damaged frames give error codes.
// GCC 12 reports a false free-nonheap-object on inlined vector code here.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "mirovane/mirovane.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/uncompressed/codec_harness.h"

using namespace dnxtest;
using unctest::Codec;
using unctest::Frame;

namespace {

struct Source {
  const char* name;
  const char* pix_fmt;
  int w, h;
  int64_t rate;
  const char* profile;
  bool interlaced;
  uint32_t id;
};

const Source kSources[] = {
    {"1235", "yuv422p10le", 1920, 1080, 185000000, "dnxhd", false, 1235},
    {"1237", "yuv422p", 1920, 1080, 145000000, "dnxhd", false, 1237},
    {"1238", "yuv422p", 1920, 1080, 220000000, "dnxhd", false, 1238},
    {"1241", "yuv422p10le", 1920, 1080, 220000000, "dnxhd", true, 1241},
    {"1242", "yuv422p", 1920, 1080, 145000000, "dnxhd", true, 1242},
    {"1243", "yuv422p", 1920, 1080, 220000000, "dnxhd", true, 1243},
    {"1250", "yuv422p10le", 1280, 720, 220000000, "dnxhd", false, 1250},
    {"1251", "yuv422p", 1280, 720, 220000000, "dnxhd", false, 1251},
    {"1252", "yuv422p", 1280, 720, 145000000, "dnxhd", false, 1252},
    {"1253", "yuv422p", 1920, 1080, 36000000, "dnxhd", false, 1253},
    {"1270yuv", "yuv444p10le", 640, 360, 0, "dnxhr_444", false, 1270},
    {"1270rgb", "gbrp10le", 640, 360, 0, "dnxhr_444", false, 1270},
    {"1271", "yuv422p10le", 640, 362, 0, "dnxhr_hqx", false, 1271},
    // Frames of more than 68 macroblock rows have a longer header (its size at bytes 2-3).
    {"1271uhd", "yuv422p10le", 3840, 2160, 0, "dnxhr_hqx", false, 1271},
    {"1272", "yuv422p", 1000, 562, 0, "dnxhr_hq", false, 1272},
    {"1273", "yuv422p", 640, 360, 0, "dnxhr_sq", false, 1273},
    {"1274", "yuv422p", 640, 360, 0, "dnxhr_lb", false, 1274},
};

// Planes of a natural picture in the source's pixel format (FFmpeg's plane order).
void SourcePlanes(const Source& s, std::vector<uint16_t> out[3]) {
  const std::string f = s.pix_fmt;
  if (f == "gbrp10le") {
    const HostPicture rgb = MakeHostPicture(kHostRgb, s.w, s.h);
    const int order[3] = {1, 2, 0};
    for (int p = 0; p < 3; ++p) {
      out[p] = rgb.plane[order[p]];
      for (auto& v : out[p]) v = static_cast<uint16_t>(std::min(1023, (v * 257 + 32) >> 6));
    }
    return;
  }
  const HostPicture pic = MakeHostPicture(f == "yuv422p" ? kHost2vuy : kHostV210, s.w, s.h);
  for (int p = 0; p < 3; ++p) out[p] = pic.plane[p];
  if (f == "yuv444p10le") {
    const int cw = (s.w + 1) / 2;
    for (int p = 1; p < 3; ++p) {
      out[p].assign(size_t(s.w) * s.h, 0);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) out[p][size_t(y) * s.w + x] = pic.plane[p][size_t(y) * cw + x / 2];
    }
  }
}

std::vector<uint8_t> Decompress(uint32_t host, const std::vector<uint8_t>& frame, int w, int h, uint32_t* status) {
  Codec codec(0, Fcc("dnrh"));
  EXPECT_TRUE(codec);
  codec.Size(w, h);
  codec.Space(host);
  Frame src(frame);
  Frame dst(size_t(HostRow(host, w)) * h);
  *status = codec.Convert(&src, &dst);
  return dst.data();
}

// 10-bit samples of FFmpeg's decode as our 4:2:2 outputs carry them (4:4:4 chroma: the mean of each pair).
std::vector<uint16_t> To10(const std::vector<uint16_t>& v, int depth) {
  std::vector<uint16_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i)
    out[i] = depth == 8 ? uint16_t(std::clamp<int>(v[i], 1, 254) << 2) : uint16_t(std::clamp<int>(v[i], 4, 1019));
  return out;
}
std::vector<uint16_t> PairMean(const std::vector<uint16_t>& v, int w, int h) {
  const int cw = (w + 1) / 2;
  std::vector<uint16_t> out(size_t(cw) * h);
  for (int y = 0; y < h; ++y)
    for (int p = 0; p < cw; ++p) {
      const int a = v[size_t(y) * w + 2 * p], b = v[size_t(y) * w + std::min(2 * p + 1, w - 1)];
      out[size_t(y) * cw + p] = uint16_t((a + b + 1) >> 1);
    }
  return out;
}

int MaxDiff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

class DecompressFfmpegFrames : public ::testing::TestWithParam<Source> {};

TEST_P(DecompressFfmpegFrames, IntoEveryHostFormat) {
  const Source& s = GetParam();
  std::vector<uint16_t> in[3];
  SourcePlanes(s, in);
  const std::vector<uint8_t> frame = FfmpegEncode(s.pix_fmt, s.w, s.h, in, s.rate, s.profile, s.interlaced);
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(s.id, CompressionIdOf(frame));
  const mvtest::AvDecodeResult ref = mvtest::DecodeOneWithLibavcodec("dnxhd", frame.data(), frame.size());
  ASSERT_TRUE(ref.clean());
  const mvtest::AvDecodedFrame& d = ref.frames[0];
  const int w = s.w, h = s.h;
  const uint32_t matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
  const bool c444 = d.log2ChromaW == 0;

  // Y'CbCr frames without a matrix: the 4:2:2 samples at 10 bits (v210) and 8 bits (2vuy).
  // RGB frames through libswscale's R'G'B' -> Y'CbCr 4:4:4 with our matrix, then the pairs' mean.
  std::vector<uint16_t> ycc10[3];
  if (d.rgb) {
    mvtest::SwsPicture rgb(AV_PIX_FMT_GBRP10LE, w, h), ycc(AV_PIX_FMT_YUV444P10LE, w, h);
    const int from[3] = {1, 2, 0};  // G, B, R planes from R, G, B components
    // libswscale 5.1 takes 1020 for white in 10-bit R'G'B': full-scale samples are scaled to its range.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(rgb.data(p) + int64_t{rgb.stride[p]} * y);
        for (int x = 0; x < w; ++x) row[x] = uint16_t((d.plane[from[p]][size_t(y) * w + x] * 1020 + 511) / 1023);
      }
    mvtest::SwsConverter(AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_YUV444P10LE, w, h, matrix).Run(rgb, ycc);
    for (int p = 0; p < 3; ++p) {
      std::vector<uint16_t> full(size_t(w) * h);
      for (int y = 0; y < h; ++y)
        std::memcpy(full.data() + size_t(y) * w, ycc.data(p) + int64_t{ycc.stride[p]} * y, size_t(w) * 2);
      ycc10[p] = To10(p == 0 ? full : PairMean(full, w, h), 10);
    }
  } else {
    for (int p = 0; p < 3; ++p) {
      std::vector<uint16_t> v = d.plane[p];
      if (d.depth == 8) for (auto& x : v) x = uint16_t(x << 2);
      if (p > 0 && c444) v = PairMean(v, w, h);
      ycc10[p] = To10(v, 10);
      if (d.depth == 8) ycc10[p] = To10(d.plane[p], 8);
    }
  }
  const int tol10 = d.rgb ? 2 : 0, tol8 = d.rgb ? 1 : 0;
  uint32_t status = 0;
  std::vector<uint16_t> got[3];
  // v210
  const std::vector<uint8_t> v210 = Decompress(kHostV210, frame, w, h, &status);
  ASSERT_EQ(0u, status);
  HostToPlanes(kHostV210, v210.data(), w, h, got);
  for (int p = 0; p < 3; ++p) EXPECT_LE(MaxDiff(got[p], ycc10[p]), tol10) << "v210 plane " << p;
  // 2vuy
  const std::vector<uint8_t> uyvy = Decompress(kHost2vuy, frame, w, h, &status);
  ASSERT_EQ(0u, status);
  HostToPlanes(kHost2vuy, uyvy.data(), w, h, got);
  for (int p = 0; p < 3; ++p) {
    std::vector<uint16_t> want = ycc10[p];
    if (d.depth == 8 && !d.rgb) want = d.plane[p];
    else for (auto& x : want) x = uint16_t(std::min(255, (x + 2) >> 2));
    if (d.depth == 8 && !d.rgb && p > 0 && c444) want = PairMean(want, w, h);
    EXPECT_LE(MaxDiff(got[p], want), tol8) << "2vuy plane " << p;
  }
  // 32-bit RGB: exact from RGB frames, against libswscale's conversion from Y'CbCr ones.
  const std::vector<uint8_t> bgra = Decompress(kHostRgb, frame, w, h, &status);
  ASSERT_EQ(0u, status);
  HostToPlanes(kHostRgb, bgra.data(), w, h, got);
  std::vector<uint16_t> want[3];
  if (d.rgb) {
    for (int p = 0; p < 3; ++p) {
      want[p] = d.plane[p];
      for (auto& x : want[p]) x = uint16_t(std::min(255, (x + 2) >> 2));
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(0, MaxDiff(got[p], want[p])) << "RGB plane " << p;
  } else {
    const AVPixelFormat f = d.depth == 8 ? AV_PIX_FMT_YUV422P : c444 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
    mvtest::SwsPicture yuv(f, w, h), out(AV_PIX_FMT_BGRA, w, h);
    for (int p = 0; p < 3; ++p) {
      const int pw = d.planeWidth[p];
      for (int y = 0; y < h; ++y) {
        uint8_t* row = yuv.data(p) + int64_t{yuv.stride[p]} * y;
        for (int x = 0; x < pw; ++x) {
          const uint16_t v = d.plane[p][size_t(y) * pw + x];
          if (d.depth == 8) row[x] = uint8_t(v);
          else reinterpret_cast<uint16_t*>(row)[x] = v;
        }
      }
    }
    mvtest::SwsConverter(f, AV_PIX_FMT_BGRA, w, h, matrix).Run(yuv, out);
    HostToPlanes(kHostRgb, out.data(0), w, h, want);
    for (int p = 0; p < 3; ++p) EXPECT_LE(MaxDiff(got[p], want[p]), 1) << "RGB plane " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryId, DecompressFfmpegFrames, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// A 640 x 360 DNxHR LB frame of FFmpeg's, for the damage tests.
std::vector<uint8_t> HqFrame() {
  const Source s = *std::find_if(std::begin(kSources), std::end(kSources),
                                 [](const Source& x) { return std::string(x.name) == "1274"; });
  std::vector<uint16_t> in[3];
  SourcePlanes(s, in);
  return FfmpegEncode(s.pix_fmt, s.w, s.h, in, s.rate, s.profile, s.interlaced);
}

TEST(DecompressDamage, TruncationUnknownIdsAndRandomBytesGiveErrors) {
  const std::vector<uint8_t> good = HqFrame();
  ASSERT_FALSE(good.empty());
  // Cut at every header field, inside the header, and inside the coded data.
  for (size_t cut : {0, 4, 5, 6, 24, 26, 28, 40, 42, 44, 100, 639, 640, 641, 4096, 20000}) {
    uint32_t status = 0;
    std::vector<uint8_t> f(good.begin(), good.begin() + cut);
    if (f.empty()) f.push_back(0);
    Decompress(kHost2vuy, f, 640, 360, &status);
    EXPECT_NE(0u, status) << "cut at " << cut;
  }
  for (uint32_t id : {0u, 1234u, 1261u, 1269u, 1275u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> f = good;
    f[40] = uint8_t(id >> 24), f[41] = uint8_t(id >> 16), f[42] = uint8_t(id >> 8), f[43] = uint8_t(id);
    uint32_t status = 0;
    Decompress(kHostV210, f, 640, 360, &status);
    EXPECT_NE(0u, status) << "ID " << id;
  }
  mvtest::Rng rng(5);
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> f = good;
    if (i < 20) {
      for (auto& b : f) b = uint8_t(rng.Next());
    } else {
      for (int k = 0; k < 50; ++k) f[640 + rng.Below(uint32_t(f.size() - 640))] = uint8_t(rng.Next());
    }
    for (uint32_t host : {kHost2vuy, kHostV210, kHostRgb}) {
      uint32_t status = 0;
      Decompress(host, f, 640, 360, &status);  // errors or pictures, never a crash
    }
  }
}

TEST(DecompressDamage, ADestinationShorterThanThePictureIsRefusedWithNothingWritten) {
  const std::vector<uint8_t> good = HqFrame();
  for (uint32_t host : {kHost2vuy, kHostV210, kHostRgb}) {
    Codec codec(0, Fcc("dnrl"));
    codec.Size(640, 360);
    codec.Space(host);
    Frame src(good);
    Frame dst(size_t(HostRow(host, 640)) * 360 - 1, 0x5A);
    EXPECT_NE(0u, codec.Convert(&src, &dst));
    for (uint8_t b : dst.bytes) ASSERT_EQ(0x5A, b);
  }
}

}  // namespace

namespace {

// A picture with fewer lines than the codec's is centred: the rows above it are left alone, and the
// destination must hold the offset and the picture.
TEST(DecompressLayout, AShorterPictureIsCentredInsideTheDestination) {
  const std::vector<uint8_t> frame = HqFrame();
  uint32_t status = 0;
  const std::vector<uint8_t> plain = Decompress(kHost2vuy, frame, 640, 360, &status);
  ASSERT_EQ(0u, status);
  const int64_t row = HostRow(kHost2vuy, 640);
  for (int64_t extra : {0, 1}) {
    Codec codec(0, Fcc("dnrl"));
    codec.Size(640, 376);
    codec.Space(kHost2vuy);
    Frame src(frame);
    Frame dst(size_t(row * (8 + 360)) - size_t(extra), 0x77);
    const uint32_t r = codec.Convert(&src, &dst);
    if (extra) {
      EXPECT_NE(0u, r);
      for (uint8_t b : dst.bytes) ASSERT_EQ(0x77, b);
      continue;
    }
    ASSERT_EQ(0u, r);
    for (int64_t i = 0; i < row * 8; ++i) ASSERT_EQ(0x77, dst.bytes[size_t(i)]);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dst.bytes.begin() + row * 8));
  }
}

}  // namespace
