/*
 * Keeps the listed formats in one table that the FOURCC check also walks, so listing and
 * acceptance agree, and reads a trailer through a local buffer so that the frame's metadata
 * changes only after a record was found.
 */
#include "prores/codec/prores_class_common.h"

#include <algorithm>
#include <cstring>

#include "prores/codec/user_data_trailer.h"
#include "prores/engine/prores_encoder.h"

namespace type = mv::prores::codec_type;

const CodecListEntry kProResFormats[6] = {
    {type::kApch, "ProRes 422 HQ", "ProRes 422 HQ", 0x10000023, 0},
    {type::kApcn, "ProRes 422", "ProRes 422", 0x10000023, 0},
    {type::kApcs, "ProRes 422 LT", "ProRes 422 LT", 0x10000023, 0},
    {type::kApco, "ProRes 422 Proxy", "ProRes 422 Proxy", 0x10000023, 0},
    {type::kAp4h, "ProRes 4444", "ProRes 4444", 0x10000023, 0},
    {type::kAp4x, "ProRes 4444 XQ", "ProRes 4444 XQ", 0x10000023, 0},
};

bool IsProResCodecFourcc(uint32_t fourcc) {
  for (const CodecListEntry& e : kProResFormats)
    if (e.fourcc == fourcc) return true;
  return false;
}

void SetConvertedFlags(DFRAME* frame) {
  frame->flags = (frame->flags | MV_FRAME_AFTER_CONVERT_SET) & ~MV_FRAME_AFTER_CONVERT_CLEAR;
}

uint32_t TakeTrailerIntoMetadata(const DFRAME* compressed, DFRAME* frame) {
  if (!compressed->buffer) return 0;
  // The smaller of the two sizes bounds the read: a data_length of 5000 in a 4096-byte buffer
  // gives 4096.
  const uint32_t size = std::min(compressed->data_length, compressed->buffer_size);
  uint8_t record[sizeof frame->header.caption];
  const size_t n = mv::prores::ReadUserDataTrailer(compressed->buffer, size, record, sizeof record);
  // Without a record, the caption, its length and the flag bit stay as the caller left them.
  if (n == 0) return 0;
  std::memcpy(frame->header.caption, record, n);
  frame->header.caption_length = static_cast<uint32_t>(n);
  frame->flags |= MV_FRAME_METADATA;
  return static_cast<uint32_t>(n);
}
