// Whole frames through the encoder's entry points, checked against FFmpeg's ProRes decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prores/engine/prores_encoder.h"
#include "prores/engine/slice_writer.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

using mvtest::prores::DecodedPicture;
using mvtest::prores::DecodeWithFfmpeg;
using mvtest::prores::MakeSource;
using mvtest::prores::PicturePsnr;
using mvtest::prores::PlanePsnr;
using mvtest::prores::ReferenceYcc;
using mvtest::prores::SourcePicture;

// Runs pictures through the encoder and judges the frames by status, size, header bytes and what
// FFmpeg's decoder makes of them. Encode sizes the destination, calls ProResEncodeFrame and trims
// the result; CheckDecodes decodes it and holds the PSNR against a reference made from the same
// RGB. Tests on EncoderTest get a handle that lives for one test, while the thread tests create
// their own. The last test goes below the public entry and calls EncodeFrame with a hand-made
// budget. An environment variable, whatever its value, shrinks or drops the large pictures.
bool Sanitized() { return std::getenv("MIROVANE_SANITIZED") != nullptr; }

struct Encoded {
  int32_t status = 0;
  std::vector<uint8_t> frame;
  uint8_t opaque = 0;
};

// Returns the status instead of asserting it, so refusal tests can use it too. After a failure the
// frame keeps its full maximum size and filler bytes, so callers must check the status before they
// look at the frame.
Encoded Encode(ProResEncoderHandle* h, uint32_t type, const SourcePicture& src, int interlace = 0, bool alpha = false,
               int32_t rowBytesOverride = 0) {
  int64_t maximum = 0;
  ProResMaxFrameSize(type, alpha, src.width, src.height, &maximum, nullptr);
  Encoded e;
  // The filler is not zero, so bytes the encoder counts in the size but never writes do not pass
  // for zero padding.
  e.frame.assign(static_cast<size_t>(maximum), 0xCC);
  PixelBufferDesc desc;
  desc.base = const_cast<uint8_t*>(src.bytes.data());
  desc.rowBytes = rowBytesOverride ? rowBytesOverride : src.rowBytes;
  desc.fourcc = src.fourcc;
  desc.width = static_cast<uint32_t>(src.width);
  desc.height = static_cast<uint32_t>(src.height);
  EncodeParams params{type, interlace, static_cast<uint8_t>(alpha)};
  int32_t size = 0;
  e.status = ProResEncodeFrame(h, &params, &desc, e.frame.data(), static_cast<int32_t>(e.frame.size()), &size, &e.opaque);
  if (e.status == 0) e.frame.resize(static_cast<size_t>(size));
  return e;
}

// Each test gets a new encoder, so properties set in one test cannot leak into the next.
class EncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = ProResEncoderCreate(4, nullptr);
    // The references are BT.709; small pictures would otherwise default to BT.601.
    const int32_t bt709 = 1;
    ProResEncoderSetProperty(handle_, encoder_property::kMatrix, 4, &bt709);
  }
  void TearDown() override { ProResEncoderDestroy(&handle_); }
  ProResEncoderHandle* handle_ = nullptr;
};

TEST(EncoderFrameSize, WorkedValues) {
  using namespace codec_type;
  // The expected sizes are whole multiples of 4096: 1032192 is 252 of them. At this picture size
  // the standard type gets two thirds of the HQ figure.
  EXPECT_EQ(MaxFrameSizeForType(kApch, 1920 * 1080, 0), 1032192);
  EXPECT_EQ(MaxFrameSizeForType(kApcn, 1920 * 1080, 0), 688128);
  EXPECT_EQ(MaxFrameSizeForType(kApcs, 1920 * 1080, 0), 479232);
  EXPECT_EQ(MaxFrameSizeForType(kApco, 1920 * 1080, 0), 212992);
  // For the 4444 types the source format matters: a 4:2:2 source gets the HQ figure, and a 4:4:4
  // source one and a half times that, 1548288.
  EXPECT_EQ(MaxFrameSizeForType(kAp4h, 1920 * 1080, fourcc::k2vuy), 1032192);
  EXPECT_EQ(MaxFrameSizeForType(kAp4h, 1920 * 1080, fourcc::kB64a), 1548288);
  EXPECT_EQ(MaxFrameSizeForType(kAp4x, 1920 * 1080, fourcc::kV210), 1548288);
  EXPECT_EQ(MaxFrameSizeForType(kAp4x, 1920 * 1080, 0), 2322432);
  // The allowance moves in steps, not with each pixel: one more line, 487 instead of 486, lifts it
  // from 294912 to 344064.
  EXPECT_EQ(MaxFrameSizeForType(kApch, 720 * 486, 0), 294912);
  EXPECT_EQ(MaxFrameSizeForType(kApch, 720 * 487, 0), 344064);
  EXPECT_EQ(MaxFrameSizeForType(kApch, 4096 * 2160, 0), 4423680 & ~4095);
  // Sizes past 32 bits: 65535 x 65535 at ap4x.
  const int64_t n = int64_t{65535} * 65535;
  // The result is 4831690752, which does not fit in 32 bits, so the arithmetic has to stay in 64
  // bits throughout.
  EXPECT_EQ(MaxFrameSizeForType(kAp4x, n, 0), (n / 2 * 9 / 4) & ~int64_t{4095});
  int64_t maximum = 0, target = 0;
  ProResMaxFrameSize(kAp4h, 1, 1920, 1080, &maximum, &target);
  // Alpha adds three bytes per pixel: 3 * 1920 * 1080 = 6220800. The target below is 8/9 of the
  // picture part alone, 1376256, without the alpha share.
  EXPECT_EQ(maximum, 1548288 + 6220800);
  EXPECT_EQ(target, 1548288 * 8 / 9);
  // Either output may be null, and here both are.
  ProResMaxFrameSize(kAp4h, 0, 1920, 1080, nullptr, nullptr);
}

TEST(EncoderDefaults, PerType) {
  using namespace codec_type;
  EXPECT_EQ(TypeCodingDefaults(kApco).startQuantIndex, 8);
  // The set number falls as the quality of the type rises, from 4 for proxy down to 0 for ap4x.
  EXPECT_EQ(TypeCodingDefaults(kApco).matrixSet, 4);
  EXPECT_EQ(TypeCodingDefaults(kApcs).matrixSet, 3);
  EXPECT_EQ(TypeCodingDefaults(kApcn).startQuantIndex, 2);
  EXPECT_EQ(TypeCodingDefaults(kAp4h).matrixSet, 1);
  EXPECT_EQ(TypeCodingDefaults(kAp4x).matrixSet, 0);
  EXPECT_TRUE(IsProRes422Type(kApco));
  EXPECT_FALSE(IsProRes422Type(kAp4h));
  EXPECT_TRUE(IsProRes4444Type(kAp4x));
  EXPECT_FALSE(IsProResType(MakeFourcc('a', 'v', 'c', '1')));
}

TEST_F(EncoderTest, Properties) {
  int32_t v = 9;
  // With the accepted values further down this pins the upper limits: frame rate takes 8 but not
  // 9, aspect ratio takes 3 but not 4.
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kFrameRate, 4, &v), kProResEncodeBadArgument);
  v = 4;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kAspectRatio, 4, &v), kProResEncodeBadArgument);
  v = -1;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kMatrix, 4, &v), kProResEncodeBadArgument);
  v = 1;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kColourPrimaries, 2, &v), kProResWrongPropertySize);
  // Both the code and the size are wrong here. The status shows that the code is looked up before
  // the size is checked.
  EXPECT_EQ(ProResEncoderSetProperty(handle_, MakeFourcc('a', 'b', 'c', 'd'), 2, &v), kProResUnknownProperty);
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kColourPrimaries, 4, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncoderSetProperty(nullptr, encoder_property::kColourPrimaries, 4, &v), kProResEncodeBadArgument);
  // Written into the header of the next frame: aspect, rate, primaries, transfer and the normalised matrix.
  v = 3;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kAspectRatio, 4, &v), 0);
  v = 8;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kFrameRate, 4, &v), 0);
  v = 9;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kColourPrimaries, 4, &v), 0);
  v = 16;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kTransfer, 4, &v), 0);
  // An unknown but non-negative matrix is accepted now and replaced when a frame is encoded,
  // unlike -1 above, which is refused at once.
  v = 5;
  EXPECT_EQ(ProResEncoderSetProperty(handle_, encoder_property::kMatrix, 4, &v), 0);
  const auto rgb = mvtest::NaturalPictureRgb16(64, 48, 1);
  Encoded e = Encode(handle_, codec_type::kApch, MakeSource(fourcc::kV216, rgb, 64, 48, 3));
  ASSERT_EQ(e.status, 0);
  // The frame starts with 8 bytes, its size and "icpf", so 8 + n is byte n of the frame header.
  // Byte 13 packs aspect 3 in the high half and rate 8 in the low half, giving 0x38.
  EXPECT_EQ(e.frame[8 + 13], 0x38);
  EXPECT_EQ(e.frame[8 + 14], 9);
  EXPECT_EQ(e.frame[8 + 15], 16);
  EXPECT_EQ(e.frame[8 + 16], 6);  // 5 is no known matrix: BT.601 below 720 lines
}

TEST_F(EncoderTest, RefusesBadInput) {
  const auto rgb = mvtest::NaturalPictureRgb16(64, 32, 2);
  const SourcePicture v216 = MakeSource(fourcc::kV216, rgb, 64, 32, 3);
  EXPECT_EQ(Encode(handle_, codec_type::kApch, v216).status, 0);
  // Unsupported sources fail before anything runs.
  for (uint32_t code : {fourcc::kBgra, fourcc::kL302, fourcc::kW216, MakeFourcc('x', 'x', 'x', 'x')}) {
    // The pixels stay valid and just the code changes, so the refusal can come from nothing but
    // the format.
    SourcePicture s = v216;
    s.fourcc = code;
    EXPECT_EQ(Encode(handle_, codec_type::kAp4h, s).status, kProResEncodeBadArgument) << code;
  }
  SourcePicture n302 = MakeSource(fourcc::kN302, rgb, 64, 32, 3);
  // Whether a source is accepted depends on the type as well: "n302" is refused for a 4:2:2 type
  // and coded by a 4444 type.
  EXPECT_EQ(Encode(handle_, codec_type::kApch, n302).status, kProResEncodeBadArgument);
  EXPECT_EQ(Encode(handle_, codec_type::kAp4h, n302).status, 0);
  // A "v210" row shorter than its pixels fails the frame instead of coding stale data.
  const SourcePicture v210 = MakeSource(fourcc::kV210, rgb, 64, 32, 3);
  // "v210" stores 6 pixels in 16 bytes, so 64 pixels need 11 groups, or 176 bytes. One byte less
  // must fail, and exactly 176 must pass.
  EXPECT_EQ(Encode(handle_, codec_type::kApch, v210, 0, false, 16 * 11 - 1).status, kProResEncodeBadArgument);
  EXPECT_EQ(Encode(handle_, codec_type::kApch, v210, 0, false, 16 * 11).status, 0);
  // Rows shorter than their pixels, nulls, a small destination, too large a picture.
  EXPECT_EQ(Encode(handle_, codec_type::kApch, v216, 0, false, 64 * 4 - 1).status, kProResEncodeBadArgument);
  PixelBufferDesc desc{const_cast<uint8_t*>(v216.bytes.data()), v216.rowBytes, fourcc::kV216, 64, 32};
  EncodeParams params{codec_type::kApch, 0, 0};
  // This is the maximum for a 64x32 "apch" frame. The capacity is compared with that maximum
  // before coding, so 294911 fails although the real frame would be far smaller. The size and
  // opaque outputs may be null.
  std::vector<uint8_t> out(294912);
  EXPECT_EQ(ProResEncodeFrame(nullptr, &params, &desc, out.data(), 294912, nullptr, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, nullptr, &desc, out.data(), 294912, nullptr, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, nullptr, out.data(), 294912, nullptr, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, &desc, nullptr, 294912, nullptr, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, &desc, out.data(), 294911, nullptr, nullptr), kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, &desc, out.data(), 294912, nullptr, nullptr), 0);
  PixelBufferDesc huge = desc;
  // The frame header stores the width in 16 bits, so 65536 cannot be written and has its own
  // status. 65535 fits, and the refusal below turns into a plain bad argument.
  huge.width = 65536;
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, &huge, out.data(), 294912, nullptr, nullptr), kProResPictureTooLarge);
  huge.width = 65535;
  huge.height = 65535;  // its sizes overflow 32 bits; the destination is simply too small
  EXPECT_EQ(ProResEncodeFrame(handle_, &params, &huge, out.data(), 294912, nullptr, nullptr), kProResEncodeBadArgument);
  // The 4:4:4 alpha allowance: one byte short of it fails.
  const auto rgba = mvtest::NaturalPictureRgb16(64, 32, 2, 0, true);
  const SourcePicture b64a = MakeSource(fourcc::kB64a, rgba, 64, 32, 4);
  int64_t maximum = 0;
  // The destination must cover the alpha share too, even if the alpha would compress to almost
  // nothing.
  ProResMaxFrameSize(codec_type::kAp4h, 1, 64, 32, &maximum, nullptr);
  std::vector<uint8_t> big(static_cast<size_t>(maximum));
  PixelBufferDesc a{const_cast<uint8_t*>(b64a.bytes.data()), b64a.rowBytes, fourcc::kB64a, 64, 32};
  EncodeParams withAlpha{codec_type::kAp4h, 0, 1};
  EXPECT_EQ(ProResEncodeFrame(handle_, &withAlpha, &a, big.data(), static_cast<int32_t>(maximum) - 1, nullptr, nullptr),
            kProResEncodeBadArgument);
  EXPECT_EQ(ProResEncodeFrame(handle_, &withAlpha, &a, big.data(), static_cast<int32_t>(maximum), nullptr, nullptr), 0);
}

// ---- interoperability ----

struct Profile {
  uint32_t type;
  const char* name;
  // A floor, not an expected value; the measured PSNR is printed by CheckDecodes.
  double minPsnr;  // dB against the source, all three planes, 10-bit peak
};
const Profile kProfiles[] = {
    {codec_type::kApco, "proxy", 33}, {codec_type::kApcs, "LT", 38},      {codec_type::kApcn, "standard", 40},
    {codec_type::kApch, "HQ", 44},    {codec_type::kAp4h, "4444", 44},    {codec_type::kAp4x, "4444 XQ", 45},
};

// The ASSERT macros return from this helper alone, so a caller goes on with its next case after a
// fatal failure here.
void CheckDecodes(const Encoded& e, int width, int height, const mvtest::prores::YccPicture& ref, double minPsnr,
                  const char* what, uint32_t type) {
  ASSERT_EQ(e.status, 0) << what;
  // Frames are padded to a multiple of 16 bytes.
  ASSERT_EQ(e.frame.size() % 16, 0u) << what;
  // The helper is not told whether alpha was coded, so the bound includes alpha's three bytes per
  // pixel. For frames without alpha it is therefore loose; NoiseStaysWithinTheFrameBudget checks
  // the tight one.
  EXPECT_LE(static_cast<int64_t>(e.frame.size()), MaxFrameSizeForType(type, int64_t{width} * height, 0) + 3 * int64_t{width} * height);
  const DecodedPicture d = DecodeWithFfmpeg(e.frame.data(), e.frame.size());
  ASSERT_TRUE(d.ok) << what << ": " << d.error;
  ASSERT_EQ(d.width, width);
  ASSERT_EQ(d.height, height);
  const double psnr = PicturePsnr(d, ref);
  EXPECT_GE(psnr, minPsnr) << what;
  std::printf("  %-28s %5dx%-5d %8zu bytes  PSNR %.2f dB (Y %.2f)\n", what, width, height, e.frame.size(), psnr,
              PlanePsnr(d, ref, 0));
}

TEST_F(EncoderTest, ProfilesDecodeWithFfmpeg) {
  const int w = 1280, h = 720;
  auto rgb = mvtest::NaturalPictureRgb16(w, h, 3);
  for (const Profile& p : kProfiles) {
    const bool is444 = IsProRes4444Type(p.type);
    // The source already has the chroma layout the type codes, so the PSNR measures coding loss
    // and not the encoder's chroma conversion.
    const uint32_t code = is444 ? fourcc::kY416 : fourcc::kV216;
    const SourcePicture src = MakeSource(code, rgb, w, h, 3);
    const Encoded e = Encode(handle_, p.type, src);
    CheckDecodes(e, w, h, ReferenceYcc(rgb, w, h, !is444), p.minPsnr, p.name, p.type);
    int64_t target = 0;
    ProResMaxFrameSize(p.type, 0, w, h, nullptr, &target);
    std::printf("    target %lld bytes\n", static_cast<long long>(target));
  }
}

TEST_F(EncoderTest, EverySourceFormatDecodesWithFfmpeg) {
  const int w = 200, h = 75;  // neither a multiple of 16
  auto rgb = mvtest::NaturalPictureRgb16(w, h, 4);
  struct Case {
    uint32_t code;
    double psnr422, psnr444;  // 0: not coded in that chroma
  };
  const Case cases[] = {
      {fourcc::k2vuy, 40, 0},  {fourcc::kYuvs, 40, 0}, {fourcc::kV210, 44, 0},   {fourcc::kV216, 44, 0},
      {fourcc::kV408, 40, 40}, {fourcc::kY408, 40, 40}, {fourcc::kR408, 40, 40}, {fourcc::kY416, 44, 44},
      {fourcc::kR4fl, 40, 44}, {fourcc::kArgb32, 38, 38}, {fourcc::kR10k, 40, 42}, {fourcc::kR210, 40, 42},
      {fourcc::kN302, 0, 42},  {fourcc::kB64a, 40, 44}, {fourcc::kB64v, 40, 44},
  };
  for (const Case& c : cases) {
    const SourcePicture src = MakeSource(c.code, rgb, w, h, 3);
    for (uint32_t type : {codec_type::kApch, codec_type::kAp4h}) {
      // A 4444 type keeps a 4:2:2 source in 4:2:2. "2vuy" as ap4h has psnr444 = 0, so it is held
      // to the 4:2:2 reference and the 40 dB floor.
      const bool coded444 = type == codec_type::kAp4h && c.psnr444 > 0;
      const double minPsnr = coded444 ? c.psnr444 : c.psnr422;
      // Skips "n302" as apch, a pair the encoder refuses: psnr422 is 0 there.
      if (minPsnr == 0) continue;
      char what[64];
      const char* ty = type == codec_type::kApch ? "apch" : "ap4h";
      // The ARGB code is a small number and not four letters; printed with %c, its leading zero
      // byte would end the string.
      if (c.code == fourcc::kArgb32) {
        std::snprintf(what, sizeof what, "argb as %s", ty);
      } else {
        std::snprintf(what, sizeof what, "%c%c%c%c as %s", char(c.code >> 24), char(c.code >> 16), char(c.code >> 8),
                      char(c.code), ty);
      }
      const Encoded e = Encode(handle_, type, src);
      CheckDecodes(e, w, h, ReferenceYcc(rgb, w, h, !coded444), minPsnr, what, type);
    }
  }
}

TEST_F(EncoderTest, SizesAndInterlacing) {
  struct Case {
    int w, h, interlace;
  };
  // The small sizes probe edges: 33x17 runs one pixel past a macroblock both ways, 33 interlaced
  // lines split 17 and 16, and 1x2 interlaced leaves one line per field.
  std::vector<Case> cases = {{720, 486, 1}, {720, 486, 2}, {720, 481, 1}, {720, 481, 2}, {33, 17, 0},
                             {33, 33, 1},   {1000, 70, 0}, {16, 16, 2},   {1, 2, 1},    {17, 1, 0}};
  if (!Sanitized()) {
    cases.push_back({1920, 1080, 0});
    cases.push_back({1920, 1080, 1});
    cases.push_back({4096, 2160, 0});
  }
  for (const Case& c : cases) {
    auto rgb = mvtest::NaturalPictureRgb16(c.w, c.h, 5);
    const SourcePicture src = MakeSource(fourcc::kV210, rgb, c.w, c.h, 3);
    char what[64];
    std::snprintf(what, sizeof what, "v210 apcn interlace %d", c.interlace);
    CheckDecodes(Encode(handle_, codec_type::kApcn, src, c.interlace), c.w, c.h, ReferenceYcc(rgb, c.w, c.h, true), 36,
                 what, codec_type::kApcn);
  }
}

TEST_F(EncoderTest, HostPictureIsNeverWritten) {
  auto rgb = mvtest::NaturalPictureRgb16(96, 40, 6);
  for (uint32_t code : {fourcc::kY408, fourcc::kV408, fourcc::kY416, fourcc::kR4fl, fourcc::kR408}) {
    const SourcePicture src = MakeSource(code, rgb, 96, 40, 3);
    // Encode casts away const to fill the descriptor, so the compiler would not catch a write to
    // the source; comparing with a copy does.
    const std::vector<uint8_t> before = src.bytes;
    ASSERT_EQ(Encode(handle_, codec_type::kApcn, src, 1).status, 0);
    EXPECT_EQ(before, src.bytes) << code;
  }
}

TEST(EncoderThreads, AnyThreadCountGivesTheSameFrame) {
  auto rgb = mvtest::NaturalPictureRgb16(352, 288, 7);
  const SourcePicture src = MakeSource(fourcc::kB64a, rgb, 352, 288, 3);
  std::vector<uint8_t> first;
  // 0 asks for the default number of workers, which varies with the machine, and the frame must
  // still be the same byte for byte.
  for (int threads : {1, 3, 0}) {
    ProResEncoderHandle* h = ProResEncoderCreate(threads, nullptr);
    const Encoded e = Encode(h, codec_type::kApcs, src);
    ASSERT_EQ(e.status, 0);
    if (first.empty()) first = e.frame;
    EXPECT_EQ(first, e.frame) << threads;
    // The same handle again (kept buffers), and after a different grid.
    EXPECT_EQ(Encode(h, codec_type::kApcs, MakeSource(fourcc::kB64a, rgb, 100, 50, 3)).status, 0);
    EXPECT_EQ(Encode(h, codec_type::kApcs, src).frame, first);
    ProResEncoderDestroy(&h);
    EXPECT_EQ(h, nullptr);
  }
}

std::atomic<int> gStarted{0};

TEST(EncoderThreads, HookRunsOncePerWorker) {
  static const ThreadStartHook hook{[] { gStarted.fetch_add(1); }};
  ProResEncoderHandle* h = ProResEncoderCreate(5, &hook);
  ASSERT_NE(h, nullptr);
  // Read straight after creation, so the hook must have run on all five workers before
  // ProResEncoderCreate returns.
  EXPECT_EQ(gStarted.load(), 5);
  ProResEncoderDestroy(&h);
  // Destroy accepts a null pointer to the handle, and it sets a real handle to null, as the test
  // above checks.
  ProResEncoderDestroy(nullptr);
}

TEST_F(EncoderTest, AlphaDecodesExactly) {
  const int w = 120, h = 50;
  auto rgba = mvtest::NaturalPictureRgb16(w, h, 8, 0, true);
  for (uint32_t code : {fourcc::kB64a, fourcc::kArgb32, fourcc::kY416, fourcc::kR4fl, fourcc::kV408, fourcc::kY408}) {
    const SourcePicture src = MakeSource(code, rgba, w, h, 4);
    const Encoded e = Encode(handle_, codec_type::kAp4h, src, 0, true);
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(e.opaque, 0);  // the picture has transparent parts
    // The low half of header byte 17 gives the alpha coding: 1 for 8 bits, 2 for 16. Sources with
    // 16-bit or float alpha must get 2 and 8-bit sources 1, or precision would be lost or bytes
    // wasted.
    EXPECT_EQ(e.frame[8 + 17] & 15, code == fourcc::kB64a || code == fourcc::kY416 || code == fourcc::kR4fl ? 2 : 1);
    const DecodedPicture d = DecodeWithFfmpeg(e.frame.data(), e.frame.size());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.plane[3].size(), size_t(w) * h);
    CheckDecodes(e, w, h, ReferenceYcc(rgba, w, h, false, 4), 40, "alpha", codec_type::kAp4h);
    // The decoder widens 8-bit alpha as (a << 2) | (a >> 6) and narrows 16-bit alpha to its top 10 bits.
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = src.bytes.data() + (i / w) * src.rowBytes;
      const int x = i % w;
      int expect;
      if (code == fourcc::kB64a) {
        // Big-endian bytes, cut to the top 10 bits without rounding, as the decoder does.
        expect = ((p[x * 8] << 8) | p[x * 8 + 1]) >> 6;
      } else if (code == fourcc::kY416) {
        expect = (p[x * 8] | (p[x * 8 + 1] << 8)) >> 6;
      } else if (code == fourcc::kR4fl) {
        float f;
        std::memcpy(&f, p + x * 16, 4);
        // The float is clamped and rounded to 16 bits before the cut: 0.5 gives 32767.5 + 0.5 =
        // 32768, and >> 6 leaves 512.
        expect = static_cast<int>(std::trunc(std::clamp(f * 65535.0f, 0.0f, 65535.0f) + 0.5f)) >> 6;
      } else {
        int a = code == fourcc::kV408 ? p[x * 4 + 3] : p[x * 4];
        // "v408" keeps alpha in the last byte and in video range, so 16 maps to 0 and 235 to 255.
        // For example 126 gives 110 * 255 / 219 = 128.08, or 128.
        if (code == fourcc::kV408) a = std::clamp(static_cast<int>(std::lround((a - 16) * 255.0 / 219.0)), 0, 255);
        // Copies the top two bits into the bottom, so 128 becomes 512 | 2 = 514 and 255 reaches
        // 1023.
        expect = (a << 2) | (a >> 6);
      }
      worst = std::max(worst, std::abs(expect - int(d.plane[3][i] >> (d.depth - 10))));
    }
    EXPECT_EQ(worst, 0) << code;
  }
  // Fully opaque alpha reports opaque.
  auto opaque = mvtest::NaturalPictureRgb16(w, h, 9, 0, false);
  // Alpha is still requested and coded here; the opaque flag is a report on the content, not on
  // the request.
  const Encoded e = Encode(handle_, codec_type::kAp4h, MakeSource(fourcc::kB64a, opaque, w, h, 3), 0, true);
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(e.opaque, 1);
  // A 4:2:2 type ignores the alpha flag.
  const Encoded n = Encode(handle_, codec_type::kApch, MakeSource(fourcc::kB64a, rgba, w, h, 4), 0, true);
  ASSERT_EQ(n.status, 0);
  // Both bytes must match a plain 4:2:2 frame: no alpha type in byte 17, and 0 in the low byte of
  // the bitstream version at byte 3.
  EXPECT_EQ(n.frame[8 + 17] & 15, 0);
  EXPECT_EQ(n.frame[8 + 3], 0);
}

TEST_F(EncoderTest, NoiseStaysWithinTheFrameBudget) {
  // Pure noise at proxy rate overshoots at every quantiser the search estimates, so the slices are
  // re-coded to budgets; the frame must stay within its maximum and decode cleanly.
  const int w = Sanitized() ? 640 : 1280, h = Sanitized() ? 360 : 720;
  std::vector<uint16_t> noise(static_cast<size_t>(w) * h * 3);
  mvtest::Rng rng(10);
  // The cast keeps 16 bits of each random number, so samples span the full range with no relation
  // to their neighbours, which leaves the transform little to compress.
  for (auto& v : noise) v = static_cast<uint16_t>(rng.Next());
  for (uint32_t type : {codec_type::kApco, codec_type::kApch}) {
    const SourcePicture src = MakeSource(fourcc::kV216, noise, w, h, 3);
    const Encoded e = Encode(handle_, type, src);
    ASSERT_EQ(e.status, 0);
    // The limit has no alpha allowance added, so an overshoot cannot hide in the slack that
    // CheckDecodes leaves.
    EXPECT_LE(static_cast<int64_t>(e.frame.size()), MaxFrameSizeForType(type, int64_t{w} * h, fourcc::kV216));
    const DecodedPicture d = DecodeWithFfmpeg(e.frame.data(), e.frame.size());
    EXPECT_TRUE(d.ok) << d.error;
    std::printf("  noise %s: %zu of %lld bytes\n", type == codec_type::kApco ? "apco" : "apch", e.frame.size(),
                static_cast<long long>(MaxFrameSizeForType(type, int64_t{w} * h, fourcc::kV216)));
  }
}

}  // namespace
}  // namespace mv::prores

#include "prores/engine/encoder_internal.h"

namespace mv::prores {
namespace {

// The frame writer bounds every copy by the destination it was given, whatever the budget said.
TEST(EncoderFrameWriter, NeverWritesPastTheDestination) {
  // Built by hand instead of with ProResEncoderCreate, because ProResEncodeFrame refuses a
  // destination below the maximum and would never reach the writer's own bounds checks.
  ProResEncoder enc;
  enc.pool = WorkerPool::Create(2, nullptr, EncoderThreadStateOps());
  ASSERT_TRUE(enc.pool);
  const auto rgb = mvtest::NaturalPictureRgb16(96, 64, 12);
  const SourcePicture src = MakeSource(fourcc::kV216, rgb, 96, 64, 3);
  PixelBufferDesc desc{const_cast<uint8_t*>(src.bytes.data()), src.rowBytes, fourcc::kV216, 96, 64};
  FrameBudget budget;
  budget.maximumBytes = 1 << 22;  // far more than the destination holds
  // 8/9 is the same ratio of target to maximum that ProResMaxFrameSize reports.
  budget.targetBytes = budget.maximumBytes * 8 / 9;
  budget.chromaFormat = 2;
  // The frame's natural size first, then destinations that end inside it.
  std::vector<uint8_t> roomy(1 << 20);
  int32_t size = 0;
  // This run in a 1 MiB buffer measures the frame; the capacities below are derived from its size.
  ASSERT_EQ(EncodeFrame(enc, desc, budget, roomy.data(), static_cast<int64_t>(roomy.size()), &size, nullptr), 0);
  ASSERT_EQ(size % 16, 0);
  // An upper bound for where the last picture ends, not the exact place.
  const int32_t unpadded = size - 50;  // at least 50 bytes of stuffing were written
  // With a size of 10000, unpadded is 9950 and the capacities are 200, 9910 and 9999: early in the
  // frame, just inside the last picture, and one byte short of the full frame. The middle one
  // relies on less than 90 bytes of stuffing, so a change to the padding rule means new offsets
  // here.
  for (int64_t capacity : {int64_t{200}, int64_t{unpadded - 40}, int64_t{unpadded + 49}}) {
    std::vector<uint8_t> exact(static_cast<size_t>(capacity));  // ASan bounds the writes
    int32_t got = -1;
    const int32_t status = EncodeFrame(enc, desc, budget, exact.data(), capacity, &got, nullptr);
    // In that example the limit is 9935, so 200 and 9910 must be refused and 9999 must succeed.
    if (capacity < unpadded - 15) {
      EXPECT_EQ(status, kProResPictureTooLarge) << capacity;
    } else {
      // The pictures fit but the stuffing does not: the frame ends after its last picture.
      EXPECT_EQ(status, 0) << capacity;
      EXPECT_LE(got, capacity);
      // Only the reported bytes are decoded, which shows that the shortened frame is complete and
      // its size is right.
      const DecodedPicture d = DecodeWithFfmpeg(exact.data(), static_cast<size_t>(got));
      EXPECT_TRUE(d.ok) << d.error;
    }
  }
}

}  // namespace
}  // namespace mv::prores
