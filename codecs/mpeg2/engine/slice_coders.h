// The slice coders of the long-GOP paths: one macroblock row of an I, P or B picture as one slice, on a
// worker's copies of the encoder context and coding state, into the bit writer the worker pointed at the
// row's slice buffer.
//
// I rows code every macroblock intra and reconstruct it in place (the picture is a reference). P rows
// search a forward vector, choose intra or forward prediction, skip what needs nothing, and reconstruct.
// B rows search both directions, choose forward, backward or interpolated prediction (backward only in the
// leading B pictures of a closed GOP, which have no forward reference) and reconstruct nothing.
//
// Chroma is predicted as a decoder derives it (ISO/IEC 13818-2 7.6.3.7): the luma vector in half samples
// halved horizontally (and vertically for 4:2:0), with half-sample interpolation where the result is odd.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

void CodeISlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t);
void CodePSlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t);
void CodeBSlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t bIndex);

// coded_block_pattern: Table B-9 for the upper six bits, then for 4:2:2 the low two bits as they are.
void PutCodedBlockPattern(MpgEncoder* e, uint32_t cbp);
// A non-intra block: Table B-14 whatever intra_vlc_format says, the picture's scan, end_of_block '10'.
void PutInterBlock(MpgEncoder* e, const int16_t* block);

// B macroblock prediction choice from the forward, backward and interpolated errors: 0 forward,
// 1 backward, 2 interpolated (ties go to forward, then backward).
int32_t ChooseBMode(uint32_t forward, uint32_t backward, uint32_t interpolated);

// Where a decoder takes a chroma prediction for a luma vector (whole luma samples) of the macroblock at
// (column, row): the block origin in the chroma plane and the half-sample mode of the prediction kernels.
struct ChromaPrediction {
  int32_t x, y, mode;
};
ChromaPrediction ChromaPredictionFor(uint32_t chromaFormat, int32_t column, int32_t row, int32_t vx, int32_t vy);

}  // namespace mv::mpeg2
