// SSE2 forms of the row kernels (the x86-64 baseline).
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/simd_sse.h"
#include "platform/pixconv/kernels_simd.inl"

namespace pixconv {

void FillKernelsSse2(Kernels& k) { FillCommon<Sse>(k); }

}  // namespace pixconv
