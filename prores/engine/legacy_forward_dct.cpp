/*
 * Computes the 8x8 forward DCT in plain C++ and selects the kernel that callers run. A column pass
 * fills a local array, then each of its rows is split into sums and differences and multiplied by
 * the row tables. The SSE2 kernel builds its own form of the same tables, so a changed entry
 * alters both.
 */
#include "prores/engine/legacy_forward_dct.h"

#include "platform/cpu.h"
#include "prores/engine/forward_dct_core.h"

namespace mv::prores {

// Sets 1 to 3 are set 0 scaled by their own first entry over 16384, up to rounding: 8867 * 22725 /
// 16384 gives 12299.
const int16_t kLegacyForwardDctRowTables[4][32] = {
    {16384, 16384, 22725, 19266, -8867, -21407, -22725, -12873, 16384, 16384, 12873, 4520, 21407, 8867, 19266, -4520,
     16384, -16384, 12873, -22725, 21407, -8867, 19266, -22725, -16384, 16384, 4520, 19266, 8867, -21407, 4520, -12873},
    {22725, 22725, 31521, 26722, -12299, -29692, -31521, -17855, 22725, 22725, 17855, 6270, 29692, 12299, 26722, -6270,
     22725, -22725, 17855, -31521, 29692, -12299, 26722, -31521, -22725, 22725, 6270, 26722, 12299, -29692, 6270, -17855},
    {21407, 21407, 29692, 25172, -11585, -27969, -29692, -16819, 21407, 21407, 16819, 5906, 27969, 11585, 25172, -5906,
     21407, -21407, 16819, -29692, 27969, -11585, 25172, -29692, -21407, 21407, 5906, 25172, 11585, -27969, 5906, -16819},
    {19266, 19266, 26722, 22654, -10426, -25172, -26722, -15137, 19266, 19266, 15137, 5315, 25172, 10426, 22654, -5315,
     19266, -19266, 15137, -26722, 25172, -10426, 22654, -26722, -19266, 19266, 5315, 22654, 10426, -25172, 5315, -15137},
};

void LegacyForwardDct8x8(const int16_t* in, int16_t* out) {
  int16_t y[8][8];
  // Takes in the whole block before `out` is written, which is what lets both be the same memory.
  ap922::ColumnPass(in, y);
  for (int r = 0; r < 8; ++r) {
    const int16_t* w = kLegacyForwardDctRowTables[kLegacyForwardDctRowClass[r]];
    int16_t s[4], d[4];
    ap922::RowButterfly(y[r], s, d);
    for (int k = 0; k < 8; ++k) {
      out[r * 8 + k] = ap922::RowOutput<kLegacyForwardDctShift>(w, k, s, d, kLegacyForwardDctRounder);
    }
  }
}

void InitLegacyTransformDsp(LegacyTransformDsp* dsp, uint32_t cpuFlags) {
  // Set first, so that the pointer is also valid when the flags lack SSE2.
  dsp->forwardDct = LegacyForwardDct8x8;
  if (!(cpuFlags & kMvCpuSSE2)) return;
  dsp->forwardDct = LegacyForwardDct8x8Sse2;
}

const LegacyTransformDsp& GetLegacyTransformDsp() {
  static const LegacyTransformDsp dsp = [] {
    LegacyTransformDsp d;
    InitLegacyTransformDsp(&d, mvCpuFlags());
    return d;
  }();
  return dsp;
}

}  // namespace mv::prores
