// SSE2 forms of the "y416" and "r4fl" kernels at full width (hshift 0): one block row of eight samples
// per load, components interleaved by unpacks, non-temporal stores.
#include <emmintrin.h>

#include <utility>

#include "prores/pixel/decode/pack_y416_r4fl.h"
#include "prores/pixel/rounding_scope.h"
#include "prores/pixel/decode/stream_store_sse2.h"

namespace mv::prores {
namespace {

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The blocks of output row y at full width: luma left and right, chroma rows (4:4:4: left and right
// blocks; 4:2:2: one row of eight samples for the 16 pixels).
template <int kVshift>
struct RowSources {
  RowSources(const MacroblockSamples* mb, int y) {
    constexpr int bh = 8 >> kVshift, blockSize = 8 * bh;
    const int half = y >= bh ? 1 : 0, r = y - half * bh;
    const int16_t* s = mb->samples;
    lumaLeft = s + 2 * half * blockSize + 8 * r;
    lumaRight = lumaLeft + blockSize;
    cbLeft = s + (4 + 2 * half) * blockSize + 8 * r;
    crLeft = cbLeft + blockSize;
    cbRight = cbLeft + 4 * blockSize;
    crRight = cbRight + blockSize;
  }
  const int16_t *lumaLeft, *lumaRight, *cbLeft, *crLeft, *cbRight, *crRight;
};

// ---- "y416"

inline __m128i MapY416(__m128i s) {
  const __m128i clamped = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-4096)), _mm_set1_epi16(4095));
  return _mm_add_epi16(_mm_slli_epi16(clamped, 3), _mm_set1_epi16(-32768));
}

// Eight 4:2:2 chroma codes to sixteen pixels: the even pixel its sample, the odd one the rounded-up mean
// with the next sample; pixel 15 repeats sample 7.
inline void SpreadY416(__m128i c, __m128i* left, __m128i* right) {
  const __m128i next = _mm_insert_epi16(_mm_srli_si128(c, 2), _mm_extract_epi16(c, 7), 7);
  const __m128i odd = _mm_avg_epu16(c, next);
  *left = _mm_unpacklo_epi16(c, odd);
  *right = _mm_unpackhi_epi16(c, odd);
}

template <bool kAligned>
inline void StoreY416X8(uint8_t* out, __m128i a, __m128i y, __m128i cb, __m128i cr) {
  const __m128i ayLo = _mm_unpacklo_epi16(a, y), ccLo = _mm_unpacklo_epi16(cb, cr);
  const __m128i ayHi = _mm_unpackhi_epi16(a, y), ccHi = _mm_unpackhi_epi16(cb, cr);
  StreamStore16<kAligned>(out, _mm_unpacklo_epi32(ayLo, ccLo));
  StreamStore16<kAligned>(out + 16, _mm_unpackhi_epi32(ayLo, ccLo));
  StreamStore16<kAligned>(out + 32, _mm_unpacklo_epi32(ayHi, ccHi));
  StreamStore16<kAligned>(out + 48, _mm_unpackhi_epi32(ayHi, ccHi));
}

template <bool k444, int kVshift, bool kAlpha, bool kAligned>
void PackY416Sse2(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                  int32_t alphaStride, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift;
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const RowSources<kVshift> src(mb, y);
    __m128i cbL, cbR, crL, crR;
    if constexpr (k444) {
      cbL = MapY416(Load8(src.cbLeft)), cbR = MapY416(Load8(src.cbRight));
      crL = MapY416(Load8(src.crLeft)), crR = MapY416(Load8(src.crRight));
    } else {
      SpreadY416(MapY416(Load8(src.cbLeft)), &cbL, &cbR);
      SpreadY416(MapY416(Load8(src.crLeft)), &crL, &crR);
    }
    __m128i aL = _mm_set1_epi16(-1), aR = aL;
    if constexpr (kAlpha) {
      const uint8_t* a = alpha + static_cast<intptr_t>(y << kVshift) * alphaStride;
      aL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      aR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
    }
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    StoreY416X8<kAligned>(out, aL, MapY416(Load8(src.lumaLeft)), cbL, crL);
    StoreY416X8<kAligned>(out + 64, aR, MapY416(Load8(src.lumaRight)), cbR, crR);
  }
}

// ---- "r4fl"

// Eight samples clamped to -4096..4064, offset, and scaled to floats (lanes 0-3 and 4-7).
inline void MapR4fl(__m128i s, int16_t offset, __m128* lo, __m128* hi) {
  const __m128i clamped = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-4096)), _mm_set1_epi16(4064));
  const __m128i v = _mm_add_epi16(clamped, _mm_set1_epi16(offset));
  const __m128i sign = _mm_srai_epi16(v, 15);
  const __m128 k = _mm_set1_ps(kR4flScale);
  *lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, sign)), k);
  *hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, sign)), k);
}

// The chroma of 16 pixels (four vectors of four) from eight 4:2:2 values: even pixels the value, odd
// pixels the mean with the next value; pixel 15 repeats value 7.
inline void SpreadR4fl(__m128 c0, __m128 c1, __m128 out[4]) {
  const __m128 tail = _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(0, 0, 3, 3));          // c0[3] c0[3] c1[0] c1[0]
  const __m128 next0 = _mm_shuffle_ps(c0, tail, _MM_SHUFFLE(2, 0, 2, 1));       // c0[1] c0[2] c0[3] c1[0]
  const __m128 next1 = _mm_shuffle_ps(c1, c1, _MM_SHUFFLE(3, 3, 2, 1));         // c1[1] c1[2] c1[3] c1[3]
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 odd0 = _mm_mul_ps(_mm_add_ps(c0, next0), half), odd1 = _mm_mul_ps(_mm_add_ps(c1, next1), half);
  out[0] = _mm_unpacklo_ps(c0, odd0);
  out[1] = _mm_unpackhi_ps(c0, odd0);
  out[2] = _mm_unpacklo_ps(c1, odd1);
  out[3] = _mm_unpackhi_ps(c1, odd1);
}

template <bool kAligned>
inline void StoreR4flX4(uint8_t* out, __m128 a, __m128 y, __m128 cb, __m128 cr) {
  _MM_TRANSPOSE4_PS(a, y, cb, cr);  // moves only: alpha bit patterns stay as they are
  StreamStore16<kAligned>(out, a);
  StreamStore16<kAligned>(out + 16, y);
  StreamStore16<kAligned>(out + 32, cb);
  StreamStore16<kAligned>(out + 48, cr);
}

template <bool k444, int kVshift, bool kAlpha, bool kAligned>
void PackR4flSse2(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                  int32_t alphaStride, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift;
  const RoundToNearestScope rounding;
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const RowSources<kVshift> src(mb, y);
    __m128 luma[4], cb[4], cr[4], a[4];
    MapR4fl(Load8(src.lumaLeft), 3584, &luma[0], &luma[1]);
    MapR4fl(Load8(src.lumaRight), 3584, &luma[2], &luma[3]);
    if constexpr (k444) {
      MapR4fl(Load8(src.cbLeft), 4096, &cb[0], &cb[1]);
      MapR4fl(Load8(src.cbRight), 4096, &cb[2], &cb[3]);
      MapR4fl(Load8(src.crLeft), 4096, &cr[0], &cr[1]);
      MapR4fl(Load8(src.crRight), 4096, &cr[2], &cr[3]);
    } else {
      __m128 c0, c1;
      MapR4fl(Load8(src.cbLeft), 4096, &c0, &c1);
      SpreadR4fl(c0, c1, cb);
      MapR4fl(Load8(src.crLeft), 4096, &c0, &c1);
      SpreadR4fl(c0, c1, cr);
    }
    const float* alphaRow =
        kAlpha ? reinterpret_cast<const float*>(alpha + static_cast<intptr_t>(y << kVshift) * alphaStride) : nullptr;
    for (int i = 0; i < 4; ++i) a[i] = kAlpha ? _mm_loadu_ps(alphaRow + 4 * i) : _mm_set1_ps(1.0f);
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
    for (int i = 0; i < 4; ++i) StoreR4flX4<kAligned>(out + 64 * i, a[i], luma[i], cb[i], cr[i]);
  }
}

template <bool k444, bool kAlpha, int kVshift>
void FillReduction(PackDeepTable* t) {
  constexpr int i = ReductionIndex(0, kVshift);
  t->kernels[static_cast<int>(DeepFormat::kY416)][k444][kAlpha][i] = {PackY416Sse2<k444, kVshift, kAlpha, false>,
                                                                      PackY416Sse2<k444, kVshift, kAlpha, true>};
  t->kernels[static_cast<int>(DeepFormat::kR4fl)][k444][kAlpha][i] = {PackR4flSse2<k444, kVshift, kAlpha, false>,
                                                                      PackR4flSse2<k444, kVshift, kAlpha, true>};
}

template <bool k444, bool kAlpha>
void FillVariant(PackDeepTable* t) {
  FillReduction<k444, kAlpha, 0>(t);
  FillReduction<k444, kAlpha, 1>(t);
}

}  // namespace

void InitDeepSse2(PackDeepTable* t) {
  FillVariant<false, false>(t);
  FillVariant<false, true>(t);
  FillVariant<true, false>(t);
  FillVariant<true, true>(t);
}

}  // namespace mv::prores
