// CSonyRawCodec against the Sony RAW library's test double: the choices of the first conversion, the
// registry values, the device probe over the OpenCL devices present, every host format against FFmpeg or a
// double-precision reference, and the failures. Run once more without any library (MVTEST_SONY_EXPECT=
// missing): construction then fails as a shipped build does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <CL/cl.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "colour/sonyraw/raw_outputs.h"
#include "colour/sonyraw/sony_raw_codec.h"
#include "framework/factory.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/os_module.h"
#include "platform/pixconv/pixconv.h"
#include "tests/sonyraw/raw_reference.h"
#include "tests/sonyraw/sony_double.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Only the exact value "missing" selects the run without the library; an unset variable means the
// double must be found.
bool ExpectMissing() {
  const char* e = std::getenv("MVTEST_SONY_EXPECT");
  return e && std::string(e) == "missing";
}

using mvtest::Frame;
using mvtest::LogCapture;

// The codec's own configuration values.
class ConfigScope : public mvtest::ConfigScope {
 public:
  ConfigScope() : mvtest::ConfigScope("Sternfield\\Codecs\\SonyRaw") {}
};

// The lookup runs once and its answer, null included, is kept for the whole process. The handle is
// never closed, which keeps the returned pointer valid. Opening a file that is already loaded
// yields the loaded copy, so this is the same state that other users of that file in the process
// change.
SonyDoubleControl* Control() {
  static SonyDoubleControl* control = [] {
    const std::string path = mvFindModule(kSonyRawLibraryName);
    void* h = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto get = h ? reinterpret_cast<sonyDoubleControl_t>(dlsym(h, "sonyDoubleControl")) : nullptr;
    return get ? get() : nullptr;
  }();
  return control;
}

// Clears both the answers asked for and the values recorded. ASSERT_NE returns from this function
// alone, but as it is reached from SetUp a missing double also keeps the test body from running.
void ResetDouble() {
  SonyDoubleControl* c = Control();
  ASSERT_NE(c, nullptr);
  *c = SonyDoubleControl();
}

// A codec of the factory, opened for decompression at a size, with an output format.
struct Codec : mvtest::SizedCodec {
  using SizedCodec::SizedCodec;
  // Null when the factory gave no codec or one of another class, so tests compare it with nullptr
  // before they use it.
  CSonyRawCodec* sony() const { return dynamic_cast<CSonyRawCodec*>(c); }
};

std::vector<uint16_t> Picture(int w, int h, uint32_t seed) { return mvtest::NaturalPictureRgb16(w, h, seed, 0, true); }

// Converts one frame of the picture; returns the result and leaves the output in *out.
uint32_t Develop(Codec& codec, const std::vector<uint16_t>& rgba, int w, int h, Frame* out) {
  Frame in(SonyTestFrame(uint32_t(w), uint32_t(h), rgba.data()));
  return codecConvert(codec.c, &in.frame, &out->frame);
}

// Each test gets its own configuration scope and a freshly reset double. The scope is a member, so
// it exists before SetUp and outlasts the codecs made in the test body.
class SonyRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ExpectMissing()) GTEST_SKIP() << "run without the library";
    ResetDouble();
  }
  ConfigScope config_;
};

TEST(SonyRawMissing, ConstructionFailsWithTheCaution) {
  if (!ExpectMissing()) GTEST_SKIP() << "the double is present";
  ConfigScope config;
  LogCapture log;
  // Both ways in are tried for each FOURCC: the factory gives no codec, and the direct
  // registration call returns kCodecFail and leaves out null.
  for (uint32_t f : {kSonySF55, kSonySF65, kSonySF6H, kSonyTOCN, kSonyXOCN}) {
    EXPECT_EQ(kqcodecOpen(0, f, 0, MV_SELECT_ANY), nullptr);
    CCodec* out = nullptr;
    EXPECT_EQ(RegisterSonyRawCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &out, f, 0), kCodecFail);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_TRUE(log.Has("CAUTION(codecSonyRaw): Unable to load Sony RAW decoder dll\n")) << log.text();
  ASSERT_FALSE(log.levels.empty());
  EXPECT_EQ(log.levels[0], kKQLevelCaution);
}

// Needs neither the fixture nor the double, so it runs in both modes.
TEST(SonyRawRegistration, ListsNothingAndRefusesOtherFourccs) {
  EXPECT_EQ(RegisterSonyRawCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), kCodecFail);
  CCodec* out = nullptr;
  EXPECT_EQ(RegisterSonyRawCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &out, 0x43524157u, 0),
            kCodecFail);
  EXPECT_EQ(out, nullptr);
}

TEST(SonyRawChoices, BitstreamTypeByFourccAndSize) {
  struct Row {
    uint32_t fourcc, w, h, type;
  };
  // The size has to match a known one: 'XOCN' at 4096x2160 gives 113, while 4096x1716 gives 117.
  // Sizes without an entry of their own, such as 1280x720 or 8100x4320, give 64. The FOURCC counts
  // too: 3840x2160 is 96 for 'SF55' and 97 for 'XOCN'.
  const Row rows[] = {
      {kSonySF55, 3840, 2160, 96},  {kSonySF55, 4096, 2160, 112}, {kSonySF55, 2048, 1080, 17},
      {kSonySF55, 1920, 1080, 16},  {kSonySF6H, 4096, 2160, 1},   {kSonyXOCN, 2048, 1080, 65},
      {kSonyXOCN, 3840, 2160, 97},  {kSonyXOCN, 4096, 1716, 117}, {kSonyXOCN, 4096, 3024, 129},
      {kSonyXOCN, 4096, 3432, 145}, {kSonyXOCN, 4096, 2160, 113}, {kSonyTOCN, 5434, 3056, 257},
      {kSonyTOCN, 5480, 2296, 385}, {kSonyTOCN, 5480, 2160, 64},  {kSonySF65, 5674, 3192, 193},
      {kSonyXOCN, 5760, 3036, 545}, {kSonyXOCN, 5760, 3240, 513}, {kSonyXOCN, 5792, 4276, 353},
      {kSonyXOCN, 5792, 4854, 289}, {kSonyXOCN, 5792, 3056, 273}, {kSonyXOCN, 6048, 4032, 241},
      {kSonyXOCN, 6048, 3192, 161}, {kSonyXOCN, 6052, 3404, 609}, {kSonyXOCN, 6052, 3192, 577},
      {kSonyXOCN, 6054, 3192, 177}, {kSonyXOCN, 6054, 4032, 209}, {kSonyXOCN, 7680, 4320, 305},
      {kSonyXOCN, 8100, 4556, 401}, {kSonyXOCN, 8100, 4320, 64},  {kSonyXOCN, 8192, 3432, 369},
      {kSonyXOCN, 8192, 4320, 321}, {kSonyXOCN, 8632, 4552, 561}, {kSonyXOCN, 8632, 4320, 529},
      {kSonyXOCN, 8640, 4556, 417}, {kSonyXOCN, 8640, 5760, 337}, {kSonyXOCN, 8640, 4320, 321},
      {kSonyXOCN, 8680, 4320, 305}, {kSonyXOCN, 1280, 720, 64},
  };
  for (const Row& r : rows)
    EXPECT_EQ(SonyBitstreamType(r.fourcc, r.w, r.h), r.type) << std::hex << r.fourcc << std::dec << " " << r.w << "x" << r.h;
}

TEST(SonyRawChoices, DecodeModeAndWhiteBalanceByType) {
  struct Row {
    uint32_t type, setting, mode, wb;
  };
  // The white balance setting is translated by type and seldom passes unchanged for all values.
  // Type 48 keeps 3 but turns 255 into 1, type 65 turns 1 into 255, and type 64 answers 0 even for
  // 9.
  const Row rows[] = {
      {0, 1, 0x5100, 255},   {1, 7, 0x5100, 255},   {16, 0, 0x5100, 255}, {17, 1, 0x7100, 0},
      {33, 5, 0x7100, 5},    {49, 1, 0x7100, 0},    {48, 255, 0x5100, 1}, {48, 3, 0x5100, 3},
      {64, 9, 0x5100, 0},    {80, 1, 0x5100, 0},    {65, 0, 0x7100, 0},   {81, 255, 0x7100, 255},
      {65, 1, 0x7100, 255},  {113, 1, 0x100, 1},    {96, 0, 0x100, 1},
  };
  for (const Row& r : rows) {
    uint32_t mode = 0, wb = 0;
    SonyDecodeMode(r.type, r.setting, &mode, &wb);
    EXPECT_EQ(mode, r.mode) << r.type;
    EXPECT_EQ(wb, r.wb) << r.type << " " << r.setting;
  }
}

TEST(SonyRawChoices, DepthRounding) {
  struct Row {
    uint32_t current, requested, result;
  };
  // A request between two supported depths moves on in the direction of the change: from 10,
  // asking for 12 goes up to 30, and from 30, asking for 20 goes down to 10. The ends hold, so 4
  // gives 8 and 48 gives 32.
  const Row rows[] = {{10, 12, 30}, {10, 9, 8}, {30, 20, 10}, {30, 31, 32}, {32, 31, 30}, {8, 4, 8},
                      {8, 48, 32},  {10, 10, 10}, {8, 30, 30}, {10, 29, 30}, {30, 11, 10}};
  for (const Row& r : rows) EXPECT_EQ(SonyRoundDepth(r.current, r.requested), r.result) << r.current << "<-" << r.requested;
}

TEST_F(SonyRaw, ItemsDepthCodesAndRecord) {
  // Compress direction: the FOURCC follows the depth code.
  Codec c(kSonyXOCN, 1280, 720, 0, 1);
  ASSERT_NE(c.sony(), nullptr);
  EXPECT_EQ(codecGetItem(c.c, MV_ITEM_BIT_DEPTH, 0), 10u);
  struct Row {
    uint32_t request, bits, code, row;
  };
  // The rows depend on their order, because each request is rounded from the depth the row before
  // left. That is why 31 appears twice: coming from 8 it goes up to 32, and coming from 32 it goes
  // down to 30. The pitches at 1280 are 4 bytes per pixel for 30 and 32 bits, 2 bytes for 8 bits,
  // and 27 blocks of 128 bytes for 10 bits.
  const Row rows[] = {{12, 30, 0x33643330u, 5120}, {20, 10, 0x33643130u, 3456}, {4, 8, 0x33643038u, 2560},
                      {31, 32, 0x33643332u, 5120}, {31, 30, 0x33643330u, 5120}};
  for (const Row& r : rows) {
    codecSetItem(c.c, MV_ITEM_BIT_DEPTH, r.request);
    EXPECT_EQ(codecGetItem(c.c, MV_ITEM_BIT_DEPTH, 0), r.bits);
    EXPECT_EQ(c.sony()->stream_fourcc(), r.code);
    EXPECT_EQ(c.sony()->video_record().line_pitch, r.row) << r.bits;
    EXPECT_EQ(c.sony()->video_record().rate_numerator, 30000u);
    EXPECT_EQ(c.sony()->video_record().rate_denominator, 1001u);
  }
  EXPECT_EQ(codecGetItem(c.c, MV_ITEM_WIDTH, 0), 1280u);
  EXPECT_EQ(codecGetItem(c.c, MV_ITEM_HEIGHT, 0), 720u);
  EXPECT_EQ(codecGetItem(c.c, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(codecGetItem(c.c, 11, 0), 0xFFFFFFFFu);
  // This item answers with all 64 bits set, while items 10 and 11 above set just the low 32.
  EXPECT_EQ(codecGetItem(c.c, 6, 0), ~uint64_t(0));
  // Decompressing: the FOURCC stays.
  Codec d(kSonyXOCN, 1280, 720, 0);
  codecSetItem(d.c, MV_ITEM_BIT_DEPTH, 12);
  EXPECT_EQ(codecGetItem(d.c, MV_ITEM_BIT_DEPTH, 0), 30u);
  EXPECT_EQ(d.sony()->stream_fourcc(), kSonyXOCN);
}

TEST_F(SonyRaw, ColourSpaces) {
  Codec c(kSonySF55, 64, 32, 0);
  ASSERT_NE(c.sony(), nullptr);
  struct Row {
    uint32_t in, out;
  };
  // One codec takes all the rows in turn. Six different requests are answered with the single
  // value 0x41435332. The last row is answered with 0, yet it must stay last: the HD output check
  // after the loop reads the state it leaves.
  const Row rows[] = {{0, 0},
                      {0x52473438u, 0x52473438u},
                      {0x42473634u, 0x42473634u},
                      {0x666C3136u, 0x666C3136u},
                      {0x76323130u, 0x76323130u},
                      {0x32767579u, 0x32767579u},
                      {0x41435331u, 0x41435332u},
                      {0x41435332u, 0x41435332u},
                      {0x41436374u, 0x41435332u},
                      {0x41436363u, 0x41435332u},
                      {0x41436367u, 0x41435332u},
                      {0x41437078u, 0x41435332u},
                      {0x59565955u, 0},
                      {0x41566430u, 0}};
  for (const Row& r : rows) EXPECT_EQ(codecSetColorSpace(c.c, r.in), r.out) << std::hex << r.in;
  EXPECT_TRUE(c.sony()->hd_output());
}

// With nothing configured, this pins the defaults in three places: the settings record the double
// received, the codec's tone exponent, and the configuration file. The inner block ends the
// codec's life before the log and the file are read.
TEST_F(SonyRaw, FirstConversionSettingsAndWriteBack) {
  LogCapture log;
  const int w = 64, h = 32;
  const auto rgba = Picture(w, h, 3);
  {
    Codec c(kSonyXOCN, w, h, rawout::kBG64);
    ASSERT_NE(c.sony(), nullptr);
    Frame out(size_t(w) * h * 8);
    ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
    const SonyDoubleControl& d = *Control();
    EXPECT_EQ(d.type_offered, 64u);
    EXPECT_EQ(d.settings.bitstream_type, 64u);
    EXPECT_EQ(d.settings.decode_mode, 0x5100u);
    // The default setting is 1, as the file check below shows, but 64x32 has no bitstream type of
    // its own, and type 64 always sends 0.
    EXPECT_EQ(d.settings.white_balance_mode, 0u);
    EXPECT_EQ(d.settings.debayer_quality, 0u);
    EXPECT_EQ(d.settings.kelvin, 3200u);
    EXPECT_EQ(d.settings.gamma, 2000u);
    EXPECT_EQ(d.settings.width, uint32_t(w));
    EXPECT_DOUBLE_EQ(c.sony()->tone_exponent(), 1.0 / 1.9);
  }
  EXPECT_TRUE(log.Has("\nCodec:XOCN-D-SonyRaw ")) << log.text();
  // The configuration is closed first because the checks below read the file's text and not the
  // values in memory. Numbers are written there in hexadecimal: c80 is the 3200 of Kelvin and 7d0
  // the 2000 of Gamma.
  kqCFGClose(0xFFFFFFFFu, 1);
  std::ifstream file(config_.path());
  std::stringstream text;
  text << file.rdbuf();
  for (const char* line : {"DebayerQuality=dword:00000000", "WhiteBalanceMode=dword:00000001", "Kelvin=dword:00000c80",
                           "ApplyColorDistortionCorrection=dword:00000000", "SLogLut=dword:00000000",
                           "HD1080Mode=dword:00000000", "Gamma=dword:000007d0", "Gamut=dword:00000000",
                           "ToneCurve=dword:00000000"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
}

TEST_F(SonyRaw, RegistryValuesReachTheLibrary) {
  // A height of 8 keeps the picture small; the width of 2048 is enough for 'SF55' to get type 17.
  const int w = 2048, h = 8;
  const auto rgba = Picture(w, h, 4);
  struct Row {
    uint32_t tone, wb, quality, kelvin;
    double exponent;
    uint32_t sent_wb;
  };
  // 'SF55' at 2048 is type 17: white balance 1 becomes 0, others pass.
  const Row rows[] = {{0, 1, 0, 3200, 1 / 1.9, 0}, {1, 3, 2, 5600, 1 / 2.2, 3}, {2, 1, 1, 4300, 1 / 2.4, 0},
                      {3, 0, 0, 3200, 1 / 2.6, 0}, {4, 2, 0, 3200, 1 / 1.9, 2}, {5, 1, 0, 3200, 0.5, 0}};
  for (const Row& r : rows) {
    // The values are set before the codec is made. A new codec in each round brings a new first
    // conversion, which overwrites the settings record the double kept from the last one.
    config_.Set("ToneCurve", r.tone);
    config_.Set("WhiteBalanceMode", r.wb);
    config_.Set("DebayerQuality", r.quality);
    config_.Set("Kelvin", r.kelvin);
    Codec c(kSonySF55, w, h, rawout::kBG64);
    Frame out(size_t(w) * h * 8);
    ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
    EXPECT_DOUBLE_EQ(c.sony()->tone_exponent(), r.exponent) << r.tone;
    const SonyDoubleControl& d = *Control();
    EXPECT_EQ(d.settings.bitstream_type, 17u);
    EXPECT_EQ(d.settings.decode_mode, 0x7100u);
    EXPECT_EQ(d.settings.white_balance_mode, r.sent_wb);
    EXPECT_EQ(d.settings.debayer_quality, r.quality);
    EXPECT_EQ(d.settings.kelvin, r.kelvin);
  }
}

// The decode mode and white balance must follow the type the library answers, not the one offered.
// The codec offers 113, which would mean mode 0x100; the answer 65 leads to 0x7100 and turns
// setting 7 into 255.
TEST_F(SonyRaw, LibraryReplacesTheBitstreamType) {
  Control()->replace_bitstream_type = 65;
  const int w = 4096, h = 4;
  const auto rgba = Picture(w, h, 5);
  config_.Set("WhiteBalanceMode", 7);
  Codec c(kSonyXOCN, w, h, rawout::kBG64);
  Frame out(size_t(w) * h * 8);
  ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
  EXPECT_EQ(Control()->type_offered, 113u);
  EXPECT_EQ(Control()->settings.bitstream_type, 65u);
  EXPECT_EQ(Control()->settings.decode_mode, 0x7100u);
  EXPECT_EQ(Control()->settings.white_balance_mode, 255u);
}

TEST_F(SonyRaw, DeviceKindFromTheOpenClDevices) {
  // The devices pocl (or any other platform here) offers.
  cl_platform_id platforms[4];
  cl_uint np = 0;
  cl_uint devices = 0;
  if (clGetPlatformIDs(4, platforms, &np) == CL_SUCCESS)
    for (cl_uint p = 0; p < np && p < 4; ++p) {
      cl_uint n = 0;
      // Asking for zero entries with a null list returns just the number of devices.
      if (clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &n) == CL_SUCCESS) devices += n;
    }
  if (devices == 0) GTEST_SKIP() << "no OpenCL device";
  const int w = 32, h = 16;
  const auto rgba = Picture(w, h, 6);
  struct Row {
    uint8_t first, second;
    uint32_t kind;
    int device;  // index of the chosen device, -1 none
  };
  // Kind 2 wins over kind 1, on one device (3 gives 2) as well as across devices (1 and 2 choose
  // the second). Between equal devices the first one asked is kept, as the row 1, 1 shows. With no
  // capability at all the kind is 0 and the device null.
  std::vector<Row> rows = {{0, 0, 0, -1}, {1, 0, 1, 0}, {3, 0, 2, 0}, {2, 0, 2, 0}};
  if (devices > 1) rows.insert(rows.end(), {{1, 2, 2, 1}, {0, 1, 1, 1}, {1, 1, 1, 0}});
  for (const Row& r : rows) {
    // The reset also empties the double's device list, so capabilities[0] again belongs to the
    // first device asked in this round.
    ResetDouble();
    Control()->capabilities[0] = r.first;
    Control()->capabilities[1] = r.second;
    Codec c(kSonyXOCN, w, h, rawout::kBG64);
    Frame out(size_t(w) * h * 8);
    ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
    const SonyDoubleControl& d = *Control();
    EXPECT_EQ(d.settings.device_kind, r.kind) << int(r.first) << int(r.second);
    EXPECT_EQ(d.settings.opencl_device, r.device < 0 ? nullptr : d.devices[r.device]);
    EXPECT_GE(d.device_count, 1);
  }
}

TEST_F(SonyRaw, HdModesAndScale) {
  struct Row {
    uint32_t hd_mode, decode_mode;
    double scale;
  };
  // Modes 0 and 1 share a decode mode and differ only in scale, 32/27 against 1. The unknown mode
  // 9 behaves like 0.
  const Row rows[] = {{0, 0x7210, 32.0 / 27.0}, {1, 0x7210, 1.0}, {2, 0x7200, 1.0}, {3, 0x7240, 1.0}, {9, 0x7210, 32.0 / 27.0}};
  const auto rgba = Picture(1920, 1080, 7);
  for (const Row& r : rows) {
    config_.Set("HD1080Mode", r.hd_mode);
    Codec c(kSonyXOCN, 4096, 2160, 0);
    // HD output overrides the opened size: the codec was opened at 4096x2160 but sets the library
    // up for 1920x1080. The frame must carry that size as well, since the double refuses a header
    // that differs from the initialised raster.
    codecSetColorSpace(c.c, 0x41566430u);
    Frame out(1920 * 1080 * 4);
    ASSERT_EQ(Develop(c, rgba, 1920, 1080, &out), 0u) << r.hd_mode;
    EXPECT_EQ(Control()->settings.decode_mode, r.decode_mode);
    EXPECT_EQ(Control()->settings.width, 1920u);
    EXPECT_EQ(Control()->settings.height, 1080u);
    EXPECT_DOUBLE_EQ(c.sony()->output_scale(), r.scale);
    EXPECT_EQ(codecGetItem(c.c, MV_ITEM_WIDTH, 0), 1920u);
    EXPECT_EQ(codecGetItem(c.c, MV_ITEM_HEIGHT, 0), 1080u);
    EXPECT_EQ(out.frame.data_length, 1920u * 1080 * 4);
  }
}

// Every host format from the double's picture of a natural image.
TEST_F(SonyRaw, OutputsAgainstReferences) {
  const int w = 1280, h = 72;
  const auto rgba = Picture(w, h, 11);
  const size_t pixels = size_t(w) * h;
  // Opens a new codec for each format, with a destination of exactly the size the format needs. It
  // uses EXPECT because the ASSERT macros return without a value and cannot stand in a lambda that
  // returns one.
  auto develop = [&](uint32_t format, size_t bytes) {
    Codec c(kSonyXOCN, w, h, format);
    EXPECT_NE(c.sony(), nullptr);
    auto out = std::make_unique<Frame>(bytes);
    EXPECT_EQ(Develop(c, rgba, w, h, out.get()), 0u) << std::hex << format;
    EXPECT_EQ(out->frame.data_length, bytes) << std::hex << format;
    EXPECT_EQ(out->frame.flags & MV_FRAME_AFTER_CONVERT_SET, MV_FRAME_AFTER_CONVERT_SET);
    return out;
  };
  {
    auto out = develop(rawout::kBG64, pixels * 8);
    // The double hands the 16-bit picture back unchanged, so this format has to match byte for
    // byte.
    EXPECT_EQ(std::memcmp(out->bytes.data(), rgba.data(), pixels * 8), 0);
  }
  {
    // Rows of ceil(w / 48) x 128 bytes: 3456 at 1280.
    const size_t pitch = 3456;
    auto out = develop(rawout::kV210, pitch * h);
    const int worst = rawtest::V210AgainstFfmpeg(out->bytes.data(), pitch * h, rgba.data(), w, h);
    // The lower bound matters: a negative result would slip through the upper one.
    EXPECT_GE(worst, 0);
    EXPECT_LE(worst, 2);
  }
  {
    auto out = develop(rawout::kYuv2, pixels * 2);
    EXPECT_LE(rawtest::Yuv2AgainstSwscale(out->bytes.data(), rgba.data(), w, h), 1);
  }
  {
    auto out = develop(rawout::kRG48, pixels * 6);
    const auto ref = rawtest::Rg48Reference(rgba.data(), pixels);
    EXPECT_EQ(std::memcmp(out->bytes.data(), ref.data(), pixels * 6), 0);
  }
  {
    auto out = develop(0x41436374u, pixels * 8);
    // Float outputs are compared in units in the last place, so the tolerance of 1 scales with the
    // size of each value.
    EXPECT_LE(rawtest::AcesUlps(out->bytes.data(), rgba.data(), pixels), 1);
  }
  {
    auto out = develop(rawout::kFl16, pixels * 8);
    EXPECT_LE(rawtest::Fl16Ulps(out->bytes.data(), rgba.data(), pixels), 1);
  }
}

TEST_F(SonyRaw, BgraThroughTheTables) {
  const int w = 96, h = 40;
  const auto rgba = Picture(w, h, 12);
  for (uint32_t slog : {0u, 1u}) {
    config_.Set("SLogLut", slog);
    config_.Set("ToneCurve", 1);
    Codec c(kSonyXOCN, w, h, 0);
    Frame out(size_t(w) * h * 4);
    ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
    ASSERT_EQ(out.frame.data_length, uint32_t(w * h * 4));
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
      for (int k = 0; k < 4; ++k) {
        // The output order is B, G, R, A and the source R, G, B, A, so the first three channels
        // are mirrored by 2 - k and alpha keeps its place.
        const double v = rgba[4 * i + (k == 3 ? 3 : 2 - k)] / 65535.0;
        // ToneCurve 1 applies the power 1/2.2 to colour but not to alpha, and SLogLut 1 leaves it
        // out. A colour sample of 32768 therefore expects 186 without SLogLut and 128 with it.
        const double y = k == 3 || slog ? v : std::pow(v, 1 / 2.2);
        worst = std::max(worst, std::abs(int(out.bytes[4 * i + k]) - int(std::lround(y * 255))));
      }
    EXPECT_LE(worst, 1) << slog;
  }
}

TEST_F(SonyRaw, ScaledHdPathResizesTheShownWindow) {
  // With SLogLut on, no tone curve is applied, so the reference needs nothing but the reduction to
  // 8 bits and the resize.
  config_.Set("SLogLut", 1);
  config_.Set("HD1080Mode", 0);
  const int w = 1920, h = 1080;
  const auto rgba = Picture(w, h, 13);
  Codec c(kSonyXOCN, 4096, 2160, 0x41566430u);
  Frame out(size_t(w) * h * 4);
  ASSERT_EQ(Develop(c, rgba, w, h, &out), 0u);
  ASSERT_EQ(out.frame.data_length, uint32_t(w * h * 4));
  uint32_t x0 = 0, window = 0;
  CSonyRawCodec::ScaledWindow(w, 32.0 / 27.0, &x0, &window);
  // The window is 1920 / (32/27) = 1620 columns wide. It starts at 1920 - 1620 = 300, so it is not
  // centred but reaches the last column.
  EXPECT_EQ(x0, 300u);
  EXPECT_EQ(window, 1620u);
  // libswscale's fast bilinear resize of the narrowed window, as the reference.
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    // Rounds to the nearest 8-bit value: 65535 gives 255 and 32768 gives 128. The largest sum,
    // 65535 * 255 + 32767, still fits in 32 bits.
    bytes[4 * i] = uint8_t((rgba[4 * i + 2] * 255u + 32767) / 65535);
    bytes[4 * i + 1] = uint8_t((rgba[4 * i + 1] * 255u + 32767) / 65535);
    bytes[4 * i + 2] = uint8_t((rgba[4 * i] * 255u + 32767) / 65535);
    bytes[4 * i + 3] = uint8_t((rgba[4 * i + 3] * 255u + 32767) / 65535);
  }
  SwsContext* ctx = sws_getContext(int(window), h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  std::vector<uint8_t> ref(size_t(w) * h * 4);
  // The pointer starts at the window's first column while the stride stays that of the full row,
  // so the window is resized in place without a copy.
  const uint8_t* in[4] = {bytes.data() + x0 * 4, nullptr, nullptr, nullptr};
  const int in_stride[4] = {w * 4, 0, 0, 0};
  uint8_t* o[4] = {ref.data(), nullptr, nullptr, nullptr};
  const int o_stride[4] = {w * 4, 0, 0, 0};
  sws_scale(ctx, in, in_stride, 0, h, o, o_stride);
  sws_freeContext(ctx);
  EXPECT_LE(mvtest::MaxAbsDiff(out.bytes.data(), ref.data(), ref.size()), 1);
}

TEST_F(SonyRaw, DestinationTooSmallWritesNothing) {
  const int w = 128, h = 16;
  const auto rgba = Picture(w, h, 14);
  struct Row {
    uint32_t format;
    size_t bytes;
  };
  // These are the exact sizes each format needs; the loop offers one byte less. For v210 a width
  // of 128 takes 3 blocks of 48 pixels, hence 384 bytes per row.
  const Row rows[] = {{rawout::kBG64, size_t(w) * h * 8}, {rawout::kRG48, size_t(w) * h * 6},
                      {rawout::kFl16, size_t(w) * h * 8}, {rawout::kV210, 384u * h},
                      {rawout::kYuv2, size_t(w) * h * 2}, {0, size_t(w) * h * 4}};
  for (const Row& r : rows) {
    Codec c(kSonyXOCN, w, h, r.format);
    // The fill value makes a partial write visible: every byte must still be 0xA5 after the
    // refusal.
    Frame out(r.bytes - 1, 0xA5);
    EXPECT_EQ(Develop(c, rgba, w, h, &out), kCodecFail) << std::hex << r.format;
    for (uint8_t b : out.bytes) ASSERT_EQ(b, 0xA5);
  }
}

TEST_F(SonyRaw, LibraryFailuresAreLoggedWithTheirText) {
  const int w = 64, h = 8;
  const auto rgba = Picture(w, h, 15);
  struct Row {
    int step, status;
    const char* line;
    uint32_t result;  // all ones: the library's status is not the result
  };
  // A failing type query is logged but does not stop the conversion, so its result is 0. The other
  // two steps return the library's own status. The three statuses differ, so a result or log line
  // cannot be mistaken for that of another step.
  const Row rows[] = {{kSonyFailBitstreamType, 21, "SonyRAW: Error getBitstreamType - 21\n", 0},
                      {kSonyFailInitialise, 22, "SonyRAW: Error initializing - 22\n", 22},
                      {kSonyFailConvert, 23, "SonyRAW: Error converting - 23\n", 23}};
  for (const Row& r : rows) {
    ResetDouble();
    Control()->fail_step = r.step;
    Control()->fail_status = r.status;
    std::snprintf(Control()->fail_text, sizeof Control()->fail_text, "double says no %d", r.status);
    LogCapture log;
    Codec c(kSonyXOCN, w, h, rawout::kBG64);
    Frame out(size_t(w) * h * 8);
    EXPECT_EQ(Develop(c, rgba, w, h, &out), r.result) << r.step;
    EXPECT_TRUE(log.Has(r.line)) << log.text();
    EXPECT_TRUE(log.Has("double says no " + std::to_string(r.status))) << log.text();
  }
}

TEST_F(SonyRaw, EmptyFrameAndCompressDirectionFail) {
  Codec c(kSonyXOCN, 64, 8, rawout::kBG64);
  // Sixteen bytes are as long as a test header, so the double's length check alone would let this
  // frame pass. The count of created objects at the end shows that both refusals come before the
  // codec asks the library for an object.
  Frame empty(16), out(64 * 8 * 8);
  EXPECT_EQ(codecConvert(c.c, &empty.frame, &out.frame), kCodecFail);
  Codec e(kSonyXOCN, 64, 8, rawout::kBG64, 1);
  ASSERT_NE(e.sony(), nullptr);
  const auto rgba = Picture(64, 8, 16);
  EXPECT_EQ(Develop(e, rgba, 64, 8, &out), kCodecFail);
  EXPECT_EQ(Control()->created, 0);
}

// An exception from the library's close must not leave the codec, and the object must still be
// destroyed: created and destroyed both end at 1.
TEST_F(SonyRaw, ExceptionInCloseIsLoggedAndTheObjectDropped) {
  const auto rgba = Picture(32, 8, 17);
  LogCapture log;
  {
    Codec c(kSonyXOCN, 32, 8, rawout::kBG64);
    Frame out(32 * 8 * 8);
    ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
    // Switched on only after a good conversion, so that the one close that throws is the one made
    // when the codec goes out of scope.
    Control()->throw_in_close = true;
    EXPECT_EQ(codecGetItem(c.c, MV_ITEM_WIDTH, 0), 32u);
  }
  EXPECT_TRUE(log.Has("WARNING(codecSonyRaw): Sony HDCam SR Exception\n")) << log.text();
  EXPECT_EQ(Control()->closed, 1);
  EXPECT_EQ(Control()->created, 1);
  EXPECT_EQ(Control()->destroyed, 1);
}

TEST_F(SonyRaw, CloseDestroysAndTheNextFrameStartsAgain) {
  const auto rgba = Picture(32, 8, 18);
  Codec c(kSonyXOCN, 32, 8, rawout::kBG64);
  Frame out(32 * 8 * 8);
  ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
  ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
  // Two frames share one initialisation; only the conversion count goes up.
  EXPECT_EQ(Control()->initialised, 1);
  EXPECT_EQ(Control()->converted, 2);
  c.c->Close();
  EXPECT_EQ(Control()->closed, 1);
  EXPECT_EQ(Control()->destroyed, 1);
  // After Close the same codec is still usable: the next frame creates and initialises a second
  // library object.
  ASSERT_EQ(Develop(c, rgba, 32, 8, &out), 0u);
  EXPECT_EQ(Control()->created, 2);
  EXPECT_EQ(Control()->initialised, 2);
}

}  // namespace
