// H.264 sequence and picture parameter sets (ITU-T H.264 7.3.2.1, 7.3.2.2, Annex E VUI), read into
// records and written back. Reading then writing an unchanged record gives the set back bit for bit.
//
// Parameter sets are outside input: every count is checked against the limits of the standard, and a
// set that breaks one, or ends early, is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/vui_common.h"

namespace mvps {

struct H264Hrd {
  uint32_t cpbCountMinus1 = 0;  // 0..31
  uint8_t bitRateScale = 0, cpbSizeScale = 0;
  uint32_t bitRateValueMinus1[32] = {}, cpbSizeValueMinus1[32] = {};
  uint8_t cbrFlag[32] = {};
  uint8_t initialCpbRemovalDelayLengthMinus1 = 23, cpbRemovalDelayLengthMinus1 = 23;
  uint8_t dpbOutputDelayLengthMinus1 = 23, timeOffsetLength = 24;
};

struct H264Vui : VuiLeadingFields {
  bool timingInfoPresent = false;
  uint32_t numUnitsInTick = 0, timeScale = 0;
  bool fixedFrameRate = false;
  bool nalHrdPresent = false, vclHrdPresent = false;
  H264Hrd nalHrd, vclHrd;
  bool lowDelayHrd = false;
  bool picStructPresent = false;
  bool bitstreamRestriction = false;
  bool motionVectorsOverPicBoundaries = false;
  uint32_t maxBytesPerPicDenom = 0, maxBitsPerMbDenom = 0;
  uint32_t log2MaxMvLengthHorizontal = 0, log2MaxMvLengthVertical = 0;
  uint32_t maxNumReorderFrames = 0, maxDecFrameBuffering = 0;
};

// One scaling list as coded: the delta_scale values read until nextScale became 0 or the list was full.
struct ScalingListCode {
  bool present = false;
  uint8_t count = 0;
  int8_t delta[64] = {};
};

struct H264Sps {
  uint8_t nalHeader = 0x67;  // forbidden bit, nal_ref_idc, type 7
  uint8_t profileIdc = 0;
  uint8_t constraintFlags = 0;  // constraint_set0..5 and the two reserved bits, as one byte
  uint8_t levelIdc = 0;
  uint32_t spsId = 0;
  // High profiles only (chroma format 1 and 8 bits otherwise).
  uint32_t chromaFormatIdc = 1;
  bool separateColourPlane = false;
  uint32_t bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
  bool qpprimeYZeroTransformBypass = false;
  bool scalingMatrixPresent = false;
  ScalingListCode scalingList[12];
  uint32_t log2MaxFrameNumMinus4 = 0;
  uint32_t picOrderCntType = 0;
  uint32_t log2MaxPocLsbMinus4 = 0;
  bool deltaPicOrderAlwaysZero = false;
  int32_t offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
  uint32_t numRefFramesInPocCycle = 0;
  std::vector<int32_t> offsetForRefFrame;
  uint32_t maxNumRefFrames = 0;
  bool gapsInFrameNumAllowed = false;
  uint32_t picWidthInMbsMinus1 = 0, picHeightInMapUnitsMinus1 = 0;
  bool frameMbsOnly = true, mbAdaptiveFrameField = false, direct8x8Inference = false;
  bool frameCropping = false;
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  bool vuiPresent = false;
  H264Vui vui;

  // Derived.
  bool HighProfile() const;
  uint32_t Width() const;   // after cropping
  uint32_t Height() const;  // after cropping
  uint32_t BitDepthLuma() const { return bitDepthLumaMinus8 + 8; }
  uint32_t BitDepthChroma() const { return bitDepthChromaMinus8 + 8; }
  bool FieldCoding() const { return !frameMbsOnly; }
};

struct H264Pps {
  uint8_t nalHeader = 0x68;
  uint32_t ppsId = 0, spsId = 0;
  bool entropyCodingMode = false, bottomFieldPicOrderInFramePresent = false;
  uint32_t numSliceGroupsMinus1 = 0, sliceGroupMapType = 0;
  uint32_t runLengthMinus1[8] = {}, topLeft[8] = {}, bottomRight[8] = {};
  bool sliceGroupChangeDirection = false;
  uint32_t sliceGroupChangeRateMinus1 = 0, picSizeInMapUnitsMinus1 = 0;
  std::vector<uint8_t> sliceGroupId;
  uint32_t numRefIdxL0DefaultActiveMinus1 = 0, numRefIdxL1DefaultActiveMinus1 = 0;
  bool weightedPred = false;
  uint8_t weightedBipredIdc = 0;
  int32_t picInitQpMinus26 = 0, picInitQsMinus26 = 0, chromaQpIndexOffset = 0;
  bool deblockingFilterControlPresent = false, constrainedIntraPred = false, redundantPicCntPresent = false;
  // The High-profile tail, present when the set carries more data.
  bool hasTail = false;
  bool transform8x8Mode = false, scalingMatrixPresent = false;
  ScalingListCode scalingList[12];
  int32_t secondChromaQpIndexOffset = 0;
};

// Reads a set from its NAL bytes (header byte included, emulation prevention in place). False on any
// syntax error or limit; the record is then unspecified.
bool ReadH264Sps(const uint8_t* nal, size_t length, H264Sps* sps);
// `chromaFormatIdc` is that of the SPS the PPS refers to (it decides the number of scaling lists).
bool ReadH264Pps(const uint8_t* nal, size_t length, H264Pps* pps, uint32_t chromaFormatIdc = 1);
// The parsing cores on a reader over the RBSP (after the header byte).
bool ParseH264Sps(BitReader& r, H264Sps* sps);
bool ParseH264Vui(BitReader& r, H264Vui* vui);

// Writes the set as a NAL unit (header byte, emulation prevention, no start code) into `out`. Returns
// the length, 0 when it does not fit `capacity` or the record breaks a limit.
size_t WriteH264Sps(const H264Sps& sps, uint8_t* out, size_t capacity);
size_t WriteH264Pps(const H264Pps& pps, uint8_t* out, size_t capacity, uint32_t chromaFormatIdc = 1);
std::vector<uint8_t> WriteH264Sps(const H264Sps& sps);
std::vector<uint8_t> WriteH264Pps(const H264Pps& pps, uint32_t chromaFormatIdc = 1);
void WriteH264Vui(BitWriter& w, const H264Vui& vui);

// Where colour_primaries sits in an SPS: the bit position in its RBSP (header byte included), or -1 when
// the SPS has no colour description (or does not parse).
int64_t H264ColourDescriptionBit(const uint8_t* rbsp, size_t length);

}  // namespace mvps
