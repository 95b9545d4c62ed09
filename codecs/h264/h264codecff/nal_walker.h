// The NAL and SEI walkers of the FFmpeg-backed H.264 / HEVC codec: for diagnosis, each access unit it
// decodes or encodes described as one log line (frame and time, bytes, picture type, every NAL unit's name
// and size, with picture timing, time codes, captions and active parameter sets decoded).
//
// Both walkers do nothing (and return 0) unless the state's showNalUnits is set and its debug level is not
// negative. They never change the stream. A line is cut at 4096 bytes.
#pragma once
#include <cstdint>
#include <string>

#include "mirovane/frame.h"
#include "platform/paramsets/stream_sets.h"

namespace mvh264 {

// What the encoder-side walk reads of an FFmpeg packet.
struct EncodedPacketInfo {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  int64_t pts = 0;
  int32_t timeBaseNum = 0, timeBaseDen = 0;
  int64_t duration = 0;
};

// Outcomes of LogDecodedAccessUnit.
constexpr uint32_t kLogDecoded = 1, kLogError = 2, kLogListing = 3;

// Describes a compressed source frame; returns the number of NAL units described.
int32_t LogDecodedAccessUnit(mvps::StreamParameterSets* state, const DFRAME* source, uint32_t outcome);
// Describes a packet from the encoder; returns the number of NAL units described.
int32_t LogEncodedPacket(mvps::StreamParameterSets* state, const EncodedPacketInfo& packet);

// For HEVC VPS, SPS and PPS units (types 32, 33, 34): the first time one is met, its record in the state
// is made from the captured set of that kind, or from the unit itself when none was captured. A set that
// does not parse leaves the record absent.
void ParseHevcSetOnce(mvps::StreamParameterSets* state, int type, const uint8_t* nal, size_t length);

// The text a unit of this type adds to a line before its size (for HEVC prefix SEI, the text of an SEI
// that is none of those the walkers decode).
std::string NalUnitName(bool hevc, int type);

// A time code SEI payload (HEVC time_code, its first clock timestamp) as "hh:mm:ss:ff"; false when it has
// none.
bool FormatTimeCode(const uint8_t* payload, size_t size, std::string* text);

}  // namespace mvh264
