// The IPP layer's CFA-to-RGB conversion (the library's quick demosaic, 16- and 8-bit): one pass, green
// at red and blue sites from the pair across the smaller gradient, the other colours from means of the
// neighbouring pairs and diagonals; edge pixels from the neighbours that exist (the pair along the edge,
// else the inward neighbours; corners from their 2 x 2 block). The same picture the OpenCL
// development's single-pass kernels compute.
#pragma once
#include <cstdint>

// Mosaic (width x height samples, rows src_pitch bytes apart) to R, G, B pixels (rows dst_pitch bytes
// apart). pattern_index: 0 BGGR, 1 RGGB, 2 GBRG, 3 GRBG (others BGGR). Returns 0, or -1 for a null
// buffer, a size below 1 or a pitch too small for a row.
int mvCfaToRgb16u(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int height,
                  uint32_t pattern_index);
int mvCfaToRgb8u(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int width, int height,
                 uint32_t pattern_index);
// The same with the row code of a given processor level (platform/cpu.h flags; tests compare levels).
int mvCfaToRgb16uLevel(uint32_t cpu_flags, const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width,
                       int height, uint32_t pattern_index);
int mvCfaToRgb8uLevel(uint32_t cpu_flags, const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int width,
                      int height, uint32_t pattern_index);
