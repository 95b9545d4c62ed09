// SSE2 forms of the "2vuy" kernels: Full, Half and Quarter shapes (the Small shapes keep the reference).
#include <emmintrin.h>

#include "prores/pixel/decode/pack_2vuy.h"

namespace mv::prores {
namespace {

// Signed 16-bit samples of a and b to codes 1..254, a in bytes 0-7 and b in bytes 8-15.
inline __m128i Codes(__m128i a, __m128i b) {
  const __m128i v = _mm_xor_si128(_mm_packs_epi16(a, b), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8(1)), _mm_set1_epi8(static_cast<char>(254)));
}

// The even bytes of two 16-byte vectors of chroma codes, Cb and Cr, as Cb Cr byte pairs.
inline __m128i EvenChromaPairs(__m128i cbCodes, __m128i crCodes) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  return _mm_or_si128(_mm_and_si128(cbCodes, low), _mm_slli_epi16(_mm_and_si128(crCodes, low), 8));
}

// One output row from block row t of the top or bottom half; blocks are 8 samples across.
template <int kBlockSize, bool k444>
inline void FullRow(uint8_t* out, const int16_t* s, bool top, int t) {
  const int16_t* luma = s + (top ? 0 : 2) * kBlockSize + t * 8;
  const __m128i y = Codes(_mm_load_si128(reinterpret_cast<const __m128i*>(luma)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(luma + kBlockSize)));
  const int16_t* cbRow = s + (top ? 4 : 6) * kBlockSize + t * 8;
  __m128i c;
  if constexpr (k444) {
    // Left-column blocks are Cb 4/6, Cr 5/7; the right column's follow four blocks later.
    const __m128i cb = Codes(_mm_load_si128(reinterpret_cast<const __m128i*>(cbRow)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(cbRow + 4 * kBlockSize)));
    const __m128i cr = Codes(_mm_load_si128(reinterpret_cast<const __m128i*>(cbRow + kBlockSize)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(cbRow + 5 * kBlockSize)));
    c = EvenChromaPairs(cb, cr);
  } else {
    const __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(cbRow));
    const __m128i cr = _mm_load_si128(reinterpret_cast<const __m128i*>(cbRow + kBlockSize));
    c = Codes(_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(c, y));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(c, y));
}

template <int kVshift, bool k444>
void Pack2vuyFull(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                  int32_t, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift;
  for (int r = 0; r < rows && r < 2 * bh; ++r) {
    const bool top = r < bh;
    FullRow<8 * bh, k444>(dst + static_cast<intptr_t>(r) * dstStride, mb->samples, top, top ? r : r - bh);
  }
}

// Half width: blocks 4 samples across; one 16-byte store a row.
template <int kVshift, bool k444>
void Pack2vuyHalf(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                  int32_t, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift, blockSize = 4 * bh;
  const int16_t* s = mb->samples;
  for (int r = 0; r < rows && r < 2 * bh; ++r) {
    const bool top = r < bh;
    const int t = top ? r : r - bh;
    const int16_t* luma = s + (top ? 0 : 2) * blockSize + t * 4;
    const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + blockSize)));
    __m128i cbcr;
    if constexpr (k444) {
      // Even columns of the left and right chroma blocks: left 0, 2, right 0, 2.
      const int16_t* cbLeft = s + (top ? 4 : 6) * blockSize + t * 4;
      const __m128i cb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbLeft)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbLeft + 4 * blockSize)));
      const __m128i cr = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbLeft + blockSize)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbLeft + 5 * blockSize)));
      // Words 0, 2, 4, 6 of cb and cr (the even pixels), interleaved: Cb Cr Cb Cr ...
      cbcr = _mm_or_si128(_mm_and_si128(cb, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(cr, 16));
    } else {
      const int16_t* cbRow = s + (top ? 4 : 6) * blockSize + t * 4;
      cbcr = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + blockSize)));
    }
    const __m128i v = Codes(y, cbcr);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<intptr_t>(r) * dstStride),
                     _mm_unpacklo_epi8(_mm_srli_si128(v, 8), v));
  }
}

inline __m128i Load32(const int16_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Quarter width: blocks 2 samples across; one 8-byte store a row.
template <int kVshift, bool k444>
void Pack2vuyQuarter(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t*,
                     int32_t, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift, blockSize = 2 * bh;
  const int16_t* s = mb->samples;
  for (int r = 0; r < rows && r < 2 * bh; ++r) {
    const bool top = r < bh;
    const int t = top ? r : r - bh;
    const int16_t* luma = s + (top ? 0 : 2) * blockSize + t * 2;
    const __m128i y = _mm_unpacklo_epi32(Load32(luma), Load32(luma + blockSize));
    __m128i cbcr;
    const int16_t* cbRow = s + (top ? 4 : 6) * blockSize + t * 2;
    if constexpr (k444) {
      // Pair 0 takes the left blocks' column 0, pair 1 the right blocks' column 0.
      const __m128i cb = _mm_unpacklo_epi16(Load32(cbRow), Load32(cbRow + 4 * blockSize));
      const __m128i cr = _mm_unpacklo_epi16(Load32(cbRow + blockSize), Load32(cbRow + 5 * blockSize));
      // cb words: L0 R0 L1 R1; keep L0, R0 and interleave with Cr.
      cbcr = _mm_unpacklo_epi16(cb, cr);
    } else {
      cbcr = _mm_unpacklo_epi16(Load32(cbRow), Load32(cbRow + blockSize));
    }
    // y in words 0-3, cbcr in words 0-3.
    const __m128i v = Codes(y, cbcr);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<intptr_t>(r) * dstStride),
                     _mm_unpacklo_epi8(_mm_srli_si128(v, 8), v));
  }
}

}  // namespace

void Init2vuySse2(Pack2vuyTable* t) {
  auto put = [t](int h, int v, OutputKernel k422, OutputKernel k444) {
    const int i = ReductionIndex(h, v);
    t->kernels[0][i] = {k422, k422};
    t->kernels[1][i] = {k444, k444};
  };
  put(0, 0, Pack2vuyFull<0, false>, Pack2vuyFull<0, true>);
  put(0, 1, Pack2vuyFull<1, false>, Pack2vuyFull<1, true>);
  put(1, 0, Pack2vuyHalf<0, false>, Pack2vuyHalf<0, true>);
  put(1, 1, Pack2vuyHalf<1, false>, Pack2vuyHalf<1, true>);
  put(1, 2, Pack2vuyHalf<2, false>, Pack2vuyHalf<2, true>);
  put(2, 1, Pack2vuyQuarter<1, false>, Pack2vuyQuarter<1, true>);
  put(2, 2, Pack2vuyQuarter<2, false>, Pack2vuyQuarter<2, true>);
}

}  // namespace mv::prores
