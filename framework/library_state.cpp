// What the library does when a process loads and unloads it.
#include "framework/library_entry.h"
#include "framework/parameter_set_services.h"
#include "codecs/h264/h264codecff/ffmpeg_loader.h"

#include <atomic>
#include <cstdlib>

#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/os_sync.h"

namespace {
// Release functions, filled from the front without a lock (codecs register on first use, from any
// thread, also in programs that never run mvLibraryAttach).
constexpr int kMaxReleases = 16;
std::atomic<void (*)()> g_releases[kMaxReleases];

void RunReleases() {
  for (int i = kMaxReleases - 1; i >= 0; --i)
    if (auto* release = g_releases[i].exchange(nullptr)) release();
}
}  // namespace

void mvAtLibraryDetach(void (*release)()) {
  if (!release) return;
  for (auto& slot : g_releases) {
    void (*seen)() = nullptr;
    if (slot.compare_exchange_strong(seen, release) || seen == release) return;
  }
}

void mvLibraryAttach() {
  kqOSInitializeCriticalSection(mvProcessLock());
  mvInstallParameterSetServices();
  // Outside libraries loaded at run time are bound here, under mvProcessLock(). FFmpeg missing or
  // forbidden is no failure: the FFmpeg codecs then refuse to be created.
  LoadFfmpegLibraries();
  // No thread is started here; codecs start their own workers when they are opened.
}

void mvLibraryDetach() {
  // Outside libraries loaded at run time are released here, before the process lock goes.
  RunReleases();
  UnloadFfmpegLibraries();
  kqOSDeleteCriticalSection(mvProcessLock());
  mvConfigShutdown();
#ifndef NDEBUG
  mvFrameHeapReportLeaks();
#else
  if (std::getenv("MIROVANE_FRAME_TRACE")) mvFrameHeapReportLeaks();
#endif
  mvFrameHeapShutdown();
}
