/*
 * Cuts a raw frame into its three blocks and reads the markers of a codestream header into tables
 * the caller owns. The two parsers do not call each other and keep no state between calls. Both
 * read big-endian values and test each length against the bytes left before stepping over it. The
 * blocks are pointers into the input, so the input must outlive them.
 */
#include "colour/canonraw/canon_frame.h"

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

bool StandAlone(uint16_t m) { return m == 0xFF4F || m == 0xFFD9 || (m >= 0xFFD0 && m <= 0xFFD7); }

}  // namespace

bool CanonSplitFrame(const uint8_t* data, size_t length, CanonFrameBlocks* out) {
  *out = CanonFrameBlocks();
  // The length test comes first because length - 4 is unsigned and would wrap for shorter input.
  if (!data || length < 4) return false;
  const uint64_t header = Be32(data);
  if (header > length - 4) return false;
  size_t at = 4 + size_t(header);
  if (length - at < 4) return false;
  const uint64_t second = Be32(data + at);
  at += 4;
  if (second > length - at) return false;
  out->header = data + 4;
  out->header_length = uint32_t(header);
  out->second = data + at;
  out->second_length = uint32_t(second);
  at += size_t(second);
  out->image = data + at;
  out->image_length = uint32_t(length - at);
  return true;
}

int CanonParseHeader(const uint8_t* data, size_t length, CanonHeaderTables* t) {
  t->marker_count = 0;
  t->size_word_count = 0;
  if (!data) return 0;
  int seen = 0;
  size_t at = 0;
  while (at + 2 <= length) {
    const uint16_t word = Be16(data + at);
    if (word <= 0xFF00) {  // data words and stuffed pairs
      at += 2;
      continue;
    }
    const size_t marker_at = at;
    at += 2;
    ++seen;
    uint16_t segment = 0;
    if (word == 0xFF93) {
      if (t->marker_count < kCanonMarkerEntries) t->markers[t->marker_count++] = {word, 0, uint32_t(marker_at)};
      break;
    }
    if (!StandAlone(word)) {
      if (at + 2 > length) return -1;
      segment = Be16(data + at);
      // The length counts its own two bytes and at still points at them: a segment of 10 needs 10
      // bytes from here and holds (10 - 2) / 2 = 4 words.
      if (segment < 2 || segment > length - at) return -1;
      if (word == 0xFF51 && t->size_word_count == 0) {
        const size_t words = (segment - 2) / 2;
        for (size_t i = 0; i < words && t->size_word_count < kCanonSizeWords; ++i)
          t->size_words[t->size_word_count++] = Be16(data + at + 2 + 2 * i);
      }
      at += segment;
    }
    // A full table stops the storing but not the count, so the result can be larger than
    // marker_count.
    if (t->marker_count < kCanonMarkerEntries) t->markers[t->marker_count++] = {word, segment, uint32_t(marker_at)};
  }
  return seen;
}
