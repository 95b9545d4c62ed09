// The caption library's update of a caption block before it is attached to a frame.
#pragma once
#include <cstdint>

// Caption block kinds.
constexpr uint32_t kCaptionPairField1 = 0x100;   // one cc pair of field 1
constexpr uint32_t kCaptionPairField2 = 0x200;   // one cc pair of field 2
constexpr uint32_t kCaptionCdp = 0x1000;         // a caption distribution packet behind a 4-byte prefix

// For a caption distribution packet (data: 4 prefix bytes, 0x61 0x01 and a count byte, then the packet
// from 0x96 0x69 to its checksum byte, `length` bytes in all) writes the sequence counter into the
// packet's header and footer and sets the checksum so the packet's bytes sum to 0 modulo 256. Other kinds
// pass unchanged, as do packets whose length does not hold a header and footer. Returns the length.
uint32_t kqccUpdateCC(uint8_t* data, uint32_t kind, uint32_t length, uint16_t sequence);
