// SSE2 forms of the stripe routines, each equal to its scalar reference in stripe_prep.cpp.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "prores/pixel/encode/input_convert.h"
#include "prores/pixel/encode/stripe_prep.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

namespace {

// One 16-byte "v210" group (six pixels) into its twelve samples, each shifted to the top of 16 bits.
inline void V210GroupToV216(const uint8_t* in, uint8_t* out) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i m = _mm_set1_epi32(0xFFC0);
  const __m128i a = _mm_and_si128(_mm_slli_epi32(w, 6), m);   // field 0 of each word
  const __m128i b = _mm_and_si128(_mm_srli_epi32(w, 4), m);   // field 1
  const __m128i c = _mm_and_si128(_mm_srli_epi32(w, 14), m);  // field 2
  // The samples in order are a0 b0 c0 a1 b1 c1 ...: pairs of them as 32-bit lanes.
  const __m128i ab = _mm_or_si128(a, _mm_slli_epi32(b, 16));                    // a_k | b_k
  const __m128i ca = _mm_or_si128(c, _mm_slli_epi32(_mm_srli_si128(a, 4), 16));  // c_k | a_k+1
  const __m128i bc = _mm_or_si128(b, _mm_slli_epi32(c, 16));                    // b_k | c_k
  const __m128i first = _mm_unpacklo_epi32(ab, ca);                               // ab0 ca0 . .
  const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(bc, 4), _mm_srli_si128(ab, 8));  // bc1 ab2 . .
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(first, second));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                   _mm_unpacklo_epi32(_mm_srli_si128(ca, 8), _mm_srli_si128(bc, 12)));  // ca2 bc3
}

void ConvertV210ToV216Sse2(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows) {
  if (width < 1 || rows < 1 || std::abs(static_cast<int64_t>(srcRowBytes)) < V210RowBytes(width)) return;
  const int32_t wholeGroups = width / 6;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* out = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(r) * dstRowBytes;
    for (int32_t g = 0; g < wholeGroups; ++g) V210GroupToV216(in + 16 * g, out + 24 * g);
    if (const int32_t left = width - 6 * wholeGroups) {
      // Whole pairs of the last group only: the last pair of an odd width keeps its chroma.
      alignas(16) uint8_t group[24];
      V210GroupToV216(in + 16 * wholeGroups, group);
      std::memcpy(out + 24 * wholeGroups, group, static_cast<size_t>((left + 1) / 2) * 8);
    }
  }
}

}  // namespace

void InitStripePrepSse2(EncoderInputDsp* dsp) { dsp->v210ToV216 = ConvertV210ToV216Sse2; }

}  // namespace mv::prores
