// SSSE3 forms: the kernels that need byte shuffles (v210, 24-bit pixels).
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/simd_sse.h"
#include "platform/pixconv/kernels_simd.inl"

namespace pixconv {

void FillKernelsSsse3(Kernels& k) {
  k.v210_unpack = V210UnpackSimd<Sse>;
  k.v210_pack = V210PackSimd<Sse>;
  k.bgr24_to_bgra = Expand24Simd<Sse, false>;
  k.rgb24_to_bgra = Expand24Simd<Sse, true>;
  k.bgra_to_bgr24 = Narrow24Simd<Sse, false>;
  k.bgra_to_rgb24 = Narrow24Simd<Sse, true>;
}

}  // namespace pixconv
