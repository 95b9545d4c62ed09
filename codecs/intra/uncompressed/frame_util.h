// Frame helpers of the uncompressed codecs that need nothing of the codec framework (the fuzz harnesses
// build them alone).
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

namespace uncompressed {

// Sets 0x10020000 and clears 0x20010000 in the frame's flags word (every conversion ends so).
void MarkConverted(DFRAME* frame);

// The destination holds at least `bytes`, growing it through the frame heap when it is smaller.
bool EnsureCapacity(DFRAME* frame, uint64_t bytes, bool keep_contents, const char* tag, int line);

// "\nCodec:%c%c%c%c-%c-<kind> " for an opened codec.
void LogOpened(uint32_t fourcc, bool compress, const char* kind);

// The frame's data (its buffer holds at least data_length bytes, and the length at least `need`).
inline bool HasData(const DFRAME* f, uint64_t need) {
  return f && f->buffer && f->data_length >= need && f->data_length <= f->buffer_size;
}

}  // namespace uncompressed
