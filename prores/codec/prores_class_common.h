// What the two ProRes-format codec classes share: their formats, the flag bits every conversion leaves,
// and moving a frame's user-data trailer into a decoded frame's metadata.
#pragma once
#include <cstdint>

#include "framework/codec.h"

// "apch", "apcn", "apcs", "apco", "ap4h", "ap4x" with their names, in listing order.
extern const CodecListEntry kProResFormats[6];

bool IsProResCodecFourcc(uint32_t fourcc);

// Sets 0x10020000 and clears 0x20010000 in the frame's flags, as every codec does after a conversion.
void SetConvertedFlags(DFRAME* frame);

// Copies the metadata record of the compressed frame's trailer into the frame's metadata block; returns
// its size (0 when the frame has none).
uint32_t TakeTrailerIntoMetadata(const DFRAME* compressed, DFRAME* frame);
