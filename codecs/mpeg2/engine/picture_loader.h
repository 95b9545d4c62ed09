// Input of the intra paths: packed 4:2:2 lines split into the coding state's planes, and the planes'
// edges repeated out to the macroblock grid.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// Splits `lines` U Y V Y lines of `width` pixels (`lineBytes` apart) into Y, Cb and Cr rows of the given
// strides (one chroma row per line) and sets the chroma columns from lumaStride / 2 up to chromaStride to
// 128. Returns lines * lumaStride * 3 / 2 rounded down to even (the amount of planar data).
int32_t UyvyToPlanar422(const uint8_t* uyvy, int32_t lineBytes, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                        int32_t lines, int32_t lumaStride, int32_t chromaStride);

// Repeats the last column of each of the first `height` rows out to the macroblock grid (luma to
// lumaStride, chroma to lumaStride / 2), then the last row down to lumaRows / chromaRows. 4:2:2 planes.
void PadPlanesToGrid422(MpgCodingState* s, uint8_t* const planes[3], int32_t width, int32_t height);

}  // namespace mv::mpeg2

namespace mv::mpeg2 {

// The 4:2:0 picture of `height` U Y V Y lines: luma as it is, each chroma row the rounded mean of a line
// pair (the last line standing in for a missing partner).
void UyvyToPlanar420(const uint8_t* uyvy, int32_t lineBytes, uint8_t* const planes[3], int32_t width, int32_t height,
                     int32_t lumaStride, int32_t chromaStride);
// Repeats the last column of each picture row out to the macroblock grid, then the last row down to
// lumaRows / chromaRows. 4:2:0 planes.
void PadPlanesToGrid420(MpgCodingState* s, uint8_t* const planes[3], int32_t width, int32_t height);

}  // namespace mv::mpeg2
