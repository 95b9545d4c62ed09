/*
 * Finds the end of a frame's pictures and stores or reads a metadata block there. Writer and
 * reader both locate the block through PicturesEnd, so they agree on its position without storing
 * an offset. The reader first tests the flag bit that the writer sets, then the tag, then the
 * version, which selects between the current layout and the caption search.
 */
#include "prores/codec/user_data_trailer.h"

#include <algorithm>
#include <cstring>

#include "prores/engine/frame_format.h"

namespace mv::prores {

namespace {

constexpr uint8_t kTagBytes[4] = {0x8B, 0x40, 0x01, 0x61};
constexpr uint8_t kCaptionPacketStart = 0x96;  // the caption distribution packet's identifier, 0x96 0x69

// The older block: find the caption packet and return it with the three bytes before it, after a 4-byte
// prefix, as the record it came from.
size_t ReadVersion1(const uint8_t* frame, size_t size, size_t end, uint8_t* record, size_t capacity) {
  // Guarantees more than 23 bytes from the block's start, which keeps the fixed probe at end + 8
  // inside the frame and the search's lower limit below its starting point.
  if (end + 23 >= size) return 0;
  size_t at = 0;
  if (frame[end + 8] == kCaptionPacketStart) {
    at = end + 8;
  } else {
    // Backwards from the frame's end, over at most its last 511 bytes and never before the block.
    const size_t lowest = std::max(end + 3, size >= 511 ? size - 511 : size_t(0));
    for (size_t i = size - 2;; --i) {
      if (frame[i] == kCaptionPacketStart && frame[i + 1] == 'i') {
        at = i;
        break;
      }
      if (i == lowest) break;
    }
  }
  if (at == 0) return 0;
  if (capacity < 4) return 0;
  // The byte before the packet gives the count: 20 makes length 27 and copy 23, that is 3 leading
  // bytes and 20 from the packet, and 27 is returned with the prefix. The frame's end and the
  // capacity can shorten the copy.
  const size_t length = size_t(frame[at - 1]) + 7;
  const size_t copy = std::min({length - 4, size - (at - 3), capacity - 4});
  std::memset(record, 0, 4);
  std::memcpy(record + 4, frame + at - 3, copy);
  return copy + 4;
}

}  // namespace

size_t PicturesEnd(const uint8_t* frame, size_t size) {
  FrameLayout layout;
  if (!frame || !ParseFrameLayout(frame, size, &layout)) return 0;
  size_t end = layout.firstPicture;
  const int pictures = layout.header.interlaceMode == kProgressive ? 1 : 2;
  for (int i = 0; i < pictures; ++i) {
    PictureHeader picture;
    if (end >= size || !ParsePictureHeader(frame + end, size - end, &picture)) return 0;
    // A picture must cover its own header and end within the frame, so the offset advances without
    // passing size.
    if (picture.pictureSize < picture.headerSize || picture.pictureSize > size - end) return 0;
    end += picture.pictureSize;
  }
  return end;
}

int64_t WriteUserDataTrailer(uint8_t* frame, size_t frame_size, size_t capacity, const uint8_t* record,
                             size_t record_size) {
  if (!frame || !record || record_size == 0 || frame_size > capacity) return -1;
  const size_t end = PicturesEnd(frame, frame_size);
  const size_t block = kTrailerHeaderBytes + record_size;
  // The length field has 16 bits, which limits a record to 65528 bytes beside the 7-byte header.
  if (end == 0 || block > 0xFFFF) return -1;
  const size_t block_end = end + block;
  // With end 1000 and a 90-byte record, block_end is 1097 and padded_end 1100, so three zero bytes
  // follow.
  const size_t padded_end = (block_end + 3) & ~size_t(3);
  if (padded_end > capacity || padded_end > 0xFFFFFFFFu) return -1;
  StoreBe16(frame + end, static_cast<uint32_t>(block));
  std::memcpy(frame + end + 2, kTagBytes, 4);
  frame[end + 6] = kTrailerVersion;
  std::memcpy(frame + end + kTrailerHeaderBytes, record, record_size);
  std::memset(frame + block_end, 0, padded_end - block_end);
  frame[kFrameTrailerFlagByte] |= 1;
  // A block that fits in existing stuffing leaves the size alone: a 1200-byte frame stays 1200
  // when padded_end is 1100. The size field at the frame's start is rewritten to match.
  const size_t new_size = std::max(frame_size, padded_end);
  StoreBe32(frame, static_cast<uint32_t>(new_size));
  return static_cast<int64_t>(new_size);
}

size_t ReadUserDataTrailer(const uint8_t* frame, size_t size, uint8_t* record, size_t capacity) {
  if (!frame || !record || size <= kFrameTrailerFlagByte || !(frame[kFrameTrailerFlagByte] & 1)) return 0;
  const size_t end = PicturesEnd(frame, size);
  if (end == 0 || end + kTrailerHeaderBytes > size) return 0;
  if (std::memcmp(frame + end + 2, kTagBytes, 4) != 0) return 0;
  if (frame[end + 6] != kTrailerVersion) return ReadVersion1(frame, size, end, record, capacity);
  const size_t block = LoadBe16(frame + end);
  if (block < kTrailerHeaderBytes || block > size - end) return 0;
  const size_t record_size = block - kTrailerHeaderBytes;
  // A record too large for the caller is refused whole, whereas the version 1 path shortens it.
  if (record_size > capacity) return 0;
  std::memcpy(record, frame + end + kTrailerHeaderBytes, record_size);
  return record_size;
}

}  // namespace mv::prores
