// Rate control of the long-GOP slice path: Test Model 5 in its structure (global complexities, virtual
// buffer, reaction parameter, spatial activity) with its own choices: picture targets of twice the bits
// per picture for I and once for P and B, a virtual buffer run per macroblock-row slice, and the buffer
// deviation weighted by 256.
//
// RcStartSlice and RcMacroblockQuantLongGop run inside the slice coders on a worker's copy of the coding
// state; RcGatherSlices brings what the rows accumulated back into the picture's state, in row order, so
// that the result does not depend on which worker coded which row. The other operations run on the
// picture's state before or after the slices.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// What one row's coding left in its worker's state.
struct RcSliceResult {
  double activitySum;
  double fullness;
  uint32_t quantSum, quantCount;
  int32_t smallestQuant, largestQuant;
};

void RcInitSequenceLongGop(MpgEncoder* e);
void RcInitGopLongGop(MpgEncoder* e, int32_t pictures_p, int32_t pictures_b);
// Picture targets and fullness. The macroblock activities are measured by the caller (the picture
// workers measure them row by row on the slice workers, before the rows are coded).
void RcInitPictureLongGop(MpgEncoder* e);
void RcStartSlice(MpgEncoder* e, double sliceTarget);
// Quantiser of macroblock j of the row (m its index in the picture); a legal quantiser of q_scale_type.
int32_t RcMacroblockQuantLongGop(MpgEncoder* e, int32_t j, int32_t m);
// (2 act + avg) / (act + 2 avg): 1 at the mean, towards 2 for busy and 1/2 for flat macroblocks.
inline double NormalisedActivity(double activity, double average) {
  return (2.0 * activity + average) / (activity + 2.0 * average);
}
RcSliceResult RcSliceResultOf(const MpgCodingState* worker);
// Sums the rows' activity and quantisers and takes the mean of their closing fullness, rows in order.
void RcGatherSlices(MpgEncoder* e, const RcSliceResult* rows, int32_t count);
void RcEndPictureLongGop(MpgEncoder* e);
void RcUpdatePictureLongGop(MpgEncoder* e);

}  // namespace mv::mpeg2
