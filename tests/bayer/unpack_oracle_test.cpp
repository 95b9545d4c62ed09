// Independent oracles for the unpackers: LibRaw reads an ARRI raw file made here and its unpacked raw
// samples must equal Bayer12In16Unshifted's; FFmpeg's v210 encoder packs a line pair into v210 and
// BayerV210In16 must give both rows back.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mirovane/bayer.h"
#include "tests/support/test_support.h"

namespace {

using Samples = std::vector<uint16_t>;

TEST(BayerUnpackOracle, LibRawReadsTheArriPackingAsWeDo) {
  constexpr uint32_t kW = 2880, kH = 1620;
  mvtest::ScratchDir dir;
  // A 4096-byte header, then 12 bits a sample: 2880 x 1620 x 3 / 2 = 6,998,400 bytes. The test
  // fills in the mark at byte 0, the width at 20 and the height at 24; the rest of the header
  // stays 0.
  std::vector<uint8_t> file(4096 + kW * kH * 3 / 2, 0);
  std::memcpy(file.data(), "ARRI", 4);
  std::memcpy(file.data() + 20, &kW, 4);
  std::memcpy(file.data() + 24, &kH, 4);
  mvtest::Rng rng(42);
  for (size_t i = 4096; i < file.size(); ++i) file[i] = static_cast<uint8_t>(rng.Next());
  const std::string path = dir.file("frame.ari");
  ASSERT_TRUE(mvtest::WriteFile(path, file.data(), file.size()));

  auto raw = std::make_unique<LibRaw>(0);
  ASSERT_EQ(raw->open_file(path.c_str()), LIBRAW_SUCCESS);
  ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
  const auto& s = raw->imgdata.sizes;
  // The comparison below walks raw_image as one run of kW x kH samples, so the dimensions must
  // match and the pointer must be set before it is read.
  ASSERT_EQ(s.raw_width, kW);
  ASSERT_EQ(s.raw_height, kH);
  ASSERT_NE(raw->imgdata.rawdata.raw_image, nullptr);

  Samples ours(kW * kH);
  Bayer12In16Unshifted(ours.data(), file.data() + 4096, kW, kH);
  size_t differ = 0;
  for (size_t i = 0; i < ours.size(); ++i) differ += ours[i] != raw->imgdata.rawdata.raw_image[i];
  EXPECT_EQ(differ, 0u);
}

TEST(BayerUnpackOracle, FfmpegV210CarriesALinePair) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  // 1920 fills its groups of six, 98 leaves two samples over, and 48 is exactly one 128-byte
  // block.
  for (const uint32_t w : {1920u, 98u, 48u}) {
    SCOPED_TRACE(w);
    const uint32_t pairs = 6;
    // Row A in luma, row B in chroma (Cb, Cr alternating), codes 4..1019 which the encoder keeps.
    Samples a(w * pairs), b(w * pairs);
    mvtest::Rng rng(w);
    for (auto& v : a) v = static_cast<uint16_t>(4 + rng.Below(1016));
    for (auto& v : b) v = static_cast<uint16_t>(4 + rng.Below(1016));
    Samples planar;
    planar.insert(planar.end(), a.begin(), a.end());
    // yuv422p10le wants the whole Cb plane, then the whole Cr plane: k = 0 takes the even samples
    // of B's rows and k = 1 the odd ones.
    for (uint32_t k = 0; k < 2; ++k)
      for (uint32_t p = 0; p < pairs; ++p)
        for (uint32_t i = 0; i < w / 2; ++i) planar.push_back(b[p * w + 2 * i + k]);
    mvtest::ScratchDir dir;
    ASSERT_TRUE(mvtest::WriteFile(dir.file("in.yuv"), planar.data(), planar.size() * 2));
    ASSERT_EQ(mvtest::RunFfmpeg("-f rawvideo -pix_fmt yuv422p10le -s " + std::to_string(w) + "x" +
                                std::to_string(pairs) + " -i " + dir.file("in.yuv") + " -c:v v210 -f rawvideo " +
                                dir.file("out.v210")),
              0);
    const std::vector<uint8_t> v210 = mvtest::ReadFile(dir.file("out.v210"));
    // A v210 line takes 128 bytes for every 48 pixels begun: width 98 needs 3 blocks, 384 bytes.
    ASSERT_EQ(v210.size(), (w + 47) / 48 * 128 * pairs);
    Samples out(w * pairs * 2, 0);
    // One video line holds two sensor rows, hence twice the height; row A lands on even output
    // rows and row B on odd ones.
    BayerV210In16(out.data(), v210.data(), w, pairs * 2);
    for (uint32_t p = 0; p < pairs; ++p) {
      ASSERT_EQ(Samples(out.begin() + 2 * p * w, out.begin() + (2 * p + 1) * w), Samples(a.begin() + p * w, a.begin() + (p + 1) * w)) << p;
      ASSERT_EQ(Samples(out.begin() + (2 * p + 1) * w, out.begin() + (2 * p + 2) * w), Samples(b.begin() + p * w, b.begin() + (p + 1) * w)) << p;
    }
  }
}

}  // namespace
