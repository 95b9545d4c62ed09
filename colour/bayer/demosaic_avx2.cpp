// The demosaic kernels' vector forms for AVX2.
#include "colour/bayer/demosaic_kernels.h"
#define MV_BAYER_ISA bayer_avx2
#include "colour/bayer/demosaic_fast.inl"
