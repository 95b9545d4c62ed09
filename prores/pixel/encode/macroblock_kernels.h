// Scalar reference macroblock kernels (signature and sample scale in encoder_input.h). The 8-bit
// A Y' Cb Cr kernels ("y408", "r408") and the 10/16-bit RGB kernels of 4:4:4 pictures carry their own
// names; the others are the loaders of the Y'CbCr and 8-bit/10-bit RGB sources.
#pragma once
#include <cstdint>

#include "prores/pixel/encode/encoder_input.h"

namespace mv::prores {

void Load2vuyMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadYuvsMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadV216Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadV408Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadV408Macroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_y408_422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_y408_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_r408_422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_r408_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadY416Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadY416Macroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadR4flMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadR4flMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadArgbMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadArgbMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadR10kMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_r210_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_n302_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadB64aMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_b64a_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void LoadB64vMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);
void MacroblockKernel_b64v_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);

// Fills kernels[kMacroblockKernelCount] with the references above.
void InitMacroblockKernelsScalar(MacroblockKernel* kernels);
// Overwrites the entries that have an SSE2 form.
void InitMacroblockKernelsSse2(MacroblockKernel* kernels);

}  // namespace mv::prores
