// 128-bit vector operations for the SIMD kernel template (kernels_simd.inl), SSE2 and, when compiled
// with -mssse3, the byte shuffle. Included only by the kernel files, inside their anonymous namespace.
#pragma once
#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#include <cstdint>

namespace {

// Stateless wrappers over one 128-bit register. The number in a name is the lane width in bits,
// and a u before it marks unsigned lanes.
struct Sse {
  using R = __m128i;
  // Register size in bytes; the half loads below read kBytes / 2 from each pointer.
  static constexpr int kBytes = 16;
  // No alignment is needed for load and store, unlike stream.
  static R load(const void* p) { return _mm_loadu_si128(static_cast<const R*>(p)); }
  static void store(void* p, R v) { _mm_storeu_si128(static_cast<R*>(p), v); }
  // A store past the caches, to an address aligned to kBytes (see StreamingRow).
  static void stream(void* p, R v) { _mm_stream_si128(static_cast<R*>(p), v); }
  static void load2(const void* p, R& a, R& b) {
    a = load(p);
    b = load(static_cast<const uint8_t*>(p) + 16);
  }
  static void store2(void* p, R a, R b) {
    store(p, a);
    store(static_cast<uint8_t*>(p) + 16, b);
  }
  static R zero() { return _mm_setzero_si128(); }
  // The int is cut to its low bits, so 255 and -1 set the same pattern. set1_16 does likewise with
  // 16 bits.
  static R set1_8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static R set1_16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static R set1_32(int32_t v) { return _mm_set1_epi32(v); }
  // Repeats a in the even words and b in the odd ones, ready for madd. The casts to uint16_t stop
  // a negative a from spreading its sign over b: a = -1, b = 2 gives 0x0002FFFF.
  static R pair16(int a, int b) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) |
                                               static_cast<uint16_t>(a)));
  }
  // a is the lowest word, and the four values repeat in the upper half.
  static R quad16(int a, int b, int c, int d) {
    return _mm_setr_epi16(static_cast<short>(a), static_cast<short>(b), static_cast<short>(c), static_cast<short>(d),
                          static_cast<short>(a), static_cast<short>(b), static_cast<short>(c), static_cast<short>(d));
  }
  static R words8(int a, int b, int c, int d, int e, int f, int g, int h) {
    return _mm_setr_epi16(static_cast<short>(a), static_cast<short>(b), static_cast<short>(c), static_cast<short>(d),
                          static_cast<short>(e), static_cast<short>(f), static_cast<short>(g), static_cast<short>(h));
  }
  // a0 is the lowest byte, so the arguments read in memory order.
  static R bytes16(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                   int a12, int a13, int a14, int a15) {
    return _mm_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
                         static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
                         static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                         static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
  }
  // add16 and sub16 wrap on overflow, while subsu16 stops at zero: 3 - 5 gives 0.
  static R add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R subsu16(R a, R b) { return _mm_subs_epu16(a, b); }
  static R add32(R a, R b) { return _mm_add_epi32(a, b); }
  // Keeps the low 16 bits of each product, which are the same for signed and unsigned input.
  static R mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  // Multiplies signed words and adds neighbouring products into 32-bit lanes: a0 * b0 + a1 * b1.
  static R madd(R a, R b) { return _mm_madd_epi16(a, b); }
  // Upper half of the unsigned product, that is (a * b) >> 16: 32768 times 4 gives 2.
  static R mulhiu16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  static R and_(R a, R b) { return _mm_and_si128(a, b); }
  static R or_(R a, R b) { return _mm_or_si128(a, b); }
  static R srli16(R a, int n) { return _mm_srli_epi16(a, n); }
  static R slli16(R a, int n) { return _mm_slli_epi16(a, n); }
  // srl16 and sll16 take the count through a register, so it may be a run-time value.
  static R srl16(R a, int n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
  static R sll16(R a, int n) { return _mm_sll_epi16(a, _mm_cvtsi32_si128(n)); }
  static R srli32(R a, int n) { return _mm_srli_epi32(a, n); }
  static R slli32(R a, int n) { return _mm_slli_epi32(a, n); }
  // Copies the sign bit in, so negative values round downwards: -5 shifted by 1 gives -3.
  static R srai32(R a, int n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
  // Moves the upper 8 bytes down and fills the top with zeros.
  static R srli_si128_8(R a) { return _mm_srli_si128(a, 8); }
  // The selector is a template argument because the instruction needs a compile-time constant.
  // Each two bits pick a source lane, lowest lane first: 0x1B reverses the four.
  template <int kImm>
  static R shuffle32(R a) {
    return _mm_shuffle_epi32(a, kImm);
  }
  // Saturates to -32768..32767, with a filling the lower half.
  static R packs32(R a, R b) { return _mm_packs_epi32(a, b); }
  // Reads the words as signed and clamps to 0..255: 300 gives 255 and -5 gives 0. A word of 0x8000
  // or more counts as negative and becomes 0.
  static R packus16(R a, R b) { return _mm_packus_epi16(a, b); }
  // a supplies the even positions and b the odd ones. With zero as b this widens unsigned bytes to
  // words.
  static R unpacklo8(R a, R b) { return _mm_unpacklo_epi8(a, b); }
  static R unpackhi8(R a, R b) { return _mm_unpackhi_epi8(a, b); }
  static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
  static R unpacklo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
  static R unpackhi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }
  static R unpacklo64(R a, R b) { return _mm_unpacklo_epi64(a, b); }
  static R unpackhi64(R a, R b) { return _mm_unpackhi_epi64(a, b); }
  // Signed comparison, so 0xFFFF ranks below 0; minu8 and maxu8 compare unsigned.
  static R min16(R a, R b) { return _mm_min_epi16(a, b); }
  static R max16(R a, R b) { return _mm_max_epi16(a, b); }
  static R minu8(R a, R b) { return _mm_min_epu8(a, b); }
  static R maxu8(R a, R b) { return _mm_max_epu8(a, b); }
  // Cb, Cr bytes of kBytes / 2 pairs, interleaved.
  static R interleave8_half(const uint8_t* cb, const uint8_t* cr) {
    // Reads just 8 bytes from each plane, so the end of a chroma row is not overrun.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const R*>(cb)),
                             _mm_loadl_epi64(reinterpret_cast<const R*>(cr)));
  }
  // Cb, Cr 16-bit samples of kBytes / 4 pairs, interleaved.
  static R interleave16_half(const uint16_t* cb, const uint16_t* cr) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const R*>(cb)),
                              _mm_loadl_epi64(reinterpret_cast<const R*>(cr)));
  }
  // One v210 group's 12 samples: 8 in lo, 4 in the low half of hi.
  static void load_groups12(const uint16_t* p, R& lo, R& hi) {
    // Reads exactly 24 bytes; the upper half of hi is zero.
    lo = load(p);
    hi = _mm_loadl_epi64(reinterpret_cast<const R*>(p + 8));
  }
  static void store_groups12(uint16_t* p, R lo, R hi) {
    // Writes exactly 24 bytes, leaving the following group untouched.
    store(p, lo);
    _mm_storel_epi64(reinterpret_cast<R*>(p + 8), hi);
  }
  static R load_rgb24_lanes(const uint8_t* p) { return load(p); }
  static void store_rgb24_lanes(uint8_t* p, R v) { store(p, v); }
  static R mulhi16(R a, R b) { return _mm_mulhi_epi16(a, b); }
  // Signed and saturating: 30000 + 10000 gives 32767.
  static R adds16(R a, R b) { return _mm_adds_epi16(a, b); }
  static R srai16(R a, int n) { return _mm_srai_epi16(a, n); }
  static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
  // kBytes / 2 bytes as 16-bit words v << 8, in the order unpacklo16 / unpackhi16 of them pair with
  // unpacklo8 / unpackhi8 of kBytes bytes.
  static R load_half_hi8(const uint8_t* p) {
    // Zero as the first operand puts each byte in the high half of its word: 0x12 becomes 0x1200.
    return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_loadl_epi64(reinterpret_cast<const R*>(p)));
  }
  // Four registers of 4 pixels a lane (p0 the lowest), built by unpacking lane-wise, to memory order.
  static void store4(uint8_t* d, R p0, R p1, R p2, R p3) {
    // A 128-bit register is a single lane, so lane-wise results are already in memory order and
    // need no permute.
    store(d, p0);
    store(d + 16, p1);
    store(d + 32, p2);
    store(d + 48, p3);
  }
#if defined(__SSSE3__)
  // Each mask byte picks a source byte by its low four bits, or gives zero when its top bit is
  // set.
  static R shuffle8(R a, R m) { return _mm_shuffle_epi8(a, m); }
#endif
};

}  // namespace
