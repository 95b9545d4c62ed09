/*
 * Walks the NAL units of a compressed frame, picks the caption user data out of its SEI messages
 * and queues it as heap records on the stream state, from which they are later taken or cleared.
 * For HEVC the same walk feeds the parameter sets to the state and, for field-coded streams,
 * patches the picture timing in the caller's copy. A record has one owner at a time: the function
 * that decodes it, then the queue, then whoever takes it. Captions from decoded side data go
 * another way, packed straight into a record the caller supplies.
 */
#include "codecs/h264/h264codecff/captions_extract.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/h264/h264codecff/nal_walker.h"
#include "platform/captions/captions.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"

namespace mvh264 {

namespace {

constexpr int kHevcPrefixSei = 39, kH264Sei = 6;
constexpr uint32_t kSeiPictureTiming = 1, kSeiUserDataRegistered = 4;

// The user data of a registered-user-data payload from its user_identifier on, when it is T.35 US
// (0xB5) data with a provider code; null otherwise.
const uint8_t* UserIdentifier(const uint8_t* payload, size_t size, size_t* length) {
  // One country byte, two provider bytes and the four bytes of the identifier make 7 the least
  // size. A payload of 7 gives a length of 4, just what DecodeRecord needs for its comparison.
  if (size < 7 || payload[0] != 0xB5) return nullptr;
  *length = size - 3;
  return payload + 3;
}

// Takes ownership of the record: it ends up in the list or is freed here, so the caller must not
// touch it afterwards.
void Queue(mvps::StreamParameterSets* state, CaptionRecord* record) {
  if (!state->captionList) state->captionList = mvps::MakeCaptionQueue();
  d_List* list = state->captionList.get();
  bool queued = false;
  if (list) {
    switch (state->lastPictureType) {
      case kPictureNone:
      case kPictureI:
      case kPictureP:
        queued = d_ListAddHead(list, record) != 0;
        break;
      case kPictureB:
        if (void* head = d_ListHead(list)) queued = d_ListInsert(list, head, record) != 0;
        else queued = d_ListAddHead(list, record) != 0;
        break;
      default:
        break;
    }
  }
  // Reached without a list, with a picture type outside the four, or when the list refuses the
  // record.
  if (!queued) std::free(record);
}

// Decodes one caption payload into a new record; null when it holds no captions.
CaptionRecord* DecodeRecord(const mvps::StreamParameterSets* state, const uint8_t* userData, size_t length) {
  if (length < 4 || std::memcmp(userData, "DTG1", 4) == 0) return nullptr;
  auto* record = static_cast<CaptionRecord*>(std::calloc(1, sizeof(CaptionRecord)));
  if (!record) return nullptr;
  uint32_t blockLength = 0, flags = 0;
  kqS436CCDecodeCC(userData, uint32_t(length), state->rate, state->scale, record->data, &blockLength, &flags);
  if (blockLength == 0) {
    // An empty block is no record, so callers need test only the pointer to know whether there
    // were captions.
    std::free(record);
    return nullptr;
  }
  record->length = blockLength;
  record->flags = flags;
  return record;
}

// Caption user data spells "GA94" in the unit's own bytes (no emulation-prevention byte can stand inside
// it), so a unit without it holds no captions and need not be read.
bool MayHoldCaptions(const uint8_t* nal, size_t length) { return memmem(nal, length, "GA94", 4) != nullptr; }

// Tells whether pic_struct can be rewritten: without the frame and field information flag the
// picture timing message does not begin with it. False until an SPS has been parsed.
bool FieldCoded(const mvps::StreamParameterSets* state) {
  const mvps::HevcSps* sps = state->hevcSps.get();
  return sps && sps->vuiPresent && sps->vui.fieldSeq && sps->vui.frameFieldInfoPresent;
}

}  // namespace

int32_t ExtractCaptions(mvps::StreamParameterSets* state, const uint8_t* data, uint32_t length, uint8_t* rewrite) {
  if (!state || !data || length == 0) return 0;
  int32_t count = 0;
  bool queued = false;
  int pictureTimings = 0;
  mvps::AnnexBScanner scan(data, length);
  mvps::NalUnit u;
  std::vector<uint8_t> rbsp;
  std::vector<uint32_t> positions;
  while (scan.Next(&u)) {
    if (u.length == 0) continue;
    // Counts each non-empty unit, whatever its type, and the walk goes on after captions are
    // found, so the result covers the whole access unit.
    ++count;
    const uint8_t* nal = data + u.offset;
    if (state->isHevc) {
      const int type = mvps::HevcNalType(nal[0]);
      // Done during the walk, so an SPS in this access unit is known before FieldCoded is asked
      // about the SEI units behind it.
      if (type == 32 || type == 33 || type == 34) ParseHevcSetOnce(state, type, nal, u.length);
      if (type != kHevcPrefixSei) continue;
      const bool pairFields = rewrite && FieldCoded(state);
      // When fields are paired, each prefix SEI unit has to be parsed, since picture timing can
      // stand in one without captions. Otherwise a unit is worth reading only while no captions
      // have been found.
      if (!pairFields && (queued || !MayHoldCaptions(nal, u.length))) continue;
      for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(nal, u.length, 2, &rbsp, &positions)) {
        if (m.type == kSeiPictureTiming && m.size && pairFields) {
          // The message was parsed with its emulation-prevention bytes removed, so its offset is
          // not the offset in the stream; positions maps it back to the byte in the unit.
          uint8_t& b = rewrite[u.offset + positions[m.rbspOffset]];
          // pic_struct is the upper four bits and the lower four are kept: 0x12 becomes 0xB2 in
          // the first picture timing and 0xA2 in a later one.
          b = uint8_t(((pictureTimings++ == 0 ? 11 : 10) << 4) | (b & 0x0F));
        }
        if (m.type != kSeiUserDataRegistered || queued) continue;
        size_t n = 0;
        const uint8_t* user = UserIdentifier(rbsp.data() + m.rbspOffset, m.size, &n);
        if (!user) continue;
        if (CaptionRecord* r = DecodeRecord(state, user, n)) {
          kqccRestripe708(r->data, r->length, &state->captionCounter, &r->length);
          // Advances only for a block that was decoded, so frames without captions leave no gap in
          // the numbering.
          ++state->captionCounter;
          Queue(state, r);
          queued = true;
        }
      }
    } else {
      if (mvps::H264NalType(nal[0]) != kH264Sei || queued || !MayHoldCaptions(nal, u.length)) continue;
      for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(nal, u.length, 1, &rbsp)) {
        if (m.type != kSeiUserDataRegistered) continue;
        size_t n = 0;
        const uint8_t* user = UserIdentifier(rbsp.data() + m.rbspOffset, m.size, &n);
        if (!user) continue;
        if (CaptionRecord* r = DecodeRecord(state, user, n)) {
          kqccRestripe708(r->data, r->length, &state->captionCounter, &r->length);
          ++state->captionCounter;
          Queue(state, r);
          queued = true;
          // Nothing else is wanted from an H.264 unit, whereas the HEVC loop goes on because a
          // picture timing message may still follow.
          break;
        }
      }
    }
  }
  return count;
}

int32_t PackCaptionCdp(const mvps::StreamParameterSets* state, const uint8_t* triplets, size_t size,
                       CaptionRecord* record) {
  if (!state || !record) return -1;
  // Packed into a local block first, so that a failure leaves the caller's record as it was.
  uint8_t block[mvcc::kCaptionBlockCapacity] = {};
  uint32_t flags = 0;
  int n = mvcc::PackCaptionBlock(triplets, size, state->rate, state->scale, mvcc::PairChoice::kFirstValidOnly, block,
                                 &flags);
  if (n < 0) return -1;
  // Copies the block at full capacity, not just n bytes, so kCaptionBlockCapacity must not exceed
  // the 256 bytes of the record's data.
  std::memcpy(record->data, block, sizeof block);
  record->length = uint32_t(n);
  record->flags = flags;
  return 0;
}

CaptionRecord* TakeCaptionRecord(mvps::StreamParameterSets* state) {
  if (!state || !state->captionList) return nullptr;
  return static_cast<CaptionRecord*>(d_ListRemoveHead(state->captionList.get()));
}

void ClearCaptionQueue(mvps::StreamParameterSets* state) {
  while (CaptionRecord* r = TakeCaptionRecord(state)) std::free(r);
}

}  // namespace mvh264
