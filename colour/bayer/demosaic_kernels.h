// The demosaic kernels' table: the scalar reference, and its vector forms per instruction set, chosen
// once from the processor's features (platform/cpu.h). Every form gives the reference's result.
#pragma once
#include <cstdint>

#include "colour/bayer/demosaic.h"

using BayerKernelFn = uint32_t (*)(const BayerGeometry*, uint16_t*, const uint16_t*, const uint32_t*);

struct BayerDemosaicKernels {
  BayerKernelFn linear, vng, ppg, directional;
};

// The table for a set of processor flags (0: the scalar reference only).
BayerDemosaicKernels BayerDemosaicKernelsFor(uint32_t cpu_flags);

namespace bayer_sse2 {
void FillBayerKernels(BayerDemosaicKernels& k);
}
namespace bayer_avx2 {
void FillBayerKernels(BayerDemosaicKernels& k);
}
