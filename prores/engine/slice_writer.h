// The slice coder of the encoder: CountSlice measures a quantised slice (bits per component and the
// statistics the rate control extrapolates from), CodeSlice writes it under per-component byte limits.
// Both code the components with the same entropy code, so CountSlice's sizes are CodeSlice's sizes.
#pragma once
#include <cstdint>

#include "prores/engine/encoder_slice.h"

namespace mv::prores {

// The shape of the slices of one picture.
struct SliceCodingShape {
  const uint8_t* scan = nullptr;  // progressive or interlaced scan: scan index -> raster position
  int32_t blocksPerMacroblock = 8;
  int32_t sliceHeaderBytes = 6;   // 8 when the frame carries alpha (and the header the Cr size)
};

// Bytes a component may take; CodeSlice writes the DC codes of a component whatever its limit, so that
// only AC data is ever cut.
struct SliceByteLimits {
  int32_t y = 0, cb = 0, cr = 0;
};

// Measures `quantised` (all luma blocks, then the chroma blocks Cb, Cr alternating, each block in raster
// order) at `quantIndex`: sets the slice's component bytes, coded size and statistics.
void CountSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex);

// Writes the slice header and components into `out` (`capacity` bytes) and returns the coded size. With
// `limits` null the components share 65541 - alpha bytes - header bytes (half to Y, a quarter each to Cb
// and Cr, what one leaves passing on to the next), which keeps a slice and its alpha below 65536 bytes.
// Sets the slice's component bytes, coded size and statistics.
int32_t CodeSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex,
                  const SliceByteLimits* limits, uint8_t* out, int32_t capacity);

// The same on a slice held as scan grids (encoder_slice.h), the encoder's own layout: `shape.scan` is not
// read, the grids being in scan order already.
void CountSliceGrid(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* grids, int32_t quantIndex);
int32_t CodeSliceGrid(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* grids, int32_t quantIndex,
                      const SliceByteLimits* limits, uint8_t* out, int32_t capacity);

// Largest coded slice CodeSlice writes (header and components), the capacity its scratch needs.
inline constexpr int32_t kMaxCodedSliceBytes = 65541 + 8;

}  // namespace mv::prores
