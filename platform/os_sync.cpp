/*
 * Builds critical sections on a recursive pthread mutex, and events and semaphores on a mutex with
 * a condition variable. Event and semaphore handles are heap objects cast to KQHandle, so each
 * must go only to its own family of calls and be closed once, after the last waiter has left.
 * Signalling changes the state under the mutex and then notifies; waiting goes through WaitFor and
 * consumes the state before unlocking. Waits return 0 for success, whereas the other handle calls
 * return non-zero.
 */
#include "platform/os_sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

void kqOSInitializeCriticalSection(KQCriticalSection* cs) {
  if (!cs) return;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Without the recursive type, a thread entering a section it already owns could block itself
  // forever.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  cs->initialised = true;
}

void kqOSEnterCriticalSection(KQCriticalSection* cs) {
  if (cs && cs->initialised) pthread_mutex_lock(&cs->mutex);
}

void kqOSLeaveCriticalSection(KQCriticalSection* cs) {
  if (cs && cs->initialised) pthread_mutex_unlock(&cs->mutex);
}

int kqOSTryEnterCriticalSection(KQCriticalSection* cs) {
  return cs && cs->initialised && pthread_mutex_trylock(&cs->mutex) == 0;
}

void kqOSDeleteCriticalSection(KQCriticalSection* cs) {
  if (!cs || !cs->initialised) return;
  pthread_mutex_destroy(&cs->mutex);
  // Clearing the flag turns a second delete, or a late enter or leave, into a no-op.
  cs->initialised = false;
}

namespace {

// Waits on `cv` until `ready()` holds or the time runs out; returns whether it holds.
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms, Ready ready) {
  if (ms == kKQInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  // The condition is tested before sleeping and after each wake-up, so a time of 0 just polls and
  // a spurious wake-up is not taken for a signal.
  return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

struct Event {
  std::mutex mutex;
  std::condition_variable cv;
  bool set = false;
  bool manual_reset = false;
};

struct Semaphore {
  std::mutex mutex;
  std::condition_variable cv;
  int32_t count = 0;
  int32_t maximum = 0;
};

}  // namespace

KQHandle kqOSCreateEvent(void*, uint32_t manual_reset, uint32_t initially_set, const char*) {
  auto* e = new (std::nothrow) Event;
  if (!e) return nullptr;
  e->manual_reset = manual_reset != 0;
  e->set = initially_set != 0;
  return e;
}

uint32_t kqOSSetEvent(KQHandle handle) {
  auto* e = static_cast<Event*>(handle);
  if (!e) return 0;
  {
    std::lock_guard<std::mutex> lock(e->mutex);
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep. The flag does not count: two sets before any wait release one auto-reset waiter.
    e->set = true;
  }
  // manual_reset never changes after creation, so it can be read without the lock.
  if (e->manual_reset)
    e->cv.notify_all();
  else
    e->cv.notify_one();
  return 1;
}

uint32_t kqOSResetEvent(KQHandle handle) {
  auto* e = static_cast<Event*>(handle);
  if (!e) return 0;
  std::lock_guard<std::mutex> lock(e->mutex);
  e->set = false;
  return 1;
}

uint32_t kqOSWaitForEvent(KQHandle handle, uint32_t ms) {
  auto* e = static_cast<Event*>(handle);
  if (!e) return 1;
  std::unique_lock<std::mutex> lock(e->mutex);
  if (!WaitFor(e->cv, lock, ms, [e] { return e->set; })) return 1;
  // Cleared under the same lock that saw it set, so one set cannot release two waiters.
  if (!e->manual_reset) e->set = false;
  return 0;
}

uint32_t kqOSCloseEvent(KQHandle handle) {
  delete static_cast<Event*>(handle);
  return handle ? 1 : 0;
}

KQHandle kqOSCreateSemaphore(int32_t initial_count, int32_t maximum_count, const char*) {
  if (maximum_count < 1 || initial_count < 0 || initial_count > maximum_count) return nullptr;
  auto* s = new (std::nothrow) Semaphore;
  if (!s) return nullptr;
  s->count = initial_count;
  s->maximum = maximum_count;
  return s;
}

uint32_t kqOSReleaseSemaphore(KQHandle handle, int32_t count) {
  auto* s = static_cast<Semaphore*>(handle);
  if (!s || count < 1) return 0;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // Compares by subtraction because count + s->count could overflow. With maximum 5 and 3 held,
    // releasing 2 is accepted, while releasing 3 is refused and changes nothing.
    if (count > s->maximum - s->count) return 0;
    s->count += count;
  }
  // Several units may satisfy several waiters; those that find none left go back to sleep.
  s->cv.notify_all();
  return 1;
}

uint32_t kqOSWaitForSemaphore(KQHandle handle, uint32_t ms) {
  auto* s = static_cast<Semaphore*>(handle);
  if (!s) return 1;
  std::unique_lock<std::mutex> lock(s->mutex);
  if (!WaitFor(s->cv, lock, ms, [s] { return s->count > 0; })) return 1;
  --s->count;
  return 0;
}

uint32_t kqOSCloseSemaphore(KQHandle handle) {
  delete static_cast<Semaphore*>(handle);
  return handle ? 1 : 0;
}

int32_t kqOSInterlockedIncrement(int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
int32_t kqOSInterlockedDecrement(int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
