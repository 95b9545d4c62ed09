// Frame helpers of the uncompressed codecs that need nothing of the codec framework (the fuzz harnesses
// build them alone).
#pragma once
#include <cstdint>
#include <vector>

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

// A conversion reads its source while it writes its destination, so the two must not share memory (a
// host that converts a frame into itself would get a picture made of what was already written). When
// they do, this gives the conversion a copy of the source to read instead; otherwise the source itself.
class SourceApart {
 public:
  SourceApart(DFRAME* source, const DFRAME* destination);
  SourceApart(const SourceApart&) = delete;
  SourceApart& operator=(const SourceApart&) = delete;
  DFRAME* get() { return source_; }

 private:
  DFRAME* source_;
  DFRAME copy_;
  std::vector<uint8_t> data_;
};

}  // namespace uncompressed
