// 48-bit RGB converters: the exported 8- and 16-bit packers, and the half-float converters of the
// development's log outputs.
#define MIROVANE_BUILDING_LIBRARY
#include "colour/bayer/rgb48.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour/bayer/half.h"
#include "mirovane/bayer.h"

namespace {

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Calls pixel(dst pixel, src pixel) for every pixel of |height| rows. Row r of a buffer is the width
// pixels that end at byte (r + 1) x pitch; a negative height sends source row r to destination row
// |height| - 1 - r.
template <typename Pixel>
void Rows8(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t width, int32_t height,
           Pixel pixel) {
  // Widths of zero or less and a height of zero return before a pointer is formed.
  if (width <= 0 || height == 0) return;
  // Widened to 64 bits first, since the magnitude of the lowest 32-bit height does not fit 32
  // bits.
  const int64_t rows = std::llabs(static_cast<int64_t>(height));
  for (int64_t r = 0; r < rows; ++r) {
    // With height -3, source rows 0, 1, 2 go to destination rows 2, 1, 0.
    const int64_t d = height > 0 ? r : rows - 1 - r;
    // Any padding lies in front of the pixels, not behind them: width 2 with a source pitch of 16
    // puts row 0 at byte 4. Source pixels take 6 bytes and destination pixels 4, whatever the
    // callback writes.
    const uint8_t* s = src + (r + 1) * src_pitch - static_cast<int64_t>(width) * 6;
    uint8_t* o = dst + (d + 1) * dst_pitch - static_cast<int64_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) pixel(o + x * 4, s + x * 6);
  }
}

// The wide-gamut matrix of the video-range half outputs.
inline void HalfMatrix(uint16_t* dst, float r, float g, float b) {
  // Each row of coefficients sums to 1, so equal inputs stay equal. The channels arrive by value,
  // which lets dst be the pixel they were read from.
  const float o0 = 0.561538969f * r + 0.402060105f * g + 0.036400926f * b;
  const float o1 = 0.092739623f * r + 0.924121198f * g - 0.016860821f * b;
  const float o2 = 0.084812961f * r + 0.006373835f * g + 0.908813204f * b;
  dst[0] = mvFloatToHalf(o0);
  dst[1] = mvFloatToHalf(o1);
  dst[2] = mvFloatToHalf(o2);
}

// The order of the terms is the column order of kCanonPoly: linear, pair products, squares, mixed
// cubics, cubes. There is no constant term, so zero input gives zero.
double CanonPoly(const double* k, double r, double g, double b) {
  const double t[19] = {r,         g,         b,         r * g,     g * b,         b * r,     r * r,
                        g * g,     b * b,     r * r * g, r * r * b, r * g * g,     r * g * b, r * b * b,
                        g * g * b, g * b * b, r * r * r, g * g * g, b * b * b};
  double sum = 0.0;
  for (int i = 0; i < 19; ++i) sum += k[i] * t[i];
  return sum;
}

// Row c yields output channel c. In each row the linear coefficients sum to 1 and the quadratic
// and cubic ones to 0, within rounding, so r = g = b = v comes out as v. An edited coefficient
// must keep these sums or greys take on a tint.
constexpr double kCanonPoly[3][19] = {
    {1.08190037262167, -0.180298701368782, 0.0983983287471069, 1.9458545364518, -0.509539936937375,
     -0.47489567735516, -0.778086752197068, -0.7412266070049, 0.557894437042701, -3.27787395719078,
     0.254878417638717, 3.45581530576474, 0.335471713974739, -0.43352125478476, -1.65050137344141,
     1.46581418175682, 0.944646566605676, -0.723653099155881, -0.371076501167857},
    {-0.00858997792576314, 1.00673740119621, 0.00185257672955608, 0.0848736138296452, 0.347626906448902,
     0.0020230274463939, -0.0790508414091524, -0.179497582958716, -0.175975123357072, 2.30205579706951,
     -0.627257613385219, -2.90795250918851, 1.37002437502321, -0.108668158565563, -2.21150552827555,
     1.53315057595445, -0.543188706699505, 1.63793038490376, -0.444588616836587},
    {0.12696639806511, -0.011891441127869, 0.884925043062759, 1.34780279822258, 1.03647352257365,
     0.459113289955922, -0.878157422295268, -1.3066278750436, -0.658604313413283, -1.4444077996703,
     0.556676588785173, 2.18798497054968, -1.43030768398665, -0.0388323570817641, 2.63698573112453,
     -1.66598882056039, 0.33450249360103, -1.65856930730901, 0.521956184547685},
};

}  // namespace

float BayerLogToLinear(uint16_t v, float maximum_code) {
  const float x = static_cast<float>(v) / maximum_code;
  // The straight segment meets the logarithmic one at x = 0.181, where both give about 0.01. Code
  // 0 gives -0.125 / 5.6, about -0.022, so results can be negative.
  if (x <= 0.181f) return static_cast<float>((static_cast<double>(x) - 0.125) / 5.6);
  const float q = static_cast<float>((static_cast<double>(x) - 0.598206) / 0.241514);
  return static_cast<float>(std::pow(10.0, static_cast<double>(q)) - 0.00873);
}

uint32_t RGB48ToHalfMatrix(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint64_t,
                           float maximum_code) {
  // Both scales bring nominal white to 1: (940 - 64) / 876 for 10 bits, (3760 - 256) / 3504 for
  // 12. Nothing is clamped, so codes below the offset turn negative.
  const float offset = maximum_code <= 1024.0f ? 64.0f : 256.0f;
  const float range = maximum_code <= 1024.0f ? 876.0f : 3504.0f;
  const uint64_t n = static_cast<uint64_t>(width) * height;
  for (uint64_t i = 0; i < n; ++i) {
    const float r = (static_cast<float>(src[3 * i]) - offset) / range;
    const float g = (static_cast<float>(src[3 * i + 1]) - offset) / range;
    const float b = (static_cast<float>(src[3 * i + 2]) - offset) / range;
    HalfMatrix(dst + 3 * i, r, g, b);
  }
  return 0;
}

// The pitch is ignored: pixels are read and written as one contiguous run. All three channels are
// decoded before the first store, which is what permits dst == src.
uint32_t BayerLogToHalf(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint64_t,
                        float maximum_code) {
  const uint64_t n = static_cast<uint64_t>(width) * height;
  for (uint64_t i = 0; i < n; ++i) {
    const float r = BayerLogToLinear(src[3 * i], maximum_code);
    const float g = BayerLogToLinear(src[3 * i + 1], maximum_code);
    const float b = BayerLogToLinear(src[3 * i + 2], maximum_code);
    dst[3 * i] = mvFloatToHalf(0.724382758f * r + 0.166748479f * g + 0.108497411f * b);
    dst[3 * i + 1] = mvFloatToHalf(0.021354008f * r + 0.985138357f * g - 0.006319092f * b);
    dst[3 * i + 2] = mvFloatToHalf(-0.009234278f * r - 0.001042950f * g + 1.010272622f * b);
  }
  return 0;
}

// Takes 10-bit video-range codes only, as offset 64 and range 876 are fixed here.
uint32_t RGB48CanonLogToHalf(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
  const uint64_t n = static_cast<uint64_t>(width) * height;
  for (uint64_t i = 0; i < n; ++i) {
    const double r = (src[3 * i] - 64.0) / 876.0;
    const double g = (src[3 * i + 1] - 64.0) / 876.0;
    const double b = (src[3 * i + 2] - 64.0) / 876.0;
    float lin[3];
    for (int c = 0; c < 3; ++c) {
      const double p = static_cast<float>(CanonPoly(kCanonPoly[c], r, g, b));
      // p = 0.0730597 decodes to 0 and p = 1 to about 5.46.
      const double x = (std::pow(10.0, (p - 0.0730597) / 0.529136) - 1.0) / 10.1596;
      // The limit has to precede the cast: a grey of code 65535 gives p near 74.7 and a power near
      // 10^141, beyond the range of float.
      lin[c] = static_cast<float>(x > 65535.0 ? 65535.0 : x);
    }
    float out[3] = {0.561538969f * lin[0] + 0.402060105f * lin[1] + 0.036400926f * lin[2],
                    0.092739623f * lin[0] + 0.924121198f * lin[1] - 0.016860821f * lin[2],
                    0.084812961f * lin[0] + 0.006373835f * lin[1] + 0.908813204f * lin[2]};
    // Limited again because the second matrix row has a negative blue weight: red and green at
    // 65535 with blue at 0 would give about 66640.
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mvFloatToHalf(out[c] > 65535.0f ? 65535.0f : out[c]);
  }
  return 0;
}

extern "C" {

MV_BAYER_EXPORT uint32_t kq_bgr48_rgba24(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                                         int32_t width, int32_t height) {
  // Keeps the high byte of each word, in source order. Destination pixels still advance by 4
  // bytes, and the fourth is left as it was.
  Rows8(dst, dst_pitch, src, src_pitch, width, height, [](uint8_t* o, const uint8_t* s) {
    o[0] = s[1];
    o[1] = s[3];
    o[2] = s[5];
  });
  return 0;
}

MV_BAYER_EXPORT uint32_t kq_bgr48_rgba32(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                                         int32_t width, int32_t height) {
  // Reverses the channel order, truncates each word to its high byte and writes 0 as the fourth
  // byte.
  Rows8(dst, dst_pitch, src, src_pitch, width, height, [](uint8_t* o, const uint8_t* s) {
    o[0] = s[5];
    o[1] = s[3];
    o[2] = s[1];
    o[3] = 0;
  });
  return 0;
}

// Also changes the source: each word is replaced by its value limited to low..high, so the
// caller's picture is clipped after the call.
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba32_scaled(uint8_t* dst, int32_t dst_pitch, uint8_t* src, int32_t src_pitch,
                                                int32_t width, int32_t height, int32_t low, int32_t high) {
  auto scale = [low, high](uint8_t* word) -> uint8_t {
    const int64_t v = Word(word);
    int64_t limited = v < low ? low : v;
    if (limited > high) limited = high;
    const uint16_t back = static_cast<uint16_t>(limited);
    std::memcpy(word, &back, 2);
    // An empty range has no slope: a step from 0 to 255 at its one value.
    if (high == low) return v >= high ? 255 : 0;
    // With low 64 and high 940, code 502 gives 438 * 255 / 876 = 127, the fraction dropped.
    return static_cast<uint8_t>((limited - low) * 255 / (static_cast<int64_t>(high) - low));
  };
  Rows8(dst, dst_pitch, src, src_pitch, width, height, [&](uint8_t* o, const uint8_t* s) {
    uint8_t* w = const_cast<uint8_t*>(s);
    o[0] = scale(w + 4);
    o[1] = scale(w + 2);
    o[2] = scale(w);
    o[3] = 0;
  });
  return 0;
}

// Both pitches are ignored and rows must be contiguous. A negative height counts as its magnitude
// and flips nothing, unlike in the 8-bit packers. The buffers must not overlap from the same
// start: pixel 0 writes four words, the last over the first source word of pixel 1.
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba64(uint16_t* dst, int32_t, const uint16_t* src, int32_t, int32_t width,
                                         int32_t height, uint32_t output_fourcc) {
  if (width <= 0) return 0;
  constexpr uint32_t kAB64 = 0x34364241, kAR64 = 0x34365241, kBG64 = 0x34364742;  // memory order
  const int64_t n = static_cast<int64_t>(width) * std::llabs(static_cast<int64_t>(height));
  for (int64_t i = 0; i < n; ++i, src += 3, dst += 4) {
    const uint16_t c0 = src[0], c1 = src[1], c2 = src[2];
    switch (output_fourcc) {
      case kAB64: dst[0] = 65535, dst[1] = c2, dst[2] = c1, dst[3] = c0; break;
      case kAR64: dst[0] = 65535, dst[1] = c0, dst[2] = c1, dst[3] = c2; break;
      case kBG64: dst[0] = c2, dst[1] = c1, dst[2] = c0, dst[3] = 65535; break;
      default: dst[0] = c0, dst[1] = c1, dst[2] = c2, dst[3] = 65535; break;
    }
  }
  return 0;
}

}  // extern "C"
