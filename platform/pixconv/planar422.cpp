/*
 * Splits and joins 8-bit Cb Y0 Cr Y1 rows by plain byte copies, and picks between these loops and
 * the SSE2 forms. Callers go through the two Pixconv functions. The SSE2 forms use the Ref loops
 * for their leftover pixels, so a change to a loop affects both paths.
 */
#include "platform/pixconv/planar422.h"

#include "platform/cpu.h"

namespace pixconv {

void UyvyRowToPlanesRef(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  for (int x = 0; x < w; ++x) y[x] = src[2 * x + 1];
  for (int i = 0; i < (w + 1) / 2; ++i) {
    cb[i] = src[4 * i];
    cr[i] = src[4 * i + 2];
  }
}

void PlanesToUyvyRowRef(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst) {
  for (int i = 0; i < (w + 1) / 2; ++i) {
    dst[4 * i] = cb[i];
    dst[4 * i + 1] = y[2 * i];
    dst[4 * i + 2] = cr[i];
    // For w 5 the last pair takes y[4] twice, as y[5] is past the row.
    dst[4 * i + 3] = y[2 * i + 1 < w ? 2 * i + 1 : w - 1];
  }
}

}  // namespace pixconv

void PixconvUyvyRowToPlanes(const uint8_t* src, int w, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  // Read from the processor flags on the first call, then kept.
  static const bool sse2 = (mvCpuFlags() & kMvCpuSSE2) != 0;
  (sse2 ? pixconv::UyvyRowToPlanesSse2 : pixconv::UyvyRowToPlanesRef)(src, w, y, cb, cr);
}

void PixconvPlanesToUyvyRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, uint8_t* dst) {
  static const bool sse2 = (mvCpuFlags() & kMvCpuSSE2) != 0;
  (sse2 ? pixconv::PlanesToUyvyRowSse2 : pixconv::PlanesToUyvyRowRef)(y, cb, cr, w, dst);
}
