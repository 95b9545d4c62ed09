// Scalar references of the stripe routines (signatures in encoder_input.h).
#pragma once
#include <cstdint>

#include "prores/pixel/encode/encoder_input.h"

namespace mv::prores {

// Declares the scalar routines that convert or prefilter a run of source rows, and the two
// functions that put SSE2 forms in their place in an EncoderInputDsp. InitStripePrepSse2 replaces
// the v210ToV216 entry alone, so the scalar entries have to be set before it runs or they would
// undo its work. Row distances are passed in bytes even where the destination pointer is uint16_t,
// so a caller must not scale them by the sample size.
void ConvertV210ToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes, int32_t width,
                       int32_t rows);

// The four prefilters share one signature with byte pointers on both sides, whatever the sample
// type of the format, which lets one function pointer type hold each of them.
void PrefilterChromaY408(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows);
void PrefilterChromaV408(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows);
void PrefilterChromaY416(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows);
void PrefilterChromaR4fl(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows);

// The five RGB converters have identical parameter lists and can stand behind one pointer type; a
// parameter changed in one has to change in the others.
void ConvertArgbRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table);
void ConvertR10kRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table);
void ConvertR210RowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table);
void ConvertB64aRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table);
void ConvertB64vRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table);

// SSE2 forms of the stripe routines that have one; overwrite the scalar entries of `dsp`.
void InitStripePrepSse2(EncoderInputDsp* dsp);
// SSE2 forms of the RGB 4:4:4 macroblock kernels and stripe routines (rgb_input_sse2.cpp).
void InitRgbInputSse2(MacroblockKernel* kernels, EncoderInputDsp* dsp);

}  // namespace mv::prores
