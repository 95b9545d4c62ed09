// The FFmpeg loader in a program that does not link FFmpeg (so every library it binds is one it loaded), each
// case in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "framework/library_entry.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "tests/h264ff/fresh_process.h"
#include "tests/support/test_support.h"

// The process lock of the library, which this program provides itself; it counts who asks for it.
namespace {
// Set up by the first mvProcessLock call through g_lock_once, so threads that ask at the same
// moment wait until the section is initialised before they receive its address.
KQCriticalSection g_lock;
std::once_flag g_lock_once;
// Counts requests for the lock's address, not acquisitions. A difference of zero across a second
// load shows that the ready path returned without asking for the lock at all.
std::atomic<int> g_lock_requests{0};
}  // namespace
KQCriticalSection* mvProcessLock() {
  std::call_once(g_lock_once, [] { kqOSInitializeCriticalSection(&g_lock); });
  ++g_lock_requests;
  return &g_lock;
}

namespace {

namespace fs = std::filesystem;

const char* kSystemCodec = "/usr/lib/x86_64-linux-gnu/libavcodec.so.59";
const char* kSystemUtility = "/usr/lib/x86_64-linux-gnu/libavutil.so.57";

// Capture is installed only inside the forked children, so the list is empty when a case starts
// and holds that one case's lines.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(void*, uint32_t, const char* text) { Lines().push_back(text); }

std::vector<std::string> LinesWith(const std::string& needle) {
  std::vector<std::string> found;
  for (const std::string& l : Lines())
    if (l.find(needle) != std::string::npos) found.push_back(l);
  return found;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The maps file names the real file behind a mapping, with symbolic links already resolved, so a
// needle that is a link's own path finds nothing.
bool MapsMention(const std::string& needle) { return ReadText("/proc/self/maps").find(needle) != std::string::npos; }

// The child's set-up: its own configuration file, no install folders from the environment, the log captured.
void FreshChild(const mvtest::ScratchDir& dir, const std::string& config_text = "") {
  const std::string config = dir.file("config.ini");
  // With no text the file stays absent while the variable still points at it. The loader then
  // meets a configuration without the permission value, and the file it saves can be read back
  // from the same path.
  if (!config_text.empty()) {
    ASSERT_TRUE(mvtest::WriteFile(config, config_text.data(), config_text.size()));
  }
  setenv("MIROVANE_CONFIG", config.c_str(), 1);
  unsetenv("MIROVANE_MODULE_PATH");
  mvLogSetCapture(Capture, nullptr);
}

// The fake libraries' folders, next to this program.
std::string FakeFolder(const char* name) {
  // Without the variable the result is relative to the working directory: "fake_nosend" becomes
  // "./fake_nosend".
  const char* root = getenv("MVTEST_FFMPEG_FAKES");
  return std::string(root ? root : ".") + "/" + name;
}

// Compares the bytes of the whole table, so an entry point added to the struct later is covered
// without a change here.
bool TableEmpty() {
  const FfmpegEntryPoints empty{};
  return std::memcmp(&Ffmpeg(), &empty, sizeof(empty)) == 0;
}

std::atomic<int> g_probe_calls{0};
void ProbeCallback(void*, int, const char*, va_list) { ++g_probe_calls; }

TEST(FfmpegLoader, FirstCallLoadsLogsOnceAndWritesThePermissionBack) {
  mvtest::ScratchDir dir;
  mvtest::InFreshProcess([&] {
    FreshChild(dir);
    ASSERT_EQ(LoadFfmpegLibraries(), 0);
    const std::vector<std::string> loaded = LinesWith("FFMPEG loaded ");
    ASSERT_EQ(loaded.size(), 1u);
    const FfmpegLoaderState state = FfmpegLoaderStateForTests();
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(state.utility_path.front(), '/');
    EXPECT_NE(state.utility_path.find("libavutil.so.57"), std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the patch
    // number after "5.1." is left open.
    EXPECT_EQ(loaded[0].rfind("FFMPEG loaded " + state.utility_path + " version 5.1.", 0), 0u) << loaded[0];
    EXPECT_NE(state.codec_path.find("libavcodec.so.59"), std::string::npos);

    // The second call: no lock, no line.
    const int requests = g_lock_requests.load();
    const size_t lines = Lines().size();
    EXPECT_EQ(LoadFfmpegLibraries(), 0);
    EXPECT_EQ(g_lock_requests.load(), requests);
    EXPECT_EQ(Lines().size(), lines);

    // The missing permission was written back as 1 and saved.
    const std::string config = ReadText(dir.file("config.ini"));
    EXPECT_NE(config.find("[Sternfield\\Codecs\\FFMPEG]"), std::string::npos) << config;
    EXPECT_NE(config.find("AllowFFMPEG=dword:00000001"), std::string::npos) << config;

    // Unload: the table is empty and FFmpeg logs through its own callback again (a reference kept here
    // keeps libavutil in the process to look).
    void* utility = dlopen(kSystemUtility, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only for a library already in the process, so non-null proves
    // the loader bound this copy. The handle also holds a reference, which keeps av_log's code
    // mapped after the unload below.
    ASSERT_NE(utility, nullptr);
    Ffmpeg().av_log_set_callback(ProbeCallback);
    auto av_log_fn = reinterpret_cast<void (*)(void*, int, const char*, ...)>(dlsym(utility, "av_log"));
    ASSERT_NE(av_log_fn, nullptr);
    av_log_fn(nullptr, AV_LOG_ERROR, "%s", "");
    EXPECT_EQ(g_probe_calls.load(), 1);
    // -1 is the expected result of an unload that worked; the emptied table and the cleared ready
    // flag are what show its effect.
    EXPECT_EQ(UnloadFfmpegLibraries(), -1);
    EXPECT_TRUE(TableEmpty());
    EXPECT_FALSE(FfmpegLoaderStateForTests().ready);
    // The count staying at 1 shows that the probe is no longer installed. The text is empty, so
    // FFmpeg's own callback has no message to show.
    av_log_fn(nullptr, AV_LOG_QUIET - 1, "%s", "");
    EXPECT_EQ(g_probe_calls.load(), 1);
    // Released only after the last call through av_log_fn, since this may be the reference that
    // keeps the function's code in memory.
    dlclose(utility);
  });
}

TEST(FfmpegLoader, ForbiddenLoadsNothingEver) {
  mvtest::ScratchDir dir;
  mvtest::InFreshProcess([&] {
    FreshChild(dir, "[Sternfield\\Codecs\\FFMPEG]\nAllowFFMPEG=dword:00000000\n");
    // Repeated, so that a refusal on the first call cannot turn into a load on a later one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadFfmpegLibraries(), -1);
    EXPECT_FALSE(MapsMention("libavcodec"));
    EXPECT_FALSE(MapsMention("libavutil"));
    EXPECT_TRUE(LinesWith("FFMPEG loaded").empty());
  });
}

TEST(FfmpegLoader, BothLibrariesFromTheExtendedFormatsFolder) {
  mvtest::ScratchDir dir;
  const std::string extended = dir.file("lib/Extended_formats");
  fs::create_directories(extended);
  // Real copies, not links: a link would appear in the process map as the system file, and the
  // checks below could not tell the two apart.
  fs::copy_file(kSystemCodec, extended + "/libavcodec.so.59");
  fs::copy_file(kSystemUtility, extended + "/libavutil.so.57");
  mvtest::InFreshProcess([&] {
    FreshChild(dir);
    const FfmpegLoaderDescription d = DescribeFfmpegSearch({dir.file("nothing-here")}, dir.file("lib"));
    SetFfmpegLoaderDescription(&d);
    ASSERT_EQ(LoadFfmpegLibraries(), 0);
    const FfmpegLoaderState state = FfmpegLoaderStateForTests();
    EXPECT_EQ(state.codec_path, extended + "/libavcodec.so.59");
    EXPECT_EQ(state.utility_path, extended + "/libavutil.so.57");
    // The codec library uses the folder's libavutil, not the system's: one copy in the process.
    EXPECT_TRUE(MapsMention(extended + "/libavutil.so.57"));
    EXPECT_FALSE(MapsMention(kSystemUtility));
    // The system path may itself be a link to the fully versioned file, which is the name the map
    // would then show, so that name is ruled out as well.
    EXPECT_FALSE(MapsMention("libavutil.so.57.28.100"));
    EXPECT_EQ(LinesWith("FFMPEG loaded " + extended + "/libavutil.so.57 version 5.1.").size(), 1u);
  });
}

// The two lists differ on purpose: the codec library takes Extended_formats after the other
// folders, the utility library takes it first. Both end with the bare name, which leaves the
// search to the dynamic linker.
TEST(FfmpegLoader, SearchOrderOfTheTwoLibraries) {
  const FfmpegLoaderDescription d = DescribeFfmpegSearch({"/opt/a", "/opt/b"}, "/lib/own");
  const std::vector<std::string> codec = {"/opt/a/libavcodec.so.59", "/opt/b/libavcodec.so.59",
                                          "/lib/own/libavcodec.so.59", "/lib/own/Extended_formats/libavcodec.so.59",
                                          "libavcodec.so.59"};
  const std::vector<std::string> utility = {"/lib/own/Extended_formats/libavutil.so.57", "/opt/a/libavutil.so.57",
                                            "/opt/b/libavutil.so.57", "/lib/own/libavutil.so.57",
                                            "libavutil.so.57"};
  EXPECT_EQ(d.codec_paths, codec);
  EXPECT_EQ(d.utility_paths, utility);
}

struct FakeCase {
  const char* folder;
  const char* message;  // expected in a logged line, or null
};

class FfmpegLoaderFake : public ::testing::TestWithParam<FakeCase> {};

TEST_P(FfmpegLoaderFake, RefusedOnEveryCallWithTheLibrariesKept) {
  mvtest::ScratchDir dir;
  const FakeCase c = GetParam();
  mvtest::InFreshProcess([&] {
    FreshChild(dir);
    FfmpegLoaderDescription d = DescribeFfmpegSearch({}, dir.path());
    // Only the codec list is replaced. The utility list still ends with its bare name, so a real
    // libavutil is found and the refusal comes from the fake codec library alone.
    d.codec_paths = {FakeFolder(c.folder) + "/libavcodec.so.59"};
    SetFfmpegLoaderDescription(&d);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadFfmpegLibraries(), -1);
    const FfmpegLoaderState state = FfmpegLoaderStateForTests();
    EXPECT_FALSE(state.ready);
    EXPECT_TRUE(state.codec_loaded);
    EXPECT_TRUE(state.utility_loaded);
    // One open after three calls: the refused library stays loaded and is judged again without
    // another dlopen.
    EXPECT_EQ(state.codec_opens, 1u);
    EXPECT_EQ(state.codec_path, FakeFolder(c.folder) + "/libavcodec.so.59");
    if (c.message) {
      EXPECT_EQ(LinesWith(c.message).size(), 1u) << "expected once: " << c.message;
    }
  });
}

// fake_major60 appears twice because a case checks one message. Its version function packs 60, 37
// and 100 into one number, which the log prints as 60.37.100.
INSTANTIATE_TEST_SUITE_P(
    Fakes, FfmpegLoaderFake,
    ::testing::Values(FakeCase{"fake_nosend", nullptr},
                      FakeCase{"fake_major60", "libavcodec 60.37.100 / libavutil 57."},
                      FakeCase{"fake_major60", "built for majors 59 / 57"}));

TEST(FfmpegLoader, NotFoundThenFoundWithoutReopeningTheCodecLibrary) {
  mvtest::ScratchDir dir;
  mvtest::InFreshProcess([&] {
    FreshChild(dir);
    FfmpegLoaderDescription d;
    d.codec_name = "libavcodec.so.59";
    // Opening libavcodec brings in libavutil.so.57 as a dependency, so the usual name would
    // already be satisfied and the missing-utility step could not be reached.
    d.utility_name = "libavutil-late.so.57";  // a name nothing in the process answers to
    d.codec_paths = {dir.file("libavcodec.so.59")};
    d.utility_paths = {dir.file("libavutil-late.so.57")};
    SetFfmpegLoaderDescription(&d);
    // -2 means not found and leaves a later call free to succeed, unlike the -1 of a refusal.
    EXPECT_EQ(LoadFfmpegLibraries(), -2);
    EXPECT_FALSE(FfmpegLoaderStateForTests().codec_loaded);

    fs::create_symlink(kSystemCodec, dir.file("libavcodec.so.59"));
    EXPECT_EQ(LoadFfmpegLibraries(), -2);  // now the utility library is missing
    FfmpegLoaderState state = FfmpegLoaderStateForTests();
    EXPECT_TRUE(state.codec_loaded);
    EXPECT_FALSE(state.utility_loaded);
    EXPECT_EQ(state.codec_opens, 1u);
    EXPECT_TRUE(LinesWith("FFMPEG loaded").empty());

    fs::create_symlink(kSystemUtility, dir.file("libavutil-late.so.57"));
    EXPECT_EQ(LoadFfmpegLibraries(), 0);
    state = FfmpegLoaderStateForTests();
    EXPECT_TRUE(state.ready);
    // Still 1 after three calls: the codec library opened by the second call was kept while the
    // utility library was missing.
    EXPECT_EQ(state.codec_opens, 1u);
    EXPECT_EQ(LinesWith("FFMPEG loaded").size(), 1u);
  });
}

TEST(FfmpegLoader, ParallelFirstCallsAgree) {
  mvtest::ScratchDir dir;
  mvtest::InFreshProcess([&] {
    FreshChild(dir);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        // Tests the table as well as the result, so a thread told "ready" before the entry points
        // were filled in would leave the count below 8.
        if (LoadFfmpegLibraries() == 0 && Ffmpeg().avcodec_find_decoder) ++ok;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(FfmpegLoaderStateForTests().codec_opens, 1u);
    EXPECT_EQ(LinesWith("FFMPEG loaded").size(), 1u);
  });
}

}  // namespace
