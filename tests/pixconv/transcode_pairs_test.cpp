// The pair test of the transcoder and the conversions it stands for: every pair it accepts converts, every
// pair it refuses does not; the in-place 4:2:2 repacks equal their out-of-place forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace {

// Feeds pairs of format codes to cycbcr_can_transcode and cycbcr_transcode and asks that the two
// agree, then pins a few pairs by name so that a shared mistake cannot pass. The second test runs
// the 2vuy and v210 repacks both into a separate buffer and onto their own input, and asks for
// equal bytes.
constexpr uint32_t kUyvy = 0x59565955u, k2vuy = 0x32767579u, kHdyc = 0x43594448u, kYuy2 = 0x32595559u,
                   kYuyv = 0x56595559u, kYvyu = 0x55595659u, kV210 = 0x76323130u, k012v = 0x30313276u,
                   kI420 = 0x30323449u, kIyuv = 0x56555949u, kYv12 = 0x32315659u, kRgb = 0u;
// kQtYuv2 is k2vuy with its bytes reversed. The named table has it refused, although kV210 and
// k012v, also byte reversals of each other, are both taken.
constexpr uint32_t kQtYuv2 = 0x79757632u, kApch = 0x61706368u;

TEST(TranscodePairs, AcceptedPairsConvertAndRefusedPairsDoNot) {
  const uint32_t codes[] = {kUyvy, k2vuy, kHdyc, kYuy2, kYuyv, kYvyu, kV210, k012v, kI420, kIyuv, kYv12, kRgb,
                            kQtYuv2, kApch};
  constexpr int w = 64, h = 4;
  std::vector<uint8_t> src(64 * 1024, 0x80), dst(64 * 1024);
  int accepted = 0;
  for (uint32_t a : codes)
    for (uint32_t b : codes) {
      const bool can = cycbcr_can_transcode(a, b) != 0;
      // Least strides for 64 pixels: v210 takes two blocks of 48 pixels at 128 bytes, RGB 64 x 4,
      // 4:2:0 its luma width, and packed 4:2:2 two bytes a pixel.
      const int stride_in = a == kV210 || a == k012v ? 256 : (a == kRgb ? 256 : (a == kI420 || a == kIyuv || a == kYv12) ? 64 : 128);
      const int stride_out = b == kV210 || b == k012v ? 256 : (b == kRgb ? 256 : (b == kI420 || b == kIyuv || b == kYv12) ? 64 : 128);
      const int r = cycbcr_transcode(a, b, dst.data(), src.data(), w, h, stride_out, stride_in, kMatrixBT709);
      EXPECT_EQ(r == 0, can) << std::hex << a << " -> " << b;
      accepted += can;
    }
  // The loop would also pass if every pair were refused by both functions, so a floor is set on
  // the number accepted.
  EXPECT_GT(accepted, 40);
  struct Pair {
    uint32_t from, to;
    bool can;
  };
  const Pair named[] = {{kUyvy, k2vuy, true},  {k2vuy, kUyvy, true},  {kV210, k012v, true}, {kYuy2, kV210, true},
                        {kRgb, kI420, true},   {kIyuv, kRgb, true},   {kYv12, kV210, true}, {kUyvy, kUyvy, false},
                        {kYuy2, kYvyu, false}, {kI420, kYv12, false}, {kQtYuv2, k2vuy, false}, {kApch, kV210, false}};
  for (const Pair& p : named) EXPECT_EQ(cycbcr_can_transcode(p.from, p.to) != 0, p.can) << std::hex << p.from << " " << p.to;
}

TEST(TranscodePairs, InPlaceRepacksEqualTheOutOfPlaceOnes) {
  for (int w : {1280, 1920, 721, 6}) {
    constexpr int h = 5;
    const size_t row8 = size_t(PixconvRowBytes422_8(w)), row10 = size_t(PixconvV210Pitch(w));
    mvtest::Rng rng{uint64_t(w)};
    std::vector<uint8_t> uyvy(row8 * h);
    for (auto& b : uyvy) b = uint8_t(rng.Below(256));
    // The buffer one has the v210 size, the larger of the two, because it holds first the UYVY
    // rows and then the v210 rows.
    std::vector<uint8_t> v210(row10 * h), one(row10 * h);
    ASSERT_EQ(ccnvt_2vuy_v210(v210.data(), uyvy.data(), w, h, int(row10)), 0);
    std::memcpy(one.data(), uyvy.data(), uyvy.size());
    // At width 1280 the first v210 row covers bytes 0..3455 while the second UYVY row starts at
    // 2560, so rows not yet read must not be overwritten.
    ASSERT_EQ(ccnvt_2vuy_v210(one.data(), one.data(), w, h, int(row10)), 0);
    EXPECT_EQ(one, v210) << w;
    std::vector<uint8_t> back(row8 * h);
    ASSERT_EQ(ccnvt_v210_2vuy(back.data(), v210.data(), w, h, int(row10)), 0);
    ASSERT_EQ(ccnvt_v210_2vuy(one.data(), one.data(), w, h, int(row10)), 0);
    // Just the UYVY part is compared; one is longer, and what follows is left over from the v210
    // picture.
    EXPECT_EQ(std::memcmp(one.data(), back.data(), back.size()), 0) << w;
    // A shifted overlap and a pitch under the v210 row are refused.
    EXPECT_EQ(ccnvt_2vuy_v210(one.data() + 4, one.data(), w, h, int(row10)), -1);
    EXPECT_EQ(ccnvt_2vuy_v210(v210.data(), uyvy.data(), w, h, int(row10) - 1), -1);
    // w x 8 / 3 is the bare 16 bytes per six pixels without rounding to blocks of 48. For 1920 it
    // equals the pitch, 5120, and is accepted; for 1280 it is 3413, under 3456, and is refused.
    EXPECT_EQ(ccnvt_v210_2vuy(back.data(), v210.data(), w, h, int(w * 8 / 3)), w % 48 ? -1 : 0);
  }
}

}  // namespace
