// Units an encoder adds to the access units it writes: the side units of XAVC and AVC-Intra access units
// (delimiter, SPS, buffering-period and picture-timing SEI), a caption SEI, and the picture-timing SEI that
// pairs the two field pictures of a two-field HEVC access unit. Also the SEI reading the walkers share.
//
// An access unit only grows within its frame's buffer, or through the frame heap when the frame is one of
// its frames and allows it (as CCodec::AppendFrameData grows frames); otherwise the call fails and the
// frame keeps its data as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mirovane/frame.h"
#include "platform/paramsets/bitstream.h"

namespace mvps {

struct H264Sps;
struct HevcSps;

// One SEI message of an SEI NAL unit: its type and size (0xFF-extended) and where its payload lies in the
// unit's RBSP.
struct SeiMessage {
  uint32_t type = 0;
  uint32_t size = 0;
  size_t rbspOffset = 0;  // payload start in the RBSP
};

// The messages of an SEI NAL unit (`headerBytes` 1 for H.264, 2 for HEVC). `rbsp` receives the unit's RBSP
// after its header, `positions` (when given) each RBSP byte's offset in the NAL unit. A message whose size
// runs past the unit ends the list (the messages before it are kept).
std::vector<SeiMessage> ParseSeiMessages(const uint8_t* nal, size_t length, int headerBytes, std::vector<uint8_t>* rbsp,
                                         std::vector<uint32_t>* positions = nullptr);

// What an HEVC SPS says about its picture-timing SEI: whether it carries pic_struct, and the lengths of
// the delay fields that follow.
struct HevcTimingLayout {
  bool frameFieldInfo = false;
  bool cpbDpbDelays = false;  // NAL or VCL HRD parameters present
  bool subPicHrd = false, subPicCpbInPicTiming = false;
  int auCpbRemovalDelayLength = 24, dpbOutputDelayLength = 24, dpbOutputDelayDuLength = 24;
  int duCpbRemovalDelayIncrementLength = 24;
};
HevcTimingLayout HevcTimingLayoutOf(const HevcSps& sps);

// A complete SEI NAL unit (header, messages, trailing bits, emulation prevention) of one message.
std::vector<uint8_t> MakeH264SeiNal(uint32_t payloadType, const std::vector<uint8_t>& payload);
std::vector<uint8_t> MakeHevcPrefixSeiNal(uint32_t payloadType, const std::vector<uint8_t>& payload);

// Completes an XAVC / AVC-Intra access unit (Annex B or 4-byte lengths, kept as found) before its first
// slice: an access unit delimiter when `delimiter` is set and there is none; the SPS when `keyPicture` is
// set and the unit has none (written from the record when `spsLength` carries 0x80000000 and `sps` points
// at an H264Sps, else `sps` holds the SPS's NAL bytes, a start code before them allowed); with `keyPicture2`
// and HRD parameters in the SPS a buffering-period SEI (the two initial delays for every CPB); with HRD
// parameters or pic_struct_present_flag a picture-timing SEI (the two delays; pic_struct 0 for a
// progressive frame, 1 / 2 for a top / bottom field picture, 3 for an interlaced frame, top field first). `reserved`
// and `last` are taken for the callers' shape. Returns 0, or 1 (the frame as it was) on failure.
uint32_t AddNalUnits(DFRAME* frame, const void* sps, uint32_t spsLength, uint32_t delimiter, uint32_t reserved,
                     uint32_t keyPicture, uint32_t keyPicture2, uint32_t initialCpbRemovalDelay,
                     uint32_t initialCpbRemovalDelayOffset, uint32_t cpbRemovalDelay, uint32_t dpbOutputDelay,
                     uint32_t last);

// Inserts the cc triplets of a caption block (platform/captions) as one "GA94" registered-user-data SEI
// before the first slice of an H.264 access unit, with 4-byte lengths (`lengthPrefixed` 1) or start codes
// (0). A block without triplets changes nothing. Returns 0, or 1 (the frame as it was) on failure.
uint32_t AddAvcCaptions(DFRAME* frame, const uint8_t* block, uint32_t size, uint32_t lengthPrefixed);

// Writes the two-field HEVC access unit `data` (Annex B or 4-byte lengths) into the frame with a
// picture-timing SEI for each of its two pictures: pic_struct 1 (top field) for the first and 2 (bottom)
// for the second, the delay fields sized by the SPS. Existing picture-timing SEI get their pic_struct;
// a picture without one gets one before its first slice. Fails (1, the frame as it was) when the SPS does
// not carry frame-field information or the unit does not hold two pictures.
uint32_t SetFrameInterlaced(DFRAME* frame, const uint8_t* data, uint32_t length, const HevcSps& sps);

// Stores bytes as the frame's data (growing it as above). False, the frame untouched, when it cannot.
bool StoreFrameData(DFRAME* frame, const uint8_t* data, size_t size);

}  // namespace mvps
