// Decoder configuration records of ISO/IEC 14496-15 ('avcC', 'hvcC') and the Dolby Vision configuration
// record ('dvcC' / 'dvvC'): writers, and readers of the parameter sets a host's record carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"

namespace mvps {

// AVCDecoderConfigurationRecord (without box header) of one SPS and one PPS (NAL bytes; either may be
// empty, its count is then 0). With `highProfileBytes` the four bytes of the High profiles follow for
// profile_idc 100, 110, 122 and 144 (chroma_format_idc | 0xFC, bit depths | 0xF8, no SPS extensions).
// Returns the record length, 0 when it does not fit.
size_t WriteAvcc(const uint8_t* sps, size_t spsLength, const uint8_t* pps, size_t ppsLength, bool highProfileBytes,
                 uint8_t* out, size_t capacity);

// The parameter sets an avcC record carries (record bytes, without the box header). False when a count or
// length runs past the record.
struct AvccSets {
  uint8_t profileIdc = 0, compatibility = 0, levelIdc = 0;
  int lengthSize = 4;
  std::vector<std::vector<uint8_t>> sps, pps;
};
bool ReadAvcc(const uint8_t* record, size_t length, AvccSets* sets);
// The first SPS and PPS of an avcC record, parsed. False when either is missing or does not parse.
bool ReadAvccSets(const uint8_t* record, size_t length, H264Sps* sps, H264Pps* pps);

// The first SPS and PPS of an avcC atom (8-byte box header included). False when it is no avcC box or its
// record does not read.
bool ReadAvccAtom(const uint8_t* atom, size_t length, H264Sps* sps, H264Pps* pps);

// The fields of an HEVCDecoderConfigurationRecord that are not parameter-set arrays.
struct HvccParams {
  uint8_t configurationVersion = 1;
  HevcProfile profile;
  uint8_t levelIdc = 0;
  uint16_t minSpatialSegmentationIdc = 0;
  uint8_t parallelismType = 0, chromaFormat = 0, bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
  uint16_t avgFrameRate = 0;
  uint8_t constantFrameRate = 0, numTemporalLayers = 0, temporalIdNested = 0, lengthSizeMinusOne = 3;
  uint8_t arrayCompleteness = 0;
};

// The starting point that the readers narrow: every compatibility and constraint flag set, the minimum
// spatial segmentation one past its largest value (4097), length size 4.
HvccParams HvccInitial();
// Each parsed set narrows the parameters: profile-tier-level (flags ANDed, highest profile, tier and
// level), temporal layers, chroma format and bit depths, segmentation, parallelism.
void HvccNarrow(HvccParams* p, const HevcVps& vps);
void HvccNarrow(HvccParams* p, const HevcSps& sps);
void HvccNarrow(HvccParams* p, const HevcPps& pps);
// The last adjustments before writing: a segmentation left at 4097 becomes 0, and 0 segmentation
// means parallelism type 0.
void HvccFinish(HvccParams* p);

// The fields the HEVC encoders publish with their sets: profile space, tier, profile, compatibility and
// level of the VPS, the four source flags (progressive, interlaced, non-packed, frame-only) of the SPS in
// the constraint field's top bits, chroma format and bit depths of the SPS, minimum spatial segmentation
// 0, average frame rate 0, constant frame rate 1, temporal layers and nesting of the sets, 4-byte lengths.
HvccParams HvccForEncoder(const HevcVps& vps, const HevcSps& sps);

// Writes the record: the fields, then one array each for the VPS, SPS and PPS given (NAL bytes; empty
// ones are left out). Returns its length, 0 when it does not fit `capacity`.
size_t WriteHvcc(const HvccParams& p, const uint8_t* vps, size_t vpsLength, const uint8_t* sps, size_t spsLength,
                 const uint8_t* pps, size_t ppsLength, uint8_t* out, size_t capacity);

// The arrays of an hvcC record (without box header).
struct HvccSets {
  int lengthSize = 4;
  std::vector<std::vector<uint8_t>> vps, sps, pps, other;
};
bool ReadHvcc(const uint8_t* record, size_t length, HvccSets* sets);

// Dolby Vision decoder configuration record (24 bytes).
struct DoviConfig {
  uint8_t versionMajor = 1, versionMinor = 0;
  uint8_t profile = 0, level = 0;
  bool rpuPresent = true, elPresent = false, blPresent = true;
  uint8_t blSignalCompatibilityId = 0;
};
// Writes the 24-byte record; 0 when `capacity` is below 24.
size_t WriteDoviConfig(const DoviConfig& c, uint8_t* out, size_t capacity);
// The box type that carries the record for its profile: 'dvcC' up to profile 7, 'dvvC' from 8.
uint32_t DoviBoxType(const DoviConfig& c);

// The record of an encoder's Dolby Vision profile FOURCC: 'dv00' and 'dv02' profile 8 with base-layer
// compatibility 1, 'dv01' and 'dv03' profile 8 with 4, 'dv04' profile 5 with 0; version 1.0, RPU and base
// layer present, no enhancement layer. False for other FOURCCs.
bool DoviConfigForProfile(uint32_t fourcc, uint8_t level, DoviConfig* c);
// The Dolby Vision level code of a coded width and whole frames a second.
uint8_t DoviLevel(uint32_t width, uint32_t framesPerSecond);

// A box: 4-byte big-endian size (header included), type, payload. Returns the box size, 0 when it does
// not fit.
size_t WriteBox(uint32_t type, const uint8_t* payload, size_t length, uint8_t* out, size_t capacity);

inline uint32_t BoxType(const char t[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

}  // namespace mvps
