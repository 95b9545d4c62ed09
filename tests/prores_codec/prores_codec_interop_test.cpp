// The ProRes-format codecs against FFmpeg, through the exported interface only: our frames decode with
// FFmpeg's prores decoder, and FFmpeg's frames decode with ours into the host formats as FFmpeg's own
// decode and conversion does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirovane/mirovane.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/prores_real_frames.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t Fcc(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kUYVY = 0x59565955, kV210 = 0x76323130, kBGRA = 0, kB64a = 0x62363461;
constexpr uint32_t k2vuyEngine = 0x32767579;

// One conversion through a new codec; `matrix_code`, when not 0, is the matrix the source's colour block
// declares.
uint32_t ConvertOnce(uint8_t compress, uint32_t fourcc, uint32_t host, int w, int h, const std::vector<uint8_t>& in,
             std::vector<uint8_t>* out, size_t capacity, DFRAME* dst_record = nullptr, uint32_t matrix_code = 0) {
  MvCodec* codec = kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY);
  if (!codec) return MV_FAIL;
  codecSetItem(codec, MV_ITEM_WIDTH, w);
  codecSetItem(codec, MV_ITEM_HEIGHT, h);
  codecSetColorSpace(codec, host);
  static DFRAME src, dst;
  std::memset(&src, 0, sizeof src);
  std::memset(&dst, 0, sizeof dst);
  src.buffer = const_cast<uint8_t*>(in.data());
  src.buffer_size = src.data_length = uint32_t(in.size());
  if (matrix_code) {
    src.header.colour.flags = MV_COLOUR_MATRIX;
    src.header.colour.matrix = matrix_code;
    dst.flags = MV_FRAME_PICTURE_I;
  }
  out->assign(capacity, 0);
  dst.buffer = out->data();
  dst.buffer_size = uint32_t(capacity);
  uint32_t r = codecConvert(codec, &src, &dst);
  out->resize(dst.data_length);
  if (dst_record) std::memcpy(dst_record, &dst, sizeof dst);
  kqcodecClose(codec);
  return r;
}

std::vector<uint8_t> Bgra(const std::vector<uint16_t>& rgb, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    out[4 * i] = uint8_t((rgb[3 * i + 2] * 255u + 32767) / 65535);
    out[4 * i + 1] = uint8_t((rgb[3 * i + 1] * 255u + 32767) / 65535);
    out[4 * i + 2] = uint8_t((rgb[3 * i] * 255u + 32767) / 65535);
    out[4 * i + 3] = 255;
  }
  return out;
}

// The 2 x width samples (Cb, Y, Cr, Y, ...) of one v210 row, without the padding of its last group.
std::vector<int> V210Samples(const uint8_t* row, int width) {
  std::vector<int> out;
  for (int group = 0; int(out.size()) < 2 * width; ++group)
    for (int word = 0; word < 4; ++word) {
      uint32_t v;
      std::memcpy(&v, row + 16 * group + 4 * word, 4);
      for (int k = 0; k < 3; ++k) out.push_back(int((v >> (10 * k)) & 1023));
    }
  out.resize(size_t(2) * width);
  return out;
}

// Luma PSNR (10-bit peak) that each codec type reaches from every host format at 1280x720, about 2 dB
// below what it measures (apco 39.3, apcs 45.2, apcn 48.2, apch and ap4h 53.7, ap4x 56.4 from 8-bit hosts;
// up to 2 and 5 dB more from v210).
double LumaFloor(const char* type) {
  std::string t = type;
  if (t == "apco") return 37;
  if (t == "apcs") return 43;
  if (t == "apcn") return 46;
  if (t == "ap4x") return 54;
  return 51;
}

// A 32-bit RGB (B, G, R, A) picture of four flat vertical stripes, alpha falling from left to right.
const uint8_t kStripeRgb[4][3] = {{200, 30, 60}, {30, 200, 120}, {60, 60, 220}, {240, 240, 240}};
std::vector<uint8_t> StripedBgra(int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = kStripeRgb[std::min(3, 4 * x / w)];
      uint8_t* p = &out[(size_t(y) * w + x) * 4];
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = uint8_t(255 - 255 * x / (w - 1));
    }
  return out;
}

// Pixels at least 16 from a stripe's edge, where 4:2:2 chroma and the transform see one flat colour.
bool InsideAStripe(int x, int w) {
  for (int k = 1; k < 4; ++k)
    if (std::abs(x - k * w / 4) < 16) return false;
  return x >= 16 && x < w - 16;
}

int WorstStripeColour(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  int worst = 0;
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; ++x) {
      if (!InsideAStripe(x, w)) continue;
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * w + x) * 4 + c;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
    }
  return worst;
}

// The conversion-layer matrix of a frame's matrix code (byte 24).
uint32_t MatrixOfFrame(const std::vector<uint8_t>& frame) {
  switch (frame.at(24)) {
    case 9: return kMatrixBT2020;
    case 5: case 6: return kMatrixBT601;
    default: return kMatrixBT709;
  }
}

// FFmpeg's decode of a frame, converted to B, G, R, A by libswscale with the matrix the frame declares.
std::vector<uint8_t> FfmpegDecodeToBgra(const std::vector<uint8_t>& frame, int w, int h, std::string* error) {
  const auto d = mvtest::prores::DecodeWithFfmpeg(frame.data(), frame.size());
  if (!d.ok) {
    *error = d.error;
    return {};
  }
  const bool c444 = d.chromaWidth == d.width;
  AVPixelFormat format = c444 ? (d.depth == 12 ? AV_PIX_FMT_YUV444P12LE : AV_PIX_FMT_YUV444P10LE)
                              : (d.depth == 12 ? AV_PIX_FMT_YUV422P12LE : AV_PIX_FMT_YUV422P10LE);
  mvtest::SwsPicture in(format, w, h), out(AV_PIX_FMT_BGRA, w, h);
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? w : d.chromaWidth;
    for (int y = 0; y < h; ++y)
      std::memcpy(in.data(p) + size_t(in.stride[p]) * y, &d.plane[p][size_t(y) * pw], size_t(pw) * 2);
  }
  mvtest::SwsConverter(format, AV_PIX_FMT_BGRA, w, h, MatrixOfFrame(frame)).Run(in, out);
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) std::memcpy(&bgra[size_t(y) * w * 4], out.data(0) + size_t(out.stride[0]) * y, size_t(w) * 4);
  return bgra;
}

// From 32-bit RGB the frame declares the matrix its Y'CbCr was made with (BT.2020 from 3840 x 2160 on),
// so our decoder and FFmpeg's with libswscale both give the host's colours back.
TEST(ProResInterop, RgbColoursComeBackAtEverySize) {
  const struct {
    int w, h, code;
  } sizes[] = {{1280, 720, 1}, {1920, 1080, 1}, {3840, 2160, 9}, {720, 486, 6}};
  for (const auto& size : sizes) {
    const int w = size.w, h = size.h;
    const std::vector<uint8_t> bgra = StripedBgra(w, h);
    for (const char* type : {"apch", "ap4h"}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(w) + "x" + std::to_string(h));
      std::vector<uint8_t> coded, back;
      ASSERT_EQ(ConvertOnce(1, Fcc(type), kBGRA, w, h, bgra, &coded, size_t(w) * h * 8 + 0x100000), 0u);
      EXPECT_EQ(coded.at(24), size.code) << "the matrix code of the frame";
      ASSERT_EQ(ConvertOnce(0, Fcc(type), kBGRA, w, h, coded, &back, size_t(w) * h * 4), 0u);
      EXPECT_LE(WorstStripeColour(back, bgra, w, h), 2) << "through our decoder";
      if (!mvtest::HaveFfmpeg()) continue;
      std::string error;
      const std::vector<uint8_t> theirs = FfmpegDecodeToBgra(coded, w, h, &error);
      ASSERT_FALSE(theirs.empty()) << error;
      EXPECT_LE(WorstStripeColour(theirs, bgra, w, h), 2) << "through FFmpeg and libswscale";
    }
  }
  // A matrix the host's colour block names is the one converted with and declared.
  const int w = 1280, h = 720;
  const std::vector<uint8_t> bgra = StripedBgra(w, h);
  std::vector<uint8_t> coded;
  ASSERT_EQ(ConvertOnce(1, Fcc("apch"), kBGRA, w, h, bgra, &coded, size_t(w) * h * 8 + 0x100000, nullptr, 9), 0u);
  EXPECT_EQ(coded.at(24), 9);
  std::vector<uint8_t> back;
  ASSERT_EQ(ConvertOnce(0, Fcc("apch"), kBGRA, w, h, coded, &back, size_t(w) * h * 4), 0u);
  EXPECT_LE(WorstStripeColour(back, bgra, w, h), 2);
}

// 'ap4h' and 'ap4x' from 32-bit RGB are coded 4:4:4 with the host's alpha; 'apch' stays 4:2:2 without it.
TEST(ProResInterop, RgbHostsAlphaIsCodedIn4444) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  const int w = 640, h = 360;
  const std::vector<uint8_t> bgra = StripedBgra(w, h);
  std::vector<uint8_t> hq;
  ASSERT_EQ(ConvertOnce(1, Fcc("apch"), kBGRA, w, h, bgra, &hq, size_t(w) * h * 8 + 0x100000), 0u);
  const auto hq_decoded = mvtest::prores::DecodeWithFfmpeg(hq.data(), hq.size());
  ASSERT_TRUE(hq_decoded.ok) << hq_decoded.error;
  EXPECT_EQ(hq_decoded.chromaWidth, (w + 1) / 2);
  EXPECT_TRUE(hq_decoded.plane[3].empty());
  for (const char* type : {"ap4h", "ap4x"}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> coded, back;
    ASSERT_EQ(ConvertOnce(1, Fcc(type), kBGRA, w, h, bgra, &coded, size_t(w) * h * 8 + 0x100000), 0u);
    EXPECT_NE(coded.size(), hq.size());
    const auto d = mvtest::prores::DecodeWithFfmpeg(coded.data(), coded.size());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.chromaWidth, w) << "coded 4:4:4";
    ASSERT_EQ(d.plane[3].size(), size_t(w) * h) << "with an alpha plane";
    int worst = 0;
    for (size_t px = 0; px < size_t(w) * h; ++px) {
      const double alpha = d.plane[3][px] * 255.0 / ((1 << d.depth) - 1);
      worst = std::max(worst, int(std::lround(std::abs(alpha - bgra[4 * px + 3]))));
    }
    EXPECT_LE(worst, 1) << "FFmpeg's alpha, in 8-bit steps";
    ASSERT_EQ(ConvertOnce(0, Fcc(type), kBGRA, w, h, coded, &back, size_t(w) * h * 4), 0u);
    int worst_ours = 0;
    for (size_t px = 0; px < size_t(w) * h; ++px)
      worst_ours = std::max(worst_ours, std::abs(int(back[4 * px + 3]) - int(bgra[4 * px + 3])));
    EXPECT_LE(worst_ours, 1) << "our decoder's alpha";
  }
}

TEST(ProResInterop, OurFramesDecodeWithFfmpeg) {
  const int w = 1280, h = 720;
  for (int frame = 0; frame < 2; ++frame) {
    const auto rgb = mvtest::NaturalPictureRgb16(w, h, 31, frame);
    const auto ref422 = mvtest::prores::ReferenceYcc(rgb, w, h, true);
    const auto uyvy = mvtest::prores::MakeSource(k2vuyEngine, rgb, w, h, 3);
    const auto v210 = mvtest::prores::MakeSource(kV210, rgb, w, h, 3);
    const std::vector<uint8_t> bgra = Bgra(rgb, w, h);
    struct Host {
      const char* name;
      uint32_t colour_space;
      const std::vector<uint8_t>* bytes;
    };
    const Host hosts[] = {{"UYVY", kUYVY, &uyvy.bytes}, {"v210", kV210, &v210.bytes}, {"BGRA", kBGRA, &bgra}};
    for (const char* type : {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"}) {
      for (const Host& host : hosts) {
        std::vector<uint8_t> coded;
        ASSERT_EQ(ConvertOnce(1, Fcc(type), host.colour_space, w, h, *host.bytes, &coded, size_t(w) * h * 8 + 0x100000), 0u)
            << type << " " << host.name;
        const auto decoded = mvtest::prores::DecodeWithFfmpeg(coded.data(), coded.size());
        ASSERT_TRUE(decoded.ok) << type << " " << host.name << ": " << decoded.error;
        const double psnr = mvtest::prores::PlanePsnr(decoded, ref422, 0);
        EXPECT_GT(psnr, LumaFloor(type)) << type << " " << host.name;
        if (frame == 0) std::printf("  %s from %s: %zu bytes, luma PSNR %.2f dB\n", type, host.name, coded.size(), psnr);
        if (frame == 0 && testing::Test::HasFailure()) return;
      }
    }
  }
}

struct Profile {
  const char* name;
  const char* fourcc;
  bool chroma444;
  int alpha_bits;
};

// FFmpeg's frames of every profile decoded by our codec into the host formats, compared with FFmpeg's
// decode converted by FFmpeg: 8-bit outputs within 1 code, v210 within 2 ten-bit codes, b64a within 6
// ten-bit codes (libswscale's deep RGB scale), alpha within one step of FFmpeg's 12-bit alpha.
TEST(ProResInterop, FfmpegFramesDecodeIntoEachHostFormat) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  mvtest::ScratchDir dir;
  const Profile profiles[] = {
      {"proxy", "apco", false, 0}, {"lt", "apcs", false, 0},    {"standard", "apcn", false, 0},
      {"hq", "apch", false, 0},    {"4444", "ap4h", true, 16},  {"4444xq", "ap4x", true, 0},
  };
  const int w = 640, h = 360;
  for (const Profile& p : profiles) {
    mvtest::RealFrameSpec spec{p.name, w, h, p.chroma444, p.alpha_bits, 1, 7, p.name};
    mvtest::RealFrame real = mvtest::MakeRealFrame(dir, spec);
    ASSERT_EQ(real.frames.size(), 1u) << p.name;
    const std::vector<uint8_t>& frame = real.frames[0];
    struct Output {
      const char* name;
      uint32_t host;
      const char* ffmpeg;
      int bytes_per_sample;  // 1 or 2 (16-bit samples compared as words)
      int tolerance;
    };
    const Output outputs[] = {
        {"UYVY", kUYVY, "-pix_fmt uyvy422", 1, 1},
        {"BGRA", kBGRA, "-pix_fmt bgra", 1, 1},
    };
    for (const Output& o : outputs) {
      std::vector<uint8_t> ours;
      ASSERT_EQ(ConvertOnce(0, Fcc(p.fourcc), o.host, w, h, frame, &ours, size_t(w) * h * 8), 0u) << p.name << " " << o.name;
      std::vector<uint8_t> want = mvtest::FfmpegReference(
          dir, real, o.ffmpeg, o.host == kUYVY ? mvtest::ChromaUpsampling::kRepeat : mvtest::ChromaUpsampling::kInterpolate);
      ASSERT_EQ(ours.size(), want.size()) << p.name << " " << o.name;
      int worst_y = 0, worst_c = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        int d = std::abs(int(ours[i]) - int(want[i]));
        if (o.host == kUYVY && (i & 1)) worst_y = std::max(worst_y, d); else worst_c = std::max(worst_c, d);
      }
      EXPECT_LE(worst_y, o.tolerance) << p.name << " " << o.name;
      EXPECT_LE(worst_c, o.tolerance) << p.name << " " << o.name;
    }
    // v210: both sides as 10-bit samples.
    {
      std::vector<uint8_t> ours;
      ASSERT_EQ(ConvertOnce(0, Fcc(p.fourcc), kV210, w, h, frame, &ours, size_t(w) * h * 8), 0u) << p.name;
      std::vector<uint8_t> want = mvtest::FfmpegReference(dir, real, "-pix_fmt yuv422p10le -c:v v210",
                                                           mvtest::ChromaUpsampling::kRepeat);
      ASSERT_EQ(ours.size(), want.size()) << p.name;
      const size_t pitch = size_t((w + 47) / 48) * 128;
      int worst = 0;
      for (int y = 0; y < h; ++y) {
        std::vector<int> a = V210Samples(&ours[pitch * y], w), b = V210Samples(&want[pitch * y], w);
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
      }
      EXPECT_LE(worst, 2) << p.name << " v210";
    }
    // b64a (A, R, G, B big-endian words) against FFmpeg's rgba64be, reordered.
    {
      std::vector<uint8_t> ours;
      ASSERT_EQ(ConvertOnce(0, Fcc(p.fourcc), kB64a, w, h, frame, &ours, size_t(w) * h * 8), 0u) << p.name;
      std::vector<uint8_t> want = mvtest::FfmpegReference(dir, real, "-pix_fmt rgba64be");
      ASSERT_EQ(ours.size(), want.size()) << p.name;
      int worst_colour = 0, worst_alpha = 0;
      for (size_t px = 0; px < size_t(w) * h; ++px) {
        const uint8_t* a = &ours[8 * px];
        const uint8_t* b = &want[8 * px];
        auto word = [](const uint8_t* q) { return int(q[0]) << 8 | q[1]; };
        for (int c = 0; c < 3; ++c)
          worst_colour = std::max(worst_colour, std::abs(word(a + 2 + 2 * c) - word(b + 2 * c)));
        worst_alpha = std::max(worst_alpha, std::abs(word(a) - word(b + 6)));
      }
      EXPECT_LE(worst_colour, 6 * 64) << p.name << " b64a";
      // FFmpeg keeps 12 bits of a 16-bit alpha plane: one of its steps is 16 here.
      EXPECT_LE(worst_alpha, p.alpha_bits ? 16 : 0) << p.name << " b64a alpha";
    }
  }
}

TEST(ProResInterop, AlphaSurvivesIntoBgra) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  mvtest::ScratchDir dir;
  const int w = 320, h = 180;
  for (int bits : {8, 16}) {
    mvtest::RealFrameSpec spec{"alpha", w, h, true, bits, 1, 3, "4444"};
    mvtest::RealFrame real = mvtest::MakeRealFrame(dir, spec);
    ASSERT_EQ(real.frames.size(), 1u);
    std::vector<uint8_t> ours;
    ASSERT_EQ(ConvertOnce(0, Fcc("ap4h"), kBGRA, w, h, real.frames[0], &ours, size_t(w) * h * 4), 0u);
    std::vector<uint8_t> want = mvtest::FfmpegReference(dir, real, "-pix_fmt bgra");
    ASSERT_EQ(ours.size(), want.size());
    int worst = 0;
    bool varied = false;
    for (size_t px = 0; px < size_t(w) * h; ++px) {
      worst = std::max(worst, std::abs(int(ours[4 * px + 3]) - int(want[4 * px + 3])));
      varied |= ours[4 * px + 3] != 255;
    }
    EXPECT_TRUE(varied) << "the picture's alpha is not all opaque";
    EXPECT_LE(worst, 1) << bits << "-bit alpha";
  }
}

}  // namespace
