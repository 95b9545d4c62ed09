// The colour description of H.264 and HEVC access units: the SPS's VUI colour codes and full-range flag,
// and the HDR SEI messages (mastering display colour volume, content light level). Read into a frame's
// colour block, and written from it into an access unit in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mirovane/frame.h"

namespace mvps {

struct HdrSei {
  bool hasMastering = false;
  uint16_t primaries[3][2] = {};  // as coded: green, blue, red; x then y, units of 0.00002
  uint16_t white[2] = {};
  uint32_t maxLuminance = 0, minLuminance = 0;  // units of 0.0001 cd/m2
  bool hasLightLevel = false;
  uint16_t maxCll = 0, maxFall = 0;
};

// Reads the mastering display and content light level messages of one SEI NAL unit (NAL bytes, header
// included) into `sei` (messages found are added). `hevc` selects the 2-byte NAL header.
bool ReadHdrSei(const uint8_t* nal, size_t length, bool hevc, HdrSei* sei);
// The SEI NAL unit that carries `sei`'s messages (header included, emulation prevention applied).
std::vector<uint8_t> WriteHdrSei(const HdrSei& sei, bool hevc);

// Colour of an access unit, start codes or 4-byte length prefixes. Adds what it finds to `out`: range
// (with flag bit 0), primaries / transfer / matrix, mastering display (chromaticities / 50000, luminances /
// 10000) and light levels. Returns whether anything was found.
bool ReadAccessUnitColour(const uint8_t* data, size_t length, bool hevc, DFRAME_COLOUR* out);

// Writes the valid groups of `colour` into the access unit held in `buffer` (`length` bytes of data,
// `capacity` bytes of room): the SPS gets the colour codes and range (and a VUI when it had none), and
// an HDR SEI is added after the parameter sets unless one with the same values is there. Only access
// units with an SPS are changed. Returns the new length, or 0 when nothing was changed (nothing to do,
// no room, or input that does not parse); on 0 the buffer is as it was.
size_t WriteAccessUnitColour(uint8_t* buffer, size_t length, size_t capacity, bool hevc, const DFRAME_COLOUR& colour);

}  // namespace mvps
