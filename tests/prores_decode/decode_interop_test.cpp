// Frames made by FFmpeg's ProRes encoders decode into the 4:2:2 host formats as FFmpeg's own decoder
// decodes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prores/engine/prores_decoder.h"
#include "tests/prores_decode/prores_fixtures.h"

namespace mv::prores {
namespace {

using test::Fixture;
using test::FixtureSpec;

struct Decoded {
  int32_t status = 0;
  std::vector<uint8_t> pixels;
  int32_t rowBytes = 0;
  ProResDecodeReport report;
};

Decoded Decode(ProResDecoderHandle* decoder, const std::vector<uint8_t>& frame, uint32_t fourcc, int width, int height,
               int sizeCode = 0) {
  Decoded d;
  d.rowBytes = LineBytesForFourcc(width, fourcc, 0) + 32;
  d.pixels.assign(static_cast<size_t>(d.rowBytes) * height, 0xEE);
  PixelBufferDesc dst;
  dst.base = d.pixels.data();
  dst.rowBytes = d.rowBytes;
  dst.fourcc = fourcc;
  dst.width = static_cast<uint32_t>(width);
  dst.height = static_cast<uint32_t>(height);
  d.status = ProResDecodeFrame(decoder, frame.data(), static_cast<int32_t>(frame.size()), &dst, sizeCode, 1, &d.report);
  return d;
}

class DecodeInterop : public testing::TestWithParam<FixtureSpec> {
 protected:
  static void SetUpTestSuite() { decoder_ = ProResDecoderCreate(4, nullptr); }
  static void TearDownTestSuite() { ProResDecoderDestroy(&decoder_); }
  static ProResDecoderHandle* decoder_;
};
ProResDecoderHandle* DecodeInterop::decoder_ = nullptr;

TEST_P(DecodeInterop, MatchesFfmpegIn422Formats) {
  Fixture fx;
  ASSERT_TRUE(test::MakeFixture(GetParam(), &fx));
  const int w = fx.spec.width, h = fx.spec.height;
  for (uint32_t fourcc : {fourcc::kV210, fourcc::kV216, fourcc::k2vuy}) {
    SCOPED_TRACE(testing::Message() << fx.spec.Describe() << " into " << std::hex << fourcc);
    const Decoded d = Decode(decoder_, fx.frame, fourcc, w, h);
    ASSERT_EQ(static_cast<int32_t>(fx.frame.size()), d.status);
    EXPECT_EQ(0u, d.report.damagedSlices);
    const test::Comparison c =
        test::Compare422(test::Unpack422(fourcc, d.pixels.data(), d.rowBytes, w, h), fx, fourcc == fourcc::k2vuy);
    RecordProperty("psnr", std::to_string(c.psnr));
    EXPECT_LE(c.maxDiff, fourcc == fourcc::k2vuy ? 4 : 2);
    EXPECT_GE(c.psnr, 50.0);
  }
}

FixtureSpec Spec(const char* encoder, int profile, int w, int h, int interlace = 0, int mbs = 8, int alpha = 0,
                 int bitsPerMb = 0) {
  FixtureSpec s;
  s.encoder = encoder;
  s.profile = profile;
  s.width = w;
  s.height = h;
  s.interlace = interlace;
  s.mbsPerSlice = mbs;
  s.alphaBits = alpha;
  s.bitsPerMb = bitsPerMb;
  s.seed = static_cast<uint32_t>(profile * 7 + w + h + interlace);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Profiles, DecodeInterop,
                         testing::Values(Spec("prores_ks", 0, 96, 64), Spec("prores_ks", 1, 96, 64),
                                         Spec("prores_ks", 2, 96, 64), Spec("prores_ks", 3, 96, 64),
                                         Spec("prores_ks", 4, 96, 64), Spec("prores_ks", 5, 96, 64),
                                         Spec("prores_ks", 4, 100, 70, 0, 8, 8), Spec("prores_ks", 4, 100, 70, 0, 8, 16),
                                         Spec("prores_aw", 0, 96, 64), Spec("prores_aw", 1, 96, 64),
                                         Spec("prores_aw", 2, 96, 64), Spec("prores_aw", 3, 96, 64),
                                         Spec("prores_aw", 4, 96, 64), Spec("prores_aw", 4, 90, 66, 0, 8, 16),
                                         Spec("prores_ks", 3, 101, 67, 1), Spec("prores_ks", 3, 101, 67, 2),
                                         Spec("prores_aw", 3, 102, 67, 1), Spec("prores_aw", 3, 102, 67, 2),
                                         Spec("prores_ks", 3, 200, 97, 1, 1), Spec("prores_ks", 3, 200, 65, 2, 2),
                                         Spec("prores_ks", 4, 150, 33, 0, 4), Spec("prores_ks", 2, 720, 481, 1)));

}  // namespace
}  // namespace mv::prores
