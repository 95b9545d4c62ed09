// The user-data trailer: a frame's metadata record carried inside a ProRes-format frame, after its
// pictures, marked by bit 0 of frame byte 20 (the frame header byte with the chroma format).
//
// Layout written (block version 2), at the end of the pictures:
//   bytes 0-1   block length, big-endian, counting the whole block (7 + record bytes)
//   bytes 2-5   tag 0x6101408B, stored little-endian (8B 40 01 61)
//   byte  6     block version: 2
//   bytes 7..   the metadata record, every byte of it
// The frame grows when the block runs past the frame's stuffing (its size rounded up to a multiple of 4,
// the padding zero). Blocks of version 1, written by older encoders, are read by their caption search:
// the record's caption packet (0x96 0x69 ...) is found and its bytes are returned after a 4-byte prefix.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

inline constexpr uint32_t kTrailerTag = 0x6101408B;
inline constexpr uint8_t kTrailerVersion = 2;
inline constexpr size_t kTrailerHeaderBytes = 7;
inline constexpr size_t kFrameTrailerFlagByte = 20;

// The offset where the frame's pictures end, or 0 when the frame cannot be read that far.
size_t PicturesEnd(const uint8_t* frame, size_t size);

// Writes `record` after the pictures of the frame (whose size field says `frame_size`), within
// `capacity` bytes. Returns the frame's new size, or -1 (and writes nothing) when it does not fit.
int64_t WriteUserDataTrailer(uint8_t* frame, size_t frame_size, size_t capacity, const uint8_t* record,
                             size_t record_size);

// Reads the trailer of a frame of `size` bytes into `record` (at most `capacity` bytes). Returns the record's
// size, or 0 when the frame has no readable trailer.
size_t ReadUserDataTrailer(const uint8_t* frame, size_t size, uint8_t* record, size_t capacity);

}  // namespace mv::prores
