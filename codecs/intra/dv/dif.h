// DV frames as DIF streams, worked on without decoding them: the layout of a frame (channels and DIF
// sequences), ancillary data carried in the VAUX blocks (closed captions, SMPTE 291 packets), and the
// rebuild of whole DIF sequences around a stream that holds only video blocks.
//
// Geometry: a DIF block is 80 bytes (3 ID bytes, 77 payload bytes); a DIF sequence is 150 blocks =
// 12000 bytes: block 0 header, 1-2 subcode, 3-5 VAUX, then nine groups of one audio and fifteen video
// blocks. A frame stores channel after channel, each channel its sequences one after the other.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kDifBlockBytes = 80;
constexpr uint32_t kDifSequenceBytes = 12000;
constexpr uint32_t kDifHeaderSectionBytes = 480;  // header, two subcode and three VAUX blocks
constexpr uint32_t kDifVideoRunBytes = 1200;      // the fifteen video blocks after each audio block

struct DVDifLayout {
  uint32_t fourcc;
  uint32_t channels;
  uint32_t sequences;       // DIF sequences per channel
  uint32_t channel_bytes;
  uint32_t sequence_bytes;  // always 12000
};

// Fills the layout for a frame FOURCC; an unknown FOURCC leaves channels, sequences and channel bytes at
// 0, so every walk visits nothing. Returns the layout.
DVDifLayout* InitDVDifLayout(DVDifLayout* layout, uint32_t fourcc);
// Bytes of a whole frame of this layout.
inline uint64_t DVDifFrameBytes(const DVDifLayout& layout) {
  return uint64_t(layout.channels) * layout.channel_bytes;
}

// One VAUX block (`block` is its index within the sequence, 3 to 5): places min(size, payload) bytes and
// fills the rest of the payload with 0xFF; returns the bytes placed (0 without an ancillary area).
uint32_t InsertAncIntoVAUX(const DVDifLayout* layout, uint8_t* frame, uint32_t channel, uint32_t sequence,
                           uint32_t block, const uint8_t* data, uint32_t size);
// The whole frame, in walk order (sequence, then VAUX block, then channel), until `size` bytes are placed.
uint32_t InsertAncIntoVAUX(const DVDifLayout* layout, uint8_t* frame, const uint8_t* data, uint32_t size);

// The whole frame in walk order: ancillary payloads, or the four data bytes of a closed-caption pack for
// a block without one; never writes more than `maximum` bytes. *count is set to 0. Returns bytes read.
uint32_t ReadAncFromVAUX(const DVDifLayout* layout, const uint8_t* frame, uint32_t maximum, uint8_t* output,
                         uint32_t* count);
// One VAUX block: its payload (up to `maximum`), else the closed-caption pack's four bytes, else 0.
uint32_t ReadAncFromVAUX(const DVDifLayout* layout, const uint8_t* frame, uint32_t channel, uint32_t sequence,
                         uint32_t block, uint8_t* output, uint32_t maximum);
// The whole-frame reader for a frame of `frame_size` bytes: reads nothing (0) unless the frame holds the
// layout's bytes. Codecs and the fuzzer call this one.
uint32_t ReadAncFromVAUXSized(const DVDifLayout* layout, const uint8_t* frame, size_t frame_size,
                              uint32_t maximum, uint8_t* output);

// Geometry of the rebuild: channels x sequences, 0 channels for an unknown FOURCC.
struct DvRebuildGeometry {
  uint32_t channels = 0, sequences = 0;
  uint64_t frame_bytes() const { return uint64_t(channels) * sequences * kDifSequenceBytes; }
};
DvRebuildGeometry DvRebuildGeometryFor(uint32_t fourcc);

// Rebuilds whole DIF sequences around `source` (video blocks, each sequence optionally preceded by its
// header section and with audio blocks between the video runs). Returns the bytes written (channels x
// sequences x 12000), or 0 without writing anything when the FOURCC is unknown, the destination is
// smaller than that, the source ends before the walk does, or an SD source lacks its header sections.
// Never reads more than `source_size` bytes.
uint64_t DvInsertDifBlocks(uint8_t* destination, size_t destination_size, const uint8_t* source,
                           size_t source_size, uint32_t fourcc);
