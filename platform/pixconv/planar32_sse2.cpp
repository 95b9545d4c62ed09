#include <emmintrin.h>

#include "platform/pixconv/planar32.h"

namespace pixconv {

namespace {

inline void Store(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four samples of 8 + shift bits to 8 bits, rounded, as 32-bit lanes (clamping is left to the packs).
inline __m128i Down(__m128i v, __m128i round, __m128i count) { return _mm_sra_epi32(_mm_add_epi32(v, round), count); }

}  // namespace

// 8 pixels a step: luma is the high byte of each 16-bit word, the low bytes alternate Cb and Cr, which as
// 32-bit lanes are Cb | Cr << 16.
void UyvyRowToPlanes32Sse2(const uint8_t* src, int w, int shift, int32_t* y, int32_t* cb, int32_t* cr) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i low = _mm_set1_epi16(0x00FF), low32 = _mm_set1_epi32(0xFFFF), zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i luma = _mm_srli_epi16(v, 8);
    const __m128i chroma = _mm_and_si128(v, low);
    Store(y + x, _mm_sll_epi32(_mm_unpacklo_epi16(luma, zero), count));
    Store(y + x + 4, _mm_sll_epi32(_mm_unpackhi_epi16(luma, zero), count));
    Store(cb + x / 2, _mm_sll_epi32(_mm_and_si128(chroma, low32), count));
    Store(cr + x / 2, _mm_sll_epi32(_mm_srli_epi32(chroma, 16), count));
  }
  if (x < w) UyvyRowToPlanes32Ref(src + 2 * x, w - x, shift, y + x, cb + x / 2, cr + x / 2);
}

void Planes32ToUyvyRowSse2(const int32_t* y, const int32_t* cb, const int32_t* cr, int w, int shift, uint8_t* dst) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i round = _mm_set1_epi32(shift ? 1 << (shift - 1) : 0);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i luma = _mm_packs_epi32(Down(Load(y + x), round, count), Down(Load(y + x + 4), round, count));
    const __m128i b = Down(Load(cb + x / 2), round, count), r = Down(Load(cr + x / 2), round, count);
    const __m128i bb = _mm_packs_epi32(b, b), rr = _mm_packs_epi32(r, r);
    const __m128i chroma = _mm_unpacklo_epi16(bb, rr);  // Cb0 Cr0 Cb1 Cr1 ...
    const __m128i lo = _mm_unpacklo_epi16(chroma, luma), hi = _mm_unpackhi_epi16(chroma, luma);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_packus_epi16(lo, hi));
  }
  if (x < w) Planes32ToUyvyRowRef(y + x, cb + x / 2, cr + x / 2, w - x, shift, dst + 2 * x);
}

// 4 pixels a step: B, R, G, A packed to bytes (B0..3 R0..3 G0..3 A0..3), then interleaved twice.
void Planes32ToBgraRowSse2(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a, int w, int shift,
                           uint8_t* dst) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i round = _mm_set1_epi32(shift ? 1 << (shift - 1) : 0);
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i br = _mm_packs_epi32(Down(Load(b + x), round, count), Down(Load(r + x), round, count));
    const __m128i ga = _mm_packs_epi32(Down(Load(g + x), round, count), Down(Load(a + x), round, count));
    const __m128i bytes = _mm_packus_epi16(br, ga);
    const __m128i bg_ra = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));  // B0 G0 B1 G1 .. R0 A0 R1 A1 ..
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_unpacklo_epi16(bg_ra, _mm_srli_si128(bg_ra, 8)));
  }
  if (x < w) Planes32ToBgraRowRef(r + x, g + x, b + x, a + x, w - x, shift, dst + 4 * x);
}

}  // namespace pixconv
