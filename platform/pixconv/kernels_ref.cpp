// Scalar reference forms of the row kernels. The SIMD forms must give exactly these bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/pixconv/kernels.h"

namespace pixconv {
namespace {

// Converts rows one pixel, pair or word at a time, which fixes the bytes that the vector kernels
// have to reproduce. Templates cover the 8- and 16-bit sample forms and the two channel orders,
// and thin wrappers give some of them the signatures of the table. FillKernelsRef installs the
// functions and RefKernels keeps one filled table. The kernels check neither pointers nor sizes,
// and a count of 0 writes nothing.
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The chroma terms arrive already multiplied because both pixels of a pair share them. Rounding is
// added once, before the shift, and a negative sum ends up as 0 in the clamp.
inline void PutBgra(uint8_t* d, int y, int rc, int gc, int bc, const YuvToRgb& k) {
  const int yt = k.cy * (y - k.yoff) + k.rnd;
  d[0] = Clamp255((yt + bc) >> k.shift);
  d[1] = Clamp255((yt + gc) >> k.shift);
  d[2] = Clamp255((yt + rc) >> k.shift);
  d[3] = 255;
}

template <typename T>
void Yuv422ToBgra(uint8_t* dst, const T* src, int w, const YuvToRgb& k) {
  for (int x = 0; x < w; x += 2, src += 4, dst += 8) {
    const int u = src[0] - k.coff, v = src[2] - k.coff;
    const int rc = k.crv * v, gc = k.cgu * u + k.cgv * v, bc = k.cbu * u;
    PutBgra(dst, src[1], rc, gc, bc, k);
    // An odd w leaves the last pair's second pixel unwritten: w = 3 writes 12 bytes but still
    // reads 7 samples, up to the second Cr.
    if (x + 1 < w) PutBgra(dst + 4, src[3], rc, gc, bc, k);
  }
}

void UyvyToBgraRef(uint8_t* dst, const uint8_t* src, int w, const YuvToRgb& k) { Yuv422ToBgra(dst, src, w, k); }
void Cbycry16ToBgraRef(uint8_t* dst, const uint16_t* src, int w, const YuvToRgb& k) {
  Yuv422ToBgra(dst, src, w, k);
}

inline int LumaOf(const uint8_t* p, const RgbToYuv& k) {
  const int y = ((k.yb * p[0] + k.yg * p[1] + k.yr * p[2] + k.rnd_y) >> k.shift) + k.yoff;
  return std::clamp<int>(y, 0, k.max);
}

template <typename T>
void BgraToYuv422(T* dst, const uint8_t* src, int w, const RgbToYuv& k) {
  for (int x = 0; x < w; x += 2, src += 8, dst += 4) {
    const uint8_t* p1 = x + 1 < w ? src + 4 : src;  // an odd last pixel pairs with itself
    // Chroma works on the sum of two pixels, and the extra bit of shift below halves it, so no
    // half is lost early: blues of 100 and 101 enter as 201.
    const int bs = src[0] + p1[0], gs = src[1] + p1[1], rs = src[2] + p1[2];
    const int cb = ((k.ub * bs + k.ug * gs + k.ur * rs + k.rnd_c) >> (k.shift + 1)) + k.coff;
    const int cr = ((k.vb * bs + k.vg * gs + k.vr * rs + k.rnd_c) >> (k.shift + 1)) + k.coff;
    dst[0] = static_cast<T>(std::clamp<int>(cb, 0, k.max));
    dst[1] = static_cast<T>(LumaOf(src, k));
    dst[2] = static_cast<T>(std::clamp<int>(cr, 0, k.max));
    // Whole groups of four are written even for an odd w, so dst needs room for the extra sample.
    dst[3] = static_cast<T>(x + 1 < w ? LumaOf(p1, k) : 0);
  }
}

void BgraToUyvyRef(uint8_t* dst, const uint8_t* src, int w, const RgbToYuv& k) { BgraToYuv422(dst, src, w, k); }
void BgraToCbycry16Ref(uint16_t* dst, const uint8_t* src, int w, const RgbToYuv& k) {
  BgraToYuv422(dst, src, w, k);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  // memcpy permits any alignment, which a pointer cast would not.
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void V210UnpackRef(uint16_t* dst, const uint8_t* src, int w) {
  // Works in whole groups: w = 7 makes 2 groups, so 32 bytes are read and 24 samples written, and
  // both buffers must be that long.
  const int words = V210Groups(w) * 4;
  for (int i = 0; i < words; ++i, src += 4, dst += 3) {
    const uint32_t d = Load32(src);
    dst[0] = static_cast<uint16_t>(d & 0x3FF);
    dst[1] = static_cast<uint16_t>((d >> 10) & 0x3FF);
    dst[2] = static_cast<uint16_t>((d >> 20) & 0x3FF);
  }
}

void V210PackRef(uint8_t* dst, const uint16_t* src, int w) {
  // For w = 7 this is 4 * 4 - 1 = 15 of 24 samples. The test against it below also keeps src from
  // being read past the last pixel.
  const int valid = ((w + 1) / 2) * 4 - (w & 1);  // samples of the w pixels: an odd last pair has no Y1
  const int total = Row16Samples(w);
  for (int s = 0; s < total; s += 3, dst += 4) {
    uint32_t word = 0;
    for (int f = 0; f < 3; ++f) {
      const int i = s + f;
      const uint32_t v = i < valid ? static_cast<uint32_t>(std::clamp<int>(src[i], 4, 1019)) : 0u;
      word |= v << (10 * f);
    }
    Store32(dst, word);
  }
}

void Narrow16Ref(uint8_t* dst, const uint16_t* src, int n, int shift) {
  // shift must be at least 1. Rounding can pass the byte range, hence the minimum: with shift 2,
  // 1023 gives 1025 >> 2 = 256, stored as 255.
  const int rnd = 1 << (shift - 1);
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::min((src[i] + rnd) >> shift, 255));
}

void Widen8Ref(uint16_t* dst, const uint8_t* src, int n, int shift) {
  if (shift == 2) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(std::clamp<int>(src[i], 1, 254) << 2);
  } else {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[i] << shift);
  }
}

void V216To10Ref(uint16_t* dst, const uint16_t* src, int n) {
  // 65535 rounds up to 1024, one past the 10-bit range, so the minimum is needed.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(std::min((src[i] + 32) >> 6, 1023));
}

void Swap02Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = Load32(src + 4 * i);
    // 0x11223344 becomes 0x11443322. The word is loaded whole before the store, so dst may equal
    // src.
    Store32(dst + 4 * i, (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16));
  }
}

void Bswap32Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) Store32(dst + 4 * i, __builtin_bswap32(Load32(src + 4 * i)));
}

void Rotr8Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = Load32(src + 4 * i);
    // In memory, bytes 0 1 2 3 become 1 2 3 0, so A R G B turns into R G B A; Rotl8Ref undoes it.
    Store32(dst + 4 * i, (v >> 8) | (v << 24));
  }
}

void Rotl8Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = Load32(src + 4 * i);
    Store32(dst + 4 * i, (v << 8) | (v >> 24));
  }
}

void Bswap16Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = src[2 * i], b = src[2 * i + 1];
    dst[2 * i] = b;
    dst[2 * i + 1] = a;
  }
}

void NarrowWide16Ref(uint8_t* dst, const uint16_t* src, size_t n) {
  // Adding 32767 rounds to nearest, and the result exactly undoes Replicate8Ref: v * 257 * 255 is
  // v * 65535, which divides back to v.
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((src[i] * 255u + 32767u) / 65535u);
}

template <bool kSwap>
void Expand24Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 4) {
    dst[0] = kSwap ? src[2] : src[0];
    dst[1] = src[1];
    dst[2] = kSwap ? src[0] : src[2];
    dst[3] = 255;
  }
}

template <bool kSwap>
void Narrow24Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 4, dst += 3) {
    // Reading all three channels before writing, with output never ahead of input, is what lets
    // this run in place from the row's start.
    const uint8_t b = src[0], g = src[1], r = src[2];
    dst[0] = kSwap ? r : b;
    dst[1] = g;
    dst[2] = kSwap ? b : r;
  }
}

void Replicate8Ref(uint16_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[i] * 257);
}

// Planar 4:2:2 row to Cb Y0 Cr Y1, 8- or 16-bit samples.
template <typename T>
void PlanarJoinRef(T* dst, const T* y, const T* cb, const T* cr, int w) {
  for (int x = 0; x < w; x += 2, dst += 4) {
    dst[0] = cb[x / 2];
    dst[1] = y[x];
    dst[2] = cr[x / 2];
    dst[3] = x + 1 < w ? y[x + 1] : 0;
  }
}

// The 16-bit lane arithmetic of YuvToRgb16, as the vector forms run it.
inline int MulHi(int a, int b) { return (a * b) >> 16; }  // arithmetic shift, as pmulhw
inline uint8_t Channel16(int t, int c) {
  // The clamp changes no final byte, since sums beyond 16 bits would end at 0 or 255 anyway.
  const int s = std::clamp(t + c, -32768, 32767);  // the saturating add
  return Clamp255(s >> 6);
}

void PlanarToBgraRef(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w,
                     const YuvToRgb16& k) {
  for (int x = 0; x < w; ++x, dst += 4) {
    // Scaled chroma spans -32768..32512, so it just fits a signed 16-bit lane.
    const int u = (cb[x / 2] - 128) * 256, v = (cr[x / 2] - 128) * 256;
    // The product is unsigned because 65280 times a large cy passes the signed 32-bit range.
    const int t = int((uint32_t(y[x]) << 8) * k.cy >> 16) + k.ybias;
    // The blue term is doubled after its high half is taken, so it is always even; doubling
    // earlier would give different bytes.
    const int rc = MulHi(v, k.crv), gc = MulHi(u, k.cgu) + MulHi(v, k.cgv), bc = 2 * MulHi(u, k.cbu);
    dst[0] = Channel16(t, bc);
    dst[1] = Channel16(t, gc);
    dst[2] = Channel16(t, rc);
    dst[3] = 255;
  }
}

void FullToVideo422Ref(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int c = src[2 * i], l = src[2 * i + 1];
    // Full-range ends land on the limits: 0 gives 128 - 112 = 16 and 255 gives 128 + 112 = 240.
    dst[2 * i] = static_cast<uint8_t>(std::clamp(128 + int(std::lround((c - 128) * 224.0 / 255.0)), 16, 240));
    dst[2 * i + 1] = static_cast<uint8_t>(16 + (l * 219 + 127) / 255);
  }
}

}  // namespace

// Sets every entry of the table, so it has to run before a SIMD level, whose entries it would
// otherwise replace.
void FillKernelsRef(Kernels& k) {
  k.uyvy_to_bgra = UyvyToBgraRef;
  k.cbycry16_to_bgra = Cbycry16ToBgraRef;
  k.bgra_to_uyvy = BgraToUyvyRef;
  k.bgra_to_cbycry16 = BgraToCbycry16Ref;
  k.v210_unpack = V210UnpackRef;
  k.v210_pack = V210PackRef;
  k.narrow16 = Narrow16Ref;
  k.widen8 = Widen8Ref;
  k.v216_to_10 = V216To10Ref;
  k.swap02_32 = Swap02Ref;
  k.bswap32 = Bswap32Ref;
  k.rotr8_32 = Rotr8Ref;
  k.rotl8_32 = Rotl8Ref;
  k.bswap16 = Bswap16Ref;
  k.planar_to_uyvy = PlanarJoinRef<uint8_t>;
  k.planar16_to_cbycry = PlanarJoinRef<uint16_t>;
  k.planar_to_bgra = PlanarToBgraRef;
  k.full_to_video422 = FullToVideo422Ref;
  k.narrow_wide16 = NarrowWide16Ref;
  k.bgr24_to_bgra = Expand24Ref<false>;
  k.rgb24_to_bgra = Expand24Ref<true>;
  k.bgra_to_bgr24 = Narrow24Ref<false>;
  k.bgra_to_rgb24 = Narrow24Ref<true>;
  k.replicate8 = Replicate8Ref;
}

const Kernels& RefKernels() {
  // Built on the first call; C++ makes that initialisation thread-safe, and the returned reference
  // stays valid until the program ends.
  static const Kernels k = [] {
    Kernels r{};
    FillKernelsRef(r);
    return r;
  }();
  return k;
}

}  // namespace pixconv
