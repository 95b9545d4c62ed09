// AVX2 forms of the one-pass 10-bit planar 4:2:2 packers; the scalar reference finishes each row's tail.
#include <immintrin.h>

#include "platform/pixconv/yuv422p10_pack.h"

namespace pixconv {

namespace {

inline __m256i Two(const void* lo, const void* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(hi)), 1);
}
inline __m256i TwoLow(const void* lo, const void* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(static_cast<const __m128i*>(lo))),
                                 _mm_loadl_epi64(static_cast<const __m128i*>(hi)), 1);
}
inline __m256i Clip(__m256i v) {
  return _mm256_min_epu16(_mm256_max_epu16(v, _mm256_set1_epi16(4)), _mm256_set1_epi16(1019));
}
// A byte mask repeated in both lanes.
inline __m256i Mask(int8_t b0, int8_t b1, int8_t b2, int8_t b3) {
  // Each of the four dwords takes one 16-bit word (bytes b, b + 1) into its low half, or nothing (-1).
  auto w = [](int8_t b) { return b < 0 ? uint32_t(0xFFFFFFFFu) : uint32_t(0xFFFF0000u) | uint32_t(b + 1) << 8 | uint32_t(b); };
  const __m128i m = _mm_setr_epi32(int(w(b0)), int(w(b1)), int(w(b2)), int(w(b3)));
  return _mm256_broadcastsi128_si256(m);
}

}  // namespace

// Twelve pixels (two v210 groups, one per lane) a step. A lane's words take, in their three fields:
//   word 0: Cb0 Y0 Cr0, word 1: Y1 Cb1 Y2, word 2: Cr1 Y3 Cb2, word 3: Y4 Cr2 Y5.
void Yuv422p10ToV210RowAvx2(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w) {
  // Per lane: Y holds Y0..Y7 (bytes 2k), C holds Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 (Cb at word 2k, Cr at 2k + 1).
  const __m256i ay = Mask(-1, 2, -1, 8), ac = Mask(0, -1, 6, -1);
  const __m256i by = Mask(0, -1, 6, -1), bc = Mask(-1, 4, -1, 10);
  const __m256i cy = Mask(-1, 4, -1, 10), cc = Mask(2, -1, 8, -1);
  int x = 0;
  for (; x + 16 <= w; x += 12) {
    const __m256i yv = Clip(Two(y + x, y + x + 6));
    const __m256i c = Clip(_mm256_unpacklo_epi16(TwoLow(cb + x / 2, cb + x / 2 + 3), TwoLow(cr + x / 2, cr + x / 2 + 3)));
    const __m256i f0 = _mm256_or_si256(_mm256_shuffle_epi8(yv, ay), _mm256_shuffle_epi8(c, ac));
    const __m256i f1 = _mm256_or_si256(_mm256_shuffle_epi8(yv, by), _mm256_shuffle_epi8(c, bc));
    const __m256i f2 = _mm256_or_si256(_mm256_shuffle_epi8(yv, cy), _mm256_shuffle_epi8(c, cc));
    const __m256i out = _mm256_or_si256(f0, _mm256_or_si256(_mm256_slli_epi32(f1, 10), _mm256_slli_epi32(f2, 20)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x / 6 * 16), out);
  }
  Yuv422p10ToV210RowRef(dst, y, cb, cr, x, w);
}

// Sixteen pixels a step: lane 0 the first eight, lane 1 the next.
void Yuv422p10ToUyvyRowAvx2(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w) {
  const __m256i two = _mm256_set1_epi16(2);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(b, r)),
                                              _mm_unpackhi_epi16(b, r), 1);
    const __m256i cn = _mm256_srli_epi16(_mm256_add_epi16(Clip(c), two), 2);
    const __m256i yn =
        _mm256_srli_epi16(_mm256_add_epi16(Clip(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x))), two), 2);
    const __m256i out = _mm256_packus_epi16(_mm256_unpacklo_epi16(cn, yn), _mm256_unpackhi_epi16(cn, yn));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), out);
  }
  Yuv422p10ToUyvyRowRef(dst, y, cb, cr, x, w);
}

}  // namespace pixconv
