// The OpenCL development (debayer modes 4, 5 and 7 on the machine's OpenCL device, pocl's CPU device
// here) against the CPU development of the same frames: every pattern and the V-Log sources, with and
// without a matrix, gains, exposure, gamma and a tone curve, into every RGB output; bottom-up pictures,
// colour-space changes, the image format selection, and every OpenCL failure falling back to the CPU.
#include <gtest/gtest.h>

// Must stand before the OpenCL header, which reads it to decide which version's declarations to
// offer.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "tests/bayer/opencl_support.h"

namespace {

using namespace bayertest;
namespace hooks = bayer_opencl_test;

// One codec stays open with OpenCL for the whole program, so that the kernels are built once.
class KernelAnchor : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = std::make_unique<ConfigScope>(true);
    // Without a platform no codec is opened, and the tests skip themselves.
    if (!HaveOpenCl()) return;
    codec_ = std::make_unique<Codec>(0, F("RGGB"));
  }
  void TearDown() override {
    // The codec goes before the configuration it was opened under, and both go here rather than at
    // program exit.
    codec_.reset();
    config_.reset();
  }

 private:
  std::unique_ptr<ConfigScope> config_;
  std::unique_ptr<Codec> codec_;
};
// Registering from a static initialiser puts the environment in place before the tests run.
// GoogleTest owns the object and deletes it, so nothing here may.
const auto* const kAnchor = ::testing::AddGlobalTestEnvironment(new KernelAnchor);

struct Source {
  const char* name;
  uint32_t fourcc, bits, pattern;
};
// The tests below pick entries by index and write the matching FOURCC out by hand: 0 is RGGB, 1
// BGGR, 2 GRBG and 3 GBRG. New sources belong at the end.
const Source kSources[] = {
    {"RGGB 12-bit", F("RGGB"), 12, 1}, {"BGGR 12-bit", F("BGGR"), 12, 0}, {"GRBG 12-bit", F("GRBG"), 12, 3},
    {"GBRG 12-bit", F("GBRG"), 12, 2}, {"V-Log DBYR", F("DBYR"), 12, 1}, {"V-Log PBYR", F("PBYR"), 12, 1},
    {"rggb 16-bit", F("rggb"), 16, 1},
};

// The V-Log source DBYR shares the big-endian 12-bit packing with the upper-case pattern names;
// PBYR has a DWORD packing of its own.
std::vector<uint8_t> Packed(const Source& s, uint32_t w, uint32_t h, uint32_t seed) {
  const std::vector<uint16_t> m = Mosaic(w, h, s.pattern, s.bits, seed);
  if (s.bits == 16) return PackWords(m, false);
  if (s.fourcc == F("PBYR")) return PackDwordBE12(m);
  return PackBE12(m);
}

const uint32_t kOutputs[] = {0,         F("RG48"), F("RG64"), F("BG64"), F("AB64"), F("AR64"),
                             F("RGBf"), F("BGRf"), F("RG24"), F("BG48"), F("b48r"), F("b64a")};

// The three-channel outputs are named one by one; the rest have four channels of one or two bytes.
// Agree takes the expected length from here, so a new three-channel output needs a line: 64 x 48
// in RG48 is 18432 bytes.
uint32_t BytesPerPixel(uint32_t cs) {
  if (cs == F("RG24")) return 3;
  if (cs == F("RG48") || cs == F("BG48") || cs == F("b48r")) return 6;
  return ChannelsOf(cs).bytes == 2 ? 8 : 4;
}

// The code's bytes in memory spell its name; 0 would print as four NULs, so it is named by the
// layout it stands for.
std::string Name(uint32_t cs) { return cs ? std::string(reinterpret_cast<const char*>(&cs), 4) : "BGRA"; }

// Develops on OpenCL and on the CPU and checks the two agree: the same result and length, nothing
// written past the length, and every channel within the tolerance. Returns the largest difference.
int Agree(const DevelopSetup& setup, const std::vector<uint8_t>& packed, int tolerance, uint32_t flags = 0) {
  // The counter is what proves that the device was used. A frame that quietly fell back would
  // compare the CPU with itself and pass.
  const uint64_t enqueued = hooks::Enqueues();
  const Developed gpu = DevelopWith(true, setup, packed, flags);
  EXPECT_GT(hooks::Enqueues(), enqueued) << "the frame did not go through OpenCL";
  const Developed cpu = DevelopWith(false, setup, packed, flags);
  EXPECT_EQ(gpu.result, 0u);
  EXPECT_EQ(cpu.result, 0u);
  const size_t length = size_t(setup.width) * std::abs(setup.height) * BytesPerPixel(setup.colour_space);
  EXPECT_EQ(gpu.length, length);
  EXPECT_EQ(cpu.length, length);
  for (size_t i = length; i < gpu.bytes.size(); ++i)
    if (gpu.bytes[i] != 0xEE) {
      ADD_FAILURE() << "written past the data length at " << i;
      // One report is enough; an overrun would otherwise add a failure for each byte.
      break;
    }
  size_t where = 0;
  const int worst = LargestDifference(setup.colour_space, gpu, cpu, length, &where);
  EXPECT_LE(worst, tolerance) << "at byte " << where;
  return worst;
}

TEST(BayerOpenCl, ModesPatternsAndOutputsGiveTheCpuPicture) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  for (uint32_t mode : {4u, 5u, 7u})
    for (uint32_t cs : kOutputs) {
      int worst = 0;
      for (const Source& s : kSources)
        for (int variant = 0; variant < 2; ++variant) {
          // The codec takes the 16-bit and half outputs for the Bayer pattern sources only.
          if (cs && (s.fourcc == F("DBYR") || s.fourcc == F("PBYR"))) continue;
          SCOPED_TRACE(std::string(s.name) + " mode " + std::to_string(mode) + " into " + Name(cs) +
                       (variant ? " (gains, gamma, tone curve)" : " (matrix, gains, exposure, gamma, black)"));
          DevelopSetup d = Gamma22Setup(s.fourcc, w, h, cs);
          d.bits = s.bits;
          d.mode = mode;
          if (variant == 0) {
            d.matrix = true;
            d.red_x1000 = 1200;
            d.blue_x1000 = 800;
            d.exposure_x1000 = 250;
            // The black level is in sample units: 64 of 4096 and 1024 of 65536 are the same 1/64
            // of the range.
            d.black = s.bits == 16 ? 1024 : 64;
          } else {
            d.tone = true;
            d.red_x1000 = 1100;
            d.blue_x1000 = 900;
          }
          // In 16-bit outputs the allowance is one step of the source's depth: 65536 >> 12 = 16
          // for 12 bits, 65536 >> 16 = 1 for 16 bits. Byte outputs may differ by 1.
          const int tolerance = ChannelsOf(cs).bytes == 1 ? 1 : int(65536u >> s.bits);
          worst = std::max(worst, Agree(d, Packed(s, w, h, 7 + mode), tolerance));
        }
      std::printf("mode %u into %s: largest difference %d\n", mode, Name(cs).c_str(), worst);
    }
}

TEST(BayerOpenCl, SmallAndOddFramesGiveTheCpuPicture) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  // These frames are so small that much or all of the picture lies at a border. They use 16-bit
  // words because 9 x 7 = 63 samples of 12 bits wouldn't fill whole bytes.
  for (const int* size : {(const int[]){1, 1}, (const int[]){2, 3}, (const int[]){9, 7}, (const int[]){13, 11}})
    for (uint32_t mode : {4u, 5u, 7u}) {
      SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + " mode " + std::to_string(mode));
      DevelopSetup d = Gamma22Setup(F("rggb"), size[0], size[1], F("RG64"));
      d.bits = 16;
      d.mode = mode;
      Agree(d, PackWords(Mosaic(size[0], size[1], 1, 16, 17), false), 1);
    }
}

TEST(BayerOpenCl, BottomUpPicturesInEveryMode) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const std::vector<uint8_t> packed = Packed(kSources[0], w, h, 11);
  for (uint32_t mode : {4u, 5u, 7u})
    for (uint32_t cs : {0u, F("RG48"), F("RG64")}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " into " + Name(cs));
      DevelopSetup d = Gamma22Setup(F("RGGB"), w, h, cs);
      d.mode = mode;
      // Developed while the height is still positive, as the upright reference for the row check.
      const Developed up = DevelopWith(true, d, packed);
      // The flag and the negative height are tried one after the other, not together.
      Agree(d, packed, 16, 1u << 23);  // the source says bottom-up
      d.height = -h;                   // the host asks for it
      Agree(d, packed, 16);
      const Developed down = DevelopWith(true, d, packed);
      const size_t row = size_t(w) * BytesPerPixel(cs);
      // Both pictures come from the device, so the mirrored rows must match exactly; the tolerance
      // is for device against CPU.
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(&up.bytes[y * row], &down.bytes[(h - 1 - y) * row], row)) << "row " << y;
    }
}

TEST(BayerOpenCl, NoMatrixIsTheIdentityAndBg64TakesHalfTheExposure) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const std::vector<uint8_t> packed = Packed(kSources[0], w, h, 5);
  DevelopSetup d = Gamma22Setup(F("RGGB"), w, h, F("RG64"));
  const Developed none = DevelopWith(true, d, packed);
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // This codec is opened by hand and not through DevelopWith, so OpenCL is switched on by hand,
  // before the constructor runs.
  UseOpenCl(true);
  {
    Codec c(0, d.fourcc);
    Configure(c, d);
    // The setup's matrix member is a plain switch, so this particular matrix goes in as an item,
    // by address; the static array stays valid through the conversion.
    c.Set(4138, int64_t(uintptr_t(identity)));
    Frame src(packed), out(none.bytes.size(), 0xEE);
    ASSERT_EQ(0u, c.Convert(src, out));
    EXPECT_EQ(out.bytes, none.bytes);
  }
  // 'BG64' with exposure 1.0 (x 0.5 + 0.5: a factor of 1) is 'RG64' with exposure 0 in B, G, R order.
  d.colour_space = F("BG64");
  d.exposure_x1000 = 1000;
  const Developed bg = DevelopWith(true, d, packed);
  ASSERT_EQ(bg.result, 0u);
  for (int i = 0; i < w * h; ++i) {
    const auto* a = reinterpret_cast<const uint16_t*>(&none.bytes[8 * i]);
    const auto* b = reinterpret_cast<const uint16_t*>(&bg.bytes[8 * i]);
    // Exact equality is asked for, as both frames come from the device and their factors are the
    // same.
    ASSERT_TRUE(a[0] == b[2] && a[1] == b[1] && a[2] == b[0] && a[3] == 65535 && b[3] == 65535) << i;
  }
}

TEST(BayerOpenCl, AColourSpaceChangeBetweenFramesGivesTheNewLayout) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const std::vector<uint8_t> packed = Packed(kSources[1], w, h, 9);
  UseOpenCl(true);
  // One codec serves the whole loop, so anything it prepared for one output has to be replaced
  // when the space changes, also on the way back to the first layout.
  Codec c(0, F("BGGR"));
  DevelopSetup d;
  d.fourcc = F("BGGR");
  d.width = w;
  d.height = h;
  Configure(c, d);
  for (uint32_t cs : {0u, F("RG64"), F("RG48"), F("BGRf"), 0u}) {
    SCOPED_TRACE(Name(cs));
    ASSERT_EQ(0u, codecSetColorSpace(c.get(), cs));
    // Room for the widest output, 8 bytes a pixel; the data length tells how much of it a layout
    // really uses.
    Frame src(packed), out(size_t(w) * h * 8 + 64, 0xEE);
    ASSERT_EQ(0u, c.Convert(src, out));
    d.colour_space = cs;
    const Developed cpu = DevelopWith(false, d, packed);
    ASSERT_EQ(out.frame.data_length, cpu.length);
    Developed gpu;
    gpu.bytes = out.bytes;
    size_t where = 0;
    EXPECT_LE(LargestDifference(cs, gpu, cpu, cpu.length, &where), ChannelsOf(cs).bytes == 1 ? 1 : 16) << where;
  }
}

TEST(BayerOpenCl, ImageFormatSelection) {
  const BayerImageFormat rgba16{CL_RGBA, CL_UNORM_INT16}, bgra16{CL_BGRA, CL_UNORM_INT16},
      argb16{CL_ARGB, CL_UNORM_INT16}, rgba8{CL_RGBA, CL_UNORM_INT8}, bgra8{CL_BGRA, CL_UNORM_INT8},
      argb8{CL_ARGB, CL_UNORM_INT8}, rgbah{CL_RGBA, CL_HALF_FLOAT}, bgrah{CL_BGRA, CL_HALF_FLOAT},
      rgb16{CL_RGB, CL_UNORM_INT16};
  // The list pocl gives, in its order, and the choices (format and arrangement bits).
  const std::vector<BayerImageFormat> pocl = {rgba8, rgba16, rgbah, bgra8, argb8};
  // A case is an output, the formats the device offers, and the choice expected. The same image
  // format can need different arrangements: from ARGB, 'AB64' takes 64 and 'AR64' takes 0.
  struct Case {
    uint32_t output;
    std::vector<BayerImageFormat> list;
    bool found;
    BayerImageFormat format;
    uint32_t arrangement;
  };
  const Case cases[] = {
      // The preferred entries themselves.
      {0, pocl, true, bgra8, 0},
      {F("RG64"), pocl, true, rgba16, 0},
      {F("RGBf"), pocl, true, rgbah, 0},
      {F("BGRf"), {bgrah}, true, bgrah, 0},
      {F("BG64"), {bgra16}, true, bgra16, 0},
      {F("AB64"), {argb16}, true, argb16, 64},
      {F("AR64"), {argb16}, true, argb16, 0},
      {F("RG48"), {rgb16}, true, rgb16, 0},
      // Fallbacks on pocl's list: another order of the output's channel type, the bytes kept in order.
      {F("RG48"), pocl, true, rgba16, 0},
      {F("BG64"), pocl, true, rgba16, 64},
      {F("AB64"), pocl, true, rgba16, 192},
      {F("AR64"), pocl, true, rgba16, 320},
      {F("BGRf"), pocl, true, rgbah, 64},
      {F("AB64"), {bgra16}, true, bgra16, 1024},
      {F("AR64"), {bgra16}, true, bgra16, 512},
      {F("RG64"), {argb16}, true, argb16, 1024},
      {F("BG64"), {argb16}, true, argb16, 512},
      {F("RGBf"), {bgrah}, true, bgrah, 64},
      // The empty list: the preferred format.
      {F("RG48"), {}, true, rgb16, 0},
      {F("AB64"), {}, true, argb16, 64},
      {0, {}, true, bgra8, 0},
      // Nothing of the output's channel type.
      {F("RGBf"), {rgba8, rgba16}, false, {}, 0},
      {F("RG64"), {bgra8}, false, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Name(k.output) + " from " + std::to_string(k.list.size()) + " entries");
    // A plain function of its arguments, so this test needs no device and doesn't skip.
    const BayerFormatChoice got = BayerSelectImageFormat(k.output, k.list.data(), k.list.size());
    EXPECT_EQ(got.found, k.found);
    // When nothing fits, the format and arrangement carry no meaning and aren't compared.
    if (!k.found) continue;
    EXPECT_EQ(got.format.order, k.format.order);
    EXPECT_EQ(got.format.type, k.format.type);
    EXPECT_EQ(got.arrangement, k.arrangement);
  }
}

TEST(BayerOpenCl, FormatListsThroughTheCodec) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const std::vector<uint8_t> packed = Packed(kSources[2], w, h, 3);
  DevelopSetup d = Gamma22Setup(F("GRBG"), w, h);
  // A device listing only 16-bit RGBA: the ARGB outputs through the two arrangements of their own.
  const std::vector<BayerImageFormat> rgba_only = {{CL_RGBA, CL_UNORM_INT16}};
  // The replaced list stays in force until it is set back to null at the end of the test. An
  // ASSERT in between would return early and leave it to the tests that follow, so the checks here
  // are EXPECTs.
  hooks::SetFormatList(&rgba_only);
  for (uint32_t cs : {F("AB64"), F("AR64"), F("BG64"), F("RG48")}) {
    SCOPED_TRACE(Name(cs));
    d.colour_space = cs;
    Agree(d, packed, 16);
  }
  // A device listing nothing: the preferred format, here 3-channel RG48, which pocl cannot make: the
  // frame comes from the CPU.
  const std::vector<BayerImageFormat> none;
  hooks::SetFormatList(&none);
  {
    LogCapture log;
    d.colour_space = F("RG48");
    const Developed gpu = DevelopWith(true, d, packed);
    const Developed cpu = DevelopWith(false, d, packed);
    EXPECT_TRUE(log.Has("clCreateImage2D fail line ")) << log.text();
    // The fallback is the CPU development itself, so no tolerance applies.
    EXPECT_EQ(gpu.bytes, cpu.bytes);
    // A failed attempt must release whatever it had already created.
    EXPECT_EQ(hooks::LiveObjects(), 0);
    d.colour_space = 0;
    // Agree demands an enqueue, so this also shows that the failure before didn't turn OpenCL off
    // for later frames.
    Agree(d, packed, 1);  // BGRA's preferred format is there
  }
  hooks::SetFormatList(nullptr);
}

TEST(BayerOpenCl, EveryFailureFallsBackToTheCpu) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const std::vector<uint8_t> packed = Packed(kSources[3], w, h, 13);
  DevelopSetup d = Gamma22Setup(F("GBRG"), w, h, F("RG64"));
  // index picks the kernel argument or the enqueue that fails, with -1 where no particular one is
  // meant; message is the log text that proves the fault struck.
  struct Case {
    hooks::Fault fault;
    int index;
    uint32_t mode;
    bool tone;
    std::string message;
  };
  // -5 is CL_OUT_OF_RESOURCES; the log prints it signed and as the 32-bit pattern 0xFFFFFFFB.
  std::vector<Case> cases = {
      {hooks::Fault::kArgument, 7, 4, false, "clSetKernelArg 7 fail line "},
      {hooks::Fault::kBuffer, -1, 4, false, "clCreateBuffer fail line "},
      {hooks::Fault::kImage, -1, 5, false, "clCreateImage2D fail line "},
      {hooks::Fault::kEnqueue, -1, 7, false, "Failed to execute kernel (-5 0xFFFFFFFB)! line "},
      {hooks::Fault::kEnqueue, 2, 5, false, "Failed to execute kernel (-5 0xFFFFFFFB)! line "},
      {hooks::Fault::kEnqueue, 1, 4, true, "Failed to execute kernel! line "},  // the tone pass
  };
  // Thirteen more cases, one for each argument from 0 to 12 in mode 7.
  for (int index = 0; index <= 12; ++index)
    cases.push_back({hooks::Fault::kArgument, index, 7, false, "clSetKernelArg " + std::to_string(index) + " fail"});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message + " mode " + std::to_string(k.mode));
    d.mode = k.mode;
    d.tone = k.tone;
    // The CPU reference is made before the log capture and the fault, so neither touches it.
    const Developed cpu = DevelopWith(false, d, packed);
    LogCapture log;
    hooks::InjectFault(k.fault, k.index);
    const Developed got = DevelopWith(true, d, packed);
    // Cleared before the checks, so that the next turn's reference and setup run without a fault.
    hooks::InjectFault(hooks::Fault::kNone);
    // Without this check a fault that never struck could pass, since the device's picture may
    // equal the CPU's.
    EXPECT_TRUE(log.Has(k.message)) << log.text();
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.length, cpu.length);
    EXPECT_EQ(got.bytes, cpu.bytes);
    EXPECT_EQ(hooks::LiveObjects(), 0);
  }
}

TEST(BayerOpenCl, UseOpenClOffNeverEnqueues) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(false);
  const std::vector<uint8_t> packed = Packed(kSources[0], 64, 48, 1);
  const uint64_t before = hooks::Enqueues();
  for (uint32_t mode : {4u, 5u, 7u}) {
    DevelopSetup d;
    d.fourcc = F("RGGB");
    d.width = 64;
    d.height = 48;
    d.mode = mode;
    EXPECT_EQ(DevelopWith(false, d, packed).result, 0u);
  }
  // The same modes raise the counter in the tests above, so an unchanged count means the switch
  // was obeyed.
  EXPECT_EQ(hooks::Enqueues(), before);
}

}  // namespace
