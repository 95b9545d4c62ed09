/*
 * Small services around a conversion: growing the destination, keeping source and destination
 * memory apart, and marking the finished frame. A SourceApart must outlive the conversion, because
 * the frame it returns may point into its own copy.
 */
#include "codecs/intra/uncompressed/frame_util.h"

#include <cstring>

#include "platform/frame_heap.h"
#include "platform/log.h"

namespace uncompressed {

void MarkConverted(DFRAME* frame) {
  if (!frame) return;
  frame->flags = (frame->flags | MV_FRAME_AFTER_CONVERT_SET) & ~MV_FRAME_AFTER_CONVERT_CLEAR;
}

bool EnsureCapacity(DFRAME* frame, uint64_t bytes, bool keep_contents, const char* tag, int line) {
  if (!frame) return false;
  if (frame->buffer && frame->buffer_size >= bytes) return true;
  // Sizes are asked for in 64 bits, so a picture over 4 GB is refused here instead of wrapping to
  // a small number.
  if (bytes > 0xFFFFFFFFull) return false;
  DFRAME* slot = frame;
  if (DFrameMemTrace(16, bytes, keep_contents ? 1 : 0, &slot, tag, line) != 0) return false;
  return frame->buffer && frame->buffer_size >= bytes;
}

SourceApart::SourceApart(DFRAME* source, const DFRAME* destination) : source_(source) {
  if (!source || !destination) return;
  const uint8_t* s = source->buffer;  // DFRAME is packed: its pointers are read by value
  const uint8_t* d = destination->buffer;
  if (!s || !d) return;
  const uintptr_t s0 = reinterpret_cast<uintptr_t>(s), d0 = reinterpret_cast<uintptr_t>(d);
  // Half-open ranges: buffers that merely touch, such as 0 to 100 and 100 to 200, do not overlap.
  const bool overlap = source == destination || (s0 < d0 + destination->buffer_size && d0 < s0 + source->buffer_size);
  if (!overlap) return;
  // Clamped so that an overlong data_length cannot make the copy read past the source buffer.
  const uint32_t length = source->data_length < source->buffer_size ? source->data_length : source->buffer_size;
  data_.assign(s, s + length);
  std::memcpy(&copy_, source, sizeof copy_);
  copy_.buffer = data_.data();
  copy_.buffer_size = length;
  source_ = &copy_;
}

void LogOpened(uint32_t fourcc, bool compress, const char* kind) {
  ErrOut("\nCodec:%c%c%c%c-%c-%s ", static_cast<char>(fourcc), static_cast<char>(fourcc >> 8),
         static_cast<char>(fourcc >> 16), static_cast<char>(fourcc >> 24), compress ? 'C' : 'D', kind);
}

}  // namespace uncompressed
