// Takes an "icpf" frame apart into pictures and slices and puts it together again, so tests can make
// frames that no encoder at hand writes: slices re-coded at other quantisers (with a plain component
// coder of the format's entropy code), or pictures with a macroblock row less.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv::prores::test {

struct RewrittenPicture {
  std::vector<uint8_t> header;               // the picture header as read (8 bytes or more)
  std::vector<std::vector<uint8_t>> slices;  // each slice's bytes, in index order
};

struct RewrittenFrame {
  std::vector<uint8_t> prefix;  // frame bytes before the first picture (size, tag, frame header)
  std::vector<RewrittenPicture> pictures;
  bool interlaced = false;
  bool chroma444 = false;
  uint32_t width = 0;
  uint32_t log2SliceWidth = 3;
  // Macroblock rows of each picture, from its slice count.
  uint32_t slicesPerRow = 0;
};

// Macroblocks of slice `index` of a picture (slices run in raster order, each row cut the same way).
uint32_t MacroblocksOfSlice(const RewrittenFrame& frame, size_t index);

// Splits `frame` using the picture headers' slice counts. False when the frame is not readable so.
bool SplitFrame(const std::vector<uint8_t>& frame, RewrittenFrame* out);
// Assembles the frame again: indexes, picture sizes, slice counts and the frame size follow the slices.
std::vector<uint8_t> JoinFrame(const RewrittenFrame& frame);

// Re-codes every Y, Cb and Cr component of a slice at quantiser index `quantIndex` (1..224): each
// coefficient level becomes round(level * old scale / new scale). Alpha data is kept.
bool RequantiseSlice(std::vector<uint8_t>* slice, const RewrittenFrame& frame, uint32_t macroblocks,
                     uint32_t quantIndex);

// A slice of `macroblocks` whose coefficients are all zero (flat mid-grey), at quantiser index 1.
std::vector<uint8_t> FlatSlice(uint32_t macroblocks, bool chroma444);

// Writes one component's coefficients (blocks x 64 levels, raster order in each block) in the
// format's DC / run-level code; the reader of the engine and FFmpeg's read it back.
std::vector<uint8_t> CodeComponent(const int16_t* levels, int blocks, const uint8_t* scan);

}  // namespace mv::prores::test
