// P010 from U Y V Y and v210: every kernel level equals the scalar reference (rows sized exactly, so that a
// read past them shows under AddressSanitizer), and whole pictures equal an independent per-pixel model:
// luma and the mean of each row pair's chroma at 10 bits, in the top bits of 16-bit words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pixconv/p010.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace {

TEST(PixconvP010, KernelLevelsEqualTheReference) {
  mvtest::Rng rng(5);
  for (uint32_t level : mvtest::CpuLevels()) {
    const pixconv::P010Kernels& k = pixconv::P010KernelsFor(level);
    for (int w = 1; w <= 70; ++w) {
      const size_t lanes = size_t(2 * ((w + 1) / 2));
      std::vector<uint8_t> a(2 * lanes), b(2 * lanes);
      std::vector<uint16_t> a16(2 * lanes), b16(2 * lanes);
      for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uint8_t(rng.Next()), b[i] = uint8_t(rng.Next());
        a16[i] = uint16_t(rng.Next() % 1024), b16[i] = uint16_t(rng.Next() % 1024);
      }
      for (int form = 0; form < 2; ++form) {
        std::vector<uint16_t> y0(size_t(w), 1), y1(size_t(w), 1), c(lanes, 1);
        std::vector<uint16_t> ry0(size_t(w), 2), ry1(size_t(w), 2), rc(lanes, 2);
        if (form == 0) {
          k.uyvy(y0.data(), y1.data(), c.data(), a.data(), b.data(), w);
          pixconv::UyvyToP010RowsRef(ry0.data(), ry1.data(), rc.data(), a.data(), b.data(), w);
        } else {
          k.cycy16(y0.data(), y1.data(), c.data(), a16.data(), b16.data(), w);
          pixconv::Cycy16ToP010RowsRef(ry0.data(), ry1.data(), rc.data(), a16.data(), b16.data(), w);
        }
        ASSERT_EQ(ry0, y0) << "level " << level << " width " << w << " form " << form;
        ASSERT_EQ(ry1, y1);
        ASSERT_EQ(rc, c);
      }
    }
  }
}

// The picture model: 10-bit samples of a 4:2:2 picture (C Y C Y rows) to P010 words.
std::vector<uint8_t> Model(const std::vector<std::vector<uint16_t>>& rows, int w, int h, int stride) {
  std::vector<uint8_t> out(size_t(PixconvP010Bytes(stride, h)), 0);
  auto put = [&](size_t at, uint32_t v) {
    const uint16_t s = uint16_t(v << 6);
    std::memcpy(&out[at], &s, 2);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(size_t(y) * stride + 2 * size_t(x), rows[size_t(y)][2 * size_t(x) + 1]);
  for (int y = 0; y < h; y += 2) {
    const auto& a = rows[size_t(y)];
    const auto& b = rows[size_t(y + 1 < h ? y + 1 : y)];
    for (int j = 0; j < 2 * ((w + 1) / 2); ++j)
      put(size_t(stride) * h + size_t(y / 2) * stride + 2 * size_t(j), (a[2 * size_t(j)] + b[2 * size_t(j)] + 1) / 2);
  }
  return out;
}

TEST(PixconvP010, PicturesFromUyvyAndV210) {
  mvtest::Rng rng(9);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1280, 720}, {35, 9}, {2, 2}, {49, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const int stride = 2 * w + (w & 1 ? 2 : 0) + 32;
    const int rb = int(PixconvRowBytes422_8(w));
    std::vector<uint8_t> uyvy(size_t(rb) * h);
    for (auto& v : uyvy) v = uint8_t(rng.Next());
    std::vector<std::vector<uint16_t>> rows8(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < rb; ++i) rows8[size_t(y)].push_back(uint16_t(uyvy[size_t(y) * rb + i] << 2));
    std::vector<uint8_t> got(size_t(PixconvP010Bytes(stride, h)), 0);
    ASSERT_EQ(0, cycbcr_uyvy_to_p010(got.data(), uyvy.data(), w, h, stride, rb));
    std::vector<uint8_t> want = Model(rows8, w, h, stride);
    // Compare the written samples only (padding of each row is the caller's).
    for (int y = 0; y < h + (h + 1) / 2; ++y) {
      const size_t n = y < h ? 2 * size_t(w) : 4 * size_t((w + 1) / 2);
      ASSERT_EQ(0, std::memcmp(got.data() + size_t(y) * stride, want.data() + size_t(y) * stride, n)) << "row " << y;
    }
    // v210: the picture through v210, against its own unpacked samples.
    const int vp = int(PixconvV210Pitch(w));
    std::vector<uint8_t> v210(size_t(vp) * h, 0);
    ASSERT_EQ(0, cycbcr_uyvy_to_012v(v210.data(), uyvy.data(), w, h, vp, rb));
    std::vector<uint16_t> yp(size_t(w) * h), cb(size_t((w + 1) / 2) * h), cr(cb.size());
    ASSERT_EQ(0, cycbcr_012v_to_yuv422p10(yp.data(), cb.data(), cr.data(), v210.data(), w, h, 2 * w, 2 * ((w + 1) / 2), vp));
    std::vector<std::vector<uint16_t>> rows10(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 2 * ((w + 1) / 2); x += 2) {
        const size_t c = size_t(y) * ((w + 1) / 2) + size_t(x / 2);
        rows10[size_t(y)].insert(rows10[size_t(y)].end(),
                                 {cb[c], yp[size_t(y) * w + size_t(x)], cr[c],
                                  uint16_t(x + 1 < w ? yp[size_t(y) * w + size_t(x) + 1] : 0)});
      }
    std::fill(got.begin(), got.end(), 0);
    ASSERT_EQ(0, cycbcr_012v_to_p010(got.data(), v210.data(), w, h, stride, vp));
    want = Model(rows10, w, h, stride);
    for (int y = 0; y < h + (h + 1) / 2; ++y) {
      const size_t n = y < h ? 2 * size_t(w) : 4 * size_t((w + 1) / 2);
      ASSERT_EQ(0, std::memcmp(got.data() + size_t(y) * stride, want.data() + size_t(y) * stride, n)) << "row " << y;
    }
  }
  std::vector<uint8_t> d(64), s(64);
  EXPECT_EQ(-1, cycbcr_uyvy_to_p010(nullptr, s.data(), 4, 2, 8, 8));
  EXPECT_EQ(-1, cycbcr_uyvy_to_p010(d.data(), s.data(), 4, 2, 6, 8));   // stride below 2 x w
  EXPECT_EQ(-1, cycbcr_012v_to_p010(d.data(), s.data(), 4, 2, 8, 64));  // v210 rows below the pitch
}

}  // namespace
