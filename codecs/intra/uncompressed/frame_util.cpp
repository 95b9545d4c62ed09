#include "codecs/intra/uncompressed/frame_util.h"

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
  if (bytes > 0xFFFFFFFFull) return false;
  DFRAME* slot = frame;
  if (DFrameMemTrace(16, bytes, keep_contents ? 1 : 0, &slot, tag, line) != 0) return false;
  return frame->buffer && frame->buffer_size >= bytes;
}

void LogOpened(uint32_t fourcc, bool compress, const char* kind) {
  ErrOut("\nCodec:%c%c%c%c-%c-%s ", static_cast<char>(fourcc), static_cast<char>(fourcc >> 8),
         static_cast<char>(fourcc >> 16), static_cast<char>(fourcc >> 24), compress ? 'C' : 'D', kind);
}

}  // namespace uncompressed
