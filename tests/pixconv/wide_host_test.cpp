// Host 32-bit pixels to and from 'RG30' and 16-bit B, G, R, A words: each 8-bit sample round-trips, and
// the wide words hold it as any 10- or 16-bit reader expects (255 is full scale).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pixconv/pixconv.h"

namespace {

std::vector<uint8_t> Ramp(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + i / 5);
  for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
  return p;
}

TEST(PixconvWideHost, Rgb30RoundTrip) {
  const int w = 19, h = 3;
  const std::vector<uint8_t> in = Ramp(w, h);
  std::vector<uint8_t> wide(size_t(w) * h * 4), back(in.size());
  ASSERT_EQ(ccnvt_rgba32_rgb30(wide.data(), w * 4, in.data(), w * 4, w, h), 0);
  for (int i = 0; i < w * h; ++i) {
    uint32_t v;
    std::memcpy(&v, &wide[4 * i], 4);
    EXPECT_EQ(v >> 30, 3u);
    EXPECT_EQ((v & 0x3FF) >> 2, in[4 * i + 2]);           // R in bits 0-9
    EXPECT_EQ(((v >> 10) & 0x3FF) >> 2, in[4 * i + 1]);   // G
    EXPECT_EQ(((v >> 20) & 0x3FF) >> 2, in[4 * i]);       // B in bits 20-29
  }
  ASSERT_EQ(ccnvt_rgb30_rgba32(back.data(), w * 4, wide.data(), w * 4, w, h), 0);
  EXPECT_EQ(back, in);
  const uint8_t white[4] = {255, 255, 255, 255};
  uint32_t word = 0;
  ccnvt_rgba32_rgb30(reinterpret_cast<uint8_t*>(&word), 4, white, 4, 1, 1);
  EXPECT_EQ(word, 0xFFFFFFFFu);
  EXPECT_EQ(ccnvt_rgb30_rgba32(back.data(), 4, nullptr, 4, 1, 1), -1);
  EXPECT_EQ(ccnvt_rgba32_rgb30(wide.data(), 3, in.data(), 4, 1, 1), -1);
}

TEST(PixconvWideHost, Bgra64RoundTrip) {
  const int w = 13, h = 2;
  const std::vector<uint8_t> in = Ramp(w, h);
  std::vector<uint8_t> wide(size_t(w) * h * 8), back(in.size());
  ASSERT_EQ(ccnvt_rgba32_bgra64(wide.data(), w * 8, in.data(), w * 4, w, h, 16), 0);
  for (int i = 0; i < w * h * 4; ++i) {
    uint16_t v;
    std::memcpy(&v, &wide[2 * i], 2);
    EXPECT_EQ(v, in[i] * 257) << i;  // B, G, R, A words in the host's order
  }
  ASSERT_EQ(ccnvt_bgra64_rgba32(back.data(), w * 4, wide.data(), w * 8, w, h, 16), 0);
  EXPECT_EQ(back, in);
}

}  // namespace
