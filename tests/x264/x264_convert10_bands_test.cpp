// The 10-bit x264 conversion converts large host pictures into v210 in bands of rows on several threads:
// the bands give the picture one thread gives, from every host format, at any band count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/h264/x264/x264_codec10.h"
#include "platform/pixconv/pixconv.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

// kV210 spells its name from the high byte down, the other three from the low byte up.
constexpr uint32_t kV210 = 0x76323130u, kUyvy = 0x59565955u, kYuy2 = 0x32595559u, kYuv2 = 0x32767579u;

std::vector<uint8_t> Host(uint32_t host, int w, int h) {
  const std::vector<uint8_t> bgra = unctest::NaturalBgra(w, h, 7);
  if (host == 0) return bgra;
  const int row = x264codec::HostRowBytes(host, w);
  std::vector<uint8_t> out(size_t(row) * h);
  // kYuv2 has no branch of its own and takes the UYVY packing; both runs read the same bytes, so
  // the comparison still holds.
  if (host == kV210) cycbcr_RGB32_to_012v(out.data(), bgra.data(), w, h, row, w * 4, kMatrixBT709, 0);
  else if (host == kYuy2) cycbcr_RGB32_to_yuy2(out.data(), bgra.data(), w, h, row, w * 4, kMatrixBT709, 0);
  else cycbcr_RGB32_to_uyvy(out.data(), bgra.data(), w, h, row, w * 4, kMatrixBT709, 0);
  return out;
}

TEST(X264Convert10Bands, BandsGiveThePictureOneThreadGives) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {1000, 562}, {720, 486}}) {
    // Sized for 16 more pixels, so rows end in spare bytes: at 1920 wide, 41 blocks of 128 bytes
    // instead of 40.
    const int pitch = int(PixconvV210Pitch(w + 16));
    for (uint32_t host : {kV210, kUyvy, kYuv2, kYuy2, 0u}) {
      const std::vector<uint8_t> src = Host(host, w, h);
      // Both outputs start as 0xAA, so comparing whole buffers also catches bands that treat the
      // row padding differently.
      std::vector<uint8_t> one(size_t(pitch) * h, 0xAA);
      ASSERT_EQ(0, x264codec::HostToV210(host, src.data(), w, h, one.data(), pitch, 1));
      // Some counts leave uneven bands: 562 rows do not divide by 3, 4 or 7.
      for (int bands : {2, 3, 4, 7}) {
        std::vector<uint8_t> many(size_t(pitch) * h, 0xAA);
        ASSERT_EQ(0, x264codec::HostToV210(host, src.data(), w, h, many.data(), pitch, bands));
        EXPECT_EQ(one, many) << w << "x" << h << " host " << std::hex << host << std::dec << " bands " << bands;
      }
    }
  }
  std::vector<uint8_t> out(16);
  // The refusal must come before any write, as 16 rows of 64 bytes would overrun these 16 bytes.
  EXPECT_EQ(-1, x264codec::HostToV210(kUyvy, nullptr, 16, 16, out.data(), 64, 4));
}

}  // namespace
