// The one-pass 10-bit planar 4:2:2 packers: every kernel level equals the scalar reference (rows sized
// exactly, so that a read past them shows under AddressSanitizer), and the pictures equal the two-step
// routes they stand in for (planes to v210; v210 narrowed to U Y V Y), padding included.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/yuv422p10_pack.h"
#include "tests/support/test_support.h"

namespace {

// Samples mostly in the 10-bit range, with the clip edges and values past 10 bits mixed in.
uint16_t Sample(mvtest::Rng& rng) {
  static const uint16_t kEdges[] = {0, 3, 4, 5, 1018, 1019, 1020, 1023, 1024, 0x7FFF, 0x8000, 0xFFFF};
  const uint32_t r = rng.Next();
  return r % 8 == 0 ? kEdges[(r >> 3) % 12] : uint16_t((r >> 3) % 1024);
}

struct Planes {
  std::vector<uint16_t> y, cb, cr;
  Planes(mvtest::Rng& rng, int w, int h) : y(size_t(w) * h), cb(size_t((w + 1) / 2) * h), cr(cb.size()) {
    for (auto* p : {&y, &cb, &cr})
      for (auto& v : *p) v = Sample(rng);
  }
};

TEST(PixconvYuv422p10Pack, KernelLevelsEqualTheReference) {
  mvtest::Rng rng(11);
  for (uint32_t level : mvtest::CpuLevels()) {
    const pixconv::Yuv422p10PackKernels& k = pixconv::Yuv422p10PackKernelsFor(level);
    for (int w = 1; w <= 200 || w == 1920 || w == 4096; w = w < 200 ? w + 1 : w == 200 ? 1920 : 4096 + 1) {
      if (w > 4096) break;
      Planes p(rng, w, 1);
      std::vector<uint8_t> v210(size_t((w + 5) / 6) * 16, 0xAA), v210_ref(v210.size(), 0x55);
      k.to_v210(v210.data(), p.y.data(), p.cb.data(), p.cr.data(), w);
      pixconv::Yuv422p10ToV210RowRef(v210_ref.data(), p.y.data(), p.cb.data(), p.cr.data(), 0, w);
      ASSERT_EQ(v210_ref, v210) << "level " << level << " width " << w;
      std::vector<uint8_t> uyvy(size_t((w + 1) / 2) * 4, 0xAA), uyvy_ref(uyvy.size(), 0x55);
      k.to_uyvy(uyvy.data(), p.y.data(), p.cb.data(), p.cr.data(), w);
      pixconv::Yuv422p10ToUyvyRowRef(uyvy_ref.data(), p.y.data(), p.cb.data(), p.cr.data(), 0, w);
      ASSERT_EQ(uyvy_ref, uyvy) << "level " << level << " width " << w;
    }
  }
}

TEST(PixconvYuv422p10Pack, PicturesEqualTheTwoStepRoutes) {
  mvtest::Rng rng(12);
  struct Case {
    int w, h, extra;  // extra bytes of destination stride past the row
  };
  for (const Case c : {Case{1, 3, 0}, Case{7, 2, 0}, Case{13, 5, 4}, Case{48, 2, 128}, Case{1920, 4, 0},
                       Case{1281, 3, 64}, Case{4096, 2, 0}}) {
    Planes p(rng, c.w, c.h);
    const int ys = 2 * c.w, cs = 2 * ((c.w + 1) / 2);
    const int vs = int(PixconvV210Pitch(c.w)) + c.extra;
    std::vector<uint8_t> ours(size_t(vs) * c.h, 0xAA), two_step(ours.size(), 0xAA);
    ASSERT_EQ(0, PixconvYuv422p10ToV210(ours.data(), p.y.data(), p.cb.data(), p.cr.data(), c.w, c.h, vs, ys, cs));
    ASSERT_EQ(0, cycbcr_yuv422p10_to_012v(two_step.data(), p.y.data(), p.cb.data(), p.cr.data(), c.w, c.h, vs, ys, cs));
    ASSERT_EQ(two_step, ours) << c.w << "x" << c.h;
    const int us = int(PixconvRowBytes422_8(c.w)) + c.extra;
    std::vector<uint8_t> uyvy(size_t(us) * c.h, 0xAA), uyvy_two(uyvy.size(), 0xAA);
    ASSERT_EQ(0, PixconvYuv422p10ToUyvy(uyvy.data(), p.y.data(), p.cb.data(), p.cr.data(), c.w, c.h, us, ys, cs));
    ASSERT_EQ(0, cycbcr_012v_to_uyvy(uyvy_two.data(), two_step.data(), c.w, c.h, us, vs));
    ASSERT_EQ(uyvy_two, uyvy) << c.w << "x" << c.h;
  }
}

TEST(PixconvYuv422p10Pack, RefusesWhatItCannotWorkWith) {
  std::vector<uint16_t> y(64), c(32);
  std::vector<uint8_t> out(4096);
  const int vs = (32 + 5) / 6 * 16, us = int(PixconvRowBytes422_8(32));
  // Shortest strides: a v210 row's whole groups (padding is optional), a U Y V Y row's pairs.
  for (auto* fn : {PixconvYuv422p10ToV210, PixconvYuv422p10ToUyvy}) {
    const int s = fn == PixconvYuv422p10ToV210 ? vs : us;
    EXPECT_EQ(0, fn(out.data(), y.data(), c.data(), c.data(), 32, 2, s, 64, 32));
    EXPECT_EQ(-1, fn(nullptr, y.data(), c.data(), c.data(), 32, 2, s, 64, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), nullptr, c.data(), 32, 2, s, 64, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), c.data(), c.data(), 0, 2, s, 64, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), c.data(), c.data(), 32, 0, s, 64, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), c.data(), c.data(), 32, 2, s - 4, 64, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), c.data(), c.data(), 32, 2, s, 62, 32));
    EXPECT_EQ(-1, fn(out.data(), y.data(), c.data(), c.data(), 32, 2, s, 64, 30));
  }
}

}  // namespace
