#include "platform/os_thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.h"

namespace {

struct ThreadState {
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  bool handle_closed = false;  // the caller closed its handle while the thread ran: the thread frees it
  uint32_t exit_code = kKQStillActive;
  std::atomic<bool> stop_requested{false};
  std::atomic<int32_t> priority{0};
  std::string name;
};

// The handle the caller holds, which is also the record kqOSGetCurrentThread gives the thread itself: it
// shares the state with the running thread and lives until both the caller closed it and the thread ended.
struct ThreadHandle {
  std::shared_ptr<ThreadState> state;
  std::thread thread;
};

struct ExitThreadRequest {
  uint32_t code;
};

thread_local ThreadHandle* t_current = nullptr;
thread_local ThreadState* t_state = nullptr;

std::atomic<uint32_t> g_next_thread_id{1};

// Records the end; returns true when the handle was closed while the thread ran, so the thread frees it.
bool Finish(ThreadState& s, uint32_t code) {
  std::lock_guard<std::mutex> lock(s.mutex);
  s.exit_code = code;
  s.ended = true;
  s.ended_cv.notify_all();
  return s.handle_closed;
}

}  // namespace

KQHandle kqOSCreateThread(void*, size_t, KQThreadRoutine routine, void* argument, uint32_t, uint32_t* thread_id,
                          const char* name) {
  if (!routine) return nullptr;
  auto* handle = new (std::nothrow) ThreadHandle;
  if (!handle) return nullptr;
  handle->state = std::make_shared<ThreadState>();
  if (name) handle->state->name = name;
  std::shared_ptr<ThreadState> state = handle->state;
  try {
    handle->thread = std::thread([handle, state, routine, argument] {
      t_current = handle;
      t_state = state.get();
      if (!state->name.empty()) {
        char short_name[16];
        std::strncpy(short_name, state->name.c_str(), sizeof short_name - 1);
        short_name[sizeof short_name - 1] = '\0';
        pthread_setname_np(pthread_self(), short_name);
      }
      uint32_t code = 0;
      try {
        code = routine(argument);
      } catch (const ExitThreadRequest& exit) {
        code = exit.code;
      } catch (...) {
        ErrFmtOut(kKQLevelError, 0, 0, "ERROR(kqOS): %s\n", "exception left a thread routine");
        code = 0xFFFFFFFFu;
      }
      t_current = nullptr;
      t_state = nullptr;
      // After Finish the handle belongs to whoever closes it, unless it was closed already.
      if (Finish(*state, code)) delete handle;
    });
  } catch (...) {
    delete handle;
    return nullptr;
  }
  if (thread_id) *thread_id = g_next_thread_id.fetch_add(1);
  return handle;
}

uint32_t kqOSGetExitCodeThread(KQHandle thread, uint32_t* exit_code, const char*) {
  auto* h = static_cast<ThreadHandle*>(thread);
  if (!h || !exit_code) return 0;
  std::lock_guard<std::mutex> lock(h->state->mutex);
  *exit_code = h->state->ended ? h->state->exit_code : kKQStillActive;
  return 1;
}

uint32_t kqOSWaitForThread(KQHandle thread, uint32_t ms) {
  auto* h = static_cast<ThreadHandle*>(thread);
  if (!h) return 1;
  std::unique_lock<std::mutex> lock(h->state->mutex);
  auto ended = [h] { return h->state->ended; };
  if (ms == kKQInfinite) {
    h->state->ended_cv.wait(lock, ended);
    return 0;
  }
  return h->state->ended_cv.wait_for(lock, std::chrono::milliseconds(ms), ended) ? 0 : 1;
}

uint32_t kqOSTerminateThread(KQHandle thread, uint32_t, const char* name) {
  auto* h = static_cast<ThreadHandle*>(thread);
  if (!h) return 0;
  h->state->stop_requested = true;
  if (kqOSWaitForThread(thread, kKQTerminateWaitMs) == 0) return 1;
  ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(kqOS): thread %s did not stop when asked\n", name ? name : "");
  return 0;
}

uint32_t kqOSCloseThread(KQHandle thread, const char*) {
  auto* h = static_cast<ThreadHandle*>(thread);
  if (!h) return 0;
  {
    std::lock_guard<std::mutex> lock(h->state->mutex);
    if (!h->state->ended && h->thread.joinable()) {
      // Still running (or closing itself): the thread keeps its record and frees it when it ends.
      h->thread.detach();
      h->state->handle_closed = true;
      return 1;
    }
  }
  if (h->thread.joinable()) h->thread.join();
  delete h;
  return 1;
}

void kqOSExitThread(uint32_t exit_code) { throw ExitThreadRequest{exit_code}; }

KQHandle kqOSGetCurrentThread() { return t_current; }

bool kqOSThreadStopRequested() { return t_state && t_state->stop_requested.load(); }

int32_t kqOSGetThreadPriority(KQHandle thread) {
  auto* h = static_cast<ThreadHandle*>(thread);
  return h ? h->state->priority.load() : 0;
}

uint32_t kqOSSetThreadPriority(KQHandle thread, int32_t priority) {
  auto* h = static_cast<ThreadHandle*>(thread);
  if (!h) return 0;
  h->state->priority = priority;
  return 1;
}
