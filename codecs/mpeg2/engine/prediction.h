// Prediction and distortion kernels: residuals against one or two references, reconstruction,
// half-sample interpolation, sums of absolute and squared differences, block variance. Samples are 8-bit,
// residuals int16; every stride is in bytes. Half-sample mode: bit 8 horizontal, bit 4 vertical; r is
// subtracted from each interpolation's rounding term. Blocks are N x N, N = 16 or 8.
#pragma once
#include <cstdint>

namespace mv::mpeg2 {

using InterpolateKernel = void (*)(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t n,
                                   int32_t mode, int32_t r);
using PredictResidualKernel = void (*)(const uint8_t* source, int32_t sourceStride, const uint8_t* reference,
                                       int32_t referenceStride, int16_t* residual, int32_t residualStride,
                                       int16_t* prediction, int32_t predictionStride, int32_t n, int32_t mode, int32_t r);
using PredictResidualBiKernel = void (*)(const uint8_t* source, int32_t sourceStride, const uint8_t* forward,
                                         int32_t forwardStride, int32_t forwardMode, const uint8_t* backward,
                                         int32_t backwardStride, int32_t backwardMode, int16_t* residual,
                                         int32_t residualStride, int32_t n, int32_t r);
using ReconstructKernel = void (*)(const uint8_t* prediction, int32_t predictionStride, const int16_t* residual,
                                   int32_t residualStride, uint8_t* destination, int32_t destinationStride, int32_t n,
                                   int32_t mode, int32_t r);
using Distortion16Kernel = uint32_t (*)(const uint8_t* source, int32_t sourceStride, const uint8_t* reference,
                                        int32_t referenceStride, int32_t mode);
using DistortionBi16Kernel = uint32_t (*)(const uint8_t* source, int32_t sourceStride, const uint8_t* forward,
                                          int32_t forwardStride, int32_t forwardMode, const uint8_t* backward,
                                          int32_t backwardStride, int32_t backwardMode);
using MeanVariance8Kernel = void (*)(const uint8_t* block, int32_t stride, uint32_t* variance, uint32_t* mean);
using Variance16Kernel = uint32_t (*)(const uint8_t* block, int32_t stride);
// SADs of one 16x16 source block against four whole-sample reference blocks (the probes of one search step).
using Sad16x4Kernel = void (*)(const uint8_t* source, int32_t sourceStride, const uint8_t* const references[4],
                               int32_t referenceStride, uint32_t sads[4]);

// One slot for each kernel operation, so callers need not know which instruction set is in use.
// The null defaults mean a table must go through InitMpgPredictionDsp before any slot is called.
struct MpgPredictionDsp {
  // Output is packed with stride n, so this kernel takes no destination stride.
  InterpolateKernel interpolate = nullptr;
  // The only residual slot that can also hand out the prediction itself; the bidirectional one
  // returns just the residual.
  PredictResidualKernel predictResidual = nullptr;
  PredictResidualBiKernel predictResidualBi = nullptr;
  // Takes a single prediction block. A mode other than 0 interpolates it first, as the residual
  // kernel does, so both sides of the coding loop see the same samples.
  ReconstructKernel reconstruct = nullptr;
  // Shares its signature with sse16, so the compiler cannot catch the two being swapped in an
  // assignment.
  Distortion16Kernel sad16 = nullptr;
  Distortion16Kernel sse16 = nullptr;
  DistortionBi16Kernel sseBi16 = nullptr;
  // Takes 8x8 blocks and writes variance before mean; the variance is a sum over 64 samples, not
  // an average.
  MeanVariance8Kernel meanVariance8 = nullptr;
  Variance16Kernel variance16 = nullptr;
  // Has no mode parameter: the four candidates are whole-sample positions in planes of one common
  // stride.
  Sad16x4Kernel sad16x4 = nullptr;
};
// Overwrites the whole table according to the flags passed in, not those of the running machine.
// The caller must therefore pass only flags the CPU supports if the kernels are to be run.
void InitMpgPredictionDsp(MpgPredictionDsp* dsp, uint32_t cpuFlags);
// Builds the table on first use and returns the same object afterwards, so the reference stays
// valid for later calls.
const MpgPredictionDsp& GetMpgPredictionDsp();

// The engine's entry points (dispatch through GetMpgPredictionDsp).
void InterpolateBlock(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t n, int32_t mode,
                      int32_t r);
// Same as InterpolateBlock with n 16; the destination needs 256 bytes.
void InterpolateBlock16(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t mode, int32_t r);
// The prediction pointer may be null in the C++ kernel when only the residual is wanted. Both
// int16 outputs have byte strides, so packed rows of 16 values use 32.
int PredictResidual16(const uint8_t* source, int32_t sourceStride, const uint8_t* reference, int32_t referenceStride,
                      int16_t* residual, int32_t residualStride, int16_t* prediction, int32_t predictionStride,
                      int32_t mode, int32_t r);
// For 8x8 blocks; a packed int16 row is 16 bytes.
int PredictResidual8(const uint8_t* source, int32_t sourceStride, const uint8_t* reference, int32_t referenceStride,
                     int16_t* residual, int32_t residualStride, int16_t* prediction, int32_t predictionStride,
                     int32_t mode, int32_t r);
// Each reference has its own stride and mode, so one can sit on a whole sample while the other is
// interpolated. The single r applies to both interpolations.
int PredictResidualBi16(const uint8_t* source, int32_t sourceStride, const uint8_t* forward, int32_t forwardStride,
                        int32_t forwardMode, const uint8_t* backward, int32_t backwardStride, int32_t backwardMode,
                        int16_t* residual, int32_t residualStride, int32_t r);
int PredictResidualBi8(const uint8_t* source, int32_t sourceStride, const uint8_t* forward, int32_t forwardStride,
                       int32_t forwardMode, const uint8_t* backward, int32_t backwardStride, int32_t backwardMode,
                       int16_t* residual, int32_t residualStride, int32_t r);
// Expects the prediction as 8-bit reference samples, not the int16 prediction that
// PredictResidual16 can output.
int ReconstructBlock16(const uint8_t* prediction, int32_t predictionStride, const int16_t* residual,
                       int32_t residualStride, uint8_t* destination, int32_t destinationStride, int32_t mode, int32_t r);
int ReconstructBlock8(const uint8_t* prediction, int32_t predictionStride, const int16_t* residual,
                      int32_t residualStride, uint8_t* destination, int32_t destinationStride, int32_t mode, int32_t r);
// The result pointer comes before the mode here, while Sse16x16 takes them the other way round.
int Sad16x16(const uint8_t* source, int32_t sourceStride, const uint8_t* reference, int32_t referenceStride,
             uint32_t* result, int32_t mode);
int Sse16x16(const uint8_t* source, int32_t sourceStride, const uint8_t* reference, int32_t referenceStride,
             int32_t mode, uint32_t* result);
// Takes no r: the C++ kernel interpolates both references with r 0, so the measured error matches
// a residual made with r 0.
int SseBi16x16(const uint8_t* source, int32_t sourceStride, const uint8_t* forward, int32_t forwardStride,
               int32_t forwardMode, const uint8_t* backward, int32_t backwardStride, int32_t backwardMode,
               uint32_t* result);
// Outputs the truncated mean and the total squared deviation; divide the latter by 64 for a
// per-sample variance.
int BlockMeanVariance8x8(const uint8_t* block, int32_t stride, uint32_t* variance, uint32_t* mean);
// Total squared deviation over 256 samples, directly comparable with the result of Sse16x16.
int Variance16x16(const uint8_t* block, int32_t stride, uint32_t* result);

// References and SSE2 forms.
void InterpolateBlockC(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
// The C++ forms are declared here so that they can be called directly, bypassing the table.
// Parameter order follows the kernel types above.
void PredictResidualC(const uint8_t*, int32_t, const uint8_t*, int32_t, int16_t*, int32_t, int16_t*, int32_t, int32_t,
                      int32_t, int32_t);
void PredictResidualBiC(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                        int16_t*, int32_t, int32_t, int32_t);
void ReconstructBlockC(const uint8_t*, int32_t, const int16_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t);
uint32_t Sad16x16C(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
uint32_t Sse16x16C(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
uint32_t SseBi16x16C(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t);
void BlockMeanVariance8x8C(const uint8_t*, int32_t, uint32_t*, uint32_t*);
uint32_t Variance16x16C(const uint8_t*, int32_t);
void Sad16x16x4C(const uint8_t*, int32_t, const uint8_t* const[4], int32_t, uint32_t[4]);

// Each SSE2 form has the signature of its C++ counterpart, which lets InitMpgPredictionDsp swap
// one for the other slot by slot.
void InterpolateBlockSse2(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
void PredictResidualSse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int16_t*, int32_t, int16_t*, int32_t,
                         int32_t, int32_t, int32_t);
void PredictResidualBiSse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                           int16_t*, int32_t, int32_t, int32_t);
void ReconstructBlockSse2(const uint8_t*, int32_t, const int16_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t,
                          int32_t);
uint32_t Sad16x16Sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
uint32_t Sse16x16Sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
uint32_t SseBi16x16Sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t);
void BlockMeanVariance8x8Sse2(const uint8_t*, int32_t, uint32_t*, uint32_t*);
uint32_t Variance16x16Sse2(const uint8_t*, int32_t);
void Sad16x16x4Sse2(const uint8_t*, int32_t, const uint8_t* const[4], int32_t, uint32_t[4]);

// AVX2 forms exist for the two SAD kernels only. Calling them directly skips the CPU check that
// InitMpgPredictionDsp makes.
uint32_t Sad16x16Avx2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t);
void Sad16x16x4Avx2(const uint8_t*, int32_t, const uint8_t* const[4], int32_t, uint32_t[4]);

}  // namespace mv::mpeg2
