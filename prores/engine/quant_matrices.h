// The encoder's quantisation matrix sets: 8-bit weights in the raster order of the 8x8 block, 255 meaning
// that the coefficient is always dropped (the frame header carries 63 in its place).
#pragma once
#include <cstdint>

namespace mv::prores {

inline constexpr int kQuantMatrixSets = 5;
inline constexpr uint8_t kDroppedWeight = 255;

// Luma and chroma weights of a set 0..4.
const uint8_t* LumaQuantMatrix(int set);
const uint8_t* ChromaQuantMatrix(int set);

}  // namespace mv::prores
