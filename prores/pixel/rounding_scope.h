// Float-to-integer conversions in the pixel kernels (decoder outputs and encoder inputs) round to nearest,
// ties to even, whatever rounding the calling thread has set: the scope sets that mode for its lifetime and
// gives the caller back its own MXCSR. Only the rounding-control field changes; flush-to-zero, denormals-are-zero, the exception
// masks and flags stay as the caller had them.
#pragma once
#include <xmmintrin.h>

namespace mv::prores {

class RoundToNearestScope {
 public:
  RoundToNearestScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~kRoundingControl); }
  ~RoundToNearestScope() { _mm_setcsr(saved_); }
  RoundToNearestScope(const RoundToNearestScope&) = delete;
  RoundToNearestScope& operator=(const RoundToNearestScope&) = delete;

 private:
  static constexpr unsigned kRoundingControl = 0x6000;  // MXCSR bits 13-14
  unsigned saved_;
};

// Rounds under the current mode (nearest-even inside a RoundToNearestScope), as the vector conversion
// does; a value outside the 32-bit range gives INT32_MIN, as it does there.
inline int RoundToInt(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

}  // namespace mv::prores
