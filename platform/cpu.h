// Processor features, read once. Kernels are chosen from these flags by each DSP table's init; nothing
// else in the library tests the processor.
#pragma once
#include <cstdint>

enum MvCpuFlag : uint32_t {
  kMvCpuSSE2 = 1u << 0,
  kMvCpuSSSE3 = 1u << 1,
  kMvCpuSSE41 = 1u << 2,
  kMvCpuAVX = 1u << 3,
  kMvCpuAVX2 = 1u << 4,
};

// Flags of this processor, limited by the environment variable MIROVANE_CPU_MASK (a number, e.g. 0 for
// scalar only or 1 for SSE2 only) so that every kernel level can be exercised on one machine.
uint32_t mvCpuFlags();

// All flags this processor has, ignoring MIROVANE_CPU_MASK (tests walk the levels below it).
uint32_t mvCpuFlagsAvailable();
