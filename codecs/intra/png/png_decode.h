// Decoding one PNG file into a host frame: the part of CPNGCodec that reads outside data (fuzzed on its own).
#pragma once
#include <cstddef>
#include <cstdint>

#include "mirovane/frame.h"

// Decodes the PNG in data[0..size) into dst as 32-bit B, G, R, A pixels of the picture's own size, rows
// top-down as the file stores them, growing a frame-heap destination when it is too small. Returns 0, the
// decoder's non-zero error code, or 0xFFFFFFFF when the destination cannot hold the picture; nothing is
// written to the destination on failure.
uint32_t DecodePngIntoFrame(const uint8_t* data, size_t size, DFRAME* dst);
