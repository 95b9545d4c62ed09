/*
 * Works out the processor's feature bits on first use and keeps them in function-local statics;
 * MIROVANE_CPU_MASK can clear bits but not add any.
 */
#include "platform/cpu.h"

#include <cstdlib>

uint32_t mvCpuFlagsAvailable() {
  static const uint32_t flags = [] {
    __builtin_cpu_init();
    uint32_t f = kMvCpuSSE2;  // x86-64 baseline
    if (__builtin_cpu_supports("ssse3")) f |= kMvCpuSSSE3;
    if (__builtin_cpu_supports("sse4.1")) f |= kMvCpuSSE41;
    if (__builtin_cpu_supports("avx")) f |= kMvCpuAVX;
    if (__builtin_cpu_supports("avx2")) f |= kMvCpuAVX2;
    return f;
  }();
  return flags;
}

uint32_t mvCpuFlags() {
  static const uint32_t flags = [] {
    uint32_t f = mvCpuFlagsAvailable();
    if (const char* mask = std::getenv("MIROVANE_CPU_MASK")) {
      char* end = nullptr;
      unsigned long m = std::strtoul(mask, &end, 0);
      // Text without a number leaves end at mask, and the flags stay whole.
      if (end != mask) f &= static_cast<uint32_t>(m);
    }
    return f;
  }();
  return flags;
}
