// SSSE3 forms of the forward DCT: the rounding multiply is one pmulhrsw.
#include <tmmintrin.h>

#include "codecs/mpeg2/engine/transform_simd.h"

namespace mv::mpeg2 {

namespace {
struct MulRound {
  __m128i operator()(__m128i x, int16_t c) const { return _mm_mulhrs_epi16(x, _mm_set1_epi16(c)); }
};
}  // namespace

void ForwardDctPixelsSsse3(const uint8_t* source, int32_t strideBytes, int16_t* out) {
  __m128i x[8];
  LoadPixelRows(source, strideBytes, x);
  FdctCoreVec(x, out, MulRound());
}

void ForwardDctResidualSsse3(const int16_t* source, int32_t strideBytes, int16_t* out) {
  __m128i x[8];
  LoadResidualRows(source, strideBytes, x);
  FdctCoreVec(x, out, MulRound());
}

}  // namespace mv::mpeg2
