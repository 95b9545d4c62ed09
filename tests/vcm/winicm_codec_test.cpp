// The driver bridge over test drivers built in the tree: its listing, its creation, Open's negotiation,
// frames through a pass-through driver and through a DV driver over this library's DV25 codec (whose
// output FFmpeg decodes), the records, and the failures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/intra/jpeg/jpeg_codec.h"
#include "codecs/intra/winicm/winicm_codec.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/avcodec_decode.h"
#include "tests/uncompressed/codec_harness.h"
#include "tests/vcm/drivers/driver_common.h"

namespace {

using unctest::Frame;
using unctest::LogCapture;

// Drives the WinICM bridge through small driver modules and checks what a host gets back from it.
// A test names drivers in a config store of its own, makes a codec by FOURCC, sets size and colour
// space, opens it, then converts frames or exchanges private records. The fixture loads the
// pass-through driver's module too, so its counters show which messages and flags reached the
// driver. Codes here hold their first letter in the low byte: 'PASS' is 0x53534150.
constexpr uint32_t kPass = VcmFourcc("PASS"), kDvsd = VcmFourcc("dvsd"), kUYVY = VcmFourcc("UYVY");
constexpr uint32_t kUYNV = VcmFourcc("UYNV");

// Writes one driver entry, such as "vidc.PASS" with the module's path as its value. The size
// passed includes the terminating null, and the last argument 1 selects writing where ReadDword's
// 0 selects reading.
void Install(const char* handler, const char* file) {
  std::string name = std::string("vidc.") + handler;
  std::string value = file;
  kqCFGValueString(kKQConfigRoot, kVcmDriversKey, name.c_str(), value.data(), uint32_t(value.size() + 1), 1);
}

// The start value 0xDEAD makes a read that leaves the variable alone visible in the comparison
// that follows, besides the status check.
uint32_t ReadDword(const char* key, const char* name) {
  uint32_t v = 0xDEAD;
  EXPECT_EQ(0u, kqCFGValueDword(kKQConfigRoot, key, name, &v, 0)) << name;
  return v;
}

// Each test gets a store of its own with the drivers it installs.
class Bridge : public ::testing::Test {
 protected:
  // The store is closed before MIROVANE_CONFIG changes so that the next access opens this test's
  // file, and the bridge is told to forget settings it took from the earlier one.
  void SetUp() override {
    kqCFGClose(kKQConfigRoot, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    WinIcmForgetSettings();
    // dlopen gives one shared instance for the same file, so the module loaded here is the one the
    // bridge uses later. That is what lets stats_ see calls made through the bridge.
    pass_module_ = dlopen(VCM_PASS_DRIVER, RTLD_NOW);
    ASSERT_NE(nullptr, pass_module_);
    stats_ = reinterpret_cast<VcmDriverStats* (*)()>(dlsym(pass_module_, "vcm_driver_stats"))();
    // The counters live in the module's memory and could keep an earlier test's counts if the
    // module stayed loaded, so they start from zero here.
    std::memset(stats_, 0, sizeof *stats_);
  }
  // stats_ points into the module, so it must not be read once dlclose has released it.
  void TearDown() override {
    kqCFGClose(kKQConfigRoot, 1);
    WinIcmForgetSettings();
    dlclose(pass_module_);
  }
  void InstallAll() {
    Install("PASS", VCM_PASS_DRIVER);
    Install("RFSE", VCM_REFUSE_DRIVER);
    Install("THRW", VCM_THROW_DRIVER);
    Install("dvsd", VCM_DV_DRIVER);
  }
  // A nonzero FOURCC asks the registration function to create a codec instead of listing one, and
  // 0x1000 selects the compressing direction. The cast proves that the bridge class was made; a
  // codec of another class is deleted here and the caller gets null.
  static std::unique_ptr<CWinICMCodec> Make(uint32_t fourcc, bool compress) {
    CCodec* codec = nullptr;
    EXPECT_EQ(0u, RegisterUncompressedCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, fourcc,
                                            compress ? 0x1000 : 0));
    auto* bridge = dynamic_cast<CWinICMCodec*>(codec);
    EXPECT_NE(nullptr, bridge);
    if (!bridge) delete codec;
    return std::unique_ptr<CWinICMCodec>(bridge);
  }

  mvtest::ScratchDir dir_;
  void* pass_module_ = nullptr;
  VcmDriverStats* stats_ = nullptr;
};

struct Listed {
  uint32_t fourcc;
  std::string name, description;
  uint32_t caps;
};

// Walks the listing by index until 0xFFFFFFFF. Code 0 cannot end the walk because it is the
// uncompressed entry's own code; the bound of 100 stops a listing that fails to end. caps2 starts
// at 9 so that the expected 0 must have been written.
std::vector<Listed> ListAll() {
  std::vector<Listed> out;
  for (uint32_t i = 0; i < 100; ++i) {
    char name[MV_CODEC_NAME_MAX] = {}, description[MV_CODEC_DESCRIPTION_MAX] = {};
    uint32_t caps = 0, caps2 = 9;
    const uint32_t f = RegisterUncompressedCodec(0, i, name, description, &caps, &caps2, nullptr, 0, 0);
    if (f == 0xFFFFFFFFu) break;
    EXPECT_EQ(0u, caps2);
    out.push_back({f, name, description, caps});
  }
  return out;
}

// The expected order is six JPEG entries, the built-ins, then the installed drivers. With the
// internal YUV codecs off that makes 6 + 9 + 4 = 19 entries, and with them on 6 + 14 + 4 = 24.
TEST_F(Bridge, ListsJpegsEntriesTheBuiltInsAndTheDrivers) {
  InstallAll();
  Install("DIVX", VCM_PASS_DRIVER);  // a skipped handler: never opened
  // 'dvsd' stands here and again among the drivers, because an installed handler does not replace
  // the built-in entry of the same code.
  const struct {
    uint32_t fourcc;
    const char* name;
    const char* description;
    bool internal;
  } kBuiltIns[] = {
      {0, "Uncompressed RGB", "Uncompressed (no codec)", false},
      {kDvsd, "Standard DV", "Standard DV-25", false},
      {0x564E5955, "UYNV NVidia 8 Bit Y'CrCb", "yuv NVidia D1 8 Bit Y'CrCb", true},
      {0x76757963, "cyuv Creative 8 Bit Y'CrCb", "yuv Creative Flip D1 8 Bit Y'CrCb", true},
      {0x55595659, "YVYU Chroma Invert Y'CbCr", "yuv Chroma Invert D1 8 Bit Y'CbCr", true},
      {0x32595559, "YUY2 Pixel Invert", "yuv Pixel Invert D1 8 Bit CrCbY", true},
      {0x564E5559, "YUNV NVidia Pixel Invert CrCbY", "yuv NVidia Pixel Invert D1 8 Bit CrCbY", true},
      {0x59565955, "uyvy Targa 3000 YCbCr", "uyvy Targa 3000 4:2:2 8 Bit Y'CbCr", false},
      {0x30357664, "DVCPro 50", "DVCPro 50", false},
      {0x64687664, "DV 100/DVHD", "DVCPro 100/DVHD", false},
      {0x41566476, "Avid DV 50", "Avid DVCPro 50", false},
      {0x41566431, "Avid DV 100/DVHD", "Avid DVCPro 100/DVHD", false},
      {0x53454D4D, "Matrox SD MPEG (mmes)", "Matrox SD MPEG (mmes) I-Frame", false},
      {0x3130374D, "Matrox HD MPEG (m701)", "Matrox HD MPEG (m701) I-Frame", false},
  };
  // Store order: the drivers' value names compared without case.
  const char* kDrivers[][2] = {{"DV test", "DV25 through the library"},
                               {"Pass", "Pass-through test driver"},
                               {"Refuse", "Refuses every format"},
                               {"Throw", "Fails in the query"}};
  for (uint32_t internal : {0u, 1u}) {
    SCOPED_TRACE(internal);
    // The first pass writes nothing, so the read after the listing shows that the listing itself
    // left the setting in the store as 0. The second pass sets 1 and makes the bridge forget what
    // it remembered.
    if (internal) {
      kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", "EnableInternalYUVCodecs", &internal, 1);
      WinIcmForgetSettings();
    }
    const std::vector<Listed> list = ListAll();
    EXPECT_EQ(0u, ReadDword("Sternfield\\Codecs\\Global", "EnableInternalYUVCodecs") ^ internal);
    size_t at = 0;
    for (uint32_t i = 0; i < 6; ++i, ++at) {
      char name[MV_CODEC_NAME_MAX] = {};
      ASSERT_LT(at, list.size());
      EXPECT_EQ(RegisterJpegCodec(3, i, name, nullptr, nullptr, nullptr, nullptr, 0, 0), list[at].fourcc);
      EXPECT_EQ(name, list[at].name);
    }
    for (const auto& b : kBuiltIns) {
      if (b.internal && !internal) continue;
      ASSERT_LT(at, list.size());
      EXPECT_EQ(b.fourcc, list[at].fourcc) << b.name;
      EXPECT_EQ(b.name, list[at].name);
      EXPECT_EQ(b.description, list[at].description);
      EXPECT_EQ(0x10000023u, list[at].caps);
      ++at;
    }
    // 'DIVX' would sort ahead of 'dvsd' without case, so if it were listed, the first comparison
    // here would already fail.
    const uint32_t kHandlers[] = {kDvsd, kPass, VcmFourcc("RFSE"), VcmFourcc("THRW")};
    for (int d = 0; d < 4; ++d, ++at) {
      ASSERT_LT(at, list.size());
      EXPECT_EQ(kHandlers[d], list[at].fourcc);
      EXPECT_EQ(kDrivers[d][0], list[at].name);
      EXPECT_EQ(kDrivers[d][1], list[at].description);
    }
    // Equality proves that nothing follows the last driver; the checks above only prove that the
    // expected entries are present.
    EXPECT_EQ(at, list.size());
  }
  EXPECT_EQ(0, stats_->foreign_opens);  // the skipped handler's driver was never opened
}

TEST_F(Bridge, FactoryListsJpegsCategoryThreeOnceThroughTheBridge) {
  std::vector<uint32_t> jpeg;
  for (uint32_t i = 0; i < 6; ++i) jpeg.push_back(RegisterJpegCodec(3, i, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  // The factory's variant of the JPEG registration refuses category 3. Without that, the factory
  // would list these entries twice: once from JPEG and once through the bridge.
  EXPECT_EQ(0xFFFFFFFFu, RegisterJpegCodecInFactory(3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < 400; ++i) {
    const uint32_t f = codecInfo(3, i, nullptr, nullptr, nullptr, nullptr);
    if (f == 0xFFFFFFFFu) break;
    all.push_back(f);
  }
  for (uint32_t f : jpeg) {
    if (f == 0) continue;  // 0 is also the uncompressed entry
    // Compares counts instead of expecting 1, since a code may occur more than once among the six
    // JPEG entries themselves.
    EXPECT_EQ(std::count(jpeg.begin(), jpeg.end(), f), std::count(all.begin(), all.end(), f)) << std::hex << f;
  }
}

TEST_F(Bridge, CreationRoutesJpegAndMapsCodes) {
  CCodec* codec = nullptr;
  ASSERT_EQ(0u, RegisterUncompressedCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, 0x47504A4D /* MJPG */, 0));
  EXPECT_NE(nullptr, dynamic_cast<CJpegCodec*>(codec));
  delete codec;
  // The bridge stores the mapped code at creation, before any Open: 'dvrw' becomes 'dvc ' and 'RLE
  // ' becomes 'mrle'.
  EXPECT_EQ(VcmFourcc("dvc "), Make(VcmFourcc("dvrw"), false)->codec_fourcc());
  EXPECT_EQ(VcmFourcc("mrle"), Make(VcmFourcc("RLE "), false)->codec_fourcc());
  // Creation succeeds for an unknown code because the driver is needed only at Open. The failed
  // Open still leaves LoadICM in the store as 1.
  auto other = Make(VcmFourcc("ABCD"), true);
  EXPECT_EQ(0xFFFFFFFFu, other->Open(1));  // no driver
  EXPECT_EQ(1u, ReadDword("Sternfield\\Codecs\\WINICM", "LoadICM"));
  EXPECT_EQ(1u, other->load_icm());
  // The factory hands a code nothing else serves to the bridge, and a host gets null with no driver.
  MvCodec* made = nullptr;
  EXPECT_EQ(0u, instCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &made, VcmFourcc("ABCD"), 0));
  EXPECT_NE(nullptr, dynamic_cast<CWinICMCodec*>(reinterpret_cast<CCodec*>(made)));
  delete reinterpret_cast<CCodec*>(made);
  EXPECT_EQ(nullptr, kqcodecOpen(1, VcmFourcc("ABCD"), 0, MV_SELECT_ANY));
}

TEST_F(Bridge, OpenNegotiatesWithTheDriver) {
  InstallAll();
  LogCapture log;
  auto pass = Make(kPass, true);
  // The size goes in before Open because the negotiation describes the picture to the driver.
  pass->SetItem(MV_ITEM_WIDTH, 64);
  pass->SetItem(MV_ITEM_HEIGHT, 48);
  EXPECT_EQ(0u, pass->Open(1));
  EXPECT_TRUE(log.Has("\nCodec:PASS-C-WinICM "));
  EXPECT_TRUE(log.Has("\nName        : Pass"));
  EXPECT_TRUE(log.Has("Desc        : Pass-through test driver"));
  EXPECT_TRUE(log.Has("Version     : 10002"));
  EXPECT_TRUE(log.Has("ICM Version : 104"));
  // Both codes print as little-endian numbers: 0x63646976 is 'vidc' and 0x53534150 is 'PASS'.
  EXPECT_TRUE(log.Has("fccType     : 0x63646976"));
  EXPECT_TRUE(log.Has("fccHandler  : 0x53534150\n"));
  EXPECT_TRUE(log.Has("Driver      : " VCM_PASS_DRIVER));
  // One question of each kind reaches the driver, and its answers, 3 and 7500, become the GOP
  // length and quality items. The frame test below sees the same two values at work.
  EXPECT_EQ(1, stats_->key_rate_asks);
  EXPECT_EQ(1, stats_->quality_asks);
  EXPECT_EQ(3u, pass->GetItem(MV_ITEM_GOP_LENGTH, 0));
  EXPECT_EQ(7500u, pass->GetItem(MV_ITEM_QUALITY, 0));
  EXPECT_TRUE(pass->IsSpecialOutput());
  EXPECT_EQ(kPass, pass->output_format().header.compression);
  EXPECT_EQ(64u, pass->GetItem(MV_ITEM_WIDTH, 0));
  EXPECT_EQ(48u, pass->GetItem(MV_ITEM_HEIGHT, 0));
  EXPECT_EQ(0xFFFFFFFFu, pass->GetItem(MV_ITEM_BIT_RATE_KBPS, 0));

  // A driver without the flags is not asked for key frames or quality.
  auto dv = Make(kDvsd, true);
  EXPECT_EQ(0u, dv->Open(1));
  EXPECT_FALSE(dv->IsSpecialOutput());
  EXPECT_EQ(0xFFFFFFFFu, dv->GetItem(MV_ITEM_GOP_LENGTH, 0));
  EXPECT_EQ(0xFFFFFFFFu, dv->GetItem(MV_ITEM_QUALITY, 0));
  // SetItem returns the value in force, not the one asked for, so a refused or adjusted request
  // shows in the result: a width of 1000 comes back as 720.
  EXPECT_EQ(10000u, dv->SetItem(MV_ITEM_QUALITY, 5000));  // not taken
  EXPECT_EQ(720u, dv->SetItem(MV_ITEM_WIDTH, 1000));      // DV keeps its raster
  EXPECT_EQ(576u, dv->SetItem(MV_ITEM_HEIGHT, 500));

  EXPECT_EQ(0xFFFFFFFFu, Make(VcmFourcc("RFSE"), true)->Open(1));
  // This driver offers a format first and throws only when asked about it, so the exception has to
  // be stopped inside the bridge and turned into a failed Open.
  EXPECT_EQ(0xFFFFFFFFu, Make(VcmFourcc("THRW"), true)->Open(1));  // the throwing query gives -1
  EXPECT_EQ(0u, Make(kPass, false)->Open(0));
  EXPECT_EQ(0xFFFFFFFFu, Make(VcmFourcc("NONE"), false)->Open(0));
}

TEST_F(Bridge, UyvyFallsBackToUynv) {
  Install("UYVY", "/nonexistent/driver.so");
  Install("UYNV", VCM_PASS_DRIVER);
  // The path stored for UYVY cannot be loaded, so Open moves on to the UYNV handler, and
  // codec_fourcc then reports the code that was really opened.
  auto c = Make(kUYVY, true);
  c->SetItem(MV_ITEM_WIDTH, 32);
  c->SetItem(MV_ITEM_HEIGHT, 16);
  EXPECT_EQ(0u, c->Open(1));
  EXPECT_EQ(kUYNV, c->codec_fourcc());
  auto yuy2 = Make(VcmFourcc("YUY2"), true);  // only UYVY falls back
  Install("YUY2", "/nonexistent/driver.so");
  EXPECT_EQ(0xFFFFFFFFu, yuy2->Open(1));
}

// For 3 bytes per pixel the alpha byte is dropped and the rows stay unpadded: pixel i moves from
// byte 4i to byte 3i. For 4 the BGRA picture is returned as it is.
std::vector<uint8_t> Picture(int w, int h, int bpp, uint32_t seed) {
  std::vector<uint8_t> bgra = unctest::NaturalBgra(w, h, seed);
  if (bpp == 4) return bgra;
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&out[3 * i], &bgra[4 * i], 3);
  return out;
}

// Runs at both host depths: colour space 0 means 32-bit pixels here and 24 means three bytes each.
TEST_F(Bridge, FramesGoThroughThePassThroughDriverAndBack) {
  InstallAll();
  for (uint32_t host : {0u, 24u}) {
    SCOPED_TRACE(host);
    const int bpp = host ? 3 : 4;
    auto enc = Make(kPass, true), dec = Make(kPass, false);
    for (CWinICMCodec* c : {enc.get(), dec.get()}) {
      c->SetItem(MV_ITEM_WIDTH, 64);
      c->SetItem(MV_ITEM_HEIGHT, 48);
    }
    ASSERT_EQ(0u, enc->Open(1));
    EXPECT_EQ(host, enc->SetColorSpace(host));
    ASSERT_EQ(0u, enc->Open(1));  // renegotiated for the host's depth
    ASSERT_EQ(0u, dec->Open(0));
    EXPECT_EQ(host, dec->SetColorSpace(host));
    // The decompressor reads the stored format from the compressor's record.
    QLXVIDEO record;
    uint32_t size = sizeof record;
    ASSERT_EQ(0u, enc->GetPrivateData(&record, &size));
    ASSERT_EQ(0u, dec->SetPrivateData(&record, &size));
    LogCapture log;
    for (int i = 0; i < 4; ++i) {
      const std::vector<uint8_t> pixels = Picture(64, 48, bpp, 10 + i);
      // The output buffer is 16 bytes longer than the picture and filled with 0xEE, so a write
      // past the picture's end shows up below.
      Frame src(pixels), coded(pixels.size() * 2), back(pixels.size() + 16, 0xEE);
      ASSERT_EQ(0u, enc->ConvertFrame(&src, &coded));
      // The driver puts 16 bytes before the raw rows: 16 + 12288 = 12304 at 32 bits, 16 + 9216 =
      // 9232 at 24. A 24-bit row of 192 bytes is already a multiple of 4 and needs no padding.
      ASSERT_EQ(16 + (host ? 64 * 3 * 48 : 64 * 4 * 48), int(coded.length()));
      // With a rate of 3, frames 0 and 3 are key frames while 1 and 2 are not.
      const bool key = i % 3 == 0;  // the driver's key-frame rate
      EXPECT_EQ(key ? 1u : 0u, stats_->last_compress_flags & kIcCompressKeyFrame) << i;
      EXPECT_EQ(key ? 0x10000000u : 0x80000000u, coded.frame.flags & 0x90000000u) << i;
      // The previous picture is handed over from the second frame on, even for frame 3, which is a
      // key frame.
      EXPECT_EQ(i > 0, stats_->last_had_previous != 0);
      EXPECT_EQ(7500u, stats_->last_quality);
      // The decoder learns the frame type from this flag alone: without 0x10000000 the bridge
      // passes the not-a-key-frame flag to the driver.
      coded.frame.flags = key ? 0x10000000u : 0;
      ASSERT_EQ(0u, dec->ConvertFrame(&coded, &back));
      EXPECT_EQ(key ? 0u : kIcDecompressNotKeyFrame, stats_->last_decompress_flags);
      ASSERT_EQ(pixels.size(), back.length());
      EXPECT_EQ(pixels, back.data());
      EXPECT_EQ(0xEE, back.bytes[pixels.size()]);
      EXPECT_EQ(MV_FRAME_AFTER_CONVERT_SET, back.frame.flags & (MV_FRAME_AFTER_CONVERT_SET | MV_FRAME_AFTER_CONVERT_CLEAR));
    }
    EXPECT_TRUE(log.Has("\nWinIcm Convert "));
    // The counters run on over both depths and over the reopening above, so only the change made
    // by Close is compared.
    const int ends = stats_->compress_end, dends = stats_->decompress_end;
    enc->Close();
    dec->Close();
    EXPECT_EQ(ends + 1, stats_->compress_end);
    EXPECT_EQ(dends + 1, stats_->decompress_end);
  }
  // The codecs of both passes were destroyed at the end of their loop bodies, so by now the driver
  // must have seen a close for each open.
  EXPECT_EQ(stats_->opens, stats_->closes);
}

TEST_F(Bridge, NarrowerPicturesAreWidenedAndFailuresWarn) {
  InstallAll();
  auto dec = Make(kPass, false);
  dec->SetItem(MV_ITEM_WIDTH, 64);
  dec->SetItem(MV_ITEM_HEIGHT, 4);
  ASSERT_EQ(0u, dec->Open(0));
  QLXVIDEO record{};
  record.header_size = 40;
  record.width = 32;  // the stream is half as wide as the host's picture
  record.height = 4;
  record.bit_count = 32;
  record.fourcc = kPass;
  uint32_t size = sizeof record;
  ASSERT_EQ(0u, dec->SetPrivateData(&record, &size));
  // The stream is built by hand in the driver's layout: a 16-byte head starting with 'PASS', then
  // four rows of 128 bytes, 528 bytes in all.
  const std::vector<uint8_t> narrow = Picture(32, 4, 4, 3);
  std::vector<uint8_t> stream(16, 0);
  std::memcpy(stream.data(), "PASS", 4);
  for (int y = 3; y >= 0; --y)  // bottom-up rows
    stream.insert(stream.end(), narrow.begin() + y * 128, narrow.begin() + (y + 1) * 128);
  Frame src(stream), back(64 * 4 * 4);
  src.frame.flags = 0x10000000;
  ASSERT_EQ(0u, dec->ConvertFrame(&src, &back));
  // Widening repeats each source pixel: output pixel 5 of a row must equal narrow pixel 5 / 2 = 2.
  // The output rows run top-down although the stream stores them bottom-up.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(0, std::memcmp(&back.bytes[size_t(y * 256 + x * 4)], &narrow[size_t(y * 128 + (x / 2) * 4)], 4));

  LogCapture log;
  auto nothing = Make(VcmFourcc("NONE"), false);
  // The result of Open is ignored on purpose of the check below: ConvertFrame has to report the
  // lack of a driver itself, with its own warning.
  nothing->Open(0);
  Frame out(1024);
  EXPECT_EQ(0xFFFFFFFFu, nothing->ConvertFrame(&src, &out));  // 'PASS' data, but the input says NONE
  EXPECT_TRUE(log.Has("WARNING(codecUWinICM): Unable to open codec for decompress\n"));
  auto odd = Make(kPass, false);
  odd->Open(0);
  record.bit_count = 12;  // a depth the driver cannot give back as a bitmap
  // The record is accepted whatever its depth; the mismatch comes out only when a frame is
  // converted.
  ASSERT_EQ(0u, odd->SetPrivateData(&record, &size));
  EXPECT_EQ(0xFFFFFFFFu, odd->ConvertFrame(&src, &out));
  EXPECT_TRUE(log.Has("WARNING(codecUWinICM): Unable to find compatible decompression format\n"));
  // A truncated frame is refused by the driver, and nothing is written.
  Frame short_src(std::vector<uint8_t>(stream.begin(), stream.end() - 1)), guard(64 * 4 * 4, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, dec->ConvertFrame(&short_src, &guard));
  EXPECT_EQ(0u, guard.length());
}

TEST_F(Bridge, PrivateDataRecords) {
  InstallAll();
  auto enc = Make(kPass, true);
  enc->SetItem(MV_ITEM_WIDTH, 64);
  enc->SetItem(MV_ITEM_HEIGHT, 48);
  ASSERT_EQ(0u, enc->Open(1));
  // A null buffer asks for the size only: the call returns 0x01000000 and stores 1428. With one
  // byte too few the answer is 0xFFFFFFFE and the buffer keeps its fill.
  uint32_t size = 0;
  EXPECT_EQ(0x01000000u, enc->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  EXPECT_EQ(0xFFFFFFFFu, enc->GetPrivateData(nullptr, nullptr));
  std::vector<uint8_t> bytes(1428, 0xAB);
  size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, enc->GetPrivateData(bytes.data(), &size));
  EXPECT_EQ(std::vector<uint8_t>(1428, 0xAB), bytes);
  size = 1428;
  ASSERT_EQ(0u, enc->GetPrivateData(bytes.data(), &size));
  QLXVIDEO r;
  std::memcpy(&r, bytes.data(), sizeof r);
  EXPECT_EQ(kPass, r.fourcc);
  EXPECT_EQ(kPass, r.fourcc2);
  EXPECT_EQ(64, r.width);
  EXPECT_EQ(0xABu, bytes[1072]);  // nothing past the bitmap area but the fields named
  EXPECT_EQ(0x01000000u, r.flags & 0x0F000000u);
  // Only the four bits under 0x0F000000 are replaced. The fill 0xABABABAB therefore becomes
  // 0xA1ABABAB, so a caller's other flag bits survive.
  EXPECT_EQ(0xABABABABu & ~0x0F000000u, r.flags & ~0x0F000000u);

  for (uint32_t requested : {0x6476666Eu, 0x64766670u}) {  // 'nfvd', 'pfvd'
    Install(requested == 0x6476666Eu ? "nfvd" : "pfvd", VCM_PASS_DRIVER);
    auto c = Make(requested, true);
    c->SetItem(MV_ITEM_WIDTH, 64);
    c->SetItem(MV_ITEM_HEIGHT, 48);
    ASSERT_EQ(0u, c->Open(1));
    QLXVIDEO rec{};
    ASSERT_EQ(0u, c->GetPrivateData(&rec, &size));
    EXPECT_EQ(requested, rec.fourcc);
    EXPECT_EQ(requested, rec.fourcc2);
  }
  auto yvu9 = Make(VcmFourcc("YVU9"), false);
  QLXVIDEO rec;
  // Filling the record with 0x55 first proves that the codec, which was not opened, wrote the
  // fields checked below.
  std::memset(&rec, 0x55, sizeof rec);
  ASSERT_EQ(0u, yvu9->GetPrivateData(&rec, &size));
  EXPECT_EQ(9, rec.bit_count);
  EXPECT_EQ(0xFFFFFFFFu, rec.quality);
  EXPECT_EQ(0u, rec.word_1080);

  // SetPrivateData maps the DV and Motion-JPEG variants onto the codes drivers know.
  const struct {
    const char* in;
    const char* out;
  } kMaps[] = {{"dvc ", "dvsd"}, {"dvcp", "dvsd"}, {"dv5n", "dv50"}, {"dv5p", "dv50"},
               {"dvpp", "dv25"}, {"mjpa", "MJPG"}, {"AVDJ", "MJPG"}, {"M701", "MMES"}};
  for (const auto& m : kMaps) {
    // 'ZZZZ' is in no mapping, so the code found in the input format can come only from the
    // record.
    auto c = Make(VcmFourcc("ZZZZ"), false);
    QLXVIDEO in{};
    in.header_size = 40;
    in.width = 720;
    in.height = 480;
    std::memcpy(&in.fourcc, m.in, 4);
    ASSERT_EQ(0u, c->SetPrivateData(&in, &size));
    uint32_t want;
    std::memcpy(&want, m.out, 4);
    EXPECT_EQ(want, c->input_format().header.compression) << m.in;
  }
  auto c = Make(VcmFourcc("ZZZZ"), true);
  QLXVIDEO in{};
  in.width = 1280;
  // A negative height marks a top-down picture; the image size must come from its magnitude. A
  // compressing codec takes the record as its output format, where the decompressing ones above
  // took it as input.
  in.height = -720;
  in.fourcc = VcmFourcc("v210");
  in.colours_used = 0xFFFFFFFFu;  // far more colours than a record holds
  ASSERT_EQ(0u, c->SetPrivateData(&in, &size));
  EXPECT_EQ(uint32_t(PixconvV210Pitch(1280) * 720), c->output_format().header.image_size);
  in.fourcc = VcmFourcc("2vuy");
  ASSERT_EQ(0u, c->SetPrivateData(&in, &size));
  // '2vuy' takes two bytes per pixel: 1280 * 720 * 2 = 1843200.
  EXPECT_EQ(1280u * 720 * 2, c->output_format().header.image_size);
  size = 100;
  EXPECT_EQ(0xFFFFFFFEu, c->SetPrivateData(&in, &size));
}

// No driver is installed in this test and nothing is opened, so the answers cannot depend on one.
TEST_F(Bridge, ColourSpaceQueries) {
  const uint32_t kYuv2 = 0x32767579;
  auto enc = Make(kPass, true);
  auto dv = Make(kDvsd, false), pass = Make(kPass, false);
  for (uint32_t space : {0u, 24u, kYuv2}) EXPECT_TRUE(enc->CanCompressColorSpace(space)) << space;
  EXPECT_FALSE(enc->CanCompressColorSpace(VcmFourcc("v210")));
  EXPECT_TRUE(pass->CanDecompressColorSpace(0));
  EXPECT_TRUE(pass->CanDecompressColorSpace(24));
  EXPECT_FALSE(pass->CanDecompressColorSpace(kYuv2));
  for (uint32_t code : {VcmFourcc("dvsd"), VcmFourcc("dv25"), VcmFourcc("dv50")})
    EXPECT_TRUE(Make(code, false)->CanDecompressColorSpace(kYuv2));
  EXPECT_EQ(kYuv2, dv->SetColorSpace(kYuv2));
  EXPECT_EQ(8u, dv->GetItem(MV_ITEM_BIT_DEPTH, 0));
  // SetColorSpace returns the space in force, so a refused request gives back the earlier 0.
  EXPECT_EQ(0u, pass->SetColorSpace(kYuv2));  // refused: stays
  EXPECT_EQ(24u, pass->SetColorSpace(24));
  EXPECT_EQ(24u, pass->GetItem(MV_ITEM_BIT_DEPTH, 0));
}

TEST_F(Bridge, DvDriverOverOurCodecMakesFramesFfmpegDecodes) {
  InstallAll();
  auto enc = Make(kDvsd, true), dec = Make(kDvsd, false);
  for (CWinICMCodec* c : {enc.get(), dec.get()}) {
    c->SetItem(MV_ITEM_WIDTH, 720);
    c->SetItem(MV_ITEM_HEIGHT, 480);
  }
  ASSERT_EQ(0u, enc->Open(1));
  ASSERT_EQ(0u, dec->Open(0));
  const std::vector<uint8_t> pixels = unctest::NaturalBgra(720, 480, 21);
  Frame src(pixels), coded(200000), back(pixels.size());
  ASSERT_EQ(0u, enc->ConvertFrame(&src, &coded));
  // 120000 bytes is the fixed size of a 525-line DV25 frame, whatever the picture shows.
  ASSERT_EQ(120000u, coded.length());
  // A separate decoder reads the frame, so an error shared by the library's own coder and decoder
  // cannot hide.
  const mvtest::AvDecodeResult ff = mvtest::DecodeOneWithLibavcodec("dvvideo", coded.bytes.data(), coded.length());
  ASSERT_TRUE(ff.clean()) << ff.error;
  ASSERT_EQ(1u, ff.frames.size());
  EXPECT_EQ(720, ff.frames[0].width);
  EXPECT_EQ(480, ff.frames[0].height);
  coded.frame.flags = 0x10000000;
  ASSERT_EQ(0u, dec->ConvertFrame(&coded, &back));
  ASSERT_EQ(pixels.size(), back.length());
  // Colour channels only: the host's alpha is not coded.
  std::vector<uint8_t> a, b;
  for (size_t i = 0; i < pixels.size(); ++i)
    if (i % 4 != 3) a.push_back(pixels[i]), b.push_back(back.bytes[i]);
  // DV is lossy, so the round trip is judged by signal-to-noise ratio and not by equal bytes.
  EXPECT_GT(mvtest::Psnr(a.data(), b.data(), a.size()), 28.0);
}

}  // namespace
