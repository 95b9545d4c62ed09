/*
 * Carries colour and HDR information between a DFRAME_COLOUR block and the parameter sets and SEI
 * messages at the head of an access unit. Reading and writing both start with HeadUnits, which
 * lists the units before the first picture and finds where that picture begins. Reading takes the
 * codes from an SPS and collects SEI values in an HdrSei; writing converts the block to an HdrSei,
 * drops messages that are already there, rebuilds the SPS and puts a new head before the picture
 * bytes. HdrSei holds the coded integers, so rounding happens once, in SeiFromColour.
 */
#include "platform/paramsets/colour_sei.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"

namespace mvps {

namespace {

// SEI payload types. Both are below 255, so WriteHdrSei can store them in a single byte without
// the 0xFF extension that ReadHdrSei accepts.
constexpr int kMastering = 137;
constexpr int kLightLevel = 144;
constexpr uint32_t kDisplayGroups = MV_COLOUR_DISPLAY_RED | MV_COLOUR_DISPLAY_GREEN | MV_COLOUR_DISPLAY_BLUE |
                                    MV_COLOUR_DISPLAY_WHITE | MV_COLOUR_MAX_LUMINANCE | MV_COLOUR_MIN_LUMINANCE;
constexpr uint32_t kLightGroups = MV_COLOUR_MAX_CLL | MV_COLOUR_MAX_FALL;
constexpr uint32_t kCodeGroups = MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

int HeaderBytes(bool hevc) { return hevc ? 2 : 1; }
int SpsType(bool hevc) { return hevc ? 33 : 7; }
int NalType(const uint8_t* nal, bool hevc) { return hevc ? HevcNalType(nal[0]) : H264NalType(nal[0]); }
bool IsSei(int type, bool hevc) { return hevc ? type == 39 : type == 6; }
bool IsVcl(int type, bool hevc) { return hevc ? type < 32 : (type >= 1 && type <= 5); }

// The units of an access unit in either form that come before its first picture (where parameter sets
// and HDR SEI live), and where that picture's units begin (`tail`; the length when there is none). The
// picture data itself is never scanned.
bool HeadUnits(const uint8_t* data, size_t length, bool hevc, std::vector<NalUnit>* units, bool* annexB,
               size_t* tail) {
  units->clear();
  *tail = length;
  *annexB = AnnexBScanner::BeginsWithStartCode(data, length);
  size_t h = size_t(HeaderBytes(hevc));
  if (*annexB) {
    AnnexBScanner scan(data, length);
    uint32_t code = 0, offset = 0;
    // Peek shows the next unit without consuming it, so the loop can stop at a picture without
    // looking for that picture's end. The position handed back is that of the start code, so it
    // moves together with the picture.
    while (scan.Peek(&code, &offset)) {
      if (offset + h <= length && IsVcl(NalType(data + offset, hevc), hevc)) {
        *tail = code;
        return true;
      }
      NalUnit u;
      scan.Next(&u);
      units->push_back(u);
    }
    return true;
  }
  std::vector<NalUnit> all;
  if (!ScanLengthPrefixed(data, length, 4, &all)) return false;
  for (const NalUnit& u : all) {
    if (u.length >= h && IsVcl(NalType(data + u.offset, hevc), hevc)) {
      *tail = u.startCode;
      return true;
    }
    units->push_back(u);
  }
  return true;
}

uint16_t Code16(double v, double scale) {
  // Rounds to the nearest step: 0.708 at 50000 becomes 35400. The negated test also sends NaN to
  // 0, and larger values stop at 65535, since converting an out-of-range double to an integer is
  // undefined.
  double c = std::floor(v * scale + 0.5);
  if (!(c >= 0)) return 0;
  return c > 65535 ? 65535 : uint16_t(c);
}

uint32_t Code32(double v, double scale) {
  double c = std::floor(v * scale + 0.5);
  if (!(c >= 0)) return 0;
  return c > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(c);
}

HdrSei SeiFromColour(const DFRAME_COLOUR& c) {
  HdrSei s;
  // The mastering message has no way to leave a field out, so it is made only when all six groups
  // are valid.
  if ((c.flags & kDisplayGroups) == kDisplayGroups) {
    s.hasMastering = true;
    // Coded order green, blue, red; the block holds red, green, blue, white.
    const int from[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
      // For k = 0 the source is entry 1, green, at display_primaries[2] and [3]; red, entry 0,
      // comes last.
      s.primaries[k][0] = Code16(c.display_primaries[from[k] * 2], 50000);
      s.primaries[k][1] = Code16(c.display_primaries[from[k] * 2 + 1], 50000);
    }
    s.white[0] = Code16(c.display_primaries[6], 50000);
    s.white[1] = Code16(c.display_primaries[7], 50000);
    s.maxLuminance = Code32(c.max_luminance, 10000);
    s.minLuminance = Code32(c.min_luminance, 10000);
  }
  if (c.flags & kLightGroups) {
    s.hasLightLevel = true;
    s.maxCll = (c.flags & MV_COLOUR_MAX_CLL) ? Code16(c.max_cll, 1) : 0;
    s.maxFall = (c.flags & MV_COLOUR_MAX_FALL) ? Code16(c.max_fall, 1) : 0;
  }
  return s;
}

bool SameMastering(const HdrSei& a, const HdrSei& b) {
  // Both sides are coded integers, so two blocks that differ by less than a rounding step can
  // compare equal. The arrays hold plain uint16_t values without padding, which makes memcmp
  // exact.
  return std::memcmp(a.primaries, b.primaries, sizeof(a.primaries)) == 0 &&
         std::memcmp(a.white, b.white, sizeof(a.white)) == 0 && a.maxLuminance == b.maxLuminance &&
         a.minLuminance == b.minLuminance;
}

void Put(std::vector<uint8_t>* out, const uint8_t* p, size_t n) { out->insert(out->end(), p, p + n); }

void PutDelimiter(std::vector<uint8_t>* out, bool annexB, size_t unitLength) {
  if (annexB) {
    static const uint8_t code[4] = {0, 0, 0, 1};
    Put(out, code, 4);
  } else {
    uint8_t len[4] = {uint8_t(unitLength >> 24), uint8_t(unitLength >> 16), uint8_t(unitLength >> 8),
                      uint8_t(unitLength)};
    Put(out, len, 4);
  }
}

// The SPS with the colour written in, or empty when it does not parse or does not change.
std::vector<uint8_t> RecolourSps(const uint8_t* nal, size_t length, bool hevc, const DFRAME_COLOUR& c) {
  bool codes = (c.flags & kCodeGroups) != 0;
  bool range = (c.flags & MV_COLOUR_FLAG_BIT0) != 0;
  if (!codes && !range) return {};
  std::vector<uint8_t> out;
  // A generic lambda, because the H.264 and HEVC VUI are separate types with the same field names.
  // Codes whose flag is clear keep the value already in the VUI.
  auto apply = [&](auto& vui, bool& vuiPresent) {
    if (!vuiPresent) {
      vuiPresent = true;
      vui = std::remove_reference_t<decltype(vui)>();
    }
    // The range flag and the colour codes are nested under this flag in the VUI; without it
    // neither would be coded.
    vui.videoSignalTypePresent = true;
    if (codes) vui.colourDescriptionPresent = true;
    if (c.flags & MV_COLOUR_PRIMARIES) vui.colourPrimaries = uint8_t(c.primaries);
    if (c.flags & MV_COLOUR_TRANSFER) vui.transferCharacteristics = uint8_t(c.transfer);
    if (c.flags & MV_COLOUR_MATRIX) vui.matrixCoefficients = uint8_t(c.matrix);
    if (range) vui.videoFullRange = (c.range & 1) != 0;
  };
  if (hevc) {
    HevcSps sps;
    if (!ReadHevcSps(nal, length, &sps)) return {};
    apply(sps.vui, sps.vuiPresent);
    out = WriteHevcSps(sps);
  } else {
    H264Sps sps;
    if (!ReadH264Sps(nal, length, &sps)) return {};
    apply(sps.vui, sps.vuiPresent);
    out = WriteH264Sps(sps);
  }
  // An identical result is reported as empty, so WriteAccessUnitColour can see that there is
  // nothing to replace.
  if (out.empty() || (out.size() == length && std::memcmp(out.data(), nal, length) == 0)) return {};
  return out;
}

}  // namespace

bool ReadHdrSei(const uint8_t* nal, size_t length, bool hevc, HdrSei* sei) {
  size_t h = size_t(HeaderBytes(hevc));
  if (!nal || length <= h) return false;
  // Payload sizes count bytes after emulation prevention is removed, so the parsing has to work on
  // the RBSP.
  std::vector<uint8_t> rbsp = NalToRbsp(nal + h, length - h);
  size_t pos = 0, n = rbsp.size();
  bool found = false;
  // sei_message()s until the trailing bits (a lone 0x80).
  while (pos < n && !(rbsp[pos] == 0x80 && pos + 1 == n)) {
    uint32_t type = 0, size = 0;
    while (pos < n && rbsp[pos] == 0xFF) type += 255, ++pos;
    if (pos >= n) return found;
    // Type and size are a run of 0xFF bytes, each worth 255, plus one last byte: FF 2D is 300.
    type += rbsp[pos++];
    while (pos < n && rbsp[pos] == 0xFF) size += 255, ++pos;
    if (pos >= n) return found;
    size += rbsp[pos++];
    // Comparing with what is left, instead of adding to pos, cannot overflow. A truncated message
    // ends the parsing but keeps what earlier ones gave.
    if (size > n - pos) return found;
    const uint8_t* p = rbsp.data() + pos;
    if (type == kMastering && size >= 24) {
      for (int k = 0; k < 3; ++k) {
        sei->primaries[k][0] = uint16_t(Be(p + k * 4, 2));
        sei->primaries[k][1] = uint16_t(Be(p + k * 4 + 2, 2));
      }
      sei->white[0] = uint16_t(Be(p + 12, 2));
      sei->white[1] = uint16_t(Be(p + 14, 2));
      sei->maxLuminance = Be(p + 16, 4);
      sei->minLuminance = Be(p + 20, 4);
      sei->hasMastering = found = true;
    } else if (type == kLightLevel && size >= 4) {
      sei->maxCll = uint16_t(Be(p, 2));
      sei->maxFall = uint16_t(Be(p + 2, 2));
      sei->hasLightLevel = found = true;
    }
    pos += size;
  }
  return found;
}

std::vector<uint8_t> WriteHdrSei(const HdrSei& sei, bool hevc) {
  std::vector<uint8_t> rbsp;
  auto u16 = [&](uint32_t v) {
    rbsp.push_back(uint8_t(v >> 8));
    rbsp.push_back(uint8_t(v));
  };
  if (sei.hasMastering) {
    rbsp.push_back(kMastering);
    rbsp.push_back(24);
    for (int k = 0; k < 3; ++k) {
      u16(sei.primaries[k][0]);
      u16(sei.primaries[k][1]);
    }
    u16(sei.white[0]);
    u16(sei.white[1]);
    // u16 keeps the low 16 bits, so a 32-bit luminance goes out as its upper half, then its lower
    // half.
    u16(sei.maxLuminance >> 16);
    u16(sei.maxLuminance);
    u16(sei.minLuminance >> 16);
    u16(sei.minLuminance);
  }
  if (sei.hasLightLevel) {
    rbsp.push_back(kLightLevel);
    rbsp.push_back(4);
    u16(sei.maxCll);
    u16(sei.maxFall);
  }
  rbsp.push_back(0x80);
  std::vector<uint8_t> nal;
  if (hevc) {
    // Type 39 shifted left by one gives 0x4E; the second byte is layer 0 with a temporal id plus
    // one of 1. Either header ends in a non-zero byte, so escaping the body alone leaves no zero
    // run across the join.
    nal = {0x4E, 0x01};
  } else {
    nal = {0x06};
  }
  std::vector<uint8_t> body = RbspToNal(rbsp);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

bool ReadAccessUnitColour(const uint8_t* data, size_t length, bool hevc, DFRAME_COLOUR* out) {
  if (!data || !out) return false;
  std::vector<NalUnit> units;
  bool annexB = false;
  size_t tail = 0;
  if (!HeadUnits(data, length, hevc, &units, &annexB, &tail)) return false;
  bool found = false, spsDone = false;
  HdrSei sei;
  for (const NalUnit& u : units) {
    if (u.length < size_t(HeaderBytes(hevc)) + 1) continue;
    const uint8_t* nal = data + u.offset;
    int type = NalType(nal, hevc);
    // The first SPS that parses decides; one that does not leaves spsDone false, so a later one is
    // still tried.
    if (type == SpsType(hevc) && !spsDone) {
      bool signal = false, desc = false, full = false;
      uint8_t prim = 2, trc = 2, mat = 2;
      if (hevc) {
        HevcSps sps;
        if (!ReadHevcSps(nal, u.length, &sps)) continue;
        signal = sps.vuiPresent && sps.vui.videoSignalTypePresent;
        desc = signal && sps.vui.colourDescriptionPresent;
        full = sps.vui.videoFullRange;
        prim = sps.vui.colourPrimaries, trc = sps.vui.transferCharacteristics, mat = sps.vui.matrixCoefficients;
      } else {
        H264Sps sps;
        if (!ReadH264Sps(nal, u.length, &sps)) continue;
        signal = sps.vuiPresent && sps.vui.videoSignalTypePresent;
        desc = signal && sps.vui.colourDescriptionPresent;
        full = sps.vui.videoFullRange;
        prim = sps.vui.colourPrimaries, trc = sps.vui.transferCharacteristics, mat = sps.vui.matrixCoefficients;
      }
      spsDone = true;
      if (signal) {
        out->range = (out->range & ~1u) | (full ? 1u : 0u);
        out->flags |= MV_COLOUR_FLAG_BIT0;
        found = true;
      }
      if (desc) {
        out->primaries = prim;
        out->transfer = trc;
        out->matrix = mat;
        out->flags |= kCodeGroups;
        found = true;
      }
    } else if (IsSei(type, hevc)) {
      // Messages of several SEI units gather in one HdrSei, a later one replacing an earlier one
      // of the same type. The has flags carry the outcome.
      ReadHdrSei(nal, u.length, hevc, &sei);
    }
  }
  if (sei.hasMastering) {
    const int to[3] = {1, 2, 0};  // coded green, blue, red into the block's red, green, blue
    for (int k = 0; k < 3; ++k) {
      out->display_primaries[to[k] * 2] = sei.primaries[k][0] / 50000.0;
      out->display_primaries[to[k] * 2 + 1] = sei.primaries[k][1] / 50000.0;
    }
    out->display_primaries[6] = sei.white[0] / 50000.0;
    out->display_primaries[7] = sei.white[1] / 50000.0;
    out->max_luminance = sei.maxLuminance / 10000.0;
    out->min_luminance = sei.minLuminance / 10000.0;
    out->flags |= kDisplayGroups;
    found = true;
  }
  if (sei.hasLightLevel) {
    out->max_cll = sei.maxCll;
    out->max_fall = sei.maxFall;
    // The message carries both values, so both groups are marked, even when one is 0.
    out->flags |= kLightGroups;
    found = true;
  }
  return found;
}

size_t WriteAccessUnitColour(uint8_t* buffer, size_t length, size_t capacity, bool hevc, const DFRAME_COLOUR& colour) {
  if (!buffer || length == 0 || capacity < length) return 0;
  std::vector<NalUnit> units;
  bool annexB = false;
  size_t tail = 0;
  if (!HeadUnits(buffer, length, hevc, &units, &annexB, &tail)) return 0;
  size_t h = size_t(HeaderBytes(hevc));
  int spsIndex = -1;
  HdrSei present;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].length <= h) continue;
    int type = NalType(buffer + units[i].offset, hevc);
    if (type == SpsType(hevc) && spsIndex < 0) spsIndex = int(i);
    if (IsSei(type, hevc)) ReadHdrSei(buffer + units[i].offset, units[i].length, hevc, &present);
  }
  if (spsIndex < 0) return 0;
  // An empty result leaves the SPS bytes as they are; an HDR message can still be added.
  std::vector<uint8_t> sps = RecolourSps(buffer + units[spsIndex].offset, units[spsIndex].length, hevc, colour);
  HdrSei wanted = SeiFromColour(colour);
  // Equal HDR messages already in the access unit are not added again.
  if (wanted.hasMastering && present.hasMastering && SameMastering(wanted, present)) wanted.hasMastering = false;
  if (wanted.hasLightLevel && present.hasLightLevel && wanted.maxCll == present.maxCll &&
      wanted.maxFall == present.maxFall)
    wanted.hasLightLevel = false;
  std::vector<uint8_t> sei;
  // A message with other values is not removed: the new one follows it, and ReadAccessUnitColour
  // lets the later one win.
  if (wanted.hasMastering || wanted.hasLightLevel) sei = WriteHdrSei(wanted, hevc);
  if (sps.empty() && sei.empty()) return 0;

  // The new head: the units before the picture, the SPS replaced, the SEI after them. The picture's own
  // bytes only move.
  std::vector<uint8_t> head;
  // Built apart from the buffer, because the pieces are still read from it while the head grows.
  head.reserve(tail + sps.size() + sei.size() + 16);
  Put(&head, buffer, units.empty() ? tail : units[0].startCode);  // leading zeros of a byte stream stay
  for (size_t i = 0; i < units.size(); ++i) {
    const NalUnit& u = units[i];
    const uint8_t* body = buffer + u.offset;
    size_t bodyLength = u.length;
    if (int(i) == spsIndex && !sps.empty()) {
      body = sps.data();
      bodyLength = sps.size();
    }
    if (annexB) {
      Put(&head, buffer + u.startCode, u.offset - u.startCode);  // the start code as it was
      Put(&head, body, bodyLength);
      Put(&head, buffer + u.offset + u.length, u.end - u.offset - u.length);  // padding as it was
    } else {
      // The length is written anew, because a rebuilt SPS can have another size.
      PutDelimiter(&head, false, bodyLength);
      Put(&head, body, bodyLength);
    }
  }
  if (!sei.empty()) {
    PutDelimiter(&head, annexB, sei.size());
    Put(&head, sei.data(), sei.size());
  }
  size_t rest = length - tail;
  // Room is tested before the first write, which is what leaves the buffer intact on 0.
  if (head.size() > capacity || rest > capacity - head.size()) return 0;
  // The picture moves first: with tail 40 and a head of 75 bytes it shifts up by 35, and copying
  // the head earlier would overwrite it. memmove is needed as the two ranges can overlap.
  std::memmove(buffer + head.size(), buffer + tail, rest);
  std::memcpy(buffer, head.data(), head.size());
  return head.size() + rest;
}

}  // namespace mvps
