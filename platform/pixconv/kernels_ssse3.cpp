// SSSE3 forms: the v210 kernels, which need byte shuffles.
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/simd_sse.h"
#include "platform/pixconv/kernels_simd.inl"

namespace pixconv {

void FillKernelsSsse3(Kernels& k) {
  k.v210_unpack = V210UnpackSimd<Sse>;
  k.v210_pack = V210PackSimd<Sse>;
}

}  // namespace pixconv
