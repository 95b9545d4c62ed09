// The engine's own decoder against FFmpeg's on frames from the engine's encoder: the same picture within
// 2 codes (10-bit), and alpha back exactly as it was coded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "prores/engine/prores_decoder.h"
#include "prores/engine/prores_encoder.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

using mvtest::prores::DecodedPicture;
using mvtest::prores::DecodeWithFfmpeg;
using mvtest::prores::MakeSource;
using mvtest::prores::SourcePicture;

// Encodes generated pictures, decodes each frame twice and measures the largest per-sample gap
// between the two results. EncodeFrame makes the frame with a short-lived encoder,
// DecodeWithFfmpeg gives the reference planes, and ProResDecodeFrame writes a packed 16-bit
// picture whose chroma layout follows what FFmpeg reports. Both sides are brought to 10 bits
// before they are compared. Alpha is checked against the source bytes instead, at 16 bits, because
// it is coded without loss.
std::vector<uint8_t> EncodeFrame(uint32_t type, const SourcePicture& src, int interlace, bool alpha) {
  ProResEncoderHandle* h = ProResEncoderCreate(3, nullptr);
  const int32_t bt709 = 1;
  ProResEncoderSetProperty(h, encoder_property::kMatrix, 4, &bt709);
  int64_t maximum = 0;
  ProResMaxFrameSize(type, alpha, src.width, src.height, &maximum, nullptr);
  std::vector<uint8_t> frame(static_cast<size_t>(maximum));
  PixelBufferDesc desc{const_cast<uint8_t*>(src.bytes.data()), src.rowBytes, src.fourcc,
                       static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height)};
  EncodeParams params{type, interlace, static_cast<uint8_t>(alpha)};
  int32_t size = 0;
  EXPECT_EQ(ProResEncodeFrame(h, &params, &desc, frame.data(), static_cast<int32_t>(frame.size()), &size, nullptr), 0);
  ProResEncoderDestroy(&h);
  frame.resize(static_cast<size_t>(size));
  return frame;
}

struct Case {
  uint32_t type;
  uint32_t source;
  int width, height, interlace;
  bool alpha;
};

TEST(EngineDecoderMatchesFfmpeg, OnEncodedFrames) {
  // Sizes that are not whole 16-pixel macroblocks are mixed in on purpose: 481 interlaced lines
  // split into fields of 241 and 240, and 100x37 leaves partial blocks on both edges.
  const Case cases[] = {
      {codec_type::kApch, fourcc::kV210, 1280, 720, 0, false},  {codec_type::kApco, fourcc::kV216, 720, 486, 1, false},
      {codec_type::kApcs, fourcc::k2vuy, 200, 75, 2, false},    {codec_type::kApcn, fourcc::kV210, 720, 481, 1, false},
      {codec_type::kAp4h, fourcc::kB64a, 352, 288, 0, true},    {codec_type::kAp4x, fourcc::kY416, 100, 37, 0, true},
      {codec_type::kAp4h, fourcc::kArgb32, 64, 64, 2, true},    {codec_type::kAp4h, fourcc::kR10k, 1000, 70, 0, false},
  };
  // One decoder serves all the cases, so it also has to cope with size, chroma and interlacing
  // changing from frame to frame.
  ProResDecoderHandle* dec = ProResDecoderCreate(2, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " interlace " << c.interlace << " source "
                                    << c.source << " type " << c.type);
    const auto rgb = mvtest::NaturalPictureRgb16(c.width, c.height, 31, 0, c.alpha);
    const SourcePicture src = MakeSource(c.source, rgb, c.width, c.height, c.alpha ? 4 : 3);
    const std::vector<uint8_t> frame = EncodeFrame(c.type, src, c.interlace, c.alpha);
    const DecodedPicture ff = DecodeWithFfmpeg(frame.data(), frame.size());
    ASSERT_TRUE(ff.ok) << ff.error;

    // Chroma planes as wide as luma mean 4:4:4. Matching the output format to that keeps chroma
    // resampling out of the comparison.
    const bool is444 = ff.chromaWidth == ff.width;
    const uint32_t outFourcc = is444 ? fourcc::kY416 : fourcc::kV216;
    const int32_t rowBytes = LineBytesForFourcc(c.width, outFourcc, 0);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * c.height + 64, 0);
    PixelBufferDesc dst{out.data(), rowBytes, outFourcc, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)};
    ProResDecodeReport report;
    // Success is the number of bytes consumed, which must be the whole frame, not zero.
    ASSERT_EQ(ProResDecodeFrame(dec, frame.data(), static_cast<int32_t>(frame.size()), &dst, 0, 0, &report),
              static_cast<int32_t>(frame.size()));
    EXPECT_EQ(report.damagedSlices, 0u);

    // FFmpeg's planes may be deeper than 10 bits; at a depth of 12 the shift is 2.
    const int shift = ff.depth - 10;
    int worst = 0;
    for (int y = 0; y < c.height; ++y) {
      const uint16_t* row = reinterpret_cast<const uint16_t*>(out.data() + static_cast<size_t>(y) * rowBytes);
      for (int x = 0; x < c.width; ++x) {
        int ours[3], theirs[3];
        if (is444) {
          // "y416" holds A, Y', Cb, Cr as 16-bit words, hence the + 1. Adding 32 rounds to the
          // nearest 10-bit code: 32800 becomes 32832 >> 6 = 513.
          for (int p = 0; p < 3; ++p) ours[p] = (row[4 * x + 1 + p] + 32) >> 6;
        } else {
          // "v216" packs two pixels as Cb, Y'0, Cr, Y'1. For x = 5 the pair is 2, its words start
          // at 8, and luma is word 8 + 1 + 2 = 11.
          const int pair = x / 2;
          ours[0] = (row[4 * pair + 1 + 2 * (x & 1)] + 32) >> 6;
          ours[1] = (row[4 * pair] + 32) >> 6;
          ours[2] = (row[4 * pair + 2] + 32) >> 6;
        }
        const size_t i = static_cast<size_t>(y) * c.width + x;
        const size_t ci = static_cast<size_t>(y) * ff.chromaWidth + (is444 ? x : x / 2);
        theirs[0] = ff.plane[0][i] >> shift;
        theirs[1] = ff.plane[1][ci] >> shift;
        theirs[2] = ff.plane[2][ci] >> shift;
        for (int p = 0; p < 3; ++p) worst = std::max(worst, std::abs(ours[p] - theirs[p]));
      }
    }
    EXPECT_LE(worst, 2);
    std::printf("  %4dx%-4d source %08x: largest difference from FFmpeg %d codes\n", c.width, c.height, c.source, worst);

    if (c.alpha) {
      // 16-bit alpha comes back exactly; 8-bit alpha as its 16-bit widening.
      int alphaWorst = 0;
      for (int y = 0; y < c.height; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(out.data() + static_cast<size_t>(y) * rowBytes);
        const uint8_t* in = src.bytes.data() + static_cast<size_t>(y) * src.rowBytes;
        for (int x = 0; x < c.width; ++x) {
          int expect;
          if (c.source == fourcc::kB64a) {
            // "b64a" is big-endian with alpha first, while "y416" below has the same place for
            // alpha but little-endian words.
            expect = (in[8 * x] << 8) | in[8 * x + 1];
          } else if (c.source == fourcc::kY416) {
            expect = in[8 * x] | (in[8 * x + 1] << 8);
          } else {
            // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255
            // becomes 65535.
            expect = in[4 * x] * 257;
          }
          // Word 0 is alpha only in "y416" output. This holds because the cases with alpha all use
          // 4444 types and 4:4:4 sources.
          alphaWorst = std::max(alphaWorst, std::abs(expect - static_cast<int>(row[4 * x])));
        }
      }
      EXPECT_EQ(alphaWorst, 0);
    }
  }
  ProResDecoderDestroy(&dec);
}

}  // namespace
}  // namespace mv::prores
