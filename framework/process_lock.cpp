// The one process-wide lock, initialised when the library loads (library_state.cpp). Its own file, so that
// code that takes it (the FFmpeg loader) can be linked without the rest of the framework.
#include "framework/library_entry.h"
#include "platform/os_sync.h"

namespace {
KQCriticalSection g_process_lock;
}

KQCriticalSection* mvProcessLock() { return &g_process_lock; }
