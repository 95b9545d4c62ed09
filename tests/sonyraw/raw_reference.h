// Independent checks of the RAW codecs' host formats from the 16-bit R, G, B, A picture the test doubles
// return: FFmpeg's v210 decoder and libswscale's own conversion of the same picture for 'v210' and 'yuv2',
// double-precision recomputations of the formulas for the rest. Shared by the Sony and Canon tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/sonyraw/raw_outputs.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"

namespace rawtest {

inline float HalfToFloat(uint16_t h) { return PixconvHalfToFloat(h); }

// Distance in half-float steps (units in the last place) of two finite halves of one sign.
inline int HalfUlps(uint16_t a, uint16_t b) {
  auto key = [](uint16_t h) { return (h & 0x8000) ? -int(h & 0x7FFF) : int(h); };
  return std::abs(key(a) - key(b));
}

// The half float nearest below |v| (truncation, as the library stores them).
inline uint16_t ReferenceHalf(double v) {
  const float f = float(v);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint16_t sign = uint16_t(bits >> 16 & 0x8000u);
  const double a = std::fabs(double(f));
  if (a > 65504.0) return uint16_t(sign | 0x7C00);
  if (a < std::ldexp(1.0, -14)) return uint16_t(sign | uint16_t(a * 16777216.0));
  int e;
  const double m = std::frexp(a, &e);  // a = m 2^e, m in [0.5, 1)
  const uint16_t exponent = uint16_t(e - 1 + 15);
  const uint16_t mantissa = uint16_t(std::floor((m * 2 - 1) * 1024));
  return uint16_t(sign | exponent << 10 | mantissa);
}

// libswscale reads 16-bit RGB as 8-bit samples with 8 more bits (full scale 65280, not 65535), so its
// conversion of a 16-bit picture lands up to 0.4 % high (3 codes at 10 bits on bright colours). The oracle
// is given the picture rescaled to its full scale, which it then converts as the 16-bit picture it is.
inline void ToSwscaleScale(uint8_t* dst, const uint16_t* rgba, size_t samples) {
  auto* d = reinterpret_cast<uint16_t*>(dst);
  for (size_t i = 0; i < samples; ++i) d[i] = uint16_t((uint32_t(rgba[i]) * 65280u + 32767u) / 65535u);
}

// 'v210' through FFmpeg's v210 decoder against libswscale's rgba64le -> yuv422p10 (video range, the matrix
// of the picture size, pair-averaged chroma): the largest difference in codes, or -1 when FFmpeg failed.
inline int V210AgainstFfmpeg(const uint8_t* v210, size_t bytes, const uint16_t* rgba, int w, int h) {
  mvtest::AvDecodeOptions options;
  options.width = w;
  options.height = h;
  const mvtest::AvDecodeResult r = mvtest::DecodeOneWithLibavcodec("v210", v210, bytes, options);
  if (!r.opened || r.frames.empty()) return -1;
  const mvtest::AvDecodedFrame& f = r.frames[0];
  const uint32_t matrix = GetMatrixBySize(w, h, 0);
  mvtest::SwsPicture in(AV_PIX_FMT_RGBA64LE, w, h), out(AV_PIX_FMT_YUV422P10LE, w, h);
  for (int y = 0; y < h; ++y) ToSwscaleScale(in.data(0) + y * in.stride[0], rgba + size_t(y) * w * 4, size_t(w) * 4);
  mvtest::SwsConverter(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_YUV422P10LE, w, h, matrix, SWS_POINT).Run(in, out);
  int worst = 0;
  for (int c = 0; c < 3; ++c) {
    const int pw = c ? (w + 1) / 2 : w;
    if (f.planeWidth[c] != pw || f.planeHeight[c] != h) return -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pw; ++x) {
        const int ours = f.plane[c][size_t(y) * pw + x];
        const int theirs = reinterpret_cast<const uint16_t*>(out.data(c) + y * out.stride[c])[x];
        worst = std::max(worst, std::abs(ours - theirs));
      }
  }
  return worst;
}

// 'yuv2' (8-bit Cb Y0 Cr Y1) against libswscale's rgba64le -> uyvy422.
inline int Yuv2AgainstSwscale(const uint8_t* uyvy, const uint16_t* rgba, int w, int h) {
  const uint32_t matrix = GetMatrixBySize(w, h, 0);
  mvtest::SwsPicture in(AV_PIX_FMT_RGBA64LE, w, h), out(AV_PIX_FMT_UYVY422, w, h);
  for (int y = 0; y < h; ++y) ToSwscaleScale(in.data(0) + y * in.stride[0], rgba + size_t(y) * w * 4, size_t(w) * 4);
  mvtest::SwsConverter(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_UYVY422, w, h, matrix, SWS_POINT).Run(in, out);
  const size_t row = size_t(PixconvRowBytes422_8(w));
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < row; ++i)
      worst = std::max(worst, std::abs(int(uyvy[y * row + i]) - int(out.data(0)[y * out.stride[0] + i])));
  return worst;
}

// 'yuv2' decoded by FFmpeg (its raw video decoder reading UYVY) against libswscale's rgba64le -> yuv422p.
inline int Yuv2DecodedAgainstFfmpeg(const uint8_t* uyvy, const uint16_t* rgba, int w, int h) {
  mvtest::AvDecodeOptions options;
  options.width = w;
  options.height = h;
  options.codecTag = 'U' | 'Y' << 8 | 'V' << 16 | uint32_t('Y') << 24;
  const mvtest::AvDecodeResult r =
      mvtest::DecodeOneWithLibavcodec("rawvideo", uyvy, size_t(PixconvRowBytes422_8(w)) * h, options);
  if (!r.opened || r.frames.empty() || r.frames[0].pixelFormat != "uyvy422") return -1;
  const mvtest::AvDecodedFrame& f = r.frames[0];
  mvtest::SwsPicture in(AV_PIX_FMT_RGBA64LE, w, h), out(AV_PIX_FMT_YUV422P, w, h);
  for (int y = 0; y < h; ++y) ToSwscaleScale(in.data(0) + y * in.stride[0], rgba + size_t(y) * w * 4, size_t(w) * 4);
  mvtest::SwsConverter(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_YUV422P, w, h, GetMatrixBySize(w, h, 0), SWS_POINT).Run(in, out);
  int worst = 0;
  for (int c = 0; c < 3; ++c) {
    const int pw = c ? (w + 1) / 2 : w;
    if (f.planeWidth[c] != pw || f.planeHeight[c] != h) return -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pw; ++x)
        worst = std::max(worst, std::abs(int(f.plane[c][size_t(y) * pw + x]) - int(out.data(c)[y * out.stride[c] + x])));
  }
  return worst;
}

// 'ACS2' of the first matrix, 'fl16': the largest distance in half steps from the double-precision formulas;
// alpha must be 1.0.
inline int AcesUlps(const uint8_t* out, const uint16_t* rgba, size_t pixels) {
  const double (*m)[3] = rawout::AcesMatrix(1);
  const auto* h = reinterpret_cast<const uint16_t*>(out);
  int worst = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const double r = rgba[4 * i] / 4095.0, g = rgba[4 * i + 1] / 4095.0, b = rgba[4 * i + 2] / 4095.0;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, HalfUlps(h[4 * i + c], ReferenceHalf(m[c][0] * r + m[c][1] * g + m[c][2] * b)));
    if (h[4 * i + 3] != 0x3C00) return 1000;
  }
  return worst;
}
inline int Fl16Ulps(const uint8_t* out, const uint16_t* rgba, size_t pixels) {
  const auto* h = reinterpret_cast<const uint16_t*>(out);
  int worst = 0;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, HalfUlps(h[4 * i + c], ReferenceHalf(rgba[4 * i + c] / 4096.0)));
    if (h[4 * i + 3] != 0x3C00) return 1000;
  }
  return worst;
}

// 'RG48' of the formula: components 2, 1, 0 shifted right by 4.
inline std::vector<uint16_t> Rg48Reference(const uint16_t* rgba, size_t pixels) {
  std::vector<uint16_t> r(pixels * 3);
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) r[3 * i + c] = uint16_t(rgba[4 * i + 2 - c] >> 4);
  return r;
}

}  // namespace rawtest
