/*
 * Keeps three copies of the picture format in step: the codec's own fields, the embedded record
 * and the record a host passes in. SetCommonItem writes a size or depth to the fields and the
 * embedded record together, FillRecord writes the fields out to the host, and TakeRecord goes from
 * the host's record through the embedded one back to the fields. The steppers remember their table
 * index between calls, so the same request can give different answers depending on what was in
 * force before.
 */
#include "codecs/intra/uncompressed/uncompressed_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace uncompressed {

// Walks entry by entry, remembering the last allowed depth it passed, and stops at the first entry
// that reaches the request. With mask 0xE0 (16, 24 and 32), a request for 10 coming from 32 passes
// 24 and 16, stops at 8 and returns 16.
uint32_t StepDepth(uint32_t requested, uint32_t allowed_mask, uint32_t* index) {
  uint32_t i = std::min<uint32_t>(*index, 9);
  const uint32_t current = kDepthTable[i];
  if (requested == current) {
    if (allowed_mask & (1u << i)) return current;
    // The current depth was asked for but the mask forbids it: the highest allowed entry is taken.
    for (int j = 9; j >= 0; --j)
      if (allowed_mask & (1u << j)) {
        i = static_cast<uint32_t>(j);
        break;
      }
  } else if (requested < current) {
    for (int j = static_cast<int>(i) - 1; j >= 1; --j) {
      if (allowed_mask & (1u << j)) i = static_cast<uint32_t>(j);
      if (kDepthTable[j] <= requested) break;
    }
  } else if (i < 9) {
    for (uint32_t j = i + 1; j <= 9; ++j) {
      if (allowed_mask & (1u << j)) i = j;
      if (kDepthTable[j] >= requested) break;
    }
  }
  *index = i;
  return kDepthTable[i];
}

// With the audio rates, 40000 gives 32000 when coming from 48000 but 44100 when coming from 8000;
// 4000 lies below the table and changes nothing. The count must be at least 1, since count - 1 is
// unsigned.
uint32_t StepTable(uint32_t requested, const uint32_t* table, uint32_t count, uint32_t* index) {
  uint32_t i = std::min(*index, count - 1);
  if (requested < table[i]) {
    for (int j = static_cast<int>(i) - 1; j >= 0; --j)
      if (table[j] <= requested) {
        i = static_cast<uint32_t>(j);
        break;
      }
  } else if (requested > table[i] && i + 1 < count) {
    for (uint32_t j = i + 1; j < count; ++j)
      if (table[j] >= requested) {
        i = j;
        break;
      }
  }
  *index = i;
  return table[i];
}

uint32_t RecordLineBytes(uint32_t depth, int32_t width) {
  const uint64_t bits = static_cast<uint64_t>(depth) * static_cast<uint32_t>(std::abs(width));
  // For example, 1918 pixels of 24 bits are 46032 bits, which round up to 720 words or 5760 bytes.
  const uint64_t words = (bits + 63) / 64 * 8;
  return static_cast<uint32_t>(words ? words : (bits + 7) / 8);
}

void CUncompressedCodec::ResetSelections() {
  allowed_depth_mask_ = 0xE0;
  depth_index_ = 7;
  audio_rate_index_ = 5;
  audio_bits_index_ = 1;
}

uint32_t CUncompressedCodec::SetCommonItem(uint32_t item, int64_t value, bool walk_depth) {
  const uint32_t v = static_cast<uint32_t>(value);
  switch (item) {
    case kItemHeight:
      height_ = static_cast<int32_t>(v);
      video_.height = height_;
      return v;
    case kItemWidth:
      width_ = static_cast<int32_t>(v);
      video_.width = width_;
      return v;
    case kItemDepth: {
      const uint32_t depth = walk_depth ? StepDepth(v, allowed_depth_mask_, &depth_index_) : v;
      bit_count_ = depth;
      video_.bit_count = static_cast<uint16_t>(depth);
      return depth & 0xFFFF;
    }
    case kItemAudioRate:
      audio_rate_ = StepTable(v, kAudioRates, 6, &audio_rate_index_);
      return audio_rate_;
    case kItemAudioBits:
      audio_bits_ = StepTable(v, kAudioBits, 2, &audio_bits_index_);
      return audio_bits_;
    default:
      return kCodecFail;
  }
}

uint64_t CUncompressedCodec::GetCommonItem(uint32_t item) {
  CCodecGetItemPrologue();
  switch (item) {
    case kItemHeight: return static_cast<uint32_t>(height_);
    case kItemWidth: return static_cast<uint32_t>(width_);
    case kItemDepth: return bit_count_;
    case kItemAudioRate: return audio_rate_;
    case kItemAudioBits: return audio_bits_;
    default: return ~uint64_t{0};
  }
}

uint32_t CUncompressedCodec::FillRecord(void* data, uint32_t* size, RecordExtras extras) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x03000000u;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  QLXVIDEO r;
  // Starting from the caller's own contents preserves the fields that are not set below.
  std::memcpy(&r, data, sizeof r);
  r.header_size = std::max<uint32_t>(r.header_size, 40);
  r.bit_count = static_cast<uint16_t>(bit_count_);
  const int32_t h = std::abs(height_);
  r.height = h;
  r.width = width_;
  r.fourcc = fourcc_;
  const uint32_t line = RecordLineBytes(bit_count_, width_);
  r.line_pitch = line;
  r.image_size = line * static_cast<uint32_t>(h);
  r.picture_width = static_cast<uint32_t>(width_);
  r.picture_height = h;
  r.max_frame_size = static_cast<uint32_t>(h + h / 4) * line;
  r.word_1116 = 0;
  if (extras != RecordExtras::kNone && ((video_.flags >> 24) & 0xF) == 2) {
    r.quality = 1023;
    r.word_1080 = 0x00010001u;
    if (extras == RecordExtras::kAvid) r.gop_length = 0x41564944u;  // 'AVID'
    r.word_1136 = 1023;
    r.x_pels_per_metre = 0x00480000;
    r.y_pels_per_metre = 0x00480000;
    r.colours_used = 0xFFFFFFFFu;
  }
  std::memcpy(data, &r, sizeof r);
  return 0;
}

uint32_t CUncompressedCodec::TakeRecord(const void* data, const uint32_t* size) {
  if (!data || !size) return kCodecFail;
  if (*size <= sizeof(QLXVIDEO)) {
    const QLXVIDEO previous = video_;
    std::memcpy(&video_, data, *size);
    if (!(video_.flags & 0x01000000u) && (video_.flags & 0x02000000u)) {
      if (video_.fourcc == 0x72617720u) {  // 'raw ': a bit-field bitmap, masks R G B A = bytes 1, 2, 3, 0
        const uint32_t masks[4] = {0xFF00u, 0xFF0000u, 0xFF000000u, 0xFFu};
        std::memcpy(video_.config, masks, sizeof masks);
        video_.fourcc = 3;
        // At 32 bits a pixel this is 40 + 16 = 56: the header and the four 4-byte masks.
        video_.header_size = 40u + video_.bit_count * 4u / 8u;
      } else {
        video_.fourcc = previous.fourcc;
      }
      video_.fourcc2 = previous.fourcc2;
      // Keeps the row order: a positive height in a partial update does not turn over a picture
      // whose height was negative.
      if (previous.height < 0 && video_.height > 0) video_.height = -video_.height;
    }
  }
  // Also reached when the record was too long to be taken; the fields are then reloaded from the
  // unchanged embedded record.
  width_ = video_.width;
  height_ = std::abs(video_.height);
  bit_count_ = video_.bit_count;
  return 0;
}

}  // namespace uncompressed
