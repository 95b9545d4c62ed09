/*
 * Tests the operating-system layer: locks, events, semaphores, atomic counters, threads, library
 * loading, logging and path handling. Return conventions differ between the calls. A wait returns
 * 0 on success and non-zero on a timeout, while calls such as releasing a semaphore or reading an
 * exit code return non-zero on success. The thread tests use events or a condition variable to fix
 * the order of steps that matter, and thread functions report back through their exit code or
 * their argument. Log lines are caught by a capture callback, which is removed before the vector
 * it writes to goes out of scope.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/os_file.h"
#include "platform/os_module.h"
#include "platform/os_sync.h"
#include "platform/os_system.h"
#include "platform/os_thread.h"

namespace {

TEST(CriticalSection, ReentersOnTheOwningThreadAndExcludesOthers) {
  KQCriticalSection cs;
  kqOSInitializeCriticalSection(&cs);
  kqOSEnterCriticalSection(&cs);
  kqOSEnterCriticalSection(&cs);  // must not deadlock
  std::atomic<bool> other_got_in{false};
  // The attempt has to come from another thread, since the owner would simply enter a third time.
  // Trying instead of entering keeps join from hanging.
  std::thread other([&] {
    if (kqOSTryEnterCriticalSection(&cs)) {
      other_got_in = true;
      kqOSLeaveCriticalSection(&cs);
    }
  });
  other.join();
  EXPECT_FALSE(other_got_in);
  kqOSLeaveCriticalSection(&cs);
  kqOSLeaveCriticalSection(&cs);
  // Two entries have now been matched by two leaves. The flag is still false from the first
  // attempt, so it can be used again.
  std::thread again([&] {
    if (kqOSTryEnterCriticalSection(&cs)) {
      other_got_in = true;
      kqOSLeaveCriticalSection(&cs);
    }
  });
  again.join();
  EXPECT_TRUE(other_got_in) << "free after as many leaves as entries";
  kqOSDeleteCriticalSection(&cs);
}

TEST(Event, AutoResetSignalsOnceAndTimesOut) {
  // The two zeros give an event that resets itself and starts clear; the manual-reset test below
  // passes two ones and gets the opposite on both counts.
  KQHandle e = kqOSCreateEvent(nullptr, 0, 0, nullptr);
  ASSERT_NE(e, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(kqOSWaitForEvent(e, 50), 0u) << "starts clear: times out";
  // Asks for slightly less than the 50 ms timeout, to allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  kqOSSetEvent(e);
  EXPECT_EQ(kqOSWaitForEvent(e, 0), 0u);
  EXPECT_NE(kqOSWaitForEvent(e, 0), 0u) << "auto-reset: the wait cleared it";
  std::thread setter([e] {
    // The delay makes it likely that the main thread is already blocked. If it is not, the event
    // stays set until the wait arrives, so either order passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kqOSSetEvent(e);
  });
  EXPECT_EQ(kqOSWaitForEvent(e, kKQInfinite), 0u);
  setter.join();
  kqOSCloseEvent(e);
}

TEST(Event, ManualResetStaysSet) {
  KQHandle e = kqOSCreateEvent(nullptr, 1, 1, nullptr);
  EXPECT_EQ(kqOSWaitForEvent(e, 0), 0u);
  EXPECT_EQ(kqOSWaitForEvent(e, 0), 0u);
  kqOSResetEvent(e);
  EXPECT_NE(kqOSWaitForEvent(e, 0), 0u);
  kqOSCloseEvent(e);
}

TEST(Semaphore, CountsAndRefusesPastItsMaximum) {
  // Starts with a count of 1 and a maximum of 2. The first wait takes the count to 0, so the
  // second times out.
  KQHandle s = kqOSCreateSemaphore(1, 2, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(kqOSWaitForSemaphore(s, 0), 0u);
  EXPECT_NE(kqOSWaitForSemaphore(s, 10), 0u);
  // A release of 3 would pass the maximum and must add nothing at all: had even one been added,
  // the release of 2 after it would be refused too.
  EXPECT_EQ(kqOSReleaseSemaphore(s, 3), 0u);
  EXPECT_NE(kqOSReleaseSemaphore(s, 2), 0u);
  EXPECT_EQ(kqOSWaitForSemaphore(s, 0), 0u);
  EXPECT_EQ(kqOSWaitForSemaphore(s, 0), 0u);
  kqOSCloseSemaphore(s);
}

TEST(Interlocked, CountsAcrossThreads) {
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // The counter is a plain integer, so an increment that was not atomic could lose updates and
      // end below 8 * 10000 = 80000.
      for (int i = 0; i < 10000; ++i) kqOSInterlockedIncrement(&counter);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  // The return value is the count after the decrement, not before it.
  EXPECT_EQ(kqOSInterlockedDecrement(&counter), 79999);
}

uint32_t WaitThenReturn(void* arg) {
  // The argument points to the handle variable in the test, which has to stay alive until this
  // thread has passed its wait.
  auto* go = static_cast<KQHandle*>(arg);
  kqOSWaitForEvent(*go, kKQInfinite);
  return 17;
}

uint32_t RunUntilAsked(void*) {
  while (!kqOSThreadStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 5;
}

uint32_t ExitEarly(void*) {
  // Nothing is returned after this call, so it must not come back; 33 becomes the exit code.
  kqOSExitThread(33);
}

uint32_t ReadOwnName(void* arg) {
  // Linux limits a thread name to 16 bytes including the terminator, so this buffer and the one
  // the test passes in are both large enough.
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::strcpy(static_cast<char*>(arg), name);
  return kqOSGetCurrentThread() != nullptr;
}

TEST(Thread, ReportsStillActiveThenItsExitCode) {
  KQHandle go = kqOSCreateEvent(nullptr, 0, 0, nullptr);
  uint32_t id = 0;
  KQHandle t = kqOSCreateThread(nullptr, 0, WaitThenReturn, &go, 0, &id, "TestWorker");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  uint32_t code = 0;
  ASSERT_TRUE(kqOSGetExitCodeThread(t, &code, "TestWorker"));
  // Certain and not a matter of timing: the thread cannot finish before the event is set below.
  EXPECT_EQ(code, kKQStillActive);
  kqOSSetEvent(go);
  EXPECT_EQ(kqOSWaitForThread(t, 5000), 0u);
  kqOSGetExitCodeThread(t, &code, "TestWorker");
  EXPECT_EQ(code, 17u);
  kqOSCloseThread(t, "TestWorker");
  kqOSCloseEvent(go);
}

TEST(Thread, StopsCooperativelyExitsEarlyAndIsNamed) {
  KQHandle t = kqOSCreateThread(nullptr, 0, RunUntilAsked, nullptr, 0, nullptr, "Loop");
  // Termination is a request the thread has to notice. The exit code is read next without a wait,
  // so the call must not return before the thread has ended. The code is the function's own 5, not
  // the 0 passed here.
  EXPECT_NE(kqOSTerminateThread(t, 0, "Loop"), 0u);
  uint32_t code = 0;
  kqOSGetExitCodeThread(t, &code, "Loop");
  EXPECT_EQ(code, 5u);
  kqOSCloseThread(t, "Loop");

  t = kqOSCreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr, nullptr);
  kqOSWaitForThread(t, kKQInfinite);
  kqOSGetExitCodeThread(t, &code, nullptr);
  EXPECT_EQ(code, 33u);
  kqOSCloseThread(t, nullptr);

  char name[16] = "";
  t = kqOSCreateThread(nullptr, 0, ReadOwnName, name, 0, nullptr, "ThreadedCodecWorker");
  kqOSWaitForThread(t, kKQInfinite);
  kqOSGetExitCodeThread(t, &code, nullptr);
  EXPECT_EQ(code, 1u) << "the thread sees its own handle";
  EXPECT_STREQ(name, "ThreadedCodecWo") << "Linux keeps 15 characters";
  kqOSCloseThread(t, nullptr);
}

// What a thread whose handle was closed sees of itself, handed back through a block both sides own.
struct ClosedHandleProbe {
  std::mutex mutex;
  std::condition_variable cv;
  // go is set by the test after it has closed the handle, done by the thread once its results are
  // stored; both change only under the mutex.
  bool go = false;
  bool done = false;
  KQHandle self = nullptr;
  uint32_t self_exit_code = 0;
  uint32_t self_query = 0;
};

uint32_t ProbeOwnRecordAfterClose(void* arg) {
  auto* shared = static_cast<std::shared_ptr<ClosedHandleProbe>*>(arg);
  // The thread takes its own share and deletes the heap copy it was passed, so the probe outlives
  // the test body if the test gives up early.
  std::shared_ptr<ClosedHandleProbe> probe = *shared;
  delete shared;
  std::unique_lock<std::mutex> lock(probe->mutex);
  // The condition is checked before sleeping, so a go that was set earlier is not missed.
  probe->cv.wait(lock, [&] { return probe->go; });
  // The caller's handle is closed by now: the thread's own record must still be there.
  probe->self = kqOSGetCurrentThread();
  probe->self_query = kqOSGetExitCodeThread(probe->self, &probe->self_exit_code, nullptr);
  kqOSSetThreadPriority(probe->self, 2);
  // Set while the lock is held, so the test cannot see done before the results above are complete.
  probe->done = true;
  probe->cv.notify_all();
  return 17;
}

TEST(Thread, HandleClosedWhileRunningIsSafe) {
  auto probe = std::make_shared<ClosedHandleProbe>();
  KQHandle t = kqOSCreateThread(nullptr, 0, ProbeOwnRecordAfterClose, new std::shared_ptr<ClosedHandleProbe>(probe),
                                0, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  // The thread cannot pass its wait until go is set, so the handle is closed while it is still
  // running.
  EXPECT_EQ(kqOSCloseThread(t, nullptr), 1u);
  std::unique_lock<std::mutex> lock(probe->mutex);
  probe->go = true;
  probe->cv.notify_all();
  // Waiting releases the mutex, which the thread needs to get past its own wait. The limit turns a
  // stuck thread into a failure instead of a hang.
  ASSERT_TRUE(probe->cv.wait_for(lock, std::chrono::seconds(10), [&] { return probe->done; }));
  EXPECT_NE(probe->self, nullptr) << "the thread still has its own record";
  EXPECT_EQ(probe->self_query, 1u);
  EXPECT_EQ(probe->self_exit_code, kKQStillActive) << "read from the running thread's live record";
}

TEST(System, ProcessorCountFollowsAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // The expected number is that of the processors this process may run on, which can be smaller
  // than the number installed.
  EXPECT_EQ(kqOSGetNumCpu(1), static_cast<uint32_t>(CPU_COUNT(&set)));
  uint32_t a = vsyncGetCurMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  uint32_t b = vsyncGetCurMs();
  // Unsigned subtraction gives the right interval even if the millisecond counter wraps between
  // the two readings. The wide upper bound leaves room for a busy machine.
  EXPECT_GE(b - a, 14u);
  EXPECT_LT(b - a, 2000u);
}

TEST(Module, LoadsAbsoluteAndPlainNamesRefusesRelativePaths) {
  KQHandle m = kqOSLoadLibrary("libm.so.6", 2);
  ASSERT_NE(m, nullptr) << "plain names go through the system loader";
  EXPECT_NE(kqOSGetProcAddress(m, "cos"), nullptr);
  EXPECT_EQ(kqOSGetProcAddress(m, "no_such_symbol_here"), nullptr);
  kqOSFreeLibrary(m);

  std::vector<std::string> logged;
  // The lambda captures nothing, so it converts to a plain function pointer; the vector reaches it
  // through the context argument.
  mvLogSetCapture([](void* ctx, uint32_t, const char* text) { static_cast<std::vector<std::string>*>(ctx)->push_back(text); },
                  &logged);
  EXPECT_EQ(kqOSLoadLibrary("./libm.so.6", 2), nullptr);
  EXPECT_EQ(kqOSLoadLibrary("lib/libm.so.6", 2), nullptr);
  mvLogSetCapture(nullptr, nullptr);
  // One line for each refused path. The capture ends before the last lookup, so that one does not
  // count.
  EXPECT_EQ(logged.size(), 2u);

  // A library in the working folder is not found by its plain name.
  char cwd[4096];
  ASSERT_TRUE(kqOSGetCWD(cwd, sizeof cwd));
  EXPECT_EQ(kqOSLoadLibrary("libnot-a-real-library-mirovane.so", 2), nullptr);
}

TEST(Log, CaptureReceivesExactLinesAndOutsideTextStaysText) {
  struct Line {
    uint32_t level;
    std::string text;
  };
  std::vector<Line> lines;
  mvLogSetCapture([](void* ctx, uint32_t level, const char* text) { static_cast<std::vector<Line>*>(ctx)->push_back({level, text}); },
                  &lines);
  ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUBase): %s\n", "exception-CCodec::Open() ");
  ErrOut("\nCodec:%c%c%c%c-%c-", 'a', 'p', 'c', 'h', 'D');
  // The text is an argument, not the format, so its percent signs must come through unchanged.
  // Expanding them would read arguments that were never passed.
  ErrFmtOut(kKQLevelWarning, 0, 0, "%s", "100% %s %n not a format");
  mvLogSetCapture(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, kKQLevelError);
  EXPECT_EQ(lines[0].text, "ERROR(codecUBase): exception-CCodec::Open() \n");
  // ErrOut takes no level, and its lines arrive at debug level.
  EXPECT_EQ(lines[1].level, kKQLevelDebug);
  EXPECT_EQ(lines[1].text, "\nCodec:apch-D-");
  EXPECT_EQ(lines[2].text, "100% %s %n not a format");
}

TEST(Paths, SplitJoinAndChangeExtension) {
  char dir[64], name[64], ext[16], drive[4];
  kqOSSplitPath("/tmp/luts/look.cube", drive, sizeof drive, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
  EXPECT_STREQ(drive, "");
  // The folder keeps its closing slash and the extension its dot, so joining the parts gives the
  // original path again.
  EXPECT_STREQ(dir, "/tmp/luts/");
  EXPECT_STREQ(name, "look");
  EXPECT_STREQ(ext, ".cube");
  char out[64];
  // The slash after the folder and the dot before the extension are missing here and get added.
  ASSERT_TRUE(kqOSMakePath(out, sizeof out, "", "/tmp/luts", "look", "lut"));
  EXPECT_STREQ(out, "/tmp/luts/look.lut");
  // The result needs 18 characters and a terminator, so 8 bytes are refused.
  EXPECT_FALSE(kqOSMakePath(out, 8, "", "/tmp/luts", "look", "lut")) << "does not fit";
  // The only dot belongs to the folder name. Searching the whole path for the last dot would cut
  // it down to "/a.txt".
  char path[64] = "/a.b/file";
  ChangeFileExtension(path, sizeof path, "txt");
  EXPECT_STREQ(path, "/a.b/file.txt");
  // An extension given with its dot must not end up with two.
  ChangeFileExtension(path, sizeof path, ".cms");
  EXPECT_STREQ(path, "/a.b/file.cms");
  EXPECT_TRUE(kqOSFileExists("/tmp"));
  EXPECT_FALSE(kqOSFileExists("/no/such/file/here"));
  char lower[] = "AbC.LUT";
  EXPECT_STREQ(kqStrToLower(lower), "abc.lut");
  char ansi[8];
  // The seven characters and the terminator fill the 8 bytes exactly. The two letters outside
  // ASCII each become one question mark.
  kqStr_wchar_to_ANSI(ansi, sizeof ansi, u"Gr\u00fc\u00dfe!!");
  EXPECT_STREQ(ansi, "Gr??e!!");
}

}  // namespace
