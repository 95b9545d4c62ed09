// Y'CbCr to R'G'B' coefficients of the decoder's RGB outputs.
//
// A frame's colour-matrix code picks BT.709 (1), BT.2020 (9) or BT.601 (any other value). The textbook
// coefficients come from Kr and Kb in double precision and are scaled once to float32 for the converter's
// input scale and output full scale S:
//   luma scale      float32(S / LR)
//   chroma factors  float32(S * c / CR), c = Cr->R 2(1-Kr), Cb->G -2(1-Kb)Kb/Kg, Cr->G -2(1-Kr)Kr/Kg,
//                   Cb->B 2(1-Kb), Kg = 1 - Kr - Kb
// where LR and CR are the units the input's video luma and chroma ranges span.
#pragma once
#include <cstdint>

namespace mv::prores {

enum class RgbMatrix : uint8_t { kBt601, kBt709, kBt2020 };

constexpr RgbMatrix RgbMatrixForCode(int32_t matrixCode) {
  return matrixCode == 1 ? RgbMatrix::kBt709 : matrixCode == 9 ? RgbMatrix::kBt2020 : RgbMatrix::kBt601;
}

enum class YCbCrInputScale : uint8_t {
  // 16-bit "v216" codes: luma less 4096 spans 56064 (219 x 256), chroma less 32768 spans 57344 (224 x 256).
  kV216,
  // Reconstructed samples at precision class 13: luma plus 3584 spans 7008 (876 x 8), chroma 7168.
  kSamples13,
};

struct RgbCoefficients {
  float lumaScale;
  float crToR;
  float cbToG;
  float crToG;
  float cbToB;
};

// Output full scales: 255 (8-bit), 1023 (10-bit), 65535 (16-bit components).
enum class RgbFullScale : uint8_t { k8Bit, k10Bit, k16Bit };

constexpr uint32_t FullScaleValue(RgbFullScale s) {
  return s == RgbFullScale::k8Bit ? 255u : s == RgbFullScale::k10Bit ? 1023u : 65535u;
}

const RgbCoefficients& RgbCoefficientsFor(YCbCrInputScale input, RgbFullScale output, int32_t matrixCode);

}  // namespace mv::prores
