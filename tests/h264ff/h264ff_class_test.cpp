// Ch264ffCodec's class frame: construction by FOURCC and direction, configuration values, Open's options,
// items, colour space, private data, the bit-rate cap and FFmpeg's log callback. The class is created
// through its own registration function (classes higher up in the factory serve some of these codes).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "tests/h264ff/fresh_process.h"
#include "tests/support/test_support.h"

namespace {

// Puts the first character in the highest byte: "avc1" gives 0x61766331. The array reference
// accepts only five-char arrays, four characters and the terminator for a literal, and the uint8_t
// casts keep a negative char from spreading its sign into the other bytes.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// The same code with its bytes reversed: "avc1" gives 0x31637661. The class treats the two orders
// as separate codes, so the tables below name the order they mean.
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t kCompress = 0x1000;

// Every test runs against a configuration file of its own.
class ConfigFile : public ::testing::Environment {
 public:
  void SetUp() override {
    path_ = dir_.file("config.ini");
    setenv("MIROVANE_CONFIG", path_.c_str(), 1);
    unsetenv("MIROVANE_MODULE_PATH");
  }
  // Saves first, so values the store holds only in memory reach the file before it is read.
  static std::string Text() {
    kqCFGSave(0xFFFFFFFFu, 0, 0);
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  mvtest::ScratchDir dir_;
  static std::string path_;
};
std::string ConfigFile::path_;
// GoogleTest takes ownership of the environment and runs its SetUp before the first test, so the
// variable is in place before a test creates a codec.
const auto* const g_config = ::testing::AddGlobalTestEnvironment(new ConfigFile);

// Saved at once, and seen by codecs created afterwards. The store is shared by the whole program,
// so a test that changes a value puts the default back before it ends.
void SetDword(const char* key, const char* name, uint32_t value) {
  kqCFGValueDword(0xFFFFFFFFu, key, name, &value, 1);
  kqCFGSave(0xFFFFFFFFu, 0, 0);
}

// Log lines, captured while an object lives.
class LogCapture {
 public:
  // There is one capture slot. The destructor clears it and does not restore an earlier one, so
  // two of these objects must not overlap in one process.
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  // Counts lines that contain the needle, not occurrences; a line that has it twice adds one.
  size_t Count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

 private:
  // Static because the log takes a plain function, with the object handed back through the first
  // argument. The lock is needed since codec threads may log while the test thread is counting.
  static void Take(void* self, uint32_t, const char* text) {
    auto* c = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Goes through the registration function, as the factory would. The pointer stays null on refusal,
// which also makes "delete Create(...)" harmless then; otherwise the caller owns the codec.
CCodec* Create(uint32_t fourcc, uint32_t flags, uint32_t* result = nullptr) {
  CCodec* codec = nullptr;
  uint32_t r = RegisterFfmpegH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, flags);
  if (result) *result = r;
  return codec;
}

// Access to the state the conversion would set.
class TestableCodec : public Ch264ffCodec {
 public:
  using Ch264ffCodec::Ch264ffCodec;
  // The conditional picks the member to assign, so one call sets one flag; a test that needs both
  // calls it twice.
  void MarkHeaderReady(bool hevc) { (hevc ? hevc_header_ready_ : h264_header_ready_) = true; }
  void MarkSetsCaptured() {
    param_sets_.captured = true;
    // The 4 only has to be non-zero, so that SetsCaptured also notices a reset that clears the
    // flag but leaves the length.
    param_sets_.sps.length = 4;
  }
  bool AnyHeaderReady() const { return h264_header_ready_ || hevc_header_ready_; }
  bool SetsCaptured() const { return param_sets_.captured || param_sets_.sps.length != 0; }
  uint32_t gop() const { return gop_length_; }
  uint32_t ref() const { return ref_distance_; }
  uint32_t item33() const { return item33_value_; }
  uint32_t file_type() const { return file_type_; }
  uint32_t quality() const { return quality_; }
  uint32_t bit_rate() const { return bit_rate_; }
  uint32_t colour_space() const { return colour_space_; }
  void set_item33(uint32_t v) { item33_value_ = v; }
};

// Calls the constructor directly, past the registration function. Status starts at 1, so a
// constructor that never writes it fails the check. The caller deletes the codec.
TestableCodec* MakeTestable(uint32_t fourcc, uint32_t flags) {
  uint32_t status = 1;
  auto* codec = new TestableCodec(fourcc, flags, &status);
  EXPECT_EQ(status, 0u);
  return codec;
}

// ---------------------------------------------------------------------------------------------------------

enum class Verdict { kCreated, kRefused, kRenamed };
// One row holds the outcome for both directions. kRenamed means the codec is created but reports
// 'avc1' as its own code, while stream_fourcc() keeps the code that was asked for.
struct ClassRow {
  uint32_t fourcc;
  Verdict decompress, compress;
  bool hevc;
};

// The outcomes hold with the settings at their defaults: 'avLT' and 'avc4' need UseKorvathM at 1,
// and H.264 compression needs UseX64 at 1. 'av01' compression also needs an FFmpeg that has an AV1
// encoder.
const ClassRow kClassification[] = {
    {Low("H265"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("dvh1"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("dvhe"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("hev1"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("hvc1"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("hvcA"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("hvca"), Verdict::kCreated, Verdict::kCreated, true},
    {Fcc("hvcr"), Verdict::kCreated, Verdict::kCreated, true},
    {Low("i264"), Verdict::kRenamed, Verdict::kRenamed, false},
    {Fcc("AVC1"), Verdict::kRenamed, Verdict::kRenamed, false},
    {Fcc("I264"), Verdict::kRenamed, Verdict::kRenamed, false},
    {Low("avc1"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("avc1"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("4264"), Verdict::kCreated, Verdict::kCreated, false},
    {Low("A264"), Verdict::kCreated, Verdict::kCreated, false},
    {Low("H264"), Verdict::kCreated, Verdict::kCreated, false},
    {Low("X264"), Verdict::kCreated, Verdict::kCreated, false},
    {Low("h264"), Verdict::kCreated, Verdict::kCreated, false},
    {Low("x264"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("AVx5"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("av01"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("xavc"), Verdict::kCreated, Verdict::kCreated, false},
    {Fcc("xavs"), Verdict::kCreated, Verdict::kCreated, false},  // "DisableIntel" at its default 1
    {Low("FMP4"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("a264"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("avLT"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("avc4"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("avcU"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("avcV"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("avca"), Verdict::kCreated, Verdict::kRefused, false},
    {Low("ctrw"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("xav4"), Verdict::kCreated, Verdict::kRefused, false},
    {Fcc("apch"), Verdict::kRefused, Verdict::kRefused, false},
    {Fcc("mp4v"), Verdict::kRefused, Verdict::kRefused, false},
    {Fcc("avc3"), Verdict::kRefused, Verdict::kRefused, false},
    {0x59565955, Verdict::kRefused, Verdict::kRefused, false},
};

TEST(H264ffClass, ClassificationTableInBothDirections) {
  for (const ClassRow& row : kClassification) {
    for (bool compress : {false, true}) {
      const Verdict want = compress ? row.compress : row.decompress;
      uint32_t result = 0;
      CCodec* codec = Create(row.fourcc, compress ? kCompress : 0, &result);
      SCOPED_TRACE(::testing::Message() << std::hex << "fourcc 0x" << row.fourcc << (compress ? " compress" : " decompress"));
      if (want == Verdict::kRefused) {
        EXPECT_EQ(codec, nullptr);
        // A refusal has to show in both ways, a null pointer and an all-ones result, since callers
        // may test either.
        EXPECT_EQ(result, 0xFFFFFFFFu);
        continue;
      }
      ASSERT_NE(codec, nullptr);
      EXPECT_EQ(result, 0u);
      auto* h = static_cast<Ch264ffCodec*>(codec);
      EXPECT_EQ(h->fourcc(), want == Verdict::kRenamed ? Fcc("avc1") : row.fourcc);
      EXPECT_EQ(h->stream_fourcc(), row.fourcc);
      EXPECT_EQ(h->is_hevc(), row.hevc);
      delete codec;
    }
  }
}

// The counts add up over the whole test, so each needle must be one that a single creation logs;
// the decoder and encoder wordings differ for that reason.
TEST(H264ffClass, ProbeMessagesAndOpenLine) {
  LogCapture log;
  delete Create(Fcc("hvc1"), 0);
  EXPECT_EQ(log.Count("advHEVCdec"), 1u);
  delete Create(Fcc("hvc1"), kCompress);
  EXPECT_EQ(log.Count("advHEVCenc"), 1u);
  delete Create(Fcc("av01"), 0);
  EXPECT_EQ(log.Count("AV1dec"), 1u);
  delete Create(Fcc("av01"), kCompress);
  EXPECT_EQ(log.Count("av1enc"), 1u);
  CCodec* codec = Create(Fcc("avc1"), 0);
  EXPECT_EQ(log.Count("adv264dec"), 1u);
  ASSERT_EQ(codec->Open(0), 0u);
  // The line prints the code's lowest byte first, so Fcc("avc1") appears as "1cva" while
  // Low("H264") reads normally. The letter after it is D for decompress and C for compress.
  EXPECT_EQ(log.Count("\nCodec:1cva-D-h264F "), 1u);
  delete codec;
  codec = Create(Low("H264"), kCompress);
  EXPECT_EQ(log.Count("adv264enc"), 1u);
  ASSERT_EQ(codec->Open(1), 0u);
  EXPECT_EQ(log.Count("\nCodec:H264-C-h264F "), 1u);
  delete codec;
}

// A missing option comes back as an empty string, so "" in the tables below means that Open did
// not set it.
std::string Option(const Ch264ffCodec* codec, const char* key) {
  const AVDictionaryEntry* e = Ffmpeg().av_dict_get(codec->av_options(), key, nullptr, 0);
  return e ? e->value : "";
}

TEST(H264ffClass, OpenFindsTheCodecAndItsOptions) {
  struct Row {
    uint32_t fourcc;
    bool compress;
    AVCodecID id;
    const char* threads;
    const char* low_delay;
    const char* delay;
  } rows[] = {
      {Fcc("I264"), false, AV_CODEC_ID_H264, "", "1", ""},
      {Fcc("I264"), true, AV_CODEC_ID_H264, "", "1", "3"},
      {Fcc("avc1"), true, AV_CODEC_ID_H264, "", "", "3"},
      {Fcc("avc1"), false, AV_CODEC_ID_H264, "", "", ""},
      {Fcc("hvc1"), false, AV_CODEC_ID_HEVC, "16", "", ""},
      {Fcc("hev1"), true, AV_CODEC_ID_HEVC, "16", "", ""},
      {Fcc("xavc"), true, AV_CODEC_ID_H264, "2", "", "3"},
      {Fcc("xavs"), false, AV_CODEC_ID_H264, "2", "", ""},
      {Fcc("av01"), false, AV_CODEC_ID_AV1, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.fourcc << (r.compress ? " compress" : " decompress"));
    auto* codec = static_cast<Ch264ffCodec*>(Create(r.fourcc, r.compress ? kCompress : 0));
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->Open(r.compress), 0u);
    ASSERT_NE(codec->av_codec(), nullptr);
    EXPECT_EQ(codec->av_codec()->id, r.id);
    // Looks the encoder up again and compares it with the codec held: they must match when
    // compressing and differ when decompressing, which proves that Open picked the right direction
    // and not just the right id.
    EXPECT_EQ(r.compress ? 1 : 0, Ffmpeg().avcodec_find_encoder(r.id) == codec->av_codec() ? 1 : 0);
    EXPECT_EQ(Option(codec, "threads"), r.threads);
    EXPECT_EQ(Option(codec, "low_delay"), r.low_delay);
    EXPECT_EQ(Option(codec, "delay"), r.delay);
    if (r.compress && r.id == AV_CODEC_ID_H264) {
      EXPECT_EQ(Option(codec, "threads_type"), "slice");
    }
    if (r.fourcc == Fcc("xavc") || r.fourcc == Fcc("xavs")) {
      EXPECT_EQ(Option(codec, "slice_count"), "2");
      EXPECT_EQ(Option(codec, "slices"), "2");
    }
    EXPECT_EQ(codec->Close(), 0u);
    // Close has to free the dictionary and null the pointer, or the options would carry over into
    // the next Open.
    EXPECT_EQ(codec->av_options(), nullptr);
    delete codec;
  }
}

TEST(H264ffClass, OpenSetsTheFormatRecordAndChromaByFamily) {
  struct Row {
    uint32_t fourcc;
    bool chroma420;
    uint16_t bits;
  } rows[] = {{Fcc("avc1"), true, 24}, {Low("H264"), true, 24}, {Fcc("hvc1"), false, 24},
              {Fcc("av01"), false, 24}, {Fcc("avca"), false, 32}, {Fcc("a264"), false, 32}};
  for (const Row& r : rows) {
    auto* codec = static_cast<Ch264ffCodec*>(Create(r.fourcc, 0));
    ASSERT_NE(codec, nullptr);
    // Width and height go in before Open, which builds the format record from them.
    codec->SetItem(3, 1280);
    codec->SetItem(2, 720);
    ASSERT_EQ(codec->Open(0), 0u);
    EXPECT_EQ(codec->is_chroma420(), r.chroma420) << std::hex << r.fourcc;
    const QLXVIDEO& v = codec->private_video();
    EXPECT_EQ(v.header_size, 40u);
    EXPECT_EQ(v.width, 1280);
    EXPECT_EQ(v.height, 720);
    EXPECT_EQ(v.planes, 1);
    EXPECT_EQ(v.bit_count, r.bits);
    EXPECT_EQ(v.fourcc, 0x32767579u);
    // Four bytes a pixel for a 24-bit record and six for a 32-bit one: 1280 x 720 gives 3,686,400
    // and 5,529,600. The size does not follow from bit_count / 8.
    EXPECT_EQ(v.image_size, uint32_t((r.bits == 24 ? 4 : 6) * 1280 * 720));
    delete codec;
  }
}

// Creating one codec is enough to write the defaults back. The values are hexadecimal, so 00000010
// is level 16, the level the other tests restore.
TEST(H264ffClass, ConfigurationValuesAreWrittenBackWithTheirDefaults) {
  delete Create(Fcc("avLT"), 0);
  const std::string text = ConfigFile::Text();
  for (const char* line : {"SetDebugOutLevel=dword:00000010", "DisableIntel=dword:00000001",
                           "UseX64=dword:00000001", "ShowNALUnits=dword:00000000", "DisableBasic=dword:00000000",
                           "UseKorvathM=dword:00000001", "AllowFFMPEG=dword:00000001"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_NE(text.find("[Sternfield\\Codecs\\H264]"), std::string::npos);
  EXPECT_NE(text.find("[Sternfield\\Codecs\\AVCi4K]"), std::string::npos);
}

TEST(H264ffClass, SettingsChangeWhatIsCreated) {
  {
    SetDword(kH264ConfigKey, "SetDebugOutLevel", 0);
    delete Create(Fcc("avc1"), 0);
    // A setting of 0 becomes -8, FFmpeg's AV_LOG_QUIET, because 0 is AV_LOG_PANIC and would still
    // let panic messages through. Other values such as 32 are taken as they are.
    EXPECT_EQ(FfmpegDebugOutLevel().load(), -8);
    SetDword(kH264ConfigKey, "SetDebugOutLevel", 32);
    delete Create(Fcc("avc1"), 0);
    EXPECT_EQ(FfmpegDebugOutLevel().load(), 32);
    SetDword(kH264ConfigKey, "SetDebugOutLevel", 16);
    delete Create(Fcc("avc1"), 0);
  }
  {
    SetDword(kH264ConfigKey, "DisableBasic", 1);
    char name[64] = "unchanged";
    uint32_t caps = 7;
    // A query without a codec pointer: while the class is disabled it must leave the caller's name
    // and capability words as they were.
    EXPECT_EQ(RegisterFfmpegH264Codec(0, 0, name, nullptr, &caps, nullptr, nullptr, 0, 0), 0xFFFFFFFFu);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(caps, 7u);
    uint32_t result = 0;
    EXPECT_EQ(Create(Fcc("avc1"), 0, &result), nullptr);
    EXPECT_EQ(result, 0xFFFFFFFFu);
    SetDword(kH264ConfigKey, "DisableBasic", 0);
    // The query returns the same all-ones value when the class is enabled, so the result alone
    // does not tell the two states apart.
    EXPECT_EQ(RegisterFfmpegH264Codec(0, 0, name, nullptr, &caps, nullptr, nullptr, 0, 0), 0xFFFFFFFFu);
    delete Create(Fcc("avc1"), 0);
  }
  {
    // Only 'avLT' and 'avc4' depend on this switch; 'avca' is created to show that its neighbours
    // do not.
    SetDword(kAvci4kConfigKey, "UseKorvathM", 0);
    EXPECT_EQ(Create(Fcc("avLT"), 0), nullptr);
    EXPECT_EQ(Create(Fcc("avc4"), 0), nullptr);
    CCodec* other = Create(Fcc("avca"), 0);
    EXPECT_NE(other, nullptr);
    delete other;
    SetDword(kAvci4kConfigKey, "UseKorvathM", 1);
  }
  {
    SetDword(kH264ConfigKey, "DisableIntel", 0);
    EXPECT_EQ(Create(Fcc("xavs"), 0), nullptr);
    SetDword(kH264ConfigKey, "DisableIntel", 1);
  }
  {
    LogCapture log;
    // Stops compression only. The refusal logs two lines, the reason and then the failure, and a
    // decoder for the same code is still created.
    SetDword(kH264ConfigKey, "UseX64", 0);
    EXPECT_EQ(Create(Fcc("avc1"), kCompress), nullptr);
    EXPECT_EQ(log.Count("fast264-disabled in config"), 1u);
    EXPECT_EQ(log.Count("fast264-unable to instantiate codec"), 1u);
    CCodec* decoder = Create(Fcc("avc1"), 0);
    EXPECT_NE(decoder, nullptr);
    delete decoder;
    SetDword(kH264ConfigKey, "UseX64", 1);
  }
  {
    // The value is read when a codec is constructed, so it has to be set before Create.
    SetDword(kH264ConfigKey, "ShowNALUnits", 3);
    auto* codec = static_cast<Ch264ffCodec*>(Create(Fcc("avc1"), 0));
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->show_nal_units(), 3u);
    delete codec;
    SetDword(kH264ConfigKey, "ShowNALUnits", 0);
  }
}

// A build without HEVC and AV1 encoders: HEVC compression is accepted through the H.264 encoder and then
// fails in Open; AV1 compression is refused.
TEST(H264ffClass, WithoutHevcAndAv1Encoders) {
  const char* shim = getenv("MVTEST_HIDE_ENCODERS");
  ASSERT_NE(shim, nullptr);
  const std::string shim_path = shim;
  mvtest::InFreshProcess([&] {
    // The forked child inherits the libraries that earlier tests loaded. Without this unload the
    // next load would find them ready and never look at the new description.
    UnloadFfmpegLibraries();
    FfmpegLoaderDescription d = DefaultFfmpegLoaderDescription();
    d.codec_paths = {shim_path};
    SetFfmpegLoaderDescription(&d);
    ASSERT_EQ(LoadFfmpegLibraries(), 0);
    ASSERT_EQ(FfmpegLoaderStateForTests().codec_path, shim_path);
    // Confirms that the substitute library hides the encoder but keeps the decoder; otherwise the
    // failures below could have another cause.
    EXPECT_EQ(Ffmpeg().avcodec_find_encoder(AV_CODEC_ID_HEVC), nullptr);
    EXPECT_NE(Ffmpeg().avcodec_find_decoder(AV_CODEC_ID_HEVC), nullptr);
    LogCapture log;
    CCodec* hevc = Create(Fcc("hvc1"), kCompress);
    ASSERT_NE(hevc, nullptr);
    EXPECT_EQ(log.Count("advHEVCenc"), 1u);
    // The missing encoder shows only here. Open fails before it writes its "Codec:" line, so the
    // count must stay at zero.
    EXPECT_EQ(hevc->Open(1), 0xFFFFFFFFu);
    EXPECT_EQ(log.Count("Codec:"), 0u);
    delete hevc;
    EXPECT_EQ(Create(Fcc("av01"), kCompress), nullptr);
    EXPECT_EQ(log.Count("av1-unable to instantiate codec"), 1u);
    CCodec* decoder = Create(Fcc("hvc1"), 0);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Open(0), 0u);
    delete decoder;
  });
}

// dladdr names the file an address came from. Two copies of FFmpeg in one process would each have
// their own log callback and other globals, so the loader's pointers and the linked symbols must
// lead to the same files, checked for libavutil first and then libavcodec.
TEST(H264ffClass, LinkedFfmpegIsTheOneBound) {
  ASSERT_EQ(LoadFfmpegLibraries(), 0);
  Dl_info bound{}, linked{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(Ffmpeg().av_frame_alloc), &bound), 0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&av_frame_alloc), &linked), 0);
  EXPECT_STREQ(bound.dli_fname, linked.dli_fname);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(Ffmpeg().avcodec_open2), &bound), 0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&avcodec_open2), &linked), 0);
  EXPECT_STREQ(bound.dli_fname, linked.dli_fname);
}

// ---------------------------------------------------------------------------------------------------------
// Items

TEST(H264ffClass, ItemsTable) {
  TestableCodec* codec = MakeTestable(Fcc("avc1"), 0);
  // The rows run in order on one codec, so later ones override earlier ones: the height ends as
  // 720, not 1080. Item 4 answers 24 whatever is asked, and a negative height is stored as its
  // absolute value.
  struct Row {
    uint32_t item;
    int64_t value;
    uint32_t result;
  } rows[] = {{4, 32, 24}, {4, 0, 24}, {4, 0xFFFF, 24}, {3, 1920, 1920}, {2, -1080, 1080}, {2, 720, 720},
              {6, 7000, 7000}, {7, 5000, 5000000}, {8, 30, 30}, {21, 3, 3}, {33, 0x8000, 0x8000}, {37, 5, 5},
              {36, 0, 0xFFFFFFFF}, {5, 1, 0xFFFFFFFF}, {38, 1, 0xFFFFFFFF}, {99, 1, 0xFFFFFFFF}};
  for (const Row& r : rows) EXPECT_EQ(codec->SetItem(r.item, r.value), r.result) << "item " << r.item;
  EXPECT_EQ(codec->GetItem(2, 0), 720u);
  EXPECT_EQ(codec->GetItem(3, 0), 1920u);
  EXPECT_EQ(codec->GetItem(4, 0), 24u);
  EXPECT_EQ(codec->GetItem(6, 0), 0u);  // item 7 took the quality to 0
  // Item 7 is given in thousands: setting 5000 returns 5,000,000, and reading it divides back to
  // 5000.
  EXPECT_EQ(codec->GetItem(7, 0), 5000u);
  EXPECT_EQ(codec->GetItem(8, 0), 30u);
  EXPECT_EQ(codec->GetItem(10, 0), 48000u);
  EXPECT_EQ(codec->GetItem(11, 0), 16u);
  EXPECT_EQ(codec->GetItem(21, 0), 3u);
  EXPECT_EQ(codec->GetItem(33, 0), 0x8000u);
  // Item 37 can be set but not read back, which is why the file type is checked through its
  // accessor below.
  for (uint32_t other : {0u, 1u, 5u, 9u, 37u, 40u}) EXPECT_EQ(codec->GetItem(other, 0), 0xFFFFFFFFu) << other;
  EXPECT_EQ(codec->private_video().bit_count, 24);
  EXPECT_EQ(codec->private_video().height, 720);
  EXPECT_EQ(codec->file_type(), 5u);
  EXPECT_EQ(codec->SetItem(0, 1001), 1001u);
  EXPECT_EQ(codec->SetItem(1, 60000), 60000u);
  // Items 0 and 1 are the denominator and numerator of the frame rate: 1001 x 1000 / 60000 gives
  // about 16.68 ms a frame.
  EXPECT_NEAR(codec->frame_duration_ms(), 1001.0 * 1000.0 / 60000.0, 1e-9);
  EXPECT_EQ(codec->private_video().rate_denominator, 1001u);
  EXPECT_EQ(codec->private_video().rate_numerator, 60000u);
  delete codec;
}

TEST(H264ffClass, DefaultsOfTheClass) {
  TestableCodec* codec = MakeTestable(Fcc("avc1"), 0);
  EXPECT_EQ(codec->quality(), 5000u);
  // Zero here goes with the non-zero quality: a new codec works by quality until item 7 sets a
  // rate, which in turn takes the quality to 0.
  EXPECT_EQ(codec->bit_rate(), 0u);
  EXPECT_EQ(codec->gop(), 20u);
  EXPECT_EQ(codec->ref(), 2u);
  EXPECT_EQ(codec->item33(), 1u);
  delete codec;
}

TEST(H264ffClass, ItemLogsFlushAndFileType) {
  LogCapture log;
  auto* codec = static_cast<Ch264ffCodec*>(Create(Fcc("avc1"), 0));
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->SetItem(36, 0), 0xFFFFFFFFu);  // no context yet: nothing to flush
  EXPECT_EQ(log.Count("User flushed Codec"), 0u);
  ASSERT_EQ(codec->Open(0), 0u);
  ASSERT_TRUE(codec->EnsureContext());
  // Opened directly because no picture is converted in this test, and FFmpeg's flush needs an open
  // context.
  ASSERT_EQ(Ffmpeg().avcodec_open2(codec->av_context(), codec->av_codec(), nullptr), 0);
  // The result is all ones whether or not a flush took place, so the log line is the only evidence
  // of it.
  EXPECT_EQ(codec->SetItem(36, 0), 0xFFFFFFFFu);
  EXPECT_EQ(log.Count("User flushed Codec"), 1u);
  EXPECT_EQ(codec->SetItem(36, 0), 0xFFFFFFFFu);  // flushing a flushed decoder is fine
  EXPECT_EQ(log.Count("User flushed Codec"), 2u);
  EXPECT_EQ(codec->SetItem(37, 12), 12u);
  EXPECT_EQ(log.Count("Set Codec FileType 12"), 1u);
  EXPECT_EQ(codec->Close(), 0u);
  EXPECT_EQ(codec->av_context(), nullptr);
  delete codec;
}

TEST(H264ffClass, ContextByStreamCode) {
  struct Row {
    uint32_t fourcc;
    AVPixelFormat pix_fmt;
    bool low_delay;
    bool slice_threads;
  } rows[] = {{Fcc("avc1"), AV_PIX_FMT_YUV420P, false, true},     {Low("avc1"), AV_PIX_FMT_YUV420P, false, true},
              {Fcc("I264"), AV_PIX_FMT_YUV420P, true, false},     {Low("ctrw"), AV_PIX_FMT_YUV420P, true, true},
              {Fcc("avca"), AV_PIX_FMT_YUV422P10LE, false, false}, {Fcc("avc4"), AV_PIX_FMT_YUV422P10LE, false, false},
              {Fcc("hvc1"), AV_PIX_FMT_YUV420P, false, false}};
  for (const Row& r : rows) {
    auto* codec = static_cast<Ch264ffCodec*>(Create(r.fourcc, 0));
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->Open(0), 0u);
    ASSERT_TRUE(codec->EnsureContext());
    AVCodecContext* ctx = codec->av_context();
    EXPECT_EQ(ctx->pix_fmt, r.pix_fmt) << std::hex << r.fourcc;
    EXPECT_EQ((ctx->flags & AV_CODEC_FLAG_LOW_DELAY) != 0, r.low_delay) << std::hex << r.fourcc;
    // Checked in one direction only: a false in the table means that nothing is claimed about the
    // thread type, not that slice threading must be off.
    if (r.slice_threads) {
      EXPECT_EQ(ctx->thread_type, FF_THREAD_SLICE) << std::hex << r.fourcc;
    }
    if (r.fourcc == Fcc("avc4")) {
      EXPECT_EQ(ctx->gop_size, 0);
      EXPECT_EQ(ctx->max_b_frames, 0);
    }
    delete codec;
  }
  TestableCodec* h264 = MakeTestable(Fcc("avc1"), 0);
  // Set before the context is made, which is when it takes effect. The first row shows the same
  // 'avc1' without low delay, so the flag comes from this value.
  h264->set_item33(0x8000);
  ASSERT_EQ(h264->Open(0), 0u);
  ASSERT_TRUE(h264->EnsureContext());
  EXPECT_NE(h264->av_context()->flags & AV_CODEC_FLAG_LOW_DELAY, 0);
  delete h264;
}

TEST(H264ffClass, ColourSpaceTable) {
  TestableCodec* codec = MakeTestable(Fcc("avc1"), 0);
  const uint32_t taken[] = {0x46343230, 0x3136564e, 0x3631564e, 0x42473438, 0x42473634,
                            0x46563230, 0x52473330, 0x50504159, 0x32767579, 0x76323130};
  for (uint32_t f : taken) {
    EXPECT_EQ(codec->SetColorSpace(f), f) << std::hex << f;
    EXPECT_EQ(codec->colour_space(), f);
  }
  // The one code that is accepted but replaced: the call returns the substitute, and that is also
  // what is stored.
  EXPECT_EQ(codec->SetColorSpace(0x59565955), 0x32767579u);
  EXPECT_EQ(codec->colour_space(), 0x32767579u);
  // A refused code resets the stored value to 0 instead of keeping the last good one. 0x30313276
  // is the accepted 0x76323130 with its bytes reversed, so the byte order counts here too.
  for (uint32_t f : {0u, 0x41524742u, 0x32595559u, 0x30313276u}) {
    EXPECT_EQ(codec->SetColorSpace(f), 0u) << std::hex << f;
    EXPECT_EQ(codec->colour_space(), 0u);
  }
  delete codec;
}

// ---------------------------------------------------------------------------------------------------------
// Private data

TEST(H264ffClass, GetPrivateData) {
  TestableCodec* codec = MakeTestable(Fcc("hvc1"), kCompress);
  uint32_t size = 0;
  // A null buffer is a size query: it returns a value of its own, neither 0 nor all ones, and
  // writes 1428, the full record size.
  EXPECT_EQ(codec->GetPrivateData(nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  EXPECT_EQ(codec->GetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);
  QLXVIDEO record{};
  size = sizeof(record);
  EXPECT_EQ(codec->GetPrivateData(&record, &size), 0xFFFFFFFFu);  // no parameter set yet

  codec->SetItem(3, 1280);
  codec->SetItem(2, 720);
  // The record the encoder would have built, then published.
  QLXVIDEO stored{};
  // The 40-byte header plus a 24-byte atom, whose own length field is the 0x18 below. The literal
  // supplies 21 bytes, and the last three come from the zeroed record.
  stored.header_size = 40 + 24;
  std::memcpy(stored.config, "\0\0\0\x18hvcC-record-bytes", 21);
  uint32_t stored_size = sizeof(stored);
  ASSERT_EQ(codec->SetPrivateData(&stored, &stored_size), 0u);
  // Storing the record is not enough: GetPrivateData refuses until the ready flag of the codec's
  // own family is set, which the conversion would normally do.
  codec->MarkHeaderReady(true);
  // One byte short of the record. The result differs from the "nothing ready yet" code, and the
  // 0xAB fill shows that the buffer was not partly written.
  size = 1427;
  std::memset(&record, 0xAB, sizeof(record));
  EXPECT_EQ(codec->GetPrivateData(&record, &size), 0xFFFFFFFEu);
  EXPECT_EQ(record.header_size, 0xABABABABu);  // nothing written

  std::memset(&record, 0, sizeof(record));
  // The caller's flags are merged, not replaced: the bits of 0x0D000000 are cleared, 0x02000000 is
  // set and the low bit survives, which gives 0x02000001.
  record.flags = 0x0D000001u;
  record.rate_denominator = 1001;
  record.rate_numerator = 30000;
  size = sizeof(record);
  ASSERT_EQ(codec->GetPrivateData(&record, &size), 0u);
  EXPECT_EQ(record.fourcc, Fcc("hvc1"));
  EXPECT_EQ(record.fourcc2, Fcc("hvc1"));
  EXPECT_EQ(record.header_size, 64u);
  EXPECT_EQ(record.width, 1280);
  EXPECT_EQ(record.height, 720);
  EXPECT_EQ(record.bit_count, 24);
  EXPECT_EQ(std::memcmp(record.config, stored.config, sizeof(record.config)), 0);
  EXPECT_EQ(record.flags, 0x02000001u);
  // The rate is read from the caller's record, so it must be filled in before the call: 1001 x
  // 1000 / 30000 is about 33.37 ms.
  EXPECT_NEAR(codec->frame_duration_ms(), 1001000.0 / 30000.0, 1e-9);
  delete codec;
}

TEST(H264ffClass, SetPrivateData) {
  TestableCodec* codec = MakeTestable(Fcc("avc1"), kCompress);
  uint32_t size = 1428;
  EXPECT_EQ(codec->SetPrivateData(nullptr, &size), 0xFFFFFFFFu);
  QLXVIDEO record{};
  EXPECT_EQ(codec->SetPrivateData(&record, nullptr), 0xFFFFFFFFu);
  // Sizes of 0 and of more than 1428 report success but store nothing, so the result does not
  // prove that a record was taken.
  size = 0;
  EXPECT_EQ(codec->SetPrivateData(&record, &size), 0u);
  size = 1429;
  EXPECT_EQ(codec->SetPrivateData(&record, &size), 0u);
  EXPECT_EQ(codec->private_video().header_size, 0u);  // both ignored

  // The distance is capped at 127, so 128 becomes 127 while 0 stays. The setting is held within 1
  // to 65536: 0 becomes 1 and 65537 becomes 65536. The GOP length passes unchanged, zero included.
  struct Row {
    uint32_t gop, ip, setting;
    uint32_t want_gop, want_ref, want_item33;
  } rows[] = {{30, 3, 0x8000, 30, 3, 0x8000}, {0, 127, 1, 30, 127, 1},  {12, 128, 0, 12, 127, 1},
              {15, 0, 65536, 15, 0, 65536},   {16, 1, 65537, 16, 1, 65536}};
  uint32_t pitch = 100;
  for (const Row& r : rows) {
    record = QLXVIDEO{};
    record.header_size = 1428;
    record.gop_length = r.gop;
    record.ip_distance = r.ip;
    record.setting = r.setting;
    record.file_type = r.gop;
    record.line_pitch = pitch;
    // The five rows hand over 100, 50, 200, 200 and 200; only the final 200 is checked, after the
    // loop.
    pitch = pitch == 100 ? 50 : 200;
    size = 1428;
    ASSERT_EQ(codec->SetPrivateData(&record, &size), 0u);
    EXPECT_EQ(codec->gop(), r.want_gop);
    EXPECT_EQ(codec->ref(), r.want_ref);
    EXPECT_EQ(codec->item33(), r.want_item33);
    EXPECT_EQ(codec->file_type(), r.gop);
    // The incoming header size of 1428 is not kept; the stored record describes a plain 40-byte
    // header.
    EXPECT_EQ(codec->private_video().header_size, 40u);
  }
  EXPECT_EQ(codec->private_video().line_pitch, 200u);
  // A short record sets no words beyond what it holds.
  record = QLXVIDEO{};
  record.header_size = 40;
  record.gop_length = 99;
  // With 1200 bytes the trailing words lie outside the record, so the 99 is ignored and the GOP
  // length stays at 16 from the last row. The zero line pitch does not replace the 200 either.
  size = 1200;
  ASSERT_EQ(codec->SetPrivateData(&record, &size), 0u);
  EXPECT_EQ(codec->gop(), 16u);
  EXPECT_EQ(codec->private_video().header_size, 40u);
  EXPECT_EQ(codec->private_video().line_pitch, 200u);
  delete codec;
}

TEST(H264ffClass, OpenForgetsTheLastStreamsParameterSets) {
  TestableCodec* codec = MakeTestable(Fcc("avc1"), kCompress);
  ASSERT_EQ(codec->Open(1), 0u);
  // Marked after the first Open, because Open itself is what clears this state; marks made earlier
  // would prove nothing about the second one.
  codec->MarkSetsCaptured();
  codec->MarkHeaderReady(false);
  codec->MarkHeaderReady(true);
  codec->Close();
  ASSERT_EQ(codec->Open(1), 0u);
  EXPECT_FALSE(codec->AnyHeaderReady());
  EXPECT_FALSE(codec->SetsCaptured());
  QLXVIDEO record{};
  uint32_t size = sizeof(record);
  EXPECT_EQ(codec->GetPrivateData(&record, &size), 0xFFFFFFFFu);
  delete codec;
}

// ---------------------------------------------------------------------------------------------------------
// Bit-rate cap

TEST(H264ffClass, BitRateCapEveryCell) {
  // One list for each column of the caps. The values above 2048 are FFmpeg's intra variants, the
  // base profile plus 2048: 2158 is 110, 2170 is 122 and 2292 is 244.
  const std::vector<int> classes[4] = {{66, 77, 88}, {100}, {110, 2158}, {44, 122, 144, 244, 2170, 2292}};
  // The columns mostly stand in the ratio 1 : 1.25 : 3 : 4, in units of 1048576: level 30 has 10,
  // 12.5, 30 and 40. Levels 20, 41 and 42 break it, with the second cap equal to the first.
  // Fractions are cut off, so 0.064 units give 67108.
  struct Row {
    std::vector<int> levels;
    int64_t caps[4];
  } rows[] = {
      {{10}, {67108, 83886, 201326, 268435}},
      {{11}, {201326, 251658, 603979, 805306}},
      {{12}, {402653, 503316, 1207959, 1610612}},
      {{13}, {805306, 1006632, 2415919, 3221225}},
      {{20}, {2097152, 2097152, 6291456, 8388608}},
      {{21, 22}, {4194304, 5242880, 12582912, 16777216}},
      {{30}, {10485760, 13107200, 31457280, 41943040}},
      {{31}, {14680064, 18350080, 44040192, 58720256}},
      {{32, 40}, {20971520, 26214400, 62914560, 83886080}},
      {{41, 42}, {52428800, 52428800, 157286400, 209715200}},
      {{50}, {135LL * 1048576, 176947200, 424673280, 566231040}},
      {{51}, {251658240, 314572800, 754974720, 1006632960}},
  };
  auto* codec = static_cast<Ch264ffCodec*>(Create(Fcc("avc1"), kCompress));
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->Open(1), 0u);
  ASSERT_TRUE(codec->EnsureContext());
  AVCodecContext* ctx = codec->av_context();
  for (const Row& row : rows)
    for (int level : row.levels)
      for (int c = 0; c < 4; ++c)
        for (int profile : classes[c]) {
          ctx->level = level;
          ctx->profile = profile;
          // Far above the largest cap, so each cell has to lower it. It also needs more than 32
          // bits, which would expose a comparison made on a truncated rate.
          ctx->bit_rate = int64_t(1) << 40;
          const int32_t low = codec->CapH264BitRate();
          EXPECT_EQ(ctx->bit_rate, row.caps[c]) << "level " << level << " profile " << profile;
          EXPECT_EQ(low, int32_t(row.caps[c]));
          ctx->bit_rate = row.caps[c] - 1;  // below the cap: unchanged
          codec->CapH264BitRate();
          EXPECT_EQ(ctx->bit_rate, row.caps[c] - 1);
        }
  // Levels and profiles without a cap leave the rate alone, even the very high level 62. 578 is
  // profile 66 with FFmpeg's constrained bit (512) added, and it does not count as 66 here.
  for (auto [level, profile] : std::vector<std::pair<int, int>>{{52, 100}, {9, 66}, {62, 244}, {41, 0}, {41, 578}}) {
    ctx->level = level;
    ctx->profile = profile;
    ctx->bit_rate = (int64_t(1) << 40) + 5;
    EXPECT_EQ(codec->CapH264BitRate(), 5);  // low 32 bits of an unchanged rate
    EXPECT_EQ(ctx->bit_rate, (int64_t(1) << 40) + 5) << level << " " << profile;
  }
  delete codec;
}

// ---------------------------------------------------------------------------------------------------------
// Log callback

void CallCallback(int level, const char* format, ...) {
  // FFmpeg hands its callback a va_list, so the variable arguments are packed the same way here.
  // The null first argument stands for a message without a context.
  va_list args;
  va_start(args, format);
  FfmpegLogCallback(nullptr, level, format, args);
  va_end(args);
}

TEST(H264ffClass, LogCallbackFiltersAndLevels) {
  ASSERT_EQ(LoadFfmpegLibraries(), 0);
  FfmpegDebugOutLevel() = 16;
  LogCapture log;
  // These two are dropped by their text: their level, 16, is within the limit, as the next error
  // at the same level shows.
  CallCallback(AV_LOG_ERROR, "no frame!%s\n", "");
  CallCallback(AV_LOG_ERROR, "Invalid NAL unit %d, skipping.\n", 0);
  EXPECT_EQ(log.Size(), 0u);
  CallCallback(AV_LOG_ERROR, "decode_slice_header error %d\n", 7);
  EXPECT_EQ(log.Count("decode_slice_header error 7"), 1u);
  CallCallback(AV_LOG_FATAL, "fatal %s\n", "x");
  EXPECT_EQ(log.Count("fatal x"), 1u);
  // A higher number is less severe: 24 for a warning and 48 for debug both exceed 16, so the total
  // stays at two lines.
  CallCallback(AV_LOG_WARNING, "warning above the level\n");
  CallCallback(AV_LOG_DEBUG, "debug above the level\n");
  EXPECT_EQ(log.Size(), 2u);
  FfmpegDebugOutLevel() = AV_LOG_DEBUG;
  CallCallback(AV_LOG_WARNING, "warning within %s\n", "it");
  EXPECT_EQ(log.Count("warning within it"), 1u);
  // The level is shared by the whole process, so it goes back to 16 before other tests count
  // lines.
  FfmpegDebugOutLevel() = 16;
}

// FFmpeg's own threads log while a codec works: lines from a frame-threaded decoder and from plain threads
// reach the log whole.
TEST(H264ffClass, LogCallbackFromManyThreads) {
  ASSERT_EQ(LoadFfmpegLibraries(), 0);
  FfmpegDebugOutLevel() = 16;
  LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) CallCallback(AV_LOG_ERROR, "thread %d line %d\n", t, i);
    });
  for (auto& th : threads) th.join();
  // 8 threads x 200 lines. A lost line or two merged into one would lower the count, and the next
  // check looks for one complete line to catch mixed text.
  EXPECT_EQ(log.Count("thread "), 1600u);
  EXPECT_EQ(log.Count("thread 3 line 199"), 1u);
}

}  // namespace
