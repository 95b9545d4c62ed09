// Alpha planes as the output kernels read them: the slice's decoded alpha (8- or 16-bit code) written
// as one sample per full-size pixel in the destination's sample form.
//   1 byte, full range   format 32, "BGRA", "r408", "y408"  8-bit a; 16-bit (a * 65281 + 2^23) >> 24
//   1 byte, video range  "v408"                           16 + (219 a + 127) / 255; 16 + ((a * 56065 + 2^23) >> 24)
//   2 bytes (host order) "y416", "b64a", "b64v"             8-bit a * 257; 16-bit a
//   float               "r4fl"                            a / 255 or a / 65535
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

struct AlphaOutput {
  // Decodes the plane (rows x width samples, rows `stride` bytes apart) from the slice's alpha data;
  // returns true when every value was the largest code (opaque).
  bool (*write)(const uint8_t* data, size_t size, int alphaBits, uint8_t* plane, int32_t stride, uint32_t width,
                uint32_t rows) = nullptr;
  // Fills the plane as opaque (a slice without alpha data, or one that could not be read).
  void (*fillOpaque)(uint8_t* plane, int32_t stride, uint32_t width, uint32_t rows) = nullptr;
  uint32_t sampleBytes = 0;
};

// The alpha output for a destination FOURCC; an empty record (write null) for formats without alpha.
AlphaOutput AlphaOutputForFourcc(uint32_t dstFourcc);

}  // namespace mv::prores
