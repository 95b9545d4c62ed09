// What the library does when a process loads and unloads it.
#include "framework/library_entry.h"
#include "framework/parameter_set_services.h"

#include <cstdlib>

#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/os_sync.h"

namespace {
KQCriticalSection g_process_lock;
}

KQCriticalSection* mvProcessLock() { return &g_process_lock; }

void mvLibraryAttach() {
  kqOSInitializeCriticalSection(&g_process_lock);
  mvInstallParameterSetServices();
  // Outside libraries loaded at run time (the FFmpeg loader) are bound here, under mvProcessLock().
  // No thread is started here; codecs start their own workers when they are opened.
}

void mvLibraryDetach() {
  // Outside libraries loaded at run time are released here, before the process lock goes.
  kqOSDeleteCriticalSection(&g_process_lock);
  mvConfigShutdown();
#ifndef NDEBUG
  mvFrameHeapReportLeaks();
#else
  if (std::getenv("MIROVANE_FRAME_TRACE")) mvFrameHeapReportLeaks();
#endif
  mvFrameHeapShutdown();
}
