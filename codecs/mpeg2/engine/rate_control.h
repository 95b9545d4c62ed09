// Rate control of the two intra picture coders: a virtual-buffer model that spreads a target number of
// bits per picture evenly over its macroblocks, raises the quantiser with the surplus produced so far and
// modulates it by each macroblock's spatial activity; zero stuffing to a fixed picture size; and the
// decoder buffer model that gives the row-slice coder its vbv_delay.
//
// Variant kImx serves the IMX coder (one slice per macroblock, non-linear quantiser); kRowSlice serves the
// row-slice coder of the general I-frame path (linear quantiser). They differ in the scale constant, the
// picture targets and how far the stuffing goes.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

enum class RcVariant { kImx, kRowSlice };

// The legal non-linear quantiser_scale by quantiser_scale_code, and the code for a quantiser 0..112.
extern const uint8_t kNonLinearQuantTable[32];
extern const uint8_t kNonLinearQuantMap[113];

// Target bits and fixed picture size for a frame rate and bit rate.
struct RcPictureTargets {
  double targetBits, pictureSizeBits;
};
RcPictureTargets RcTargetsFor(RcVariant v, double frameRate, double bitRate);

void RcInitSequence(MpgEncoder* e);
// Nothing of the GOP budget reaches these I pictures; kept as the picture drivers' step.
void RcInitGop(MpgEncoder* e);
void RcInitPicture(MpgEncoder* e, RcVariant v);
void RcMeasureActivity(MpgEncoder* e);
// The same for macroblock rows firstRow .. firstRow + rowCount - 1 only (rows are independent).
void RcMeasureActivityRows(MpgEncoder* e, int32_t firstRow, int32_t rowCount);
int32_t RcStartQuant(MpgEncoder* e);
// Quantiser of macroblock j (1 or more) of the picture.
int32_t RcMacroblockQuant(MpgEncoder* e, RcVariant v, int32_t j);
// Zero stuffing up to the picture's fixed size (kImx exactly, kRowSlice to the byte boundary after whole
// zero words).
void RcUpdatePicture(MpgEncoder* e, RcVariant v);
// Sets vbv_delay from the decoder buffer model; call right after the picture start code.
void CalcVbvDelay(MpgEncoder* e);

}  // namespace mv::mpeg2
