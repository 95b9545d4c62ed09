// NvEncoder / NvEncoderCuda over the simulated driver: the driver's loading (and its absence), encoding
// natural-looking frames into H.264 and HEVC 8/10-bit streams that libavcodec decodes, the lock records,
// sequence parameters, SEI, IDR forcing, output delay, the driver's refusals, and every resource released.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/nvidia/nv_encoder.h"
#include "platform/nvidia/nv_loader.h"
#include "platform/os_module.h"
#include "tests/nvidia/sim/sim_access.h"
#include "tests/nvidia/sim/sim_control.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

// Reads the run's mode from the environment, so the same binary serves both a run without the
// driver and a run with the simulator. With the variable unset, or holding another word, the
// result is false and the simulator is expected.
bool ExpectMissing() {
  const char* e = std::getenv("MVTEST_NV_EXPECT");
  return e && std::string(e) == "missing";
}

// The simulator's controls, through the same files the layer loaded.
struct Sim : mvtest::NvSim {
  Sim() : NvSim(kEncode) {}
};

TEST(NvidiaDriver, MissingDriverIsReportedAndNothingIsLoaded) {
  if (!ExpectMissing()) GTEST_SKIP() << "the simulated driver is on this run's module path";
  // A null handle means the system has no CUDA library, which is the state this test needs. A
  // handle that does open is closed again before the skip, so the probe leaves no extra reference
  // on the library.
  if (void* system = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL)) {
    dlclose(system);
    GTEST_SKIP() << "this machine has NVIDIA's driver installed";
  }
  std::string why;
  std::shared_ptr<NvDriver> driver = NvDriver::Load(&why);
  EXPECT_EQ(driver, nullptr);
  // The message has to name the library file that could not be loaded, so a user can tell a
  // missing driver from another failure.
  EXPECT_NE(why.find("libcuda.so.1"), std::string::npos) << why;
  // Loading twice more leaves nothing behind (ASan's leak check covers the loader's tables).
  EXPECT_EQ(NvDriver::Load(nullptr), nullptr);
}

TEST(NvidiaDriver, NeverFoundInTheWorkingFolderOrByRelativePath) {
  // The simulator's folder as the working folder, and as a relative module path: neither is searched.
  char old[4096];
  // The working folder belongs to the whole process, so it is remembered here and put back before
  // the results are checked.
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  const std::string dir = MVTEST_NV_SIM_DIR;
  const char* saved = std::getenv("MIROVANE_MODULE_PATH");
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned. Without the copy, the restore further down could read freed memory.
  const std::string keep = saved ? saved : "";
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // While the process stands in the simulator's folder, "." leads straight to the libraries. A
  // null result therefore shows that the relative entry was refused, not that the files were
  // absent.
  setenv("MIROVANE_MODULE_PATH", ".", 1);
  std::string why;
  std::shared_ptr<NvDriver> fromCwd = NvDriver::Load(&why);
  ASSERT_EQ(chdir((dir + "/..").c_str()), 0);
  setenv("MIROVANE_MODULE_PATH", "driver", 1);
  std::shared_ptr<NvDriver> fromRelative = NvDriver::Load(&why);
  ASSERT_EQ(chdir(old), 0);
  // An unset variable and an empty one are different states for later tests in this process, so
  // the original state is restored exactly: set back if it existed, removed if it did not.
  if (saved) {
    setenv("MIROVANE_MODULE_PATH", keep.c_str(), 1);
  } else {
    unsetenv("MIROVANE_MODULE_PATH");
  }
  EXPECT_EQ(fromCwd, nullptr);
  EXPECT_EQ(fromRelative, nullptr);
}

// Shared ground for the simulator tests: SetUp gives one simulated device, a loaded driver and a
// CUDA context that is not current on the thread. TearDown then requires the simulator's counts of
// live objects to be zero, so a test that leaks a session, mapping or allocation fails even if its
// own checks pass.
class NvidiaSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but GoogleTest still calls TearDown, which
    // is why TearDown has to cope with a null driver_.
    if (ExpectMissing()) GTEST_SKIP() << "no driver on this run's module path";
    ASSERT_TRUE(sim_.ok()) << "simulated driver not found on the module path";
    // The device count is set before cuInit, since with no devices cuInit answers
    // CUDA_ERROR_NO_DEVICE.
    sim_.setup(1, "Simulated GPU");
    std::string why;
    driver_ = NvDriver::Load(&why);
    ASSERT_NE(driver_, nullptr) << why;
    const CudaFunctions& cu = driver_->cuda();
    ASSERT_EQ(cu.cuInit(0), CUDA_SUCCESS);
    CUdevice dev;
    ASSERT_EQ(cu.cuDeviceGet(&dev, 0), CUDA_SUCCESS);
    ASSERT_EQ(cu.cuCtxCreate(&ctx_, 0, dev), CUDA_SUCCESS);
    // cuCtxCreate leaves the new context current on the calling thread. Popping it makes the
    // encoder bring the context in for its own calls, and lets TearDown demand a stack depth of
    // zero.
    CUcontext popped;
    ASSERT_EQ(cu.cuCtxPopCurrent(&popped), CUDA_SUCCESS);
  }
  void TearDown() override {
    // Reached with no driver when SetUp skipped or stopped early; there is then nothing to destroy
    // or count.
    if (!driver_) return;
    if (ctx_) {
      // The context goes first because the counters below are expected to show no live context.
      // Encoders made in a test body are locals, so their destructors have already run by now.
      EXPECT_EQ(driver_->cuda().cuCtxDestroy(ctx_), CUDA_SUCCESS);
    }
    MvSimCudaCounters c{};
    sim_.cudaCounters(&c);
    EXPECT_EQ(c.liveContexts, 0);
    EXPECT_EQ(c.liveAllocations, 0);
    EXPECT_EQ(c.stackDepth, 0);
    MvSimNvencCounters n{};
    sim_.nvencCounters(&n);
    EXPECT_EQ(n.liveSessions, 0);
    EXPECT_EQ(n.liveRegistrations, 0);
    EXPECT_EQ(n.liveMappings, 0);
    EXPECT_EQ(n.liveBitstreams, 0);
    EXPECT_EQ(n.liveInputBuffers, 0);
    EXPECT_EQ(n.lockedBitstreams, 0);
    // Back to no devices, so the next test starts from its own setup and not from this one's.
    sim_.setup(0, nullptr);
  }

  Sim sim_;
  std::shared_ptr<NvDriver> driver_;
  CUcontext ctx_ = nullptr;
};

// A natural-looking picture in the buffer format's layout (planes one after another, no padding).
std::vector<uint8_t> MakeFrame(NV_ENC_BUFFER_FORMAT format, int w, int h, int index) {
  // Only index changes between the frames of a test, so consecutive frames belong to one sequence
  // and a mixed-up order can be noticed.
  std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(w, h, 7, index);
  const bool ten = NvIsTenBit(format);
  // Chroma is halved in both directions, rounded up. For 352x288 this gives 176x144.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<double> Y(static_cast<size_t>(w) * h), U(static_cast<size_t>(cw) * ch, 0), V(U.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = (static_cast<size_t>(y) * w + x) * 3;
      const double r = rgb[i] / 65535.0, g = rgb[i + 1] / 65535.0, b = rgb[i + 2] / 65535.0;
      // BT.709 weights, scaled to limited range. Black gives 0.0625, which becomes 16 in 8 bits
      // and 64 in 10 bits; white gives 0.9215, which becomes 235 in 8 bits.
      Y[static_cast<size_t>(y) * w + x] = 0.0625 + 0.859 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
      const size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
      // Each pixel adds a quarter of its chroma to the sample of its 2x2 block, so the block ends
      // up averaged. The sizes used here are even, so four pixels reach each sample. Grey has no
      // colour difference and lands on 0.5, which is 128 in 8 bits and 512 in 10 bits.
      U[c] += 0.25 * (0.5 + 0.878 * (-0.1146 * r - 0.3854 * g + 0.5 * b));
      V[c] += 0.25 * (0.5 + 0.878 * (0.5 * r - 0.4542 * g - 0.0458 * b));
    }
  const uint32_t bps = ten ? 2 : 1;
  std::vector<uint8_t> out(NvFrameSize(format, static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
  // Writes one sample at a byte offset, not a sample index; callers multiply by bps themselves.
  auto put = [&](size_t offset, double v) {
    if (ten) {
      // Ten-bit samples sit in the upper bits of a 16-bit word with the low six bits zero: 512 is
      // stored as 32768. Luma() shifts back by the same six bits.
      uint16_t s = static_cast<uint16_t>(static_cast<int>(v * 1023 + 0.5) << 6);
      std::memcpy(&out[offset], &s, 2);
    } else {
      out[offset] = static_cast<uint8_t>(v * 255 + 0.5);
    }
  };
  const size_t pitch = static_cast<size_t>(w) * bps;
  for (size_t i = 0; i < Y.size(); ++i) put(i * bps, Y[i]);
  // Chroma begins right after the last luma row: for 8-bit 352x288 that is byte 101376.
  const size_t chroma = pitch * h;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const size_t c = static_cast<size_t>(y) * cw + x;
      if (format == NV_ENC_BUFFER_FORMAT_YV12 || format == NV_ENC_BUFFER_FORMAT_IYUV) {
        const size_t plane = static_cast<size_t>(cw) * ch;
        // The two planar formats differ only in which chroma plane comes first. For 352x288 a
        // plane holds 25344 bytes, so YV12 has V at 101376 and U at 126720, and IYUV has them the
        // other way round.
        const bool yv12 = format == NV_ENC_BUFFER_FORMAT_YV12;
        put(chroma + (yv12 ? plane : 0) + c, U[c]);
        put(chroma + (yv12 ? 0 : plane) + c, V[c]);
      } else {
        // The semi-planar formats interleave the pair: U at even sample positions and V at odd
        // ones. A chroma row is as long as a luma row because half as many positions hold two
        // samples each.
        put(chroma + static_cast<size_t>(y) * pitch + 2 * x * bps, U[c]);
        put(chroma + static_cast<size_t>(y) * pitch + (2 * x + 1) * bps, V[c]);
      }
    }
  return out;
}

// The source's luma as 16-bit samples of the decoder's scale.
std::vector<uint16_t> Luma(const std::vector<uint8_t>& frame, NV_ENC_BUFFER_FORMAT format, int w, int h) {
  std::vector<uint16_t> y(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < y.size(); ++i) {
    // Undoes the shift made in MakeFrame, so the result runs from 0 to 1023 like the decoder's
    // 10-bit output; 8-bit samples are widened unchanged.
    if (NvIsTenBit(format)) {
      uint16_t s;
      std::memcpy(&s, &frame[2 * i], 2);
      y[i] = static_cast<uint16_t>(s >> 6);
    } else {
      y[i] = frame[i];
    }
  }
  return y;
}

// One row of the encoding table. Both delay and pInterval postpone output, in different ways:
// delay is handed to the encoder's constructor, while pInterval is set in the driver's
// configuration.
struct EncodeCase {
  const char* name;
  bool hevc;
  NV_ENC_BUFFER_FORMAT format;
  int frames;
  uint32_t delay;
  int pInterval;  // the driver holds pInterval - 1 pictures
};
// GoogleTest finds this by argument lookup and prints the case's name in failures in place of the
// struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class NvidiaEncode : public NvidiaSim, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(NvidiaEncode, DecodesCleanlyWithEveryFrameAndItsRecord) {
  const EncodeCase& c = GetParam();
  const int w = 352, h = 288;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<NV_ENC_LOCK_BITSTREAM> records;
  std::vector<uint8_t> seq;
  std::vector<std::vector<uint8_t>> sources;
  {
    NvEncoderCuda enc(driver_, ctx_, w, h, c.format, c.delay);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    // The configuration has to be attached before the defaults are requested, because
    // CreateDefaultEncoderParams fills it through this pointer. The version checks below confirm
    // that it did.
    init.encodeConfig = &config;
    enc.CreateDefaultEncoderParams(&init, c.hevc ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID,
                                   NV_ENC_PRESET_P4_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY);
    // Compared with literal words, so a change in the way the versions are composed shows up here
    // even if the encoder and its header still agree with each other.
    EXPECT_EQ(init.version, 0xF005000Bu);
    EXPECT_EQ(config.version, 0xF007000Bu);
    EXPECT_EQ(config.rcParams.version, 0x7001000Bu);
    // GOP length and IDR period are kept equal, so a key picture falls on frames 0 and 8 and
    // nowhere else in these short runs. The type checks after decoding rely on this.
    config.gopLength = 8;
    config.frameIntervalP = c.pInterval;
    if (c.hevc) config.encodeCodecConfig.hevcConfig.idrPeriod = 8;
    else config.encodeCodecConfig.h264Config.idrPeriod = 8;
    // Constant QP takes rate control out of the picture, so the quality limit below does not
    // depend on a bit budget. The three values are for P, B and intra pictures, in that order.
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
    config.rcParams.constQP = {22, 24, 26};
    init.frameRateNum = 25;
    enc.CreateEncoder(&init);
    // The test sets no bit depth itself. Reading back what the driver accepted proves that the
    // depth was derived from the 10-bit buffer format: 2 above 8.
    if (NvIsTenBit(c.format)) {
      NV_ENC_CONFIG accepted{};
      ASSERT_EQ(sim_.lastInit(nullptr, &accepted), 1);
      EXPECT_EQ(accepted.encodeCodecConfig.hevcConfig.pixelBitDepthMinus8, 2u);
    }
    // Kept across iterations, because the total changes only on frames that complete a group of
    // pInterval and must stay put in between.
    size_t expected = 0;
    for (int i = 0; i < c.frames; ++i) {
      sources.push_back(MakeFrame(c.format, w, h, i));
      enc.CopyToDeviceFrame(sources.back().data(), 0);
      NV_ENC_PIC_PARAMS pic{};
      // Time stamps start away from zero and step by 3600, so they cannot be confused with the
      // frame index when the records are compared.
      pic.inputTimeStamp = 1000 + 3600 * static_cast<uint64_t>(i);
      pic.frameIdx = static_cast<uint32_t>(i);
      std::vector<std::vector<uint8_t>> got;
      std::vector<NV_ENC_LOCK_BITSTREAM> recs;
      enc.EncodeFrame(got, &pic, &recs);
      ASSERT_EQ(got.size(), recs.size());
      // Nothing while the driver holds pictures; then all but the extra output delay's newest.
      if ((i + 1) % c.pInterval == 0) expected = i + 1 > static_cast<int>(c.delay) ? i + 1 - c.delay : 0;
      EXPECT_EQ(packets.size() + got.size(), expected) << i;
      for (size_t k = 0; k < got.size(); ++k) {
        packets.push_back(got[k]);
        records.push_back(recs[k]);
      }
    }
    std::vector<std::vector<uint8_t>> tail;
    std::vector<NV_ENC_LOCK_BITSTREAM> tailRecs;
    // Flushes what the driver and the output delay still hold. In the hevc_p010 case that is four
    // packets: three for the delay and the tenth frame, whose group of three was never completed.
    enc.EndEncode(tail, &tailRecs);
    for (size_t k = 0; k < tail.size(); ++k) {
      packets.push_back(tail[k]);
      records.push_back(tailRecs[k]);
    }
    // The parameter sets are asked for while the session is still open, so this has to come before
    // DestroyEncoder.
    enc.GetSequenceParams(seq);
    // The destructor still runs at the closing brace, so destroying twice must be harmless;
    // TearDown's counters check the result.
    enc.DestroyEncoder();
  }
  ASSERT_EQ(packets.size(), static_cast<size_t>(c.frames));
  ASSERT_FALSE(seq.empty());
  // The first packet starts with the sequence's parameter sets, exactly as GetSequenceParams gives them.
  ASSERT_GE(packets[0].size(), seq.size());
  EXPECT_TRUE(std::equal(seq.begin(), seq.end(), packets[0].begin()));

  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(c.hevc ? "hevc" : "h264", packets);
  ASSERT_TRUE(r.clean()) << r.error << (r.log.empty() ? "" : r.log[0]);
  ASSERT_EQ(r.frames.size(), static_cast<size_t>(c.frames));
  // One index serves sources, packets, records and decoded frames alike. That holds because the
  // pictures are IDR or P only, even with an interval above 1, so coding order equals display
  // order.
  for (int i = 0; i < c.frames; ++i) {
    const mvtest::AvDecodedFrame& f = r.frames[static_cast<size_t>(i)];
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.depth, NvIsTenBit(c.format) ? 10 : 8);
    EXPECT_EQ(records[static_cast<size_t>(i)].version, kMvNvLockBitstreamVer);
    EXPECT_EQ(records[static_cast<size_t>(i)].outputTimeStamp, 1000 + 3600 * static_cast<uint64_t>(i));
    EXPECT_EQ(records[static_cast<size_t>(i)].frameIdx, static_cast<uint32_t>(i));
    EXPECT_EQ(records[static_cast<size_t>(i)].bitstreamSizeInBytes, packets[static_cast<size_t>(i)].size());
    const NV_ENC_PIC_TYPE t = records[static_cast<size_t>(i)].pictureType;
    const bool idr = i % 8 == 0;
    EXPECT_EQ(t, idr ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P) << i;
    EXPECT_EQ(f.pictureType, idr ? 'I' : 'P') << i;
    EXPECT_EQ(f.keyFrame, idr) << i;
    // The picture is the one given, in its own layout (a swapped or misplaced plane fails this).
    std::vector<uint16_t> src = Luma(sources[static_cast<size_t>(i)], c.format, w, h);
    const double peak = NvIsTenBit(c.format) ? 1023.0 : 255.0;
    // 30 dB at a peak of 255 allows a root mean square error of about 8 levels, and about 32
    // levels at 1023. That is loose enough for the chosen QP, while a wrong or shifted picture
    // misses it.
    EXPECT_GT(mvtest::Psnr16(src.data(), f.plane[0].data(), src.size(), peak), 30.0) << i;
    double ue = 0;
    const std::vector<uint8_t>& frame = sources[static_cast<size_t>(i)];
    // Chroma: the first U sample of the source against the decoded one.
    const size_t lumaBytes = static_cast<size_t>(w) * h * NvBytesPerSample(c.format);
    int u0;
    // Finds the first U sample in each layout. YV12 stores V first, so U starts a whole chroma
    // plane later, at 101376 + 25344 = 126720 for this size; IYUV and NV12 have it directly after
    // the luma, as does the 10-bit format, in two little-endian bytes.
    if (c.format == NV_ENC_BUFFER_FORMAT_YV12) u0 = frame[lumaBytes + static_cast<size_t>(w / 2) * (h / 2)];
    else if (c.format == NV_ENC_BUFFER_FORMAT_IYUV || c.format == NV_ENC_BUFFER_FORMAT_NV12) u0 = frame[lumaBytes];
    else u0 = (frame[lumaBytes] | frame[lumaBytes + 1] << 8) >> 6;
    ue = std::abs(u0 - static_cast<int>(f.plane[1][0]));
    // The tolerance is a sixteenth of the range: up to 15 levels in 8 bits and 63 in 10 bits. It
    // leaves room for quantisation at this QP.
    EXPECT_LT(ue, peak / 16) << i;
  }
}

// The rows mix codec, layout, delay and interval. The nodelay row returns each packet from its own
// call, while hevc_iyuv and hevc_p010 end in the middle of a group, so their last frame appears
// only through EndEncode.
INSTANTIATE_TEST_SUITE_P(
    Formats, NvidiaEncode,
    ::testing::Values(EncodeCase{"h264_yv12", false, NV_ENC_BUFFER_FORMAT_YV12, 12, 3, 3},
                      EncodeCase{"h264_nv12_nodelay", false, NV_ENC_BUFFER_FORMAT_NV12, 10, 0, 1},
                      EncodeCase{"hevc_yv12", true, NV_ENC_BUFFER_FORMAT_YV12, 10, 3, 1},
                      EncodeCase{"hevc_iyuv", true, NV_ENC_BUFFER_FORMAT_IYUV, 9, 1, 2},
                      EncodeCase{"hevc_p010", true, NV_ENC_BUFFER_FORMAT_YUV420_10BIT, 10, 3, 3}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });


// ---- refusals ----

struct Refusal {
  const char* name;
  bool hevc;
  NV_ENC_BUFFER_FORMAT format;
  // A plain function pointer is enough, since the table's lambdas capture nothing. Each one spoils
  // settings that were valid before it ran.
  void (*change)(NV_ENC_INITIALIZE_PARAMS&, NV_ENC_CONFIG&);
  int code;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class NvidiaRefusal : public NvidiaSim, public ::testing::WithParamInterface<Refusal> {};

TEST_P(NvidiaRefusal, DriverCodeBecomesTheException) {
  const Refusal& r = GetParam();
  // The constructor opens a session but does not configure it, so even an unsuitable buffer format
  // gets this far and is refused in CreateEncoder.
  NvEncoderCuda enc(driver_, ctx_, 352, 288, r.format, 3);
  NV_ENC_INITIALIZE_PARAMS init{};
  NV_ENC_CONFIG config{};
  init.encodeConfig = &config;
  enc.CreateDefaultEncoderParams(&init, r.hevc ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID,
                                 NV_ENC_PRESET_P4_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY);
  // Runs after the defaults are filled in; called earlier, its change would be overwritten and the
  // driver would accept the session.
  r.change(init, config);
  try {
    enc.CreateEncoder(&init);
    // Reached only if nothing was thrown. The explicit try block is needed because the code inside
    // the exception matters, not just its type.
    ADD_FAILURE() << "accepted";
  } catch (const NVENCException& e) {
    // The driver's status has to arrive unchanged, so a caller can tell a version mismatch from a
    // bad parameter. TearDown then checks that the refused session left nothing alive.
    EXPECT_EQ(e.getErrorCode(), r.code) << e.what();
    EXPECT_FALSE(e.getErrorString().empty());
  }
}

using IP = NV_ENC_INITIALIZE_PARAMS;
using CF = NV_ENC_CONFIG;
// Each row aims at one check. height_too_large raises maxEncodeHeight as well, so the size limit
// is met and not the rule that above_max_size tests with 176 against a width of 352.
// h264_10bit_input changes nothing because its fault is the format given to the constructor, and
// unknown_codec passes a preset's GUID, well formed but no codec.
INSTANTIATE_TEST_SUITE_P(
    Table, NvidiaRefusal,
    ::testing::Values(
        Refusal{"init_version_12", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.version = (i.version & ~0xFFu) | 12u; }, NV_ENC_ERR_INVALID_VERSION},
        Refusal{"init_struct_version", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.version = MvNvencStructVersion(4) | (1u << 31); }, NV_ENC_ERR_INVALID_VERSION},
        Refusal{"config_version", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.version = MvNvencStructVersion(6) | (1u << 31); }, NV_ENC_ERR_INVALID_VERSION},
        Refusal{"rc_version", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.rcParams.version = 0x7001000Cu; }, NV_ENC_ERR_INVALID_VERSION},
        Refusal{"width_zero", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.encodeWidth = 0; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"height_too_large", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.encodeHeight = i.maxEncodeHeight = 8192; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"above_max_size", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.maxEncodeWidth = 176; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"frame_rate_den_zero", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.frameRateDen = 0; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"h264_10bit_format", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.bufferFormat = NV_ENC_BUFFER_FORMAT_YUV420_10BIT; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"h264_10bit_input", false, NV_ENC_BUFFER_FORMAT_YUV420_10BIT, [](IP&, CF&) {}, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"hevc_main_at_10bit", true, NV_ENC_BUFFER_FORMAT_YUV420_10BIT, [](IP&, CF& c) { c.profileGUID = NV_ENC_HEVC_PROFILE_MAIN_GUID; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"h264_with_hevc_profile", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.profileGUID = NV_ENC_HEVC_PROFILE_MAIN_GUID; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"hevc_depth_9", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = 1; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"rc_mode_unknown", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.rcParams.rateControlMode = static_cast<NV_ENC_PARAMS_RC_MODE>(7); }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"average_above_max", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR; c.rcParams.averageBitRate = 8000000; c.rcParams.maxBitRate = 4000000; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"vbv_delay_above_size", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.rcParams.vbvBufferSize = 1000; c.rcParams.vbvInitialDelay = 2000; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"gop_zero", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.gopLength = 0; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"p_interval_9", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.frameIntervalP = 9; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"idr_period_zero", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.encodeCodecConfig.h264Config.idrPeriod = 0; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"slice_mode_5", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.encodeCodecConfig.h264Config.sliceMode = 5; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"slice_count_zero", true, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.encodeCodecConfig.hevcConfig.sliceMode = 3; c.encodeCodecConfig.hevcConfig.sliceModeData = 0; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"slice_count_33", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP&, CF& c) { c.encodeCodecConfig.h264Config.sliceMode = 3; c.encodeCodecConfig.h264Config.sliceModeData = 33; }, NV_ENC_ERR_INVALID_PARAM},
        Refusal{"unknown_codec", false, NV_ENC_BUFFER_FORMAT_YV12, [](IP& i, CF&) { i.encodeGUID = NV_ENC_PRESET_P1_GUID; }, NV_ENC_ERR_INVALID_PARAM}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(NvidiaSim, CudaAndSessionFailuresRaiseAndReleaseEverything) {
  // A device allocation failing in the middle of the ring.
  {
    NvEncoderCuda enc(driver_, ctx_, 352, 288, NV_ENC_BUFFER_FORMAT_NV12, 3);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    init.encodeConfig = &config;
    enc.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_LOW_LATENCY);
    // Armed after the defaults are ready, so the failure strikes inside CreateEncoder, when the
    // session is already open and has to be released again.
    sim_.cudaFail("cuMemAllocPitch_v2", 2);
    try {
      enc.CreateEncoder(&init);
      ADD_FAILURE() << "accepted";
    } catch (const NVENCException& e) {
      // A CUDA failure travels in the same exception type as an encoder failure, carrying CUDA's
      // own number. Here 2 is CUDA_ERROR_OUT_OF_MEMORY, and the text has to name it because NVENC
      // numbers its errors differently.
      EXPECT_EQ(e.getErrorCode(), 2);
      EXPECT_NE(std::string(e.what()).find("CUDA_ERROR_OUT_OF_MEMORY"), std::string::npos) << e.what();
    }
  }
  // The session refused outright.
  sim_.nvencFail("nvEncOpenEncodeSessionEx", NV_ENC_ERR_OUT_OF_MEMORY);
  // The constructor itself throws, so no destructor will run for this object and it must release
  // whatever it had acquired. The injected failure is used up by this call: the next encoder opens
  // normally.
  EXPECT_THROW(NvEncoderCuda(driver_, ctx_, 352, 288, NV_ENC_BUFFER_FORMAT_NV12, 3), NVENCException);
  // A picture refused by the driver unmaps its frame and raises.
  {
    NvEncoderCuda enc(driver_, ctx_, 352, 288, NV_ENC_BUFFER_FORMAT_NV12, 0);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    init.encodeConfig = &config;
    enc.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_HEVC_GUID, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_LOW_LATENCY);
    enc.CreateEncoder(&init);
    std::vector<uint8_t> frame = MakeFrame(NV_ENC_BUFFER_FORMAT_NV12, 352, 288, 0);
    enc.CopyToDeviceFrame(frame.data(), 0);
    std::vector<std::vector<uint8_t>> packets;
    // Set only now, so that creation and the copy succeed and the refusal meets a frame that is
    // already mapped for the driver.
    sim_.nvencFail("nvEncEncodePicture", NV_ENC_ERR_GENERIC);
    try {
      enc.EncodeFrame(packets);
      ADD_FAILURE() << "accepted";
    } catch (const NVENCException& e) {
      EXPECT_EQ(e.getErrorCode(), NV_ENC_ERR_GENERIC);
    }
    MvSimNvencCounters n{};
    sim_.nvencCounters(&n);
    // Read while the encoder is still alive, which shows that the failing EncodeFrame removed the
    // mapping itself and did not leave it to the destructor.
    EXPECT_EQ(n.liveMappings, 0);
    // The next frame goes through; the encoder is destroyed by its destructor alone.
    enc.EncodeFrame(packets);
    EXPECT_EQ(packets.size(), 1u);
  }
  // No context: refused before anything is opened.
  EXPECT_THROW(NvEncoderCuda(driver_, nullptr, 352, 288, NV_ENC_BUFFER_FORMAT_NV12, 3), NVENCException);
}

TEST_F(NvidiaSim, CapabilitiesAndCodecs) {
  // Never configured: the open session is enough for the queries below.
  NvEncoderCuda enc(driver_, ctx_, 1920, 1080, NV_ENC_BUFFER_FORMAT_NV12, 3);
  std::vector<GUID> codecs = enc.GetEncodeGUIDs();
  ASSERT_EQ(codecs.size(), 2u);
  // GUID is a plain C struct without a comparison operator, so the bytes are compared.
  EXPECT_EQ(std::memcmp(&codecs[0], &NV_ENC_CODEC_H264_GUID, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&codecs[1], &NV_ENC_CODEC_HEVC_GUID, sizeof(GUID)), 0);
  EXPECT_EQ(enc.GetCapabilityValue(NV_ENC_CODEC_HEVC_GUID, NV_ENC_CAPS_SUPPORT_10BIT_ENCODE), 1);
  EXPECT_EQ(enc.GetCapabilityValue(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_SUPPORT_10BIT_ENCODE), 0);
  EXPECT_EQ(enc.GetCapabilityValue(NV_ENC_CODEC_H264_GUID, NV_ENC_CAPS_WIDTH_MAX), 4096);
  // A preset's GUID stands for an unknown codec. The driver's refusal must surface as an exception
  // and not be mistaken for a capability of zero.
  EXPECT_THROW(enc.GetCapabilityValue(NV_ENC_PRESET_P1_GUID, NV_ENC_CAPS_WIDTH_MAX), NVENCException);
}

TEST_F(NvidiaSim, NoDeviceUntilSetUp) {
  // Replaces the single device that SetUp configured, while driver_ stays loaded and ctx_ stays
  // alive; TearDown still expects to destroy that context without error.
  sim_.setup(0, nullptr);
  EXPECT_EQ(static_cast<int>(driver_->cuda().cuInit(0)), 100);  // CUDA_ERROR_NO_DEVICE
  sim_.setup(2, "Second GPU");
  int count = 0;
  ASSERT_EQ(driver_->cuda().cuInit(0), CUDA_SUCCESS);
  ASSERT_EQ(driver_->cuda().cuDeviceGetCount(&count), CUDA_SUCCESS);
  EXPECT_EQ(count, 2);
  char name[80];
  // Ordinals start at zero, so 1 is the second and last of the two devices.
  ASSERT_EQ(driver_->cuda().cuDeviceGetName(name, sizeof(name), 1), CUDA_SUCCESS);
  EXPECT_STREQ(name, "Second GPU");
}

// ---- SEI, IDR forcing ----

// A mastering-display payload: primaries (G, B, R) and white point in units of 0.00002, then maximum and
// minimum luminance in units of 0.0001 cd/m2, big-endian.
std::vector<uint8_t> MasteringDisplay() {
  std::vector<uint8_t> p;
  // Writes the high byte first; u32 builds on it by sending the upper half and then the lower. The
  // finished payload is 8 x 2 + 2 x 4 = 24 bytes.
  auto u16 = [&](uint32_t v) { p.push_back(static_cast<uint8_t>(v >> 8)); p.push_back(static_cast<uint8_t>(v)); };
  auto u32 = [&](uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); };
  // Eight coordinates, x before y. Green is 13250 x 0.00002 = 0.265 and 34500 x 0.00002 = 0.69;
  // the white point comes out as 0.3127 and 0.329.
  for (uint32_t v : {13250u, 34500u, 7500u, 3000u, 34000u, 16000u, 15635u, 16450u}) u16(v);
  // 40000000 x 0.0001 is a maximum of 4000 cd/m2, and the 50 that follows is a minimum of 0.005.
  u32(40000000);
  u32(50);
  return p;
}

class NvidiaSei : public NvidiaSim, public ::testing::WithParamInterface<bool> {};

TEST_P(NvidiaSei, MasteringDisplayAndForcedIdrReachTheDecoder) {
  const bool hevc = GetParam();
  std::vector<std::vector<uint8_t>> packets;
  std::vector<NV_ENC_LOCK_BITSTREAM> records;
  std::vector<uint8_t> sei = MasteringDisplay();
  {
    NvEncoderCuda enc(driver_, ctx_, 320, 240, NV_ENC_BUFFER_FORMAT_YV12, 0);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    init.encodeConfig = &config;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The deprecated low-latency default preset, as a caller of API 11.0 may still give it.
    enc.CreateDefaultEncoderParams(&init, hevc ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID,
                                   NV_ENC_PRESET_LOW_LATENCY_DEFAULT_GUID, NV_ENC_TUNING_INFO_LOW_LATENCY);
#pragma GCC diagnostic pop
    // The low-latency preset must not make the driver hold pictures back; the empty tail at the
    // end depends on this and on the output delay of 0.
    EXPECT_EQ(config.frameIntervalP, 1);
    // Far longer than the eight frames, so the key picture at frame 5 can come only from the
    // forced flag.
    config.gopLength = 30;
    enc.CreateEncoder(&init);
    for (int i = 0; i < 8; ++i) {
      std::vector<uint8_t> frame = MakeFrame(NV_ENC_BUFFER_FORMAT_YV12, 320, 240, i);
      enc.CopyToDeviceFrame(frame.data(), 0);
      NV_ENC_PIC_PARAMS pic{};
      // Declared outside the branch below because pic keeps a pointer to it, and it must still
      // exist when EncodeFrame runs. 137 is the SEI type for mastering display colour volume in
      // both codecs.
      NV_ENC_SEI_PAYLOAD payload{static_cast<uint32_t>(sei.size()), 137, sei.data()};
      if (i == 0) {
        if (hevc) {
          pic.codecPicParams.hevcPicParams.seiPayloadArrayCnt = 1;
          pic.codecPicParams.hevcPicParams.seiPayloadArray = &payload;
        } else {
          pic.codecPicParams.h264PicParams.seiPayloadArrayCnt = 1;
          pic.codecPicParams.h264PicParams.seiPayloadArray = &payload;
        }
      }
      // The parameter sets are repeated together with the forced IDR, so a decoder could start at
      // this picture.
      if (i == 5) pic.encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
      pic.inputTimeStamp = static_cast<uint64_t>(i);
      std::vector<std::vector<uint8_t>> got;
      std::vector<NV_ENC_LOCK_BITSTREAM> recs;
      enc.EncodeFrame(got, &pic, &recs);
      packets.insert(packets.end(), got.begin(), got.end());
      records.insert(records.end(), recs.begin(), recs.end());
    }
    std::vector<std::vector<uint8_t>> tail;
    enc.EndEncode(tail);
    EXPECT_TRUE(tail.empty());
  }
  ASSERT_EQ(packets.size(), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(records[static_cast<size_t>(i)].pictureType, (i == 0 || i == 5) ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P) << i;
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(hevc ? "hevc" : "h264", packets);
  ASSERT_TRUE(r.clean()) << r.error;
  ASSERT_EQ(r.frames.size(), 8u);
  EXPECT_TRUE(r.frames[5].keyFrame);
  EXPECT_FALSE(r.frames[4].keyFrame);
  // The payload travels in the first access unit's SEI (its primaries hold no zero bytes to escape).
  const std::vector<uint8_t>& first = packets[0];
  // Only the first 16 bytes, the coordinates, are searched for. The luminance values contain runs
  // of zero bytes (40000000 is 02 62 5A 00, followed by 00 00 00 32), and the bitstream inserts
  // escape bytes there, so the full 24 would not match.
  EXPECT_NE(std::search(first.begin(), first.end(), sei.begin(), sei.begin() + 16), first.end());
  // The payload belongs to the one picture it was attached to and must not be repeated with the
  // next.
  EXPECT_EQ(std::search(packets[1].begin(), packets[1].end(), sei.begin(), sei.begin() + 16), packets[1].end());
  if (hevc && mvtest::HaveFfmpeg()) {
    mvtest::ScratchDir dir;
    std::vector<uint8_t> all;
    for (auto& p : packets) all.insert(all.end(), p.begin(), p.end());
    ASSERT_TRUE(mvtest::WriteFile(dir.file("s.hevc"), all.data(), all.size()));
    // The interval limits ffprobe to the first packet, which is the one that carries the payload.
    ASSERT_EQ(mvtest::RunCommand("ffprobe -v error -show_frames -read_intervals %+#1 " + dir.file("s.hevc") + " > " +
                                 dir.file("probe.txt")),
              0);
    std::vector<uint8_t> probe = mvtest::ReadFile(dir.file("probe.txt"));
    std::string text(probe.begin(), probe.end());
    EXPECT_NE(text.find("Mastering display metadata"), std::string::npos) << text;
    // ffprobe prints the raw value over its unit, so 4000 cd/m2 appears as 40000000/10000.
    EXPECT_NE(text.find("max_luminance=40000000/10000"), std::string::npos) << text;
  }
}
INSTANTIATE_TEST_SUITE_P(Codecs, NvidiaSei, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "hevc" : "h264"; });

TEST_F(NvidiaSim, FieldPicturesKeepTheirOrder) {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<NV_ENC_LOCK_BITSTREAM> records;
  {
    NvEncoderCuda enc(driver_, ctx_, 720, 480, NV_ENC_BUFFER_FORMAT_NV12, 0);
    NV_ENC_INITIALIZE_PARAMS init{};
    NV_ENC_CONFIG config{};
    init.encodeConfig = &config;
    enc.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY);
    // Set between the defaults and CreateEncoder, since field coding is chosen for the whole
    // session; the order of the fields is then given picture by picture.
    config.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FIELD;
    enc.CreateEncoder(&init);
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> frame = MakeFrame(NV_ENC_BUFFER_FORMAT_NV12, 720, 480, i);
      enc.CopyToDeviceFrame(frame.data(), 0);
      NV_ENC_PIC_PARAMS pic{};
      // The order flips halfway through the sequence, so a record that merely repeated the first
      // picture's setting would fail.
      pic.pictureStruct = i < 2 ? NV_ENC_PIC_STRUCT_FIELD_TOP_BOTTOM : NV_ENC_PIC_STRUCT_FIELD_BOTTOM_TOP;
      std::vector<std::vector<uint8_t>> got;
      std::vector<NV_ENC_LOCK_BITSTREAM> recs;
      enc.EncodeFrame(got, &pic, &recs);
      packets.insert(packets.end(), got.begin(), got.end());
      records.insert(records.end(), recs.begin(), recs.end());
    }
    std::vector<std::vector<uint8_t>> tail;
    enc.EndEncode(tail);
  }
  // Both fields of a frame travel in one packet, so four frames give four packets and not eight.
  ASSERT_EQ(packets.size(), 4u);
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec("h264", packets);
  ASSERT_TRUE(r.clean()) << r.error;
  ASSERT_EQ(r.frames.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[static_cast<size_t>(i)].pictureStruct,
              i < 2 ? NV_ENC_PIC_STRUCT_FIELD_TOP_BOTTOM : NV_ENC_PIC_STRUCT_FIELD_BOTTOM_TOP);
    EXPECT_TRUE(r.frames[static_cast<size_t>(i)].interlaced) << i;
    // The simulator's coder writes every field pair top field first (its one known gap to the driver).
    if (i < 2) {
      EXPECT_TRUE(r.frames[static_cast<size_t>(i)].topFieldFirst) << i;
    }
  }
  // HEVC has no field encoding here (its capability says so) and a frame session takes no field pictures.
  NvEncoderCuda hevc(driver_, ctx_, 720, 480, NV_ENC_BUFFER_FORMAT_NV12, 0);
  NV_ENC_INITIALIZE_PARAMS init{};
  NV_ENC_CONFIG config{};
  init.encodeConfig = &config;
  hevc.CreateDefaultEncoderParams(&init, NV_ENC_CODEC_HEVC_GUID, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY);
  config.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FIELD;
  try {
    hevc.CreateEncoder(&init);
    ADD_FAILURE() << "accepted";
  } catch (const NVENCException& e) {
    // An unsupported feature has its own code, distinct from the invalid-parameter code that
    // malformed settings get in the refusal table.
    EXPECT_EQ(e.getErrorCode(), NV_ENC_ERR_UNSUPPORTED_PARAM);
  }
}

// ---- Debian's ffmpeg on the simulator ----

TEST(NvidiaFfmpeg, NvencEncodersKeepTheDriverContract) {
  if (ExpectMissing()) GTEST_SKIP() << "no driver on this run's module path";
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  // grep's exit status becomes the command's, so a build without the encoder leads to a skip and
  // not to a failure.
  if (mvtest::RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q hevc_nvenc") != 0)
    GTEST_SKIP() << "this ffmpeg has no NVENC encoders";
  mvtest::ScratchDir dir;
  // A prefix for a single shell command: the variables reach that ffmpeg and nothing after it. The
  // library path makes it load the simulator as its driver, and the closing space separates the
  // prefix from the program's name.
  const std::string env = std::string("MVSIM_CUDA_DEVICES=1 LD_LIBRARY_PATH=") + MVTEST_NV_SIM_DIR + " ";
  // want is the pixel format the decoder should report, which can differ from the input's: nv12
  // and yuv420p are two memory layouts of the same 8-bit 4:2:0 picture, so both come back as
  // yuv420p.
  struct Case { const char* encoder; const char* pixfmt; const char* extra; const char* want; };
  const Case cases[] = {{"h264_nvenc", "yuv420p", "", "yuv420p"},
                        {"h264_nvenc", "nv12", "-bf 3 -g 5", "yuv420p"},
                        {"hevc_nvenc", "yuv420p", "-bf 2", "yuv420p"},
                        {"hevc_nvenc", "p010le", "", "yuv420p10le"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + c.pixfmt);
    // Encoder and pixel format together are unique in the table, so no case overwrites another's
    // file.
    const std::string out = dir.file(std::string(c.encoder) + "_" + c.pixfmt + ".mkv");
    ASSERT_EQ(mvtest::RunCommand(env + "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                 "testsrc2=size=352x288:rate=25 -frames:v 12 -pix_fmt " + c.pixfmt + " -c:v " +
                                 c.encoder + " " + c.extra + " " + out),
              0);
    // Plain FFmpeg, without the simulator, decodes every frame without a message.
    const std::string log = dir.file("decode.txt");
    ASSERT_EQ(mvtest::RunCommand("ffmpeg -nostdin -v error -i " + out + " -f null - 2> " + log), 0);
    // At this log level ffmpeg writes errors only, so an empty file means the stream decoded
    // without complaint; the exit status alone can be zero despite damaged frames.
    EXPECT_TRUE(mvtest::ReadFile(log).empty());
    const std::string probe = dir.file("probe.txt");
    // Without -count_frames the frame count would not be filled in, since it is found by decoding
    // the whole stream.
    ASSERT_EQ(mvtest::RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,pix_fmt -of csv=p=0 " +
                                 out + " > " + probe),
              0);
    std::vector<uint8_t> text = mvtest::ReadFile(probe);
    // ffprobe writes fields in its own order, pixel format before frame count, whatever order was
    // requested. The expected text is therefore "yuv420p,12" and a newline, with 12 matching the
    // -frames:v given to the encoder.
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string(c.want) + ",12\n");
  }
}
}  // namespace
