// SSE2 forms of the prediction and distortion kernels, equal to the references in prediction.cpp.
#include <emmintrin.h>

#include <cstddef>

#include "codecs/mpeg2/engine/prediction.h"

namespace mv::mpeg2 {

namespace {

// Reads exactly eight bytes at any alignment and zeroes the upper half of the register.
// SumAndSquares relies on those zeroes at width 8, where they add nothing to its sums.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
inline __m128i WidenHi(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }
// y is widened before the multiplication so that the row offset is formed in pointer width and not
// in 32 bits.
inline const uint8_t* At(const uint8_t* base, int32_t stride, int y) { return base + static_cast<ptrdiff_t>(y) * stride; }
inline uint8_t* At(uint8_t* base, int32_t stride, int y) { return base + static_cast<ptrdiff_t>(y) * stride; }
// The stride counts bytes, not int16_t samples: a packed row of 16 residuals has a stride of 32.
// The returned pointer then steps by eight samples, which is why callers add x / 8.
inline __m128i* At16(int16_t* base, int32_t strideBytes, int y) {
  return reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(y) * strideBytes);
}
inline const __m128i* At16(const int16_t* base, int32_t strideBytes, int y) {
  return reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(base) + static_cast<ptrdiff_t>(y) * strideBytes);
}

// Eight interpolated samples from a (this row) and b (next row), 16-bit lanes.
inline __m128i Interp8(const uint8_t* a, const uint8_t* b, bool h, bool v, __m128i round, int shift) {
  // Up to four samples are summed in 16-bit lanes. The largest sum with rounding is 4 * 255 + 2 =
  // 1022, so neither overflow nor the signed shift can disturb the result.
  __m128i sum = Widen(Load8(a));
  if (h) sum = _mm_add_epi16(sum, Widen(Load8(a + 1)));
  // The next row is read only for vertical interpolation, so other modes don't touch memory below
  // the block.
  if (v) sum = _mm_add_epi16(sum, Widen(Load8(b)));
  if (h && v) sum = _mm_add_epi16(sum, Widen(Load8(b + 1)));
  return _mm_srai_epi16(_mm_add_epi16(sum, round), shift);
}

// Gives the kernels a prediction at whole-sample positions. Mode 0 hands back the reference itself
// with its stride untouched. Other modes fill work, which must hold n * n bytes, and change
// *stride to n. Callers must therefore use the returned pointer and the updated stride together.
const uint8_t* Resolve(const uint8_t* reference, int32_t* stride, int32_t n, int32_t mode, int32_t r, uint8_t* work) {
  if (mode == 0) return reference;
  InterpolateBlockSse2(reference, *stride, work, n, mode, r);
  *stride = n;
  return work;
}

// Adds the four lanes in two folds. Lanes 1, 2, 3, 4 become 4, 6, 4, 6 after the halves are
// swapped and added, and the second fold leaves 10 in the lowest lane.
inline uint32_t HorizontalSum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// A byte SAD leaves one total in each 64-bit half. Sixteen rows give at most 16 * 8 * 255 = 32640
// per half, so the low 32 bits of each hold the full value.
inline uint32_t SadSum(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// Sum of squared differences of 16 bytes, as four 32-bit partial sums.
inline __m128i SquaredDiff16(__m128i s, __m128i p) {
  // Differences lie in -255..255 and need signed 16-bit lanes. The multiply-add then squares them
  // and joins neighbours, at most 2 * 65025 = 130050 per lane.
  const __m128i dlo = _mm_sub_epi16(Widen(s), Widen(p));
  const __m128i dhi = _mm_sub_epi16(WidenHi(s), WidenHi(p));
  return _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi));
}

// Sums and sums of squares of `rows` rows of `width` (8 or 16) samples.
inline void SumAndSquares(const uint8_t* block, int32_t stride, int rows, int width, uint32_t* s, uint32_t* q) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero, sq = zero;
  for (int y = 0; y < rows; ++y) {
    const __m128i v = width == 16 ? Load16(At(block, stride, y)) : Load8(At(block, stride, y));
    // The SAD against zero is simply the sum of the bytes.
    sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
    const __m128i lo = Widen(v);
    // A full 16x16 block of 255 gives 256 * 65025 = 16646400, so 32-bit lanes can't overflow.
    sq = _mm_add_epi32(sq, _mm_madd_epi16(lo, lo));
    if (width == 16) {
      const __m128i hi = WidenHi(v);
      sq = _mm_add_epi32(sq, _mm_madd_epi16(hi, hi));
    }
  }
  *s = SadSum(sum);
  *q = HorizontalSum32(sq);
}

}  // namespace

// Writes an n x n block packed with stride n, where n is 8 or 16. Mode bit 8 asks for a
// half-sample step to the right and bit 4 for one downwards. The source must have one more
// readable column or row in each direction asked for.
void InterpolateBlockSse2(const uint8_t* s, int32_t ss, uint8_t* d, int32_t n, int32_t mode, int32_t r) {
  const bool h = (mode & 8) != 0, v = (mode & 4) != 0;
  if (!h && !v) {
    for (int y = 0; y < n; ++y) {
      if (n == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * y), Load16(At(s, ss, y)));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * y), Load8(At(s, ss, y)));
      }
    }
    return;
  }
  // The byte average rounds up, so it can stand in only for r == 0. Samples 3 and 4 give 4 here,
  // while r == 1 must give (3 + 4) >> 1 = 3 and takes the general path below.
  if (r == 0 && h != v) {
    // One direction with the rounding up of the standard: the byte average is exactly (a + b + 1) >> 1.
    const ptrdiff_t next = h ? 1 : ss;
    for (int y = 0; y < n; ++y) {
      const uint8_t* a = At(s, ss, y);
      if (n == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * y), _mm_avg_epu8(Load16(a), Load16(a + next)));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + n * y), _mm_avg_epu8(Load8(a), Load8(a + next)));
      }
    }
    return;
  }
  const int shift = h && v ? 2 : 1;
  // r lowers the rounding term by one. Samples 1, 1, 2, 2 sum to 6: r == 0 gives (6 + 2) >> 2 = 2
  // and r == 1 gives (6 + 1) >> 2 = 1.
  const __m128i round = _mm_set1_epi16(static_cast<int16_t>((h && v ? 2 : 1) - r));
  for (int y = 0; y < n; ++y) {
    const uint8_t* a = At(s, ss, y);
    const uint8_t* b = a + ss;
    // A 16-sample row is made in two steps of eight because the widened sums fill a register with
    // eight lanes.
    for (int x = 0; x < n; x += 8) {
      const __m128i o = Interp8(a + x, b + x, h, v, round, shift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + n * y + x), _mm_packus_epi16(o, o));
    }
  }
}

void PredictResidualSse2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int16_t* res, int32_t ress,
                         int16_t* pred, int32_t ps, int32_t n, int32_t mode, int32_t r) {
  alignas(16) uint8_t work[256];
  // rs goes in by address: after interpolation it is 16 or 8 instead of the plane's stride, and
  // the loop below depends on that.
  ref = Resolve(ref, &rs, n, mode, r, work);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; x += 8) {
      const __m128i p = Widen(Load8(At(ref, rs, y) + x));
      const __m128i d = _mm_sub_epi16(Widen(Load8(At(src, ss, y) + x)), p);
      _mm_storeu_si128(At16(res, ress, y) + x / 8, d);
      // The prediction is also stored, widened to 16 bits, for callers that pass a buffer. With a
      // null pred its stride ps is unused.
      if (pred) _mm_storeu_si128(At16(pred, ps, y) + x / 8, p);
    }
  }
}

void PredictResidualBiSse2(const uint8_t* src, int32_t ss, const uint8_t* fwd, int32_t fs, int32_t fm,
                           const uint8_t* bwd, int32_t bs, int32_t bm, int16_t* res, int32_t ress, int32_t n,
                           int32_t r) {
  alignas(16) uint8_t wf[256], wb[256];
  fwd = Resolve(fwd, &fs, n, fm, r, wf);
  bwd = Resolve(bwd, &bs, n, bm, r, wb);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; x += 8) {
      // The average of the two predictions rounds up whatever r is. r affects only the half-sample
      // interpolation of each side before this point.
      const __m128i p = Widen(_mm_avg_epu8(Load8(At(fwd, fs, y) + x), Load8(At(bwd, bs, y) + x)));
      _mm_storeu_si128(At16(res, ress, y) + x / 8, _mm_sub_epi16(Widen(Load8(At(src, ss, y) + x)), p));
    }
  }
}

void ReconstructBlockSse2(const uint8_t* pred, int32_t ps, const int16_t* res, int32_t ress, uint8_t* dst, int32_t ds,
                          int32_t n, int32_t mode, int32_t r) {
  alignas(16) uint8_t work[256];
  pred = Resolve(pred, &ps, n, mode, r, work);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; x += 8) {
      // Saturating add: any sum beyond the 16-bit range lies beyond 0..255 too.
      const __m128i v = _mm_adds_epi16(Widen(Load8(At(pred, ps, y) + x)), _mm_loadu_si128(At16(res, ress, y) + x / 8));
      // Packing with unsigned saturation does the clamp to a sample: 250 + 20 is stored as 255 and
      // 5 - 20 as 0.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(At(dst, ds, y) + x), _mm_packus_epi16(v, v));
    }
  }
}

uint32_t Sad16x16Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode) {
  alignas(16) uint8_t work[256];
  // The distortion kernels interpolate with r fixed at 0, so a cost matches a later prediction
  // only if that one also uses r == 0.
  ref = Resolve(ref, &rs, 16, mode, 0, work);
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) sum = _mm_add_epi64(sum, _mm_sad_epu8(Load16(At(src, ss, y)), Load16(At(ref, rs, y))));
  return SadSum(sum);
}

uint32_t Sse16x16Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, int32_t mode) {
  alignas(16) uint8_t work[256];
  ref = Resolve(ref, &rs, 16, mode, 0, work);
  __m128i sum = _mm_setzero_si128();
  // Each lane gathers four squares per row, at most 16 * 4 * 65025 = 4161600 over the block.
  for (int y = 0; y < 16; ++y) sum = _mm_add_epi32(sum, SquaredDiff16(Load16(At(src, ss, y)), Load16(At(ref, rs, y))));
  return HorizontalSum32(sum);
}

uint32_t SseBi16x16Sse2(const uint8_t* src, int32_t ss, const uint8_t* fwd, int32_t fs, int32_t fm, const uint8_t* bwd,
                        int32_t bs, int32_t bm) {
  alignas(16) uint8_t wf[256], wb[256];
  fwd = Resolve(fwd, &fs, 16, fm, 0, wf);
  bwd = Resolve(bwd, &bs, 16, bm, 0, wb);
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) {
    const __m128i p = _mm_avg_epu8(Load16(At(fwd, fs, y)), Load16(At(bwd, bs, y)));
    sum = _mm_add_epi32(sum, SquaredDiff16(Load16(At(src, ss, y)), p));
  }
  return HorizontalSum32(sum);
}

void BlockMeanVariance8x8Sse2(const uint8_t* block, int32_t stride, uint32_t* variance, uint32_t* mean) {
  uint32_t s, q;
  // The variance is the sum of squared deviations, not divided by the sample count. With 32
  // samples of 10 and 32 of 12, s = 704 and q = 7808, which gives 7808 - 7744 = 64 and a mean of
  // 11.
  SumAndSquares(block, stride, 8, 8, &s, &q);
  *mean = s >> 6;
  *variance = q - static_cast<uint32_t>((static_cast<uint64_t>(s) * s) / 64);
}

uint32_t Variance16x16Sse2(const uint8_t* block, int32_t stride) {
  uint32_t s, q;
  // The result has the same scale as the 16x16 squared error, which lets the slice coders compare
  // the two directly.
  SumAndSquares(block, stride, 16, 16, &s, &q);
  return q - static_cast<uint32_t>((static_cast<uint64_t>(s) * s) / 256);
}

// Scores four whole-sample candidates that share one stride, loading each source row once. There
// is no mode argument, so half-sample candidates have to go through Sad16x16Sse2.
void Sad16x16x4Sse2(const uint8_t* src, int32_t ss, const uint8_t* const refs[4], int32_t rs, uint32_t sads[4]) {
  __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
  for (int y = 0; y < 16; ++y) {
    const __m128i s = Load16(At(src, ss, y));
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * rs;
    a0 = _mm_add_epi64(a0, _mm_sad_epu8(s, Load16(refs[0] + o)));
    a1 = _mm_add_epi64(a1, _mm_sad_epu8(s, Load16(refs[1] + o)));
    a2 = _mm_add_epi64(a2, _mm_sad_epu8(s, Load16(refs[2] + o)));
    a3 = _mm_add_epi64(a3, _mm_sad_epu8(s, Load16(refs[3] + o)));
  }
  sads[0] = SadSum(a0);
  sads[1] = SadSum(a1);
  sads[2] = SadSum(a2);
  sads[3] = SadSum(a3);
}

}  // namespace mv::mpeg2
