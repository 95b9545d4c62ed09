// What the uncompressed codecs (RGB, Y'CbCr, stereo 3D) and the PNG codec share: the depth, audio-rate and
// audio-bits steppers behind items 4, 10 and 11, the filling and taking of the video-format record
// (private data), buffer checks on frames, and the flags every conversion leaves on its destination.
#pragma once
#include <cstdint>

#include "codecs/intra/uncompressed/frame_util.h"
#include "framework/codec.h"

namespace uncompressed {

// Item numbers common to the uncompressed codecs.
enum : uint32_t { kItemHeight = 2, kItemWidth = 3, kItemDepth = 4, kItemAudioRate = 10, kItemAudioBits = 11 };

inline constexpr uint32_t kDepthTable[10] = {0, 1, 2, 4, 8, 16, 24, 32, 48, 64};
inline constexpr uint32_t kAudioRates[6] = {8000, 11025, 22050, 32000, 44100, 48000};
inline constexpr uint32_t kAudioBits[2] = {8, 16};

// The depth walk through kDepthTable restricted to `allowed_mask` (bit i allows entry i), from entry
// *index towards `requested`; updates *index and returns the depth now in force.
uint32_t StepDepth(uint32_t requested, uint32_t allowed_mask, uint32_t* index);
// The walk of items 10 and 11 (no mask): the nearest table entry not above a lower request, not below a
// higher one; nothing qualifying keeps the current entry.
uint32_t StepTable(uint32_t requested, const uint32_t* table, uint32_t count, uint32_t* index);

// Bytes a line of `depth`-bit pixels takes in a video-format record: whole 64-bit words, or whole bytes
// when that gives 0.
uint32_t RecordLineBytes(uint32_t depth, int32_t width);

// The common part of the uncompressed codecs: items 2, 3, 4, 10, 11 and the video-format record.
class CUncompressedCodec : public CCodec {
 public:
  using CCodec::CCodec;

 protected:
  // Items 2, 3, 10 and 11 as the RGB codec handles them; item 4 by the walk when `walk_depth`, else the
  // requested value is taken as it stands. Other items return all ones.
  uint32_t SetCommonItem(uint32_t item, int64_t value, bool walk_depth);
  uint64_t GetCommonItem(uint32_t item);
  // Sets the steppers' starting points (depths 16, 24, 32 when compressing; 32, 48000, 16).
  void ResetSelections();

  enum class RecordExtras { kNone, kAvid, kAvidWithoutGop };
  // Fills the caller's record from the codec state (the RGB codec's private data).
  uint32_t FillRecord(void* data, uint32_t* size, RecordExtras extras);
  // Takes the caller's record (at most 1428 bytes) into the embedded one, keeping what a host that marks
  // its record as a partial update (flags bit 24 clear, bit 25 set) does not mean to change, then the
  // codec's width, height and depth from it.
  uint32_t TakeRecord(const void* data, const uint32_t* size);
};

}  // namespace uncompressed
