// SSE2 forms of the macroblock kernels, each equal to its scalar reference in macroblock_kernels.cpp.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "prores/pixel/encode/input_convert.h"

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

// Stores one row of a macroblock from 16 Y' samples and the 16 (4:4:4) or 8 (4:2:2) chroma samples.
template <bool k444>
inline void StoreRow(int16_t* blocks, int row, __m128i y0, __m128i y1, __m128i cb0, __m128i cr0, __m128i cb1,
                     __m128i cr1) {
  const int half = (row >> 3) * 2, at = (row & 7) * 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + half * 64 + at), y0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (half + 1) * 64 + at), y1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (4 + half) * 64 + at), cb0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (5 + half) * 64 + at), cr0);
  if (k444) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (8 + half) * 64 + at), cb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (9 + half) * 64 + at), cr1);
  }
}

// Even pixels of two registers of four 32-bit pixels: [a0 a2 b0 b2].
inline __m128i EvenPixels(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// 8-bit A Y' Cb Cr layouts with one byte a component: the component at byte `k` of 8 pixels (two registers
// of four), on the input scale.
inline __m128i Byte8(__m128i a, __m128i b, int k) {
  const __m128i m = _mm_set1_epi32(0xFF);
  return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, _mm_cvtsi32_si128(8 * k)), m),
                         _mm_and_si128(_mm_srl_epi32(b, _mm_cvtsi32_si128(8 * k)), m));
}

template <int kY, int kCb, int kCr, bool kLumaFromBlack, bool k444>
void Load4Byte8bitSse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  auto luma = [](__m128i c) {
    if (kLumaFromBlack) return _mm_slli_epi16(_mm_min_epi16(_mm_sub_epi16(c, _mm_set1_epi16(112)), _mm_set1_epi16(127)), 4);
    return Convert8(c);
  };
  for (int r = 0; r < 16; ++r) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(r) * srcRowBytes);
    const __m128i q0 = _mm_loadu_si128(p), q1 = _mm_loadu_si128(p + 1), q2 = _mm_loadu_si128(p + 2),
                  q3 = _mm_loadu_si128(p + 3);
    const __m128i y0 = luma(Byte8(q0, q1, kY)), y1 = luma(Byte8(q2, q3, kY));
    if (k444) {
      StoreRow<true>(blocks, r, y0, y1, Convert8(Byte8(q0, q1, kCb)), Convert8(Byte8(q0, q1, kCr)),
                     Convert8(Byte8(q2, q3, kCb)), Convert8(Byte8(q2, q3, kCr)));
    } else {
      const __m128i e0 = EvenPixels(q0, q1), e1 = EvenPixels(q2, q3);
      StoreRow<false>(blocks, r, y0, y1, Convert8(Byte8(e0, e1, kCb)), Convert8(Byte8(e0, e1, kCr)), e0, e1);
    }
  }
}

// "y416": 16-bit A Y' Cb Cr. Component k of four pixels (two registers of two), converted in 32 bits.
inline __m128i Word16x4(__m128i a, __m128i b, int k) {
  const __m128i low16 = _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF);
  const __m128i shift = _mm_cvtsi32_si128(16 * k);
  const __m128i x = _mm_and_si128(_mm_srl_epi64(a, shift), low16), y = _mm_and_si128(_mm_srl_epi64(b, shift), low16);
  const __m128i v = _mm_unpacklo_epi64(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0)), _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128i rounded = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(8)), 4);
  // min((v + 8) >> 4, 4095) - 2048: the sum reaches 4096 only for the top codes.
  const __m128i held = _mm_sub_epi32(rounded, _mm_srli_epi32(rounded, 12));
  return _mm_sub_epi32(held, _mm_set1_epi32(2048));
}
inline __m128i Word16x8(const __m128i* q, int k) { return _mm_packs_epi32(Word16x4(q[0], q[1], k), Word16x4(q[2], q[3], k)); }

template <bool k444>
void LoadY416Sse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  for (int r = 0; r < 16; ++r) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(r) * srcRowBytes);
    __m128i q[8];
    for (int i = 0; i < 8; ++i) q[i] = _mm_loadu_si128(p + i);
    const __m128i y0 = Word16x8(q, 1), y1 = Word16x8(q + 4, 1);
    if (k444) {
      StoreRow<true>(blocks, r, y0, y1, Word16x8(q, 2), Word16x8(q, 3), Word16x8(q + 4, 2), Word16x8(q + 4, 3));
    } else {
      // Even pixels: the low halves of each register.
      const __m128i e[4] = {_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3]),
                            _mm_unpacklo_epi64(q[4], q[5]), _mm_unpacklo_epi64(q[6], q[7])};
      StoreRow<false>(blocks, r, y0, y1, Word16x8(e, 2), Word16x8(e, 3), y0, y1);
    }
  }
}

// "r4fl": float A Y' Cb Cr. x * 4080 rounded to nearest, beyond the integer range saturated (NaN and
// below to the bottom), held to 16 bits, less the offset, held to -2048..2032.
inline __m128i FloatSamples(__m128 a, __m128 b, __m128i offset) {
  const __m128 scale = _mm_set1_ps(4080.0f), top = _mm_set1_ps(2147483648.0f);
  auto convert = [&](__m128 x) {
    const __m128 p = _mm_mul_ps(x, scale);
    const __m128i v = _mm_cvtps_epi32(p);  // out of range and NaN: INT32_MIN
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(p, top));
    return _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, _mm_set1_epi32(INT32_MAX)));
  };
  const __m128i s = _mm_subs_epi16(_mm_packs_epi32(convert(a), convert(b)), offset);
  return _mm_min_epi16(_mm_max_epi16(s, _mm_set1_epi16(-2048)), _mm_set1_epi16(2032));
}

template <bool k444>
void LoadR4flSse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  RoundToNearestScope rounding;
  const __m128i lumaOffset = _mm_set1_epi16(1792), chromaOffset = _mm_set1_epi16(2048);
  for (int r = 0; r < 16; ++r) {
    const float* p = reinterpret_cast<const float*>(src + static_cast<ptrdiff_t>(r) * srcRowBytes);
    __m128 y[4], cb[4], cr[4];
    for (int g = 0; g < 4; ++g) {
      __m128 a = _mm_loadu_ps(p + 16 * g), b = _mm_loadu_ps(p + 16 * g + 4), c = _mm_loadu_ps(p + 16 * g + 8),
             d = _mm_loadu_ps(p + 16 * g + 12);
      _MM_TRANSPOSE4_PS(a, b, c, d);  // a: alpha, b: Y', c: Cb, d: Cr of four pixels
      y[g] = b;
      cb[g] = c;
      cr[g] = d;
    }
    const __m128i y0 = FloatSamples(y[0], y[1], lumaOffset), y1 = FloatSamples(y[2], y[3], lumaOffset);
    if (k444) {
      StoreRow<true>(blocks, r, y0, y1, FloatSamples(cb[0], cb[1], chromaOffset), FloatSamples(cr[0], cr[1], chromaOffset),
                     FloatSamples(cb[2], cb[3], chromaOffset), FloatSamples(cr[2], cr[3], chromaOffset));
    } else {
      auto even = [](__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); };
      StoreRow<false>(blocks, r, y0, y1, FloatSamples(even(cb[0], cb[1]), even(cb[2], cb[3]), chromaOffset),
                      FloatSamples(even(cr[0], cr[1]), even(cr[2], cr[3]), chromaOffset), y0, y1);
    }
  }
}

}  // namespace

void InitMacroblockKernelsSse2(MacroblockKernel* k) {
  k[kKernelV408_422] = Load4Byte8bitSse2<1, 0, 2, false, false>;
  k[kKernelV408_444] = Load4Byte8bitSse2<1, 0, 2, false, true>;
  k[kKernelY408_422] = Load4Byte8bitSse2<1, 2, 3, false, false>;
  k[kKernelY408_444] = Load4Byte8bitSse2<1, 2, 3, false, true>;
  k[kKernelR408_422] = Load4Byte8bitSse2<1, 2, 3, true, false>;
  k[kKernelR408_444] = Load4Byte8bitSse2<1, 2, 3, true, true>;
  k[kKernelY416_422] = LoadY416Sse2<false>;
  k[kKernelY416_444] = LoadY416Sse2<true>;
  k[kKernelR4fl422] = LoadR4flSse2<false>;
  k[kKernelR4fl444] = LoadR4flSse2<true>;
  k[kKernelV216_422] = LoadV216Macroblock422Sse2;
  k[kKernel2vuy422] = Load8bit422Sse2<false>;
  k[kKernelYuvs422] = Load8bit422Sse2<true>;
}

}  // namespace mv::prores
