// CPNGCodec: PNG files written by FFmpeg's png encoder (with and without alpha, 8 and 16 bits, grey and
// palette) decode through kqcodecOpen('png ') / codecConvert into the pixels FFmpeg's own decoder gives.
#include <cstring>
#include <string>

#include "tests/uncompressed/codec_harness.h"

namespace {

using unctest::Codec;
using unctest::Frame;
using unctest::HeapFrame;

constexpr uint32_t kPng = 0x706E6720;

struct Fixture {
  std::vector<uint8_t> png;
  std::vector<uint8_t> rgba;  // FFmpeg's decode of the same file
};

// A natural picture (16-bit RGBA) written by FFmpeg as a PNG of `pix_fmt`, and FFmpeg's RGBA decode of it.
Fixture MakePng(const mvtest::ScratchDir& dir, const std::string& pix_fmt, int w, int h) {
  const auto px = mvtest::NaturalPictureRgb16(w, h, 21, 0, true);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  EXPECT_TRUE(mvtest::WriteFile(dir.file("in.raw"), px.data(), px.size() * 2));
  const std::string png = dir.file(pix_fmt + ".png"), ref = dir.file(pix_fmt + ".rgba");
  EXPECT_EQ(0, mvtest::RunFfmpeg("-f rawvideo -pix_fmt rgba64le -s " + size + " -i " + dir.file("in.raw") +
                                 " -pix_fmt " + pix_fmt + " -f image2 -c:v png " + png));
  EXPECT_EQ(0, mvtest::RunFfmpeg("-i " + png + " -f rawvideo -pix_fmt rgba " + ref));
  return {mvtest::ReadFile(png), mvtest::ReadFile(ref)};
}

TEST(PngCodec, DecodesFfmpegPngs) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  mvtest::ScratchDir dir;
  const int w = 97, h = 41;
  for (const char* fmt : {"rgb24", "rgba", "rgb48be", "rgba64be", "gray", "gray16be", "ya8", "pal8"}) {
    const Fixture f = MakePng(dir, fmt, w, h);
    ASSERT_FALSE(f.png.empty()) << fmt;
    ASSERT_EQ(f.rgba.size(), static_cast<size_t>(w) * h * 4) << fmt;
    Codec c(0, kPng);
    ASSERT_TRUE(c);
    c.Size(w, h);
    Frame src(f.png), dst(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst)) << fmt;
    ASSERT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4)) << fmt;
    // Ours is B, G, R, A; FFmpeg's R, G, B, A. 16-bit files are delivered as 8 bits (within one code).
    int worst = 0;
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
      const int order[4] = {2, 1, 0, 3};
      for (int c4 = 0; c4 < 4; ++c4) worst = std::max(worst, std::abs(dst.bytes[i + order[c4]] - f.rgba[i + c4]));
    }
    EXPECT_LE(worst, std::string(fmt).find("16") != std::string::npos || std::string(fmt).find("48") != std::string::npos ||
                             std::string(fmt).find("64") != std::string::npos
                         ? 1
                         : 0)
        << fmt;
  }
}

// The picture's own size is used, whatever the codec was told; the destination must hold it.
TEST(PngCodec, UsesThePicturesSizeAndChecksCapacity) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  mvtest::ScratchDir dir;
  const int w = 40, h = 30;
  const Fixture f = MakePng(dir, "rgba", w, h);
  {
    Codec c(0, kPng);
    c.Size(1920, 1080);  // larger than the picture: nothing past the decoded pixels is read
    Frame src(f.png), dst(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4));
  }
  {
    Codec c(0, kPng);
    c.Size(8, 8);  // smaller: the whole picture is still written
    Frame src(f.png), small(64 * 4, 0xEE);
    EXPECT_NE(0u, c.Convert(&src, &small));
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
    HeapFrame grows(64);
    ASSERT_EQ(0u, c.Convert(&src, grows.frame));
    EXPECT_EQ(grows.frame->data_length, static_cast<uint32_t>(w * h * 4));
  }
  {  // a destination whose length already looks full is written all the same
    Codec c(0, kPng);
    c.Size(w, h);
    Frame src(f.png), dst(static_cast<size_t>(w) * h * 4, 0xEE);
    dst.frame.data_length = dst.frame.buffer_size;
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4));
    // Every pixel is the picture's (ours B, G, R, A; FFmpeg's R, G, B, A), none the old contents.
    size_t wrong = 0;
    for (size_t i = 0; i < f.rgba.size(); i += 4)
      wrong += dst.bytes[i] != f.rgba[i + 2] || dst.bytes[i + 1] != f.rgba[i + 1] || dst.bytes[i + 2] != f.rgba[i] ||
               dst.bytes[i + 3] != f.rgba[i + 3];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PngCodec, CorruptAndDirection) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  mvtest::ScratchDir dir;
  const Fixture f = MakePng(dir, "rgb24", 16, 16);
  std::vector<uint8_t> broken = f.png;
  broken[broken.size() / 2] ^= 0x55;  // damages the compressed data (its CRC fails)
  std::vector<uint8_t> truncated(f.png.begin(), f.png.begin() + f.png.size() / 2);
  for (const auto& bad : {broken, truncated, std::vector<uint8_t>{0x89, 'P', 'N', 'G'}}) {
    Codec c(0, kPng);
    c.Size(16, 16);
    Frame src(bad), dst(16 * 16 * 4, 0xEE);
    EXPECT_NE(0u, c.Convert(&src, &dst));
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xEE);
  }
  EXPECT_FALSE(Codec(1, kPng));  // decode only
  Codec c(0, kPng);
  EXPECT_EQ(c.Space(0x42475241), 0u);
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 0;
  // Registrations above the RGB codec list their entries first: indexes count from its entry.
  uint32_t base = 0;
  for (; base < 256; ++base) {
    const uint32_t f = codecInfo(MV_SELECT_ANY, base, name, description, &caps, &caps2);
    if (f == 0u || f == 0xFFFFFFFFu) break;
  }
  EXPECT_EQ(kPng, codecInfo(MV_SELECT_ANY, base + 12, name, description, &caps, &caps2));
  EXPECT_STREQ(name, "Generic PNG");
  EXPECT_EQ(caps, 0x10000022u);
}

}  // namespace
