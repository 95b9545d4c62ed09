// SIMD forms of the row kernels, written once over a vector type V (128-bit SSE or 256-bit AVX2) and
// included by kernels_sse2.cpp, kernels_ssse3.cpp and kernels_avx2.cpp, each compiled for its own
// instruction set. Everything here has internal linkage so that no form compiled for a wider instruction
// set can stand in for a narrower one at link time.
//
// 256-bit operations work within 128-bit lanes. The kernels treat each lane as an SSE register; load2 and
// store2 move data between memory order and that lane order where a step widens or narrows.
//
// The arithmetic is the reference's, step for step, in 32-bit integers (madd), so results are identical.

namespace {

using pixconv::RgbToYuv;
using pixconv::YuvToRgb;

// Long rows of the byte-moving kernels are written with stores that go past the caches: the processor
// then writes whole lines without reading them first, which a conversion at the memory's limit pays
// for (a picture-sized destination does not stay in the caches anyway). The bytes are the same.
constexpr size_t kStreamingRowBytes = 4096;

// Pixels (of `pixelBytes` destination bytes) to write with ordinary stores before dst is aligned to the
// vector size, or all of them when the row is too short to stream.
template <class V>
inline size_t StreamingHead(const uint8_t* dst, size_t n, size_t pixelBytes) {
  if (n * pixelBytes < kStreamingRowBytes) return n;
  const size_t misalign = reinterpret_cast<uintptr_t>(dst) % V::kBytes;
  if (misalign % pixelBytes != 0) return n;  // pixels never reach an aligned address
  return misalign ? (V::kBytes - misalign) / pixelBytes : 0;
}


// Y'CbCr to BGRA for one register of each lane: y holds 8 luma values (16-bit) per lane, c holds the 4
// pairs' Cb, Cr (16-bit, interleaved) of those pixels. o0 gets pixels 0-3, o1 pixels 4-7 of each lane.
template <class V>
inline void YuvLaneToBgra(typename V::R y, typename V::R c, const YuvToRgb& k, typename V::R& o0,
                          typename V::R& o1) {
  using R = typename V::R;
  const R yy = V::sub16(y, V::set1_16(k.yoff));
  const R cc = V::sub16(c, V::set1_16(k.coff));
  const R rc = V::madd(cc, V::pair16(0, k.crv));
  const R gc = V::madd(cc, V::pair16(k.cgu, k.cgv));
  const R bc = V::madd(cc, V::pair16(k.cbu, 0));
  const R ycoef = V::pair16(k.cy, k.rnd);
  const R one = V::set1_16(1);
  const R yt_lo = V::madd(V::unpacklo16(yy, one), ycoef);
  const R yt_hi = V::madd(V::unpackhi16(yy, one), ycoef);
  auto channel = [&](R chroma) {
    const R lo = V::srai32(V::add32(yt_lo, V::unpacklo32(chroma, chroma)), k.shift);
    const R hi = V::srai32(V::add32(yt_hi, V::unpackhi32(chroma, chroma)), k.shift);
    return V::packs32(lo, hi);
  };
  const R b = channel(bc), g = channel(gc), r = channel(rc);
  const R br = V::packus16(b, r);                     // B0..B7 R0..R7
  const R ga = V::packus16(g, V::set1_16(255));       // G0..G7 A...
  const R bg = V::unpacklo8(br, ga);                  // B G pairs
  const R ra = V::unpackhi8(br, ga);                  // R A pairs
  o0 = V::unpacklo16(bg, ra);
  o1 = V::unpackhi16(bg, ra);
}

template <class V>
void UyvyToBgraSimd(uint8_t* dst, const uint8_t* src, int w, const YuvToRgb& k) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes / 2;
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    const R s = V::load(src + 2 * x);
    R o0, o1;
    YuvLaneToBgra<V>(V::srli16(s, 8), V::and_(s, V::set1_16(0xFF)), k, o0, o1);
    V::store2(dst + 4 * x, o0, o1);
  }
  if (x < w) pixconv::RefKernels().uyvy_to_bgra(dst + 4 * x, src + 2 * x, w - x, k);
}

template <class V>
void Cbycry16ToBgraSimd(uint8_t* dst, const uint16_t* src, int w, const YuvToRgb& k) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes / 2;
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    R a, b;
    V::load2(reinterpret_cast<const uint8_t*>(src + 2 * x), a, b);
    const R y = V::packs32(V::srli32(a, 16), V::srli32(b, 16));
    const R mask = V::set1_32(0xFFFF);
    const R c = V::packs32(V::and_(a, mask), V::and_(b, mask));
    R o0, o1;
    YuvLaneToBgra<V>(y, c, k, o0, o1);
    V::store2(dst + 4 * x, o0, o1);
  }
  if (x < w) pixconv::RefKernels().cbycry16_to_bgra(dst + 4 * x, src + 2 * x, w - x, k);
}

// BGRA of 8 pixels per lane (p0: pixels 0-3, p1: 4-7) to 16-bit Cb Y0 Cr Y1 of those pixels (lo: pixels
// 0-3, hi: 4-7), before clamping.
template <class V>
inline void BgraLaneToYuv(typename V::R p0, typename V::R p1, const RgbToYuv& k, typename V::R& lo,
                          typename V::R& hi) {
  using R = typename V::R;
  const R zero = V::zero();
  const R q0 = V::unpacklo8(p0, zero), q1 = V::unpackhi8(p0, zero);  // pixels 0,1 and 2,3 as 16-bit
  const R q2 = V::unpacklo8(p1, zero), q3 = V::unpackhi8(p1, zero);
  const R ycoef = V::quad16(k.yb, k.yg, k.yr, 0);
  // Horizontal sums of madd pairs, giving one 32-bit value per pixel in pixel order.
  auto luma4 = [&](R a, R b) {
    const R ta = V::madd(a, ycoef), tb = V::madd(b, ycoef);  // [a0 b0 a1 b1] for two pixels each
    const R x = V::unpacklo32(ta, tb), z = V::unpackhi32(ta, tb);
    const R s = V::add32(V::unpacklo64(x, z), V::unpackhi64(x, z));  // pixels 0 2 1 3
    return V::srai32(V::add32(V::template shuffle32<0xD8>(s), V::set1_32(k.rnd_y)), k.shift);
  };
  const R y16 = V::add16(V::packs32(luma4(q0, q1), luma4(q2, q3)), V::set1_16(k.yoff));
  // Pair sums: 16-bit B G R A sums of each pixel pair in the low half of each.
  auto pairsum = [&](R q) { return V::add16(q, V::srli_si128_8(q)); };
  const R s01 = V::unpacklo64(pairsum(q0), pairsum(q1));
  const R s23 = V::unpacklo64(pairsum(q2), pairsum(q3));
  const R ucoef = V::quad16(k.ub, k.ug, k.ur, 0), vcoef = V::quad16(k.vb, k.vg, k.vr, 0);
  const R rnd = V::set1_32(k.rnd_c);
  auto chroma2 = [&](R s) {
    const R u = V::madd(s, ucoef), v = V::madd(s, vcoef);  // [a0 b0 a1 b1]
    const R l = V::unpacklo32(u, v), h = V::unpackhi32(u, v);  // [ua0 va0 ub0 vb0], pair 1 likewise
    const R t = V::add32(V::unpacklo64(l, h), V::unpackhi64(l, h));  // [U0 V0 U1 V1]
    return V::srai32(V::add32(t, rnd), k.shift + 1);
  };
  const R c16 = V::add16(V::packs32(chroma2(s01), chroma2(s23)), V::set1_16(k.coff));
  lo = V::unpacklo16(c16, y16);
  hi = V::unpackhi16(c16, y16);
}

template <class V>
void BgraToUyvySimd(uint8_t* dst, const uint8_t* src, int w, const RgbToYuv& k) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes / 2;
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    R p0, p1, lo, hi;
    V::load2(src + 4 * x, p0, p1);
    BgraLaneToYuv<V>(p0, p1, k, lo, hi);
    V::store(dst + 2 * x, V::packus16(lo, hi));
  }
  if (x < w) pixconv::RefKernels().bgra_to_uyvy(dst + 2 * x, src + 4 * x, w - x, k);
}

template <class V>
void BgraToCbycry16Simd(uint16_t* dst, const uint8_t* src, int w, const RgbToYuv& k) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes / 2;
  const R zero = V::zero(), top = V::set1_16(k.max);
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    R p0, p1, lo, hi;
    V::load2(src + 4 * x, p0, p1);
    BgraLaneToYuv<V>(p0, p1, k, lo, hi);
    lo = V::min16(V::max16(lo, zero), top);
    hi = V::min16(V::max16(hi, zero), top);
    V::store2(reinterpret_cast<uint8_t*>(dst + 2 * x), lo, hi);
  }
  if (x < w) pixconv::RefKernels().bgra_to_cbycry16(dst + 2 * x, src + 4 * x, w - x, k);
}

template <class V>
void Narrow16Simd(uint8_t* dst, const uint16_t* src, int n, int shift) {
  using R = typename V::R;
  constexpr int kStep = V::kBytes;  // samples per iteration: two registers in, one out
  const R one = V::set1_16(1);
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    R a, b;
    V::load2(reinterpret_cast<const uint8_t*>(src + i), a, b);
    // (v + half) >> shift without 16-bit overflow: the quotient plus the bit below it.
    a = V::add16(V::srl16(a, shift), V::and_(V::srl16(a, shift - 1), one));
    b = V::add16(V::srl16(b, shift), V::and_(V::srl16(b, shift - 1), one));
    V::store(dst + i, V::packus16(a, b));
  }
  if (i < n) pixconv::RefKernels().narrow16(dst + i, src + i, n - i, shift);
}

template <class V>
void Widen8Simd(uint16_t* dst, const uint8_t* src, int n, int shift) {
  using R = typename V::R;
  constexpr int kStep = V::kBytes;
  const R zero = V::zero();
  const R lo_clip = V::set1_8(shift == 2 ? 1 : 0), hi_clip = V::set1_8(shift == 2 ? 254 : 255);
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    const R s = V::minu8(V::maxu8(V::load(src + i), lo_clip), hi_clip);
    V::store2(reinterpret_cast<uint8_t*>(dst + i), V::sll16(V::unpacklo8(s, zero), shift),
              V::sll16(V::unpackhi8(s, zero), shift));
  }
  if (i < n) pixconv::RefKernels().widen8(dst + i, src + i, n - i, shift);
}

template <class V>
void V216To10Simd(uint16_t* dst, const uint16_t* src, int n) {
  using R = typename V::R;
  constexpr int kStep = V::kBytes / 2;
  const R one = V::set1_16(1), top = V::set1_16(1023);
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    const R s = V::load(reinterpret_cast<const uint8_t*>(src + i));
    const R r = V::add16(V::srli16(s, 6), V::and_(V::srli16(s, 5), one));
    V::store(reinterpret_cast<uint8_t*>(dst + i), V::min16(r, top));
  }
  if (i < n) pixconv::RefKernels().v216_to_10(dst + i, src + i, n - i);
}

// round(v / 257) exactly: ((v * 65281) >> 16 + 128) >> 8 equals (v * 255 + 32767) / 65535 for every
// 16-bit v, and needs no more than 16 bits.
template <class V>
void NarrowWide16Simd(uint8_t* dst, const uint16_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kStep = V::kBytes;
  const R magic = V::set1_16(65281), half = V::set1_16(128);
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    R a, b;
    V::load2(reinterpret_cast<const uint8_t*>(src + i), a, b);
    a = V::srli16(V::add16(V::mulhiu16(a, magic), half), 8);
    b = V::srli16(V::add16(V::mulhiu16(b, magic), half), 8);
    V::store(dst + i, V::packus16(a, b));
  }
  if (i < n) pixconv::RefKernels().narrow_wide16(dst + i, src + i, n - i);
}

// 24-bit to 32-bit pixels by a byte shuffle (SSSE3 and AVX2): 4 pixels a lane.
template <class V, bool kSwap>
void Expand24Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kPixels = V::kBytes / 4;
  const R shuf = kSwap ? V::bytes16(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                       : V::bytes16(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const R alpha = V::set1_32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  auto* const ref = kSwap ? pixconv::RefKernels().rgb24_to_bgra : pixconv::RefKernels().bgr24_to_bgra;
  // Each lane loads 16 bytes for its 12: stop while those stay inside the row.
  const size_t head = StreamingHead<V>(dst, n, 4);
  if (head < n) {
    if (head) ref(dst, src, head);
    for (i = head; i + kPixels + 2 <= n; i += kPixels)
      V::stream(dst + 4 * i, V::or_(V::shuffle8(V::load_rgb24_lanes(src + 3 * i), shuf), alpha));
    _mm_sfence();
  } else {
    for (; i + kPixels + 2 <= n; i += kPixels)
      V::store(dst + 4 * i, V::or_(V::shuffle8(V::load_rgb24_lanes(src + 3 * i), shuf), alpha));
  }
  if (i < n) ref(dst + 4 * i, src + 3 * i, n - i);
}

// 32-bit to 24-bit pixels by a byte shuffle (SSSE3 and AVX2): 4 pixels a lane in, 12 bytes a lane out.
// Each lane's 16-byte store runs 4 bytes past its 12, into what the next step overwrites; the last steps
// are left to the reference so that nothing past the row is written. In place (dst == src) the stores
// never reach source bytes not yet read.
template <class V, bool kSwap>
void Narrow24Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kPixels = V::kBytes / 4;
  const R shuf = kSwap ? V::bytes16(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                       : V::bytes16(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  for (; i + kPixels + 2 <= n; i += kPixels) V::store_rgb24_lanes(dst + 3 * i, V::shuffle8(V::load(src + 4 * i), shuf));
  if (i < n) (kSwap ? pixconv::RefKernels().bgra_to_rgb24 : pixconv::RefKernels().bgra_to_bgr24)(dst + 3 * i, src + 4 * i, n - i);
}

template <class V>
void Replicate8Simd(uint16_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kStep = V::kBytes;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    const R s = V::load(src + i);
    V::store2(reinterpret_cast<uint8_t*>(dst + i), V::unpacklo8(s, s), V::unpackhi8(s, s));
  }
  if (i < n) pixconv::RefKernels().replicate8(dst + i, src + i, n - i);
}

// 32-bit word operations over n pixels.
template <class V, class Op>
inline void Words32(uint8_t* dst, const uint8_t* src, size_t n, Op op,
                    void (*tail)(uint8_t*, const uint8_t*, size_t)) {
  constexpr size_t kStep = V::kBytes / 4;
  size_t i = 0;
  const size_t head = StreamingHead<V>(dst, n, 4);
  if (head < n) {
    if (head) tail(dst, src, head);
    for (i = head; i + kStep <= n; i += kStep) V::stream(dst + 4 * i, op(V::load(src + 4 * i)));
    _mm_sfence();
  } else {
    for (; i + kStep <= n; i += kStep) V::store(dst + 4 * i, op(V::load(src + 4 * i)));
  }
  if (i < n) tail(dst + 4 * i, src + 4 * i, n - i);
}

template <class V>
void Swap02Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  const R keep = V::set1_32(static_cast<int32_t>(0xFF00FF00u)), low = V::set1_32(0xFF);
  Words32<V>(dst, src, n, [&](R v) {
    return V::or_(V::and_(v, keep), V::or_(V::and_(V::srli32(v, 16), low), V::slli32(V::and_(v, low), 16)));
  }, pixconv::RefKernels().swap02_32);
}

template <class V>
void Bswap32Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  Words32<V>(dst, src, n, [&](R v) {
    v = V::or_(V::slli32(v, 16), V::srli32(v, 16));
    return V::or_(V::slli16(v, 8), V::srli16(v, 8));
  }, pixconv::RefKernels().bswap32);
}

template <class V>
void Rotr8Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  Words32<V>(dst, src, n, [&](R v) { return V::or_(V::srli32(v, 8), V::slli32(v, 24)); },
             pixconv::RefKernels().rotr8_32);
}

template <class V>
void Rotl8Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  Words32<V>(dst, src, n, [&](R v) { return V::or_(V::slli32(v, 8), V::srli32(v, 24)); },
             pixconv::RefKernels().rotl8_32);
}

// The same word operations as one byte shuffle each (SSSE3 and AVX2).
template <class V, int kOp>
void Shuffle32Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  const R shuf = kOp == 0   ? V::bytes16(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)    // swap02
                 : kOp == 1 ? V::bytes16(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)  // bswap
                 : kOp == 2 ? V::bytes16(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12)  // rotr8
                            : V::bytes16(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14); // rotl8
  const auto& ref = pixconv::RefKernels();
  auto* tail = kOp == 0 ? ref.swap02_32 : kOp == 1 ? ref.bswap32 : kOp == 2 ? ref.rotr8_32 : ref.rotl8_32;
  Words32<V>(dst, src, n, [&](R v) { return V::shuffle8(v, shuf); }, tail);
}

template <class V>
void Bswap16Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kStep = V::kBytes / 2;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    const R v = V::load(src + 2 * i);
    V::store(dst + 2 * i, V::or_(V::slli16(v, 8), V::srli16(v, 8)));
  }
  if (i < n) pixconv::RefKernels().bswap16(dst + 2 * i, src + 2 * i, n - i);
}

template <class V>
void PlanarToUyvySimd(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes;
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    const R c = V::interleave8_half(cb + x / 2, cr + x / 2);  // Cb Cr of the pairs, in y's lane order
    const R yy = V::load(y + x);
    V::store2(dst + 2 * x, V::unpacklo8(c, yy), V::unpackhi8(c, yy));
  }
  if (x < w) pixconv::RefKernels().planar_to_uyvy(dst + 2 * x, y + x, cb + x / 2, cr + x / 2, w - x);
}

template <class V>
void Planar16ToCbycrySimd(uint16_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes / 2;
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) {
    const R c = V::interleave16_half(cb + x / 2, cr + x / 2);  // Cb Cr of the pairs, in y's lane order
    const R yy = V::load(y + x);
    V::store2(dst + 2 * x, V::unpacklo16(c, yy), V::unpackhi16(c, yy));
  }
  if (x < w) pixconv::RefKernels().planar16_to_cbycry(dst + 2 * x, y + x, cb + x / 2, cr + x / 2, w - x);
}

// v210 kernels need byte shuffles (SSSE3 and AVX2 only).
template <class V>
void V210UnpackSimd(uint16_t* dst, const uint8_t* src, int w) {
  using R = typename V::R;
  constexpr int kGroups = V::kBytes / 16;
  const int groups = pixconv::V210Groups(w);
  // Each sample is the 16-bit word at byte 4i + f of its 32-bit word, shifted right by 10f - 8f = 2f:
  // multiplying by 2^(6 - 2f) puts its 10 bits at the top, a shift by 6 brings them down.
  const R shuf_a = V::bytes16(0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 9, 9, 10);
  const R shuf_b = V::bytes16(10, 11, 12, 13, 13, 14, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const R mul_a = V::words8(64, 16, 4, 64, 16, 4, 64, 16);
  const R mul_b = V::words8(4, 64, 16, 4, 0, 0, 0, 0);
  int g = 0;
  for (; g + kGroups <= groups; g += kGroups) {
    const R s = V::load(src + 16 * g);
    const R lo = V::srli16(V::mullo16(V::shuffle8(s, shuf_a), mul_a), 6);
    const R hi = V::srli16(V::mullo16(V::shuffle8(s, shuf_b), mul_b), 6);
    V::store_groups12(dst + 12 * g, lo, hi);
  }
  if (g < groups) pixconv::RefKernels().v210_unpack(dst + 12 * g, src + 16 * g, w - 6 * g);
}

template <class V>
void V210PackSimd(uint8_t* dst, const uint16_t* src, int w) {
  using R = typename V::R;
  constexpr int kGroups = V::kBytes / 16;
  const int full_groups = w / 6;  // groups whose 12 samples all belong to the picture
  const R shuf_pl = V::bytes16(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1);
  const R shuf_ph = V::bytes16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5);
  const R shuf_ql = V::bytes16(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const R shuf_qh = V::bytes16(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1);
  const R four = V::set1_16(4), top = V::set1_16(1019), weights = V::pair16(1, 1024);
  auto clip = [&](R v) {  // unsigned clamp to 4..1019 (the samples may be any 16-bit value)
    v = V::add16(V::subsu16(v, four), four);
    return V::sub16(v, V::subsu16(v, top));
  };
  int g = 0;
  for (; g + kGroups <= full_groups; g += kGroups) {
    R lo, hi;
    V::load_groups12(src + 12 * g, lo, hi);
    lo = clip(lo);
    hi = clip(hi);
    const R p = V::or_(V::shuffle8(lo, shuf_pl), V::shuffle8(hi, shuf_ph));  // s0 s1 s3 s4 s6 s7 s9 s10
    const R q = V::or_(V::shuffle8(lo, shuf_ql), V::shuffle8(hi, shuf_qh));  // s2 s5 s8 s11 as words
    V::store(dst + 16 * g, V::add32(V::madd(p, weights), V::slli32(q, 20)));
  }
  if (6 * g < w) pixconv::RefKernels().v210_pack(dst + 16 * g, src + 12 * g, w - 6 * g);
}

// Planar rows straight to B G R A in 16-bit lanes (YuvToRgb16): kBytes pixels a step. Luma widens into the
// high byte of each word (Y << 8); each chroma word serves the two pixels unpacklo16 / unpackhi16 of it
// place beside their luma words.
template <class V>
void PlanarToBgraSimd(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w,
                      const pixconv::YuvToRgb16& k) {
  using R = typename V::R;
  constexpr int kPixels = V::kBytes;
  const R zero = V::zero(), sign = V::set1_16(0x8000), opaque = V::set1_8(255);
  const R cy = V::set1_16(k.cy), ybias = V::set1_16(k.ybias), crv = V::set1_16(k.crv), cgu = V::set1_16(k.cgu),
          cgv = V::set1_16(k.cgv), cbu = V::set1_16(k.cbu);
  auto step = [&](int x, auto store) {
    const R yy = V::load(y + x);
    const R t_lo = V::add16(V::mulhiu16(V::unpacklo8(zero, yy), cy), ybias);
    const R t_hi = V::add16(V::mulhiu16(V::unpackhi8(zero, yy), cy), ybias);
    const R u = V::xor_(V::load_half_hi8(cb + x / 2), sign), v = V::xor_(V::load_half_hi8(cr + x / 2), sign);
    const R rc = V::mulhi16(v, crv);
    const R gc = V::add16(V::mulhi16(u, cgu), V::mulhi16(v, cgv));
    R bc = V::mulhi16(u, cbu);
    bc = V::add16(bc, bc);
    auto channel = [&](R c) {
      const R lo = V::srai16(V::adds16(t_lo, V::unpacklo16(c, c)), 6);
      const R hi = V::srai16(V::adds16(t_hi, V::unpackhi16(c, c)), 6);
      return V::packus16(lo, hi);
    };
    const R r = channel(rc), g = channel(gc), b = channel(bc);
    const R bg_lo = V::unpacklo8(b, g), bg_hi = V::unpackhi8(b, g);
    const R ra_lo = V::unpacklo8(r, opaque), ra_hi = V::unpackhi8(r, opaque);
    store(dst + 4 * x, V::unpacklo16(bg_lo, ra_lo), V::unpackhi16(bg_lo, ra_lo), V::unpacklo16(bg_hi, ra_hi),
          V::unpackhi16(bg_hi, ra_hi));
  };
  int x = 0;
  for (; x + kPixels <= w; x += kPixels) step(x, V::store4);
  if (x < w) pixconv::RefKernels().planar_to_bgra(dst + 4 * x, y + x, cb + x / 2, cr + x / 2, w - x, k);
}

// Full-range 4:2:2 byte pairs to video range: t / 255 is (t x 0x8081) >> 23 for every 16-bit t (the high
// word of the product, then 7 bits more), and the rounded chroma 128 + round(224 (C - 128) / 255) is
// 12 + (224 C + 1035) / 255; the offsets go in before the last shift as multiples of 128.
template <class V>
void FullToVideo422Simd(uint8_t* dst, const uint8_t* src, size_t n) {
  using R = typename V::R;
  constexpr size_t kStep = V::kBytes / 2;
  const R low = V::set1_16(0xFF), magic = V::set1_16(0x8081);
  const R c_mul = V::set1_16(224), c_add = V::set1_16(1035), c_off = V::set1_16(12 << 7);
  const R y_mul = V::set1_16(219), y_add = V::set1_16(127), y_off = V::set1_16(16 << 7);
  auto map = [&](R v, R mul, R add, R off) {
    return V::srli16(V::add16(V::mulhiu16(V::add16(V::mullo16(v, mul), add), magic), off), 7);
  };
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    const R s = V::load(src + 2 * i);
    const R c = map(V::and_(s, low), c_mul, c_add, c_off);
    const R l = map(V::srli16(s, 8), y_mul, y_add, y_off);
    V::store(dst + 2 * i, V::or_(c, V::slli16(l, 8)));
  }
  if (i < n) pixconv::RefKernels().full_to_video422(dst + 2 * i, src + 2 * i, n - i);
}

template <class V>
void FillCommon(pixconv::Kernels& k) {
  k.uyvy_to_bgra = UyvyToBgraSimd<V>;
  k.cbycry16_to_bgra = Cbycry16ToBgraSimd<V>;
  k.bgra_to_uyvy = BgraToUyvySimd<V>;
  k.bgra_to_cbycry16 = BgraToCbycry16Simd<V>;
  k.narrow16 = Narrow16Simd<V>;
  k.widen8 = Widen8Simd<V>;
  k.v216_to_10 = V216To10Simd<V>;
  k.swap02_32 = Swap02Simd<V>;
  k.bswap32 = Bswap32Simd<V>;
  k.rotr8_32 = Rotr8Simd<V>;
  k.rotl8_32 = Rotl8Simd<V>;
  k.bswap16 = Bswap16Simd<V>;
  k.planar_to_uyvy = PlanarToUyvySimd<V>;
  k.planar16_to_cbycry = Planar16ToCbycrySimd<V>;
  k.narrow_wide16 = NarrowWide16Simd<V>;
  k.replicate8 = Replicate8Simd<V>;
  k.planar_to_bgra = PlanarToBgraSimd<V>;
  k.full_to_video422 = FullToVideo422Simd<V>;
}

}  // namespace
