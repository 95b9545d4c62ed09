// Block kernels: forward DCT of 8-bit samples or 16-bit residuals, intra and non-intra quantisers,
// inverse quantisers with mismatch control, inverse DCT to pixels or residuals. A block is 64 int16 values
// in raster order (index 8v + u).
//
// The forward DCT is a 16-bit scaled transform (rounding multiplies (x * C + 2^14) >> 15) with a 32-bit
// post-scale; the inverse DCT is a 32-bit integer transform whose row results are truncated to 16 bits
// and whose outputs are clipped to -256..255. Every SIMD form gives the reference's bits.
#pragma once
#include <cstdint>

namespace mv::mpeg2 {

// entry 8v + u = floor(32768 / (8 a[v] a[u]) + 0.5); built once, on first use.
const int32_t* FdctPostScale();

using FdctPixelsKernel = void (*)(const uint8_t* source, int32_t strideBytes, int16_t* out);
using FdctResidualKernel = void (*)(const int16_t* source, int32_t strideBytes, int16_t* out);
using IdctPixelsKernel = void (*)(const int16_t* block, uint8_t* destination, int32_t strideBytes);
using IdctResidualKernel = void (*)(const int16_t* block, int16_t* destination, int32_t strideBytes);
using QuantiseKernel = void (*)(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);

struct MpgTransformDsp {
  FdctPixelsKernel forwardDctPixels = nullptr;
  FdctResidualKernel forwardDctResidual = nullptr;
  IdctPixelsKernel idctToPixels = nullptr;
  IdctResidualKernel idctToResidual = nullptr;
  QuantiseKernel quantiseIntra = nullptr;
  QuantiseKernel quantiseInter = nullptr;
};
void InitMpgTransformDsp(MpgTransformDsp* dsp, uint32_t cpuFlags);
const MpgTransformDsp& GetMpgTransformDsp();

// The engine's entry points (dispatch through GetMpgTransformDsp). Each returns 0.
int ForwardDctPixels(const uint8_t* source, int32_t strideBytes, int16_t* out);
int ForwardDctResidual(const int16_t* source, int32_t strideBytes, int16_t* out);
int IdctToPixels(const int16_t* block, uint8_t* destination, int32_t strideBytes);
int IdctToResidual(const int16_t* block, int16_t* destination, int32_t strideBytes);

// Quantisers (in place; reciprocals null = flat weight 16): levels rounded half away from zero (intra, AC
// only) or truncated (non-intra, all 64), clamped to -2047..2047; *nonZero receives the count of nonzero
// levels. Inverse quantisers: saturated to -2048..2047, then mismatch control on B[63]. Each returns 0.
int QuantiseIntra(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
int QuantiseInter(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
int DequantiseIntra(int16_t* block, uint32_t quantiserScale, const int16_t* weights);
int DequantiseInter(int16_t* block, uint32_t quantiserScale, const int16_t* weights);

// References and SIMD forms.
void ForwardDctPixelsC(const uint8_t* source, int32_t strideBytes, int16_t* out);
void ForwardDctResidualC(const int16_t* source, int32_t strideBytes, int16_t* out);
void IdctToPixelsC(const int16_t* block, uint8_t* destination, int32_t strideBytes);
void IdctToResidualC(const int16_t* block, int16_t* destination, int32_t strideBytes);
void ForwardDctPixelsSse2(const uint8_t* source, int32_t strideBytes, int16_t* out);
void ForwardDctResidualSse2(const int16_t* source, int32_t strideBytes, int16_t* out);
void ForwardDctPixelsSsse3(const uint8_t* source, int32_t strideBytes, int16_t* out);
void ForwardDctResidualSsse3(const int16_t* source, int32_t strideBytes, int16_t* out);
void IdctToPixelsSse2(const int16_t* block, uint8_t* destination, int32_t strideBytes);
void IdctToResidualSse2(const int16_t* block, int16_t* destination, int32_t strideBytes);
// The quantisers compute in double precision per coefficient in every form (two lanes per vector in SSE2),
// so the levels are the same bit for bit.
void QuantiseIntraC(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
void QuantiseInterC(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
void QuantiseIntraSse2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
void QuantiseInterSse2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
void QuantiseIntraAvx2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);
void QuantiseInterAvx2(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero);

}  // namespace mv::mpeg2
