// The engine's pool of worker threads, shared by the encoder and the decoder. A round hands a list of
// jobs to the workers; each worker takes the next job under the pool's lock, runs it without the lock
// with its own per-worker state, and the calling thread blocks until every job of the round has run.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mv::prores {

// A host's thread-start hook: a record whose first member is a function taking no arguments, called
// once by every worker thread when it starts.
struct ThreadStartHook {
  void (*onThreadStart)();
};

inline constexpr int kMaxWorkerThreads = 64;

// The pool size for a requested count: below 1 means one worker per processor this process may use;
// never more than kMaxWorkerThreads.
int ResolveWorkerCount(int requested);

class WorkerPool {
 public:
  // Per-worker state, made by each worker before its first job and freed when the worker ends.
  struct WorkerStateOps {
    void* (*create)(void* context) = nullptr;  // null result: allocation failure, the pool fails
    void (*destroy)(void* state, void* context) = nullptr;
    void* context = nullptr;
  };
  using JobFn = void (*)(void* jobContext, void* workerState, size_t job);

  // Starts `threadCount` workers (resolved as ResolveWorkerCount) and waits until all are ready; null when
  // a thread or a worker's state could not be made (everything started is stopped again).
  static std::unique_ptr<WorkerPool> Create(int threadCount, const ThreadStartHook* hook, WorkerStateOps ops);
  ~WorkerPool();  // stops and joins every worker
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs jobs 0 .. jobCount-1 as fn(jobContext, workerState, job) and returns when all have run. One
  // round at a time: calls from several threads are serialised.
  void RunJobsAndWait(JobFn fn, void* jobContext, size_t jobCount);

  int threadCount() const { return threadCount_; }

 private:
  WorkerPool(int threadCount, const ThreadStartHook* hook, WorkerStateOps ops);
  void WorkerMain();
  void Stop();

  const int threadCount_;
  const ThreadStartHook* const hook_;
  const WorkerStateOps ops_;
  std::vector<std::thread> threads_;

  std::mutex roundMutex_;  // one caller's round at a time
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable allIdle_;
  int started_ = 0;  // workers that made their state (or failed to)
  bool roundPending_ = false;
  bool quit_ = false;
  bool startFailed_ = false;
  JobFn fn_ = nullptr;
  void* jobContext_ = nullptr;
  size_t cursor_ = 0;
  size_t end_ = 0;
  size_t running_ = 0;       // jobs taken and not finished
};

}  // namespace mv::prores
