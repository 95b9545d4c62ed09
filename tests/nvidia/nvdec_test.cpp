// CNVDECCodec and NvDecoder over the simulated driver (libcuda.so.1, libnvcuvid.so.1): its settings and
// refusals, its messages, and FFmpeg-made streams of natural-looking pictures decoded into UYVY, '2vuy',
// v210 and RGB32, every picture in display order equal to libavcodec's decode converted by libswscale;
// damaged records and samples, and every context, decoder and mapping released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "codecs/h264/nvdec/nvdec_codec.h"
#include "framework/factory.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/nvidia/nv_loader.h"
#include "platform/os_module.h"
#include "platform/pixconv/pixconv.h"
#include "tests/nvidia/sim/sim_access.h"
#include "tests/nvidia/sim/sim_control.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

// The reference to a five-char array accepts a four-character literal with its terminator and no
// other length. The first character lands in the top byte, so "avc1" gives 0x61766331; the uint8_t
// casts keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// The same code as a little-endian machine reads it from memory: "H264" is 0x48323634 through Fcc
// and 0x34363248 here. The acceptance test passes both byte orders.
constexpr uint32_t Mem(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
// The two byte orders are mixed on purpose: kUyvy equals Mem("UYVY"), while k2vuy and kV210 equal
// Fcc of their names. RGB32 has no code and is asked for with 0.
constexpr uint32_t kUyvy = 0x59565955u, k2vuy = 0x32767579u, kV210 = 0x76323130u, kRgb = 0;
constexpr const char* kKey = "Sternfield\\Codecs\\NVDEC";

class OwnConfiguration : public ::testing::Environment {
 public:
  // Runs before the first test, so the settings the tests write go to a file in a scratch
  // directory. The last argument of setenv replaces a value already in the environment.
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
// Registered during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the object and deletes it, so nothing here may; the variable exists only to make the call
// happen.
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

// The last argument chooses the direction: 1 stores the value, 0 in GetValue reads it into v.
// GetValue turns the call's result of 0 into true.
void SetValue(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }
bool GetValue(const char* name, uint32_t* v) { return kqCFGValueDword(kKQConfigRoot, kKey, name, v, 0) == 0; }

// Messages, for the tests of the texts.
struct Log {
  // Guards text, which Take appends to and the searches read, possibly from different threads.
  std::mutex m;
  std::string text;
  // The capture holds this object's address, so the object has to stay where it is until the
  // destructor takes the capture off. Text piles up for the whole life of a Log, so a search also
  // finds messages of earlier steps.
  Log() { mvLogSetCapture(&Log::Take, this); }
  ~Log() { mvLogSetCapture(nullptr, nullptr); }
  // Static because the capture takes a plain function pointer; self brings back the Log given at
  // registration.
  static void Take(void* self, uint32_t, const char* t) {
    Log* l = static_cast<Log*>(self);
    std::lock_guard<std::mutex> lock(l->m);
    l->text += t;
  }
  bool Has(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    return text.find(s) != std::string::npos;
  }
  size_t Count(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    size_t n = 0;
    // Searching goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
    return n;
  }
};

struct Sim : mvtest::NvSim {
  Sim() : NvSim(kDecode) {}
};

bool ExpectMissing() {
  const char* e = std::getenv("MVTEST_NV_EXPECT");
  // The conversion to std::string compares the characters; comparing e itself would compare
  // addresses.
  return e && std::string(e) == "missing";
}

// A codec through its own registration function (the MPEG-2 class over the media classes comes first in
// the factory for MPEG-2 and XDCAM codes).
std::unique_ptr<CNVDECCodec> Create(uint32_t fourcc, uint32_t* status, uint32_t flags = 0) {
  CCodec* c = nullptr;
  *status = CreateNvdecCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, flags);
  // The downcast is unchecked and rests on the registration function above making this class. A
  // refusal leaves c null, which passes through as an empty pointer, so callers test the result
  // before using it.
  return std::unique_ptr<CNVDECCodec>(static_cast<CNVDECCodec*>(c));
}

class NvdecSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any use of sim_, because a run without the driver has nothing to simulate. A
    // skip in SetUp leaves out the test body but still runs TearDown.
    if (ExpectMissing()) GTEST_SKIP() << "no driver on this run's module path";
    ASSERT_TRUE(sim_.ok()) << "simulated driver not found on the module path";
    sim_.setup(1, "Simulated GPU");
    // Clears the counts left by an earlier test, since TearDown compares them with zero.
    sim_.reset();
    // Every switch is turned on for each test, whatever an earlier one left in the store; two of
    // the family switches default to 0, and "UseNVDec" itself does too.
    for (const char* name : {"UseNVDec", "UseAVCi", "UseH264", "UseHEVC", "UseMPEG2", "UseVP8", "UseVP9", "UseAV1", "UseXDCam"})
      SetValue(name, 1);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed SetUp, when there may be no simulator to ask.
    if (!sim_.ok()) return;
    MvSimCudaCounters c{};
    sim_.cudaCounters(&c);
    // The body's local variables are gone by now, so a codec held in a unique_ptr has already been
    // destroyed; a count above zero is something its destruction did not give back.
    EXPECT_EQ(c.liveContexts, 0);
    EXPECT_EQ(c.liveAllocations, 0);
    EXPECT_EQ(c.stackDepth, 0);
    MvSimCuvidCounters v{};
    sim_.cuvidCounters(&v);
    EXPECT_EQ(v.liveParsers, 0);
    EXPECT_EQ(v.liveDecoders, 0);
    EXPECT_EQ(v.liveMappings, 0);
    EXPECT_EQ(v.liveLocks, 0);
    // These three count misuse over the whole test, not objects still alive: a mistake made early
    // shows here even if everything was released later.
    EXPECT_EQ(v.doubleMaps, 0);
    EXPECT_EQ(v.badUnmaps, 0);
    EXPECT_EQ(v.leftMapped, 0);
    sim_.reset();
    // Takes the device away again, so a test outside this fixture does not find one by accident.
    sim_.setup(0, nullptr);
  }
  Sim sim_;
};

// ---- settings, acceptance and messages --------------------------------------------------------------

TEST(NvdecSettings, NineValuesWithDefaultsWrittenBackAndOffByDefault) {
  // The program's store is fresh here (this test runs first): construction writes every value.
  uint32_t status = 0;
  // A refused request is enough to write the defaults. The order matters: the fixture's SetUp
  // stores 1 in all nine values, so after any simulator test the zeros expected below would no
  // longer be there.
  EXPECT_EQ(Create(Fcc("avc1"), &status), nullptr);
  EXPECT_NE(status, 0u) << "\"UseNVDec\" 0 refuses";
  struct Default {
    const char* name;
    uint32_t value;
  };
  for (const Default d : {Default{"UseNVDec", 0}, {"UseAVCi", 1}, {"UseH264", 1}, {"UseHEVC", 1}, {"UseMPEG2", 0},
                          {"UseVP8", 1}, {"UseVP9", 1}, {"UseAV1", 1}, {"UseXDCam", 0}}) {
    // Preset to a value that is no default, so a read that left v untouched cannot pass the
    // comparison.
    uint32_t v = 0xFFFFFFFFu;
    EXPECT_TRUE(GetValue(d.name, &v)) << d.name;
    EXPECT_EQ(v, d.value) << d.name;
  }
  // With "UseNVDec" 0 no FOURCC is taken, and the values are still read (and kept) on every request.
  for (uint32_t f : {Fcc("avc1"), Fcc("hvcA"), Fcc("VP90"), Fcc("av01"), Fcc("mpg2")}) {
    // status still holds the last refusal from the call before, so the null pointer and the code
    // are checked together for each FOURCC.
    EXPECT_EQ(Create(f, &status), nullptr);
    EXPECT_EQ(status, kCodecFail);
  }
}

// Samples: start-code samples pass as they are, length-prefixed ones are rewritten, and a sample whose first
// length (256 to 511 bytes) begins 00 00 01 is still read as lengths when they cover it exactly.
TEST(NvdecStream, SamplesToStartCodes) {
  struct Case {
    std::vector<uint8_t> in;
    int length_size;
    bool ok;
    std::vector<uint8_t> out;  // empty: the input as it is
  };
  // 0x143 is 323 bytes, so the four-byte length reads 00 00 01 43 and its first three bytes look
  // like a start code. Taken that way, 0x43 would be the unit's header and the real one, 0x02,
  // would be lost.
  std::vector<uint8_t> long_unit(0x143, 0x11);
  long_unit[0] = 0x02;  // an HEVC slice header
  std::vector<uint8_t> prefixed = {0, 0, 1, 0x43};
  prefixed.insert(prefixed.end(), long_unit.begin(), long_unit.end());
  std::vector<uint8_t> rewritten = {0, 0, 0, 1};
  rewritten.insert(rewritten.end(), long_unit.begin(), long_unit.end());
  // The first two rows show why start codes win there. Read as lengths, 00 00 00 01 would take
  // 0x65 alone and then meet 88 00 00 01, far past the sample; 00 00 01 65 would ask for 357
  // bytes. In the third row length 2 takes 65 88 and length 1 takes 41, which uses up the sample
  // exactly, so it is rewritten.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x41, 0x9A}, 4, true, {}},
      {{0, 0, 1, 0x65, 0x88, 0x84}, 4, true, {}},
      {{0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41}, 4, true, {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41}},
      {{0, 2, 0x65, 0x88, 0, 1, 0x41}, 2, true, {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41}},
      {{2, 0x65, 0x88}, 1, true, {0, 0, 0, 1, 0x65, 0x88}},
      {prefixed, 4, true, rewritten},
      {{0, 0, 0, 9, 0x65, 0x88}, 4, false, {}},     // a length past the sample
      {{0, 0, 0, 0, 0x65}, 4, false, {}},           // a zero length
      {{0, 0, 0, 2, 0x65, 0x88, 0, 0}, 4, false, {}},  // bytes left that cannot hold a length
      {{}, 4, false, {}},
  };
  for (const Case& c : cases) {
    // A new vector for each case, so bytes of the case before cannot pass for this one's output.
    std::vector<uint8_t> out;
    EXPECT_EQ(NvdecSampleToAnnexB(c.in.data(), c.in.size(), c.length_size, &out), c.ok) << c.in.size();
    if (c.ok) {
      // An empty expectation stands for "unchanged", so the input itself is compared. Output is
      // looked at only on success; after a refusal its content is left open.
      EXPECT_EQ(out, c.out.empty() ? c.in : c.out);
    }
  }
  // Records: a length size of 3 and a version other than 1 are no records; counts past the data are cut.
  NvdecConfig config;
  // An avcC record: version, profile, compatibility, level, length size, then one sequence set of
  // two bytes (67 64) and one picture set of two bytes (68 EE). The low two bits of byte 4 hold
  // the length size minus one, the low five bits of byte 5 the number of sequence sets.
  const std::vector<uint8_t> avcc = {1, 100, 0, 31, 0xFE, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xEE};
  EXPECT_EQ(NvdecReadAvcc(avcc.data(), avcc.size(), &config), NvdecRecordResult::kBadRecord);  // 0xFE: 3 bytes
  std::vector<uint8_t> v = avcc;
  // Low bits 3 now, which means lengths of four bytes; the rest of the record is unchanged and
  // reads well.
  v[4] = 0xFF;
  EXPECT_EQ(NvdecReadAvcc(v.data(), v.size(), &config), NvdecRecordResult::kOk);
  EXPECT_EQ(config.length_size, 4);
  // Both parameter sets come out in record order, each behind a four-byte start code.
  EXPECT_EQ(config.annexb, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE}));
  v[0] = 2;
  EXPECT_EQ(NvdecReadAvcc(v.data(), v.size(), &config), NvdecRecordResult::kBadRecord);
  // Back to a valid version, so that the next result comes from the count alone.
  v[0] = 1;
  // The second set's length is then read from bytes 10 and 11, 01 00, which is 256 bytes where
  // only three are left.
  v[5] = 0xE2;  // two sequence sets, one given
  EXPECT_EQ(NvdecReadAvcc(v.data(), v.size(), &config), NvdecRecordResult::kTruncated);
}

TEST_F(NvdecSim, AcceptanceAndStatusByFamilyAndSwitch) {
  struct Case {
    uint32_t fourcc;
    const char* off;  // the switch that refuses it, or null
    // 2 and kCodecFail are different refusals: codes such as avc3 or hvc1 answer 2 while their
    // switch is on, and kCodecFail once it is off, as the loop below checks.
    uint32_t status;  // with every switch on
  };
  const Case cases[] = {
      {Fcc("avc1"), "UseH264", 0},         {Mem("avc1"), "UseH264", 0},          {Mem("H264"), "UseH264", 0},
      {Mem("x264"), "UseH264", 0},         {Fcc("AVC1"), "UseH264", 0},          {Fcc("avc3"), "UseH264", 2},
      {Fcc("xavc"), "UseH264", 2},         {Fcc("hvcA"), "UseHEVC", 0},          {Fcc("hvc1"), "UseHEVC", 2},
      {Fcc("hev1"), "UseHEVC", 2},         {Fcc("ai12"), "UseAVCi", kCodecFail},  // 4:2:2 10-bit: not on this card
      {Fcc("mpg2"), "UseMPEG2", 0},        {Fcc("xd5c"), "UseXDCam", 0},         {Fcc("VP80"), "UseVP8", 0},
      {Fcc("vp08"), "UseVP8", 0},          {Fcc("VP90"), "UseVP9", 0},           {Fcc("vp09"), "UseVP9", 0},
      {Fcc("av01"), "UseAV1", 0},          {Fcc("AV01"), "UseAV1", 0},           {Fcc("apch"), nullptr, kCodecFail},
  };
  for (const Case& c : cases) {
    uint32_t status = 0;
    auto codec = Create(c.fourcc, &status);
    EXPECT_EQ(status, c.status) << std::hex << c.fourcc;
    // A codec comes back exactly when the status is 0; any other status has to go with a null
    // pointer.
    EXPECT_EQ(codec != nullptr, c.status == 0);
    if (c.off) {
      // The switch is read at each creation, so turning it off refuses the next request while the
      // codec made above still exists. It is turned on again so that the next case starts with
      // every switch on.
      SetValue(c.off, 0);
      EXPECT_EQ(Create(c.fourcc, &status), nullptr);
      EXPECT_EQ(status, kCodecFail) << c.off;
      SetValue(c.off, 1);
    }
  }
  // XDCAM needs both its own switch and MPEG-2's.
  uint32_t status = 0;
  // Only "UseMPEG2" is off here; the loop above has already shown the refusal by "UseXDCam" alone.
  SetValue("UseMPEG2", 0);
  EXPECT_EQ(Create(Fcc("xd5c"), &status), nullptr);
  SetValue("UseMPEG2", 1);
  // Compression is never served.
  EXPECT_EQ(Create(Fcc("avc1"), &status, 0x1000), nullptr);
  EXPECT_EQ(status, kCodecFail);
  auto codec = Create(Fcc("avc1"), &status);
  ASSERT_NE(codec, nullptr);
  // 4 and 8 are the values of cudaVideoCodec_H264 and cudaVideoCodec_HEVC.
  EXPECT_EQ(codec->codec_code(), 4);
  // The argument 1 is refused even on a codec that was created well; decoding opens with 0.
  EXPECT_EQ(codec->Open(1), kCodecFail);
  EXPECT_EQ(Create(Fcc("hvcA"), &status)->codec_code(), 8);
}

TEST_F(NvdecSim, MessagesOfStartUpOpenAndRefusal) {
  // Declared before any codec, so that it catches the messages of construction and outlives the
  // codecs that write them.
  Log log;
  uint32_t status = 0;
  {
    auto codec = Create(Fcc("avc1"), &status);
    ASSERT_NE(codec, nullptr);
    // Has looks for the exact characters, so the leading newlines and trailing spaces in these
    // texts are part of what is checked.
    EXPECT_TRUE(log.Has("NVDEC - found 1 NVidia devices"));
    EXPECT_TRUE(log.Has("Checking Caps "));
    EXPECT_TRUE(log.Has("\nNVDec returning 0 "));
    EXPECT_EQ(codec->Open(0), 0u);
    EXPECT_TRUE(log.Has("\nCodec:avc1-D-h26xNVDec "));
    // The device went away between construction and open.
    codec->Close();
    // Open has to look for the device again instead of relying on what construction found. The
    // device is put back before the block ends and the codec is destroyed.
    sim_.setup(0, nullptr);
    EXPECT_EQ(codec->Open(0), kCodecFail);
    EXPECT_TRUE(log.Has("ERROR(codecUNVDEC): GPU ordinal out of range. Should be within ["));
    sim_.setup(1, nullptr);
  }
  // Takes VP9 4:2:0 off the simulated card while the device itself stays, so the refusal comes
  // from the capability check and not from start-up.
  sim_.caps(cudaVideoCodec_VP9, cudaVideoChromaFormat_420, 0, 0);
  EXPECT_EQ(Create(Fcc("VP90"), &status), nullptr);
  EXPECT_TRUE(log.Has("\nWARNING: This codec is not supported by your NVidia card "));
  EXPECT_TRUE(log.Has("\nNVDec returning -1 "));
  // CUDA that does not start, and a machine without a device (cuInit answers CUDA_ERROR_NO_DEVICE).
  sim_.cudaFail("cuInit", 999);
  EXPECT_EQ(Create(Fcc("avc1"), &status), nullptr);
  EXPECT_TRUE(log.Has("CAUTION(codecUNVDEC): \nWARNING: Unabled to initialize CUDA "));
  // The same cuInit step fails again, but for want of a device, and the text changes from a
  // CAUTION to a plain STATUS line.
  sim_.setup(0, nullptr);
  EXPECT_EQ(Create(Fcc("avc1"), &status), nullptr);
  EXPECT_TRUE(log.Has("STATUS(codecUNVDEC): NVDEC - no compatible NVidia devices found"));
}

TEST_F(NvdecSim, FactoryGivesTheClassOnlyWhenSwitchedOnAndAfterTheMpeg2Class) {
  // Goes through the program's factory instead of the registration function that Create calls, so
  // the order in which classes are tried takes part. The answer is false both for a null c and for
  // a codec of another class; deleting null does nothing.
  auto made = [](uint32_t fourcc) {
    CCodec* c = nullptr;
    mvInstCodec(3, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0);
    const bool ours = dynamic_cast<CNVDECCodec*>(c) != nullptr;
    delete c;
    return ours;
  };
  EXPECT_TRUE(made(Fcc("VP90")));
  EXPECT_TRUE(made(Fcc("avc1")));
  EXPECT_FALSE(made(Fcc("mpg2"))) << "the MPEG-2 class over the media classes comes first";
  // No need to restore it: the fixture's SetUp stores 1 before the next test.
  SetValue("UseNVDec", 0);
  EXPECT_FALSE(made(Fcc("VP90")));
  EXPECT_FALSE(made(Fcc("avc1")));
}

TEST(NvdecNoDriver, RefusesWithoutTheDriver) {
  if (!ExpectMissing()) GTEST_SKIP() << "the simulated driver is on this run's module path";
  // Looks for a real driver under the same library name, since with one present the refusal below
  // would not be certain. The handle is released before the skip returns from the test.
  if (KQHandle system = kqOSLoadLibrary("libnvcuvid.so.1", 0)) {
    kqOSFreeLibrary(system);
    GTEST_SKIP() << "this machine has NVIDIA's driver installed";
  }
  Log log;
  // On a run without the driver the fixture skips before it sets any switch, so this test turns
  // the class on itself. With the switch off, the refusal would come from the setting and the
  // driver would never be tried.
  SetValue("UseNVDec", 1);
  uint32_t status = 0;
  EXPECT_EQ(Create(Fcc("avc1"), &status), nullptr);
  EXPECT_EQ(status, kCodecFail);
  EXPECT_TRUE(log.Has("CAUTION(codecUNVDEC): \nWARNING: Unabled to initialize CUDA "));
  SetValue("UseNVDec", 0);
}

// ---- streams ------------------------------------------------------------------------------------------

struct Stream {
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> packets;
};

// Any failure gives a Stream without packets, which the tests check before they go on. The packets
// keep the container's form: length-prefixed from MP4, start codes from a raw .h264 file.
Stream Demux(const std::string& path) {
  Stream s;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return s;
  // Reads ahead in the file to fill in the codec parameters that the container does not state.
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    AVCodecParameters* par = fmt->streams[index]->codecpar;
    s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      // Copies the bytes, because the unref on the next line gives up the packet's buffer before
      // the next read.
      if (pkt->stream_index == index) s.packets.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return s;
}

// A moving natural-looking picture sequence encoded by ffmpeg.
Stream Make(const mvtest::ScratchDir& dir, const std::string& name, int w, int h, int frames, const std::string& codec) {
  // Raw video has no header: the pictures lie one after another, w * h * 3 bytes each, and ffmpeg
  // learns the size and pixel format only from the options placed before -i.
  const std::string raw = dir.file(name + ".rgb");
  std::vector<uint8_t> all;
  for (int i = 0; i < frames; ++i) {
    const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 9, i * 2));
    all.insert(all.end(), rgb.begin(), rgb.end());
  }
  mvtest::WriteFile(raw, all.data(), all.size());
  // The extension of name picks the container, and with it whether the samples carry lengths or
  // start codes and whether there is extradata.
  const std::string out = dir.file(name);
  const std::string cmd = "-f rawvideo -pix_fmt rgb24 -s " + std::to_string(w) + "x" + std::to_string(h) +
                          " -r 25 -i " + raw + " " + codec + " " + out;
  if (mvtest::RunFfmpeg(cmd) != 0) return {};
  return Demux(out);
}

// Builds an MP4 box inside config: a four-byte big-endian size that counts its own eight bytes of
// header, the type, then the payload. With a 40-byte payload the size is 48 (00 00 00 30) and
// header_size is 88.
QLXVIDEO RecordWithBox(const char* type, const std::vector<uint8_t>& payload) {
  QLXVIDEO v{};
  // A payload longer than config has room for is cut, and the box size is made from the cut
  // length, so box and content still agree.
  const size_t fits = std::min(payload.size(), sizeof(v.config) - 8);
  const uint32_t size = uint32_t(fits + 8);
  v.config[0] = uint8_t(size >> 24), v.config[1] = uint8_t(size >> 16), v.config[2] = uint8_t(size >> 8);
  v.config[3] = uint8_t(size);
  std::memcpy(v.config + 4, type, 4);
  std::memcpy(v.config + 8, payload.data(), fits);
  v.header_size = 40 + size;
  return v;
}

// One conversion through the base wrapper.
uint32_t Convert(CCodec* codec, const std::vector<uint8_t>* data, std::vector<uint8_t>* out, size_t capacity,
                 uint32_t number) {
  auto src = std::make_unique<DFRAME>();
  auto dst = std::make_unique<DFRAME>();
  // A copy, so the caller's packet stays unchanged and the frame gets a writable pointer. Null
  // data becomes a null buffer of length zero, which asks the codec for a picture it still holds.
  std::vector<uint8_t> in = data ? *data : std::vector<uint8_t>();
  src->record_size = dst->record_size = sizeof(DFRAME);
  src->buffer = in.empty() ? nullptr : in.data();
  src->buffer_size = src->data_length = uint32_t(in.size());
  src->header.frame_number = number;
  out->assign(capacity, 0);
  dst->buffer = out->data();
  dst->buffer_size = uint32_t(capacity);
  const uint32_t r = codec->ConvertFrame(src.get(), dst.get());
  // On success out is cut to the length the codec reports, so an empty out with result 0 means
  // that the sample was taken but no picture is ready yet. On failure out is emptied.
  out->resize(r == 0 ? dst->data_length : 0);
  return r;
}

// libavcodec's picture as the host format, through libswscale (4:2:0 chroma repeated on both rows first,
// as the decoder's surfaces are read).
std::vector<uint8_t> Oracle(const mvtest::AvDecodedFrame& f, uint32_t host, uint32_t matrix) {
  const int w = f.width, h = f.height, depth = f.depth;
  // Widens every picture to 4:2:2 at its own depth group, so the later conversions start from one
  // layout and libswscale has no vertical chroma filtering to add.
  mvtest::SwsPicture planar(depth > 8 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P, w, h);
  for (int p = 0; p < 3; ++p) {
    const int pw = f.planeWidth[p];
    for (int y = 0; y < h; ++y) {
      // For 4:2:0 log2ChromaH is 1, so luma rows 6 and 7 both read chroma row 3. The minimum keeps
      // the index inside the plane.
      const int sy = p ? std::min(y >> f.log2ChromaH, f.planeHeight[p] - 1) : y;
      uint8_t* row = planar.data(p) + size_t(y) * planar.stride[p];
      for (int x = 0; x < pw; ++x) {
        const uint16_t v = f.plane[p][size_t(sy) * pw + x];
        // The decoded samples are held as 16-bit values at either depth: deeper pictures keep both
        // bytes, 8-bit ones are narrowed to one.
        if (depth > 8) std::memcpy(row + 2 * x, &v, 2);
        else row[x] = uint8_t(v);
      }
    }
  }
  std::vector<uint8_t> out;
  if (host == kRgb) {
    mvtest::SwsPicture rgb(AV_PIX_FMT_BGRA, w, h);
    mvtest::SwsConverter(planar.format, AV_PIX_FMT_BGRA, w, h, matrix).Run(planar, rgb);
    // Copies rows without the stride's padding, because Difference compares sizes first and
    // expects tightly packed pictures.
    for (int y = 0; y < h; ++y) out.insert(out.end(), rgb.data(0) + size_t(y) * rgb.stride[0], rgb.data(0) + size_t(y) * rgb.stride[0] + 4 * w);
    return out;
  }
  mvtest::SwsPicture uyvy(AV_PIX_FMT_UYVY422, w, h);
  mvtest::SwsConverter(planar.format, AV_PIX_FMT_UYVY422, w, h, matrix).Run(planar, uyvy);
  const int row = int(PixconvRowBytes422_8(w));
  // UYVY and '2vuy' share this path at both depths. An 8-bit picture for v210 goes on from the
  // UYVY rows just gathered, while a 10-bit one skips this block so that its low two bits are not
  // lost.
  if (host != kV210 || depth == 8) {
    for (int y = 0; y < h; ++y) out.insert(out.end(), uyvy.data(0) + size_t(y) * uyvy.stride[0], uyvy.data(0) + size_t(y) * uyvy.stride[0] + row);
    if (host != kV210) return out;
    std::vector<uint8_t> v210(size_t(PixconvV210Pitch(w)) * h);
    cycbcr_uyvy_to_012v(v210.data(), out.data(), w, h, int(PixconvV210Pitch(w)), row);
    return v210;
  }
  // 10-bit pictures to v210 straight from their samples.
  std::vector<uint8_t> v210(size_t(PixconvV210Pitch(w)) * h);
  // The strides go in as bytes although the pointers are to 16-bit samples, as they do in
  // Difference, where a row of w samples is passed as 2 * w.
  cycbcr_yuv422p10_to_012v(v210.data(), reinterpret_cast<const uint16_t*>(planar.data(0)),
                           reinterpret_cast<const uint16_t*>(planar.data(1)), reinterpret_cast<const uint16_t*>(planar.data(2)),
                           w, h, int(PixconvV210Pitch(w)), planar.stride[0], planar.stride[1]);
  return v210;
}

// Largest difference of two host pictures; v210 compared as its 10-bit samples.
int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t host, int w, int h) {
  // A value above any sample difference, so pictures of unequal size fail under every tolerance
  // and the loops below never read past the shorter one.
  if (a.size() != b.size()) return 1 << 20;
  // Bytes are whole samples in these formats. In v210 they are not: a sample going from 0x0FF to
  // 0x100 is one step, yet its low byte changes from FF to 00, a difference of 255. Hence the
  // unpacking below.
  if (host != kV210) return mvtest::MaxAbsDiff(a.data(), b.data(), a.size());
  const int cw = (w + 1) / 2, pitch = int(PixconvV210Pitch(w));
  std::vector<uint16_t> pa[3], pb[3];
  for (auto* p : {pa, pb})
    for (int i = 0; i < 3; ++i) p[i].resize(size_t(i ? cw : w) * h);
  cycbcr_012v_to_yuv422p10(pa[0].data(), pa[1].data(), pa[2].data(), a.data(), w, h, 2 * w, 2 * cw, pitch);
  cycbcr_012v_to_yuv422p10(pb[0].data(), pb[1].data(), pb[2].data(), b.data(), w, h, 2 * w, 2 * cw, pitch);
  int worst = 0;
  for (int i = 0; i < 3; ++i) worst = std::max(worst, mvtest::MaxAbsDiff16(pa[i].data(), pb[i].data(), pa[i].size()));
  return worst;
}

struct StreamCase {
  const char* name;
  const char* file;
  // frames is both the number of pictures encoded and the number that libavcodec and the codec
  // must each give back.
  int w, h, frames;
  const char* ffmpeg;
  uint32_t fourcc;
  const char* decoder;  // libavcodec's
  const char* box;      // configuration box through SetPrivateData, or null
  bool avcc_samples;    // samples as the MP4 demuxer gives them (length-prefixed)
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Takes SetUp and TearDown from NvdecSim, so the release counts are checked after every stream as
// well.
class NvdecStreams : public NvdecSim, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(NvdecStreams, DecodeEqualsLibavcodecInEveryFormat) {
  const StreamCase& c = GetParam();
  mvtest::ScratchDir dir;
  // Encoded and decoded by libavcodec once; the four host formats below all compare with the same
  // reference pictures.
  const Stream s = Make(dir, c.file, c.w, c.h, c.frames, c.ffmpeg);
  ASSERT_FALSE(s.packets.empty()) << "ffmpeg made no stream";
  mvtest::AvDecodeOptions options;
  options.extradata = s.extradata;
  const mvtest::AvDecodeResult want = mvtest::DecodeWithLibavcodec(c.decoder, s.packets, options);
  ASSERT_TRUE(want.opened) << want.error;
  ASSERT_EQ(want.frames.size(), size_t(c.frames)) << "libavcodec's pictures";
  // Stands outside the loop so that it gathers the messages of all four codecs, which the count at
  // the end relies on.
  Log log;
  for (uint32_t host : {kUyvy, k2vuy, kV210, kRgb}) {
    SCOPED_TRACE(std::string(c.name) + " into " + (host == kV210 ? "v210" : host == kRgb ? "RGB32" : host == k2vuy ? "2vuy" : "UYVY"));
    uint32_t status = 0;
    auto codec = Create(c.fourcc, &status);
    ASSERT_NE(codec, nullptr) << status;
    codec->SetItem(3, c.w);
    codec->SetItem(2, c.h);
    // The answer is the format really taken, so a codec that fell back to another one stops the
    // test here.
    ASSERT_EQ(codec->SetColorSpace(host), host);
    ASSERT_EQ(codec->Open(0), 0u);
    if (c.box) {
      // The configuration goes in after Open and before the first sample: length-prefixed samples
      // do not carry the parameter sets themselves, and the length size stands in the record.
      QLXVIDEO record = RecordWithBox(c.box, s.extradata);
      uint32_t size = sizeof record;
      ASSERT_EQ(codec->SetPrivateData(&record, &size), 0u);
    }
    std::vector<std::vector<uint8_t>> got;
    // Four bytes a pixel is what RGB32 needs, the largest of the four formats at these sizes.
    const size_t capacity = size_t(c.w) * c.h * 4 + 4096;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.packets.size(); ++i) {
      ASSERT_EQ(Convert(codec.get(), &s.packets[i], &out, capacity, uint32_t(i)), 0u) << "packet " << i << log.text;
      // Reordered streams hold pictures back, so some calls succeed without one. Only real
      // pictures are collected, in the order they come, which has to be display order.
      if (!out.empty()) got.push_back(out);
    }
    // The rest comes one picture a call with empty sources; then an empty source is an error.
    for (int guard = 0; guard < 64; ++guard) {
      if (Convert(codec.get(), nullptr, &out, capacity, 0) != 0) break;
      ASSERT_FALSE(out.empty());
      got.push_back(out);
    }
    ASSERT_EQ(got.size(), want.frames.size());
    const CUVIDEOFORMAT& f = codec->decoder()->GetVideoFormat();
    // Derived from the stream's own signal description and size, so the reference is converted
    // with the matrix that belongs to this stream rather than a fixed one. It is read before
    // Close, while the decoder still exists.
    const uint32_t matrix = NvdecMatrix(f.video_signal_description.matrix_coefficients,
                                        f.video_signal_description.video_full_range_flag, c.w, c.h);
    // The units differ: 2 is in steps of a 10-bit sample, 1 in steps of an 8-bit one.
    const int tolerance = host == kV210 ? 2 : 1;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_LE(Difference(Oracle(want.frames[i], host, matrix), got[i], host, c.w, c.h), tolerance) << "picture " << i;
    codec->Close();
  }
  EXPECT_EQ(log.Count("\nVideoInfo: "), 4u) << "once per codec";
}

// Most cases use B-frames or look-ahead, so decode order differs from display order. A height of
// 1080 is no multiple of 16 and H.264 codes it as 1088 rows, so that case also needs the extra
// rows cropped. MP4 files go with a configuration box, the other files with none.
const StreamCase kStreams[] = {
    {"H264Avcc", "h264.mp4", 320, 240, 9, "-c:v libx264 -preset veryfast -bf 2 -g 8 -pix_fmt yuv420p", Fcc("avc1"), "h264",
     "avcC", true},
    {"H264StartCodes", "h264.h264", 352, 288, 7, "-c:v libx264 -preset veryfast -bf 3 -g 6 -pix_fmt yuv420p", Mem("H264"),
     "h264", nullptr, false},
    {"H264Hd", "hd.h264", 1920, 1080, 3, "-c:v libx264 -preset ultrafast -bf 1 -pix_fmt yuv420p", Fcc("avc1"), "h264",
     nullptr, false},
    {"Hevc8", "hevc8.mp4", 320, 240, 8, "-c:v libx265 -preset ultrafast -x265-params bframes=2:log-level=none:info=0 -pix_fmt yuv420p",
     Fcc("hvcA"), "hevc", "hvcC", true},
    {"Hevc10", "hevc10.mp4", 256, 144, 6,
     "-c:v libx265 -preset ultrafast -x265-params bframes=2:log-level=none:info=0 -pix_fmt yuv420p10le", Fcc("hvcA"), "hevc", "hvcC",
     true},
    {"Mpeg2", "mpeg2.mkv", 352, 288, 8, "-c:v mpeg2video -bf 2 -g 6 -q:v 4", Fcc("mpg2"), "mpeg2video", nullptr, false},
    {"Vp8", "vp8.webm", 320, 240, 8, "-c:v libvpx -auto-alt-ref 1 -lag-in-frames 6 -b:v 500k", Fcc("VP80"), "vp8", nullptr,
     false},
    {"Vp9", "vp9.webm", 320, 240, 8, "-c:v libvpx-vp9 -auto-alt-ref 1 -lag-in-frames 6 -b:v 500k -deadline realtime -cpu-used 8 -pix_fmt yuv420p",
     Fcc("VP90"), "vp9", nullptr, false},
    {"Av1", "av1.mkv", 192, 128, 6, "-c:v libaom-av1 -cpu-used 8 -lag-in-frames 6 -b:v 300k -pix_fmt yuv420p", Fcc("av01"), "libdav1d",
     nullptr, false},
};
// The generator names each test after its case; GoogleTest allows only letters, digits and
// underscores there, so new names in the table must keep to them.
INSTANTIATE_TEST_SUITE_P(Streams, NvdecStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Debian's ffmpeg decoding through the simulator with its own NVDEC decoders (h264_cuvid, hevc_cuvid) gives
// what its software decoders give: the simulator keeps the driver's contract, not only our use of it.
TEST_F(NvdecSim, FfmpegCuvidDecodersOnTheSimulatorEqualItsSoftwareDecode) {
  // grep answers nonzero when the decoder is not listed, and also when there is no ffmpeg to list
  // it; both skip the test.
  if (mvtest::RunCommand("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q h264_cuvid") != 0)
    GTEST_SKIP() << "this ffmpeg has no cuvid decoders";
  mvtest::ScratchDir dir;
  struct Case {
    const char* file;
    const char* encode;
    const char* decoder;
    const char* format;
  };
  for (const Case c : {Case{"a.mp4", "-c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p", "h264_cuvid", "nv12"},
                       Case{"h.mp4", "-c:v libx265 -x265-params log-level=none:bframes=2 -pix_fmt yuv420p10le",
                            "hevc_cuvid", "p010le"}}) {
    SCOPED_TRACE(c.decoder);
    const std::string in = dir.file(c.file), gpu = dir.file("gpu.yuv"), cpu = dir.file("cpu.yuv");
    ASSERT_EQ(mvtest::RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 10 " + std::string(c.encode) + " " + in), 0);
    // ffmpeg is a separate process, which sim_.setup does not reach, so the device count and the
    // path to the simulated libraries travel in its environment.
    const std::string env = "MVSIM_CUDA_DEVICES=1 LD_LIBRARY_PATH=" + std::string(MVTEST_NV_SIM_DIR) + " ";
    // The decoder is named before -i, which makes it an input option; after -i, -c:v would choose
    // an encoder.
    ASSERT_EQ(mvtest::RunCommand(env + "ffmpeg -nostdin -hide_banner -loglevel error -y -c:v " + c.decoder + " -i " + in +
                                 " -f rawvideo -pix_fmt " + c.format + " " + gpu),
              0);
    ASSERT_EQ(mvtest::RunFfmpeg("-i " + in + " -f rawvideo -pix_fmt " + std::string(c.format) + " " + cpu), 0);
    const std::vector<uint8_t> a = mvtest::ReadFile(gpu), b = mvtest::ReadFile(cpu);
    // A picture is 320 * 240 * 3 / 2 = 115200 bytes in nv12 and twice that in p010le, so ten make
    // 1152000 or 2304000. Without this check two empty files would compare equal.
    EXPECT_EQ(a.size(), size_t(320 * 240 * 3 / 2) * (c.format[0] == 'p' ? 2 : 1) * 10);
    EXPECT_TRUE(a == b) << "the GPU decode differs from the software decode";
  }
}

// The simulator as a client other than NvDecoder sees it: the sequence first, every shown picture decoded
// before it is shown, the sequence callback's answer honoured, double maps and stray unmaps refused and
// counted, a decoder destroyed with a frame still mapped reported.
struct Client {
  // Points into the loaded driver, so the driver has to outlive the client; it must be set before
  // the first parse, as each callback calls through it.
  const CuvidFunctions* v = nullptr;
  CUvideodecoder decoder = nullptr;
  std::vector<std::string> events;
  std::vector<int> decoded;  // surfaces decoded and not yet shown
  bool misordered = false;
  // 0 makes Sequence refuse the stream; any other value lets it create the decoder.
  int sequence_answer = -1;  // -1: the surfaces asked for
  int double_map = 0, stray_unmap = 0;
  bool keep_one_mapped = false;
  // Address of the one frame left mapped, with 0 meaning none yet.
  unsigned long long kept = 0;

  // The return value steers the parser: 0 stops it, and a number above 1 replaces the surface
  // count it was created with. The decoder must exist when this returns, because Decode uses it
  // next.
  static int CUDAAPI Sequence(void* self, CUVIDEOFORMAT* f) {
    Client* c = static_cast<Client*>(self);
    c->events.push_back("sequence");
    if (c->sequence_answer == 0) return 0;
    CUVIDDECODECREATEINFO i{};
    i.ulWidth = f->coded_width, i.ulHeight = f->coded_height;
    i.ulNumDecodeSurfaces = f->min_num_decode_surfaces;
    i.CodecType = f->codec, i.ChromaFormat = f->chroma_format, i.OutputFormat = cudaVideoSurfaceFormat_NV12;
    i.display_area.right = short(f->display_area.right), i.display_area.bottom = short(f->display_area.bottom);
    i.ulTargetWidth = tcu_ulong(f->display_area.right), i.ulTargetHeight = tcu_ulong(f->display_area.bottom);
    // Two, so that a further picture can be mapped while the kept one still occupies an output
    // surface.
    i.ulNumOutputSurfaces = 2;
    if (c->v->cuvidCreateDecoder(&c->decoder, &i) != CUDA_SUCCESS) return 0;
    return int(f->min_num_decode_surfaces);
  }
  static int CUDAAPI Decode(void* self, CUVIDPICPARAMS* p) {
    Client* c = static_cast<Client*>(self);
    c->events.push_back("decode");
    // Noted before the decode call, so Display can tell whether the surface it is given was handed
    // over for decoding first.
    c->decoded.push_back(p->CurrPicIdx);
    return c->v->cuvidDecodePicture(c->decoder, p) == CUDA_SUCCESS;
  }
  static int CUDAAPI Display(void* self, CUVIDPARSERDISPINFO* d) {
    Client* c = static_cast<Client*>(self);
    // A null pointer is the parser's end-of-stream notice, sent because the last packet carries
    // CUVID_PKT_NOTIFY_EOS; it is no picture and is not counted as one.
    if (!d) return 1;
    c->events.push_back("display");
    auto it = std::find(c->decoded.begin(), c->decoded.end(), d->picture_index);
    if (it == c->decoded.end()) c->misordered = true;
    else c->decoded.erase(it);
    CUVIDPROCPARAMS proc{};
    proc.progressive_frame = 1;
    unsigned long long p = 0, q = 0;
    unsigned pitch = 0;
    if (c->v->cuvidMapVideoFrame(c->decoder, d->picture_index, &p, &pitch, &proc) != CUDA_SUCCESS) return 0;
    // Maps the same picture again while the first mapping is held. The simulator has to refuse,
    // and the refusal is what gets counted.
    if (c->v->cuvidMapVideoFrame(c->decoder, d->picture_index, &q, &pitch, &proc) != CUDA_SUCCESS) ++c->double_map;
    // Leaves the first picture mapped for good and returns before the unmaps, so this picture adds
    // to double_map but not to stray_unmap.
    if (c->keep_one_mapped && !c->kept) {
      c->kept = p;
      return 1;
    }
    c->v->cuvidUnmapVideoFrame(c->decoder, p);
    // The frame was released on the line above, so this second unmap must be refused.
    if (c->v->cuvidUnmapVideoFrame(c->decoder, p) != CUDA_SUCCESS) ++c->stray_unmap;
    return 1;
  }
};

TEST_F(NvdecSim, SimulatorKeepsTheDriversContract) {
  mvtest::ScratchDir dir;
  const Stream s = Make(dir, "c.h264", 192, 128, 6, "-c:v libx264 -preset veryfast -bf 2 -g 6 -pix_fmt yuv420p");
  ASSERT_FALSE(s.packets.empty());
  std::string why;
  auto driver = NvDecodeDriver::Load(&why);
  ASSERT_NE(driver, nullptr) << why;
  const CudaFunctions& cu = driver->cuda();
  ASSERT_EQ(cu.cuInit(0), CUDA_SUCCESS);
  CUdevice dev = 0;
  CUcontext ctx = nullptr;
  ASSERT_EQ(cu.cuDeviceGet(&dev, 0), CUDA_SUCCESS);
  ASSERT_EQ(cu.cuCtxCreate(&ctx, 0, dev), CUDA_SUCCESS);  // current on this thread while the client works
  // -1 runs a full decode with one frame kept mapped; 0 refuses the sequence, so no decoder is
  // ever made in that round.
  for (int answer : {-1, 0}) {
    Client c;
    c.v = &driver->cuvid();
    c.sequence_answer = answer;
    c.keep_one_mapped = answer != 0;
    CUVIDPARSERPARAMS p{};
    p.CodecType = cudaVideoCodec_H264;
    // Only a starting value: the sequence callback returns the number of surfaces the stream
    // really needs.
    p.ulMaxNumDecodeSurfaces = 1;
    p.pUserData = &c;
    p.pfnSequenceCallback = Client::Sequence;
    p.pfnDecodePicture = Client::Decode;
    p.pfnDisplayPicture = Client::Display;
    CUvideoparser parser = nullptr;
    ASSERT_EQ(c.v->cuvidCreateVideoParser(&parser, &p), CUDA_SUCCESS);
    CUresult last = CUDA_SUCCESS;
    for (const auto& packet : s.packets) {
      CUVIDSOURCEDATAPACKET d{};
      // Says that the packet holds a complete picture, so the parser need not wait for the next
      // packet to find where it ends.
      d.flags = CUVID_PKT_ENDOFPICTURE;
      d.payload = packet.data();
      d.payload_size = tcu_ulong(packet.size());
      last = c.v->cuvidParseVideoData(parser, &d);
      if (last != CUDA_SUCCESS) break;
    }
    CUVIDSOURCEDATAPACKET end{};
    // The flags flush the pictures still waiting for display and then ask for the null notice. The
    // packet is sent only if no earlier parse failed.
    end.flags = CUVID_PKT_ENDOFSTREAM | CUVID_PKT_NOTIFY_EOS;
    if (last == CUDA_SUCCESS) c.v->cuvidParseVideoData(parser, &end);
    EXPECT_EQ(c.v->cuvidDestroyVideoParser(parser), CUDA_SUCCESS);
    ASSERT_FALSE(c.events.empty());
    EXPECT_EQ(c.events.front(), "sequence");
    if (answer == 0) {
      EXPECT_NE(last, CUDA_SUCCESS) << "a refused sequence stops the parse";
      EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "decode"), 0);
      // Nothing was decoded or mapped in this round, so there is no decoder to destroy and no
      // count to compare.
      continue;
    }
    EXPECT_FALSE(c.misordered) << "a picture shown before it was decoded";
    EXPECT_EQ(std::count(c.events.begin(), c.events.end(), "display"), 6);
    EXPECT_NE(std::find(c.events.begin(), c.events.end(), "display"),
              std::find(c.events.begin(), c.events.end(), "decode") + 1)
        << "B-frames: the second picture decoded is not shown at once";
    // Six pictures are shown and each is mapped twice, which gives six refusals. The unmaps are
    // tried twice for five of them only, as the kept picture returns earlier.
    EXPECT_EQ(c.double_map, 6);
    EXPECT_EQ(c.stray_unmap, 5);
    MvSimCuvidCounters n{};
    sim_.cuvidCounters(&n);
    EXPECT_EQ(n.doubleMaps, 6);
    EXPECT_EQ(n.badUnmaps, 5);
    EXPECT_EQ(n.liveMappings, 1);
    // Destroying succeeds even with a frame still mapped; the simulator moves it from the live
    // mappings to the leftMapped count.
    EXPECT_EQ(c.v->cuvidDestroyDecoder(c.decoder), CUDA_SUCCESS);
    sim_.cuvidCounters(&n);
    EXPECT_EQ(n.leftMapped, 1) << "the frame left mapped is reported";
    EXPECT_EQ(n.liveMappings, 0);
    // The misuse above was deliberate, and TearDown expects these counts to be zero.
    sim_.reset();
  }
  CUcontext popped;
  // Takes the context off this thread's stack before it is destroyed; TearDown checks that the
  // stack depth is back to 0.
  cu.cuCtxPopCurrent(&popped);
  EXPECT_EQ(cu.cuCtxDestroy(ctx), CUDA_SUCCESS);
}

// ---- damage ---------------------------------------------------------------------------------------------

TEST_F(NvdecSim, DamagedRecordsSamplesAndDestinationsGiveErrors) {
  mvtest::ScratchDir dir;
  // No B-frames, so the first sample alone yields a picture; the destination check below depends
  // on that.
  const Stream s = Make(dir, "d.mp4", 192, 128, 3, "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p");
  ASSERT_FALSE(s.packets.empty());
  Log log;
  uint32_t status = 0;
  auto codec = Create(Fcc("avc1"), &status);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->SetColorSpace(kUyvy), kUyvy);
  ASSERT_EQ(codec->Open(0), 0u);
  // Records: cut short at every length, zero size.
  for (size_t n = 1; n + 4 < s.extradata.size(); ++n) {  // (the last 4 bytes: High profile extensions)
    QLXVIDEO r = RecordWithBox("avcC", std::vector<uint8_t>(s.extradata.begin(), s.extradata.begin() + long(n)));
    uint32_t size = sizeof r;
    EXPECT_EQ(codec->SetPrivateData(&r, &size), kCodecFail) << n;
  }
  {
    QLXVIDEO r = RecordWithBox("avcC", s.extradata);
    r.config[3] = uint8_t(r.config[3] + 1);  // a box size one past its record, at the end of what is given
    // Ends exactly where the true box ends: 40 bytes, the eight of the box header and the payload.
    // The raised box size therefore reaches one byte beyond what is given.
    uint32_t size = uint32_t(40 + s.extradata.size() + 8);
    EXPECT_EQ(codec->SetPrivateData(&r, &size), kCodecFail);
    uint32_t zero = 0;
    EXPECT_EQ(codec->SetPrivateData(&r, &zero), kCodecFail);
  }
  // The same codec takes a good record after all the refused ones, so a refusal must leave it
  // usable.
  QLXVIDEO good = RecordWithBox("avcC", s.extradata);
  uint32_t size = sizeof good;
  ASSERT_EQ(codec->SetPrivateData(&good, &size), 0u);
  // A prefix running past the sample, a zero length.
  std::vector<uint8_t> bad = s.packets[0];
  // The top byte of the four-byte length, which now asks for at least 0x7F000000 bytes.
  bad[0] = 0x7F;
  std::vector<uint8_t> out;
  EXPECT_EQ(Convert(codec.get(), &bad, &out, 1 << 20, 0), kCodecFail);
  std::vector<uint8_t> zero_length = {0, 0, 0, 0, 0x65};
  EXPECT_EQ(Convert(codec.get(), &zero_length, &out, 1 << 20, 0), kCodecFail);
  // The full four-byte length followed by only two bytes of its unit.
  std::vector<uint8_t> cut(s.packets[0].begin(), s.packets[0].begin() + 6);
  EXPECT_EQ(Convert(codec.get(), &cut, &out, 1 << 20, 0), kCodecFail);
  // An empty source with nothing in the decoder.
  EXPECT_EQ(Convert(codec.get(), nullptr, &out, 1 << 20, 0), kCodecFail);
  // A destination too small: refused before anything is written, and the picture waits for a bigger one.
  const size_t need = size_t(PixconvRowBytes422_8(192)) * 128;
  // One byte short of a whole picture. The sample has been taken by then, so the next call asks
  // with an empty source and gets the same picture instead of sending the sample again.
  EXPECT_EQ(Convert(codec.get(), &s.packets[0], &out, need - 1, 0), kCodecFail);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Convert(codec.get(), nullptr, &out, need, 0), 0u);
  EXPECT_EQ(out.size(), need);
  codec->Close();
  EXPECT_TRUE(log.Has("ERROR(codecUNVDEC): "));
}

TEST_F(NvdecSim, HvccOfAnUnknownTypeAnd422StreamsAreRefused) {
  mvtest::ScratchDir dir;
  Log log;
  const Stream s = Make(dir, "h.mp4", 192, 128, 2, "-c:v libx265 -preset ultrafast -x265-params log-level=none:info=0 -pix_fmt yuv420p10le");
  ASSERT_FALSE(s.extradata.empty());
  uint32_t status = 0;
  auto codec = Create(Fcc("hvcA"), &status);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->Open(0), 0u);
  std::vector<uint8_t> record = s.extradata;
  // Byte 23 is changed next, so the record has to reach beyond it.
  ASSERT_GT(record.size(), 24u);
  // Byte 22 of an hvcC record counts the arrays and byte 23 opens the first one, with the unit
  // type in its low six bits. The mask keeps the two top bits: 0xA0, a video parameter set,
  // becomes 0x95, type 21.
  record[23] = uint8_t((record[23] & 0xC0) | 21);  // the first array: a slice type
  QLXVIDEO r = RecordWithBox("hvcC", record);
  uint32_t size = sizeof r;
  EXPECT_EQ(codec->SetPrivateData(&r, &size), kCodecFail);
  EXPECT_TRUE(log.Has("ERROR(codecUNVDEC): Illegal HEVC type in MP4 hvcC atom "));
  codec->Close();

  // 4:2:2 H.264: the decoder's capability check refuses it at its first picture.
  const Stream h422 = Make(dir, "h422.h264", 192, 128, 2, "-c:v libx264 -preset veryfast -pix_fmt yuv422p");
  ASSERT_FALSE(h422.packets.empty());
  auto avc = Create(Fcc("avc1"), &status);
  // Creation and Open both succeed, because the FOURCC says nothing about the chroma format; that
  // becomes known only from the stream.
  ASSERT_NE(avc, nullptr);
  ASSERT_EQ(avc->SetColorSpace(kV210), kV210);
  ASSERT_EQ(avc->Open(0), 0u);
  std::vector<uint8_t> out;
  EXPECT_EQ(Convert(avc.get(), &h422.packets[0], &out, 1 << 20, 0), kCodecFail);
  EXPECT_TRUE(log.Has("4:2:2"));
  avc->Close();
}

}  // namespace
