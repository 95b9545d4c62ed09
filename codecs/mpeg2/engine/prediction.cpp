/*
 * Computes motion-compensated residuals, reconstructed blocks and block distortion measures for
 * 16x16 and 8x8 blocks. The plain C++ kernels define the arithmetic, and a table of function
 * pointers, filled once from the CPU flags, selects them or their SIMD counterparts. Engine entry
 * points fetch that table, fix the block size where their name carries one, and forward the call.
 * In the C++ kernels a half-sample reference is first interpolated into a packed block on the
 * stack, so the loops that follow handle whole samples only. The table is the only shared state
 * and is not changed once built.
 */
#include "codecs/mpeg2/engine/prediction.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/cpu.h"

namespace mv::mpeg2 {

namespace {

// Steps in bytes before casting back, because residual strides are byte counts. A packed row of 16
// residuals has stride 32, whereas adding 32 to an int16_t pointer would skip two rows.
inline int16_t* Row16(int16_t* base, int32_t strideBytes, int y) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(y) * strideBytes);
}
inline const int16_t* Row16(const int16_t* base, int32_t strideBytes, int y) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(base) + static_cast<ptrdiff_t>(y) * strideBytes);
}

// A reference with a nonzero mode goes through a work block first.
const uint8_t* Resolve(const uint8_t* reference, int32_t* stride, int32_t n, int32_t mode, int32_t r, uint8_t* work) {
  // Mode 0 hands back the caller's pointer and stride untouched, so no copy is made.
  if (mode == 0) return reference;
  // The interpolated block is packed, so the caller's stride must change to n along with the
  // pointer. The work block needs n * n bytes, which is why callers reserve 256 for the largest
  // size, 16.
  InterpolateBlockC(reference, *stride, work, n, mode, r);
  *stride = n;
  return work;
}

}  // namespace

// Writes an n x n block with stride n. A horizontal half-sample reads column n and a vertical one
// reads row n, so the source must be readable one sample beyond the block in each interpolated
// direction.
void InterpolateBlockC(const uint8_t* s, int32_t ss, uint8_t* d, int32_t n, int32_t mode, int32_t r) {
  const bool h = (mode & 8) != 0, v = (mode & 4) != 0;
  for (int y = 0; y < n; ++y) {
    const uint8_t* a = s + static_cast<ptrdiff_t>(y) * ss;
    const uint8_t* b = a + ss;
    for (int x = 0; x < n; ++x) {
      int value;
      if (h && v) {
        // The four-sample mean rounds with 2 when r is 0 and with 1 when r is 1. For samples 10,
        // 10, 11, 11 the sum is 42, giving 11 and 10 respectively.
        value = (a[x] + a[x + 1] + b[x] + b[x + 1] + 2 - r) >> 2;
      } else if (v) {
        value = (a[x] + b[x] + 1 - r) >> 1;
      } else if (h) {
        // With r 0 a half rounds up, with r 1 it rounds down: 10 and 11 give 11 or 10.
        value = (a[x] + a[x + 1] + 1 - r) >> 1;
      } else {
        value = a[x];
      }
      d[y * n + x] = static_cast<uint8_t>(value);
    }
  }
}

// Subtracts the resolved prediction from the source, giving values from -255 to 255. When pred is
// not null it also receives the prediction widened to int16, at its own byte stride; null skips
// that output.
void PredictResidualC(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int16_t* res, int32_t ress,
                      int16_t* pred, int32_t ps, int32_t n, int32_t mode, int32_t r) {
  uint8_t work[256];
  ref = Resolve(ref, &rs, n, mode, r, work);
  for (int y = 0; y < n; ++y) {
    int16_t* o = Row16(res, ress, y);
    for (int x = 0; x < n; ++x) {
      const uint8_t p = ref[static_cast<ptrdiff_t>(y) * rs + x];
      o[x] = static_cast<int16_t>(src[static_cast<ptrdiff_t>(y) * ss + x] - p);
      if (pred) Row16(pred, ps, y)[x] = p;
    }
  }
}

// Each direction is interpolated on its own, with its own mode, before the two are averaged. That
// is why there are two work blocks.
void PredictResidualBiC(const uint8_t* src, int32_t ss, const uint8_t* fwd, int32_t fs, int32_t fm, const uint8_t* bwd,
                        int32_t bs, int32_t bm, int16_t* res, int32_t ress, int32_t n, int32_t r) {
  uint8_t wf[256], wb[256];
  fwd = Resolve(fwd, &fs, n, fm, r, wf);
  bwd = Resolve(bwd, &bs, n, bm, r, wb);
  for (int y = 0; y < n; ++y) {
    int16_t* o = Row16(res, ress, y);
    for (int x = 0; x < n; ++x) {
      // This average rounds halves up whatever r is; r acts only inside the interpolation. Forward
      // 10 and backward 13 predict 12, so a source sample of 9 leaves -3.
      const int p = (fwd[static_cast<ptrdiff_t>(y) * fs + x] + bwd[static_cast<ptrdiff_t>(y) * bs + x] + 1) >> 1;
      o[x] = static_cast<int16_t>(src[static_cast<ptrdiff_t>(y) * ss + x] - p);
    }
  }
}

// Inverse of the residual step: the same mode and r must be given as for prediction, or the
// residual is added to different samples.
void ReconstructBlockC(const uint8_t* pred, int32_t ps, const int16_t* res, int32_t ress, uint8_t* dst, int32_t ds,
                       int32_t n, int32_t mode, int32_t r) {
  uint8_t work[256];
  pred = Resolve(pred, &ps, n, mode, r, work);
  for (int y = 0; y < n; ++y) {
    const int16_t* in = Row16(res, ress, y);
    for (int x = 0; x < n; ++x) {
      // The sum can leave the 8-bit range, so it is clamped before narrowing: 250 plus 20 stores
      // 255, where a bare cast would wrap to 14.
      dst[static_cast<ptrdiff_t>(y) * ds + x] =
          static_cast<uint8_t>(std::clamp(pred[static_cast<ptrdiff_t>(y) * ps + x] + in[x], 0, 255));
    }
  }
}

// Interpolates with r fixed at 0. The sum is at most 256 * 255 = 65280, and all rows are added
// with no early exit.
uint32_t Sad16x16C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode) {
  uint8_t work[256];
  ref = Resolve(ref, &rs, 16, mode, 0, work);
  uint32_t sum = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) sum += static_cast<uint32_t>(std::abs(src[y * ss + x] - ref[y * rs + x]));
  }
  return sum;
}

// Squaring weights large errors more than the SAD does: one difference of 4 adds 16, four
// differences of 1 add 4. The largest total, 256 * 255 * 255, fits in 32 bits.
uint32_t Sse16x16C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode) {
  uint8_t work[256];
  ref = Resolve(ref, &rs, 16, mode, 0, work);
  uint32_t sum = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int d = src[y * ss + x] - ref[y * rs + x];
      sum += static_cast<uint32_t>(d * d);
    }
  }
  return sum;
}

// Forms the same rounded average as PredictResidualBiC with r 0, but measures the error without
// storing a residual.
uint32_t SseBi16x16C(const uint8_t* src, int32_t ss, const uint8_t* fwd, int32_t fs, int32_t fm, const uint8_t* bwd,
                     int32_t bs, int32_t bm) {
  uint8_t wf[256], wb[256];
  fwd = Resolve(fwd, &fs, 16, fm, 0, wf);
  bwd = Resolve(bwd, &bs, 16, bm, 0, wb);
  uint32_t sum = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int p = (fwd[y * fs + x] + bwd[y * bs + x] + 1) >> 1;
      const int d = src[y * ss + x] - p;
      sum += static_cast<uint32_t>(d * d);
    }
  }
  return sum;
}

// The mean is truncated, and the variance is the total squared deviation, not divided by 64. With
// 32 samples of 10 and 32 of 20, s is 960 and q is 16000: the mean is 15 and the variance 16000 -
// 14400 = 1600.
void BlockMeanVariance8x8C(const uint8_t* block, int32_t stride, uint32_t* variance, uint32_t* mean) {
  uint32_t s = 0, q = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t v = block[y * stride + x];
      s += v;
      q += v * v;
    }
  }
  *mean = s >> 6;
  *variance = q - static_cast<uint32_t>((static_cast<uint64_t>(s) * s) / 64);
}

// Also a total over the block, so it is on the same scale as the 16x16 SSE. Half zeros and half
// twos give 512 - 256 = 256.
uint32_t Variance16x16C(const uint8_t* block, int32_t stride) {
  uint32_t s = 0, q = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t v = block[y * stride + x];
      s += v;
      q += v * v;
    }
  }
  return q - static_cast<uint32_t>((static_cast<uint64_t>(s) * s) / 256);
}

void Sad16x16x4C(const uint8_t* src, int32_t ss, const uint8_t* const refs[4], int32_t rs, uint32_t sads[4]) {
  for (int i = 0; i < 4; ++i) sads[i] = Sad16x16C(src, ss, refs[i], rs, 0);
}

// Fills every slot with a C++ kernel first, then overwrites slots as flags allow, so no pointer
// stays null. Passing 0 as cpuFlags selects the C++ forms throughout.
void InitMpgPredictionDsp(MpgPredictionDsp* dsp, uint32_t cpuFlags) {
  dsp->interpolate = InterpolateBlockC;
  dsp->predictResidual = PredictResidualC;
  dsp->predictResidualBi = PredictResidualBiC;
  dsp->reconstruct = ReconstructBlockC;
  dsp->sad16 = Sad16x16C;
  dsp->sse16 = Sse16x16C;
  dsp->sseBi16 = SseBi16x16C;
  dsp->meanVariance8 = BlockMeanVariance8x8C;
  dsp->variance16 = Variance16x16C;
  dsp->sad16x4 = Sad16x16x4C;
  if (!(cpuFlags & kMvCpuSSE2)) return;
  dsp->interpolate = InterpolateBlockSse2;
  dsp->predictResidual = PredictResidualSse2;
  dsp->predictResidualBi = PredictResidualBiSse2;
  dsp->reconstruct = ReconstructBlockSse2;
  dsp->sad16 = Sad16x16Sse2;
  dsp->sse16 = Sse16x16Sse2;
  dsp->sseBi16 = SseBi16x16Sse2;
  dsp->meanVariance8 = BlockMeanVariance8x8Sse2;
  dsp->variance16 = Variance16x16Sse2;
  dsp->sad16x4 = Sad16x16x4Sse2;
  // AVX2 is considered only when SSE2 is also flagged, and replaces just the two SAD kernels; the
  // other slots keep their SSE2 forms.
  if (!(cpuFlags & kMvCpuAVX2)) return;
  dsp->sad16 = Sad16x16Avx2;
  dsp->sad16x4 = Sad16x16x4Avx2;
}

const MpgPredictionDsp& GetMpgPredictionDsp() {
  // A function-local static is initialised once even when several threads arrive together, so
  // concurrent callers get the same finished table. The CPU flags are read only during that first
  // call.
  static const MpgPredictionDsp dsp = [] {
    MpgPredictionDsp d;
    InitMpgPredictionDsp(&d, mvCpuFlags());
    return d;
  }();
  return dsp;
}

void InterpolateBlock(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t n, int32_t mode,
                      int32_t r) {
  GetMpgPredictionDsp().interpolate(source, sourceStride, destination, n, mode, r);
}
void InterpolateBlock16(const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t mode, int32_t r) {
  GetMpgPredictionDsp().interpolate(source, sourceStride, destination, 16, mode, r);
}
// This and the following wrappers return a constant 0, which carries no information about the
// arguments.
int PredictResidual16(const uint8_t* s, int32_t ss, const uint8_t* ref, int32_t rs, int16_t* res, int32_t ress,
                      int16_t* pred, int32_t ps, int32_t mode, int32_t r) {
  GetMpgPredictionDsp().predictResidual(s, ss, ref, rs, res, ress, pred, ps, 16, mode, r);
  return 0;
}
int PredictResidual8(const uint8_t* s, int32_t ss, const uint8_t* ref, int32_t rs, int16_t* res, int32_t ress,
                     int16_t* pred, int32_t ps, int32_t mode, int32_t r) {
  GetMpgPredictionDsp().predictResidual(s, ss, ref, rs, res, ress, pred, ps, 8, mode, r);
  return 0;
}
int PredictResidualBi16(const uint8_t* s, int32_t ss, const uint8_t* f, int32_t fs, int32_t fm, const uint8_t* b,
                        int32_t bs, int32_t bm, int16_t* res, int32_t ress, int32_t r) {
  GetMpgPredictionDsp().predictResidualBi(s, ss, f, fs, fm, b, bs, bm, res, ress, 16, r);
  return 0;
}
int PredictResidualBi8(const uint8_t* s, int32_t ss, const uint8_t* f, int32_t fs, int32_t fm, const uint8_t* b,
                       int32_t bs, int32_t bm, int16_t* res, int32_t ress, int32_t r) {
  GetMpgPredictionDsp().predictResidualBi(s, ss, f, fs, fm, b, bs, bm, res, ress, 8, r);
  return 0;
}
int ReconstructBlock16(const uint8_t* p, int32_t ps, const int16_t* res, int32_t ress, uint8_t* d, int32_t ds,
                       int32_t mode, int32_t r) {
  GetMpgPredictionDsp().reconstruct(p, ps, res, ress, d, ds, 16, mode, r);
  return 0;
}
int ReconstructBlock8(const uint8_t* p, int32_t ps, const int16_t* res, int32_t ress, uint8_t* d, int32_t ds,
                      int32_t mode, int32_t r) {
  GetMpgPredictionDsp().reconstruct(p, ps, res, ress, d, ds, 8, mode, r);
  return 0;
}
int Sad16x16(const uint8_t* s, int32_t ss, const uint8_t* ref, int32_t rs, uint32_t* result, int32_t mode) {
  *result = GetMpgPredictionDsp().sad16(s, ss, ref, rs, mode);
  return 0;
}
int Sse16x16(const uint8_t* s, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode, uint32_t* result) {
  *result = GetMpgPredictionDsp().sse16(s, ss, ref, rs, mode);
  return 0;
}
int SseBi16x16(const uint8_t* s, int32_t ss, const uint8_t* f, int32_t fs, int32_t fm, const uint8_t* b, int32_t bs,
               int32_t bm, uint32_t* result) {
  *result = GetMpgPredictionDsp().sseBi16(s, ss, f, fs, fm, b, bs, bm);
  return 0;
}
int BlockMeanVariance8x8(const uint8_t* block, int32_t stride, uint32_t* variance, uint32_t* mean) {
  GetMpgPredictionDsp().meanVariance8(block, stride, variance, mean);
  return 0;
}
int Variance16x16(const uint8_t* block, int32_t stride, uint32_t* result) {
  *result = GetMpgPredictionDsp().variance16(block, stride);
  return 0;
}

}  // namespace mv::mpeg2
