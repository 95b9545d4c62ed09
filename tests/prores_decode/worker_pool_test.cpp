// The engine's worker pool: every job runs once per round on some worker with that worker's state,
// jobs run in parallel, start-up failures are reported, the host's hook runs once per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/os_system.h"
#include "prores/engine/worker_pool.h"

namespace mv::prores {
namespace {

// Drives WorkerPool through its public calls with small jobs whose effects can be counted.
// CountingOps builds the create and destroy callbacks that tie each worker's state to a shared
// Counters, which can also inject failures. The jobs are captureless lambdas, so what they touch
// arrives through the context pointer. Results are read after RunJobsAndWait returns, which is
// what makes plain reads of them valid.
struct Counters {
  std::atomic<int> created{0}, destroyed{0};
  // Compared with a zero-based ticket: 2 lets tickets 0 and 1 succeed and fails each later one. A
  // negative value turns failures off.
  int failAfter = -1;  // the n-th create fails
};

WorkerPool::WorkerStateOps CountingOps(Counters* c) {
  WorkerPool::WorkerStateOps ops;
  ops.context = c;
  ops.create = [](void* ctx) -> void* {
    auto* counters = static_cast<Counters*>(ctx);
    // The atomic increment gives each create its own number even when workers start at once, and
    // it counts failed attempts too.
    const int n = counters->created++;
    if (counters->failAfter >= 0 && n >= counters->failAfter) return nullptr;
    return new int(n);
  };
  ops.destroy = [](void* state, void* ctx) {
    static_cast<Counters*>(ctx)->destroyed++;
    delete static_cast<int*>(state);
  };
  return ops;
}

TEST(WorkerPool, ResolvesThreadCounts) {
  const int cpus = static_cast<int>(kqOSGetNumCpu(0));
  // Zero and negative requests both mean one worker per CPU, with the same cap of 64 as explicit
  // counts.
  EXPECT_EQ(std::min(cpus, 64), ResolveWorkerCount(0));
  EXPECT_EQ(std::min(cpus, 64), ResolveWorkerCount(-3));
  EXPECT_EQ(1, ResolveWorkerCount(1));
  EXPECT_EQ(64, ResolveWorkerCount(64));
  EXPECT_EQ(64, ResolveWorkerCount(1000));
}

TEST(WorkerPool, EveryJobRunsOnceWithItsWorkersState) {
  // Outlives the inner block, because destroying the pool there still calls destroy with this
  // pointer.
  Counters counters;
  {
    auto pool = WorkerPool::Create(4, nullptr, CountingOps(&counters));
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(4, pool->threadCount());
    EXPECT_EQ(4, counters.created.load());
    struct Round {
      std::vector<std::atomic<int>> runs;
      std::vector<int> stateOf;
      // Atomics cannot be copied or moved, so the vector is built at its final size. In stateOf,
      // -1 marks a job that never ran.
      explicit Round(size_t n) : runs(n), stateOf(n, -1) {}
    };
    for (size_t jobs : {1u, 3u, 4u, 17u, 1000u}) {
      for (int repeat = 0; repeat < 20; ++repeat) {
        Round round(jobs);
        pool->RunJobsAndWait(
            [](void* ctx, void* state, size_t job) {
              auto* r = static_cast<Round*>(ctx);
              r->runs[job]++;
              r->stateOf[job] = *static_cast<int*>(state);
            },
            &round, jobs);
        for (size_t j = 0; j < jobs; ++j) {
          ASSERT_EQ(1, round.runs[j].load()) << "job " << j;
          ASSERT_GE(round.stateOf[j], 0);
          ASSERT_LT(round.stateOf[j], 4);
        }
      }
    }
    // An empty round must return without calling the job.
    pool->RunJobsAndWait([](void*, void*, size_t) { FAIL(); }, nullptr, 0);
  }
  EXPECT_EQ(4, counters.destroyed.load());
}

TEST(WorkerPool, JobsRunInParallel) {
  // Each job waits until all four have started: only four workers running at once can finish.
  auto pool = WorkerPool::Create(4, nullptr, {});
  ASSERT_NE(nullptr, pool);
  std::atomic<int> arrived{0};
  pool->RunJobsAndWait(
      [](void* ctx, void*, size_t) {
        auto* a = static_cast<std::atomic<int>*>(ctx);
        ++*a;
        while (a->load() < 4) std::this_thread::yield();
      },
      &arrived, 4);
  EXPECT_EQ(4, arrived.load());
}

TEST(WorkerPool, RoundsFromSeveralCallersAreSerialised) {
  auto pool = WorkerPool::Create(3, nullptr, {});
  ASSERT_NE(nullptr, pool);
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        pool->RunJobsAndWait([](void* ctx, void*, size_t job) { *static_cast<std::atomic<long>*>(ctx) += long(job); },
                             &total, 10);
      }
    });
  }
  for (auto& t : callers) t.join();
  // One round adds 0 + 1 + ... + 9 = 45; four callers run 50 rounds each.
  EXPECT_EQ(4 * 50 * 45, total.load());
}

TEST(WorkerPool, FailedWorkerStateFailsTheCreation) {
  Counters counters;
  counters.failAfter = 2;
  EXPECT_EQ(nullptr, WorkerPool::Create(5, nullptr, CountingOps(&counters)));
  // A failure does not stop the other workers from trying: tickets 2, 3 and 4 all return null.
  EXPECT_EQ(5, counters.created.load());
  EXPECT_EQ(2, counters.destroyed.load());  // the states that were made are freed again
}

std::atomic<int> g_hookCalls{0};

TEST(WorkerPool, CallsTheThreadStartHookOncePerThread) {
  static const ThreadStartHook hook{[] { ++g_hookCalls; }};
  {
    auto pool = WorkerPool::Create(6, &hook, {});
    ASSERT_NE(nullptr, pool);
  }
  EXPECT_EQ(6, g_hookCalls.load());
}

}  // namespace
}  // namespace mv::prores
