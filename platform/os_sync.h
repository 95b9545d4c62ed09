// Locks, events, semaphores and atomic counters.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "platform/kq_types.h"

// A critical section held by the caller. Re-entrant: the owning thread may enter it again (and leaves it
// as often as it entered).
struct KQCriticalSection {
  pthread_mutex_t mutex;
  bool initialised;
};

void kqOSInitializeCriticalSection(KQCriticalSection* cs);
void kqOSEnterCriticalSection(KQCriticalSection* cs);
void kqOSLeaveCriticalSection(KQCriticalSection* cs);
// Returns non-zero when the section was free (or already owned by this thread) and is now entered.
int kqOSTryEnterCriticalSection(KQCriticalSection* cs);
void kqOSDeleteCriticalSection(KQCriticalSection* cs);

// Scoped entry, for C++ callers.
class KQLock {
 public:
  explicit KQLock(KQCriticalSection* cs) : cs_(cs) { kqOSEnterCriticalSection(cs_); }
  ~KQLock() { kqOSLeaveCriticalSection(cs_); }
  KQLock(const KQLock&) = delete;
  KQLock& operator=(const KQLock&) = delete;

 private:
  KQCriticalSection* cs_;
};

// An event: kqOSCreateEvent(0, 0, 0, 0) gives an auto-reset event that starts clear (a wait that sees it
// set clears it again, so each set releases one waiter). manual_reset keeps it set until reset.
KQHandle kqOSCreateEvent(void* attributes, uint32_t manual_reset, uint32_t initially_set, const char* name);
uint32_t kqOSSetEvent(KQHandle event);
uint32_t kqOSResetEvent(KQHandle event);
// 0 when the event was set within the time (milliseconds, or kKQInfinite), non-zero on time-out.
uint32_t kqOSWaitForEvent(KQHandle event, uint32_t milliseconds);
uint32_t kqOSCloseEvent(KQHandle event);

// A counting semaphore.
KQHandle kqOSCreateSemaphore(int32_t initial_count, int32_t maximum_count, const char* name);
// Adds count (refused, returning 0, when that would pass the maximum); returns non-zero on success.
uint32_t kqOSReleaseSemaphore(KQHandle semaphore, int32_t count);
// 0 when a unit was taken within the time, non-zero on time-out.
uint32_t kqOSWaitForSemaphore(KQHandle semaphore, uint32_t milliseconds);
uint32_t kqOSCloseSemaphore(KQHandle semaphore);

// Atomic counters; each returns the new value.
int32_t kqOSInterlockedIncrement(int32_t* value);
int32_t kqOSInterlockedDecrement(int32_t* value);
