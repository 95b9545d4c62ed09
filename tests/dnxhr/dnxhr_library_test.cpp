// The codec class against test builds of the DNxHR codec library (one per run, named by
// MVTEST_DNXHR_VARIANT, loaded from MIROVANE_MODULE_PATH): a library of another version, one that fails
// to initialise, one without Y'CbCr decoder outputs, one without 8-bit encoder input, one that returns each
// of its error codes, and ones that lack an entry point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codecs/intra/dnxhr/dnxhr_codec.h"
#include "codecs/intra/dnxhr/dnxhr_library_loader.h"
#include "mirovane/mirovane.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/uncompressed/codec_harness.h"

using namespace dnxtest;
using unctest::Frame;
using unctest::LogCapture;

namespace {

std::string Variant() {
  // std::getenv returns null when the variable is unset, and a std::string can't be built from
  // null.
  const char* v = std::getenv("MVTEST_DNXHR_VARIANT");
  return v ? v : "";
}

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, before any work that needs the library. The argument has to be a string literal, because
// the skip message is joined to it by literal concatenation.
#define ONLY_FOR(name) \
  if (Variant() != name) GTEST_SKIP() << "for the " name " build"

// Makes an encoder or a decoder through the codec's registration function, with flag 0x1000 for
// compression. The pointer stays null when construction is refused, and status then tells why. The
// caller deletes the result.
CCodec* Create(uint32_t fourcc, bool compress, uint32_t* status) {
  CCodec* c = nullptr;
  *status = RegisterDnxCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, compress ? 0x1000u : 0u);
  return c;
}

// One 8-bit 4:2:2 frame from FFmpeg as decoder input, so the decoding tests don't depend on the
// codec's own encoder. A rate of 0 leaves the choice of compression ID to the profile.
std::vector<uint8_t> HqFrame(int w, int h) {
  const HostPicture pic = MakeHostPicture(kHost2vuy, w, h);
  return FfmpegEncode("yuv422p", w, h, pic.plane, 0, "dnxhr_hq", false);
}

TEST(DnxhrLibrary, AnotherVersionFailsEveryOpenAndFinalises) {
  ONLY_FOR("v276");
  LogCapture log;
  // The passes go decoder, encoder, decoder, so the later ones also show that a failed open leaves
  // nothing behind that changes the next.
  for (int i = 0; i < 3; ++i) {
    uint32_t status = 0;
    CCodec* c = Create(Fcc("dnrh"), i % 2, &status);
    ASSERT_NE(nullptr, c);
    // Read just before Open, so that the increase of one belongs to this open alone: a library
    // rejected for its version still has to be finalised, exactly once.
    const int finalised = dnxhr::FinalizeRuns();
    EXPECT_EQ(kCodecFail, c->Open(i % 2));
    EXPECT_EQ(finalised + 1, dnxhr::FinalizeRuns());
    EXPECT_EQ(0, dnxhr::InitCount());
    // An instance that isn't counted holds no share of the initialisation count, so Close after
    // the failed Open must leave the count at 0 and not take it to -1.
    EXPECT_FALSE(static_cast<CDNxHRCodec*>(c)->counted());
    c->Close();
    EXPECT_EQ(0, dnxhr::InitCount());
    delete c;
  }
  EXPECT_TRUE(log.Has("\nDNxHD SDK API version 2.7.6-0-R"));
  EXPECT_TRUE(log.Has("ERROR(codecDNxHR): Wrong Version of DNxHR library found\n"));
  EXPECT_EQ(nullptr, kqcodecOpen(1, Fcc("AVd3"), 0, MV_SELECT_ANY));
}

TEST(DnxhrLibrary, AFailedInitialisationFailsOpen) {
  ONLY_FOR("initfail");
  LogCapture log;
  uint32_t status = 0;
  CCodec* c = Create(Fcc("AVd3"), true, &status);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(kCodecFail, c->Open(1));
  EXPECT_EQ(0, dnxhr::InitCount());
  // FFFFFC0B is the library's -1013 printed as 32-bit unsigned hex.
  EXPECT_TRUE(log.Has("ERROR(codecDNxHR): Failed to initialize DNxHR Codec FFFFFC0B 0.0.0-0-"));
  delete c;
}

TEST(DnxhrLibrary, ADecoderWithoutYcbcrOutputDecodesThroughRgb) {
  ONLY_FOR("noycc");
  const int w = 640, h = 360;
  const std::vector<uint8_t> frame = HqFrame(w, h);
  const mvtest::AvDecodeResult ref = mvtest::DecodeOneWithLibavcodec("dnxhd", frame.data(), frame.size());
  ASSERT_EQ(1u, ref.frames.size());
  // Each host format gets its own codec and log, so both have to meet the refused decoder and fall
  // back to RGB; a shared codec could pass the second time on the decoder it already had.
  for (uint32_t host : {kHost2vuy, kHostV210}) {
    LogCapture log;
    uint32_t status = 0;
    CCodec* c = Create(Fcc("dnrh"), false, &status);
    ASSERT_EQ(0u, c->Open(0));
    c->SetItem(3, w);
    c->SetItem(2, h);
    c->SetColorSpace(host);
    Frame src(frame);
    Frame dst(size_t(HostRow(host, w)) * h);
    ASSERT_EQ(0u, c->ConvertFrame(&src, &dst));
    EXPECT_TRUE(log.Has("DnxHD error (Create Decoder): uncompressed format not supported"));
    EXPECT_TRUE(log.Has("decoder created for 32-bit RGB output"));
    std::vector<uint16_t> got[3];
    HostToPlanes(host, dst.bytes.data(), w, h, got);
    std::vector<uint16_t> want[3];
    for (int p = 0; p < 3; ++p) {
      want[p] = ref.frames[0].plane[p];
      // The reference planes hold 8-bit samples and v210 holds 10-bit ones, so 235 becomes 940
      // before the two are compared.
      if (host == kHostV210) for (auto& v : want[p]) v = uint16_t(v << 2);
    }
    // Through 8-bit RGB and back: close to the direct decode, not equal.
    EXPECT_GT(PlanesPsnr(got, want, host == kHostV210 ? 10 : 8), 35.0);
    c->Close();
    delete c;
  }
}

TEST(DnxhrLibrary, AnEncoderWithout8BitInputIsRetriedWithV210) {
  ONLY_FOR("no8bit");
  LogCapture log;
  const int w = 1920, h = 1080;
  uint32_t status = 0;
  CCodec* c = Create(Fcc("dnrh"), true, &status);
  ASSERT_EQ(0u, c->Open(1));
  c->SetItem(3, w);
  c->SetItem(2, h);
  c->SetColorSpace(kHost2vuy);
  const HostPicture pic = MakeHostPicture(kHost2vuy, w, h);
  Frame src(pic.bytes);
  Frame dst(1 << 20);
  ASSERT_EQ(0u, c->ConvertFrame(&src, &dst));
  // FFFFFC12 is -1006, the code for an unsupported uncompressed format. This line reports the
  // refused 8-bit attempt, and the success line below has to come from the v210 retry.
  EXPECT_TRUE(log.Has("\n[Error Creating DNX encoder trying v210 (FFFFFC12) uncompressed format not supported]\n"));
  EXPECT_TRUE(log.Has("\n[Success Creating DNX encoder v210. ID DNX_HQ fcc 0x646E7268 1920x1080@"));
  EXPECT_TRUE(log.Has("Create encoder ID DNX_HQ fcc 0x646E7268 1920x1080@"));
  const mvtest::AvDecodeResult ours = mvtest::DecodeOneWithLibavcodec("dnxhd", dst.bytes.data(), dst.length());
  ASSERT_TRUE(ours.clean());
  // The samples reach the encoder as v210 but are compared with the 8-bit originals, so a wrong
  // scale in the widening would pull the PSNR far below the limit.
  EXPECT_GT(PlanesPsnr(ours.frames[0].plane, pic.plane, 8), 45.0);
  c->Close();
  delete c;
}

TEST(DnxhrLibrary, TheLibrarysCodesAreReportedAndReturnedUnchanged) {
  ONLY_FOR("codes");
  const std::vector<uint8_t> frame = HqFrame(640, 360);
  uint32_t status = 0;
  CCodec* c = Create(Fcc("dnrh"), false, &status);
  ASSERT_EQ(0u, c->Open(0));
  c->SetItem(3, 640);
  c->SetItem(2, 360);
  c->SetColorSpace(kHost2vuy);
  // The order matters: the test build hands out one code per decode call in this sequence, so an
  // entry moved or dropped here shifts every expectation after it.
  const std::pair<int32_t, const char*> codes[] = {
      {-1013, "coding engine unavailable"}, {-1012, "frame raster differs from the decoder's"},
      {-1011, "frame truncated"}, {-1010, "decoding failed"}, {-1009, "encoding failed"}, {-1008, "out of memory"},
      {-1007, "buffer too small"}, {-1006, "uncompressed format not supported"},
      {-1005, "raster not supported by the compression ID"}, {-1004, "compression ID not supported"},
      {-1003, "invalid argument"}, {-1002, "library not initialised"}, {-1001, "not a DNxHD/DNxHR frame"},
      {-1000, "general failure"}, {4096, "alpha not supported"}};
  for (const auto& [code, text] : codes) {
    // The log is new for each code, so the message has to come from this call, while the codec is
    // kept, so an error must not stop it from decoding again.
    LogCapture log;
    Frame src(frame);
    Frame dst(size_t(640) * 2 * 360);
    // A negative code comes back through the unsigned result as its two's complement: -1013 is
    // 0xFFFFFC0B.
    EXPECT_EQ(uint32_t(code), c->ConvertFrame(&src, &dst));
    EXPECT_TRUE(log.Has(std::string("ERROR(codecDNxHR): DnxHD error (decode frame): ") + text + "\n")) << code;
  }
  LogCapture log;
  Frame src(frame);
  Frame dst(size_t(640) * 2 * 360);
  // The call after the listed codes yields one without a text of its own. It is still returned
  // unchanged, and the log shows it as eight hex digits.
  EXPECT_EQ(0x1234u, c->ConvertFrame(&src, &dst));
  EXPECT_TRUE(log.Has("DnxHD error (decode frame): Unknown 00001234 unknown code."));
  c->Close();
  delete c;
}

TEST(DnxhrLibrary, ALibraryWithoutAnEntryPointIsNotUsed) {
  ONLY_FOR("missing");
  LogCapture log;
  uint32_t status = 0;
  // The gap is found during construction, so there is no codec to open or delete, and the public
  // open call below gives null for the same reason.
  EXPECT_EQ(nullptr, Create(Fcc("dnrh"), true, &status));
  EXPECT_NE(0u, status);
  EXPECT_FALSE(dnxhr::Usable());
  EXPECT_TRUE(log.Has("lacks entry points"));
  EXPECT_EQ(nullptr, kqcodecOpen(0, Fcc("dnrh"), 0, MV_SELECT_ANY));
}

TEST(DnxhrLibrary, ALibraryWithoutItsVersionFailsOpen) {
  ONLY_FOR("noversion");
  LogCapture log;
  uint32_t status = 0;
  CCodec* c = Create(Fcc("dnrh"), true, &status);
  // Unlike the build with a missing entry point above, this one passes construction and fails only
  // in Open, so an object exists and has to be deleted.
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(kCodecFail, c->Open(1));
  EXPECT_TRUE(log.Has("has no DNX_Initialize or DNX_GetVersion"));
  EXPECT_EQ(0, dnxhr::InitCount());
  delete c;
}

TEST(DnxhrLibrary, NoLibraryAtAllRefusesConstruction) {
  ONLY_FOR("absent");
  uint32_t status = 0;
  // The refusal shows both in the null pointer and in the status, so a caller may test either.
  EXPECT_EQ(nullptr, Create(Fcc("AVd3"), false, &status));
  EXPECT_NE(0u, status);
}

}  // namespace
