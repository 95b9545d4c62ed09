/*
 * Builds eighteen coefficient sets at compile time, one for each pairing of input scale, output
 * full scale and matrix, and hands out references into that static table. A lookup does no
 * coefficient arithmetic, and its reference stays valid while the program runs.
 */
#include "prores/pixel/decode/rgb_matrix.h"

namespace mv::prores {
namespace {

struct MatrixWeights {
  double kr, kb;
};
// Rows stand in RgbMatrix order, since the enum value is the index.
constexpr MatrixWeights kWeights[3] = {{0.299, 0.114}, {0.2126, 0.0722}, {0.2627, 0.0593}};

constexpr RgbCoefficients Scale(MatrixWeights w, double fullScale, double lumaRange, double chromaRange) {
  const double kg = 1.0 - w.kr - w.kb;
  const double crToR = 2.0 * (1.0 - w.kr);
  const double cbToB = 2.0 * (1.0 - w.kb);
  const double crToG = -2.0 * (1.0 - w.kr) * w.kr / kg;
  const double cbToG = -2.0 * (1.0 - w.kb) * w.kb / kg;
  // Values follow the field order of RgbCoefficients, cbToG before crToG. With 8-bit output from
  // "v216", white lies 56064 above black and 56064 * (255 / 56064) gives 255.
  return {static_cast<float>(fullScale / lumaRange), static_cast<float>(fullScale * crToR / chromaRange),
          static_cast<float>(fullScale * cbToG / chromaRange), static_cast<float>(fullScale * crToG / chromaRange),
          static_cast<float>(fullScale * cbToB / chromaRange)};
}

struct CoefficientTable {
  RgbCoefficients sets[2][3][3];  // [input scale][full scale][matrix]
};

constexpr CoefficientTable BuildTable() {
  CoefficientTable t{};
  // Both range arrays follow YCbCrInputScale order and kFullScale follows RgbFullScale order.
  constexpr double kLumaRange[2] = {56064.0, 7008.0};
  constexpr double kChromaRange[2] = {57344.0, 7168.0};
  constexpr double kFullScale[3] = {255.0, 1023.0, 65535.0};
  for (int input = 0; input < 2; ++input)
    for (int s = 0; s < 3; ++s)
      for (int m = 0; m < 3; ++m) t.sets[input][s][m] = Scale(kWeights[m], kFullScale[s], kLumaRange[input], kChromaRange[input]);
  return t;
}

// Rounded once from double at compile time, so every build holds the same float32 bits.
constexpr CoefficientTable kTable = BuildTable();

}  // namespace

const RgbCoefficients& RgbCoefficientsFor(YCbCrInputScale input, RgbFullScale output, int32_t matrixCode) {
  return kTable.sets[static_cast<int>(input)][static_cast<int>(output)][static_cast<int>(RgbMatrixForCode(matrixCode))];
}

}  // namespace mv::prores
