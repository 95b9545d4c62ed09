// The exported AVC-Intra header services: fetching a stored header, and rewriting the colour description
// of the SPS inside a header in place.
//
// The rewrite changes the three 8-bit colour codes where they sit, never the length of the SPS: an
// AVC-Intra header has a fixed layout that decoders and files rely on. A change whose bytes would need
// other emulation prevention than the old ones is refused and undone.
#define MIROVANE_BUILDING_LIBRARY
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/intra/avcintra/avci_header_table.h"
#include "mirovane/avcintra.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"

namespace {

constexpr size_t kMaxSps = 512;

}  // namespace

extern "C" {

MV_EXPORT uint32_t avciGetHeader(uint32_t fourcc, uint32_t rate, uint32_t height, uint32_t width, uint8_t* header) {
  if (!header) return 0;
  const mvavci::HeaderEntry* e = mvavci::FindHeaderFor(fourcc, rate, height, width);
  if (!e) return 0;
  std::memcpy(header, e->header, mvavci::kHeaderSize);
  return uint32_t(mvavci::kHeaderSize);
}

MV_EXPORT uint32_t avciSetHeaderColorInfo(uint8_t* header, uint32_t size, const DFRAME_HEADER* record) {
  if (!header || !record || size < 16) return 0;
  const DFRAME_COLOUR& c = record->colour;
  uint32_t which = c.flags & (MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX);
  if (!which) return 0;
  // The first SPS, up to the next start code or the end of the header.
  mvps::AnnexBScanner scan(header, size);
  mvps::NalUnit u;
  bool found = false;
  while (scan.Next(&u)) {
    if (u.length > 0 && mvps::H264NalType(header[u.offset]) == 7) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  size_t nalLength = u.end - u.offset;
  std::vector<uint32_t> where;
  std::vector<uint8_t> sps = mvps::NalToRbsp(header + u.offset, nalLength, &where);
  for (uint32_t& w : where) w += u.offset;  // positions in the header
  if (sps.size() > kMaxSps) {
    sps.resize(kMaxSps);
    where.resize(kMaxSps);
  }
  int64_t bit = mvps::H264ColourDescriptionBit(sps.data(), sps.size());
  if (bit < 0) return 0;
  uint64_t firstByte = uint64_t(bit) / 8, lastByte = (uint64_t(bit) + 23) / 8;
  if (lastByte >= sps.size() || lastByte - firstByte + 1 >= 8) return 0;
  // The 24 bits of colour_primaries, transfer_characteristics and matrix_coefficients, flagged ones replaced.
  mvps::BitReader r(sps.data(), sps.size());
  r.Skip(uint64_t(bit));
  uint32_t codes[3] = {r.Bits(8), r.Bits(8), r.Bits(8)};
  if (which & MV_COLOUR_PRIMARIES) codes[0] = c.primaries & 0xFF;
  if (which & MV_COLOUR_TRANSFER) codes[1] = c.transfer & 0xFF;
  if (which & MV_COLOUR_MATRIX) codes[2] = c.matrix & 0xFF;
  uint32_t value = (codes[0] << 16) | (codes[1] << 8) | codes[2];
  std::vector<uint8_t> changed = sps;
  for (int i = 0; i < 24; ++i) {
    uint64_t b = uint64_t(bit) + uint64_t(i);
    uint8_t mask = uint8_t(0x80 >> (b & 7));
    if ((value >> (23 - i)) & 1) changed[b / 8] |= mask;
    else changed[b / 8] &= uint8_t(~mask);
  }
  uint8_t old[8];
  for (uint64_t k = firstByte; k <= lastByte; ++k) {
    old[k - firstByte] = header[where[k]];
    header[where[k]] = changed[k];
  }
  // The SPS must read back as the rewritten copy: otherwise the new bytes would need other emulation
  // prevention, and the header is put back as it was.
  std::vector<uint8_t> again = mvps::NalToRbsp(header + u.offset, nalLength);
  if (again.size() > kMaxSps) again.resize(kMaxSps);
  // Reading back cannot see new bytes that form a start code (00 00 00, 00 00 01, 00 00 02): those would
  // cut the SPS short for every decoder, so they are refused as well.
  bool startCode = false;
  size_t from = where[firstByte] >= u.offset + 2 ? where[firstByte] - 2 : u.offset;
  size_t to = std::min<size_t>(where[lastByte] + 2, size_t(u.offset) + u.length - 1);
  for (size_t k = from; k + 2 <= to; ++k)
    if (header[k] == 0 && header[k + 1] == 0 && header[k + 2] <= 2) startCode = true;
  if (again != changed || startCode) {
    for (uint64_t k = firstByte; k <= lastByte; ++k) header[where[k]] = old[k - firstByte];
    return 0;
  }
  return 1;
}

MV_EXPORT uint32_t avciSetHeaderColor(uint8_t* header, uint32_t size, const DFRAME* frame) {
  if (!frame) return 0;
  return avciSetHeaderColorInfo(header, size, &frame->header);
}

}  // extern "C"
