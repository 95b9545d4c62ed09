// Every FOURCC of the DNxHR codec compresses host pictures (2vuy, v210, 32-bit RGB) through the exported
// interface into frames FFmpeg's dnxhd decoder decodes cleanly, with the table's compression ID and size,
// and a quality within 0.2 dB of FFmpeg's own encode of the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "mirovane/mirovane.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/uncompressed/codec_harness.h"

using namespace dnxtest;
using unctest::Codec;
using unctest::Frame;

namespace {

// One row is one raster of one FOURCC. The codec is given the FOURCC and size; pix_fmt, rate,
// profile and interlaced describe FFmpeg's reference encode, and pix_fmt also decides which host
// format is compared for quality.
struct Case {
  const char* fourcc;
  int w, h;
  // The ID can depend on the raster as well as the FOURCC: dnrA gives 1256 at 1920x1080 but 1270
  // at 3840x2160 and 1000x562.
  uint32_t id;
  uint32_t bytes;  // 0: what FFmpeg's encoder writes for the raster
  const char* pix_fmt;  // FFmpeg's encode of the same picture
  int64_t rate;
  const char* profile;
  bool interlaced;
};

// The table's raster for each FOURCC, DNxHR ones with an unchanged raster also at UHD and an odd size.
const Case kCases[] = {
    {"AV10", 1920, 1080, 1235, 917504, "yuv422p10le", 185000000, "dnxhd", false},
    {"AVd0", 1920, 1080, 1253, 188416, "yuv422p", 36000000, "dnxhd", false},
    {"AVd2", 1920, 1080, 1237, 606208, "yuv422p", 145000000, "dnxhd", false},
    {"AVd3", 1920, 1080, 1238, 917504, "yuv422p", 220000000, "dnxhd", false},
    {"AVd4", 1920, 1080, 1241, 917504, "yuv422p10le", 220000000, "dnxhd", true},
    {"AVd5", 1920, 1080, 1242, 606208, "yuv422p", 145000000, "dnxhd", true},
    {"AVd6", 1920, 1080, 1243, 917504, "yuv422p", 220000000, "dnxhd", true},
    {"AVd7", 1280, 720, 1250, 458752, "yuv422p10le", 220000000, "dnxhd", false},
    {"AVd8", 1280, 720, 1251, 458752, "yuv422p", 220000000, "dnxhd", false},
    {"AVd9", 1280, 720, 1252, 303104, "yuv422p", 145000000, "dnxhd", false},
    {"dnxh", 1920, 1080, 1243, 917504, "yuv422p", 220000000, "dnxhd", true},
    {"dnx4", 1920, 1080, 1256, 1835008, "gbrp10le", 0, "dnxhr_444", false},
    {"AVdh", 1920, 1080, 1272, 917504, "yuv422p", 0, "dnxhr_hq", false},
    {"AVdn", 1920, 1080, 1272, 917504, "yuv422p", 0, "dnxhr_hq", false},
    {"dnrA", 1920, 1080, 1256, 1835008, "gbrp10le", 0, "dnxhr_444", false},
    {"dnrq", 1920, 1080, 1271, 917504, "yuv422p10le", 0, "dnxhr_hqx", false},
    {"dnrh", 1920, 1080, 1272, 917504, "yuv422p", 0, "dnxhr_hq", false},
    {"dnrs", 1920, 1080, 1273, 606208, "yuv422p", 0, "dnxhr_sq", false},
    {"dnrl", 1920, 1080, 1274, 188416, "yuv422p", 0, "dnxhr_lb", false},
    {"AVdh", 3840, 2160, 1272, 3641344, "yuv422p", 0, "dnxhr_hq", false},
    {"AVdn", 1000, 562, 1272, 253952, "yuv422p", 0, "dnxhr_hq", false},
    {"dnrA", 3840, 2160, 1270, 7286784, "gbrp10le", 0, "dnxhr_444", false},
    {"dnrA", 1000, 562, 1270, 512000, "gbrp10le", 0, "dnxhr_444", false},
    {"dnrq", 3840, 2160, 1271, 3641344, "yuv422p10le", 0, "dnxhr_hqx", false},
    {"dnrq", 1000, 562, 1271, 253952, "yuv422p10le", 0, "dnxhr_hqx", false},
    {"dnrh", 1000, 562, 1272, 253952, "yuv422p", 0, "dnxhr_hq", false},
    {"dnrs", 3840, 2160, 1273, 2408448, "yuv422p", 0, "dnxhr_sq", false},
    {"dnrs", 1000, 562, 1273, 167936, "yuv422p", 0, "dnxhr_sq", false},
    {"dnrl", 3840, 2160, 1274, 749568, "yuv422p", 0, "dnxhr_lb", false},
    {"dnrl", 1000, 562, 1274, 53248, "yuv422p", 0, "dnxhr_lb", false},
};

bool Is444(const Case& c) { return std::string(c.pix_fmt) == "gbrp10le"; }
// Everything but yuv422p counts as 10-bit, gbrp10le included. A row with another 8-bit format
// would need a change here.
bool Is10(const Case& c) { return std::string(c.pix_fmt) != "yuv422p"; }

std::vector<uint8_t> Compress(const Case& c, const HostPicture& pic) {
  Codec codec(1, Fcc(*reinterpret_cast<const char(*)[5]>(c.fourcc)));
  EXPECT_TRUE(codec) << c.fourcc;
  // ASSERT macros cannot be used in a function that returns a value, so a codec that did not open
  // is recorded above and gives an empty frame, which then fails the caller's size check.
  if (!codec) return {};
  codec.Size(c.w, c.h);
  codec.Space(pic.host);
  Frame src(pic.bytes);
  // The spare 4096 bytes make the caller's size check meaningful: the length it sees must come
  // from the codec, not from the capacity of the buffer.
  Frame dst(size_t(c.bytes) + 4096);
  EXPECT_EQ(0u, codec.Convert(&src, &dst)) << c.fourcc;
  return dst.data();
}

// The source samples the encoder codes, at the depth of the frame: 8-bit or 10-bit 4:2:2 Y, Cb, Cr, or
// 10-bit R, G, B from 32-bit RGB.
void SourcePlanes(const HostPicture& pic, bool rgb10, std::vector<uint16_t> out[3]) {
  for (int p = 0; p < 3; ++p) {
    out[p] = pic.plane[p];
    // Multiplying by 257 widens 8 bits to 16, and the rounded shift by 6 leaves 10: 128 becomes
    // 32896 and then 514. 255 becomes 65535, which rounds to 1024, so the limit of 1023 is needed.
    if (rgb10)
      for (auto& v : out[p]) v = static_cast<uint16_t>(std::min(1023, (v * 257 + 32) >> 6));
  }
}

class CompressEveryFourcc : public ::testing::TestWithParam<Case> {};

TEST_P(CompressEveryFourcc, FramesDecodeInFfmpegWithTheIdSizeAndQuality) {
  const Case& c = GetParam();
  for (uint32_t host : {kHost2vuy, kHostV210, kHostRgb}) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " host " +
                 std::to_string(host));
    const HostPicture pic = MakeHostPicture(host, c.w, c.h);
    const std::vector<uint8_t> frame = Compress(c, pic);
    // The frame length is exact, not an upper bound, and is asserted first so that the ID is not
    // read from an empty frame.
    ASSERT_EQ(c.bytes, frame.size());
    EXPECT_EQ(c.id, CompressionIdOf(frame));
    const mvtest::AvDecodeResult ours = mvtest::DecodeOneWithLibavcodec("dnxhd", frame.data(), frame.size());
    ASSERT_TRUE(ours.clean()) << ours.error;
    ASSERT_EQ(1u, ours.frames.size());
    EXPECT_EQ(c.w, ours.frames[0].width);
    EXPECT_EQ(c.h, ours.frames[0].height);
    // Quality from the encoder's own input format, beside FFmpeg's encode of the same samples.
    const bool native = Is444(c) ? host == kHostRgb : Is10(c) ? host == kHostV210 : host == kHost2vuy;
    // Each row compares quality for one of the three host formats: AV10 from v210, dnrh from 2vuy,
    // dnrA from RGB. The other two are converted on the way in, so their frames are checked for
    // ID, size and a clean decode.
    if (!native) continue;
    std::vector<uint16_t> source[3];
    SourcePlanes(pic, Is444(c), source);
    const int depth = Is10(c) ? 10 : 8;
    const double psnr = PlanesPsnr(ours.frames[0].plane, source, depth);
    std::vector<uint16_t> ff_in[3] = {source[0], source[1], source[2]};
    // Just FFmpeg's input is reordered. The decoded planes come back as R, G, B, so both PSNR
    // figures use the source in its own order.
    if (Is444(c)) ff_in[0] = source[1], ff_in[1] = source[2], ff_in[2] = source[0];  // G, B, R planes
    const std::vector<uint8_t> theirs = FfmpegEncode(c.pix_fmt, c.w, c.h, ff_in, c.rate, c.profile, c.interlaced);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(theirs.size(), frame.size());
    const mvtest::AvDecodeResult ref = mvtest::DecodeOneWithLibavcodec("dnxhd", theirs.data(), theirs.size());
    // The frame must exist before frames[0] is read below.
    ASSERT_EQ(1u, ref.frames.size());
    const double ref_psnr = PlanesPsnr(ref.frames[0].plane, source, depth);
    std::printf("%s %dx%d ID %u: %.2f dB (FFmpeg's own encode %.2f dB)\n", c.fourcc, c.w, c.h, c.id, psnr, ref_psnr);
    // The bound is one-sided and strict: with a reference of 45.0 dB, our frame needs more than
    // 44.8 dB, and a better one passes too.
    EXPECT_GT(psnr, ref_psnr - 0.2);
  }
}

// Each row becomes a test of its own, so a failed assertion in one raster does not stop the
// others.
INSTANTIATE_TEST_SUITE_P(Table, CompressEveryFourcc, ::testing::ValuesIn(kCases));

TEST(CompressRules, Dnx4RefusesOtherRastersThan1080p) {
  const HostPicture pic = MakeHostPicture(kHost2vuy, 1280, 720);
  Codec codec(1, Fcc("dnx4"));
  ASSERT_TRUE(codec);
  // The size has to be set explicitly, as a new dnx4 codec starts at 720x480. The conversion is
  // where a raster other than 1920x1080 is refused.
  codec.Size(1280, 720);
  codec.Space(kHost2vuy);
  Frame src(pic.bytes);
  // 4194304 bytes is more than the 1835008 of a 1080p dnx4 frame, so the refusal cannot come from
  // lack of room.
  Frame dst(4 << 20);
  EXPECT_NE(0u, codec.Convert(&src, &dst));
  EXPECT_EQ(0u, dst.length());
}

TEST(CompressRules, ADestinationShorterThanTheFrameIsRefusedWithNothingWritten) {
  const HostPicture pic = MakeHostPicture(kHost2vuy, 1920, 1080);
  Codec codec(1, Fcc("AVd3"));
  codec.Size(1920, 1080);
  codec.Space(kHost2vuy);
  Frame src(pic.bytes);
  // The buffer is one byte short and filled with 0xA5, so a single changed byte would show that
  // coding had begun before the size was checked.
  Frame dst(917504 - 1, 0xA5);
  EXPECT_NE(0u, codec.Convert(&src, &dst));
  for (uint8_t b : dst.bytes) ASSERT_EQ(0xA5, b);
  // The same codec then takes a buffer of exactly 917504 bytes: the refusal leaves it usable, and
  // no spare room is required.
  Frame fits(917504);
  EXPECT_EQ(0u, codec.Convert(&src, &fits));
  EXPECT_EQ(917504u, fits.length());
}

}  // namespace
