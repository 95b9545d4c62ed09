// 64-bit RGB to 2vuy and v210: a double-precision recomputation of the matrices at every matrix code and
// odd widths, exact grey and white, the flip flag, the zeroed tail of v210 rows, and the refusals; and the
// BGRA resizer against libswscale at the same filter.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_ycbcr.h"
#include "platform/pixconv/swscale/scaler.h"
#include "tests/support/test_support.h"

namespace {

// Y, Cb, Cr of the mean of two pixels, in codes of `depth` bits (video range unless full).
void Reference(const uint16_t* p0, const uint16_t* p1, uint32_t matrix, int depth, double* y0, double* y1, double* cb,
               double* cr) {
  // The green weight follows from the other two because the three sum to 1, so a grey pixel has
  // luma equal to its own level and both chroma differences vanish.
  double kr, kb;
  pixconv::LumaWeightsOf(matrix, &kr, &kb);
  const double kg = 1 - kr - kb;
  const bool full = matrix & kMatrixFullRange;
  // Video-range levels are defined for 8 bits and scaled by s, which is 1 at depth 8 and 4 at
  // depth 10. Ten-bit luma therefore spans 64 to 64 + 876 = 940, and chroma centres on 512.
  const double top = (1 << depth) - 1, s = 1 << (depth - 8);
  const double ys = full ? top : 219 * s, cs = full ? top : 224 * s, yo = full ? 0 : 16 * s, co = 128 * s;
  auto luma = [&](const uint16_t* p) { return (kr * p[0] + kg * p[1] + kb * p[2]) / 65535.0; };
  *y0 = yo + ys * luma(p0);
  *y1 = yo + ys * luma(p1);
  // Chroma belongs to the pixel pair, so the two samples are averaged and normalised in one
  // division: 131070 is 2 * 65535.
  const double r = (p0[0] + p1[0]) / 131070.0, g = (p0[1] + p1[1]) / 131070.0, b = (p0[2] + p1[2]) / 131070.0;
  // Dividing b - l by 1 - kb brings it to -1..1, and the factor 0.5 in the lines below makes that
  // a swing of half the chroma range either side of the centre.
  const double l = kr * r + kg * g + kb * b;
  *cb = co + cs * 0.5 * (b - l) / (1 - kb);
  *cr = co + cs * 0.5 * (r - l) / (1 - kr);
}

double Clip(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

TEST(Rgb64ToYcbcr, MatchesTheMatricesAtEveryCodeAndOddWidths) {
  for (uint32_t matrix : {uint32_t(kMatrixBT601), uint32_t(kMatrixBT709), uint32_t(kMatrixBT2020),
                          uint32_t(kMatrixBT709 | kMatrixFullRange)}) {
    for (int w : {1, 7, 48, 53}) {
      const int h = 5;
      const auto rgba = mvtest::NaturalPictureRgb16(w, h, uint32_t(w), 0, true);
      const int uyvy_row = int(PixconvRowBytes422_8(w)), v210_row = int(PixconvV210Pitch(w));
      // The 0xEE fill makes the tail check below meaningful: a byte the converter leaves alone
      // cannot pass for a written zero.
      std::vector<uint8_t> uyvy(size_t(uyvy_row) * h), v210(size_t(v210_row) * h, 0xEE);
      ASSERT_EQ(cycbcr_RGB64_to_uyvy(uyvy.data(), reinterpret_cast<const uint8_t*>(rgba.data()), w, h, uyvy_row,
                                     w * 8, matrix, 0), 0);
      ASSERT_EQ(cycbcr_RGB64_to_012v(v210.data(), reinterpret_cast<const uint8_t*>(rgba.data()), w, h, v210_row,
                                     w * 8, matrix, 0), 0);
      std::vector<uint16_t> unpacked(size_t(pixconv::Row16Samples(w)));
      for (int y = 0; y < h; ++y) {
        // Unpacking gives 16-bit samples in the order Cb Y Cr Y, the same order as the 8-bit
        // bytes, so index x * 2 + k addresses both outputs.
        pixconv::RefKernels().v210_unpack(unpacked.data(), v210.data() + y * v210_row, w);
        for (int x = 0; x < w; x += 2) {
          const uint16_t* p0 = &rgba[(size_t(y) * w + x) * 4];
          // The last pixel of an odd row has no partner and is averaged with itself, so its chroma
          // is its own.
          const uint16_t* p1 = x + 1 < w ? p0 + 4 : p0;
          for (int depth : {8, 10}) {
            double y0, y1, cb, cr;
            Reference(p0, p1, matrix, depth, &y0, &y1, &cb, &cr);
            // The 10-bit result is held to 4..1019, because v210 carries serial digital video,
            // where the codes outside that range are reserved for timing. The 8-bit result may use
            // the full byte.
            const double top = depth == 8 ? 255 : 1019, bottom = depth == 8 ? 0 : 4;
            const double want[4] = {Clip(cb, bottom, top), Clip(y0, bottom, top), Clip(cr, bottom, top), Clip(y1, bottom, top)};
            for (int k = 0; k < 4; ++k) {
              // In an odd row the fourth sample of the last group is the luma of a pixel that does
              // not exist, so its value is left open.
              if (x + 1 >= w && k == 3) continue;
              const double got = depth == 8 ? uyvy[y * uyvy_row + x * 2 + k] : unpacked[x * 2 + k];
              // Correct rounding is off by at most 0.5 from the exact value; the extra 0.01 leaves
              // room for fixed-point coefficients.
              ASSERT_LE(std::fabs(got - want[k]), 0.51) << matrix << " w " << w << " x " << x << " k " << k << " d " << depth;
            }
          }
        }
        // v210 rows end in zeros after the last group.
        for (int i = (w + 5) / 6 * 16; i < v210_row; ++i) ASSERT_EQ(v210[y * v210_row + i], 0);
      }
    }
  }
}

TEST(Rgb64ToYcbcr, GreyWhiteFlipAndRefusals) {
  const int w = 6, h = 2;
  std::vector<uint16_t> rgba(size_t(w) * h * 4, 65535);
  for (int i = 0; i < w * 4; ++i) rgba[i] = i % 4 == 3 ? 65535 : 32768;  // first row grey
  std::vector<uint8_t> uyvy(size_t(w) * 2 * h);
  const auto* src = reinterpret_cast<const uint8_t*>(rgba.data());
  ASSERT_EQ(cycbcr_RGB64_to_uyvy(uyvy.data(), src, w, h, w * 2, w * 8, kMatrixBT709, kPixconvFlipVertical), 0);
  // Flipped: white first, then grey.
  EXPECT_EQ(uyvy[0], 128);
  EXPECT_EQ(uyvy[1], 235);
  EXPECT_EQ(uyvy[w * 2], 128);
  // Grey is 16 + 219 * 32768 / 65535 = 125.502, which rounds up to 126; truncation would give 125.
  EXPECT_EQ(uyvy[w * 2 + 1], 126);
  // The calls below spoil one argument at a time: a row one byte short, a null output, a zero
  // width.
  EXPECT_EQ(cycbcr_RGB64_to_uyvy(uyvy.data(), src, w, h, w * 2 - 1, w * 8, kMatrixBT709, 0), -1);
  EXPECT_EQ(cycbcr_RGB64_to_uyvy(uyvy.data(), src, w, h, w * 2, w * 8 - 1, kMatrixBT709, 0), -1);
  EXPECT_EQ(cycbcr_RGB64_to_uyvy(nullptr, src, w, h, w * 2, w * 8, kMatrixBT709, 0), -1);
  std::vector<uint8_t> v210(128 * h);
  EXPECT_EQ(cycbcr_RGB64_to_012v(v210.data(), src, w, h, 127, w * 8, kMatrixBT709, 0), -1);
  EXPECT_EQ(cycbcr_RGB64_to_012v(v210.data(), src, 0, h, 128, w * 8, kMatrixBT709, 0), -1);
}

TEST(RgbResizer, MatchesLibswscaleFastBilinear) {
  const int sw = 97, sh = 31, dw = 160, dh = 45;
  const auto pic = mvtest::To8Bit(mvtest::NaturalPictureRgb16(sw, sh, 3, 0, true));
  std::vector<uint8_t> ours(size_t(dw) * dh * 4), ref(ours.size());
  PixconvRgbResizer resizer;
  ASSERT_EQ(resizer.Resize(ours.data(), dw * 4, dw, dh, pic.data(), sw * 4, sw, sh), 0);
  ASSERT_EQ(resizer.Resize(ours.data(), dw * 4, dw, dh, pic.data(), sw * 4, sw, sh), 0);  // the kept context
  SwsContext* c = sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* in[4] = {pic.data(), nullptr, nullptr, nullptr};
  const int is[4] = {sw * 4, 0, 0, 0};
  uint8_t* out[4] = {ref.data(), nullptr, nullptr, nullptr};
  const int os[4] = {dw * 4, 0, 0, 0};
  sws_scale(c, in, is, 0, sh, out, os);
  sws_freeContext(c);
  EXPECT_EQ(ours, ref);
  EXPECT_EQ(resizer.Resize(ours.data(), dw * 4 - 1, dw, dh, pic.data(), sw * 4, sw, sh), -1);
  EXPECT_EQ(resizer.Resize(ours.data(), dw * 4, dw, 0, pic.data(), sw * 4, sw, sh), -1);
}

}  // namespace
