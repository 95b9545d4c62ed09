// HEVC video, sequence and picture parameter sets (ITU-T H.265 7.3.2.1-7.3.2.3, Annex E VUI) read into
// records and written back; reading then writing an unchanged record gives the set back bit for bit.
//
// The records hold the fields callers read or change (profile-tier-level, picture format, VUI) as
// values, and keep the rest of each set as it was coded: the writer emits the value fields and copies
// the coded stretches between them, so a rewrite touches only what changed. Every count on the way is
// checked against the limits of the standard (sub-layers, reference picture sets, CPBs, scaling lists,
// tiles); a set that breaks one, or ends early, is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/vui_common.h"

namespace mvps {

struct HevcProfile {
  uint8_t profileSpace = 0, tier = 0, profileIdc = 0;
  uint32_t compatibility = 0;
  // The 48 bits after the compatibility flags: progressive_source (bit 47), interlaced_source (46),
  // non_packed_constraint (45), frame_only_constraint (44), then the 44 further constraint bits.
  uint64_t constraint = 0;
  bool Progressive() const { return (constraint >> 47) & 1; }
  bool Interlaced() const { return (constraint >> 46) & 1; }
  bool NonPacked() const { return (constraint >> 45) & 1; }
  bool FrameOnly() const { return (constraint >> 44) & 1; }
  void SetSourceFlags(bool progressive, bool interlaced, bool nonPacked, bool frameOnly);
};

struct HevcPtl {
  HevcProfile general;
  uint8_t levelIdc = 0;
  uint8_t subProfilePresent[7] = {}, subLevelPresent[7] = {};
  HevcProfile sub[7];
  uint8_t subLevelIdc[7] = {};
};

struct HevcVui : VuiLeadingFields {
  bool neutralChromaIndication = false, fieldSeq = false, frameFieldInfoPresent = false;
  bool defaultDisplayWindow = false;
  uint32_t defDispLeft = 0, defDispRight = 0, defDispTop = 0, defDispBottom = 0;
  bool timingInfoPresent = false;
  uint32_t numUnitsInTick = 0, timeScale = 0;
  bool pocProportionalToTiming = false;
  uint32_t numTicksPocDiffOneMinus1 = 0;
  bool hrdPresent = false;  // the hrd_parameters stay as coded (SPS record: hrdStart..hrdEnd)
  bool bitstreamRestriction = false;
  bool tilesFixedStructure = false, motionVectorsOverPicBoundaries = false, restrictedRefPicLists = false;
  uint32_t minSpatialSegmentationIdc = 0, maxBytesPerPicDenom = 0, maxBitsPerMinCuDenom = 0;
  uint32_t log2MaxMvLengthHorizontal = 0, log2MaxMvLengthVertical = 0;
};

struct HevcVps {
  uint8_t nalHeader[2] = {0x40, 0x01};
  uint8_t vpsId = 0;
  bool baseLayerInternal = true, baseLayerAvailable = true;
  uint8_t maxLayersMinus1 = 0, maxSubLayersMinus1 = 0;
  bool temporalIdNesting = false;
  uint16_t reserved = 0xFFFF;
  HevcPtl ptl;
  bool timingInfoPresent = false;
  uint32_t numUnitsInTick = 0, timeScale = 0;
  // As coded: the RBSP (after the NAL header), where the fields after the profile-tier-level begin,
  // and where the stop bit is.
  std::vector<uint8_t> rbsp;
  uint64_t afterPtl = 0, stopBit = 0;
};

struct HevcSps {
  uint8_t nalHeader[2] = {0x42, 0x01};
  uint8_t vpsId = 0, maxSubLayersMinus1 = 0;
  bool temporalIdNesting = false;
  HevcPtl ptl;
  uint32_t spsId = 0, chromaFormatIdc = 1;
  bool separateColourPlane = false;
  uint32_t picWidth = 0, picHeight = 0;
  bool conformanceWindow = false;
  uint32_t confLeft = 0, confRight = 0, confTop = 0, confBottom = 0;
  uint32_t bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0, log2MaxPocLsbMinus4 = 0;
  uint32_t maxDecPicBufferingMinus1[7] = {}, maxNumReorderPics[7] = {}, maxLatencyIncreasePlus1[7] = {};
  uint32_t log2MinCbMinus3 = 0, log2DiffMaxMinCb = 0;
  bool scalingListEnabled = false, ampEnabled = false, saoEnabled = false, pcmEnabled = false;
  uint32_t numShortTermRefPicSets = 0;
  bool longTermRefPicsPresent = false;
  uint32_t numLongTermRefPicsSps = 0;
  bool temporalMvpEnabled = false, strongIntraSmoothing = false;
  bool vuiPresent = false;
  HevcVui vui;
  // As coded (see HevcVps): the stretch from the end of the profile-tier-level to the
  // vui_parameters_present_flag, the VUI's hrd_parameters, and the rest after the VUI.
  std::vector<uint8_t> rbsp;
  uint64_t afterPtl = 0, vuiFlag = 0, hrdStart = 0, hrdEnd = 0, afterVui = 0, stopBit = 0;

  uint32_t Width() const;   // after the conformance window
  uint32_t Height() const;  // after the conformance window
  uint32_t BitDepthLuma() const { return bitDepthLumaMinus8 + 8; }
  uint32_t BitDepthChroma() const { return bitDepthChromaMinus8 + 8; }
  bool FieldCoding() const { return vuiPresent && vui.fieldSeq; }
};

struct HevcPps {
  uint8_t nalHeader[2] = {0x44, 0x01};
  uint32_t ppsId = 0, spsId = 0;
  bool dependentSliceSegments = false, outputFlagPresent = false;
  uint8_t numExtraSliceHeaderBits = 0;
  bool signDataHiding = false, cabacInitPresent = false;
  uint32_t numRefIdxL0DefaultMinus1 = 0, numRefIdxL1DefaultMinus1 = 0;
  int32_t initQpMinus26 = 0;
  bool tilesEnabled = false, entropyCodingSync = false;
  uint32_t numTileColumnsMinus1 = 0, numTileRowsMinus1 = 0;
  bool scalingListPresent = false;
  std::vector<uint8_t> rbsp;  // written back as coded
};

// Readers over the NAL bytes (2-byte header included, emulation prevention in place). False on any
// syntax error or limit.
bool ReadHevcVps(const uint8_t* nal, size_t length, HevcVps* vps);
bool ReadHevcSps(const uint8_t* nal, size_t length, HevcSps* sps);
bool ReadHevcPps(const uint8_t* nal, size_t length, HevcPps* pps);

// Writers: the set as a NAL unit (header, emulation prevention, no start code). Return the length, 0
// when it does not fit `capacity` (5800 bytes is what the encoders give).
size_t WriteHevcVps(const HevcVps& vps, uint8_t* out, size_t capacity);
size_t WriteHevcSps(const HevcSps& sps, uint8_t* out, size_t capacity);
size_t WriteHevcPps(const HevcPps& pps, uint8_t* out, size_t capacity);
std::vector<uint8_t> WriteHevcVps(const HevcVps& vps);
std::vector<uint8_t> WriteHevcSps(const HevcSps& sps);
std::vector<uint8_t> WriteHevcPps(const HevcPps& pps);

// Marks the sets of a stream coded as fields (one field a picture): the profile-tier-level source flags
// become progressive 0, interlaced 1, frame-only 0 in VPS and SPS, and the SPS VUI carries
// field_seq_flag 1 and frame_field_info_present_flag 1 (a VUI is added when there is none).
void MarkHevcFieldCoded(HevcVps* vps, HevcSps* sps);

}  // namespace mvps
