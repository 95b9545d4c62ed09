/*
 * Serialises and parses the avcC and hvcC records and builds the Dolby Vision record and plain
 * boxes around them. Writers append through Out, which remembers a failed write, so they check
 * once at the end and return 0 if anything did not fit. Both readers check their fixed header and
 * then hand the parameter-set lists to ReadArrays. hvcC parameters come either from HvccForEncoder
 * in one step, or from HvccInitial, one HvccNarrow call per set and a closing HvccFinish;
 * WriteHvcc then packs them.
 */
#include "platform/paramsets/records.h"

#include <algorithm>
#include <cstring>

#include "platform/paramsets/nal_scan.h"

namespace mvps {

namespace {

// Bounded big-endian writer. n never passes cap, and once ok is false it stays false, so later
// calls may still store bytes but the record is reported as failed.
struct Out {
  uint8_t* p;
  size_t cap, n = 0;
  bool ok = true;
  void U8(uint32_t v) {
    if (n >= cap) {
      ok = false;
      return;
    }
    p[n++] = uint8_t(v);
  }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Bytes(const uint8_t* b, size_t len) {
    // Compares with the room left instead of adding n + len, which could wrap. A null pointer is
    // accepted only with length 0.
    if (len > cap - std::min(cap, n) || (len && !b)) {
      ok = false;
      return;
    }
    if (len) std::memcpy(p + n, b, len);
    n += len;
  }
};

// Reads `count` lists starting at pos, which callers must keep at or below length, since the
// remaining size is computed as length - pos. For avcC each round is one length-prefixed unit
// stored in `out`; for hvcC each round has a 3-byte header and its units go to `sets`. The pointer
// the chosen format does not use is never touched. Units read before a failure stay in the output.
bool ReadArrays(const uint8_t* d, size_t length, size_t pos, unsigned count, bool hevc,
                std::vector<std::vector<uint8_t>>* out, HvccSets* sets) {
  for (unsigned a = 0; a < count; ++a) {
    int type = -1;
    unsigned n = 1;
    if (hevc) {
      if (length - pos < 3) return false;
      // The low six bits are the NAL unit type; the completeness flag above them is masked off.
      type = d[pos] & 0x3F;
      n = (unsigned(d[pos + 1]) << 8) | d[pos + 2];
      pos += 3;
    }
    for (unsigned k = 0; k < n; ++k) {
      if (length - pos < 2) return false;
      size_t len = (size_t(d[pos]) << 8) | d[pos + 1];
      pos += 2;
      if (len > length - pos) return false;
      std::vector<uint8_t> unit(d + pos, d + pos + len);
      pos += len;
      if (!hevc) {
        out->push_back(std::move(unit));
      } else if (type == 32) {
        sets->vps.push_back(std::move(unit));
      } else if (type == 33) {
        sets->sps.push_back(std::move(unit));
      } else if (type == 34) {
        sets->pps.push_back(std::move(unit));
      } else {
        sets->other.push_back(std::move(unit));
      }
    }
  }
  return true;
}

// Profile space is taken from the latest set, the flags keep only what every set has declared, and
// the profile can only rise.
void NarrowPtl(HvccParams* p, const HevcPtl& ptl) {
  p->profile.profileSpace = ptl.general.profileSpace;
  // Must run before the tier is updated, because it compares with the old one. A higher tier
  // replaces the level even by a lower one: tier 0 level 150 followed by tier 1 level 120 gives
  // tier 1 level 120. Otherwise the larger level wins.
  if (p->profile.tier < ptl.general.tier) p->levelIdc = ptl.levelIdc;
  else p->levelIdc = std::max(p->levelIdc, ptl.levelIdc);
  p->profile.tier = std::max(p->profile.tier, ptl.general.tier);
  p->profile.profileIdc = std::max(p->profile.profileIdc, ptl.general.profileIdc);
  p->profile.compatibility &= ptl.general.compatibility;
  p->profile.constraint &= ptl.general.constraint;
}

}  // namespace

size_t WriteAvcc(const uint8_t* sps, size_t spsLength, const uint8_t* pps, size_t ppsLength, bool highProfileBytes,
                 uint8_t* out, size_t capacity) {
  // Both lengths are stored in 16-bit fields, so longer sets cannot be expressed.
  if (!out || spsLength > 0xFFFF || ppsLength > 0xFFFF) return 0;
  // Bytes 1 to 3 of the SPS, right after its NAL header, are copied into the record; a shorter SPS
  // is treated as absent.
  bool haveSps = sps && spsLength >= 4;
  Out o{out, capacity};
  o.U8(1);
  o.U8(haveSps ? sps[1] : 0);
  o.U8(haveSps ? sps[2] : 0);
  o.U8(haveSps ? sps[3] : 0);
  // Six reserved one bits, then length size minus one = 3, meaning 4-byte lengths.
  o.U8(0xFF);
  // Three reserved one bits above a 5-bit SPS count of 1 or 0.
  o.U8(haveSps ? 0xE1 : 0xE0);
  if (haveSps) {
    o.U16(uint32_t(spsLength));
    o.Bytes(sps, spsLength);
  }
  bool havePps = pps && ppsLength > 0;
  o.U8(havePps ? 1 : 0);
  if (havePps) {
    o.U16(uint32_t(ppsLength));
    o.Bytes(pps, ppsLength);
  }
  if (highProfileBytes && haveSps) {
    uint8_t profile = sps[1];
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
      H264Sps parsed;
      // These defaults stand for 4:2:0 at 8 bits and are written when the SPS does not parse,
      // giving FD F8 F8 00.
      uint32_t chroma = 1, luma = 0, chromaDepth = 0;
      if (ReadH264Sps(sps, spsLength, &parsed)) {
        chroma = parsed.chromaFormatIdc;
        luma = parsed.bitDepthLumaMinus8;
        chromaDepth = parsed.bitDepthChromaMinus8;
      }
      o.U8(chroma | 0xFC);
      o.U8(luma | 0xF8);
      o.U8(chromaDepth | 0xF8);
      o.U8(0);
    }
  }
  return o.ok ? o.n : 0;
}

bool ReadAvcc(const uint8_t* d, size_t length, AvccSets* sets) {
  *sets = AvccSets();
  // Six fixed bytes and the PPS count make seven, the shortest possible record.
  if (!d || length < 7 || d[0] != 1) return false;
  sets->profileIdc = d[1];
  sets->compatibility = d[2];
  sets->levelIdc = d[3];
  sets->lengthSize = (d[4] & 3) + 1;
  // Three-byte lengths are refused; only 1, 2 and 4 are accepted.
  if (sets->lengthSize == 3) return false;
  unsigned numSps = d[5] & 0x1F;
  size_t pos = 6;
  HvccSets unused;
  if (!ReadArrays(d, length, pos, numSps, false, &sets->sps, &unused)) return false;
  // ReadArrays takes pos by value, so the end of the SPS list is recomputed from the stored sizes:
  // each took a 2-byte length plus its bytes.
  for (const auto& s : sets->sps) pos += 2 + s.size();
  if (pos >= length) return false;
  unsigned numPps = d[pos++];
  // Reading stops after the PPS list, so the extra bytes of the High profiles are not looked at.
  return ReadArrays(d, length, pos, numPps, false, &sets->pps, &unused);
}

bool ReadAvccSets(const uint8_t* record, size_t length, H264Sps* sps, H264Pps* pps) {
  AvccSets sets;
  if (!ReadAvcc(record, length, &sets) || sets.sps.empty() || sets.pps.empty()) return false;
  if (!ReadH264Sps(sets.sps[0].data(), sets.sps[0].size(), sps)) return false;
  // The SPS has to be parsed first: the number of 8x8 scaling lists in a PPS depends on
  // chroma_format_idc.
  return ReadH264Pps(sets.pps[0].data(), sets.pps[0].size(), pps, sps->chromaFormatIdc);
}

bool ReadAvccAtom(const uint8_t* atom, size_t length, H264Sps* sps, H264Pps* pps) {
  if (!atom || length < 8 || std::memcmp(atom + 4, "avcC", 4) != 0) return false;
  size_t size = (size_t(atom[0]) << 24) | (size_t(atom[1]) << 16) | (size_t(atom[2]) << 8) | atom[3];
  // The size includes the 8-byte header, so smaller values are refused, among them 0 and 1, which
  // have special meanings in box syntax. Bytes after the box are ignored.
  if (size < 8 || size > length) return false;
  return ReadAvccSets(atom + 8, size - 8, sps, pps);
}

HvccParams HvccForEncoder(const HevcVps& vps, const HevcSps& sps) {
  HvccParams p;
  p.profile = vps.ptl.general;
  const HevcProfile& s = sps.ptl.general;
  // Replaces the four source flags copied from the VPS just above with those of the SPS.
  p.profile.SetSourceFlags(s.Progressive(), s.Interlaced(), s.NonPacked(), s.FrameOnly());
  p.levelIdc = vps.ptl.levelIdc;
  p.minSpatialSegmentationIdc = 0;
  p.parallelismType = 0;
  p.chromaFormat = uint8_t(sps.chromaFormatIdc);
  p.bitDepthLumaMinus8 = uint8_t(sps.bitDepthLumaMinus8);
  p.bitDepthChromaMinus8 = uint8_t(sps.bitDepthChromaMinus8);
  p.avgFrameRate = 0;
  p.constantFrameRate = 1;
  // Uses the larger of the two sub-layer counts: minus-one values 0 and 2 give 3 layers.
  p.numTemporalLayers = uint8_t(std::max(vps.maxSubLayersMinus1, sps.maxSubLayersMinus1) + 1);
  p.temporalIdNested = sps.temporalIdNesting;
  p.lengthSizeMinusOne = 3;
  return p;
}

bool DoviConfigForProfile(uint32_t fourcc, uint8_t level, DoviConfig* c) {
  // Accepts the code in either byte order: 'dv00' matches as 0x64763030 and as 0x30307664.
  auto is = [&](const char* n) { return fourcc == BoxType(n) || fourcc == __builtin_bswap32(BoxType(n)); };
  *c = DoviConfig();
  c->level = level;
  if (is("dv00") || is("dv02")) {
    c->profile = 8;
    c->blSignalCompatibilityId = 1;
  } else if (is("dv01") || is("dv03")) {
    c->profile = 8;
    c->blSignalCompatibilityId = 4;
  } else if (is("dv04")) {
    c->profile = 5;
    c->blSignalCompatibilityId = 0;
  } else {
    return false;
  }
  return true;
}

// Limits are exclusive and the first match wins: width 1920 at 24 gives 3, 3840 at 24 gives 6 and
// 3840 at 60 gives 9. Codes do not simply rise with width, as 1920 at 120 and 3840 at 30 both give
// 7.
uint8_t DoviLevel(uint32_t width, uint32_t fps) {
  if (width < 1920) return fps < 30 ? 1 : 2;
  if (width < 3840) return fps < 30 ? 3 : fps < 60 ? 4 : fps < 120 ? 5 : 7;
  if (width < 7680) return fps < 30 ? 6 : fps < 48 ? 7 : fps < 60 ? 8 : fps < 120 ? 9 : 10;
  return fps < 60 ? 11 : fps < 120 ? 12 : 13;
}

// Each start value yields to the first set: all ones for the fields that are ANDed, zero for those
// that take a maximum, and 4097 for the segmentation minimum.
HvccParams HvccInitial() {
  HvccParams p;
  p.profile.compatibility = 0xFFFFFFFFu;
  p.profile.constraint = 0xFFFFFFFFFFFFull;
  p.minSpatialSegmentationIdc = 4097;
  p.lengthSizeMinusOne = 3;
  return p;
}

void HvccNarrow(HvccParams* p, const HevcVps& vps) {
  NarrowPtl(p, vps.ptl);
  p->numTemporalLayers = std::max<uint8_t>(p->numTemporalLayers, uint8_t(vps.maxSubLayersMinus1 + 1));
}

void HvccNarrow(HvccParams* p, const HevcSps& sps) {
  NarrowPtl(p, sps.ptl);
  p->numTemporalLayers = std::max<uint8_t>(p->numTemporalLayers, uint8_t(sps.maxSubLayersMinus1 + 1));
  // Nesting, chroma format and bit depths are overwritten, not combined, so with several SPSs the
  // last one decides.
  p->temporalIdNested = sps.temporalIdNesting;
  p->chromaFormat = uint8_t(sps.chromaFormatIdc);
  p->bitDepthLumaMinus8 = uint8_t(sps.bitDepthLumaMinus8);
  p->bitDepthChromaMinus8 = uint8_t(sps.bitDepthChromaMinus8);
  // An SPS without bitstream restriction leaves the minimum as it was, so 4097 survives if none
  // carries one.
  if (sps.vuiPresent && sps.vui.bitstreamRestriction)
    p->minSpatialSegmentationIdc =
        std::min<uint16_t>(p->minSpatialSegmentationIdc, uint16_t(sps.vui.minSpatialSegmentationIdc));
}

void HvccNarrow(HvccParams* p, const HevcPps& pps) {
  // The result reflects only the latest PPS: 0 for tiles and wavefronts together, 3 for
  // wavefronts, 2 for tiles, 1 for neither.
  if (pps.entropyCodingSync && pps.tilesEnabled) p->parallelismType = 0;
  else if (pps.entropyCodingSync) p->parallelismType = 3;
  else if (pps.tilesEnabled) p->parallelismType = 2;
  else p->parallelismType = 1;
}

// Call once after the last HvccNarrow: a segmentation already turned into 0 would win every later
// minimum. The first step comes first so that an untouched 4097 also clears the parallelism type.
void HvccFinish(HvccParams* p) {
  if (p->minSpatialSegmentationIdc > 4096) p->minSpatialSegmentationIdc = 0;
  if (p->minSpatialSegmentationIdc == 0) p->parallelismType = 0;
}

size_t WriteHvcc(const HvccParams& p, const uint8_t* vps, size_t vpsLength, const uint8_t* sps, size_t spsLength,
                 const uint8_t* pps, size_t ppsLength, uint8_t* out, size_t capacity) {
  if (!out || vpsLength > 0xFFFF || spsLength > 0xFFFF || ppsLength > 0xFFFF) return 0;
  Out o{out, capacity};
  o.U8(p.configurationVersion);
  o.U8((uint32_t(p.profile.profileSpace & 3) << 6) | (uint32_t(p.profile.tier & 1) << 5) |
       (p.profile.profileIdc & 0x1F));
  o.U32(p.profile.compatibility);
  // The 48 constraint bits go out as the top 16, then the low 32.
  o.U16(uint32_t(p.profile.constraint >> 32) & 0xFFFF);
  o.U32(uint32_t(p.profile.constraint));
  o.U8(p.levelIdc);
  // Only 12 bits are kept, so an unfinished 4097 would be written as 1; HvccFinish has to run
  // before this.
  o.U16(0xF000 | (p.minSpatialSegmentationIdc & 0x0FFF));
  o.U8(0xFC | (p.parallelismType & 3));
  o.U8(0xFC | (p.chromaFormat & 3));
  o.U8(0xF8 | (p.bitDepthLumaMinus8 & 7));
  o.U8(0xF8 | (p.bitDepthChromaMinus8 & 7));
  o.U16(p.avgFrameRate);
  // For constant frame rate 1, one layer, nesting 1 and 4-byte lengths this is 0x40 | 0x08 | 0x04
  // | 0x03 = 0x4F.
  o.U8((uint32_t(p.constantFrameRate & 3) << 6) | (uint32_t(p.numTemporalLayers & 7) << 3) |
       (uint32_t(p.temporalIdNested & 1) << 2) | (p.lengthSizeMinusOne & 3));
  struct Array {
    const uint8_t* d;
    size_t n;
    int type;
  } arrays[3] = {{vps, vpsLength, 32}, {sps, spsLength, 33}, {pps, ppsLength, 34}};
  int count = 0;
  // Must use the same test as the writing loop below, or the count would disagree with the arrays
  // that follow.
  for (const Array& a : arrays) count += (a.d && a.n) ? 1 : 0;
  o.U8(uint32_t(count));
  for (const Array& a : arrays) {
    if (!a.d || !a.n) continue;
    // With completeness 0 the VPS array begins with 0x20, with completeness 1 with 0xA0.
    o.U8((uint32_t(p.arrayCompleteness & 1) << 7) | uint32_t(a.type));
    o.U16(1);
    o.U16(uint32_t(a.n));
    o.Bytes(a.d, a.n);
  }
  return o.ok ? o.n : 0;
}

bool ReadHvcc(const uint8_t* d, size_t length, HvccSets* sets) {
  *sets = HvccSets();
  // The fixed fields take 22 bytes and byte 22 holds the array count, so the arrays start at 23.
  if (!d || length < 23 || d[0] != 1) return false;
  sets->lengthSize = (d[21] & 3) + 1;
  if (sets->lengthSize == 3) return false;
  return ReadArrays(d, length, 23, d[22], true, nullptr, sets);
}

size_t WriteDoviConfig(const DoviConfig& c, uint8_t* out, size_t capacity) {
  if (!out || capacity < 24) return 0;
  // Bytes 5 to 23 are not set below and must read as zero.
  std::memset(out, 0, 24);
  out[0] = c.versionMajor;
  out[1] = c.versionMinor;
  // Seven bits of profile, six of level and three flags fill 16 bits: profile 8, level 6 with RPU
  // and base layer is 0x1000 | 0x30 | 4 | 1 = 0x1035.
  uint32_t bits = (uint32_t(c.profile & 0x7F) << 9) | (uint32_t(c.level & 0x3F) << 3) |
                  (uint32_t(c.rpuPresent) << 2) | (uint32_t(c.elPresent) << 1) | uint32_t(c.blPresent);
  out[2] = uint8_t(bits >> 8);
  out[3] = uint8_t(bits);
  out[4] = uint8_t((c.blSignalCompatibilityId & 0x0F) << 4);
  return 24;
}

uint32_t DoviBoxType(const DoviConfig& c) { return c.profile > 7 ? BoxType("dvvC") : BoxType("dvcC"); }

size_t WriteBox(uint32_t type, const uint8_t* payload, size_t length, uint8_t* out, size_t capacity) {
  // Testing length against capacity first keeps the subtraction from wrapping, and the last limit
  // keeps length + 8 within 32 bits.
  if (!out || length > capacity || capacity - length < 8 || length > 0xFFFFFFF0u) return 0;
  uint32_t size = uint32_t(length + 8);
  out[0] = uint8_t(size >> 24);
  out[1] = uint8_t(size >> 16);
  out[2] = uint8_t(size >> 8);
  out[3] = uint8_t(size);
  out[4] = uint8_t(type >> 24);
  out[5] = uint8_t(type >> 16);
  out[6] = uint8_t(type >> 8);
  out[7] = uint8_t(type);
  // The payload may already lie in `out`, for instance at out + 8, but must not begin within the
  // first eight bytes, which the header has just filled.
  if (length) std::memmove(out + 8, payload, length);
  return size;
}

}  // namespace mvps
