// The processor count and the clock.
#pragma once
#include <cstdint>

// Logical processors this process may run on (its affinity mask), at least 1. The mode argument is kept
// for the callers' shape.
uint32_t kqOSGetNumCpu(uint32_t mode);

// A monotonic millisecond clock (wraps after 49 days, as callers expect of a 32-bit millisecond count).
uint32_t vsyncGetCurMs();
uint32_t kqOSGetMs();
// A high-resolution monotonic counter and its ticks per second.
uint64_t kqOSQueryPerformanceCounter();
uint64_t kqOSQueryPerformanceFrequency();
