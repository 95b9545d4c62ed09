// AVX2 forms of the row kernels: the template of kernels_simd.inl over 256-bit registers.
#include <immintrin.h>

#include "platform/pixconv/kernels.h"

namespace {

// Supplies the 256-bit operations that the shared kernel templates are built on, and puts the
// resulting functions into the kernel table. Avx has no state: it is passed as a template
// argument, and FillKernelsAvx2 instantiates the templates with it. Unpacks, packs and byte
// shuffles work inside each 128-bit lane, so the load and store helpers arrange data by lane on
// the way in and restore memory order on the way out. Loads and stores accept any address, except
// stream, which needs 32-byte alignment.
struct Avx {
  using R = __m256i;
  static constexpr int kBytes = 32;
  static R load(const void* p) { return _mm256_loadu_si256(static_cast<const R*>(p)); }
  static void store(void* p, R v) { _mm256_storeu_si256(static_cast<R*>(p), v); }
  // A store past the caches, to an address aligned to kBytes (see StreamingRow).
  static void stream(void* p, R v) { _mm256_stream_si256(static_cast<R*>(p), v); }
  // Memory order to lane order: lane 0 gets the first 16 bytes of each half, lane 1 the second.
  static void load2(const void* p, R& a, R& b) {
    // x holds bytes 0-31 and y 32-63. Selector 0x20 joins their low halves (0-15, 32-47) in a, and
    // 0x31 their high halves (16-31, 48-63) in b, so across a and b each lane covers 32
    // consecutive bytes.
    const R x = load(p), y = load(static_cast<const uint8_t*>(p) + 32);
    a = _mm256_permute2x128_si256(x, y, 0x20);
    b = _mm256_permute2x128_si256(x, y, 0x31);
  }
  // The inverse of load2: the same two selectors put the lanes back into memory order.
  static void store2(void* p, R a, R b) {
    store(p, _mm256_permute2x128_si256(a, b, 0x20));
    store(static_cast<uint8_t*>(p) + 32, _mm256_permute2x128_si256(a, b, 0x31));
  }
  static R zero() { return _mm256_setzero_si256(); }
  static R set1_8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static R set1_16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static R set1_32(int32_t v) { return _mm256_set1_epi32(v); }
  // a goes to the even words and b to the odd ones, so madd with this constant gives x0 * a + x1 *
  // b in each 32-bit lane. The casts through uint16_t stop a negative a from spreading its sign
  // over b: a = -1, b = 2 gives 0x0002FFFF.
  static R pair16(int a, int b) {
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) |
                                                  static_cast<uint16_t>(a)));
  }
  static R quad16(int a, int b, int c, int d) {
    return _mm256_set1_epi64x(static_cast<int64_t>(
        static_cast<uint64_t>(static_cast<uint16_t>(a)) | (static_cast<uint64_t>(static_cast<uint16_t>(b)) << 16) |
        (static_cast<uint64_t>(static_cast<uint16_t>(c)) << 32) | (static_cast<uint64_t>(static_cast<uint16_t>(d)) << 48)));
  }
  static R words8(int a, int b, int c, int d, int e, int f, int g, int h) {
    const __m128i v = _mm_setr_epi16(static_cast<short>(a), static_cast<short>(b), static_cast<short>(c),
                                     static_cast<short>(d), static_cast<short>(e), static_cast<short>(f),
                                     static_cast<short>(g), static_cast<short>(h));
    return _mm256_broadcastsi128_si256(v);
  }
  // Shuffle indices count within a lane, so both lanes get the same 16 bytes. For shuffle8 a mask
  // byte with its top bit set yields 0.
  static R bytes16(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                   int a12, int a13, int a14, int a15) {
    const __m128i v = _mm_setr_epi8(
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
        static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
    return _mm256_broadcastsi128_si256(v);
  }
  static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R subsu16(R a, R b) { return _mm256_subs_epu16(a, b); }
  static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R madd(R a, R b) { return _mm256_madd_epi16(a, b); }
  static R mulhiu16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  static R and_(R a, R b) { return _mm256_and_si256(a, b); }
  static R or_(R a, R b) { return _mm256_or_si256(a, b); }
  static R srli16(R a, int n) { return _mm256_srli_epi16(a, n); }
  static R slli16(R a, int n) { return _mm256_slli_epi16(a, n); }
  // One run-time count serves all words; a count above 15 gives 0.
  static R srl16(R a, int n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
  static R sll16(R a, int n) { return _mm256_sll_epi16(a, _mm_cvtsi32_si128(n)); }
  static R srli32(R a, int n) { return _mm256_srli_epi32(a, n); }
  static R slli32(R a, int n) { return _mm256_slli_epi32(a, n); }
  static R srai32(R a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
  // Shifts each lane on its own: its upper 8 bytes move down and zeros follow, with nothing
  // crossing from lane 1 into lane 0.
  static R srli_si128_8(R a) { return _mm256_srli_si256(a, 8); }
  template <int kImm>
  static R shuffle32(R a) {
    return _mm256_shuffle_epi32(a, kImm);
  }
  // Saturates to signed 16 bits, and packus16 then saturates signed words to 0..255, so the two in
  // a row clamp a 32-bit result to a byte: 40000 becomes 32767 and then 255, -5 becomes 0. Both
  // take a's values and then b's within each lane.
  static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }
  static R packus16(R a, R b) { return _mm256_packus_epi16(a, b); }
  static R unpacklo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
  static R unpackhi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
  static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
  static R unpacklo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
  static R unpackhi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
  static R unpacklo64(R a, R b) { return _mm256_unpacklo_epi64(a, b); }
  static R unpackhi64(R a, R b) { return _mm256_unpackhi_epi64(a, b); }
  // The word forms compare signed, so a sample of 32768 or more counts as negative; the byte forms
  // below compare unsigned.
  static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
  static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
  static R minu8(R a, R b) { return _mm256_min_epu8(a, b); }
  static R maxu8(R a, R b) { return _mm256_max_epu8(a, b); }
  // Interleaving in 128-bit registers and then joining them leaves pairs 0-7 in lane 0 and 8-15 in
  // lane 1, which is plain memory order. Reads 16 bytes from each plane.
  static R interleave8_half(const uint8_t* cb, const uint8_t* cr) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    return _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
  }
  static R interleave16_half(const uint16_t* cb, const uint16_t* cr) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    return _mm256_set_m128i(_mm_unpackhi_epi16(u, v), _mm_unpacklo_epi16(u, v));
  }
  // Two v210 groups, one per lane.
  static void load_groups12(const uint16_t* p, R& lo, R& hi) {
    // A group is 12 samples: lo gets samples 0-7 and 12-19, hi gets 8-11 and 20-23 with the upper
    // half of each lane zero. The 8-byte loads keep the read within the 24 samples.
    lo = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    hi = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 20)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)));
  }
  // Writes exactly 24 samples and ignores the upper half of each lane of hi.
  static void store_groups12(uint16_t* p, R lo, R hi) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(lo, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 20), _mm256_extracti128_si256(hi, 1));
  }
  static R shuffle8(R a, R m) { return _mm256_shuffle_epi8(a, m); }
  static R mulhi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
  static R adds16(R a, R b) { return _mm256_adds_epi16(a, b); }
  static R srai16(R a, int n) { return _mm256_srai_epi16(a, n); }
  static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
  // 16 bytes as words v << 8: lane 0 gets the first 8 (paired with unpacklo8's bytes 0-7 and 16-23 by
  // unpacklo16 / unpackhi16), lane 1 the last 8.
  static R load_half_hi8(const uint8_t* p) {
    // The widening load spreads the 16 bytes over both lanes in order. Byte 200 becomes 0xC800, so
    // a later high multiply has to be the unsigned one.
    return _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 8);
  }
  // p0..p3 hold pixels 0-3, 4-7, 8-11, 12-15 of each lane's half of the 32 pixels; memory order
  // interleaves the lanes.
  static void store4(uint8_t* d, R p0, R p1, R p2, R p3) {
    // Lane 0 of all four registers goes out before any lane 1: pixels 0-7, 8-15, 16-23, 24-31.
    store(d, _mm256_permute2x128_si256(p0, p1, 0x20));
    store(d + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
    store(d + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
    store(d + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  static void store_rgb24_lanes(uint8_t* p, R v) {
    // Only the low 12 bytes of each lane are pixels. The lower lane must be stored first, because
    // the second store overwrites its 4 spare bytes; the last 4 spare bytes land at p + 24, so 28
    // bytes have to be writable.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(v, 1));
  }
  // Pixels 0-3 in lane 0 and 4-7 in lane 1 (12 bytes each, 16 loaded).
  static R load_rgb24_lanes(const uint8_t* p) {
    // Reads 28 bytes for 24 bytes of pixels, so the caller must stop short of the row's end.
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
};

}  // namespace

#include "platform/pixconv/kernels_simd.inl"

namespace pixconv {

// Only sets pointers; calling the kernels on a processor without AVX2 raises an illegal
// instruction, so the flags have to be checked before this level is applied.
void FillKernelsAvx2(Kernels& k) {
  FillCommon<Avx>(k);
  k.v210_unpack = V210UnpackSimd<Avx>;
  k.v210_pack = V210PackSimd<Avx>;
  k.bgr24_to_bgra = Expand24Simd<Avx, false>;
  k.rgb24_to_bgra = Expand24Simd<Avx, true>;
  // The second template argument picks the byte order: 0 exchanges bytes 0 and 2, 1 reverses, 2
  // rotates right, 3 rotates left.
  k.swap02_32 = Shuffle32Simd<Avx, 0>;
  k.bswap32 = Shuffle32Simd<Avx, 1>;
  k.rotr8_32 = Shuffle32Simd<Avx, 2>;
  k.rotl8_32 = Shuffle32Simd<Avx, 3>;
  k.bgra_to_bgr24 = Narrow24Simd<Avx, false>;
  k.bgra_to_rgb24 = Narrow24Simd<Avx, true>;
}

}  // namespace pixconv
