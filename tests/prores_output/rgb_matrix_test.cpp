// The decoder's Y'CbCr to RGB coefficient sets, bit for bit, and the choice of matrix by code.
#include <gtest/gtest.h>

#include <bit>

#include "prores/pixel/decode/rgb_matrix.h"

namespace mv::prores {
namespace {

// Looks up float coefficients by input scale, RGB full scale and matrix code, and compares their
// raw bit patterns with a constant table that crosses two inputs, three scales and the codes 1, 6
// and 9. A second test takes a few of the same sets as decimals, with a small tolerance. A third
// checks how a code picks a matrix, without looking at coefficients. The tests share only the
// read-only table, so their order does not matter.
struct ExpectedSet {
  YCbCrInputScale input;
  RgbFullScale scale;
  int32_t code;
  // The order must match the array built in the bit-for-bit test. The two green terms have the
  // sign bit set because chroma is subtracted from green. Going from kV216 to kSamples13
  // multiplies by 8, which adds 3 to the exponent and keeps the mantissa: 0x3B950A85 becomes
  // 0x3D150A85.
  uint32_t bits[5];  // luma scale, Cr->R, Cb->G, Cr->G, Cb->B
};

// float32 patterns of the rule S / LR and S x c / CR, each rounded once from double.
const ExpectedSet kSets[] = {
    {YCbCrInputScale::kV216, RgbFullScale::k8Bit, 6, {0x3B950A85, 0x3BCC4A9B, 0xBAC89511, 0xBB501EA6, 0x3C011A55}},
    {YCbCrInputScale::kV216, RgbFullScale::k10Bit, 6, {0x3C957ABD, 0x3CCCE46D, 0xBBC92C18, 0xBC50BB5A, 0x3D017B8A}},
    {YCbCrInputScale::kV216, RgbFullScale::k16Bit, 6, {0x3F959F90, 0x3FCD16E6, 0xBEC95DA6, 0xBF50EEC4, 0x40019B6F}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k8Bit, 6, {0x3D150A85, 0x3D4C4A9B, 0xBC489511, 0xBCD01EA6, 0x3D811A55}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k10Bit, 6, {0x3E157ABD, 0x3E4CE46D, 0xBD492C18, 0xBDD0BB5A, 0x3E817B8A}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k16Bit, 6, {0x41159F90, 0x414D16E6, 0xC0495DA6, 0xC0D0EEC4, 0x41819B6F}},
    {YCbCrInputScale::kV216, RgbFullScale::k8Bit, 1, {0x3B950A85, 0x3BE5788A, 0xBA5A5DD8, 0xBB086CBF, 0x3C073197}},
    {YCbCrInputScale::kV216, RgbFullScale::k10Bit, 1, {0x3C957ABD, 0x3CE62551, 0xBB5B0243, 0xBC08D377, 0x3D079762}},
    {YCbCrInputScale::kV216, RgbFullScale::k16Bit, 1, {0x3F959F90, 0x3FE65E03, 0xBE5B3836, 0xBF08F52C, 0x4007B8C9}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k8Bit, 1, {0x3D150A85, 0x3D65788A, 0xBBDA5DD8, 0xBC886CBF, 0x3D873197}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k10Bit, 1, {0x3E157ABD, 0x3E662551, 0xBCDB0243, 0xBD88D377, 0x3E879762}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k16Bit, 1, {0x41159F90, 0x41665E03, 0xBFDB3836, 0xC088F52C, 0x4187B8C9}},
    {YCbCrInputScale::kV216, RgbFullScale::k8Bit, 9, {0x3B950A85, 0x3BD6DECB, 0xBA3FD26A, 0xBB268235, 0x3C0912CC}},
    {YCbCrInputScale::kV216, RgbFullScale::k10Bit, 9, {0x3C957ABD, 0x3CD78094, 0xBB4062D8, 0xBC26FF94, 0x3D097A02}},
    {YCbCrInputScale::kV216, RgbFullScale::k16Bit, 9, {0x3F959F90, 0x3FD7B5AA, 0xBE40923C, 0xBF2728B7, 0x40099BDF}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k8Bit, 9, {0x3D150A85, 0x3D56DECB, 0xBBBFD26A, 0xBCA68235, 0x3D8912CC}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k10Bit, 9, {0x3E157ABD, 0x3E578094, 0xBCC062D8, 0xBDA6FF94, 0x3E897A02}},
    {YCbCrInputScale::kSamples13, RgbFullScale::k16Bit, 9, {0x41159F90, 0x4157B5AA, 0xBFC0923C, 0xC0A728B7, 0x41899BDF}},
};

// Comparing integers leaves no tolerance and tells +0 from -0, which a float comparison would not.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(RgbMatrix, CoefficientSetsHoldBitForBit) {
  for (const ExpectedSet& e : kSets) {
    const RgbCoefficients& k = RgbCoefficientsFor(e.input, e.scale, e.code);
    const float got[5] = {k.lumaScale, k.crToR, k.cbToG, k.crToG, k.cbToB};
    for (int i = 0; i < 5; ++i) {
      // EXPECT rather than ASSERT lets the loop go on, so one run lists each coefficient that
      // differs.
      EXPECT_EQ(Bits(got[i]), e.bits[i]) << "input " << int(e.input) << " scale " << int(e.scale) << " code "
                                         << e.code << " coefficient " << i;
    }
  }
}

TEST(RgbMatrix, PrintedValues) {
  // The decimal values the format's documentation prints for checking a build.
  const RgbCoefficients& v709 = RgbCoefficientsFor(YCbCrInputScale::kV216, RgbFullScale::k8Bit, 1);
  // EXPECT_FLOAT_EQ accepts 4 units in the last place, enough for a rounded decimal. The value is
  // 255 / (60160 - 4096) = 255 / 56064.
  EXPECT_FLOAT_EQ(v709.lumaScale, 0.0045483732f);
  EXPECT_FLOAT_EQ(v709.crToR, 0.0070028948f);
  const RgbCoefficients& s601 = RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbFullScale::k8Bit, 6);
  EXPECT_FLOAT_EQ(s601.lumaScale, 0.036386985f);
  EXPECT_FLOAT_EQ(s601.crToR, 0.049875837f);
  EXPECT_FLOAT_EQ(s601.cbToG, -0.012242571f);
  EXPECT_FLOAT_EQ(s601.crToG, -0.025405239f);
  EXPECT_FLOAT_EQ(s601.cbToB, 0.063038506f);
  // Luma scale does not depend on the matrix, so code 1 serves here: 65535 / 7008 for 16 bits and
  // 1023 / 7008 for 10 bits.
  EXPECT_FLOAT_EQ(RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbFullScale::k16Bit, 1).lumaScale, 9.3514557f);
  EXPECT_FLOAT_EQ(RgbCoefficientsFor(YCbCrInputScale::kSamples13, RgbFullScale::k10Bit, 1).lumaScale, 0.14597602f);
}

TEST(RgbMatrix, CodeSelectsMatrix) {
  EXPECT_EQ(RgbMatrixForCode(1), RgbMatrix::kBt709);
  EXPECT_EQ(RgbMatrixForCode(9), RgbMatrix::kBt2020);
  // Codes other than 1 and 9 fall back to BT.601, including the neighbours 0, 2 and 10 and a
  // negative one.
  for (int32_t code : {0, 2, 6, 255, -1, 10}) EXPECT_EQ(RgbMatrixForCode(code), RgbMatrix::kBt601) << code;
}

}  // namespace
}  // namespace mv::prores
