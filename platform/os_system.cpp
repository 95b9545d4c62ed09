/*
 * Reports usable processors and monotonic time; the millisecond clocks are derived from the
 * nanosecond counter.
 */
#include "platform/os_system.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

uint32_t kqOSGetNumCpu(uint32_t) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  // Fallback when the affinity mask cannot be read.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint64_t kqOSQueryPerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t kqOSQueryPerformanceFrequency() { return 1000000000ull; }

// The cast keeps the low 32 bits, so measure intervals by unsigned subtraction, which survives the
// wrap.
uint32_t vsyncGetCurMs() { return static_cast<uint32_t>(kqOSQueryPerformanceCounter() / 1000000ull); }

uint32_t kqOSGetMs() { return vsyncGetCurMs(); }
