// The demosaic kernels' vector forms for the x86-64 baseline (SSE2).
#include "colour/bayer/demosaic_kernels.h"
#define MV_BAYER_ISA bayer_sse2
#include "colour/bayer/demosaic_fast.inl"
