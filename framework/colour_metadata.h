// Colour description carried by frames: the colour block of a frame header, and the colour codes inside
// compressed frames (the ProRes-format frame header, the MPEG-2 sequence display extension). Formats whose
// colour lives in parameter sets (H.264, HEVC, XAVC, Dolby Vision) are read and written through hooks that
// the parameter-set layer installs.
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

// Copies each valid group of `from` into `into` and ORs its validity bits in, with flag bits 0, 24, 28.
void mvColourMerge(DFRAME_COLOUR* into, const DFRAME_COLOUR& from);
// Makes the transfer and HDR-transfer groups agree (see the rule in the implementation).
void mvColourNormalise(DFRAME_COLOUR* colour);
void mvColourClear(DFRAME_COLOUR* colour);

// Reads the colour description of compressed data of the codec's FOURCC into `out` (its groups are
// added, nothing else changes). Returns whether anything was found.
bool mvReadCompressedColour(uint32_t fourcc, const uint8_t* data, uint32_t length, DFRAME_COLOUR* out);
// Writes the valid groups of `colour` into the compressed frame in place, never past `length` bytes (the
// data the frame holds, already bounded by its buffer). On failure the data is left as it was.
bool mvWriteCompressedColour(uint32_t fourcc, uint8_t* data, uint32_t length, const DFRAME_COLOUR& colour);

// The parameter-set layer's readers and writers for H.264, HEVC, XAVC, AVC-Intra and Dolby Vision.
struct MvParameterSetColourHooks {
  bool (*read)(uint32_t fourcc, const uint8_t* data, uint32_t length, DFRAME_COLOUR* out);
  // Rewrites the frame's parameter sets; may change the data length within the buffer.
  bool (*write)(uint32_t fourcc, DFRAME* frame, const DFRAME_COLOUR& colour);
};
void mvSetParameterSetColourHooks(const MvParameterSetColourHooks* hooks);
// Writes the colour of a compressed frame after an encode (only for an I picture with data).
void mvWriteFrameColour(uint32_t fourcc, DFRAME* frame);
