// SSE2 forms of the "r408", "y408" and "v408" kernels for output widths of 16, 8 and 4 pixels: samples
// clamped by signed saturating packs, 128 added bytewise, pixels assembled by byte and word interleaves.
#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "prores/pixel/decode/pack_408.h"

namespace mv::prores {
namespace {

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Copying four bytes through memcpy reads two samples without any alignment or aliasing demand on
// the pointer.
inline __m128i Load2(const int16_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Samples of one output row as offset bytes u = clamp(s, -128, 127) + 128, the row's W pixels from byte 0.
struct Row408 {
  // Only the first W bytes of each vector count. Narrow rows can carry leftovers above them, such
  // as Cr bytes above Cb, so users must not read past W.
  __m128i luma, cb, cr;
};

template <bool k444, int kHshift, int kVshift>
inline Row408 LoadRow(const int16_t* s, int half, int r) {
  constexpr int bw = 8 >> kHshift, bh = 8 >> kVshift, blockSize = bw * bh;
  (void)bh;
  // The packs clamp to signed bytes, and flipping the top bit then adds 128: -128 becomes 0, 0
  // becomes 128 and 127 becomes 255.
  const __m128i bias = _mm_set1_epi8(-128);
  const int16_t* lumaLeft = s + 2 * half * blockSize + r * bw;
  const int16_t* lumaRight = lumaLeft + blockSize;
  // 4:4:4 chroma of the left and right side; 4:2:2 chroma spans the width, one sample per pixel pair.
  const int16_t* cbLeft = s + (4 + 2 * half) * blockSize + r * bw;
  const int16_t* crLeft = cbLeft + blockSize;
  // The right side's chroma blocks, 8 to 11, follow the left side's 4 to 7 in the same order, so
  // each lies four blocks on. These right-hand pointers are read only for 4:4:4.
  const int16_t* cbRight = cbLeft + 4 * blockSize;
  const int16_t* crRight = cbRight + blockSize;
  Row408 row;
  if constexpr (kHshift == 0) {
    row.luma = _mm_packs_epi16(Load8(lumaLeft), Load8(lumaRight));
    if constexpr (k444) {
      row.cb = _mm_packs_epi16(Load8(cbLeft), Load8(cbRight));
      row.cr = _mm_packs_epi16(Load8(crLeft), Load8(crRight));
    } else {
      // One pack holds eight Cb bytes, then eight Cr bytes. Interleaving the vector with itself
      // doubles each byte, c0 c0 c1 c1, which gives both pixels of a pair the same chroma.
      const __m128i c = _mm_packs_epi16(Load8(cbLeft), Load8(crLeft));
      row.cb = _mm_unpacklo_epi8(c, c);
      row.cr = _mm_unpackhi_epi8(c, c);
    }
  } else if constexpr (kHshift == 1) {
    row.luma = _mm_packs_epi16(_mm_unpacklo_epi64(Load4(lumaLeft), Load4(lumaRight)), _mm_setzero_si128());
    if constexpr (k444) {
      // Cb lands in bytes 0-7 and Cr in bytes 8-15, so a single pack serves both and Cr only needs
      // shifting down by eight.
      const __m128i c = _mm_packs_epi16(_mm_unpacklo_epi64(Load4(cbLeft), Load4(cbRight)),
                                        _mm_unpacklo_epi64(Load4(crLeft), Load4(crRight)));
      row.cb = c;
      row.cr = _mm_srli_si128(c, 8);
    } else {
      // Four Cb and four Cr bytes are packed together; doubling them gives eight of each, with Cr
      // starting at byte 8.
      __m128i c = _mm_packs_epi16(_mm_unpacklo_epi64(Load4(cbLeft), Load4(crLeft)), _mm_setzero_si128());
      c = _mm_unpacklo_epi8(c, c);
      row.cb = c;
      row.cr = _mm_srli_si128(c, 8);
    }
  } else {
    row.luma = _mm_packs_epi16(_mm_unpacklo_epi32(Load2(lumaLeft), Load2(lumaRight)), _mm_setzero_si128());
    if constexpr (k444) {
      // The words are Cb left 0, 1, right 0, 1, then Cr in the same order. After the pack Cb is in
      // bytes 0-3 and Cr in bytes 4-7, hence the shift by four.
      const __m128i c = _mm_packs_epi16(_mm_unpacklo_epi64(_mm_unpacklo_epi32(Load2(cbLeft), Load2(cbRight)),
                                                           _mm_unpacklo_epi32(Load2(crLeft), Load2(crRight))),
                                        _mm_setzero_si128());
      row.cb = c;
      row.cr = _mm_srli_si128(c, 4);
    } else {
      // Two Cb and two Cr bytes become four of each once doubled, so Cr again starts at byte 4.
      __m128i c = _mm_packs_epi16(_mm_unpacklo_epi32(Load2(cbLeft), Load2(crLeft)), _mm_setzero_si128());
      c = _mm_unpacklo_epi8(c, c);
      row.cb = c;
      row.cr = _mm_srli_si128(c, 4);
    }
  }
  // The bias comes last because the saturating packs above need signed samples. Padding bytes turn
  // into 128 here, but they lie beyond the row's W pixels.
  row.luma = _mm_xor_si128(row.luma, bias);
  row.cb = _mm_xor_si128(row.cb, bias);
  row.cr = _mm_xor_si128(row.cr, bias);
  return row;
}

// The alpha bytes of one output row: every (1 << hshift)-th byte of the full-size alpha row.
template <int kHshift>
inline __m128i LoadAlphaRow(const uint8_t* a) {
  // All widths span 16 alpha bytes, W pixels at a step of 1 << kHshift, so 16 bytes must be
  // readable from the start of the row.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  if constexpr (kHshift == 0) {
    return v;
  } else if constexpr (kHshift == 1) {
    // The low byte of each little-endian word is the even pixel's alpha. Masking leaves 0..255, so
    // the unsigned pack does not saturate.
    return _mm_packus_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
  } else {
    // Keeps bytes 0, 4, 8 and 12. The signed 32-bit pack leaves values up to 255 unchanged, and
    // the second pack narrows them to bytes.
    const __m128i words = _mm_packs_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF)), _mm_setzero_si128());
    return _mm_packus_epi16(words, _mm_setzero_si128());
  }
}

template <Format408 F, bool k444, int kHshift, int kVshift, bool kAlpha>
void Pack408Sse2(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows, const uint8_t* alpha,
                 int32_t alphaStride, int32_t, uint64_t) {
  constexpr int bh = 8 >> kVshift;
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(F == Format408::kV408 ? 235 : 255));
  const __m128i low = _mm_set1_epi8(1), high = _mm_set1_epi8(static_cast<char>(254)), black = _mm_set1_epi8(16);
  for (int y = 0; y < rows && y < 2 * bh; ++y) {
    const int half = y >= bh ? 1 : 0;
    Row408 row = LoadRow<k444, kHshift, kVshift>(mb->samples, half, y - half * bh);
    if constexpr (F == Format408::kR408) {
      // Unsigned saturating subtraction gives the reference's floor without a compare: code 10
      // becomes 0 and 16 becomes 0.
      row.luma = _mm_subs_epu8(row.luma, black);
    } else if constexpr (F == Format408::kV408) {
      row.luma = _mm_min_epu8(_mm_max_epu8(row.luma, low), high);
      row.cb = _mm_min_epu8(_mm_max_epu8(row.cb, low), high);
      row.cr = _mm_min_epu8(_mm_max_epu8(row.cr, low), high);
    }
    // The stride is applied to the full-size row number, y << kVshift. Forms without alpha do not
    // touch the pointer.
    const __m128i a = kAlpha ? LoadAlphaRow<kHshift>(alpha + static_cast<intptr_t>(y << kVshift) * alphaStride) : opaque;
    // Bytes 0-1 and 2-3 of each pixel: A, Y' and Cb, Cr ("r408", "y408") or Cb, Y' and Cr, A ("v408").
    const __m128i first = F == Format408::kV408 ? row.cb : a;
    const __m128i third = F == Format408::kV408 ? row.cr : row.cb;
    const __m128i fourth = F == Format408::kV408 ? a : row.cr;
    __m128i* out = reinterpret_cast<__m128i*>(dst + static_cast<intptr_t>(y) * dstStride);
    // Bytes are paired first, then words: A0 Y0 A1 Y1 and Cb0 Cr0 Cb1 Cr1 become A0 Y0 Cb0 Cr0 A1
    // Y1 Cb1 Cr1.
    const __m128i lo01 = _mm_unpacklo_epi8(first, row.luma), lo23 = _mm_unpacklo_epi8(third, fourth);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));
    // Each store holds four pixels, so the row's width sets the count: 16 bytes for hshift 2, 32
    // for hshift 1 and 64 for hshift 0. An unconditional store would write past a narrow row.
    if constexpr (kHshift <= 1) _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    if constexpr (kHshift == 0) {
      const __m128i hi01 = _mm_unpackhi_epi8(first, row.luma), hi23 = _mm_unpackhi_epi8(third, fourth);
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
    }
  }
}

template <Format408 F, bool k444, bool kAlpha, int kIndex>
void FillOne(Pack408Table* t) {
  constexpr int h = kReductionHshift[kIndex], v = kReductionVshift[kIndex];
  // Two-pixel rows (hshift 3) keep the reference's byte loop.
  if constexpr (h < 3) {
    // Overwrites the reference pair at the same index; both members get the same kernel, as its
    // stores accept any alignment.
    t->kernels[static_cast<int>(F)][k444][kAlpha][kIndex] = {Pack408Sse2<F, k444, h, v, kAlpha>,
                                                             Pack408Sse2<F, k444, h, v, kAlpha>};
  }
}

template <Format408 F, bool k444, bool kAlpha, int... kIndex>
void FillSse2(Pack408Table* t, std::integer_sequence<int, kIndex...>) {
  (FillOne<F, k444, kAlpha, kIndex>(t), ...);
}

template <Format408 F>
void FillFormat(Pack408Table* t) {
  constexpr auto reductions = std::make_integer_sequence<int, kDecodableReductions>{};
  FillSse2<F, false, false>(t, reductions);
  FillSse2<F, false, true>(t, reductions);
  FillSse2<F, true, false>(t, reductions);
  FillSse2<F, true, true>(t, reductions);
}

}  // namespace

// Expects a table already filled with reference kernels, because entries with hshift 3 are left as
// they were.
void Init408Sse2(Pack408Table* t) {
  FillFormat<Format408::kR408>(t);
  FillFormat<Format408::kY408>(t);
  FillFormat<Format408::kV408>(t);
}

}  // namespace mv::prores
