// Frames made by FFmpeg's ProRes encoders decode into the 4:2:2 host formats as FFmpeg's own decoder
// decodes them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "prores/engine/prores_decoder.h"
#include "tests/prores_decode/prores_fixtures.h"

namespace mv::prores {
namespace {

using test::Fixture;
using test::FixtureSpec;

// Encodes test frames, decodes them with the decoder under test and checks the pixels it writes.
// Decode supplies the destination buffer and returns it with the status and report, so a caller
// judges a result only after the call. The parameterised suite measures each picture against the
// planes held in its fixture, within a tolerance. The alignment and thread tests instead compare
// the decoder with itself, byte for byte, so they show consistency rather than correctness.
struct Decoded {
  int32_t status = 0;
  std::vector<uint8_t> pixels;
  int32_t rowBytes = 0;
  ProResDecodeReport report;
};

Decoded Decode(ProResDecoderHandle* decoder, const std::vector<uint8_t>& frame, uint32_t fourcc, int width, int height,
               int sizeCode = 0) {
  Decoded d;
  // The 32 spare bytes make the stride differ from the packed line length, so code that confuses
  // the two puts rows in the wrong place.
  d.rowBytes = LineBytesForFourcc(width, fourcc, 0) + 32;
  // A known fill makes pixels left unwritten stand out, and gives the row padding equal bytes in
  // each run, which the thread test's whole-buffer comparison relies on.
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
  // Created once for the suite, so one decoder meets changing sizes, profiles and interlacing, and
  // anything it keeps between frames is exercised too.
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
    // Success is reported as the number of bytes consumed, here the whole frame.
    ASSERT_EQ(static_cast<int32_t>(fx.frame.size()), d.status);
    EXPECT_EQ(0u, d.report.damagedSlices);
    const test::Comparison c =
        test::Compare422(test::Unpack422(fourcc, d.pixels.data(), d.rowBytes, w, h), fx, fourcc == fourcc::k2vuy);
    // The key is the same on each pass, so the test report keeps the value of the last format.
    RecordProperty("psnr", std::to_string(c.psnr));
    // One 8-bit step equals four 10-bit steps, hence the wider limit for the 8-bit format.
    EXPECT_LE(c.maxDiff, fourcc == fourcc::k2vuy ? 4 : 2);
    EXPECT_GE(c.psnr, 50.0);
  }
}

// Destinations that are not 16-byte aligned (base or row bytes) take the kernels' unaligned entry and
// come out the same, "v216" (non-temporal stores) included.
TEST(DecodeInteropAlignment, UnalignedDestinationsGiveTheSameBytes) {
  FixtureSpec spec;
  spec.profile = 4;
  spec.width = 72;
  spec.height = 40;
  Fixture fx;
  ASSERT_TRUE(test::MakeFixture(spec, &fx));
  ProResDecoderHandle* decoder = ProResDecoderCreate(2, nullptr);
  for (uint32_t fourcc : {fourcc::kV216, fourcc::kV210, fourcc::k2vuy}) {
    const int32_t rowBytes = LineBytesForFourcc(spec.width, fourcc, 0);
    std::vector<std::vector<uint8_t>> results;
    // Variant 0 is the aligned reference, variant 1 shifts the base by 4 bytes and variant 2
    // lengthens the stride by 4. A 288-byte row then becomes 292, so successive rows start 0, 4, 8
    // and 12 bytes past a 16-byte boundary.
    for (int variant = 0; variant < 3; ++variant) {
      const int32_t stride = rowBytes + (variant == 2 ? 4 : 0);
      const size_t offset = variant == 1 ? 4 : 0;
      std::vector<uint8_t> pixels(static_cast<size_t>(stride) * spec.height + 32, 0);
      // Rounds up to a 16-byte boundary: a remainder of 8 adds 8, and the outer modulo turns 16
      // into 0 when already aligned. At most 15 + 4 bytes are skipped, within the 32 spare ones.
      uint8_t* base = pixels.data() + ((16 - reinterpret_cast<uintptr_t>(pixels.data()) % 16) % 16) + offset;
      PixelBufferDesc dst;
      dst.base = base;
      dst.rowBytes = stride;
      dst.fourcc = fourcc;
      dst.width = static_cast<uint32_t>(spec.width);
      dst.height = static_cast<uint32_t>(spec.height);
      ASSERT_EQ(static_cast<int32_t>(fx.frame.size()),
                ProResDecodeFrame(decoder, fx.frame.data(), static_cast<int32_t>(fx.frame.size()), &dst, 0, 0));
      std::vector<uint8_t> rows;
      // Copies the packed part of each row, since variant 2's padding would make the results
      // differ in length.
      for (int r = 0; r < spec.height; ++r) rows.insert(rows.end(), base + r * stride, base + r * stride + rowBytes);
      results.push_back(rows);
    }
    EXPECT_EQ(results[0], results[1]) << std::hex << fourcc;
    EXPECT_EQ(results[0], results[2]) << std::hex << fourcc;
  }
  ProResDecoderDestroy(&decoder);
}

// One decoder shared by several threads decodes their frames one at a time, each correctly.
TEST(DecodeInteropThreads, ConcurrentCallersOnOneDecoder) {
  FixtureSpec a, b;
  a.width = b.width = 64;
  a.height = b.height = 48;
  a.seed = 5;
  b.seed = 6;
  b.interlace = 1;
  Fixture fa, fb;
  ASSERT_TRUE(test::MakeFixture(a, &fa));
  ASSERT_TRUE(test::MakeFixture(b, &fb));
  ProResDecoderHandle* decoder = ProResDecoderCreate(3, nullptr);
  // Both references are decoded before any thread starts; afterwards the threads only read them.
  const Decoded wantA = Decode(decoder, fa.frame, fourcc::kV210, 64, 48);
  const Decoded wantB = Decode(decoder, fb.frame, fourcc::kV210, 64, 48);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Neighbouring threads start on different frames and each alternates, so progressive and
        // interlaced decodes interleave on the shared decoder.
        const bool first = (t + i) % 2 == 0;
        const Decoded d = Decode(decoder, first ? fa.frame : fb.frame, fourcc::kV210, 64, 48);
        if (d.pixels != (first ? wantA : wantB).pixels) ++mismatches;
      }
    });
  }
  // The threads use the decoder and locals by reference, so they must finish before the count is
  // read and the decoder destroyed.
  for (auto& c : callers) c.join();
  EXPECT_EQ(0, mismatches.load());
  ProResDecoderDestroy(&decoder);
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
  // Encoder, slice width and alpha depth do not enter the seed: both 100x70 alpha cases get 4 * 7
  // + 100 + 70 = 198.
  s.seed = static_cast<uint32_t>(profile * 7 + w + h + interlace);
  return s;
}

// Many sizes are not multiples of 16, leaving partly filled macroblocks at the edges. Interlaced
// heights of 65, 97 and 481 also give the top field one macroblock row more than the bottom: 97
// splits into 49 and 48 lines, or 4 and 3 rows.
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
                                         Spec("prores_ks", 4, 150, 33, 0, 4), Spec("prores_ks", 2, 720, 481, 1),
                                         // Wide rows, decoded as several jobs a row.
                                         Spec("prores_ks", 3, 1000, 40, 0, 2), Spec("prores_ks", 4, 1000, 40, 0, 4, 16)));

}  // namespace
}  // namespace mv::prores
