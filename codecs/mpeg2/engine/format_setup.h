// Format set-ups: every parameter default of one format family (GOP structure, sequence and picture
// syntax values, quantiser matrices, motion table, per-picture-type coding choices, user data, rate-control
// configuration), stored into the encoder's current coding state.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// Constant matrices, raster order (index 8v + u).
extern const int16_t kDefaultIntraMatrix[64];
extern const int16_t kDiagonalIntraMatrix[64];
extern const int16_t kReducedIntraMatrix[64];
extern const int16_t kRampNonIntraMatrix[64];
extern const uint8_t kLongGopUserData[8];

// What a frame rate gives: frame_rate_code of ISO/IEC 13818-2 Table 6-4, the engine's pictures per second,
// the long-GOP N, and the picture-structure fields for an interlaced or another FOURCC.
struct MpgFrameRateRow {
  uint32_t frame_rate_code;
  double frameRate;
  int32_t gopSize;
  // progressive_sequence, top_field_first, progressive_frame: [0] other FOURCC, [1] interlaced FOURCC.
  uint32_t progressiveSequence[2], topFieldFirst[2], progressiveFrame[2];
};

// The row for numerator / denominator (double precision), or false for a rate the engine refuses:
// 24000/1001 to 24, 25, 29.97 to 30, 50, 59.94 to 60000/1001, and 60.
bool LookUpFrameRate(uint32_t rateNumerator, uint32_t rateDenominator, MpgFrameRateRow* row);

// Each returns false, having stored nothing, when the frame rate is refused or the motion table cannot be
// had; the previous motion table is freed once the new one is in place.
bool SetupLongGop422Format(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator,
                           uint32_t fourcc);
bool SetupLongGop420Format(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator,
                           uint32_t fourcc);
// The intra-only set-ups read fourcc, horizontal_size_value and vertical_size_value stored before them.
bool SetupImxFormat(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator);
bool SetupDefaultFormat(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator);

// Which set-up a FOURCC takes.
enum class MpgSetup { kLongGop422, kLongGop420, kImx, kDefault };
MpgSetup SetupForFourcc(uint32_t fourcc);

}  // namespace mv::mpeg2
