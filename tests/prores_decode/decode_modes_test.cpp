// The reduced-size decode modes: the output geometry of each mode, and each reduced picture against the
// box-reduced full-size decode (the same fields for interlaced frames).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

}  // namespace
}  // namespace mv::prores
