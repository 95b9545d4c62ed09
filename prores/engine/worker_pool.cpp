/*
 * Workers and the calling thread meet over one job range, cursor_ to end_, guarded by mutex_. A
 * round publishes the range, workers claim indices from it one by one, and the worker that
 * finishes the last job clears roundPending_ to release the caller. allIdle_ serves both this and
 * the start-up wait in Create.
 */
#include "prores/engine/worker_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/os_system.h"

namespace mv::prores {

int ResolveWorkerCount(int requested) {
  int count = requested;
  if (count < 1) count = static_cast<int>(kqOSGetNumCpu(0));
  return std::clamp(count, 1, kMaxWorkerThreads);
}

WorkerPool::WorkerPool(int threadCount, const ThreadStartHook* hook, WorkerStateOps ops)
    : threadCount_(threadCount), hook_(hook), ops_(ops) {}

std::unique_ptr<WorkerPool> WorkerPool::Create(int threadCount, const ThreadStartHook* hook, WorkerStateOps ops) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool(ResolveWorkerCount(threadCount), hook, ops));
  try {
    pool->threads_.reserve(static_cast<size_t>(pool->threadCount_));
    for (int i = 0; i < pool->threadCount_; ++i) pool->threads_.emplace_back(&WorkerPool::WorkerMain, pool.get());
  } catch (const std::system_error&) {
    // Workers already started are waiting on this pool, so they must be joined before it is freed.
    pool->Stop();
    return nullptr;
  }
  bool failed;
  {
    std::unique_lock<std::mutex> lock(pool->mutex_);
    pool->allIdle_.wait(lock, [&] { return pool->started_ == pool->threadCount_; });
    failed = pool->startFailed_;
  }
  if (failed) {
    pool->Stop();
    return nullptr;
  }
  return pool;
}

WorkerPool::~WorkerPool() { Stop(); }

// Safe to repeat: after a failed Create the destructor calls it again and finds threads_ empty.
void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void WorkerPool::WorkerMain() {
  void* state = nullptr;
  bool ok = true;
  if (ops_.create) {
    state = ops_.create(ops_.context);
    ok = state != nullptr;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Runs under mutex_, so hooks run one at a time and must not call RunJobsAndWait.
  if (hook_ && hook_->onThreadStart) hook_->onThreadStart();
  if (!ok) startFailed_ = true;
  // Counted on failure too, or Create would wait forever.
  ++started_;
  allIdle_.notify_all();
  while (ok) {
    workAvailable_.wait(lock, [&] { return quit_ || cursor_ < end_; });
    if (quit_) break;
    const size_t job = cursor_++;
    ++running_;
    lock.unlock();
    fn_(jobContext_, state, job);
    lock.lock();
    --running_;
    // With jobs 0 to 2 and two workers, job 2 may end while job 1 still runs; running_ is then 1,
    // so job 1's worker signals instead.
    if (cursor_ == end_ && running_ == 0 && roundPending_) {
      roundPending_ = false;
      allIdle_.notify_all();
    }
  }
  lock.unlock();
  if (state && ops_.destroy) ops_.destroy(state, ops_.context);
}

void WorkerPool::RunJobsAndWait(JobFn fn, void* jobContext, size_t jobCount) {
  if (jobCount == 0) return;
  // The wait below releases mutex_, so without this lock a second caller could overwrite the
  // running round. A job that starts a round on its own pool deadlocks.
  std::lock_guard<std::mutex> round(roundMutex_);
  std::unique_lock<std::mutex> lock(mutex_);
  fn_ = fn;
  jobContext_ = jobContext;
  cursor_ = 0;
  end_ = jobCount;
  roundPending_ = true;
  workAvailable_.notify_all();
  allIdle_.wait(lock, [&] { return !roundPending_; });
  end_ = cursor_ = 0;
}

}  // namespace mv::prores
