#include "codecs/h264/h264codecff/ffmpeg_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "framework/library_entry.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/os_file.h"
#include "platform/os_module.h"
#include "platform/os_sync.h"

namespace {

constexpr const char* kConfigKey = "Sternfield\\Codecs\\FFMPEG";
constexpr const char* kExtendedFolder = "Extended_formats";

// Everything below the ready flag is touched only under mvProcessLock().
std::atomic<bool> g_ready{false};
bool g_config_read = false;
uint32_t g_allow = 1;
KQHandle g_codec = nullptr;
KQHandle g_utility = nullptr;
KQHandle g_folder_utility = nullptr;  // a folder's libavutil opened ahead of its libavcodec
uint32_t g_codec_opens = 0;
bool g_version_logged = false;
FfmpegEntryPoints g_entries;
std::unique_ptr<FfmpegLoaderDescription> g_description;
bool g_logging_configured = false;
std::atomic<int32_t> g_debug_out_level{16};  // written by every codec made, on any thread

std::string HandlePath(KQHandle handle) {
  struct link_map* map = nullptr;
  if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  return map->l_name;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Opens the first candidate that yields a handle: an absolute path only when the file exists, a plain name
// through the system loader's search. `before` runs ahead of each absolute attempt.
template <typename Before>
KQHandle OpenFirst(const std::vector<std::string>& candidates, Before before) {
  for (const std::string& path : candidates) {
    if (IsAbsolute(path)) {
      if (!kqOSFileExists(path.c_str())) continue;
      before(path);
    } else if (path.empty() || path.find('/') != std::string::npos) {
      continue;  // a relative folder would make the working folder part of the search
    }
    if (KQHandle handle = kqOSLoadLibrary(path.c_str(), 2)) return handle;
  }
  return nullptr;
}

template <typename T>
void Resolve(KQHandle module, T* slot, const char* name) {
  *slot = reinterpret_cast<T>(kqOSGetProcAddress(module, name));
}

void ResolveCodecEntries() {
#define MV_RESOLVE(name) Resolve(g_codec, &g_entries.name, #name);
  MV_FFMPEG_CODEC_REQUIRED(MV_RESOLVE)
  MV_FFMPEG_CODEC_OPTIONAL(MV_RESOLVE)
#undef MV_RESOLVE
}

void ResolveUtilityEntries() {
#define MV_RESOLVE(name) Resolve(g_utility, &g_entries.name, #name);
  MV_FFMPEG_UTIL_REQUIRED(MV_RESOLVE)
  MV_FFMPEG_UTIL_OPTIONAL(MV_RESOLVE)
#undef MV_RESOLVE
}

bool RequiredResolved() {
  bool all = true;
#define MV_CHECK(name) all = all && g_entries.name != nullptr;
  MV_FFMPEG_CODEC_REQUIRED(MV_CHECK)
  MV_FFMPEG_UTIL_REQUIRED(MV_CHECK)
#undef MV_CHECK
  return all;
}

// The structures are used directly, so only the compiled-in majors are usable.
bool MajorsMatch() {
  const unsigned codec = g_entries.avcodec_version();
  const unsigned utility = g_entries.avutil_version();
  if ((codec >> 16) == LIBAVCODEC_VERSION_MAJOR && (utility >> 16) == LIBAVUTIL_VERSION_MAJOR) return true;
  if (!g_version_logged) {
    g_version_logged = true;
    ErrFmtOut(kKQLevelError, 0, 0,
              "ERROR(codecFFMpeg): FFMPEG libavcodec %u.%u.%u / libavutil %u.%u.%u found, built for majors %d / %d\n",
              codec >> 16, (codec >> 8) & 0xFF, codec & 0xFF, utility >> 16, (utility >> 8) & 0xFF, utility & 0xFF,
              LIBAVCODEC_VERSION_MAJOR, LIBAVUTIL_VERSION_MAJOR);
  }
  return false;
}

const FfmpegLoaderDescription& Description() {
  static FfmpegLoaderDescription fallback;
  if (g_description) return *g_description;
  fallback = DefaultFfmpegLoaderDescription();
  return fallback;
}

// The process lock. The library's entry creates it at load; a program that links this code statically may
// not have, and then the first use creates it.
KQCriticalSection* LoaderLock() {
  static std::once_flag fallback;
  std::call_once(fallback, [] {
    if (!mvProcessLock()->initialised) kqOSInitializeCriticalSection(mvProcessLock());
  });
  return mvProcessLock();
}

}  // namespace

const FfmpegEntryPoints& Ffmpeg() { return g_entries; }

FfmpegLoaderDescription DefaultFfmpegLoaderDescription() {
  std::vector<std::string> products;  // the install folders: MIROVANE_MODULE_PATH's absolute folders
  if (const char* list = std::getenv("MIROVANE_MODULE_PATH")) {
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      std::string folder = all.substr(start, end - start);
      if (IsAbsolute(folder)) products.push_back(folder);
      start = end + 1;
    }
  }
  return DescribeFfmpegSearch(products, mvLibraryFolder());
}

FfmpegLoaderDescription DescribeFfmpegSearch(const std::vector<std::string>& products, const std::string& own) {
  FfmpegLoaderDescription d;
  d.codec_name = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  d.utility_name = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
  auto in = [](const std::vector<std::string>& folders, const std::string& name) {
    std::vector<std::string> paths;
    for (const std::string& f : folders) paths.push_back(f + "/" + name);
    return paths;
  };
  auto append = [](std::vector<std::string>* to, const std::vector<std::string>& more) {
    to->insert(to->end(), more.begin(), more.end());
  };
  std::vector<std::string> own_folder, extended;
  if (IsAbsolute(own)) {
    own_folder.push_back(own);
    extended.push_back(own + "/" + kExtendedFolder);
  }
  // libavcodec: install folders (both install folders of the list are these), this library's folder, the
  // extended formats, the system search.
  append(&d.codec_paths, in(products, d.codec_name));
  append(&d.codec_paths, in(own_folder, d.codec_name));
  append(&d.codec_paths, in(extended, d.codec_name));
  d.codec_paths.push_back(d.codec_name);
  // libavutil: extended formats, install folders, this library's folder, system search.
  append(&d.utility_paths, in(extended, d.utility_name));
  append(&d.utility_paths, in(products, d.utility_name));
  append(&d.utility_paths, in(own_folder, d.utility_name));
  d.utility_paths.push_back(d.utility_name);
  return d;
}

void SetFfmpegLoaderDescription(const FfmpegLoaderDescription* description) {
  KQLock lock(LoaderLock());
  if (description)
    g_description = std::make_unique<FfmpegLoaderDescription>(*description);
  else
    g_description.reset();
}

int32_t LoadFfmpegLibraries() {
  if (g_ready.load(std::memory_order_acquire)) return 0;
  KQLock lock(LoaderLock());
  if (g_ready.load(std::memory_order_relaxed)) return 0;

  if (!g_config_read) {
    uint32_t value = g_allow;
    if (kqCFGValueDword(0xFFFFFFFFu, kConfigKey, "AllowFFMPEG", &value, 0) != 0) {
      kqCFGValueDword(0xFFFFFFFFu, kConfigKey, "AllowFFMPEG", &value, 1);
      kqCFGSave(0xFFFFFFFFu, 0, 0);
    }
    g_allow = value;
    kqCFGClose(0xFFFFFFFFu, 1);
    g_config_read = true;
  }
  if (g_allow == 0) return -1;

  const FfmpegLoaderDescription& d = Description();
  if (!(g_codec && g_utility)) {
    if (!g_codec) {
      // A folder holding both libraries gives its libavutil to its libavcodec: opened first, it is the copy
      // the codec library binds (by its soname) instead of another one.
      g_codec = OpenFirst(d.codec_paths, [&](const std::string& path) {
        if (g_folder_utility || g_utility) return;
        const std::string util = FolderOf(path) + "/" + d.utility_name;
        if (kqOSFileExists(util.c_str())) g_folder_utility = kqOSLoadLibrary(util.c_str(), 2);
      });
      if (!g_codec) {
        if (g_folder_utility) {
          kqOSFreeLibrary(g_folder_utility);
          g_folder_utility = nullptr;
        }
        return -2;
      }
      ++g_codec_opens;
    }
    ResolveCodecEntries();
    if (!g_utility) {
      // The copy the codec library is bound to, when it is bound to one; else the search.
      g_utility = dlopen(d.utility_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
      if (!g_utility) g_utility = OpenFirst(d.utility_paths, [](const std::string&) {});
      if (!g_utility) return -2;
    }
    ResolveUtilityEntries();
    if (g_entries.av_version_info)
      ErrOut("FFMPEG loaded %s version %s", HandlePath(g_utility).c_str(), g_entries.av_version_info());
  }
  if (!RequiredResolved() || !MajorsMatch()) return -1;
  g_ready.store(true, std::memory_order_release);
  return 0;
}

int32_t UnloadFfmpegLibraries() {
  KQLock lock(LoaderLock());
  // A codec's callback points into this library's code; FFmpeg may outlive it in the process.
  if (g_entries.av_log_set_callback && g_entries.av_log_default_callback)
    g_entries.av_log_set_callback(g_entries.av_log_default_callback);
  g_ready.store(false, std::memory_order_release);
  g_entries = FfmpegEntryPoints{};
  if (g_codec) kqOSFreeLibrary(g_codec);
  if (g_utility) kqOSFreeLibrary(g_utility);
  if (g_folder_utility) kqOSFreeLibrary(g_folder_utility);
  g_codec = g_utility = g_folder_utility = nullptr;
  g_logging_configured = false;
  return -1;
}

bool& FfmpegLoggingConfigured() { return g_logging_configured; }
std::atomic<int32_t>& FfmpegDebugOutLevel() { return g_debug_out_level; }

FfmpegLoaderState FfmpegLoaderStateForTests() {
  KQLock lock(LoaderLock());
  FfmpegLoaderState s;
  s.ready = g_ready.load();
  s.forbidden = g_config_read && g_allow == 0;
  s.codec_loaded = g_codec != nullptr;
  s.utility_loaded = g_utility != nullptr;
  s.codec_opens = g_codec_opens;
  s.codec_path = HandlePath(g_codec);
  s.utility_path = HandlePath(g_utility);
  return s;
}
