// CDV100MCCodec over the shipped library pair: the "forcemc" setting, every FOURCC round-tripping with
// its MC flags and fixed lengths, and the refusals when a library or one of its entries is missing (run
// as separate CTest entries, since the libraries stay loaded for the life of a process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "codecs/intra/dv/dif.h"
#include "codecs/intra/dv/dv100_codec.h"
#include "codecs/intra/dv/dv100_mc_codec.h"
#include "platform/config_store.h"
#include "tests/dv/dv_fixtures.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

using dvtest::Fcc;
using dvtest::Mem;
using unctest::Frame;

constexpr char kKey[] = "Sternfield\\Codecs\\dv100";

void SetForceMc(uint32_t value) {
  kqCFGValueDword(kKQConfigRoot, kKey, "forcemc", &value, 1);
}

bool Expecting(const char* mode) {
  const char* m = std::getenv("MV_DV100MC_EXPECT");
  return m && std::strcmp(m, mode) == 0;
}

TEST(DV100MCCodec, AbsentSettingIsWrittenAsZeroAndNoObjectIsMade) {
  if (!Expecting("present")) GTEST_SKIP() << "runs with the shipped pair";
  uint32_t value = 99;
  kqCFGClose(kKQConfigRoot, 1);
  ASSERT_NE(0u, kqCFGValueDword(kKQConfigRoot, kKey, "forcemc", &value, 0));  // absent
  uint32_t status = 0;
  CDV100MCCodec c(Fcc("dvh6"), 0x1000, &status);
  EXPECT_EQ(kCodecFail, status);
  EXPECT_EQ(0u, kqCFGValueDword(kKQConfigRoot, kKey, "forcemc", &value, 0));
  EXPECT_EQ(0u, value);
  EXPECT_EQ(0u, DV100MCForced());
  // The factory hands out the media-class codec instead.
  unctest::LogCapture log;
  unctest::Codec k(1, Fcc("dvh6"));
  ASSERT_TRUE(k);
  EXPECT_TRUE(log.Has("-C-DV100 "));
  EXPECT_FALSE(log.Has("DV100MC"));
}

struct Case {
  const char* fourcc;
  bool memory_order;
  int width, height, rate;
  uint32_t open_flags;  // MC flags after Open (0: not listed)
  uint32_t length;
};
const Case kCases[] = {
    {"dvh5", false, 1440, 1080, 25, 1092, 576000}, {"dv1p", false, 1440, 1080, 25, 64, 576000},
    {"dvh6", false, 1280, 1080, 30, 1028, 480000}, {"dv1n", false, 1280, 1080, 30, 1024, 480000},
    {"dvhp", false, 960, 720, 60, 1028, 240000},   {"dvhq", false, 960, 720, 50, 1028, 288000},
    {"AVd1", false, 1280, 1080, 30, 1028, 480000}, {"dvhd", false, 960, 720, 60, 1028, 240000},
    {"DVH1", true, 1280, 1080, 30, 0, 480000},     {"DVHD", true, 1440, 1080, 25, 0, 576000},
    {"CDVH", true, 960, 720, 50, 0, 288000},
};

TEST(DV100MCCodec, EveryFourccRoundTripsThroughThePair) {
  if (!Expecting("present")) GTEST_SKIP() << "runs with the shipped pair";
  SetForceMc(1);
  EXPECT_EQ(1u, DV100MCForced());
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.fourcc);
    const uint32_t fourcc = k.memory_order ? Mem(k.fourcc) : Fcc(k.fourcc);
    const auto picture = dvtest::NaturalUyvy(k.width, k.height, true);
    uint32_t status = 1;
    CDV100MCCodec enc(fourcc, 0x1000, &status);
    ASSERT_EQ(0u, status);
    const uint32_t open = enc.Open(1);
    if (k.open_flags) {
      EXPECT_EQ(0u, open);
      EXPECT_EQ(k.open_flags, enc.mc_flags());
    } else {
      EXPECT_EQ(kCodecFail, open);  // the memory-order codes have no MC flags
    }
    enc.SetColorSpace(Mem("UYVY"));
    enc.SetItem(3, k.width);
    enc.SetItem(2, k.height);
    enc.SetItem(1, k.rate);
    Frame src(picture), dst(600000);
    ASSERT_EQ(0u, enc.ConvertFrame(&src, &dst));
    EXPECT_EQ(k.length, dst.length());
    EXPECT_EQ(0x400u, enc.mc_flags() & 0xC00);
    EXPECT_EQ(0u, enc.mc_flags() & 2);
    bool clean = false;
    const auto decoded = dvtest::FfmpegDecode(dst.data(), &clean);
    EXPECT_TRUE(clean);
    // Back through the decoder library.
    CDV100MCCodec dec(fourcc, 0, &status);
    ASSERT_EQ(0u, status);
    dec.Open(0);
    dec.SetColorSpace(Mem("UYVY"));
    dec.SetItem(3, k.width);
    dec.SetItem(2, k.height);
    Frame in(dst.data()), out(k.width * k.height * 2);
    ASSERT_EQ(0u, dec.ConvertFrame(&in, &out));
    ASSERT_EQ(picture.size(), out.length());
    EXPECT_GT(mvtest::Psnr(picture.data(), out.bytes.data(), picture.size()), 38.0);
  }
}

TEST(DV100MCCodec, FlagsOfTheCompressedFrame) {
  if (!Expecting("present")) GTEST_SKIP() << "runs with the shipped pair";
  SetForceMc(1);
  uint32_t status = 1;
  CDV100MCCodec enc(Fcc("dvhp"), 0x1000, &status);
  ASSERT_EQ(0u, status);
  enc.Open(1);
  enc.SetColorSpace(0);
  enc.SetItem(3, 960);
  enc.SetItem(2, 720);
  enc.SetItem(1, 50);
  EXPECT_EQ(1028u | 64u, enc.mc_flags());
  const auto bgra = unctest::NaturalBgra(960, 720);
  Frame src(bgra), dst(600000);
  src.frame.header.frame_number = 1;  // bit 0 of the header: the second frame of a 720-line pair
  enc.SetFlags(0x80000000u);
  ASSERT_EQ(0u, enc.ConvertFrame(&src, &dst));
  EXPECT_EQ(288000u, dst.length());
  EXPECT_EQ(0xC00u, enc.mc_flags() & 0xC00);
  EXPECT_EQ(2u, enc.mc_flags() & 2);
  // 'dvh5' at the default rate: the 50 Hz flag makes a 576000-byte frame, reported as written rather than
  // as the 480000 bytes the rate would give.
  {
    CDV100MCCodec h5(Fcc("dvh5"), 0x1000, &status);
    ASSERT_EQ(0u, status);
    h5.Open(1);
    h5.SetColorSpace(Mem("UYVY"));
    h5.SetItem(3, 1440);
    h5.SetItem(2, 1080);
    Frame in(dvtest::NaturalUyvy(1440, 1080, true)), out(600000);
    ASSERT_EQ(0u, h5.ConvertFrame(&in, &out));
    EXPECT_EQ(576000u, out.length());
  }
  QLXVIDEO v{};
  uint32_t size = sizeof v;
  EXPECT_EQ(0xFFFFFFFCu, enc.SetPrivateData(&v, &size));
  v.flags = 0x01000000u;
  EXPECT_EQ(0u, enc.SetPrivateData(&v, &size));
  EXPECT_EQ(1u, enc.GetItem(18, 0));
}

// A SMPTE 291 packet: the fixed length 143, never more than was read.
TEST(DV100MCCodec, AncillaryLengthStaysWithinWhatWasRead) {
  if (!Expecting("present")) GTEST_SKIP() << "runs with the shipped pair";
  SetForceMc(1);
  auto frame = dvtest::FfmpegDvFrames(dvtest::k720p60, 1).at(0);
  DVDifLayout layout;
  InitDVDifLayout(&layout, Fcc("dvhp"));
  struct Row {
    int marked_blocks;  // VAUX blocks with the marker, in walk order
    uint32_t length;
  } rows[] = {{60, 143}, {1, 66}};
  for (const Row& r : rows) {
    auto data = frame;
    int marked = 0;
    for (uint32_t s = 0; s < 10; ++s)
      for (uint32_t b = 3; b <= 5; ++b)
        for (uint32_t c = 0; c < 2; ++c) {
          uint8_t* blk = data.data() + c * 120000 + s * 12000 + b * 80;
          if (marked++ < r.marked_blocks) {
            blk[3] = 0xE3;
          } else {
            std::memset(blk + 3, 0xFF, 77);
          }
        }
    uint8_t packet[20] = {};
    packet[10] = 0x61, packet[11] = 0x01, packet[12] = 100, packet[13] = 0x96, packet[14] = 0x69;
    InsertAncIntoVAUX(&layout, data.data(), packet, sizeof packet);
    uint32_t status = 1;
    CDV100MCCodec dec(Fcc("dvhp"), 0, &status);
    ASSERT_EQ(0u, status);
    dec.Open(0);
    dec.SetColorSpace(Mem("UYVY"));
    dec.SetItem(3, 960);
    dec.SetItem(2, 720);
    Frame in(data), out(960 * 720 * 2);
    ASSERT_EQ(0u, dec.ConvertFrame(&in, &out));
    EXPECT_EQ(4096u, out.frame.header.caption_kind);
    EXPECT_EQ(r.length, out.frame.header.caption_length);
  }
}

TEST(DV100MCCodec, WithoutTheLibraryOrAnEntryNoObjectIsMade) {
  if (!Expecting("missing")) GTEST_SKIP() << "runs without the shipped pair";
  SetForceMc(1);
  for (uint32_t flags : {0x1000u, 0u}) {
    uint32_t status = 0;
    CDV100MCCodec c(Fcc("dvh6"), flags, &status);
    EXPECT_EQ(kCodecFail, status);
  }
  // The factory goes on to the media-class codec.
  unctest::LogCapture log;
  unctest::Codec k(0, Fcc("dvh6"));
  EXPECT_TRUE(k);
  EXPECT_TRUE(log.Has("-D-DV100 "));
}

}  // namespace
