// What the library does when a process loads and unloads it.
#include "framework/library_entry.h"
#include "framework/parameter_set_services.h"
#include "codecs/h264/h264codecff/ffmpeg_loader.h"

#include <cstdlib>

#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/os_sync.h"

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
  mvRunLibraryReleases();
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
