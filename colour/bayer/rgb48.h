// Internal 48-bit RGB to half-float converters of the Bayer development (R, G, B order, in place
// allowed). The exported 8- and 16-bit packers are in mirovane/bayer.h.
#pragma once
#include <cstdint>

// (v - offset) / range of video range (offset 64, range 876 when the maximum code is at most 1024, else
// 256 and 3504), then the wide-gamut matrix, stored as half floats.
uint32_t RGB48ToHalfMatrix(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint64_t pitch,
                           float maximum_code);
// The log curve of v / maximum code to linear, then its own matrix, stored as half floats.
uint32_t BayerLogToHalf(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint64_t pitch,
                        float maximum_code);
// Canon Log sources: a cubic colour polynomial, the inverse Canon Log curve, the matrix of
// RGB48ToHalfMatrix, half floats.
uint32_t RGB48CanonLogToHalf(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height);

// The single-pixel steps, for tests that recompute them.
float BayerLogToLinear(uint16_t v, float maximum_code);
