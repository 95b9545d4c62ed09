// Dequantisation and inverse DCT of coefficient blocks, at full size and at the reduced sizes of the
// decode modes. Samples come out at a precision class p: the orthonormal inverse transform of the
// dequantised coefficients (which is the 12-bit sample centred on zero) times 2^(p - 12), rounded to
// nearest (ties to even) and saturated to 16 bits. The arithmetic is single precision, in one fixed
// order, so every form gives the same bits; callers run it under round-to-nearest (RoundToNearestScope).
#pragma once
#include <cstdint>

namespace mv::prores {

// Full size: 64 coefficient levels and 64 weights (weight x quantiser scale, at most 32767), both in the
// raster order of the 8 x 8 block, to 64 samples.
using InverseTransform8x8 = void (*)(const int16_t* levels, const int16_t* weights, int16_t* out, int precision);

struct InverseTransformDsp {
  InverseTransform8x8 full = nullptr;
};
InverseTransformDsp BuildInverseTransformDsp(uint32_t cpuFlags);
const InverseTransformDsp& ActiveInverseTransformDsp();
void InitInverseTransformSse2(InverseTransformDsp* dsp);
void InitInverseTransformAvx2(InverseTransformDsp* dsp);

// The full-size transform of a block whose only non-zero coefficient is the DC: every one of its 64
// samples is this value (the same bits as the full transform gives).
int16_t InverseTransformDcOnly(int16_t level, int16_t weight, int precision);

// Reduced size: the kept (8 >> hshift) x (8 >> vshift) low-frequency coefficients, row by row, to a block
// of that many samples (the box-reduced picture, as far as the kept coefficients describe it). `weights`
// are the 64 full-size weights in raster order. hshift, vshift 0..3; (0, 0) is the full transform.
void InverseTransformReduced(const int16_t* levels, const int16_t* weights, int hshift, int vshift, int16_t* out,
                             int precision);

}  // namespace mv::prores
