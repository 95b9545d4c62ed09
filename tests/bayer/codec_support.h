// Shared helpers of the Bayer codec tests: frames, an opened codec, log capture, mosaics made from natural
// pictures and packers written from the layouts' descriptions.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "colour/bayer/bayer_codec.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

namespace bayertest {

inline constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

using mvtest::Frame;
using mvtest::LogCapture;

class Codec {
 public:
  Codec(uint8_t compress, uint32_t fourcc) : c_(kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY)) {}
  ~Codec() {
    if (c_) kqcodecClose(c_);
  }
  explicit operator bool() const { return c_ != nullptr; }
  MvCodec* get() const { return c_; }
  uint32_t Set(uint32_t item, int64_t v) { return codecSetItem(c_, item, v); }
  uint64_t Get(uint32_t item) { return codecGetItem(c_, item, 0); }
  void Size(int w, int h, int bits) {
    Set(MV_ITEM_WIDTH, w);
    Set(MV_ITEM_HEIGHT, h);
    Set(MV_ITEM_BIT_DEPTH, bits);
  }
  uint32_t Convert(Frame& in, Frame& out) { return codecConvert(c_, &in.frame, &out.frame); }

 private:
  MvCodec* c_;
};

// Each test in its own configuration file, OpenCL off so development stays on the CPU.
class ConfigScope : public mvtest::ConfigScope {
 public:
  explicit ConfigScope(bool opencl = false) : mvtest::ConfigScope("QLX\\Config") { Set("UseOpenCL", opencl ? 1 : 0); }
};

// The colour (0 R, 1 G, 2 B) of photosite (y, x) for a CFA pattern index (0 BGGR, 1 RGGB, 2 GBRG, 3 GRBG).
inline int ColourAt(uint32_t pattern, uint32_t y, uint32_t x) {
  static const int kTop[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}};
  return kTop[pattern & 3][(y & 1) * 2 + (x & 1)];
}

// A natural picture mosaicked under the pattern at the given depth; the picture comes back in *rgb.
inline std::vector<uint16_t> Mosaic(uint32_t w, uint32_t h, uint32_t pattern, uint32_t bits, uint32_t seed,
                                    std::vector<uint16_t>* rgb = nullptr) {
  std::vector<uint16_t> picture = mvtest::NaturalPictureRgb16(int(w), int(h), seed);
  std::vector<uint16_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      m[size_t(y) * w + x] = uint16_t(picture[(size_t(y) * w + x) * 3 + ColourAt(pattern, y, x)] >> (16 - bits));
  if (rgb) *rgb = picture;
  return m;
}

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Packers, from the unpackers' layouts.
inline std::vector<uint8_t> Pack12Unshifted(const std::vector<uint16_t>& m) {
  std::vector<uint8_t> out(m.size() / 8 * 12);
  for (size_t g = 0; g < m.size() / 8; ++g) {
    const uint16_t* s = m.data() + 8 * g;
    const uint32_t A = s[1], B = s[0], C = s[3], D = s[2], E = s[5], Fv = s[4], G = s[7], H = s[6];
    Put32(&out[12 * g], A << 20 | B << 8 | C >> 4);
    Put32(&out[12 * g + 4], (C & 15) << 28 | D << 16 | E << 4 | Fv >> 8);
    Put32(&out[12 * g + 8], (Fv & 255) << 24 | G << 12 | H);
  }
  return out;
}
inline std::vector<uint8_t> PackBE12(const std::vector<uint16_t>& m) {
  std::vector<uint8_t> out(m.size() / 2 * 3);
  for (size_t i = 0; i + 1 < m.size(); i += 2) {
    uint8_t* b = &out[i / 2 * 3];
    b[0] = uint8_t(m[i] >> 4);
    b[1] = uint8_t((m[i] & 15) << 4 | m[i + 1] >> 8);
    b[2] = uint8_t(m[i + 1] & 255);
  }
  return out;
}
inline std::vector<uint8_t> PackDwordBE12(const std::vector<uint16_t>& m) {
  std::vector<uint8_t> out(m.size() / 2 * 3);
  for (size_t i = 0; i + 1 < m.size(); i += 2) {
    uint8_t* b = &out[i / 2 * 3];
    b[0] = uint8_t(m[i] & 255);
    b[1] = uint8_t(m[i] >> 8 | (m[i + 1] & 15) << 4);
    b[2] = uint8_t(m[i + 1] >> 4);
  }
  return out;
}
inline std::vector<uint8_t> PackDwordLE12(const std::vector<uint16_t>& m) {
  std::vector<uint8_t> out(m.size() / 8 * 12);
  for (size_t g = 0; g < m.size() / 8; ++g) {
    uint8_t v[12] = {};
    for (int k = 0; k < 8; ++k)
      for (int bit = 0; bit < 12; ++bit)
        if (m[8 * g + k] >> bit & 1) v[(12 * k + bit) / 8] |= uint8_t(1 << ((12 * k + bit) % 8));
    for (int i = 0; i < 12; ++i) out[12 * g + (i / 4) * 4 + 3 - i % 4] = v[i];
  }
  return out;
}
inline std::vector<uint8_t> PackWords(const std::vector<uint16_t>& m, bool big_endian) {
  std::vector<uint8_t> out(m.size() * 2);
  for (size_t i = 0; i < m.size(); ++i) {
    out[2 * i] = uint8_t(big_endian ? m[i] >> 8 : m[i]);
    out[2 * i + 1] = uint8_t(big_endian ? m[i] : m[i] >> 8);
  }
  return out;
}
inline std::vector<uint8_t> Pack8(const std::vector<uint16_t>& m) { return std::vector<uint8_t>(m.begin(), m.end()); }
// A Bayer line pair per v210 line: W0 gives B0, A0, B1; W1 A1, B2, A2; W2 B3, A3, B4; W3 A4, B5, A5.
inline std::vector<uint8_t> PackV210Pairs(const std::vector<uint16_t>& m, uint32_t w, uint32_t h) {
  const uint32_t pitch = (w + 47) / 48 * 128;
  std::vector<uint8_t> out(size_t(pitch) * (h / 2));
  for (uint32_t p = 0; p < h / 2; ++p) {
    const uint16_t* A = m.data() + size_t(2 * p) * w;
    const uint16_t* B = A + w;
    for (uint32_t g = 0; g < w / 6; ++g) {
      const uint16_t* a = A + 6 * g;
      const uint16_t* b = B + 6 * g;
      const uint32_t words[4] = {uint32_t(b[0]) | uint32_t(a[0]) << 10 | uint32_t(b[1]) << 20,
                                 uint32_t(a[1]) | uint32_t(b[2]) << 10 | uint32_t(a[2]) << 20,
                                 uint32_t(b[3]) | uint32_t(a[3]) << 10 | uint32_t(b[4]) << 20,
                                 uint32_t(a[4]) | uint32_t(b[5]) << 10 | uint32_t(a[5]) << 20};
      for (int k = 0; k < 4; ++k) Put32(&out[size_t(p) * pitch + g * 16 + 4 * k], words[k]);
    }
  }
  return out;
}

}  // namespace bayertest
