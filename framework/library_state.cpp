// What the library does when a process loads and unloads it.
#include "framework/library_entry.h"

#include <cstdlib>

#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"

void mvLibraryAttach() {
  // No thread is started here; codecs start their own workers when they are opened.
}

void mvLibraryDetach() {
  mvConfigShutdown();
#ifndef NDEBUG
  mvFrameHeapReportLeaks();
#else
  if (std::getenv("MIROVANE_FRAME_TRACE")) mvFrameHeapReportLeaks();
#endif
  mvFrameHeapShutdown();
}
