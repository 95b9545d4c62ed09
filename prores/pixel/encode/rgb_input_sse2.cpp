// SSE2 forms of the RGB input routines: the 4:4:4 macroblock kernels and the stripe routines into
// "v216". Four pixels at a time in single precision with the association, rounding and saturation of the
// scalar references (macroblock_kernels.cpp, stripe_prep.cpp), which they equal bit for bit.
#include <emmintrin.h>

#include <cstring>

#include "prores/pixel/encode/input_convert.h"
#include "prores/pixel/encode/macroblock_kernels.h"
#include "prores/pixel/encode/stripe_prep.h"

namespace mv::prores {

namespace {

// Converts packed RGB to Y'CbCr four pixels at a time, either into the 8x8 blocks of a 4:4:4
// macroblock or into 4:2:2 rows with horizontally filtered chroma. An Unpack type turns pixel
// bytes into 32-bit components, Convert applies the matrix in floating point, and Round8 narrows
// two results to eight 16-bit values. LoadRgb444Sse2 and ConvertRgbRowsSse2 are templates over the
// Unpack type, so a pixel layout is described once for both. InitRgbInputSse2 stores their
// instances in the dispatch table.
struct Rgb4 {
  __m128i r, g, b;  // four pixels' components as 32-bit integers
};

// SSE2 has no byte shuffle, so the bytes are swapped within 16-bit halves and then the halves are
// exchanged: 0x11223344 becomes 0x22114433, then 0x44332211.
inline __m128i ByteSwap32(__m128i v) {
  const __m128i swapped16 = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(swapped16, 0xB1), 0xB1);
}

// Four 4-byte pixels at p.
struct UnpackArgb {
  static constexpr int kBytes = 4;
  static constexpr double kFullScale = 255;
  static Rgb4 Load(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m = _mm_set1_epi32(0xFF);
    // Bytes A, R, G, B read as a little-endian word put A in the low 8 bits and B in the top 8.
    // The logical shift by 24 already clears the rest, so B needs no mask.
    return {_mm_and_si128(_mm_srli_epi32(v, 8), m), _mm_and_si128(_mm_srli_epi32(v, 16), m), _mm_srli_epi32(v, 24)};
  }
};
// kR, kG and kB are the shifts of the 10-bit fields once the word is in native order; the two
// spare bits are masked off.
template <bool kBigEndian, int kR, int kG, int kB>
struct UnpackWord10 {
  static constexpr int kBytes = 4;
  static constexpr double kFullScale = 1023;
  static Rgb4 Load(const uint8_t* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (kBigEndian) v = ByteSwap32(v);
    const __m128i m = _mm_set1_epi32(1023);
    return {_mm_and_si128(_mm_srli_epi32(v, kR), m), _mm_and_si128(_mm_srli_epi32(v, kG), m),
            _mm_and_si128(_mm_srli_epi32(v, kB), m)};
  }
};
using UnpackR10k = UnpackWord10<true, 22, 12, 2>;
using UnpackR210 = UnpackWord10<true, 20, 10, 0>;
using UnpackN302 = UnpackWord10<false, 22, 12, 2>;

// Four 8-byte pixels of big-endian 16-bit A, R, G, B at p; "b64v" less 4096 each.
template <int kOffset>
struct UnpackB64 {
  static constexpr int kBytes = 8;
  // The full scale applies after the offset is subtracted: with 4096 taken off, code 60160 becomes
  // 56064. It has to match the scalar layout's value for the two paths to agree.
  static constexpr double kFullScale = kOffset ? 56064 : 65535;
  static Rgb4 Load(const uint8_t* p) {
    // After the swap each 64-bit lane holds A in its low 16 bits, then R, G and B, which is why
    // the components are taken at shifts 16, 32 and 48.
    auto swap16 = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); };
    const __m128i p01 = swap16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i p23 = swap16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const __m128i low16 = _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF);
    auto component = [&](int shift) {
      const __m128i a = _mm_and_si128(_mm_srli_epi64(p01, shift), low16);  // pixels 0, 1 in lanes 0, 2
      const __m128i b = _mm_and_si128(_mm_srli_epi64(p23, shift), low16);
      // The shuffles bring lanes 0 and 2 together, and the unpack joins the halves into pixels 0,
      // 1, 2, 3.
      const __m128i v = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)),
                                           _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
      // Subtracted in 32 bits, so codes below 4096 stay negative instead of wrapping: 0 becomes
      // -4096.
      return kOffset ? _mm_sub_epi32(v, _mm_set1_epi32(kOffset)) : v;
    };
    return {component(16), component(32), component(48)};
  }
};
using UnpackB64a = UnpackB64<0>;
using UnpackB64v = UnpackB64<4096>;

// Each matrix coefficient is repeated in all four lanes, ready to multiply four pixels.
struct CoefficientVectors {
  __m128 yR, yG, yB, cbR, cbG, cbB, crR, crG, crB;
  explicit CoefficientVectors(const RgbCoefficients& c)
      : yR(_mm_set1_ps(c.yR)), yG(_mm_set1_ps(c.yG)), yB(_mm_set1_ps(c.yB)), cbR(_mm_set1_ps(c.cbR)),
        cbG(_mm_set1_ps(c.cbG)), cbB(_mm_set1_ps(c.cbB)), crR(_mm_set1_ps(c.crR)), crG(_mm_set1_ps(c.crG)),
        crB(_mm_set1_ps(c.crB)) {}
};

struct Ycc4 {
  __m128 y, cb, cr;
};

// (R * r + G * g) + B * b, each product and sum rounded to single precision.
inline Ycc4 Convert(const Rgb4& in, const CoefficientVectors& c) {
  const __m128 r = _mm_cvtepi32_ps(in.r), g = _mm_cvtepi32_ps(in.g), b = _mm_cvtepi32_ps(in.b);
  auto dot = [&](__m128 cr, __m128 cg, __m128 cb) {
    // Floating-point addition is not associative, so another grouping could change the last bit
    // and break equality with the scalar code.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, cr), _mm_mul_ps(g, cg)), _mm_mul_ps(b, cb));
  };
  return {dot(c.yR, c.yG, c.yB), dot(c.cbR, c.cbG, c.cbB), dot(c.crR, c.crG, c.crB)};
}

// Eight values as saturated 16-bit integers, rounded by the current (nearest) mode.
inline __m128i Round8(__m128 a, __m128 b) { return _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)); }

// The statics belong to the template instance, so each Unpack type builds its own three sets on
// first use and reuses them afterwards. Matrix codes other than 1 and 9 get the set for 6.
template <class Unpack>
const CoefficientVectors& LoaderVectors(uint32_t matrixCode) {
  static const CoefficientVectors k709(LoaderCoefficients(Unpack::kFullScale, 1));
  static const CoefficientVectors k2020(LoaderCoefficients(Unpack::kFullScale, 9));
  static const CoefficientVectors k601(LoaderCoefficients(Unpack::kFullScale, 6));
  return matrixCode == 1 ? k709 : matrixCode == 9 ? k2020 : k601;
}

// Reads a full 16 by 16 pixels whatever the picture size, so partial macroblocks must be padded
// beforehand, as RunMacroblockTask does. It writes twelve blocks of 64 values: luma in 0 to 3,
// then Cb and Cr in alternate blocks.
template <class Unpack>
void LoadRgb444Sse2(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  const CoefficientVectors& c = LoaderVectors<Unpack>(matrixCode);
  // _mm_cvtps_epi32 follows the thread's current rounding mode, so this object must outlive the
  // last Round8 call.
  RoundToNearestScope rounding;
  const __m128i foot = _mm_set1_epi16(1792);
  for (int row = 0; row < 16; ++row) {
    const uint8_t* line = src + static_cast<ptrdiff_t>(row) * srcRowBytes;
    // For row 10 and x = 8, half is 2 and at is 16. Luma goes to block 3, index 208; Cb goes to
    // block 10, index 656; Cr goes one block later, at 720.
    const int half = (row >> 3) * 2, at = (row & 7) * 8;
    for (int x = 0; x < 16; x += 8) {
      const Ycc4 a = Convert(Unpack::Load(line + x * Unpack::kBytes), c);
      const Ycc4 b = Convert(Unpack::Load(line + (x + 4) * Unpack::kBytes), c);
      const int right = x >> 3;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + (half + right) * 64 + at),
                       _mm_sub_epi16(Round8(a.y, b.y), foot));
      const int cb = (4 + half + right * 4) * 64 + at;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + cb), Round8(a.cb, b.cb));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + cb + 64), Round8(a.cr, b.cr));
    }
  }
}

// Stripe routine: per row, chunks of eight pixels (four pairs); the last chunk is completed by repeating
// the row's last pixel and only its whole pairs are stored.
template <class Unpack>
void ConvertRgbRowsSse2(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes, int32_t width,
                        int32_t rows, uint32_t matrixCode, const void*) {
  // An empty stripe leaves dst untouched.
  if (width <= 0 || rows <= 0) return;
  const CoefficientVectors c(StripeCoefficients(Unpack::kFullScale, matrixCode));
  RoundToNearestScope rounding;
  // Round8 saturates to signed 16 bits, while "v216" is unsigned. Shifting by -28672 first and
  // adding 0x8000 after gives a net +4096 and clamps to 0..65535: luma 0 becomes 4096 and 56064
  // becomes 60160.
  const __m128 lumaOffset = _mm_set1_ps(-28672.0f);
  const __m128i centre = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  alignas(16) uint8_t tail[8 * Unpack::kBytes];
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* out = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(r) * dstRowBytes;
    __m128 previousCb = _mm_setzero_ps(), previousCr = _mm_setzero_ps();  // the odd pixel before the chunk
    for (int32_t x = 0; x < width; x += 8) {
      const uint8_t* p = in + static_cast<ptrdiff_t>(x) * Unpack::kBytes;
      const int32_t left = width - x;
      if (left < 8) {
        // Loading eight pixels straight from a short chunk would read past the row. At width 13
        // the second chunk has 5 pixels, and the fifth fills the last three places.
        std::memcpy(tail, p, static_cast<size_t>(left) * Unpack::kBytes);
        for (int32_t k = left; k < 8; ++k) {
          std::memcpy(tail + k * Unpack::kBytes, p + (left - 1) * Unpack::kBytes, Unpack::kBytes);
        }
        p = tail;
      }
      const Ycc4 a = Convert(Unpack::Load(p), c);
      const Ycc4 b = Convert(Unpack::Load(p + 4 * Unpack::kBytes), c);
      const __m128i y = _mm_add_epi16(Round8(_mm_add_ps(a.y, lumaOffset), _mm_add_ps(b.y, lumaOffset)), centre);
      // Weights each even pixel's chroma 2 and its two odd neighbours 1. The sum is not divided
      // here, nor in the scalar ConvertRgbRows. previous carries pixel 7 of this chunk into the
      // next one, so the chunks must run left to right.
      auto filtered = [&](__m128 lo, __m128 hi, __m128& previous) {
        const __m128 even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        if (x == 0) previous = _mm_shuffle_ps(even, even, 0);  // pixel 0 is its own left neighbour
        // Moves the odd pixels up one lane and puts the carried value in lane 0, giving the left
        // neighbours of pixels 0, 2, 4 and 6.
        const __m128 before = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(odd), 4)), previous);
        previous = _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_add_ps(_mm_add_ps(even, even), _mm_add_ps(odd, before));
      };
      const __m128 cb = filtered(a.cb, b.cb, previousCb);
      const __m128 cr = filtered(a.cr, b.cr, previousCr);
      const __m128i chroma = _mm_add_epi16(Round8(cb, cr), centre);  // Cb of the four pairs, then Cr
      const __m128i pairs = _mm_unpacklo_epi16(chroma, _mm_srli_si128(chroma, 8));  // Cb0 Cr0 Cb1 Cr1 ...
      // Interleaving with luma yields the "v216" order Cb0 Y0 Cr0 Y1, then Cb1 Y2 Cr1 Y3.
      const __m128i out0 = _mm_unpacklo_epi16(pairs, y), out1 = _mm_unpackhi_epi16(pairs, y);
      uint8_t* o = out + static_cast<ptrdiff_t>(x) * 4;
      if (left >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), out1);
      } else {
        // Goes through a local buffer so that nothing is written past the last pair: 5 pixels left
        // store 3 pairs, 24 bytes.
        alignas(16) uint8_t group[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(group), out0);
        _mm_store_si128(reinterpret_cast<__m128i*>(group + 16), out1);
        std::memcpy(o, group, static_cast<size_t>((left + 1) / 2) * 8);
      }
    }
  }
}

}  // namespace

// Must run after the scalar entries are set, since it overwrites them. N302 gets only a kernel, as
// it has no stripe entry.
void InitRgbInputSse2(MacroblockKernel* kernels, EncoderInputDsp* dsp) {
  kernels[kKernelArgb444] = LoadRgb444Sse2<UnpackArgb>;
  kernels[kKernelR10k444] = LoadRgb444Sse2<UnpackR10k>;
  kernels[kKernelR210_444] = LoadRgb444Sse2<UnpackR210>;
  kernels[kKernelN302_444] = LoadRgb444Sse2<UnpackN302>;
  kernels[kKernelB64a444] = LoadRgb444Sse2<UnpackB64a>;
  kernels[kKernelB64v444] = LoadRgb444Sse2<UnpackB64v>;
  dsp->argbToV216 = ConvertRgbRowsSse2<UnpackArgb>;
  dsp->r10kToV216 = ConvertRgbRowsSse2<UnpackR10k>;
  dsp->r210ToV216 = ConvertRgbRowsSse2<UnpackR210>;
  dsp->b64aToV216 = ConvertRgbRowsSse2<UnpackB64a>;
  dsp->b64vToV216 = ConvertRgbRowsSse2<UnpackB64v>;
}

}  // namespace mv::prores
