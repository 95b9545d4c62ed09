// The reduced-size decode modes: the output geometry of each mode, and each reduced picture against the
// box-reduced full-size decode (the same fields for interlaced frames).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "prores/engine/legacy_encoder.h"
#include "prores/engine/prores_decoder.h"
#include "tests/prores_decode/prores_fixtures.h"

namespace mv::prores {
namespace {

struct Picture {
  int width = 0, height = 0;
  test::Planes422 planes;
};

Picture DecodeMode(ProResDecoderHandle* decoder, const std::vector<uint8_t>& frame, uint32_t fourcc, int width,
                   int height, int mode, int32_t* status) {
  Picture p;
  p.width = width;
  p.height = height;
  const int32_t rowBytes = LineBytesForFourcc(width, fourcc, 0) + 16;
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * (height + 1), 0xEE);
  PixelBufferDesc dst;
  dst.base = pixels.data();
  dst.rowBytes = rowBytes;
  dst.fourcc = fourcc;
  dst.width = static_cast<uint32_t>(width);
  dst.height = static_cast<uint32_t>(height);
  *status = ProResDecodeFrameInMode(decoder, frame.data(), static_cast<int32_t>(frame.size()), &dst, mode, 0);
  // Nothing below the destination's last row is written.
  for (int32_t i = 0; i < rowBytes; ++i) EXPECT_EQ(0xEE, pixels[static_cast<size_t>(rowBytes) * height + i]);
  p.planes = test::Unpack422(fourcc, pixels.data(), rowBytes, width, height);
  return p;
}

// The mean of the full-size samples a reduced sample covers: `rows` selects the full rows (a field's,
// or every row) and each reduced row covers 2^vs of them.
double BoxMean(const std::vector<int>& plane, int planeWidth, const std::vector<int>& rows, int x, int y, int hs,
               int vs, int reducedWidth) {
  double sum = 0;
  int n = 0;
  for (int dy = 0; dy < (1 << vs); ++dy) {
    const size_t r = static_cast<size_t>(y << vs) + dy;
    if (r >= rows.size()) break;
    for (int dx = 0; dx < (1 << hs); ++dx) {
      const int c = (x << hs) + dx;
      if (c >= planeWidth) break;
      sum += plane[static_cast<size_t>(rows[r]) * planeWidth + c];
      ++n;
    }
  }
  (void)reducedWidth;
  return n ? sum / n : 0;
}

struct ModeCase {
  int mode;
  int hs, vs;      // reduction of the whole frame
  int field;       // interlaced frames: -1 both, 0 top, 1 bottom, 2 the first in time
};

double ReducedPsnr(const Picture& full, const Picture& reduced, const std::vector<int>& rows, int hs, int vs) {
  double sq = 0;
  size_t n = 0;
  auto plane = [&](const std::vector<int>& f, int fw, const std::vector<int>& r, int rw) {
    for (int y = 0; y < reduced.height; ++y) {
      for (int x = 0; x < rw; ++x) {
        const double d = r[static_cast<size_t>(y) * rw + x] - BoxMean(f, fw, rows, x, y, hs, vs, rw);
        sq += d * d;
        ++n;
      }
    }
  };
  plane(full.planes.y, full.width, reduced.planes.y, reduced.width);
  plane(full.planes.cb, (full.width + 1) / 2, reduced.planes.cb, (reduced.width + 1) / 2);
  plane(full.planes.cr, (full.width + 1) / 2, reduced.planes.cr, (reduced.width + 1) / 2);
  return 10 * std::log10(1023.0 * 1023.0 / (sq / double(n)));
}

class DecodeModes : public testing::TestWithParam<int> {};

TEST_P(DecodeModes, ReducedPicturesFollowTheFullDecode) {
  const int interlace = GetParam();
  test::FixtureSpec spec;
  spec.profile = 3;
  spec.width = 176;
  spec.height = interlace ? 97 : 96;
  spec.interlace = interlace;
  spec.seed = 40 + interlace;
  test::Fixture fx;
  ASSERT_TRUE(test::MakeFixture(spec, &fx));
  ProResDecoderHandle* decoder = ProResDecoderCreate(2, nullptr);
  int32_t status;
  const Picture full = DecodeMode(decoder, fx.frame, fourcc::kV216, spec.width, spec.height, 1, &status);
  ASSERT_EQ(static_cast<int32_t>(fx.frame.size()), status);
  const bool topFirst = interlace != 2;
  const ModeCase cases[] = {{2, 0, 1, 2}, {3, 0, 1, 0}, {4, 0, 1, 1}, {5, 0, 1, 2},  {6, 1, 1, 2},
                            {7, 1, 1, 2}, {8, 1, 2, 2}, {9, 2, 2, 2}, {10, 2, 3, 2}, {11, 3, 3, 2}};
  for (const ModeCase& c : cases) {
    if (!interlace && (c.mode >= 3 && c.mode <= 5)) continue;
    // The full-size rows a mode reduces, and how many of them each output row covers.
    std::vector<int> rows;
    int vs = c.vs;
    if (interlace) {
      const int field = c.field == 2 ? (topFirst ? 0 : 1) : c.field;
      for (int r = field; r < spec.height; r += 2) rows.push_back(r);
      --vs;
    } else {
      for (int r = 0; r < spec.height; ++r) rows.push_back(r);
    }
    const int width = spec.width >> c.hs, height = spec.height >> c.vs;
    for (uint32_t fourcc : {fourcc::kV216, fourcc::kV210, fourcc::k2vuy}) {
      SCOPED_TRACE(testing::Message() << "interlace " << interlace << " mode " << c.mode << " fourcc " << std::hex
                                      << fourcc);
      const Picture reduced = DecodeMode(decoder, fx.frame, fourcc, width, height, c.mode, &status);
      ASSERT_EQ(static_cast<int32_t>(fx.frame.size()), status);
      const double psnr = ReducedPsnr(full, reduced, rows, c.hs, vs);
      // A field at full width is the full decode's own rows; reductions differ from a box filter by the
      // frequencies they drop (mode 7 drops three quarters of the kept ones).
      const double want = (c.hs == 0 && vs == 0) ? 50.0 : c.mode == 7 ? 26.0 : 30.0;
      EXPECT_GE(psnr, want);
    }
  }
  ProResDecoderDestroy(&decoder);
}

INSTANTIATE_TEST_SUITE_P(Interlace, DecodeModes, testing::Values(0, 1, 2));

// A 4:2:2 frame with a 16-bit alpha plane (the legacy encoder codes one), decoded at a reduced size into
// the formats that carry alpha: each output pixel takes the alpha of the full-size sample it stands for.
TEST(DecodeModesAlpha, Reduced422PicturesSampleTheAlphaPlane) {
  const int w = 128, h = 64;
  std::vector<uint16_t> y(size_t(w) * h, 500 << 6), cb(size_t(w / 2) * h, 512 << 6), cr(size_t(w / 2) * h, 512 << 6);
  std::vector<uint16_t> alpha(size_t(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) alpha[size_t(r) * w + c] = uint16_t(((c * 7 + r * 29) & 0xFF) * 257);
  LegacyProResEncoder encoder;
  LegacyEncoderSettings settings;
  settings.profile = 3;
  settings.width = w;
  settings.height = h;
  ASSERT_EQ(encoder.Prepare(settings), kLegacyOk);
  LegacySourcePlanes planes;
  planes.y = y.data();
  planes.cb = cb.data();
  planes.cr = cr.data();
  planes.alpha = alpha.data();
  planes.yPitch = planes.alphaPitch = w * 2;
  planes.chromaPitch = w;
  std::vector<uint8_t> frame(size_t(w) * h * 8 + 4096);
  const int64_t size = encoder.EncodeFrame(planes, frame.data(), frame.size());
  ASSERT_GT(size, 0);
  frame.resize(size_t(size));

  ProResDecoderHandle* decoder = ProResDecoderCreate(2, nullptr);
  ASSERT_NE(decoder, nullptr);
  // The alpha of pixel (x, y) of a picture decoded into `fourcc` at (w >> hs) x (h >> vs).
  auto decode_alpha = [&](uint32_t fourcc, int mode, int hs, int vs, int32_t* status) {
    const int ow = w >> hs, oh = h >> vs;
    const int32_t rowBytes = LineBytesForFourcc(ow, fourcc, 0);
    std::vector<uint8_t> pixels(size_t(rowBytes) * oh, 0xEE);
    PixelBufferDesc dst;
    dst.base = pixels.data();
    dst.rowBytes = rowBytes;
    dst.fourcc = fourcc;
    dst.width = uint32_t(ow);
    dst.height = uint32_t(oh);
    *status = ProResDecodeFrameInMode(decoder, frame.data(), int32_t(frame.size()), &dst, mode, 0);
    std::vector<int> out(size_t(ow) * oh);
    for (int r = 0; r < oh; ++r)
      for (int c = 0; c < ow; ++c) {
        const uint8_t* p = &pixels[size_t(r) * rowBytes];
        out[size_t(r) * ow + c] = fourcc == fourcc::kBgra ? p[4 * c + 3]
                                  : fourcc == fourcc::kArgb32 ? p[4 * c]
                                                              : (p[8 * c] << 8 | p[8 * c + 1]);
      }
    return out;
  };
  const struct {
    int mode, hs, vs;
  } modes[] = {{2, 0, 1}, {6, 1, 1}, {8, 1, 2}, {9, 2, 2}, {10, 2, 3}, {11, 3, 3}};
  for (uint32_t fourcc : {fourcc::kBgra, fourcc::kArgb32, fourcc::kB64a}) {
    int32_t status = 0;
    const std::vector<int> full = decode_alpha(fourcc, 1, 0, 0, &status);
    ASSERT_EQ(status, int32_t(frame.size()));
    bool varied = false;
    for (int a : full) varied |= a != full[0];
    ASSERT_TRUE(varied);
    for (const auto& m : modes) {
      SCOPED_TRACE(testing::Message() << "fourcc " << std::hex << fourcc << std::dec << " mode " << m.mode);
      const std::vector<int> reduced = decode_alpha(fourcc, m.mode, m.hs, m.vs, &status);
      if (status == kProResNoOutputPacker) continue;  // no plan at this size
      ASSERT_EQ(status, int32_t(frame.size()));
      const int ow = w >> m.hs, oh = h >> m.vs;
      int wrong = 0;
      for (int r = 0; r < oh; ++r)
        for (int c = 0; c < ow; ++c) wrong += reduced[size_t(r) * ow + c] != full[size_t(r << m.vs) * w + (c << m.hs)];
      EXPECT_EQ(wrong, 0) << "of " << ow * oh;
    }
  }
  ProResDecoderDestroy(&decoder);
}

}  // namespace
}  // namespace mv::prores
