/*
 * Moves cc triplets between A/53 user data and the caption block of a frame record. Going in,
 * kqS436CCDecodeCC takes the triplets out with A53Triplets and has PackCaptionBlock lay them into
 * a block; going out, CaptionBlockTriplets recovers them and A53SeiPayload wraps them again.
 * CdpEnd is the gate for reading or renumbering a finished block, and its result, not the caller's
 * length, fixes where the footer lies.
 */
#include "platform/captions/captions.h"

#include <cstring>

namespace mvcc {

namespace {

constexpr uint8_t kDid = 0x61, kSdid = 0x01;
constexpr uint8_t kCdpId0 = 0x96, kCdpId1 = 0x69;
constexpr uint8_t kCdpFlags = 0x43;  // ccdata_present, caption_service_active, reserved
constexpr uint8_t kCcDataId = 0x72, kFooterId = 0x74, kTimeCodeId = 0x71;
constexpr uint16_t kInitialSequence = 0x0102;

bool IsGa94(const uint8_t* p, size_t length) {
  return length >= 4 && p[0] == 'G' && p[1] == 'A' && p[2] == '9' && p[3] == '4';
}

// Where a block's CDP ends (one past its checksum), or 0 when the block is not of our layout.
size_t CdpEnd(const uint8_t* block, size_t length) {
  if (!block || length < kBlockHeadBytes + kBlockFootBytes) return 0;
  if (block[4] != kDid || block[5] != kSdid || block[7] != kCdpId0 || block[8] != kCdpId1) return 0;
  size_t cdpLength = block[9];
  // The least cdp_length is 16 + 4 - 7 = 13, a CDP with no triplets; a smaller one would put the
  // footer inside the head. A length of 19 gives an end of 26, and bytes after that are allowed.
  if (cdpLength < kBlockHeadBytes + kBlockFootBytes - kCdpOffset) return 0;
  size_t end = kCdpOffset + cdpLength;
  if (end > length || block[end - 4] != kFooterId) return 0;
  return end;
}

}  // namespace

uint8_t CdpFrameRateByte(uint32_t rate, uint32_t scale) {
  // Integer division drops the fraction: 24000/1001 gives 23, 60000/1001 gives 59, and 30000/1001
  // gives 29, which falls to the default. A zero scale ends there too.
  uint32_t fps = scale ? rate / scale : 0;
  switch (fps) {
    case 23: return 0x1F;
    case 24: return 0x2F;
    case 25: return 0x3F;
    case 30: return 0x5F;
    case 50: return 0x6F;
    case 59: return 0x7F;
    case 60: return 0x8F;
    default: return 0x4F;  // 29.97 and any rate without a code of its own
  }
}

uint8_t CdpChecksum(const uint8_t* cdp, size_t bytesBeforeChecksum) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytesBeforeChecksum; ++i) sum += cdp[i];
  // Negation modulo 256: a sum of 0x1F0 gives 0x10, and 0x1F0 + 0x10 = 0x200 has a zero low byte.
  return uint8_t(-sum);
}

int PackCaptionBlock(const uint8_t* triplets, size_t tripletBytes, uint32_t rate, uint32_t scale, PairChoice choice,
                     uint8_t* out, uint32_t* flags) {
  if (!out || (tripletBytes && !triplets)) return -1;
  const size_t given = tripletBytes / 3;
  // The limit is on the input, before any triplet is dropped: more than 200 bytes is refused even
  // if kFirstValidOnly would leave few.
  if (tripletBytes + 56 > kCaptionBlockCapacity) return -1;
  uint8_t* p = out;
  p[0] = p[1] = p[2] = p[3] = 0x80;
  p[4] = kDid;
  p[5] = kSdid;
  p[7] = kCdpId0;
  p[8] = kCdpId1;
  p[10] = CdpFrameRateByte(rate, scale);
  p[11] = kCdpFlags;
  p[12] = uint8_t(kInitialSequence >> 8);
  p[13] = uint8_t(kInitialSequence);
  p[14] = kCcDataId;
  uint32_t seen = 0;
  size_t n = 0;
  for (size_t i = 0; i < given; ++i) {
    const uint8_t* t = triplets + 3 * i;
    const uint32_t type = t[0] & 3;
    const bool valid = (t[0] & 4) != 0;
    // Types 0 and 1 are the CEA-608 pairs, kept at bytes 0-1 and 2-3; types 2 and 3 pass this
    // branch by and are copied under either choice.
    if (type < 2) {
      const uint32_t bit = type == 0 ? kCaptionField1Seen : kCaptionField2Seen;
      const bool first = valid && !(seen & bit);
      if (first) {
        p[type * 2] = t[1];
        p[type * 2 + 1] = t[2];
        seen |= bit;
      }
      if (choice == PairChoice::kFirstValidOnly && !first) continue;
    }
    // Checked after the skip above, so only triplets really copied count towards the 31 that
    // cc_count can hold.
    if (n == kMaxTriplets) return -1;
    std::memcpy(p + kBlockHeadBytes + 3 * n, t, 3);
    ++n;
  }
  // cc_count counts the triplets that are there: a count that includes skipped ones would make a reader
  // take the footer for captions.
  p[15] = uint8_t(0xE0 | n);
  uint8_t* foot = p + kBlockHeadBytes + 3 * n;
  foot[0] = kFooterId;
  foot[1] = uint8_t(kInitialSequence >> 8);
  foot[2] = uint8_t(kInitialSequence);
  const size_t length = kBlockHeadBytes + 3 * n + kBlockFootBytes;
  // Both counts run from byte 7 to the checksum: two triplets make a 26-byte block and a count of
  // 19. They must be in place before the checksum, which covers byte 9.
  p[6] = uint8_t(length - kCdpOffset);
  p[9] = uint8_t(length - kCdpOffset);
  foot[3] = CdpChecksum(p + kCdpOffset, length - kCdpOffset - 1);
  if (flags) *flags = kCaptionBlockKind | seen;
  return int(length);
}

bool A53Triplets(const uint8_t* userData, size_t length, std::vector<uint8_t>* triplets) {
  // "GA94", user_data_type_code, cc_data flags, em_data.
  if (!userData || !IsGa94(userData, length) || length < 7 || userData[4] != 0x03) return false;
  const uint8_t flags = userData[5];
  if (!(flags & 0x40)) return false;  // process_cc_data_flag
  const size_t count = flags & 0x1F;
  const size_t bytes = 3 * count;
  // Triplets start at byte 7, so two of them need 13 bytes. A count of zero passes and yields an
  // empty list.
  if (7 + bytes > length) return false;
  if (triplets) triplets->assign(userData + 7, userData + 7 + bytes);
  return true;
}

bool CaptionBlockTriplets(const uint8_t* block, size_t length, std::vector<uint8_t>* triplets) {
  const size_t end = CdpEnd(block, length);
  if (!end) return false;
  size_t at = kCdpOffset + 7;  // after the CDP header
  const size_t footer = end - 4;
  // An optional 5-byte time code section may stand before the cc data; stepping over it moves the
  // expected 0x72 from byte 14 to 19.
  if (at < footer && block[at] == kTimeCodeId) at += 5;
  if (at + 2 > footer || block[at] != kCcDataId) return false;
  const size_t count = block[at + 1] & 0x1F;
  at += 2;
  if (at + 3 * count > footer) return false;
  if (triplets) triplets->assign(block + at, block + at + 3 * count);
  return true;
}

std::vector<uint8_t> A53SeiPayload(const uint8_t* triplets, size_t tripletBytes) {
  // Triplets past 31 and a trailing partial triplet are dropped without an error.
  const size_t count = tripletBytes / 3 > kMaxTriplets ? kMaxTriplets : tripletBytes / 3;
  static const uint8_t kHead[] = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03};
  std::vector<uint8_t> p(sizeof kHead + 3 + 3 * count);
  std::memcpy(p.data(), kHead, sizeof kHead);
  p[8] = uint8_t(0xC0 | count);  // process_em_data_flag, process_cc_data_flag, cc_count
  p[9] = 0xFF;                   // em_data
  if (count) std::memcpy(p.data() + 10, triplets, 3 * count);
  p.back() = 0xFF;  // marker_bits
  return p;
}

bool RestripeBlock(uint8_t* block, size_t length, uint16_t counter) {
  const size_t end = CdpEnd(block, length);
  if (!end) return false;
  block[12] = uint8_t(counter >> 8);
  block[13] = uint8_t(counter);
  block[end - 3] = uint8_t(counter >> 8);
  block[end - 2] = uint8_t(counter);
  // Comes last, since the sum covers both copies of the counter.
  block[end - 1] = CdpChecksum(block + kCdpOffset, end - kCdpOffset - 1);
  return true;
}

}  // namespace mvcc

uint32_t kqS436CCDecodeCC(const uint8_t* userData, uint32_t userDataLength, uint32_t rate, uint32_t scale,
                          uint8_t* data, uint32_t* length, uint32_t* flags) {
  if (length) *length = 0;
  if (flags) *flags = 0;
  std::vector<uint8_t> triplets;
  // A count of zero is treated as no captions, though A53Triplets accepts it.
  if (!data || !mvcc::A53Triplets(userData, userDataLength, &triplets) || triplets.empty()) return 1;
  uint32_t blockFlags = 0;
  int n = mvcc::PackCaptionBlock(triplets.data(), triplets.size(), rate, scale, mvcc::PairChoice::kKeepAll, data,
                                 &blockFlags);
  if (n <= 0) return 1;
  if (length) *length = uint32_t(n);
  // A decoded block is of the caption kind only; the field bits are the packer's note.
  if (flags) *flags = mvcc::kCaptionBlockKind;
  return 0;
}

uint32_t kqccRestripe708(uint8_t* data, uint32_t dataLength, const uint32_t* counter, uint32_t* length) {
  (void)length;  // a restripe keeps the block's length
  if (!counter) return 1;
  return mvcc::RestripeBlock(data, dataLength, uint16_t(*counter)) ? 0 : 1;
}
