// Alpha coding of the encoder: which sources give alpha and how it is read, coded once per frame before
// the colour data with the run-and-difference code, and whether every coded sample was opaque.
#pragma once
#include <cstdint>

namespace mv::prores {

// Codes `lines` rows of `valid` alpha samples (the row's pixels inside the picture) followed, in each row,
// by `pad` repeats of the row's last sample (the slice's columns beyond the picture edge). Returns the
// bytes written (at most `capacity`) and sets *opaque to whether every sample was the maximum.
using AlphaReader = int32_t (*)(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity,
                                int32_t valid, int32_t pad, int32_t lines, bool* opaque);

struct AlphaReaderInfo {
  uint32_t alphaType = 0;        // 0 none, 1 eight-bit, 2 sixteen-bit
  int32_t bytesPerMacroblock = 0;  // the slice's alpha capacity per macroblock: 512 or 768
  AlphaReader reader = nullptr;
  int32_t pixelBytes = 0;
};

// The reader for a source; alpha type 0 when the flag is clear or the source has no alpha.
AlphaReaderInfo SelectAlphaReader(bool alphaFlag, uint32_t fourcc);

int32_t AlphaReader8(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                     int32_t pad, int32_t lines, bool* opaque);
int32_t AlphaReader8At3(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                        int32_t pad, int32_t lines, bool* opaque);
int32_t AlphaReader16Y416(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                          int32_t pad, int32_t lines, bool* opaque);
int32_t AlphaReader16B64(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                         int32_t pad, int32_t lines, bool* opaque);
int32_t AlphaReaderFloat(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                         int32_t pad, int32_t lines, bool* opaque);

}  // namespace mv::prores
