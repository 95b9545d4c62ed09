// Colour matrices: the choice by picture size and the integer coefficients the kernels use.
#include <cmath>

#include "platform/cpu.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

// BT.2020 needs both dimensions, so 3840 x 1600 stays BT.709 even with the flag; BT.709 needs just
// one, so 1280 x 540 gets it. The larger size is tested first because it would also pass the
// second test.
uint32_t GetMatrixBySize(int width, int height, uint32_t flags) {
  if ((flags & kMatrixBySizeUhdIs2020) && width >= 3840 && height >= 2160) return kMatrixBT2020;
  if (width >= 1280 || height >= 720) return kMatrixBT709;
  return kMatrixBT601;
}

namespace pixconv {

// The codes are tested as bits, so kMatrixFullRange may be set as well; a word with neither
// BT.2020 nor BT.709 falls back to BT.601.
void LumaWeightsOf(uint32_t matrix, double* kr, double* kb) {
  if (matrix & kMatrixBT2020) {
    *kr = 0.2627, *kb = 0.0593;
  } else if (matrix & kMatrixBT709) {
    *kr = 0.2126, *kb = 0.0722;
  } else {
    *kr = 0.299, *kb = 0.114;
  }
}

namespace {

struct LumaWeights {
  double kr, kb;
};

LumaWeights WeightsOf(uint32_t matrix) {
  LumaWeights w;
  LumaWeightsOf(matrix, &w.kr, &w.kb);
  return w;
}

// Rounds to nearest and stays int, because Q(1.0, 15) is 32768, one more than int16_t holds.
int Q(double v, int bits) { return static_cast<int>(std::lround(v * (1 << bits))); }

}  // namespace

YuvToRgb MakeYuvToRgb(uint32_t matrix, int depth) {
  const LumaWeights w = WeightsOf(matrix);
  const double kg = 1.0 - w.kr - w.kb;
  const bool full = matrix & kMatrixFullRange;
  const double ys = full ? 1.0 : 255.0 / 219.0;
  const double cs = full ? 1.0 : 255.0 / 224.0;
  YuvToRgb k{};
  k.cy = static_cast<int16_t>(Q(ys, 13));
  k.crv = static_cast<int16_t>(Q(cs * 2 * (1 - w.kr), 13));
  k.cbu = static_cast<int16_t>(Q(cs * 2 * (1 - w.kb), 13));
  k.cgu = static_cast<int16_t>(Q(-cs * 2 * (1 - w.kb) * w.kb / kg, 13));
  k.cgv = static_cast<int16_t>(Q(-cs * 2 * (1 - w.kr) * w.kr / kg, 13));
  k.yoff = static_cast<int16_t>(full ? 0 : 16 << (depth - 8));
  k.coff = static_cast<int16_t>(128 << (depth - 8));
  // 13 at 8 bits, 15 at 10 bits. A depth of 11 would make rnd 32768, which no longer fits int16_t.
  k.shift = 13 + depth - 8;
  k.rnd = static_cast<int16_t>(1 << (k.shift - 1));
  return k;
}

YuvToRgb16 MakeYuvToRgb16(uint32_t matrix) {
  const LumaWeights w = WeightsOf(matrix);
  const double kg = 1.0 - w.kr - w.kb;
  const bool full = matrix & kMatrixFullRange;
  const double ys = full ? 1.0 : 255.0 / 219.0;
  const double cs = full ? 1.0 : 255.0 / 224.0;
  YuvToRgb16 k{};
  k.cy = static_cast<uint16_t>(Q(ys, 14));
  k.crv = static_cast<int16_t>(Q(cs * 2 * (1 - w.kr), 14));
  k.cgu = static_cast<int16_t>(Q(-cs * 2 * (1 - w.kb) * w.kb / kg, 14));
  k.cgv = static_cast<int16_t>(Q(-cs * 2 * (1 - w.kr) * w.kr / kg, 14));
  // One fraction bit fewer than the other factors: BT.2020 video range would give 35091 at 14
  // bits, past int16_t, but gives 17545 at 13.
  k.cbu = static_cast<int16_t>(Q(cs * 2 * (1 - w.kb), 13));
  // Half a unit of 1/64 for the final rounding, and one more for the truncated products (on average half
  // a unit each, two of them in every sum).
  k.ybias = static_cast<int16_t>(33 - std::lround((full ? 0.0 : 16.0) * ys * 64));
  return k;
}

RgbToYuv MakeRgbToYuv(uint32_t matrix, int depth) {
  const LumaWeights w = WeightsOf(matrix);
  const bool full = matrix & kMatrixFullRange;
  const double ys = full ? 1.0 : 219.0 / 255.0;
  const double cs = full ? 1.0 : 224.0 / 255.0;
  RgbToYuv k{};
  // Green takes the remainder after red and blue are rounded, so the three add up to Q(ys, 15):
  // BT.601 video range gives 8414 + 3208 + 16520 = 28142.
  const int yr = Q(ys * w.kr, 15), yb = Q(ys * w.kb, 15);
  k.yr = static_cast<int16_t>(yr);
  k.yb = static_cast<int16_t>(yb);
  k.yg = static_cast<int16_t>(Q(ys, 15) - yr - yb);  // white lands exactly on the top code
  const int ub = Q(cs * 0.5, 15), ur = Q(-cs * 0.5 * w.kr / (1 - w.kb), 15);
  k.ub = static_cast<int16_t>(ub);
  k.ur = static_cast<int16_t>(ur);
  k.ug = static_cast<int16_t>(-ub - ur);  // grey lands exactly on the middle code
  const int vr = Q(cs * 0.5, 15), vb = Q(-cs * 0.5 * w.kb / (1 - w.kr), 15);
  k.vr = static_cast<int16_t>(vr);
  k.vb = static_cast<int16_t>(vb);
  k.vg = static_cast<int16_t>(-vr - vb);
  k.yoff = static_cast<int16_t>(full ? 0 : 16 << (depth - 8));
  k.coff = static_cast<int16_t>(128 << (depth - 8));
  k.max = static_cast<int16_t>((1 << depth) - 1);
  k.shift = 15 - (depth - 8);
  k.rnd_y = 1 << (k.shift - 1);
  // Twice rnd_y, which is half a unit for a sum over two pixels shifted one place further.
  k.rnd_c = 1 << k.shift;
  return k;
}

// Later fills overwrite earlier entries, so the order runs from the scalar set to the widest one.
// The SSSE3 step sets six entries and leaves the rest as they were.
Kernels KernelsFor(uint32_t cpu_flags) {
  Kernels k{};
  FillKernelsRef(k);
  if (cpu_flags & kMvCpuSSE2) FillKernelsSse2(k);
  if (cpu_flags & kMvCpuSSSE3) FillKernelsSsse3(k);
  if (cpu_flags & kMvCpuAVX2) FillKernelsAvx2(k);
  return k;
}

// The processor flags are read once, on the first call; initialisation of the static is
// thread-safe.
const Kernels& PixconvKernels() {
  static const Kernels k = KernelsFor(mvCpuFlags());
  return k;
}

}  // namespace pixconv
