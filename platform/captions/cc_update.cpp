#include "platform/captions/cc_update.h"

namespace {

// Offsets within the block: 4 prefix bytes, the ancillary identifiers and count (3), then the packet.
constexpr uint32_t kPacketStart = 7;
constexpr uint32_t kHeaderSequence = kPacketStart + 5;  // after 0x96 0x69, length, rate, flags
constexpr uint32_t kFooterBytes = 4;                    // 0x74, sequence (2), checksum

}  // namespace

uint32_t kqccUpdateCC(uint8_t* data, uint32_t kind, uint32_t length, uint16_t sequence) {
  if (!data || kind != kCaptionCdp) return length;
  if (length < kHeaderSequence + 2 + kFooterBytes || data[kPacketStart] != 0x96 || data[kPacketStart + 1] != 0x69)
    return length;
  const uint8_t hi = uint8_t(sequence >> 8), lo = uint8_t(sequence);
  data[kHeaderSequence] = hi;
  data[kHeaderSequence + 1] = lo;
  const uint32_t footer = length - kFooterBytes;
  if (data[footer] == 0x74) {
    data[footer + 1] = hi;
    data[footer + 2] = lo;
  }
  uint32_t sum = 0;
  for (uint32_t i = kPacketStart; i < length - 1; ++i) sum += data[i];
  data[length - 1] = uint8_t(-sum);
  return length;
}
