// Named threads with exit codes.
//
// A thread cannot be killed safely from outside here: kqOSTerminateThread asks the thread to stop
// (kqOSThreadStopRequested turns true inside it) and waits for it to end by itself. Thread routines that
// run long check that flag.
#pragma once
#include <cstdint>

#include "platform/kq_types.h"

typedef uint32_t (*KQThreadRoutine)(void* argument);

// Starts `routine(argument)` on a new thread named `name` (null allowed); returns its handle, or null.
// The attribute, stack size and creation flags are accepted for the callers' shape and not used.
KQHandle kqOSCreateThread(void* attributes, size_t stack_size, KQThreadRoutine routine, void* argument,
                          uint32_t creation_flags, uint32_t* thread_id, const char* name);
// Stores the exit code, or kKQStillActive (259) while the thread runs; returns non-zero on success.
uint32_t kqOSGetExitCodeThread(KQHandle thread, uint32_t* exit_code, const char* name);
// 0 when the thread has ended within the time, non-zero on time-out.
uint32_t kqOSWaitForThread(KQHandle thread, uint32_t milliseconds);
// Asks the thread to stop and waits up to `kKQTerminateWaitMs` for it to end; non-zero when it ended.
// The thread ends with the code its routine returns; `exit_code` is not forced on it.
constexpr uint32_t kKQTerminateWaitMs = 5000;
uint32_t kqOSTerminateThread(KQHandle thread, uint32_t exit_code, const char* name);
// Releases the handle. A thread still running goes on; its record is freed when it ends.
uint32_t kqOSCloseThread(KQHandle thread, const char* name);
// Ends the calling thread (one created by kqOSCreateThread) with the given code.
[[noreturn]] void kqOSExitThread(uint32_t exit_code);
// The calling thread's handle (null for a thread the platform layer did not start).
KQHandle kqOSGetCurrentThread();
// True inside a thread whose stop was asked for by kqOSTerminateThread.
bool kqOSThreadStopRequested();
// Priorities are recorded and reported but do not change scheduling here.
int32_t kqOSGetThreadPriority(KQHandle thread);
uint32_t kqOSSetThreadPriority(KQHandle thread, int32_t priority);
