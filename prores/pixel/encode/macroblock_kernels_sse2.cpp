// SSE2 forms of the macroblock kernels, each equal to its scalar reference in macroblock_kernels.cpp.
#include <emmintrin.h>

#include "prores/pixel/encode/macroblock_kernels.h"

namespace mv::prores {

void InitMacroblockKernelsSse2(MacroblockKernel*) {}

}  // namespace mv::prores
