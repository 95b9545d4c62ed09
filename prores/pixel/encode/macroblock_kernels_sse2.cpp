// SSE2 forms of the macroblock kernels, each equal to its scalar reference in macroblock_kernels.cpp.
#include <emmintrin.h>

#include "prores/pixel/encode/macroblock_kernels.h"

namespace mv::prores {

namespace {

// Stores one row of a 4:2:2 macroblock from its 16 pixels as four registers of samples in pair order
// (Cb, Y'0, Cr, Y'1, ...: pixels 0-3, 4-7, 8-11, 12-15).
inline void StorePairRow422(int16_t* blocks, int row, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  auto odd = [](__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); };
  auto even = [](__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  };
  const int top = (row >> 3) * 2, line = (row & 7) * 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + top * 64 + line), odd(p0, p1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (top + 1) * 64 + line), odd(p2, p3));
  const __m128i c0 = even(p0, p1), c1 = even(p2, p3);  // Cb, Cr alternating for chroma columns 0-3, 4-7
  const int cb = (4 + top) * 64 + line;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + cb), even(c0, c1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + cb + 64), odd(c0, c1));
}

// 16-bit codes to the 12-bit input scale: (v + 8) >> 4 held at 4095, less 2048.
inline __m128i Convert16(__m128i v) {
  return _mm_sub_epi16(_mm_srli_epi16(_mm_adds_epu16(v, _mm_set1_epi16(8)), 4), _mm_set1_epi16(2048));
}
// 8-bit codes (zero-extended to 16 bits) to the input scale: (c - 128) * 16.
inline __m128i Convert8(__m128i v) { return _mm_sub_epi16(_mm_slli_epi16(v, 4), _mm_set1_epi16(2048)); }

void LoadV216Macroblock422Sse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  for (int r = 0; r < 16; ++r) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(r) * srcRowBytes);
    StorePairRow422(blocks, r, Convert16(_mm_loadu_si128(p)), Convert16(_mm_loadu_si128(p + 1)),
                    Convert16(_mm_loadu_si128(p + 2)), Convert16(_mm_loadu_si128(p + 3)));
  }
}

template <bool kYuvs>
void Load8bit422Sse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(r) * srcRowBytes);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    __m128i q[4] = {_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                    _mm_unpackhi_epi8(b, zero)};
    for (__m128i& v : q) {
      // "yuvs" holds Y'0 Cb Y'1 Cr: swapping neighbouring samples gives the "2vuy" order.
      if (kYuvs) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
      v = Convert8(v);
    }
    StorePairRow422(blocks, r, q[0], q[1], q[2], q[3]);
  }
}

}  // namespace

void InitMacroblockKernelsSse2(MacroblockKernel* k) {
  k[kKernelV216_422] = LoadV216Macroblock422Sse2;
  k[kKernel2vuy422] = Load8bit422Sse2<false>;
  k[kKernelYuvs422] = Load8bit422Sse2<true>;
}

}  // namespace mv::prores
