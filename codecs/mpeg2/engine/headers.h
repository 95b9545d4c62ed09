// Start-code-level syntax of ISO/IEC 13818-2 video: sequence header and extensions, group of pictures
// header, picture header, picture coding and quant matrix extensions, slice header. Each writer aligns to a
// byte first and reads its values from the current coding state.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// quantiser_scale_code by q_scale_type * 64 + quantiser value (1..63 linear, 1..112 non-linear).
extern const int32_t kQuantiserScaleCodeTable[177];

// bit_rate in units of 400 bit/s, rounded up: the 30 bits that bit_rate_value and bit_rate_extension share.
uint32_t BitRateUnits(double bitRate);

void PutSequenceHeader(MpgEncoder* e);
void PutSequenceExtension(MpgEncoder* e);
void PutSequenceDisplayExtension(MpgEncoder* e);
void PutGopHeader(MpgEncoder* e, uint32_t pictureNumber, uint32_t closedGop);
void PutPictureHeader(MpgEncoder* e);
void PutPictureCodingExtension(MpgEncoder* e);
void PutQuantMatrixExtension(MpgEncoder* e);
void PutIntraMatrixExtension(MpgEncoder* e);
void PutSliceHeader(MpgEncoder* e, uint32_t row);

// User data (the first n bytes of the state's user-data area), macroblock_address_increment with escapes,
// and one motion vector component difference as motion_code and motion_residual.
void PutUserData(MpgEncoder* e, uint32_t n);
void PutAddressIncrement(MpgEncoder* e, uint32_t increment);
void PutMotionCode(MpgEncoder* e, int32_t delta, uint32_t fCode);

}  // namespace mv::mpeg2
