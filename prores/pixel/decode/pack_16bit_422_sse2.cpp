// SSE2 forms of the full-size 16-bit 4:2:2 kernels. "v216" destinations whose rows start on cache lines
// are written with 16-byte non-temporal stores (packAligned); others, where streamed lines would be
// written back in part, with plain stores. The plan asks the decoder to fence.
#include <emmintrin.h>

#include "prores/pixel/decode/pack_16bit_422.h"

namespace mv::prores {
namespace {

enum class Store { kPlain, kStream16 };

template <Store kStore>
inline void Put(uint8_t* p, __m128i v) {
  if constexpr (kStore == Store::kPlain) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

template <bool kW216>
inline __m128i Words(__m128i s) {
  if constexpr (kW216) {
    s = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-508)), _mm_set1_epi16(507));
    return _mm_slli_epi16(_mm_add_epi16(s, _mm_set1_epi16(512)), 6);
  } else {
    s = _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-4096)), _mm_set1_epi16(4095));
    return _mm_slli_epi16(_mm_add_epi16(s, _mm_set1_epi16(4096)), 3);
  }
}

inline __m128i Load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

template <int kVshift, bool k444, bool kW216, Store kStore>
void Pack16Full(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                int32_t, int32_t, uint64_t) {
  if constexpr (kStore == Store::kStream16) {
    // Streamed lines must be whole: a line filled in part is written back by a slow partial write.
    if (reinterpret_cast<uintptr_t>(dst) % 64 != 0 || dstStride % 64 != 0) {
      return Pack16Full<kVshift, k444, kW216, Store::kPlain>(dst, mb, dstStride, rows, nullptr, 0, 0, 0);
    }
  }
  constexpr int bh = 8 >> kVshift, blockSize = 8 * bh;
  const int16_t* s = mb->samples;
  for (int r = 0; r < rows && r < 2 * bh; ++r) {
    const bool top = r < bh;
    const int t = top ? r : r - bh;
    const int16_t* luma = s + (top ? 0 : 2) * blockSize + t * 8;
    const __m128i yLeft = Words<kW216>(Load(luma));
    const __m128i yRight = Words<kW216>(Load(luma + blockSize));
    const int16_t* cbRow = s + (top ? 4 : 6) * blockSize + t * 8;
    __m128i cbcrLeft, cbcrRight;  // Cb Cr of pairs 0-3 and 4-7
    if constexpr (k444) {
      // Even pixels of each chroma block: words 0, 2, 4, 6; Cb in the low and Cr in the high word.
      const __m128i low = _mm_set1_epi32(0xFFFF);
      const __m128i cbL = Words<kW216>(Load(cbRow)), crL = Words<kW216>(Load(cbRow + blockSize));
      const __m128i cbR = Words<kW216>(Load(cbRow + 4 * blockSize));
      const __m128i crR = Words<kW216>(Load(cbRow + 5 * blockSize));
      cbcrLeft = _mm_or_si128(_mm_and_si128(cbL, low), _mm_slli_epi32(crL, 16));
      cbcrRight = _mm_or_si128(_mm_and_si128(cbR, low), _mm_slli_epi32(crR, 16));
    } else {
      const __m128i cb = Words<kW216>(Load(cbRow)), cr = Words<kW216>(Load(cbRow + blockSize));
      cbcrLeft = _mm_unpacklo_epi16(cb, cr);
      cbcrRight = _mm_unpackhi_epi16(cb, cr);
    }
    uint8_t* out = dst + static_cast<intptr_t>(r) * dstStride;
    Put<kStore>(out + 0, _mm_unpacklo_epi16(cbcrLeft, yLeft));
    Put<kStore>(out + 16, _mm_unpackhi_epi16(cbcrLeft, yLeft));
    Put<kStore>(out + 32, _mm_unpacklo_epi16(cbcrRight, yRight));
    Put<kStore>(out + 48, _mm_unpackhi_epi16(cbcrRight, yRight));
  }
}

template <int kVshift>
void FillFullSize(Pack16Table* t) {
  const int i = ReductionIndex(0, kVshift);
  constexpr Store P = Store::kPlain, B = Store::kStream16;
  t->kernels[0][0][i] = {Pack16Full<kVshift, false, true, P>, Pack16Full<kVshift, false, true, P>};
  t->kernels[0][1][i] = {Pack16Full<kVshift, true, true, P>, Pack16Full<kVshift, true, true, P>};
  t->kernels[1][0][i] = {Pack16Full<kVshift, false, false, P>, Pack16Full<kVshift, false, false, B>};
  t->kernels[1][1][i] = {Pack16Full<kVshift, true, false, P>, Pack16Full<kVshift, true, false, B>};
  t->kernels[2][0][i] = {Pack16Full<kVshift, false, false, P>, Pack16Full<kVshift, false, false, P>};
}

}  // namespace

void Init16BitSse2(Pack16Table* t) {
  FillFullSize<0>(t);
  FillFullSize<1>(t);
}

}  // namespace mv::prores
