// SSE2 forms of the semi-planar row kernels: byte and word interleaves of the Y and Cb Cr rows.
#include <emmintrin.h>

#include "platform/pixconv/semiplanar.h"

namespace {

// Unaligned access, since strides and row starts carry no alignment promise.
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// (v + (1 << (shift - 1))) >> shift for 16-bit words, without leaving 16 bits: avg(v >> (shift - 1), 0).
inline __m128i Narrow(__m128i v, __m128i shift_minus1) { return _mm_avg_epu16(_mm_srl_epi16(v, shift_minus1), _mm_setzero_si128()); }

// Chroma is the first operand of the unpack, which puts Cb and Cr on the even bytes and Y on the
// odd ones.
void Nv12ToUyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i l = Load(y + x), c = Load(uv + x);
    Store(dst + 2 * x, _mm_unpacklo_epi8(c, l));
    Store(dst + 2 * x + 16, _mm_unpackhi_epi8(c, l));
  }
  // x is a multiple of 16 here, so the tail starts on a Cb sample. It handles 0 to 15 pixels, and
  // short rows entirely.
  pixconv::Nv12ToUyvyRef(dst + 2 * x, y + x, uv + x, w - x);
}

void Nv12ToCbYCrY16(uint16_t* dst, const uint8_t* y, const uint8_t* uv, int w, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift), z = _mm_setzero_si128();
  const __m128i lo = _mm_set1_epi8(char(shift == 2 ? 1 : 0)), hi = _mm_set1_epi8(char(shift == 2 ? 254 : 255));
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i l = _mm_min_epu8(_mm_max_epu8(Load(y + x), lo), hi);
    const __m128i c = _mm_min_epu8(_mm_max_epu8(Load(uv + x), lo), hi);
    // a holds pixels 0 to 7 and b pixels 8 to 15, already in output order. Unpacking with zero
    // then widens each byte to a word before the shift.
    const __m128i a = _mm_unpacklo_epi8(c, l), b = _mm_unpackhi_epi8(c, l);
    Store(dst + 2 * x, _mm_sll_epi16(_mm_unpacklo_epi8(a, z), s));
    Store(dst + 2 * x + 8, _mm_sll_epi16(_mm_unpackhi_epi8(a, z), s));
    Store(dst + 2 * x + 16, _mm_sll_epi16(_mm_unpacklo_epi8(b, z), s));
    Store(dst + 2 * x + 24, _mm_sll_epi16(_mm_unpackhi_epi8(b, z), s));
  }
  pixconv::Nv12ToCbYCrY16Ref(dst + 2 * x, y + x, uv + x, w - x, shift);
}

void P016ToUyvy(uint8_t* dst, const uint16_t* y, const uint16_t* uv, int w) {
  const __m128i s = _mm_cvtsi32_si128(7);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    // Narrow yields at most 256 here (0xFFFF >> 7 is 511, averaged with 0), and the saturating
    // pack turns that into 255, as the scalar clamp does.
    const __m128i l = _mm_packus_epi16(Narrow(Load(y + x), s), Narrow(Load(y + x + 8), s));
    const __m128i c = _mm_packus_epi16(Narrow(Load(uv + x), s), Narrow(Load(uv + x + 8), s));
    Store(dst + 2 * x, _mm_unpacklo_epi8(c, l));
    Store(dst + 2 * x + 16, _mm_unpackhi_epi8(c, l));
  }
  pixconv::P016ToUyvyRef(dst + 2 * x, y + x, uv + x, w - x);
}

void P016ToCbYCrY16(uint16_t* dst, const uint16_t* y, const uint16_t* uv, int w, int shift) {
  const __m128i s = _mm_cvtsi32_si128(shift - 1), top = _mm_set1_epi16(short(0xFFFF >> shift));
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    // The signed minimum works because a shift of 2 or more keeps Narrow's result at 16384 or
    // less. With shift 6, 0xFFFF gives 1024 and is held to 1023.
    const __m128i l = _mm_min_epi16(Narrow(Load(y + x), s), top);
    const __m128i c = _mm_min_epi16(Narrow(Load(uv + x), s), top);
    Store(dst + 2 * x, _mm_unpacklo_epi16(c, l));
    Store(dst + 2 * x + 8, _mm_unpackhi_epi16(c, l));
  }
  pixconv::P016ToCbYCrY16Ref(dst + 2 * x, y + x, uv + x, w - x, shift);
}

}  // namespace

namespace pixconv {
// Replaces the whole table, so no scalar entry remains.
void FillSemiplanarSse2(SemiplanarKernels& k) {
  k.nv12_to_uyvy = Nv12ToUyvy;
  k.nv12_to_cbycry16 = Nv12ToCbYCrY16;
  k.p016_to_uyvy = P016ToUyvy;
  k.p016_to_cbycry16 = P016ToCbYCrY16;
}
}  // namespace pixconv
