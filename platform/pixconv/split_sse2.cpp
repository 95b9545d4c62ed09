// SSE2 forms of the 4:2:2 row join and split; the scalar reference finishes each row's tail.
#include <emmintrin.h>

#include "platform/pixconv/split_kernels.h"

namespace pixconv {

// Each pass weaves 16 luma bytes with 8 Cb and 8 Cr bytes into 32 packed bytes. With w = 22, one
// pass covers pixels 0 to 15 and Join422Ref gets the last 6, starting at row + 32, y + 16, cb + 8
// and cr + 8.
void Join422Sse2(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, bool yuy2) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    // Only 8 bytes are loaded: a 16-byte load in the last block could run past the end of a
    // half-width chroma row.
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m128i c = _mm_unpacklo_epi8(b, r);  // Cb0 Cr0 Cb1 Cr1 ...
    __m128i lo, hi;
    if (yuy2) {
      lo = _mm_unpacklo_epi8(l, c);
      hi = _mm_unpackhi_epi8(l, c);
    } else {
      lo = _mm_unpacklo_epi8(c, l);
      hi = _mm_unpackhi_epi8(c, l);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x + 16), hi);
  }
  if (x < w) Join422Ref(row + 2 * x, y + x, cb + x / 2, cr + x / 2, w - x, yuy2);
}

void Split422Sse2(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* row, int w, bool yuy2) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
    // Even bytes and odd bytes of the 32: chroma and luma (or the other way round for Y U Y V).
    const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    // packus clamps signed words to 0..255, so each word must hold a single byte beforehand. The
    // bytes 80 EB load as the word 0xEB80; the mask leaves 0x0080 and the shift 0x00EB, and both
    // pass the pack unchanged.
    const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i luma = yuy2 ? even : odd;
    const __m128i chroma = yuy2 ? odd : even;  // Cb Cr Cb Cr ...
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), luma);
    // A second even/odd step parts Cb from Cr. It yields 8 bytes of each, so zeros fill the upper
    // half and the 8-byte stores leave it out.
    const __m128i cbs = _mm_packus_epi16(_mm_and_si128(chroma, low), _mm_setzero_si128());
    const __m128i crs = _mm_packus_epi16(_mm_srli_epi16(chroma, 8), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), cbs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), crs);
  }
  if (x < w) Split422Ref(y + x, cb + x / 2, cr + x / 2, row + 2 * x, w - x, yuy2);
}

}  // namespace pixconv

namespace pixconv {

// Stores the luma of each row at once but holds back the interleaved chroma until both rows can be
// averaged. When Split420Avx2 hands over its remainder, under 32 pixels, this loop runs at most
// once before Split420Ref ends the row.
void Split420Sse2(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                  bool yuy2) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i chroma[2];
    const uint8_t* rows[2] = {r0, r1};
    uint8_t* lumas[2] = {y0, y1};
    for (int k = 0; k < 2; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 2 * x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 2 * x + 16));
      const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lumas[k] + x), yuy2 ? even : odd);
      chroma[k] = yuy2 ? odd : even;
    }
    // (a + b + 1) >> 1, as the reference rounds.
    const __m128i c = _mm_avg_epu8(chroma[0], chroma[1]);
    // One average served Cb and Cr while they were still interleaved (100 over 101 gives 101);
    // they are parted only here.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_packus_epi16(_mm_and_si128(c, low), _mm_setzero_si128()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128()));
  }
  if (x < w) Split420Ref(y0 + x, y1 + x, cb + x / 2, cr + x / 2, r0 + 2 * x, r1 + 2 * x, w - x, yuy2);
}

}  // namespace pixconv
