// The two parsers of outside input of the Canon RAW codec.
//
// A frame: a big-endian u32 header length, the header, a big-endian u32 length of the second block, the
// second block, then the image data. CanonSplitFrame checks both lengths against the data.
//
// The private data's header: 16-bit big-endian words read in turn; a word of 0xFF01 or more is a marker,
// 0xFF00 (a stuffed byte pair) is skipped. Markers 0xFF4F (start of codestream), 0xFFD0..0xFFD7 and 0xFFD9
// (end) stand alone; 0xFF93 (start of data) ends the header; every other marker is followed by a 16-bit
// segment length (2 or more, counting itself). The first 50 segments are kept (marker, offset, length)
// and the first 24 words of the image-size segment (0xFF51). A segment running past the data ends the
// parse with an error.
#pragma once
#include <cstddef>
#include <cstdint>

struct CanonFrameBlocks {
  const uint8_t* header = nullptr;
  uint32_t header_length = 0;
  const uint8_t* second = nullptr;
  uint32_t second_length = 0;
  const uint8_t* image = nullptr;
  uint32_t image_length = 0;
};
// False when the data is shorter than its lengths say.
bool CanonSplitFrame(const uint8_t* data, size_t length, CanonFrameBlocks* out);

struct CanonMarkerEntry {
  uint16_t marker;
  uint16_t length;  // segment length (0 for stand-alone markers)
  uint32_t offset;  // of the marker in the data
};
constexpr int kCanonMarkerEntries = 50, kCanonSizeWords = 24;
struct CanonHeaderTables {
  CanonMarkerEntry* markers;  // kCanonMarkerEntries
  uint16_t* size_words;       // kCanonSizeWords
  int marker_count = 0, size_word_count = 0;
};
// Fills the tables; returns the markers seen, or -1 when a segment runs past the data.
int CanonParseHeader(const uint8_t* data, size_t length, CanonHeaderTables* tables);
