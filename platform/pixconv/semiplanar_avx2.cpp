// AVX2 forms of the semi-planar row kernels. The unpacks work within 128-bit lanes, so each pair of
// results is put back into memory order with a lane permute.
#include <immintrin.h>

#include "platform/pixconv/semiplanar.h"

namespace {

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// Two in-lane unpack results (lo, hi) stored in memory order.
inline void StorePair(void* p, __m256i lo, __m256i hi) {
  Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
  Store(static_cast<uint8_t*>(p) + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}
inline __m256i Narrow(__m256i v, __m128i shift_minus1) {
  return _mm256_avg_epu16(_mm256_srl_epi16(v, shift_minus1), _mm256_setzero_si256());
}
// Words of a and b narrowed to bytes in memory order.
inline __m256i Pack(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }

void Nv12ToUyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i l = Load(y + x), c = Load(uv + x);
    StorePair(dst + 2 * x, _mm256_unpacklo_epi8(c, l), _mm256_unpackhi_epi8(c, l));
  }
  pixconv::Nv12ToUyvyRef(dst + 2 * x, y + x, uv + x, w - x);
}

void Nv12ToCbYCrY16(uint16_t* dst, const uint8_t* y, const uint8_t* uv, int w, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift);
  const __m128i lo = _mm_set1_epi8(char(shift == 2 ? 1 : 0)), hi = _mm_set1_epi8(char(shift == 2 ? 254 : 255));
  auto bytes = [&](const uint8_t* p) {
    return _mm_min_epu8(_mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lo), hi);
  };
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    // 16 pixels: their Y and Cb Cr bytes widened to words, then interleaved word by word.
    const __m256i l = _mm256_sll_epi16(_mm256_cvtepu8_epi16(bytes(y + x)), s);
    const __m256i c = _mm256_sll_epi16(_mm256_cvtepu8_epi16(bytes(uv + x)), s);
    StorePair(dst + 2 * x, _mm256_unpacklo_epi16(c, l), _mm256_unpackhi_epi16(c, l));
  }
  pixconv::Nv12ToCbYCrY16Ref(dst + 2 * x, y + x, uv + x, w - x, shift);
}

void P016ToUyvy(uint8_t* dst, const uint16_t* y, const uint16_t* uv, int w) {
  const __m128i s = _mm_cvtsi32_si128(7);
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const __m256i l = Pack(Narrow(Load(y + x), s), Narrow(Load(y + x + 16), s));
    const __m256i c = Pack(Narrow(Load(uv + x), s), Narrow(Load(uv + x + 16), s));
    StorePair(dst + 2 * x, _mm256_unpacklo_epi8(c, l), _mm256_unpackhi_epi8(c, l));
  }
  pixconv::P016ToUyvyRef(dst + 2 * x, y + x, uv + x, w - x);
}

void P016ToCbYCrY16(uint16_t* dst, const uint16_t* y, const uint16_t* uv, int w, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift - 1);
  const __m256i top = _mm256_set1_epi16(short(0xFFFF >> shift));
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m256i l = _mm256_min_epi16(Narrow(Load(y + x), s), top);
    const __m256i c = _mm256_min_epi16(Narrow(Load(uv + x), s), top);
    StorePair(dst + 2 * x, _mm256_unpacklo_epi16(c, l), _mm256_unpackhi_epi16(c, l));
  }
  pixconv::P016ToCbYCrY16Ref(dst + 2 * x, y + x, uv + x, w - x, shift);
}

}  // namespace

namespace pixconv {
void FillSemiplanarAvx2(SemiplanarKernels& k) {
  k.nv12_to_uyvy = Nv12ToUyvy;
  k.nv12_to_cbycry16 = Nv12ToCbYCrY16;
  k.p016_to_uyvy = P016ToUyvy;
  k.p016_to_cbycry16 = P016ToCbYCrY16;
}
}  // namespace pixconv
