// Captions of the FFmpeg-backed H.264 / HEVC codec: CEA-608/708 caption SEI ("GA94" registered user data)
// out of each compressed source frame into caption records queued for the output frames, and a caption
// record built from the A/53 caption side data of a decoded FFmpeg frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/list.h"
#include "platform/paramsets/stream_sets.h"

namespace mvh264 {

// A queued caption record: the list's link words, the caption block (platform/captions), its length and
// flags. Allocated zeroed with calloc; whoever takes it from the queue frees it with free.
struct CaptionRecord {
  d_ListLink link;
  uint8_t data[256];
  uint32_t length;
  uint32_t flags;
  uint8_t reserved[8];
};
static_assert(sizeof(CaptionRecord) == 296, "a caption record is 296 bytes");

// Picture types of the last decoded frame (FFmpeg's AVPictureType values the queue order uses).
constexpr int32_t kPictureNone = 0, kPictureI = 1, kPictureP = 2, kPictureB = 3;

// Walks the access unit (Annex B) for caption SEI. The first caption block the frame yields is renumbered
// with the state's captionCounter (which then advances) and queued in the state's captionList by
// lastPictureType: none, I or P at the head; B after the current head (at the head when the queue is
// empty); any other type is dropped. "DTG1" (active format) user data gives no record.
//
// HEVC: when `rewrite` is given (a copy of the access unit the owner hands in, of `length` bytes) and the
// stream's SPS is field-coded (field_seq_flag and frame-field information), the pic_struct of the frame's
// first picture-timing SEI becomes 11 in `rewrite`, of every later one 10, so the decoder pairs the fields.
// The source itself is never written. Returns the number of NAL units walked.
int32_t ExtractCaptions(mvps::StreamParameterSets* state, const uint8_t* data, uint32_t length,
                        uint8_t* rewrite = nullptr);

// Fills `record` with a caption block of the A/53 cc triplets `triplets` (FFmpeg's A53 caption side data,
// `size` bytes) at the state's frame rate. Of the CEA-608 triplets the first valid one of each field is
// copied and gives that field's pair. Returns 0, or -1 (the record untouched) when the triplets do not fit
// (more than 31, or size + 56 over 256 bytes).
int32_t PackCaptionCdp(const mvps::StreamParameterSets* state, const uint8_t* triplets, size_t size,
                       CaptionRecord* record);

// Takes the record at the head of the caption queue (null when there is none); the caller frees it.
CaptionRecord* TakeCaptionRecord(mvps::StreamParameterSets* state);
// Removes and frees every queued record (a discontinuity in the stream).
void ClearCaptionQueue(mvps::StreamParameterSets* state);

}  // namespace mvh264
