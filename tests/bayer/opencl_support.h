// Shared helpers of the OpenCL development tests: a codec opened with OpenCL allowed or not, frames
// developed through it, and the comparison of two developed frames channel by channel.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/bayer/bayer_opencl.h"
#include "mirovane/colour.h"
#include "tests/bayer/codec_support.h"

namespace bayertest {

// "UseOpenCL" for the codecs opened from now on (each codec reads it when it opens).
inline void UseOpenCl(bool on) {
  uint32_t v = on ? 1 : 0;
  kqCFGValueDword(0xFFFFFFFFu, "QLX\\Config", "UseOpenCL", &v, 1);
}

// Whether this machine has an OpenCL platform with a device.
inline bool HaveOpenCl() {
  if (!kqOpenCLInit()) return false;
  kqOpenCLQuit();
  return true;
}

// A test that needs an OpenCL device is skipped without one.
#define SKIP_WITHOUT_OPENCL() \
  if (!::bayertest::HaveOpenCl()) GTEST_SKIP() << "no OpenCL platform on this machine"

// How one development is set up.
struct DevelopSetup {
  uint32_t fourcc = 0, bits = 12, mode = 4, colour_space = 0;
  int width = 64, height = 48;
  bool matrix = false, tone = false;
  uint32_t gamma_x1000 = 1000, exposure_x1000 = 0, red_x1000 = 1000, blue_x1000 = 1000, black = 0;
};

// The set-up most comparisons start from: a source FOURCC at a size, into an output format, gamma 2.2.
inline DevelopSetup Gamma22Setup(uint32_t fourcc, int w, int h, uint32_t colour_space = 0) {
  DevelopSetup d;
  d.fourcc = fourcc;
  d.width = w;
  d.height = h;
  d.colour_space = colour_space;
  d.gamma_x1000 = 2200;
  return d;
}

inline const float* TestMatrix() {
  static const float m[16] = {0.9f, 0.2f, -0.1f, 0.01f, 0.1f, 0.8f, 0.1f, 0.0f, -0.05f, 0.15f, 1.1f, -0.02f,
                              0, 0, 0, 1};
  return m;
}

inline void Configure(Codec& c, const DevelopSetup& s) {
  c.Size(s.width, s.height, int(s.bits));
  c.Set(30, s.mode);
  c.Set(4121, s.gamma_x1000);
  c.Set(4134, s.exposure_x1000);
  c.Set(4135, s.red_x1000);
  c.Set(4136, s.blue_x1000);
  if (s.black) c.Set(4118, s.black);
  if (s.matrix) c.Set(4138, int64_t(uintptr_t(TestMatrix())));
  if (s.colour_space) codecSetColorSpace(c.get(), s.colour_space);
  if (s.tone) {
    std::vector<uint32_t> record(MV_TONECURVE_COUNT_WORD + 1 + 2, 0);
    record[MV_TONECURVE_COUNT_WORD] = 1;
    const float points[2] = {0.4f, 0.5f};
    std::memcpy(&record[MV_TONECURVE_COUNT_WORD + 1], points, sizeof points);
    codecSetMetaData(c.get(), kBayerMetaToneCurve, record.data(), uint32_t(record.size() * 4));
  }
}

struct Developed {
  uint32_t result = 0, length = 0;
  std::vector<uint8_t> bytes;
};

// One frame through a codec opened with OpenCL allowed (or not); the destination holds 8 bytes a pixel
// and a guard, so that a write past the output's length shows.
inline Developed DevelopWith(bool opencl, const DevelopSetup& s, const std::vector<uint8_t>& packed,
                             uint32_t source_flags = 0) {
  UseOpenCl(opencl);
  Codec c(0, s.fourcc);
  Configure(c, s);
  Frame src(packed), out(size_t(s.width) * std::abs(s.height) * 8 + 64, 0xEE);
  src.frame.flags = source_flags;
  Developed d;
  d.result = c.Convert(src, out);
  d.length = out.frame.data_length;
  d.bytes = out.bytes;
  return d;
}

// The output's channels: bytes a channel (1, 2) and whether they are halves.
struct Channels {
  int bytes;
  bool half, big_endian;
};
inline Channels ChannelsOf(uint32_t cs) {
  if (cs == F("RGBf") || cs == F("BGRf")) return {2, true, false};
  if (cs == F("b48r") || cs == F("b64a")) return {2, false, true};
  if (cs == F("RG48") || cs == F("BG48") || cs == F("RG64") || cs == F("BG64") || cs == F("AB64") || cs == F("AR64"))
    return {2, false, false};
  return {1, false, false};
}

inline float HalfToFloat(uint16_t h) {
  const int e = h >> 10 & 31, m = h & 1023;
  const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 1024), e - 25);
  return (h & 0x8000) ? -v : v;
}

// The largest difference between two developed frames over `length` bytes, in the output's codes
// (halves on the 16-bit scale, neighbouring halves counting as equal).
inline int LargestDifference(uint32_t cs, const Developed& a, const Developed& b, size_t length, size_t* where) {
  const Channels ch = ChannelsOf(cs);
  int worst = 0;
  for (size_t i = 0; i + ch.bytes <= length; i += ch.bytes) {
    int d;
    if (ch.bytes == 1) {
      d = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
    } else {
      uint16_t x, y;
      std::memcpy(&x, &a.bytes[i], 2);
      std::memcpy(&y, &b.bytes[i], 2);
      if (ch.big_endian) x = __builtin_bswap16(x), y = __builtin_bswap16(y);
      // Halves: on the 16-bit scale, or one half step where that is coarser (a 16-bit code apart can
      // truncate to neighbouring halves).
      d = ch.half ? (std::abs(int(x) - int(y)) <= 1 ? 0 : int(std::lround(std::fabs(HalfToFloat(x) - HalfToFloat(y)) * 65535.0f)))
                  : std::abs(int(x) - int(y));
    }
    if (d > worst) worst = d, *where = i;
  }
  return worst;
}

}  // namespace bayertest
