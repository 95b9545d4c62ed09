// The 32-bit plane packers of the JPEG XS layer: exact round trips at every depth, the conversions of
// depth, v210, the four-plane pixel, and the SSE2 rows equal to the scalar references.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar32.h"
#include "tests/support/test_support.h"

namespace {

// Sends packed 4:2:2 rows and four-plane pixels through the packers that use 32-bit integer
// planes, and checks return codes, single samples and full round trips. Planes owns the plane
// buffers the calls fill or read, Random makes repeatable rows, and V210Sample decodes packed
// words without the library's help. The last test skips the picture-level calls and compares the
// SSE2 row functions directly with their scalar references.
struct Planes {
  // The stride counts bytes, 4 per sample, and rows follow each other without padding.
  int w, h, stride;
  std::vector<int32_t> p[4];
  Planes(int w_, int h_) : w(w_), h(h_), stride(w_ * 4) {
    // Every plane gets full width, more than 4:2:2 chroma needs, so one type serves the four-plane
    // format too.
    for (auto& v : p) v.assign(size_t(w) * h, 0);
  }
  int32_t* operator[](int c) { return p[c].data(); }
};

std::vector<uint8_t> Random(size_t n, uint64_t seed) {
  mvtest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng.Next());
  return v;
}

TEST(Planar32, UyvyRoundTripsExactlyAtEveryDepth) {
  for (int depth : {8, 10, 12})
    for (int w : {1, 2, 7, 8, 17, 64, 721}) {
      const int h = 3;
      const int row = int(PixconvRowBytes422_8(w));
      std::vector<uint8_t> src = Random(size_t(row) * h, w * 31 + depth);
      if (w % 2) {  // an odd last pixel's pair holds its luma twice (what the packer writes back)
        // The planes keep one luma per pixel, so a random spare byte could not survive the trip.
        // For w = 7 the last pixel's luma is at byte 13 and its copy goes to byte 15.
        for (int y = 0; y < h; ++y) src[size_t(y * row + 2 * w + 1)] = src[size_t(y * row + 2 * w - 1)];
      }
      Planes planes(w, h);
      ASSERT_EQ(0, kq_ycbcr32_uyvy_to_planar(src.data(), row, w, 0, h, depth, planes[0], planes[1], planes[2],
                                             planes.stride));
      // Bytes 0, 1 and 2 are Cb, Y and Cr and land in planes 1, 0 and 2, scaled up by the extra
      // bits: at depth 10 a byte of 200 becomes 800.
      EXPECT_EQ(int32_t(src[1]) << (depth - 8), planes[0][0]);
      EXPECT_EQ(int32_t(src[0]) << (depth - 8), planes[1][0]);
      EXPECT_EQ(int32_t(src[2]) << (depth - 8), planes[2][0]);
      std::vector<uint8_t> back(src.size(), 0xEE);
      ASSERT_EQ(0, kq_ycbcr32_planar_to_uyvy(planes[0], planes[1], planes[2], planes.stride, w, 0, h, back.data(), row,
                                             depth));
      EXPECT_EQ(src, back) << "depth " << depth << " width " << w;
    }
}

TEST(Planar32, DeepSamplesAreRoundedAndClampedToEightBits) {
  const struct {
    int depth;
    int32_t sample;
    // Expected values add half a step, shift by depth - 8 and clamp. At depth 10, 1 gives 3 >> 2 =
    // 0 and 2 gives 4 >> 2 = 1, while 1023 reaches 256 and is held at 255. At depth 12, 2056 gives
    // 2064 >> 4 = 129; at depth 8 only the clamp acts.
    uint8_t out;
  } kCases[] = {{10, 1, 0}, {10, 2, 1}, {10, 1021, 255}, {10, 1023, 255}, {10, -5, 0}, {12, 8, 1},
                {12, 7, 0}, {12, 4095, 255}, {12, 2056, 129}, {8, 300, 255}, {8, -1, 0}, {8, 77, 77}};
  for (const auto& c : kCases) {
    Planes planes(2, 1);
    // Both lumas and the one chroma pair get the same sample, so all four output bytes must agree.
    planes[0][0] = planes[0][1] = planes[1][0] = planes[2][0] = c.sample;
    uint8_t out[4];
    ASSERT_EQ(0, kq_ycbcr32_planar_to_uyvy(planes[0], planes[1], planes[2], planes.stride, 2, 0, 1, out, 4, c.depth));
    for (uint8_t b : out) EXPECT_EQ(c.out, b) << c.depth << " " << c.sample;
  }
}

// v210 samples at (row, index) where index counts Cb0 Y0 Cr0 Y1 Cb1 Y2 ... over the row's groups.
uint32_t V210Sample(const uint8_t* row, int index) {
  uint32_t word;
  std::memcpy(&word, row + (index / 3) * 4, 4);
  // Three 10-bit samples per word, lowest bits first: index 11 is in word 3, shifted down by 20.
  return (word >> (10 * (index % 3))) & 1023;
}

TEST(Planar32, V210RoundTripsExactlyAtTenBits) {
  // 6 and 48 fill whole six-pixel groups; the other widths end inside a group.
  for (int w : {6, 7, 48, 50, 1280}) {
    const int h = 2;
    const int pitch = int(PixconvV210Pitch(w));
    mvtest::Rng rng(w);
    std::vector<uint8_t> src(size_t(pitch) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < (w + 5) / 6 * 4; ++x) {
        uint32_t word = 0;
        // Samples run from 4 to 1019, leaving out the codes at both ends that video interfaces
        // reserve for sync.
        for (int k = 0; k < 3; ++k) word |= uint32_t(4 + rng.Next() % 1016) << (10 * k);
        std::memcpy(&src[size_t(y * pitch + 4 * x)], &word, 4);
      }
    Planes planes(w, h);
    // A pitch of 0 stands for the default one: the checks below find the rows at
    // PixconvV210Pitch(w).
    ASSERT_EQ(0, kq_ycbcr32_v210_to_planar(src.data(), 0, w, 0, h, 10, planes[0], planes[1], planes[2], planes.stride));
    EXPECT_EQ(int32_t(V210Sample(src.data(), 1)), planes[0][0]);
    EXPECT_EQ(int32_t(V210Sample(src.data(), 0)), planes[1][0]);
    EXPECT_EQ(int32_t(V210Sample(src.data(), 2)), planes[2][0]);
    EXPECT_EQ(int32_t(V210Sample(src.data(), 11)), planes[0][5]);
    std::vector<uint8_t> back(src.size(), 0xEE);
    ASSERT_EQ(0, kq_ycbcr32_planar_to_v210(planes[0], planes[1], planes[2], planes.stride, w, 0, h, back.data(), 0, 10));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int base = (x / 6) * 12, k = x % 6;
        // Looks only at samples that belong to a pixel, since a partly used last group need not
        // survive. For x = 7, base is 12 and k is 1, so luma is index 15 and chroma 12 and 14.
        for (int i : {base + 2 * k + 1, base + (k / 2) * 4, base + (k / 2) * 4 + 2})
          ASSERT_EQ(V210Sample(&src[size_t(y * pitch)], i), V210Sample(&back[size_t(y * pitch)], i)) << w;
      }
    // At 12 bits the samples are the 10-bit ones times 4, and they come back the same.
    ASSERT_EQ(0, kq_ycbcr32_v210_to_planar(src.data(), 0, w, 0, h, 12, planes[0], planes[1], planes[2], planes.stride));
    EXPECT_EQ(int32_t(V210Sample(src.data(), 1)) * 4, planes[0][0]);
    std::vector<uint8_t> back12(src.size());
    ASSERT_EQ(0, kq_ycbcr32_planar_to_v210(planes[0], planes[1], planes[2], planes.stride, w, 0, h, back12.data(), 0, 12));
    // The two buffers began with different contents, 0xEE and zero, so full equality also shows
    // that the packer writes every byte of the rows, padding included.
    EXPECT_EQ(back, back12);
  }
}

TEST(Planar32, FourPlanesBecomeHostPixels) {
  Planes planes(5, 2);
  for (int i = 0; i < 10; ++i) {
    // Multiples of 4 at depth 10 reduce to bytes without rounding: pixel 0 has red 40 and comes
    // out as 10.
    planes[0][i] = 4 * (10 + i);   // R
    planes[1][i] = 4 * (100 + i);  // G
    planes[2][i] = 4 * (200 + i);  // B
    planes[3][i] = 1023;           // A
  }
  std::vector<uint8_t> out(5 * 2 * 4 + 8, 0xEE);
  ASSERT_EQ(0, kq_rgba4444_planar_to_rgba8(planes[0], planes[1], planes[2], planes[3], planes.stride, 5, 0, 2,
                                           out.data(), 20, 10));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(200 + i, out[4 * i]);  // B, G, R, A in memory
    EXPECT_EQ(100 + i, out[4 * i + 1]);
    EXPECT_EQ(10 + i, out[4 * i + 2]);
    EXPECT_EQ(255, out[4 * i + 3]);
  }
  EXPECT_EQ(0xEE, out[40]);
}

TEST(Planar32, RefusesWhatItCannotWorkWith) {
  Planes planes(8, 1);
  uint8_t buf[64] = {};
  EXPECT_EQ(-1, kq_ycbcr32_uyvy_to_planar(buf, 16, 8, 0, 1, 9, planes[0], planes[1], planes[2], planes.stride));
  // Eight pixels need 16 bytes a row, so 15 is refused; likewise the plane stride of 31 below,
  // where 8 samples take 32.
  EXPECT_EQ(-1, kq_ycbcr32_uyvy_to_planar(buf, 15, 8, 0, 1, 8, planes[0], planes[1], planes[2], planes.stride));
  EXPECT_EQ(-1, kq_ycbcr32_uyvy_to_planar(buf, 16, 8, 1, 1, 8, planes[0], planes[1], planes[2], planes.stride));
  EXPECT_EQ(-1, kq_ycbcr32_uyvy_to_planar(buf, 16, 8, 0, 1, 8, planes[0], nullptr, planes[2], planes.stride));
  EXPECT_EQ(-1, kq_ycbcr32_planar_to_uyvy(planes[0], planes[1], planes[2], 31, 8, 0, 1, buf, 16, 8));
  EXPECT_EQ(-1, kq_ycbcr32_planar_to_v210(planes[0], planes[1], planes[2], planes.stride, 0, 0, 1, buf, 0, 10));
  EXPECT_EQ(-1, kq_rgba4444_planar_to_rgba8(planes[0], planes[1], planes[2], nullptr, planes.stride, 8, 0, 1, buf, 32, 8));
}

TEST(Planar32, Sse2RowsEqualTheReference) {
  mvtest::Rng rng(5);
  // The shift is the depth minus 8, so these are the 8, 10 and 12-bit cases.
  for (int shift : {0, 2, 4})
    for (int w = 1; w <= 70; ++w) {
      const std::vector<uint8_t> row = Random(size_t(PixconvRowBytes422_8(w)) + 16, w + shift);
      // Eight spare samples per plane start at zero and are compared too, so a nonzero store past
      // what the reference writes is noticed.
      std::vector<int32_t> y1(w + 8), b1(w + 8), r1(w + 8), y2(w + 8), b2(w + 8), r2(w + 8);
      pixconv::UyvyRowToPlanes32Ref(row.data(), w, shift, y1.data(), b1.data(), r1.data());
      pixconv::UyvyRowToPlanes32Sse2(row.data(), w, shift, y2.data(), b2.data(), r2.data());
      ASSERT_EQ(y1, y2);
      ASSERT_EQ(b1, b2);
      ASSERT_EQ(r1, r2);
      // Planes of any 32-bit values, out of range and negative included.
      std::vector<int32_t> p[4];
      for (auto& v : p) {
        v.resize(w + 8);
        for (auto& s : v) {
          const uint64_t k = rng.Next();
          // A quarter of the samples are arbitrary 32-bit patterns. The rest start at -16 and run
          // to about twice the sample range, -16 to 2031 for shift 2, so both clamps and the
          // values between them are hit.
          s = (k & 3) == 0 ? int32_t(uint32_t(k >> 8)) : int32_t((k >> 8) % (1u << (8 + shift + 1))) - 16;
        }
      }
      std::vector<uint8_t> o1(size_t(w) * 4 + 16, 1), o2(size_t(w) * 4 + 16, 1);
      pixconv::Planes32ToUyvyRowRef(p[0].data(), p[1].data(), p[2].data(), w, shift, o1.data());
      pixconv::Planes32ToUyvyRowSse2(p[0].data(), p[1].data(), p[2].data(), w, shift, o2.data());
      ASSERT_EQ(o1, o2) << w << " " << shift;
      // The output buffers are reused without a refill; the assertion above has just shown them
      // equal, so a later difference comes from this pair of calls.
      pixconv::Planes32ToBgraRowRef(p[0].data(), p[1].data(), p[2].data(), p[3].data(), w, shift, o1.data());
      pixconv::Planes32ToBgraRowSse2(p[0].data(), p[1].data(), p[2].data(), p[3].data(), w, shift, o2.data());
      ASSERT_EQ(o1, o2) << w << " " << shift;
    }
}

}  // namespace
