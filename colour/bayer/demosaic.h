// CFA demosaic kernels: one 16-bit Bayer mosaic plane into a 16-bit R, G, B image (three components a
// pixel, rows following each other directly). Single-threaded, no state between calls; each writes the
// whole image and reads and writes nothing outside the plane and the image, at any size down to 1 x 1.
#pragma once
#include <cstdint>

// The frame geometry the kernels read of the development: the unpacked plane's size and the RGB image's
// (negative height: stored bottom-up; the kernels use its magnitude). Both describe one frame size.
struct BayerGeometry {
  uint32_t mosaic_width = 0, mosaic_height = 0;
  int32_t image_width = 0, image_height = 0;
};

// CFA pattern index to pattern word: 0 BGGR (0x16161616), 1 RGGB (0x94949494), 2 GBRG (0x49494949),
// 3 GRBG (0x61616161); any other index selects BGGR.
uint32_t BayerPatternWord(uint32_t index);
// Colour of photosite (row, col) under a pattern word: 0 red, 1 green, 2 blue.
inline int BayerColour(uint32_t pattern, int row, int col) {
  return static_cast<int>(pattern >> ((((row << 1) & 14) + (col & 1)) << 1) & 3);
}

// The four kernels return 0 and have no failure result.
uint32_t BayerInterpolateLinear(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                                const uint32_t* pattern_index);
uint32_t BayerInterpolateVNG(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                             const uint32_t* pattern_index);
uint32_t BayerInterpolatePPG(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                             const uint32_t* pattern_index);
uint32_t BayerInterpolateDirectional(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                                     const uint32_t* pattern_index);
// The shared border step: every pixel within `border` of the image edge takes each missing colour as the
// mean of that colour's photosites in its 3x3 neighbourhood.
void BayerInterpolateBorder(const BayerGeometry* geometry, uint16_t* rgb, uint32_t border, uint32_t components,
                            uint32_t pattern);
