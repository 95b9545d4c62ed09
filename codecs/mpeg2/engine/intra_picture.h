// The intra picture coders and their picture drivers, the intra block coding every intra macroblock of
// the engine shares, and the picture end of the slice-joined paths.
//
// EncodeIMXPicture codes the 4:2:2 I pictures of the IMX formats with one slice per macroblock (the
// quantiser travels in each slice header); EncodeIntraPicture codes the general I-frame formats with one
// slice per macroblock row and macroblock_quant where the quantiser changes. Both read the picture from the
// state's `current` planes, which the caller fills first.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// Coded data of one unit may not pass this many bytes from the start of its area.
inline constexpr uint32_t kMpgUnitByteLimit = 0x1FFF80;

// One quantised intra block (raster order): DC differential against *dcPredictor, run/level codes of the
// picture's table and scan, end_of_block. Past kMpgUnitByteLimit nothing more is written and the writer is
// marked overflowed, which fails the unit.
void PutIntraBlock(MpgEncoder* e, const int16_t* block, int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2]);
// The intra DC quantiser: (d + R) / D, or -((R - d) / D) for a negative d (both truncating).
inline int32_t QuantiseDc(int32_t d, int32_t divisor, int32_t rounding) {
  return d >= 0 ? (d + rounding) / divisor : -((rounding - d) / divisor);
}
// Forward DCT of the 8x8 samples at `at`, DC and AC quantisation (AC with the reciprocal weights given)
// into `block`, then PutIntraBlock.
void CodeIntraBlock(MpgEncoder* e, const uint8_t* at, int32_t stride, const float* reciprocals, int16_t* block,
                    int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2]);
// The quantiser a decoder applies for a quantiser value (the code the slice header or macroblock carries,
// read back).
int32_t LegalQuantiser(uint32_t qScaleType, int32_t quantiser);

void PutIMXUserData(MpgEncoder* e);
// Picture header whose vbv_delay comes from the decoder buffer model.
void PutPictureHeaderVbv(MpgEncoder* e);

void EncodeIMXPicture(MpgEncoder* e);
void EncodeIntraPicture(MpgEncoder* e);

// The drivers: sequence header and extension, GOP header, then the picture. False when the run/level
// tables cannot be had or the picture did not fit its area (the writer's overflow mark).
bool CodeIMXPicture(MpgEncoder* e, uint32_t frameNumber);
bool CodeIntraPicture(MpgEncoder* e, uint32_t frameNumber);

// Closes a joined picture: zero bits, stream byte order, bytesOut = its length; the writer rewinds.
void FinishPicture(MpgEncoder* e);

}  // namespace mv::mpeg2
