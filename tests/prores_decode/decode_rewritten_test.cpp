// Frames that FFmpeg's encoders do not write, made by re-coding their frames: quantiser indices above
// 128, the two layouts of a bottom field of a frame 32k + 1 lines high, slice counts left out; each
// decoded by FFmpeg and by us. And the alpha planes of 4:4:4 frames, exactly as FFmpeg decodes them.
#include <gtest/gtest.h>

#include <vector>

#include "prores/engine/alpha_output.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/prores_decoder.h"
#include "prores/engine/slice_grid.h"
#include "prores/pixel/pixel_format.h"
#include "tests/prores_decode/frame_rewriter.h"
#include "tests/prores_decode/prores_fixtures.h"

namespace mv::prores {
namespace {

test::Planes422 DecodeV210(const std::vector<uint8_t>& frame, int width, int height, int32_t* status,
                           ProResDecodeReport* report = nullptr) {
  ProResDecoderHandle* decoder = ProResDecoderCreate(3, nullptr);
  const int32_t rowBytes = LineBytesForFourcc(width, fourcc::kV210, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height, 0xEE);
  PixelBufferDesc dst;
  dst.base = pixels.data();
  dst.rowBytes = rowBytes;
  dst.fourcc = fourcc::kV210;
  dst.width = static_cast<uint32_t>(width);
  dst.height = static_cast<uint32_t>(height);
  *status = ProResDecodeFrame(decoder, frame.data(), static_cast<int32_t>(frame.size()), &dst, 0, 0, report);
  ProResDecoderDestroy(&decoder);
  return test::Unpack422(fourcc::kV210, pixels.data(), rowBytes, width, height);
}

void ExpectSameAsFfmpeg(const std::vector<uint8_t>& frame, int width, int height, bool chroma444) {
  test::Fixture ref;
  ref.spec.width = width;
  ref.spec.height = height;
  ASSERT_TRUE(test::DecodeWithFfmpeg(frame, width, height, chroma444, false, &ref));
  int32_t status;
  ProResDecodeReport report;
  const test::Planes422 ours = DecodeV210(frame, width, height, &status, &report);
  ASSERT_EQ(static_cast<int32_t>(frame.size()), status);
  EXPECT_EQ(0u, report.damagedSlices);
  const test::Comparison c = test::Compare422(ours, ref, false);
  EXPECT_LE(c.maxDiff, 2);
  EXPECT_GE(c.psnr, 50.0);
}

TEST(DecodeRewritten, QuantiserIndicesAbove128) {
  for (int profile : {3, 4}) {
    test::FixtureSpec spec;
    spec.profile = profile;
    spec.width = 128;
    spec.height = 48;
    spec.mbsPerSlice = 2;
    test::Fixture fx;
    ASSERT_TRUE(test::MakeFixture(spec, &fx));
    test::RewrittenFrame parts;
    ASSERT_TRUE(test::SplitFrame(fx.frame, &parts));
    // Indices 129..224, every one a few times across the slices (scales 132 to 512).
    uint32_t q = 129;
    for (auto& pic : parts.pictures) {
      for (size_t i = 0; i < pic.slices.size(); ++i) {
        ASSERT_TRUE(test::RequantiseSlice(&pic.slices[i], parts, test::MacroblocksOfSlice(parts, i), q));
        q = q == 224 ? 129 : q + 1;
      }
    }
    const std::vector<uint8_t> frame = test::JoinFrame(parts);
    SCOPED_TRACE(testing::Message() << "profile " << profile);
    ExpectSameAsFfmpeg(frame, spec.width, spec.height, profile >= 4);
  }
}

TEST(DecodeRewritten, CodedComponentsReadBackAsFfmpegsOwn) {
  // Re-coding at the slice's own quantiser reproduces the decode exactly.
  test::FixtureSpec spec;
  spec.profile = 2;
  spec.width = 80;
  spec.height = 40;
  spec.interlace = 1;
  test::Fixture fx;
  ASSERT_TRUE(test::MakeFixture(spec, &fx));
  test::RewrittenFrame parts;
  ASSERT_TRUE(test::SplitFrame(fx.frame, &parts));
  for (auto& pic : parts.pictures) {
    for (size_t i = 0; i < pic.slices.size(); ++i) {
      SliceHeader h;
      ASSERT_TRUE(ParseSliceHeader(pic.slices[i].data(), pic.slices[i].size(), &h));
      ASSERT_TRUE(test::RequantiseSlice(&pic.slices[i], parts, test::MacroblocksOfSlice(parts, i), h.quantIndex));
    }
  }
  const std::vector<uint8_t> frame = test::JoinFrame(parts);
  int32_t status;
  const test::Planes422 ours = DecodeV210(frame, spec.width, spec.height, &status);
  ASSERT_EQ(static_cast<int32_t>(frame.size()), status);
  const test::Comparison c = test::Compare422(ours, fx, false);
  EXPECT_LE(c.maxDiff, 2);
}

// Without the matrix flags both matrices are all 4s; with only the luma flag chroma takes the luma
// matrix. FFmpeg reads the flags the same way.
TEST(DecodeRewritten, MatrixFlags) {
  test::FixtureSpec spec;
  spec.profile = 1;  // LT: matrices that are not all 4s
  spec.width = 64;
  spec.height = 32;
  test::Fixture fx;
  ASSERT_TRUE(test::MakeFixture(spec, &fx));
  for (uint8_t flags : {0, 2}) {
    std::vector<uint8_t> frame = fx.frame;
    frame[8 + 19] = flags;
    SCOPED_TRACE(testing::Message() << "flags " << int(flags));
    ExpectSameAsFfmpeg(frame, spec.width, spec.height, false);
  }
}

// The compact frame header (no tag, 24 bytes, default matrices) that nothing writes but readers accept:
// an FFmpeg frame moved behind one decodes as the same frame with its matrix flags cleared.
TEST(DecodeRewritten, CompactFrameHeader) {
  for (int interlace : {0, 2}) {
    test::FixtureSpec spec;
    spec.profile = 2;
    spec.width = 64;
    spec.height = 34;
    spec.interlace = interlace;
    test::Fixture fx;
    ASSERT_TRUE(test::MakeFixture(spec, &fx));
    FrameLayout layout;
    ASSERT_TRUE(ParseFrameLayout(fx.frame.data(), fx.frame.size(), &layout));
    std::vector<uint8_t> compact(24, 0);
    compact[4] = 1;
    compact[5] = 18;
    StoreBe16(compact.data() + 6, spec.width);
    StoreBe16(compact.data() + 8, spec.height);
    compact[16] = interlace == 0 ? 0x00 : 0x4E;  // 0x4E: bottom field first
    compact[17] = 2 << 6;
    compact[18] = compact[19] = compact[20] = 1;
    compact.insert(compact.end(), fx.frame.begin() + layout.firstPicture, fx.frame.end());
    StoreBe32(compact.data(), static_cast<uint32_t>(compact.size()));
    std::vector<uint8_t> flagsCleared = fx.frame;
    flagsCleared[8 + 19] = 0;
    test::Fixture ref;
    ASSERT_TRUE(test::DecodeWithFfmpeg(flagsCleared, spec.width, spec.height, false, false, &ref));
    int32_t status;
    const test::Planes422 ours = DecodeV210(compact, spec.width, spec.height, &status);
    ASSERT_EQ(static_cast<int32_t>(compact.size()), status);
    EXPECT_LE(test::Compare422(ours, ref, false).maxDiff, 2) << "interlace " << interlace;
  }
}

// A frame 32k + 1 lines high: the top field has 16k + 1 lines (k + 1 macroblock rows), the bottom field
// 16k. FFmpeg writes k + 1 rows for both; the other layout gives the bottom field its own k rows.
TEST(DecodeRewritten, BottomFieldOfAFrame32kPlus1LinesHigh) {
  for (int interlace : {1, 2}) {
    test::FixtureSpec spec;
    spec.profile = 3;
    spec.width = 96;
    spec.height = 65;
    spec.interlace = interlace;
    spec.seed = 3 + interlace;
    test::Fixture fx;
    ASSERT_TRUE(test::MakeFixture(spec, &fx));
    test::RewrittenFrame parts;
    ASSERT_TRUE(test::SplitFrame(fx.frame, &parts));
    const size_t bottom = interlace == 1 ? 1 : 0;  // the bottom field's picture
    ASSERT_EQ(3 * parts.slicesPerRow, parts.pictures[bottom].slices.size());
    int32_t status;
    for (int layout = 0; layout < 2; ++layout) {
      test::RewrittenFrame variant = parts;
      if (layout == 1) {
        // Its own two rows: the third row carries no line of the bottom field.
        auto& slices = variant.pictures[bottom].slices;
        slices.resize(slices.size() - parts.slicesPerRow);
      }
      for (bool countLeftOut : {false, true}) {
        std::vector<uint8_t> frame = test::JoinFrame(variant);
        if (countLeftOut) {
          // Without the slice count field the index has to add up to the picture size.
          FrameLayout fl;
          ASSERT_TRUE(ParseFrameLayout(frame.data(), frame.size(), &fl));
          PictureHeader first;
          ASSERT_TRUE(ParsePictureHeader(frame.data() + fl.firstPicture, frame.size() - fl.firstPicture, &first));
          StoreBe16(frame.data() + fl.firstPicture + 5, 0);
          StoreBe16(frame.data() + fl.firstPicture + first.pictureSize + 5, 0);
        }
        SCOPED_TRACE(testing::Message() << "interlace " << interlace << " layout " << layout << " count left out "
                                        << countLeftOut);
        ProResDecodeReport report;
        const test::Planes422 ours = DecodeV210(frame, spec.width, spec.height, &status, &report);
        ASSERT_EQ(static_cast<int32_t>(frame.size()), status);
        EXPECT_EQ(0u, report.damagedSlices);
        const test::Comparison c = test::Compare422(ours, fx, false);
        EXPECT_LE(c.maxDiff, 2);
      }
    }
    // FFmpeg itself reads only its own layout.
    test::RewrittenFrame own = parts;
    own.pictures[bottom].slices.resize(own.pictures[bottom].slices.size() - parts.slicesPerRow);
    test::Fixture ref;
    EXPECT_FALSE(test::DecodeWithFfmpeg(test::JoinFrame(own), spec.width, spec.height, false, false, &ref) &&
                 ref.y == fx.y);
  }
}

// prores_aw writes that other layout, which FFmpeg's decoder refuses. Padded with a row of flat slices to
// FFmpeg's layout the frame decodes there; ours decodes the frame as prores_aw wrote it to the same picture.
// (prores_ks writes FFmpeg's layout.)
TEST(DecodeRewritten, ProresAwFieldsOfAFrame32kPlus1LinesHigh) {
  for (int interlace : {1, 2}) {
    test::FixtureSpec spec;
    spec.encoder = "prores_aw";
    spec.profile = 3;
    spec.width = 102;
    spec.height = 65;
    spec.interlace = interlace;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(test::EncodeFrame(spec, &frame));
    test::Fixture refused;
    EXPECT_FALSE(test::DecodeWithFfmpeg(frame, spec.width, spec.height, false, false, &refused));
    test::RewrittenFrame parts;
    ASSERT_TRUE(test::SplitFrame(frame, &parts));
    const size_t bottom = interlace == 1 ? 1 : 0;
    ASSERT_EQ(2 * parts.slicesPerRow, parts.pictures[bottom].slices.size());  // its own two rows
    ASSERT_EQ(3 * parts.slicesPerRow, parts.pictures[1 - bottom].slices.size());
    test::RewrittenFrame padded = parts;
    for (uint32_t s = 0; s < parts.slicesPerRow; ++s) {
      padded.pictures[bottom].slices.push_back(test::FlatSlice(test::MacroblocksOfSlice(parts, s), false));
    }
    test::Fixture ref;
    ASSERT_TRUE(test::DecodeWithFfmpeg(test::JoinFrame(padded), spec.width, spec.height, false, false, &ref));
    ref.spec = spec;
    // prores_aw codes the frame's last line (the top field's third row has no other line) out of range:
    // both decoders clip it to the extremes, differently. The other lines are compared.
    ref.spec.height = spec.height - 1;
    int32_t status;
    ProResDecodeReport report;
    const test::Planes422 ours = DecodeV210(frame, spec.width, spec.height, &status, &report);
    ASSERT_EQ(static_cast<int32_t>(frame.size()), status);
    EXPECT_EQ(0u, report.damagedSlices);
    const test::Comparison c = test::Compare422(ours, ref, false);
    EXPECT_LE(c.maxDiff, 2) << "interlace " << interlace;
  }
}

// The alpha planes of 4:4:4 frames, decoded from each slice as the kernels receive them, equal FFmpeg's
// alpha (which keeps 10 bits: a >> 6 of 16-bit alpha, (a << 2) | (a >> 6) of 8-bit alpha).
TEST(DecodeRewritten, AlphaPlanesAreExact) {
  for (int bits : {8, 16}) {
    for (const char* encoder : {"prores_ks", "prores_aw"}) {
      if (bits == 8 && std::string(encoder) == "prores_aw") continue;  // prores_aw codes 16-bit alpha only
      test::FixtureSpec spec;
      spec.encoder = encoder;
      spec.profile = 4;
      spec.width = 100;
      spec.height = 37;
      spec.alphaBits = bits;
      spec.mbsPerSlice = 4;
      test::Fixture fx;
      ASSERT_TRUE(test::MakeFixture(spec, &fx));
      ASSERT_FALSE(fx.alpha.empty());
      test::RewrittenFrame parts;
      ASSERT_TRUE(test::SplitFrame(fx.frame, &parts));
      FrameLayout fl;
      ASSERT_TRUE(ParseFrameLayout(fx.frame.data(), fx.frame.size(), &fl));
      const uint32_t alphaType = fl.header.alphaType;
      ASSERT_EQ(bits == 8 ? kAlpha8 : kAlpha16, alphaType);
      const AlphaOutput out = AlphaOutputForFourcc(fourcc::kY416);  // 16-bit samples: no loss
      const uint32_t columns = (spec.width + 15) / 16;
      std::vector<uint16_t> plane(static_cast<size_t>(columns) * 16 * spec.height);
      uint32_t column = 0, row = 0;
      for (size_t i = 0; i < parts.pictures[0].slices.size(); ++i) {
        const auto& slice = parts.pictures[0].slices[i];
        const uint32_t mbs = test::MacroblocksOfSlice(parts, i);
        SliceHeader h;
        ASSERT_TRUE(ParseSliceHeader(slice.data(), slice.size(), &h));
        ASSERT_GT(h.alphaSize, 0u);
        const uint32_t lines = std::min<uint32_t>(16, spec.height - 16 * row);
        const uint8_t* alpha = slice.data() + h.headerSize + h.ySize + h.cbSize + h.crSize;
        out.write(alpha, h.alphaSize, bits, reinterpret_cast<uint8_t*>(plane.data() + (16 * row) * columns * 16 + 16 * column),
                  static_cast<int32_t>(columns * 16 * 2), 16 * mbs, lines);
        column += mbs;
        if (column == columns) column = 0, ++row;
      }
      int mismatches = 0;
      for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
          const uint32_t a16 = plane[static_cast<size_t>(y) * columns * 16 + x];
          const uint32_t a = bits == 16 ? a16 >> 6 : ((a16 >> 8) << 2) | ((a16 >> 8) >> 6);
          mismatches += a != fx.alpha[static_cast<size_t>(y) * spec.width + x];
        }
      }
      EXPECT_EQ(0, mismatches) << encoder << " " << bits << "-bit alpha";
    }
  }
}

// End to end: the decoded alpha reaches a "y416" destination (A, Y', Cb, Cr words; the kernel copies the
// alpha plane), for progressive and interlaced frames and rows wide enough to be decoded in several jobs.
TEST(DecodeRewritten, AlphaReachesTheDestination) {
  for (int interlace : {0, 2}) {
    test::FixtureSpec spec;
    spec.profile = 4;
    spec.width = 1000;
    spec.height = 35;
    spec.interlace = interlace;
    spec.alphaBits = 16;
    spec.mbsPerSlice = 2;
    test::Fixture fx;
    ASSERT_TRUE(test::MakeFixture(spec, &fx));
    ProResDecoderHandle* decoder = ProResDecoderCreate(4, nullptr);
    const int32_t rowBytes = LineBytesForFourcc(spec.width, fourcc::kY416, 0);
    std::vector<uint16_t> pixels(static_cast<size_t>(rowBytes / 2) * spec.height);
    PixelBufferDesc dst;
    dst.base = reinterpret_cast<uint8_t*>(pixels.data());
    dst.rowBytes = rowBytes;
    dst.fourcc = fourcc::kY416;
    dst.width = static_cast<uint32_t>(spec.width);
    dst.height = static_cast<uint32_t>(spec.height);
    ASSERT_EQ(static_cast<int32_t>(fx.frame.size()),
              ProResDecodeFrame(decoder, fx.frame.data(), static_cast<int32_t>(fx.frame.size()), &dst, 0, 0));
    int mismatches = 0;
    for (int y = 0; y < spec.height; ++y) {
      for (int x = 0; x < spec.width; ++x) {
        const uint16_t a = pixels[static_cast<size_t>(y) * (rowBytes / 2) + 4 * x];
        mismatches += (a >> 6) != fx.alpha[static_cast<size_t>(y) * spec.width + x];
      }
    }
    EXPECT_EQ(0, mismatches) << "interlace " << interlace;
    ProResDecoderDestroy(&decoder);
  }
}

}  // namespace
}  // namespace mv::prores
