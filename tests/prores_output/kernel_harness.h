// Shared by the output-kernel tests: processor levels to walk, rounding modes, destinations with guard
// bytes, and random sample fills.
#pragma once
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mvtest {

// The four MXCSR rounding modes, default first.
inline constexpr uint32_t kRoundingModes[4] = {0x0000, 0x2000, 0x4000, 0x6000};
inline constexpr uint32_t kDefaultMxcsr = 0x1F80;

// Runs `call` with the thread's MXCSR set to `mxcsr` and returns the MXCSR seen right after it.
template <class F>
uint32_t CallUnderMxcsr(uint32_t mxcsr, F&& call) {
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(mxcsr);
  call();
  const uint32_t after = _mm_getcsr();
  _mm_setcsr(saved);
  return after;
}

// A destination of `rows` rows of `rowBytes` bytes, rows `gap` bytes apart beyond their length, with
// guard bytes before, between and after. With `bottomUp`, first() is the last row in memory and the
// stride is negative.
class GuardedPicture {
 public:
  static constexpr uint8_t kGuard = 0xA5;
  static constexpr int kGuardBytes = 64;

  // `misalign` moves the first byte that many bytes past a 64-byte boundary.
  GuardedPicture(int rowBytes, int rows, int gap, bool bottomUp, int misalign = 0)
      : rowBytes_(rowBytes), rows_(rows), pitch_(rowBytes + gap), bottomUp_(bottomUp) {
    buffer_.assign(static_cast<size_t>(pitch_) * (rows > 0 ? rows : 1) + 2 * kGuardBytes + 64 + misalign, kGuard);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(buffer_.data());
    start_ = static_cast<size_t>(((raw + 63) & ~uintptr_t{63}) - raw) + kGuardBytes + misalign;
  }
  uint8_t* first() {
    uint8_t* top = buffer_.data() + start_;
    return bottomUp_ ? top + static_cast<size_t>(pitch_) * (rows_ - 1) : top;
  }
  int32_t stride() const { return bottomUp_ ? -pitch_ : pitch_; }
  // Row r as the kernel sees it (r = 0 is first()).
  const uint8_t* row(int r) const {
    const uint8_t* top = buffer_.data() + start_;
    return top + static_cast<size_t>(pitch_) * (bottomUp_ ? rows_ - 1 - r : r);
  }
  // The picture's rows with the guard bytes around them.
  std::vector<uint8_t> bytes() const {
    const auto begin = buffer_.begin() + static_cast<long>(start_) - kGuardBytes;
    return std::vector<uint8_t>(begin, begin + static_cast<long>(pitch_) * (rows_ > 0 ? rows_ : 1) + 2 * kGuardBytes);
  }

  // The first byte outside rows 0 .. writtenRows-1 that is not a guard byte, or -1.
  long FirstStrayByte(int writtenRows) const {
    for (size_t i = 0; i < buffer_.size(); ++i) {
      const long rel = static_cast<long>(i) - static_cast<long>(start_);
      const bool inRect = rel >= 0 && rel < static_cast<long>(pitch_) * rows_ && (rel % pitch_) < rowBytes_ &&
                          RowOf(rel / pitch_) < writtenRows;
      if (!inRect && buffer_[i] != kGuard) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  int RowOf(long memoryRow) const { return bottomUp_ ? rows_ - 1 - static_cast<int>(memoryRow) : static_cast<int>(memoryRow); }
  int rowBytes_, rows_, pitch_;
  bool bottomUp_;
  size_t start_ = 0;
  std::vector<uint8_t> buffer_;
};

// A random value in [lo, hi], more often at the ends and at the given landmarks.
inline int RandomSample(Rng& rng, int lo, int hi, const std::vector<int>& landmarks) {
  const uint32_t pick = rng.Below(8);
  if (pick == 0) return lo + static_cast<int>(rng.Below(4));
  if (pick == 1) return hi - static_cast<int>(rng.Below(4));
  if (pick == 2 && !landmarks.empty()) {
    const int v = landmarks[rng.Below(static_cast<uint32_t>(landmarks.size()))] + static_cast<int>(rng.Below(5)) - 2;
    return v < lo ? lo : v > hi ? hi : v;
  }
  return lo + static_cast<int>(rng.Below(static_cast<uint32_t>(hi - lo + 1)));
}

}  // namespace mvtest
