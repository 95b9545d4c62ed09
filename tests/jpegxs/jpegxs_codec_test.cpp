// The JPEG XS codec over the stand-in engine (tests/support/jpegxs_test_engine.h).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/intra/jpegxs/jpegxs_codec.h"
#include "mirovane/mirovane.h"
#include "platform/jpegxs/kqjpegxs.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/jpegxs_test_engine.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

using unctest::Frame;
using unctest::LogCapture;

// The JPEG XS codes hold their first letter in the high byte, so kJxyl printed low byte first
// reads "lyxj", as in the open message the failure test looks for. kUyvy is stored the other way
// round and reads "UYVY" from its low byte up.
constexpr uint32_t kJxrh = 0x6A787268, kJxrl = 0x6A78726C, kJxrm = 0x6A78726D, kJpxc = 0x6A707863;
constexpr uint32_t kJxyl = 0x6A78796C, kJxym = 0x6A78796D;
constexpr uint32_t kYuv2 = 0x32767579, kUyvy = 0x59565955, kV210 = 0x76323130;

// A codec made through the class's own registration function and opened.
std::unique_ptr<CJPEGXSCodec> Make(uint32_t fourcc, bool compress) {
  CCodec* codec = nullptr;
  // With a codec pointer and null text pointers the registration call creates an object instead of
  // describing an entry. The unique_ptr takes ownership, and 0x1000 marks the compressing
  // direction, which Open is told again.
  if (RegisterJpegXsCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, compress ? 0x1000 : 0) != 0)
    return nullptr;
  std::unique_ptr<CJPEGXSCodec> c(static_cast<CJPEGXSCodec*>(codec));
  c->Open(compress ? 1 : 0);
  return c;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The bytes span
  // 0 to 255, not just video levels, so a round trip that clips would show.
  mvtest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng.Next());
  return v;
}

// v210 rows of random samples inside the legal range 4..1019 (what the v210 writer keeps).
std::vector<uint8_t> RandomV210(int w, int h, uint32_t seed) {
  mvtest::Rng rng(seed);
  const int64_t pitch = PixconvV210Pitch(w);
  std::vector<uint8_t> v(size_t(pitch * h), 0);
  // Each group of six pixels takes four 32-bit words. A last group that the width only partly
  // fills is still written whole: width 32 gives (32 + 5) / 6 = 6 groups, or 96 bytes, and
  // whatever remains of the pitch stays zero.
  for (int y = 0; y < h; ++y)
    for (int g = 0; g < (w + 5) / 6; ++g)
      for (int k = 0; k < 4; ++k) {
        // Three 10-bit samples go in at bits 0, 10 and 20, which leaves the top two bits zero. The
        // largest sample is 4 + 1015 = 1019.
        uint32_t word = 0;
        for (int s = 0; s < 3; ++s) word |= uint32_t(4 + rng.Next() % 1016) << (10 * s);
        std::memcpy(&v[size_t(y * pitch + g * 16 + k * 4)], &word, 4);
      }
  return v;
}

// The padding samples of a v210 row's last group are not picture: compare only the picture's groups.
bool SameV210Picture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  const int64_t pitch = PixconvV210Pitch(w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Sample positions of pixel x: its luma, and its pair's chroma.
      auto sample = [&](const std::vector<uint8_t>& v, int index) {
        // The index counts 10-bit samples from the start of the row: index 13 is in word 4 at bits
        // 10 to 19.
        uint32_t word;
        std::memcpy(&word, &v[size_t(y * pitch + (index / 3) * 4)], 4);
        return (word >> (10 * (index % 3))) & 1023;
      };
      // A group holds 12 samples in the order Cb Y Cr Y. Pixel 9 is in group 1 with k = 3, so base
      // is 12, its luma is sample 19, and it shares Cb 16 and Cr 18 with pixel 8.
      const int group = x / 6, k = x % 6;
      const int base = group * 12;
      const int luma = base + 2 * k + 1, cb = base + (k / 2) * 4, cr = cb + 2;
      for (int i : {luma, cb, cr})
        if (sample(a, i) != sample(b, i)) return false;
    }
  return true;
}

// GoogleTest builds a new fixture for each test, so the engine's counters, scripts and switches
// start afresh. The codecs are locals of the test bodies and are therefore destroyed before the
// engine member.
class JpegXs : public ::testing::Test {
 protected:
  mvtest::ScopedJxsEngine engine;
};

TEST_F(JpegXs, RegistrationListsOneEntry) {
  char name[MV_CODEC_NAME_MAX] = {}, description[MV_CODEC_DESCRIPTION_MAX] = {};
  // The second capability word starts at 7 so that the zero expected below must have been written
  // by the call.
  uint32_t caps = 0, caps2 = 7;
  EXPECT_EQ(kJpxc, RegisterJpegXsCodec(0, 0, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("JPEG-XS", name);
  EXPECT_STREQ("Standard JPEG XS", description);
  EXPECT_EQ(0x10000023u, caps);
  EXPECT_EQ(0u, caps2);
  EXPECT_EQ(0xFFFFFFFFu, RegisterJpegXsCodec(0, 1, name, description, &caps, &caps2, nullptr, 0, 0));
  // The pointer starts as a non-null dummy to prove that a refused code sets it to null rather
  // than leaving it alone.
  CCodec* codec = reinterpret_cast<CCodec*>(1);
  EXPECT_NE(0u, RegisterJpegXsCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, kUyvy, 0x1000));
  EXPECT_EQ(nullptr, codec);
}

TEST_F(JpegXs, EachCodeSetsItsRateAndTheFactoryServesIt) {
  const struct {
    uint32_t fourcc;
    uint64_t rate;
  } kCases[] = {{kJxrh, 500000000}, {kJxrl, 200000000}, {kJxrm, 400000000},
                {kJpxc, 400000000}, {kJxyl, 200000000}, {kJxym, 400000000}};
  // The table is in bits per second while the item is in kilobits: 500000000 reads back as 500000.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fourcc);
    auto codec = Make(c.fourcc, true);
    ASSERT_TRUE(codec);
    EXPECT_EQ(c.rate / 1000, codec->GetItem(MV_ITEM_BIT_RATE_KBPS, 0));
    for (uint8_t direction : {0, 1}) {
      MvCodec* opened = kqcodecOpen(direction, c.fourcc, 0, MV_SELECT_ANY);
      ASSERT_NE(nullptr, opened);
      // The exported handle is the CCodec pointer under another type, so the cast back shows which
      // class the factory picked for the code.
      EXPECT_NE(nullptr, dynamic_cast<CJPEGXSCodec*>(reinterpret_cast<CCodec*>(opened)));
      kqcodecClose(opened);
    }
  }
}

TEST_F(JpegXs, ItemsAndRecords) {
  auto c = Make(kJxyl, true);
  EXPECT_EQ(24u, c->GetItem(MV_ITEM_BIT_DEPTH, 0));  // Open's setting
  // The setter returns the magnitude asked for, while the stored size steps to a standard one:
  // -525 returns 525 but stores 720 x 480. Up to 1112 the height also resets the width, so a
  // custom width must be set after it. Above that the height is kept as given and the width is
  // left alone, so the last two rows still show the 1920 of the row before them.
  const struct {
    int64_t value;
    uint32_t result;
    int32_t width, height;
  } kHeights[] = {{480, 480, 720, 480},     {-525, 525, 720, 480},   {576, 576, 720, 576},  {625, 625, 720, 576},
                  {720, 720, 1280, 720},    {740, 740, 1280, 720},   {1080, 1080, 1920, 1080},
                  {1112, 1112, 1920, 1080}, {1113, 1113, 1920, 1113}, {-2160, 2160, 1920, 2160}};
  for (const auto& h : kHeights) {
    EXPECT_EQ(h.result, c->SetItem(MV_ITEM_HEIGHT, h.value)) << h.value;
    EXPECT_EQ(uint64_t(h.width), c->GetItem(MV_ITEM_WIDTH, 0)) << h.value;
    EXPECT_EQ(uint64_t(h.height), c->GetItem(MV_ITEM_HEIGHT, 0)) << h.value;
  }
  EXPECT_EQ(4, c->image().components);
  // Whole-pixel depths are reduced to a depth per component: 30 and 40 give 10, 36 and 48 give 12,
  // and the remaining values fall to 8. Setting 24 here gives 8, unlike the 24 that Open leaves,
  // which codes at image depth 12.
  const struct {
    int64_t value;
    uint32_t depth;
  } kDepths[] = {{8, 8}, {10, 10}, {12, 12}, {30, 10}, {40, 10}, {36, 12}, {48, 12}, {24, 8}, {16, 8}, {0, 8}};
  for (const auto& d : kDepths) EXPECT_EQ(d.depth, c->SetItem(MV_ITEM_BIT_DEPTH, d.value)) << d.value;
  // Both the setter and the getter answer 10000, so the value of 5 passed in is not kept.
  EXPECT_EQ(10000u, c->SetItem(MV_ITEM_QUALITY, 5));
  EXPECT_EQ(10000u, c->GetItem(MV_ITEM_QUALITY, 0));
  EXPECT_EQ(123u, c->SetItem(MV_ITEM_BIT_RATE_KBPS, 123));
  EXPECT_EQ(123u, c->GetItem(MV_ITEM_BIT_RATE_KBPS, 0));
  for (uint32_t item : {0u, 1u, 5u, 8u, 9u, 10u, 11u, 12u, 39u})
    EXPECT_EQ(0xFFFFFFFFu, c->SetItem(item, 1)) << item;
  EXPECT_EQ(~uint64_t(0), c->GetItem(MV_ITEM_FIELD_ORDER, 0));

  // UYVY is folded into its equivalent 'yuv2' code, and the setter returns the code in force. An
  // unknown code is accepted at this point and fails later, when a frame has to be converted.
  EXPECT_EQ(kYuv2, c->SetColorSpace(kUyvy));
  EXPECT_EQ(kYuv2, c->SetColorSpace(kYuv2));
  EXPECT_EQ(kV210, c->SetColorSpace(kV210));
  EXPECT_EQ(0x12345678u, c->SetColorSpace(0x12345678));

  // This codec has no private data to hand out: the size becomes 0 with or without a buffer, and a
  // null size pointer is the one error.
  uint32_t size = 99;
  uint8_t buffer[16];
  EXPECT_EQ(0u, c->GetPrivateData(buffer, &size));
  EXPECT_EQ(0u, c->GetPrivateData(nullptr, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(0xFFFFFFFFu, c->GetPrivateData(nullptr, nullptr));

  // A null record asks how large the record must be. The answer is 1428, and one byte less is
  // refused below.
  size = 0;
  EXPECT_EQ(0x3000000u, c->SetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(0xFFFFFFFFu, c->SetPrivateData(nullptr, nullptr));
  QLXVIDEO record{};
  size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, c->SetPrivateData(&record, &size));
  // The sign of the height is dropped here as it is by the height item, and since 2160 is above
  // the stepped range, the record's width of 4096 survives.
  record.width = 4096;
  record.height = -2160;
  record.bit_count = 10;
  record.rate_numerator = 50;
  record.rate_denominator = 1;
  size = 1428;
  EXPECT_EQ(0u, c->SetPrivateData(&record, &size));
  EXPECT_EQ(4096u, c->GetItem(MV_ITEM_WIDTH, 0));
  EXPECT_EQ(2160u, c->GetItem(MV_ITEM_HEIGHT, 0));
  EXPECT_EQ(10u, c->GetItem(MV_ITEM_BIT_DEPTH, 0));
  record.height = 700;  // stepped as the height item steps
  EXPECT_EQ(0u, c->SetPrivateData(&record, &size));
  EXPECT_EQ(1280u, c->GetItem(MV_ITEM_WIDTH, 0));
  EXPECT_EQ(720u, c->GetItem(MV_ITEM_HEIGHT, 0));
}

// One compressed frame of a w x h UYVY picture; returns the stream.
std::vector<uint8_t> CompressUyvy(CJPEGXSCodec* c, int, int, const std::vector<uint8_t>& pixels,
                                  uint32_t* result = nullptr, size_t capacity = 0) {
  c->SetColorSpace(kUyvy);
  // Without a given capacity the destination has ample room: a 64 x 480 picture is 61440 bytes, so
  // it gets 185344. That keeps the destination from being what limits the coded size.
  Frame src(pixels), dst(capacity ? capacity : pixels.size() * 3 + 1024);
  const uint32_t r = c->ConvertFrame(&src, &dst);
  if (result) *result = r;
  return dst.data();
}

TEST_F(JpegXs, RateIsRaisedToTheNominalOnlyAboveOnePointTwoTimesTheHostRate) {
  // The nominal rate of this code is 200000. A host rate of 100000 allows up to 120000, which is
  // below the nominal, so the nominal replaces it; 180000 allows 216000, so the host's value
  // stands.
  for (const auto& [kbps, after] : {std::pair<int64_t, uint64_t>{100000, 200000}, {180000, 180000}}) {
    auto c = Make(kJxyl, true);
    c->SetItem(MV_ITEM_WIDTH, 64);
    c->SetItem(MV_ITEM_BIT_RATE_KBPS, kbps);
    c->SetItem(MV_ITEM_HEIGHT, 480);
    // Setting the height to 480 has put the width back to 720, so 64 is set again to match the
    // frame.
    c->SetItem(MV_ITEM_WIDTH, 64);
    const std::vector<uint8_t> frame = RandomBytes(64 * 480 * 2, 2);
    uint32_t r = 1;
    CompressUyvy(c.get(), 64, 480, frame, &r);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(after, c->GetItem(MV_ITEM_BIT_RATE_KBPS, 0)) << kbps;
  }
}

TEST_F(JpegXs, BytesOfAFrameFollowTheRateAndTheFrameRate) {
  auto c = Make(kJpxc, true);
  c->SetItem(MV_ITEM_HEIGHT, 1080);
  c->SetItem(MV_ITEM_BIT_RATE_KBPS, 400000);
  uint32_t r = 1;
  // The destination holds 8294400 bytes, well over the budget, so the budget checked next comes
  // from the rate alone.
  CompressUyvy(c.get(), 1920, 1080, RandomBytes(1920 * 1080 * 2, 3), &r, 1920 * 1080 * 4);
  EXPECT_EQ(0u, r);
  uint64_t at0;
  std::memcpy(&at0, &c->config(), 8);
  // 400000 kbit/s is 50000000 bytes a second; at 30000/1001 frames a second that is 1668333.3
  // bytes a frame, rounded down. The value is copied from the start of the record, which also pins
  // the field's offset.
  EXPECT_EQ(1668333u, at0);
  ASSERT_EQ(1u, engine->encoders.size());
  EXPECT_EQ(1668333u, engine->encoders[0].config.bytes_per_frame);
  EXPECT_EQ(0, engine->encoders[0].config.cleared);
  EXPECT_EQ(1, engine->encoders[0].mode);
  EXPECT_EQ(kqOSGetNumCpu(0) > 8 ? 16 : 8, engine->encoders[0].threads);
  EXPECT_EQ(12, c->image().depth);  // Open's depth 24
  EXPECT_EQ(4, c->image().components);
  EXPECT_LE(engine->last_budget, 1668333u);
}

TEST_F(JpegXs, FourTwoTwoTenBitCodeSetsItsImageAndProfile) {
  // Open's depth item is left alone here, so the depth of 10 seen by the engine and read back from
  // the item comes from the code itself.
  auto c = Make(kJxym, true);
  c->SetItem(MV_ITEM_HEIGHT, 480);
  c->SetItem(MV_ITEM_WIDTH, 48);
  uint32_t r = 1;
  CompressUyvy(c.get(), 48, 480, RandomBytes(48 * 480 * 2, 4), &r);
  EXPECT_EQ(0u, r);
  ASSERT_EQ(1u, engine->encoders.size());
  const KqJxsImage& im = engine->encoders[0].image;
  EXPECT_EQ(3, im.components);
  EXPECT_EQ(1, im.sx[0]);
  EXPECT_EQ(2, im.sx[1]);
  EXPECT_EQ(2, im.sx[2]);
  EXPECT_EQ(1, im.sy[0]);
  EXPECT_EQ(1, im.sy[1]);
  EXPECT_EQ(1, im.sy[2]);
  EXPECT_EQ(10, im.depth);
  EXPECT_EQ(10u, c->GetItem(MV_ITEM_BIT_DEPTH, 0));
  int32_t profile;
  // The profile is read at byte 20 of the record rather than by name, so a change of layout fails
  // here even if the engine still receives the right value.
  std::memcpy(&profile, reinterpret_cast<const uint8_t*>(&c->config()) + 20, 4);
  EXPECT_EQ(0x3540, profile);
  EXPECT_EQ(0x3540, engine->encoders[0].config.profile);
}

struct RoundTrip {
  uint32_t fourcc;
  uint32_t host;
  int64_t depth_item;  // set after Open; 0 keeps Open's 24 (image depth 12)
  int w, h;
};

class JpegXsRoundTrip : public JpegXs, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(JpegXsRoundTrip, HostPixelsComeBackUnchanged) {
  const RoundTrip& p = GetParam();
  auto enc = Make(p.fourcc, true);
  auto dec = Make(p.fourcc, false);
  for (CJPEGXSCodec* c : {enc.get(), dec.get()}) {
    // The height goes first because heights up to 1112 overwrite the width.
    c->SetItem(MV_ITEM_HEIGHT, p.h);
    c->SetItem(MV_ITEM_WIDTH, p.w);
    if (p.depth_item) c->SetItem(MV_ITEM_BIT_DEPTH, p.depth_item);
    c->SetColorSpace(p.host);
  }
  std::vector<uint8_t> pixels =
      p.host == kV210 ? RandomV210(p.w, p.h, 7) : RandomBytes(size_t(PixconvRowBytes422_8(p.w)) * p.h, 7);
  if (p.host != kV210 && p.w % 2) {  // an odd last pixel's pair holds its luma twice, as the packer writes it
    const size_t row = size_t(PixconvRowBytes422_8(p.w));
    // The last four bytes of a row are Cb Y0 Cr Y1, and the final Y1 has no pixel behind it at an
    // odd width. At width 71 a row is 144 bytes, so byte 143 takes the value of byte 141; random
    // data there would not come back.
    for (int y = 0; y < p.h; ++y) pixels[y * row + row - 1] = pixels[y * row + row - 3];
  }
  // The destination is 64 bytes longer than the picture and filled with 0xEE, so a write past the
  // picture's end shows in the next byte.
  Frame src(pixels), coded(pixels.size() * 4 + 4096), back(pixels.size() + 64, 0xEE);
  ASSERT_EQ(0u, enc->ConvertFrame(&src, &coded));
  ASSERT_GT(coded.length(), mvtest::JxsTestEngine::kHeaderBytes);
  ASSERT_EQ(0u, dec->ConvertFrame(&coded, &back));
  ASSERT_EQ(pixels.size(), back.length());
  if (p.host == kV210)
    EXPECT_TRUE(SameV210Picture(pixels, back.data(), p.w, p.h));
  else
    EXPECT_EQ(pixels, back.data());
  EXPECT_EQ(0xEE, back.bytes[pixels.size()]);
  EXPECT_EQ(MV_FRAME_AFTER_CONVERT_SET, back.frame.flags & (MV_FRAME_AFTER_CONVERT_SET | MV_FRAME_AFTER_CONVERT_CLEAR));
}

// The 8-bit hosts are tried at image depths 8, 10 and 12, while the v210 cases code at 10 because
// a shallower image would lose sample bits. The 1200-line cases take the tall-picture path, where
// widths such as 96 and 71 are used, the latter being odd.
INSTANTIATE_TEST_SUITE_P(Hosts, JpegXsRoundTrip,
                         ::testing::Values(RoundTrip{kJxyl, kUyvy, 8, 720, 480}, RoundTrip{kJxyl, kYuv2, 10, 720, 480},
                                           RoundTrip{kJxyl, kUyvy, 0, 720, 480}, RoundTrip{kJpxc, kUyvy, 12, 720, 576},
                                           RoundTrip{kJxym, kV210, 0, 720, 480}, RoundTrip{kJxrh, kV210, 10, 720, 480},
                                           RoundTrip{kJxyl, kUyvy, 10, 64, 1200}, RoundTrip{kJxym, kV210, 0, 96, 1200},
                                           RoundTrip{kJxyl, kUyvy, 12, 71, 1200}));

// A decoder with a frame of the stream ready to decode, and a destination.
struct DecodeSetup {
  std::unique_ptr<CJPEGXSCodec> dec;
  std::vector<uint8_t> pixels, stream;
};

DecodeSetup MakeStream(int w = 720, int h = 480) {
  DecodeSetup s;
  auto enc = Make(kJxyl, true);
  enc->SetItem(MV_ITEM_HEIGHT, h);
  enc->SetItem(MV_ITEM_WIDTH, w);
  // Coding at depth 8 matches the 8-bit host, so the tests can compare the decoded bytes with
  // these pixels exactly.
  enc->SetItem(MV_ITEM_BIT_DEPTH, 8);
  s.pixels = RandomBytes(size_t(w) * h * 2, 11);
  uint32_t r = 1;
  s.stream = CompressUyvy(enc.get(), w, h, s.pixels, &r);
  EXPECT_EQ(0u, r);
  // The decoder is given a host format but no width or height: it learns the size from the stream.
  s.dec = Make(kJxyl, false);
  s.dec->SetColorSpace(kUyvy);
  return s;
}

TEST_F(JpegXs, NoPictureYetGivesSuccessAndAnEmptyDestination) {
  DecodeSetup s = MakeStream();
  // Scripted results are used up one per engine decode call, after which the engine decodes
  // normally. That is why the same source frame yields its picture on the second conversion.
  engine->decode_script = {kJxsNoPicture};
  Frame src(s.stream), dst(s.pixels.size());
  // A non-zero length is planted so that the zero below must come from the codec.
  dst.frame.data_length = 77;
  EXPECT_EQ(0u, s.dec->ConvertFrame(&src, &dst));
  EXPECT_EQ(0u, dst.length());
  EXPECT_EQ(0u, s.dec->ConvertFrame(&src, &dst));  // then the picture
  EXPECT_EQ(s.pixels, dst.data());
  engine->decode_script = {9};  // an engine error is passed on
  EXPECT_EQ(9u, s.dec->ConvertFrame(&src, &dst));
  EXPECT_EQ(0u, dst.length());
}

TEST_F(JpegXs, BusyThenReadyGivesThePictureBusyForEverFailsWithinTheBound) {
  DecodeSetup s = MakeStream();
  engine->decode_script = {kJxsBusy, kJxsBusy, kJxsBusy};
  Frame src(s.stream), dst(s.pixels.size());
  EXPECT_EQ(0u, s.dec->ConvertFrame(&src, &dst));
  EXPECT_EQ(s.pixels, dst.data());
  // One conversion retries inside itself: three busy answers and then the picture make four engine
  // calls.
  EXPECT_EQ(4, engine->decode_calls);
  engine->busy_forever = true;
  const uint32_t start = vsyncGetCurMs();
  EXPECT_EQ(0xFFFFFFFFu, s.dec->ConvertFrame(&src, &dst));
  const uint32_t took = vsyncGetCurMs() - start;
  // The wait is bounded both by time and by number of tries. The extra 500 ms allows for
  // scheduling delays, and the 4 in the next check is there because the call count still includes
  // the first conversion.
  EXPECT_LE(took, CJPEGXSCodec::kBusyMs + 500);
  EXPECT_LE(engine->decode_calls, 4 + CJPEGXSCodec::kBusyTries);
  EXPECT_EQ(0u, dst.length());
}

TEST_F(JpegXs, RingKeepsEightImagesAndReleasesTheNinth) {
  const int64_t before = kqJpegXsLiveImages();
  {
    DecodeSetup s = MakeStream(64, 480);
    // While the engine holds on to the images, the decoder cannot reuse one and needs another for
    // each frame, so the live count grows.
    engine->hold_images = true;
    Frame src(s.stream), dst(s.pixels.size());
    for (int i = 0; i < 9; ++i) {
      ASSERT_EQ(0u, s.dec->ConvertFrame(&src, &dst)) << i;
      EXPECT_EQ(s.pixels, dst.data());
    }
    EXPECT_EQ(9u, engine->held());
    EXPECT_EQ(before + 10, kqJpegXsLiveImages());  // the engine's nine and the ring's one
    s.dec->Close();                                // the drain hands nine back: seven fill the ring
    EXPECT_EQ(0u, engine->held());
    // The ring already had one image, so the last two of the nine handed back find it full and are
    // freed: ten live images become eight. Close leaves the ring's images alive, and destroying
    // the decoder at the end of the scope releases them.
    EXPECT_EQ(before + 8, kqJpegXsLiveImages());
  }
  EXPECT_EQ(before, kqJpegXsLiveImages());
}

TEST_F(JpegXs, TallPicturesDoubleThreadsUseModeEightAndKeepNothing) {
  const int64_t before = kqJpegXsLiveImages();
  auto enc = Make(kJxyl, true);
  enc->SetItem(MV_ITEM_WIDTH, 32);
  // At 1200 lines the height is above the stepped range, so the width of 32 set before it stays.
  enc->SetItem(MV_ITEM_HEIGHT, 1200);
  const std::vector<uint8_t> pixels = RandomBytes(32 * 1200 * 2, 5);
  uint32_t r = 1;
  std::vector<uint8_t> stream;
  // The second frame shows that the image is released after each frame while the engine's encoder
  // is kept: one encoder is counted for both.
  for (int i = 0; i < 2; ++i) {
    stream = CompressUyvy(enc.get(), 32, 1200, pixels, &r);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(before, kqJpegXsLiveImages());  // the frame's image went with the frame
  }
  const int threads = kqOSGetNumCpu(0) > 8 ? 16 : 8;
  ASSERT_EQ(1u, engine->encoders.size());
  EXPECT_EQ(8, engine->encoders[0].mode);
  EXPECT_EQ(2 * threads, engine->encoders[0].threads);
  auto dec = Make(kJxyl, false);
  dec->SetColorSpace(kUyvy);
  engine->offer_converter = true;
  Frame src(stream), dst(pixels.size());
  EXPECT_EQ(0u, dec->ConvertFrame(&src, &dst));
  EXPECT_EQ(pixels, dst.data());
  ASSERT_EQ(1u, engine->decoders.size());
  EXPECT_EQ(8, engine->decoders[0].mode);
  EXPECT_EQ(2 * threads, engine->decoders[0].threads);
  EXPECT_EQ(1, engine->converter_calls);
  EXPECT_EQ(32, engine->decoders[0].image.width);  // the probe's size
  EXPECT_EQ(1200, engine->decoders[0].image.height);
  // The decoder keeps the engine's converter open between frames, so it has to be destroyed before
  // the open count can be checked.
  dec.reset();
  EXPECT_EQ(0, engine->converters_open);
}

TEST_F(JpegXs, FailuresReportErrorsAndTheirMessages) {
  // The capture has to exist before the codec is made, because the open message is written during
  // Make.
  LogCapture log;
  auto enc = Make(kJxyl, true);
  EXPECT_TRUE(log.Has("\nCodec:lyxj-C-JPEGXS "));
  enc->SetItem(MV_ITEM_HEIGHT, 480);
  enc->SetItem(MV_ITEM_WIDTH, 64);
  const std::vector<uint8_t> pixels = RandomBytes(64 * 480 * 2, 9);
  uint32_t r = 0;
  engine->prepare_fails = true;
  CompressUyvy(enc.get(), 64, 480, pixels, &r);
  EXPECT_EQ(0u, r);  // logged and ignored
  EXPECT_TRUE(log.Has("Unable to preprocess decode frame"));
  engine->prepare_fails = false;
  // An encode result of 1 still counts as success. The 5 tried next is a failure and is reported
  // as 0xFFFFFFFF, whereas a decode error such as 9 reaches the caller unchanged.
  engine->encode_result = 1;
  CompressUyvy(enc.get(), 64, 480, pixels, &r);
  EXPECT_EQ(0u, r);
  engine->encode_result = 5;
  const std::vector<uint8_t> none = CompressUyvy(enc.get(), 64, 480, pixels, &r);
  EXPECT_EQ(0xFFFFFFFFu, r);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(log.Has("Error encoding JPEG XS frame - check input and datarate"));
  engine->encode_result = 0;
  // A budget below the header fails; a destination of any size is never overrun.
  Frame src(pixels), small(100, 0xEE);
  small.bytes.resize(100);
  EXPECT_EQ(0xFFFFFFFFu, enc->ConvertFrame(&src, &small));
  // At this code's nominal rate a frame may take about 834000 bytes, so here the destination sets
  // the budget. The lower bound of 30000 shows that the room is really used and the stream not
  // merely cut to something tiny.
  Frame part(40000);
  EXPECT_EQ(0u, enc->ConvertFrame(&src, &part));
  EXPECT_LE(part.length(), 40000u);
  EXPECT_GT(part.length(), 30000u);
  // A source shorter than its picture.
  Frame short_src(std::vector<uint8_t>(pixels.begin(), pixels.end() - 1)), dst(pixels.size() * 2);
  EXPECT_EQ(0xFFFFFFFFu, enc->ConvertFrame(&short_src, &dst));

  auto zero_rate = Make(kJxyl, true);
  zero_rate->SetItem(MV_ITEM_HEIGHT, 480);
  zero_rate->SetItem(MV_ITEM_WIDTH, 64);
  QLXVIDEO record{};
  record.height = 480;
  record.rate_denominator = 1;  // numerator 0
  uint32_t size = sizeof record;
  zero_rate->SetPrivateData(&record, &size);
  // The record's height of 480 steps the width to 720, so the width is set again. That leaves the
  // zero frame rate, from which no bytes per frame can be worked out, as the reason for failure.
  zero_rate->SetItem(MV_ITEM_WIDTH, 64);
  CompressUyvy(zero_rate.get(), 64, 480, pixels, &r);
  EXPECT_EQ(0xFFFFFFFFu, r);

  DecodeSetup s = MakeStream(64, 480);
  // One byte less than the picture needs. The whole buffer is checked afterwards, so a partly
  // written picture would fail too.
  Frame coded(s.stream), tiny(64 * 480 * 2 - 1, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, s.dec->ConvertFrame(&coded, &tiny));  // too small: nothing written
  EXPECT_EQ(0u, tiny.length());
  for (uint8_t b : tiny.bytes) ASSERT_EQ(0xEE, b);
  s.dec->SetColorSpace(0x11111111);
  Frame big(64 * 480 * 8);
  EXPECT_EQ(0xFFFFFFFFu, s.dec->ConvertFrame(&coded, &big));  // nothing packs this host
  s.dec->SetColorSpace(kUyvy);
  // The exception must not leave ConvertFrame: it becomes a failure result and a log line, and the
  // same decoder works again once the switch is off.
  engine->throw_in_decode = true;
  EXPECT_EQ(0xFFFFFFFFu, s.dec->ConvertFrame(&coded, &big));
  EXPECT_TRUE(log.Has("JPEG-XS decode exception "));
  engine->throw_in_decode = false;
  EXPECT_EQ(0u, s.dec->ConvertFrame(&coded, &big));
  // The stream loses its last ten bytes. The destination still carries the length of the good
  // picture before it, so the zero shows that a failed decode clears it.
  Frame damaged(std::vector<uint8_t>(s.stream.begin(), s.stream.end() - 10));
  EXPECT_NE(0u, s.dec->ConvertFrame(&damaged, &big));
  EXPECT_EQ(0u, big.length());
}

// A stream of any sampling the probe accepts decodes inside the planes (vertically sub-sampled chroma once
// made the packers read past the short chroma planes).
TEST_F(JpegXs, StreamsOfOtherSamplingsStayInsideThePlanes) {
  for (uint32_t host : {kYuv2, kV210, 0u}) {
    KqJxsImage im{};
    im.components = host == 0 ? 4 : 3;
    im.width = 30;
    im.height = 7;
    im.depth = 10;
    // Chroma is halved in both directions, so with seven lines there are fewer chroma rows than
    // luma rows, and a packer that took one chroma row per line would run off the plane. The odd
    // height also leaves the last chroma row with a single line.
    for (int c = 0; c < 4; ++c) im.sx[c] = c ? 2 : 1, im.sy[c] = c ? 2 : 1;
    ASSERT_TRUE(kqJpegXs_AllocateImage(&im, 0));
    const std::vector<uint8_t> stream = mvtest::JxsTestEngine::Stream(im, 10);
    // The stream has been built by now and the image is no longer needed; the decoder allocates
    // its own from what the probe reads.
    kqJpegXs_FreeImage(&im);
    auto dec = Make(kJxyl, false);
    dec->SetColorSpace(host);
    Frame src(stream), dst(30 * 7 * 8);
    EXPECT_EQ(0u, dec->ConvertFrame(&src, &dst)) << host;
    EXPECT_GT(dst.length(), 0u);
  }
}

// This test does not use the fixture, so no engine is installed. Making and configuring a codec
// still works in both directions, and the missing engine shows when a frame is converted, with the
// destination left empty.
TEST(JpegXsWithoutEngine, EveryConversionFailsWithAMessage) {
  LogCapture log;
  for (bool compress : {true, false}) {
    auto c = Make(kJxyl, compress);
    c->SetItem(MV_ITEM_HEIGHT, 480);
    c->SetItem(MV_ITEM_WIDTH, 64);
    c->SetColorSpace(kUyvy);
    Frame src(RandomBytes(64 * 480 * 2, 1)), dst(64 * 480 * 4);
    EXPECT_EQ(0xFFFFFFFFu, c->ConvertFrame(&src, &dst)) << compress;
    EXPECT_EQ(0u, dst.length());
  }
  EXPECT_TRUE(log.Has("JPEG XS coding needs an engine this build does not have"));
}

}  // namespace
