// NV12 and P016 surfaces to UYVY, v210 and RGB32: every kernel level equals the scalar reference, and the
// pictures equal libswscale's conversion of the same samples (8-bit within 1 code, v210 within 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/semiplanar.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

TEST(PixconvSemiplanar, KernelLevelsEqualTheReference) {
  mvtest::Rng rng(11);
  // Level 0 selects the scalar kernels, which serve as the reference for the other levels.
  const pixconv::SemiplanarKernels ref = pixconv::SemiplanarKernelsFor(0);
  for (uint32_t level : mvtest::CpuLevels()) {
    const pixconv::SemiplanarKernels k = pixconv::SemiplanarKernelsFor(level);
    // Widths are even because one Cb, Cr pair serves two pixels. Stepping through them by 2 varies
    // how many pixels are left over after a vector loop.
    for (int w = 2; w <= 160; w += 2) {
      std::vector<uint8_t> y8(w + 8), uv8(w + 8);
      std::vector<uint16_t> y16(w + 8), uv16(w + 8);
      for (auto& v : y8) v = uint8_t(rng.Next());
      for (auto& v : uv8) v = uint8_t(rng.Next());
      // Extremes included: the rounding must not leave 16 bits.
      for (size_t i = 0; i < y16.size(); ++i) y16[i] = i % 7 == 0 ? 0xFFFF : uint16_t(rng.Next());
      // 0xFFC0 is the 10-bit maximum 1023 placed in the high bits of a 16-bit word, as Put stores
      // it below.
      for (size_t i = 0; i < uv16.size(); ++i) uv16[i] = i % 5 == 0 ? 0xFFC0 : uint16_t(rng.Next());
      // Both buffers start out equal and have 8 bytes beyond the row. The whole vectors are
      // compared, so a stray nonzero store after 2 * w bytes fails the test as well.
      std::vector<uint8_t> a(2 * w + 8, 0), b(2 * w + 8, 0);
      k.nv12_to_uyvy(a.data(), y8.data(), uv8.data(), w);
      ref.nv12_to_uyvy(b.data(), y8.data(), uv8.data(), w);
      ASSERT_EQ(a, b) << "nv12 to uyvy, level " << level << " width " << w;
      k.p016_to_uyvy(a.data(), y16.data(), uv16.data(), w);
      ref.p016_to_uyvy(b.data(), y16.data(), uv16.data(), w);
      ASSERT_EQ(a, b) << "p016 to uyvy, level " << level << " width " << w;
      std::vector<uint16_t> c(2 * w + 8, 0), d(2 * w + 8, 0);
      // The shift is a run-time argument of the kernel, so the values are tested separately for
      // the 8-bit and the 16-bit source.
      for (int shift : {0, 2}) {
        k.nv12_to_cbycry16(c.data(), y8.data(), uv8.data(), w, shift);
        ref.nv12_to_cbycry16(d.data(), y8.data(), uv8.data(), w, shift);
        ASSERT_EQ(c, d) << "nv12 to 16-bit, level " << level << " width " << w;
      }
      for (int shift : {2, 6, 8}) {
        k.p016_to_cbycry16(c.data(), y16.data(), uv16.data(), w, shift);
        ref.p016_to_cbycry16(d.data(), y16.data(), uv16.data(), w, shift);
        ASSERT_EQ(c, d) << "p016 to 16-bit, level " << level << " width " << w << " shift " << shift;
      }
    }
  }
}

// A natural-looking picture as NV12 (or P010 in P016 words), made from planar 4:2:0 by libswscale.
struct Surface {
  int w, h, row_bytes;
  bool p016;
  std::vector<uint8_t> bytes;  // luma rows, then chroma rows from row (h + 1) & ~1
  mvtest::SwsPicture planar;   // the same samples as 4:2:2 planar (chroma rows repeated), for the oracle
  Surface(int w_, int h_, bool p) : w(w_), h(h_), p016(p), planar(p ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P, w_, h_) {
    const int s = p ? 2 : 1;
    // The 32 spare bytes keep the stride different from the row's width, so a converter that mixes
    // them up fails. For 250 pixels of P016 the row is 250 * 2 + 32 = 532 bytes.
    row_bytes = ((w + 1) & ~1) * s + 32;
    // Chroma starts on an even row. With h = 37 it begins at row 38 and has 19 rows, so the buffer
    // holds 57.
    const int chroma_row = (h + 1) & ~1;
    bytes.assign(size_t(row_bytes) * (chroma_row + (h + 1) / 2), 0);
    mvtest::Rng rng(w * 31 + h);
    const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 3));
    // Luma and chroma from the picture's RGB (BT.709-ish weights are enough for a test pattern).
    const int max = p ? 1023 : 255;
    // Computes one sample of a plane from the RGB pixel at (x, y). The divisors 1.8556 and 1.5748
    // are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which scale the colour differences to half a unit
    // either way.
    auto sample = [&](int plane, int x, int y) {
      const uint8_t* px = &rgb[(size_t(y) * w + x) * 3];
      const double r = px[0], g = px[1], b = px[2];
      double v = plane == 0 ? 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255
                 : plane == 1 ? 128 + (b - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.8556 * 224 / 255
                              : 128 + (r - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.5748 * 224 / 255;
      // Ten-bit codes are four times the 8-bit ones. The random step of -1, 0 or 1 gives the low
      // bits some variation, and the clamp keeps the code inside its depth.
      int q = int(v * (p ? 4 : 1) + 0.5) + int(rng.Next() % 3) - 1;
      return std::clamp(q, 0, max);
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(0, x, y, sample(0, x, y));
    // Chroma is point-sampled at the top left pixel of its 2x2 block. That pixel exists for odd
    // sizes too: with h = 37 the last chroma row, 18, reads picture row 36.
    for (int y = 0; y < (h + 1) / 2; ++y)
      for (int x = 0; x < (w + 1) / 2; ++x)
        for (int c = 1; c <= 2; ++c) Put(c, x, y, sample(c, 2 * x, 2 * y));
  }
  // Stores one code in both forms of the picture, so the converter under test and the oracle start
  // from identical samples. For planes 1 and 2, x and y count chroma samples, not pixels.
  void Put(int plane, int x, int y, int v) {
    const int s = p016 ? 2 : 1;
    const int chroma_row = (h + 1) & ~1;
    // Cb and Cr alternate within a chroma row, which puts plane 1 at sample 2 * x and plane 2 at 2
    // * x + 1.
    uint8_t* at = plane == 0 ? &bytes[size_t(y) * row_bytes + size_t(x) * s]
                             : &bytes[size_t(chroma_row + y) * row_bytes + size_t(2 * x + plane - 1) * s];
    if (p016) {
      // The surface keeps its 10 bits at the top of the word, while the planar copy below holds
      // the same code unshifted in the low bits.
      const uint16_t word = uint16_t(v << 6);
      std::memcpy(at, &word, 2);
    } else {
      *at = uint8_t(v);
    }
    // The planar 4:2:2 form: chroma rows 2y and 2y + 1.
    for (int r = plane ? 2 * y : y; r <= (plane ? std::min(2 * y + 1, h - 1) : y); ++r) {
      // Repeating chroma vertically keeps libswscale from interpolating between chroma rows, so it
      // sees plain repetition. At an odd height the last chroma row fills one picture row: for h =
      // 37, row 18 goes to row 36 alone.
      uint8_t* dst = planar.data(plane) + size_t(r) * planar.stride[plane] + size_t(x) * s;
      if (p016) {
        const uint16_t word = uint16_t(v);
        std::memcpy(dst, &word, 2);
      } else {
        *dst = uint8_t(v);
      }
    }
  }
  const uint8_t* uv() const { return bytes.data() + size_t(row_bytes) * ((h + 1) & ~1); }
};

// Compares row_bytes bytes of each row and steps by two separate strides, so padding after the
// rows has no influence.
int MaxDiff(const uint8_t* a, const uint8_t* b, int row_bytes, int rows, int a_stride, int b_stride) {
  int worst = 0;
  for (int y = 0; y < rows; ++y)
    worst = std::max(worst, mvtest::MaxAbsDiff(a + size_t(y) * a_stride, b + size_t(y) * b_stride, size_t(row_bytes)));
  return worst;
}

TEST(PixconvSemiplanar, EqualsLibswscale) {
  struct Case {
    int w, h;
    bool p016;
  };
  for (const Case c : {Case{64, 32, false}, Case{250, 98, false}, Case{722, 37, false}, Case{1280, 720, false},
                       Case{64, 32, true}, Case{250, 98, true}, Case{722, 37, true}, Case{1920, 64, true}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.p016 ? " P016" : " NV12"));
    Surface s(c.w, c.h, c.p016);
    // The oracle and the RGB conversion below must share this matrix; different ones would show as
    // colour errors well above the tolerance.
    const uint32_t matrix = GetMatrixBySize(c.w, c.h, kMatrixBySizeUhdIs2020);
    const AVPixelFormat from = s.planar.format;
    // UYVY.
    {
      mvtest::SwsPicture want(AV_PIX_FMT_UYVY422, c.w, c.h);
      mvtest::SwsConverter(from, AV_PIX_FMT_UYVY422, c.w, c.h, matrix).Run(s.planar, want);
      const int stride = int(PixconvRowBytes422_8(c.w));
      std::vector<uint8_t> got(size_t(stride) * c.h);
      const int r = c.p016 ? cycbcr_p016_to_uyvy(got.data(), s.bytes.data(), s.uv(), c.w, c.h, stride, s.row_bytes, s.row_bytes)
                           : cycbcr_nv12_to_uyvy(got.data(), s.bytes.data(), s.uv(), c.w, c.h, stride, s.row_bytes, s.row_bytes);
      ASSERT_EQ(r, 0);
      // From 8 bits the samples are just rearranged and must match exactly. P016 has to be reduced
      // to 8 bits, where the two roundings may differ by one code.
      EXPECT_LE(MaxDiff(want.data(0), got.data(), 2 * c.w, c.h, want.stride[0], stride), c.p016 ? 1 : 0) << "uyvy";
    }
    // RGB32.
    {
      mvtest::SwsPicture want(AV_PIX_FMT_BGRA, c.w, c.h);
      mvtest::SwsConverter(from, AV_PIX_FMT_BGRA, c.w, c.h, matrix).Run(s.planar, want);
      std::vector<uint8_t> got(size_t(c.w) * 4 * c.h);
      const int r = c.p016 ? cycbcr_p016_to_rgb32(got.data(), s.bytes.data(), s.uv(), c.w, c.h, c.w * 4, s.row_bytes,
                                                  s.row_bytes, matrix, 0)
                           : cycbcr_nv12_to_rgb32(got.data(), s.bytes.data(), s.uv(), c.w, c.h, c.w * 4, s.row_bytes,
                                                  s.row_bytes, matrix, 0);
      ASSERT_EQ(r, 0);
      EXPECT_LE(MaxDiff(want.data(0), got.data(), 4 * c.w, c.h, want.stride[0], c.w * 4), 1) << "rgb32";
    }
    // v210, unpacked to planar 10-bit 4:2:2 and set beside the picture's own samples (8-bit ones times 4).
    {
      const int pitch = int(PixconvV210Pitch(c.w));
      std::vector<uint8_t> got(size_t(pitch) * c.h, 0xEE);
      const int r = c.p016 ? cycbcr_p016_to_012v(got.data(), s.bytes.data(), s.uv(), c.w, c.h, pitch, s.row_bytes, s.row_bytes)
                           : cycbcr_nv12_to_012v(got.data(), s.bytes.data(), s.uv(), c.w, c.h, pitch, s.row_bytes, s.row_bytes);
      ASSERT_EQ(r, 0);
      const int cw = (c.w + 1) / 2;
      std::vector<uint16_t> y(size_t(c.w) * c.h), cb(size_t(cw) * c.h), cr(size_t(cw) * c.h);
      // The unpacker takes its strides in bytes, hence the factor 2 for planes of 16-bit samples.
      ASSERT_EQ(cycbcr_012v_to_yuv422p10(y.data(), cb.data(), cr.data(), got.data(), c.w, c.h, c.w * 2, cw * 2, pitch), 0);
      int worst = 0;
      for (int plane = 0; plane < 3; ++plane) {
        const std::vector<uint16_t>& ours = plane == 0 ? y : plane == 1 ? cb : cr;
        const int pw = plane ? cw : c.w;
        for (int row = 0; row < c.h; ++row)
          for (int x = 0; x < pw; ++x) {
            const uint8_t* p = s.planar.data(plane) + size_t(row) * s.planar.stride[plane];
            // An 8-bit sample is held to 1..254 before the multiplication, so 0 becomes 4 and 255
            // becomes 1016. Ten-bit samples are limited to 4..1019 in the next line.
            const int want = c.p016 ? reinterpret_cast<const uint16_t*>(p)[x] : std::clamp(int(p[x]), 1, 254) * 4;
            worst = std::max(worst, std::abs(std::clamp(want, 4, 1019) - int(ours[size_t(row) * pw + x])));
          }
      }
      // Widening or copying the samples loses nothing, so the tolerance here is zero.
      EXPECT_EQ(worst, 0) << "v210";
    }
  }
}

TEST(PixconvSemiplanar, RefusesWhatItCannotConvert) {
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(cycbcr_nv12_to_uyvy(nullptr, buf.data(), buf.data(), 16, 2, 32, 16, 16), -1);
  EXPECT_EQ(cycbcr_nv12_to_uyvy(buf.data(), buf.data(), buf.data(), 0, 2, 32, 16, 16), -1);
  EXPECT_EQ(cycbcr_nv12_to_uyvy(buf.data(), buf.data(), buf.data(), 16, 2, 31, 16, 16), -1);  // short row
  // Sixteen P016 pixels need 32 bytes, so the luma stride of 31 is refused although the chroma
  // stride is long enough.
  EXPECT_EQ(cycbcr_p016_to_012v(buf.data(), buf.data(), buf.data(), 16, 2, 128, 31, 32), -1);
}

}  // namespace
