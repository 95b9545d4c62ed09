// The decoder on damaged and hostile input, and its status codes: truncated frames, slice indexes that
// point outside, slice sizes that overrun, wrong header sizes, zero-length data, huge dimensions in a
// tiny frame, random damage. Every case ends in a status (or a reported damaged slice), never a crash,
// a hang or an access outside the buffers (the tests also run under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prores/engine/frame_format.h"
#include "prores/engine/prores_decoder.h"
#include "tests/prores_decode/prores_fixtures.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

class Destination {
 public:
  Destination(uint32_t fourcc, uint32_t width, uint32_t height, int32_t extraRowBytes = 0) {
    desc_.fourcc = fourcc;
    desc_.width = width;
    desc_.height = height;
    desc_.rowBytes = LineBytesForFourcc(static_cast<int32_t>(width), fourcc, 0) + extraRowBytes;
    bytes_.assign(static_cast<size_t>(desc_.rowBytes) * height, 0xEE);
    desc_.base = bytes_.data();
  }
  PixelBufferDesc* desc() { return &desc_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  PixelBufferDesc desc_;
  std::vector<uint8_t> bytes_;
};

class DecodeRobustness : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    decoder_ = ProResDecoderCreate(3, nullptr);
    for (int interlace = 0; interlace < 2; ++interlace) {
      test::FixtureSpec spec;
      spec.profile = interlace ? 3 : 4;
      spec.alphaBits = interlace ? 0 : 16;
      spec.width = 80;
      spec.height = 48;
      spec.interlace = interlace;
      spec.mbsPerSlice = 2;
      ASSERT_TRUE(test::MakeFixture(spec, &fixtures_[interlace]));
    }
  }
  static void TearDownTestSuite() { ProResDecoderDestroy(&decoder_); }

  // Decodes `frame` (exactly its bytes: a copy, so that reads past its end are caught) into v210 and
  // into 4:4:4-friendly 2vuy; returns the v210 status.
  static int32_t DecodeCopy(const std::vector<uint8_t>& frame, ProResDecodeReport* report = nullptr,
                            uint32_t fourcc = fourcc::kV210, int32_t sizeCode = 0) {
    const std::vector<uint8_t> copy(frame);
    Destination dst(fourcc, 80, 48);
    const uint8_t none = 0;  // zero-length data still comes with a pointer
    return ProResDecodeFrame(decoder_, copy.empty() ? &none : copy.data(), static_cast<int32_t>(copy.size()),
                             dst.desc(), sizeCode, 0, report);
  }

  static ProResDecoderHandle* decoder_;
  static test::Fixture fixtures_[2];
};
ProResDecoderHandle* DecodeRobustness::decoder_ = nullptr;
test::Fixture DecodeRobustness::fixtures_[2];

TEST_F(DecodeRobustness, BadArguments) {
  Destination dst(fourcc::kV210, 80, 48);
  const std::vector<uint8_t>& f = fixtures_[0].frame;
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(nullptr, f.data(), int32_t(f.size()), dst.desc(), 0, 0));
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(decoder_, nullptr, int32_t(f.size()), dst.desc(), 0, 0));
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(decoder_, f.data(), int32_t(f.size()), nullptr, 0, 0));
  PixelBufferDesc noPixels = *dst.desc();
  noPixels.base = nullptr;
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(decoder_, f.data(), int32_t(f.size()), &noPixels, 0, 0));
  PixelBufferDesc hugeRows = *dst.desc();
  hugeRows.rowBytes = 0x40000000;
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(decoder_, f.data(), int32_t(f.size()), &hugeRows, 0, 0));
  ProResDecoderHandle empty;
  EXPECT_EQ(kProResBadArgument, ProResDecodeFrame(&empty, f.data(), int32_t(f.size()), dst.desc(), 0, 0));
  EXPECT_EQ(kProResBadFrame, ProResDecodeFrame(decoder_, f.data(), 0, dst.desc(), 0, 0));
  EXPECT_EQ(kProResBadFrame, ProResDecodeFrame(decoder_, f.data(), -5, dst.desc(), 0, 0));
  ProResDecoderDestroy(nullptr);
  ProResDecoderHandle* none = nullptr;
  ProResDecoderDestroy(&none);
}

TEST_F(DecodeRobustness, EveryTruncationIsSafe) {
  for (const test::Fixture& fx : fixtures_) {
    const std::vector<uint8_t>& f = fx.frame;
    for (size_t n = 0; n < f.size(); n += (n < 400 ? 1 : 7)) {
      std::vector<uint8_t> cut(f.begin(), f.begin() + n);
      // The size field beyond the data: refused.
      // The size field cut to match: the frame decodes what it can.
      if (n >= 4) {
        EXPECT_EQ(kProResBadFrame, DecodeCopy(cut)) << n;
        StoreBe32(cut.data(), static_cast<uint32_t>(n));
      }
      ProResDecodeReport report;
      const int32_t status = DecodeCopy(cut, &report);
      EXPECT_TRUE(status == kProResBadFrame || status == static_cast<int32_t>(n)) << n << " " << status;
      DecodeCopy(cut, nullptr, fourcc::k2vuy, 2);
    }
  }
}

TEST_F(DecodeRobustness, SliceIndexAndSliceSizesThatOverrun) {
  const std::vector<uint8_t>& f = fixtures_[0].frame;
  FrameLayout layout;
  ASSERT_TRUE(ParseFrameLayout(f.data(), f.size(), &layout));
  const size_t index = layout.firstPicture + 8;
  // Entries far beyond the data: cut to what remains; the frame still decodes, its slices damaged.
  for (uint32_t entry : {0xFFFFu, 0u, 1u, 7u}) {
    std::vector<uint8_t> g = f;
    for (size_t i = 0; i < 4; ++i) StoreBe16(g.data() + index + 2 * i, entry);
    ProResDecodeReport report;
    EXPECT_EQ(static_cast<int32_t>(g.size()), DecodeCopy(g, &report)) << entry;
    EXPECT_GT(report.damagedSlices, 0u) << entry;
    EXPECT_EQ(9u, report.slices);  // 80 / 16 = 5 columns in slices of 2, 2, 1; 3 rows
  }
  // Slice headers whose component sizes run past the slice.
  std::vector<uint8_t> g = f;
  const size_t firstSlice = index + 2 * 9;
  StoreBe16(g.data() + firstSlice + 2, 0xFFFF);
  ProResDecodeReport report;
  EXPECT_EQ(static_cast<int32_t>(g.size()), DecodeCopy(g, &report));
  EXPECT_EQ(1u, report.damagedSlices);
  // A slice header that claims to be longer than the slice, or too short to hold its sizes.
  for (uint8_t byte0 : {uint8_t(0xF8), uint8_t(0x10), uint8_t(0x00)}) {
    g = f;
    g[firstSlice] = byte0;
    EXPECT_EQ(static_cast<int32_t>(g.size()), DecodeCopy(g, &report));
    EXPECT_EQ(1u, report.damagedSlices);
  }
}

TEST_F(DecodeRobustness, WrongHeaderSizes) {
  for (const test::Fixture& fx : fixtures_) {
    const std::vector<uint8_t>& f = fx.frame;
    FrameLayout layout;
    ASSERT_TRUE(ParseFrameLayout(f.data(), f.size(), &layout));
    for (uint32_t size : {0u, 19u, 20u, 83u, 84u, 147u, 149u, 400u, 0xFFFFu}) {
      std::vector<uint8_t> g = f;
      StoreBe16(g.data() + 8, size);
      const int32_t status = DecodeCopy(g);
      EXPECT_TRUE(status == kProResBadFrame || status == static_cast<int32_t>(g.size())) << size;
      if (size < 148) {
        EXPECT_EQ(kProResBadFrame, status) << size;  // matrices past the header, or below 20
      }
    }
    // Picture header sizes: below 8 and beyond the data.
    for (uint8_t byte0 : {uint8_t(0), uint8_t(7 << 3), uint8_t(0xF8)}) {
      std::vector<uint8_t> g = f;
      g[layout.firstPicture] = byte0;
      const int32_t status = DecodeCopy(g);
      EXPECT_TRUE(status == kProResBadFrame || status == static_cast<int32_t>(g.size())) << int(byte0);
    }
    // A picture size that sends the second field outside the frame, or before the first field's data.
    if (fx.spec.interlace) {
      for (uint32_t size : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(f.size())}) {
        std::vector<uint8_t> g = f;
        StoreBe32(g.data() + layout.firstPicture + 1, size);
        const int32_t status = DecodeCopy(g);
        EXPECT_TRUE(status == kProResBadFrame || status == static_cast<int32_t>(g.size())) << size;
      }
    }
  }
}

TEST_F(DecodeRobustness, HugeDimensionsInATinyFrame) {
  for (const test::Fixture& fx : fixtures_) {
    std::vector<uint8_t> g = fx.frame;
    StoreBe16(g.data() + 16, 0xFFFF);
    StoreBe16(g.data() + 18, 0xFFFF);
    // The destination is large enough on paper; the slice index of a 65535 x 65535 picture is not in the data.
    PixelBufferDesc dst;
    dst.fourcc = fourcc::kV210;
    dst.width = dst.height = 0xFFFF;
    dst.rowBytes = LineBytesForFourcc(0xFFFF, fourcc::kV210, 0);
    std::vector<uint8_t> one(16);
    dst.base = one.data();
    EXPECT_EQ(kProResBadFrame, ProResDecodeFrame(decoder_, g.data(), int32_t(g.size()), &dst, 0, 0));
  }
}

TEST_F(DecodeRobustness, RandomDamage) {
  mvtest::Rng rng(2024);
  const bool sanitized = std::getenv("MIROVANE_SANITIZED") != nullptr;
  for (const test::Fixture& fx : fixtures_) {
    for (int trial = 0; trial < (sanitized ? 300 : 1500); ++trial) {
      std::vector<uint8_t> g = fx.frame;
      const int flips = 1 + static_cast<int>(rng.Below(8));
      for (int i = 0; i < flips; ++i) {
        const size_t at = trial % 3 == 0 ? rng.Below(200) : rng.Below(static_cast<uint32_t>(g.size()));
        g[at] = static_cast<uint8_t>(rng.Next());
      }
      const int32_t status = DecodeCopy(g, nullptr, trial % 2 ? fourcc::kV210 : fourcc::k2vuy,
                                        static_cast<int32_t>(trial % 4));
      // A damaged size field may name a shorter frame: that frame is decoded.
      EXPECT_TRUE((status >= 21 && status <= static_cast<int32_t>(g.size())) || (status < 0 && status >= -4))
          << status;
    }
  }
}

TEST_F(DecodeRobustness, ADamagedSliceLeavesTheOthersIntact) {
  const test::Fixture& fx = fixtures_[1];
  std::vector<uint8_t> g = fx.frame;
  FrameLayout layout;
  ASSERT_TRUE(ParseFrameLayout(g.data(), g.size(), &layout));
  // The first field's first slice (2 macroblocks) gets a header too short to read.
  const size_t firstSlice = layout.firstPicture + 8 + 2 * 6;  // 80 x 24 field: 5 columns, 2 rows, 3 slices a row
  g[firstSlice] = 0x10;
  Destination dst(fourcc::kV210, 80, 48);
  ProResDecodeReport report;
  ASSERT_EQ(static_cast<int32_t>(g.size()), ProResDecodeFrame(decoder_, g.data(), int32_t(g.size()), dst.desc(), 0, 0, &report));
  EXPECT_EQ(1u, report.damagedSlices);
  EXPECT_EQ(12u, report.slices);
  // Outside the damaged slice's 32 x 16 field pixels (top field: even lines 0..30) the picture is FFmpeg's.
  const test::Planes422 ours = test::Unpack422(fourcc::kV210, dst.bytes().data(), dst.desc()->rowBytes, 80, 48);
  int worst = 0, damagedArea = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool inDamaged = y % 2 == 0 && y < 32 && x < 32;
      const int d = std::abs(std::clamp(ours.y[y * 80 + x], 4, 1019) - fx.y[y * 80 + x]);
      if (inDamaged) {
        damagedArea += ours.y[y * 80 + x] == 512;  // flat mid-grey
      } else {
        worst = std::max(worst, d);
      }
    }
  }
  EXPECT_LE(worst, 2);
  EXPECT_EQ(16 * 32, damagedArea);
}

TEST_F(DecodeRobustness, StatusCodes) {
  const std::vector<uint8_t>& progressive = fixtures_[0].frame;
  const std::vector<uint8_t>& interlaced = fixtures_[1].frame;
  auto decode = [&](const std::vector<uint8_t>& f, uint32_t fourcc, uint32_t w, uint32_t h, int32_t rowBytes, int mode) {
    std::vector<uint8_t> pixels(static_cast<size_t>(std::abs(rowBytes)) * h + 64);
    PixelBufferDesc dst;
    dst.fourcc = fourcc;
    dst.width = w;
    dst.height = h;
    dst.rowBytes = rowBytes;
    dst.base = rowBytes < 0 ? pixels.data() + static_cast<size_t>(-rowBytes) * (h - 1) : pixels.data();
    return ProResDecodeFrameInMode(decoder_, f.data(), int32_t(f.size()), &dst, mode, 0);
  };
  const int32_t ok = static_cast<int32_t>(progressive.size());
  EXPECT_EQ(ok, decode(progressive, fourcc::kV210, 80, 48, 224, 1));
  EXPECT_EQ(ok, decode(progressive, fourcc::kV210, 80, 48, -224, 1));   // rows bottom up
  EXPECT_EQ(kProResDestinationTooSmall, decode(progressive, fourcc::kV210, 80, 48, 223, 1));  // 16 * ceil(80/6)
  EXPECT_EQ(kProResDestinationTooSmall, decode(progressive, fourcc::kV210, 80, 48, -223, 1));
  EXPECT_EQ(kProResDestinationTooSmall, decode(progressive, fourcc::kV210, 79, 48, 224, 1));
  EXPECT_EQ(kProResDestinationTooSmall, decode(progressive, fourcc::kV210, 80, 47, 224, 1));
  EXPECT_EQ(ok, decode(progressive, fourcc::kV210, 40, 24, 224, 6));   // half size
  EXPECT_EQ(ok, decode(progressive, fourcc::kV210, 10, 6, 64, 11));    // eighth size
  EXPECT_EQ(kProResBadMode, decode(progressive, fourcc::kV210, 80, 48, 224, 3));  // a field of a progressive frame
  EXPECT_EQ(kProResBadMode, decode(progressive, fourcc::kV210, 80, 48, 224, 0));
  EXPECT_EQ(kProResBadMode, decode(progressive, fourcc::kV210, 80, 48, 224, 12));
  EXPECT_EQ(kProResNoOutputPacker, decode(progressive, fourcc::kYuvs, 80, 48, 160, 1));
  EXPECT_EQ(kProResNoOutputPacker, decode(progressive, fourcc::kL302, 80, 48, 320, 1));
  EXPECT_EQ(kProResNoOutputPacker, decode(progressive, MakeFourcc('a', 'b', 'c', 'd'), 80, 48, 320, 1));
  EXPECT_EQ(static_cast<int32_t>(interlaced.size()), decode(interlaced, fourcc::kV216, 80, 24, 320, 3));
  EXPECT_EQ(static_cast<int32_t>(interlaced.size()), decode(interlaced, fourcc::kV216, 80, 24, 320, 4));
  EXPECT_EQ(static_cast<int32_t>(interlaced.size()), decode(interlaced, fourcc::k2vuy, 40, 12, 80, 8));
  // Interlace mode 3 does not exist.
  std::vector<uint8_t> g = interlaced;
  g[8 + 12] |= 0x0C;
  EXPECT_EQ(kProResBadMode, decode(g, fourcc::kV210, 80, 48, 224, 1));
}

TEST(DecoderStatus, RowBytesForWidthsNotAMultipleOf16) {
  // Width 1000 into "2vuy": 2000 row bytes hold the pixels but not the last macroblock (2016).
  test::FixtureSpec spec;
  spec.width = 1000;
  spec.height = 16;
  spec.profile = 0;
  test::Fixture fx;
  ASSERT_TRUE(test::MakeFixture(spec, &fx));
  ProResDecoderHandle* decoder = ProResDecoderCreate(1, nullptr);
  std::vector<uint8_t> pixels(2016 * 16);
  PixelBufferDesc dst;
  dst.base = pixels.data();
  dst.fourcc = fourcc::k2vuy;
  dst.width = 1000;
  dst.height = 16;
  dst.rowBytes = 2000;
  EXPECT_EQ(kProResDestinationTooSmall, ProResDecodeFrame(decoder, fx.frame.data(), int32_t(fx.frame.size()), &dst, 0, 0));
  dst.rowBytes = 2016;
  EXPECT_EQ(static_cast<int32_t>(fx.frame.size()),
            ProResDecodeFrame(decoder, fx.frame.data(), int32_t(fx.frame.size()), &dst, 0, 0));
  ProResDecoderDestroy(&decoder);
  EXPECT_EQ(nullptr, decoder);
}

TEST(DecoderStatus, LineBytes) {
  EXPECT_EQ(5120, LineBytesForFourcc(1920, fourcc::kV210, 0));
  EXPECT_EQ(128, LineBytesForFourcc(1, fourcc::kV210, 0));
  EXPECT_EQ(3840, LineBytesForFourcc(1920, fourcc::k2vuy, 0));
  EXPECT_EQ(2016, LineBytesForFourcc(1000, fourcc::k2vuy, 1));
  EXPECT_EQ(1008, LineBytesForFourcc(1000, fourcc::k2vuy, 2));
  EXPECT_EQ(7680, LineBytesForFourcc(1920, fourcc::kV216, 0));
  EXPECT_EQ(16 * 1920, LineBytesForFourcc(1920, fourcc::kR4fl, 0));
  EXPECT_EQ(8 * 1920, LineBytesForFourcc(1920, fourcc::kB64a, 0));
  EXPECT_EQ(4 * 1920, LineBytesForFourcc(1920, fourcc::kArgb32, 0));
  EXPECT_EQ(0, LineBytesForFourcc(1920, MakeFourcc('x', 'x', 'x', 'x'), 0));
}

}  // namespace
}  // namespace mv::prores
