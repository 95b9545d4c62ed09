// The exported Bayer unpackers: byte examples, each member against a packer written here from the
// packing's description, random samples, frame sizes with and without remainders, and exact-size
// buffers (under AddressSanitizer any read or write past them fails the test).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mirovane/bayer.h"
#include "tests/support/test_support.h"

namespace {

using Samples = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;
constexpr uint16_t kUntouched = 0xBEEF;

// Bits into a byte stream, most or least significant bit first.
class BitWriter {
 public:
  explicit BitWriter(bool msb_first) : msb_(msb_first) {}
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      const uint32_t bit = msb_ ? value >> (bits - 1 - i) & 1 : value >> i & 1;
      if (n_ % 8 == 0) bytes_.push_back(0);
      if (bit) bytes_.back() |= static_cast<uint8_t>(msb_ ? 0x80 >> (n_ % 8) : 1 << (n_ % 8));
      ++n_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool msb_;
  size_t n_ = 0;
  Bytes bytes_;
};

void SwapWords(Bytes& b) {
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
}

Samples Random(size_t n, uint32_t bits, uint64_t seed) {
  mvtest::Rng rng(seed);
  Samples s(n);
  for (auto& v : s) v = static_cast<uint16_t>(rng.Below(1u << bits));
  return s;
}

// The 12-bit stream of most-significant-bit-first little-endian 32-bit words, for output values given
// in output order (each adjacent pair swapped against the stream).
Bytes PackMsbWords(const Samples& out_order, size_t groups) {
  BitWriter w(true);
  for (size_t g = 0; g < groups; ++g)
    for (int k = 0; k < 8; ++k) w.Put(out_order[g * 8 + (k ^ 1)], 12);
  Bytes b = w.bytes();
  SwapWords(b);  // big-endian bit order within each little-endian word
  return b;
}

struct Frame {
  uint32_t width, height;
};
const Frame kFrames[] = {{8, 1}, {7, 1}, {1, 1}, {16, 4}, {13, 5}, {66, 9}, {4096, 3}, {120, 7}};

// Runs an 8-samples-per-12-bytes member on a frame: exact-size input of the groups it reads, exact-size
// output; the samples past the last whole group stay untouched.
void CheckGroups12(const char* name, const std::function<void(uint16_t*, const uint8_t*, Frame)>& call,
                   const std::function<Bytes(const Samples&, size_t)>& pack, uint32_t shift) {
  for (const Frame f : kFrames) {
    SCOPED_TRACE(std::string(name) + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
    const size_t n = static_cast<size_t>(f.width) * f.height;
    const size_t groups = n / 8;
    const Samples values = Random(groups * 8, 12, n + 7);
    const Bytes packed = pack(values, groups);
    ASSERT_EQ(packed.size(), groups * 12);
    Samples out(n, kUntouched);
    call(out.data(), packed.empty() ? nullptr : packed.data(), f);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(out[i], i < groups * 8 ? values[i] << shift : kUntouched) << "sample " << i;
  }
}

TEST(BayerUnpack, ByteExamples) {
  const uint8_t in[12] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76};
  uint16_t out[8];
  Bayer12In16Unshifted(out, in, 8, 1);
  EXPECT_EQ(Samples(out, out + 8), (Samples{0x523, 0x674, 0xFCD, 0x01E, 0x976, 0xAB8, 0x210, 0x543}));
  BayerDWORD_BE_12In16(out, in, 8, 1);
  EXPECT_EQ(Samples(out, out + 8), (Samples{0x301, 0x452, 0x967, 0xAB8, 0xFCD, 0x10E, 0x432, 0x765}));
}

TEST(BayerUnpack, TwelveBitGroupMembers) {
  auto msb = [](const Samples& v, size_t g) { return PackMsbWords(v, g); };
  auto be = [](const Samples& v, size_t g) {
    BitWriter w(true);
    for (size_t i = 0; i < g * 8; ++i) w.Put(v[i], 12);
    return w.bytes();
  };
  auto lsb = [](const Samples& v, size_t g) {
    BitWriter w(false);
    for (size_t i = 0; i < g * 8; ++i) w.Put(v[i], 12);
    return w.bytes();
  };
  auto lsb_swapped = [&](const Samples& v, size_t g) {
    Bytes b = lsb(v, g);
    SwapWords(b);
    return b;
  };
  auto u32 = [](const uint8_t* p) { return reinterpret_cast<const uint32_t*>(p); };
  CheckGroups12("Bayer12In16Unshifted", [](uint16_t* o, const uint8_t* i, Frame f) { Bayer12In16Unshifted(o, i, f.width, f.height); }, msb, 0);
  CheckGroups12("BayerBE12In16", [&](uint16_t* o, const uint8_t* i, Frame f) { BayerBE12In16(o, u32(i), f.width, f.height); }, be, 0);
  CheckGroups12("BayerBE12To16Shifted", [&](uint16_t* o, const uint8_t* i, Frame f) { BayerBE12To16Shifted(o, u32(i), f.width, f.height); }, be, 4);
  CheckGroups12("BayerDWORD_BE_12In16", [](uint16_t* o, const uint8_t* i, Frame f) { BayerDWORD_BE_12In16(o, i, f.width, f.height); }, lsb, 0);
  CheckGroups12("BayerVRW12To16Shifted", [](uint16_t* o, const uint8_t* i, Frame f) { BayerVRW12To16Shifted(o, i, f.width, f.height); }, lsb, 4);
  CheckGroups12("BayerDWORD_LE_12In16", [](uint16_t* o, const uint8_t* i, Frame f) { BayerDWORD_LE_12In16(o, i, f.width, f.height); }, lsb_swapped, 0);
}

TEST(BayerUnpack, ArriDecompanding) {
  // Codes packed as Bayer12In16Unshifted reads them, one group: the curve's landmarks.
  const Samples codes = {1000, 1024, 1536, 2048, 4095, 0, 1023, 3584};
  const Bytes packed = PackMsbWords(codes, 1);
  uint16_t out[8];
  Bayer12ARRITo16Shifted(out, reinterpret_cast<const uint32_t*>(packed.data()), 8, 1);
  EXPECT_EQ(Samples(out, out + 8), (Samples{1000, 1024, 2049, 4099, 65503, 0, 1023, (3584 - 3072) * 64 + 31}));
  // Monotonic over every code, each segment doubling its slope.
  Samples all(4096);
  for (uint32_t i = 0; i < 4096; ++i) all[i] = static_cast<uint16_t>(i);
  const Bytes stream = PackMsbWords(all, 512);
  Samples dec(4096);
  Bayer12ARRITo16Shifted(dec.data(), reinterpret_cast<const uint32_t*>(stream.data()), 4096, 1);
  for (uint32_t x = 1; x < 4096; ++x) {
    ASSERT_GT(dec[x], dec[x - 1]) << x;
    if (x % 512 != 0 || x < 1024) {
      ASSERT_EQ(dec[x] - dec[x - 1], x < 1024 ? 1 : 1 << (x / 512 - 1)) << x;
    }
  }
}

TEST(BayerUnpack, TwelveToEightThroughTheTable) {
  for (const Frame f : kFrames) {
    const size_t n = static_cast<size_t>(f.width) * f.height;
    const size_t groups = n / 8;
    const Samples v = Random(groups * 8, 12, n);
    const Bytes packed = PackMsbWords(v, groups);
    Bytes out(n, 0xA5);
    Bayer12To8(out.data(), reinterpret_cast<const uint32_t*>(packed.data()), f.width, f.height);
    // Output order of Bayer12In16Unshifted is B, A, D, C, ...; this member writes D, C, B, A, H, G, F, E.
    static const int kFrom[8] = {2, 3, 0, 1, 6, 7, 4, 5};
    for (size_t i = 0; i < n; ++i) {
      if (i >= groups * 8) {
        ASSERT_EQ(out[i], 0xA5);
        continue;
      }
      const uint32_t s = v[i / 8 * 8 + kFrom[i % 8]];
      ASSERT_EQ(out[i], (s * 65535u + 2047u) / 4095u >> 8) << i;
    }
  }
}

TEST(BayerUnpack, Si2kTurnsTheFrame) {
  for (const Frame f : kFrames) {
    const size_t n = static_cast<size_t>(f.width) * f.height;
    const size_t groups = n / 4;
    const Samples v = Random(groups * 4, 12, n + 1);
    BitWriter w(false);
    for (uint16_t s : v) w.Put(s, 12);
    Samples in((w.bytes().size() + 1) / 2);
    if (!w.bytes().empty()) std::memcpy(in.data(), w.bytes().data(), w.bytes().size());
    Samples out(n, kUntouched);
    SI2KBayer12In16(out.data(), in.data(), f.width, f.height);
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(out[n - 1 - k], k < groups * 4 ? v[k] : kUntouched) << k;
  }
}

TEST(BayerUnpack, CanonWords) {
  for (const Frame f : {Frame{4096, 3}, Frame{9, 4}, Frame{10, 3}, Frame{1, 1}, Frame{200, 5}}) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
    const size_t n = static_cast<size_t>(f.width) * f.height;
    const uint32_t words = (f.width + 2) / 3;
    // 10-bit: rows of ceil(width / 3) words, rows of output three samples a word (4096 at width 4096).
    {
      const Samples v = Random(words * 3 * f.height, 10, n);
      std::vector<uint32_t> in(words * f.height);
      for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint32_t{v[3 * i]} << 2 | uint32_t{v[3 * i + 1]} << 12 | uint32_t{v[3 * i + 2]} << 22;
      Samples out(n, kUntouched);
      BayerCanon10In16(out.data(), in.data(), f.width, f.height);
      const size_t row_out = f.width == 4096 ? 4096 : words * 3;
      Samples expect(n, kUntouched);
      for (size_t r = 0; r < f.height; ++r)
        for (size_t k = 0; k < words * 3u; ++k)
          if (r * row_out + k < n) expect[r * row_out + k] = v[r * words * 3 + k];
      ASSERT_EQ(out, expect);
    }
    // 12-bit source rows: row r at word r x (width x 12 / 32), output continuous.
    {
      const size_t stride = f.width * 12 / 32;
      const size_t in_words = (f.height - 1) * stride + words;
      std::vector<uint32_t> in(in_words);
      mvtest::Rng rng(n);
      for (auto& x : in) x = static_cast<uint32_t>(rng.Next());
      Samples out(n, kUntouched);
      BayerCanon12In16(out.data(), in.data(), f.width, f.height);
      Samples expect(n, kUntouched);
      size_t at = 0;
      for (size_t r = 0; r < f.height; ++r)
        for (size_t wd = 0; wd < words; ++wd)
          for (int k = 0; k < 3; ++k, ++at)
            if (at < n) expect[at] = static_cast<uint16_t>(in[r * stride + wd] >> (2 + 10 * k) & 1023);
      ASSERT_EQ(out, expect);
    }
  }
}

// v210 words of one line carrying rows A (luma positions) and B (chroma positions).
std::vector<uint8_t> PackV210Line(const uint16_t* a, const uint16_t* b, uint32_t width) {
  const size_t pitch = (width + 47) / 48 * 128;
  std::vector<uint32_t> words(pitch / 4, 0);
  // Positions in the order of the fields of each 4-word group: B0 A0 B1 | A1 B2 A2 | B3 A3 B4 | A4 B5 A5.
  static const int kRow[12] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  static const int kIdx[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  for (uint32_t g = 0; g * 6 < width; ++g)
    for (int f = 0; f < 12; ++f) {
      const uint32_t idx = g * 6 + kIdx[f];
      if (idx >= width) continue;
      const uint16_t v = kRow[f] ? b[idx] : a[idx];
      words[g * 4 + f / 3] |= uint32_t{v} << (10 * (f % 3));
    }
  std::vector<uint8_t> bytes(pitch);
  std::memcpy(bytes.data(), words.data(), pitch);
  return bytes;
}

TEST(BayerUnpack, V210LinePairs) {
  for (const Frame f : {Frame{96, 4}, Frame{98, 5}, Frame{100, 2}, Frame{6, 1}, Frame{49, 6}, Frame{1920, 2}}) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
    const size_t n = static_cast<size_t>(f.width) * f.height;
    const Samples v = Random(n, 10, n + 3);
    std::vector<uint8_t> in;
    for (uint32_t p = 0; p < f.height / 2; ++p) {
      const auto line = PackV210Line(&v[2 * p * f.width], &v[(2 * p + 1) * f.width], f.width);
      in.insert(in.end(), line.begin(), line.end());
    }
    Samples out(n, kUntouched);
    BayerV210In16(out.data(), in.empty() ? nullptr : in.data(), f.width, f.height);
    // Whole groups of six, then the first two samples of a remainder when the width is no multiple of 3.
    uint32_t written = f.width / 6 * 6;
    if (f.width % 3) written += std::min<uint32_t>(2, f.width - written);
    for (uint32_t r = 0; r < f.height; ++r)
      for (uint32_t c = 0; c < f.width; ++c) {
        const size_t i = static_cast<size_t>(r) * f.width + c;
        const bool w = r < f.height / 2 * 2 && c < written;
        ASSERT_EQ(out[i], w ? v[i] : kUntouched) << r << "," << c;
      }
  }
}

TEST(BayerUnpack, IndieCamMembers) {
  for (const Frame f : {Frame{2048, 3}, Frame{30, 2}, Frame{12, 1}, Frame{5, 3}}) {
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
    const size_t n = static_cast<size_t>(f.width) * f.height;
    // 2K raw: rows 1280 words apart, 12 samples of 10 bits in 4 words.
    {
      const uint32_t groups = (f.width + 11) / 12;
      std::vector<uint32_t> in((f.height - 1) * 1280 + groups * 4);
      const Samples v = Random(n, 10, n);
      static const int kWord[12] = {0, 0, 1, 0, 1, 1, 2, 2, 3, 2, 3, 3};
      static const int kShift[12] = {10, 0, 0, 20, 20, 10, 10, 0, 0, 20, 20, 10};
      for (uint32_t r = 0; r < f.height; ++r)
        for (uint32_t c = 0; c < f.width; ++c)
          in[r * 1280 + c / 12 * 4 + kWord[c % 12]] |= uint32_t{v[r * f.width + c]} << kShift[c % 12];
      Samples out(n, kUntouched);
      BayerIndieCam2kRaw(out.data(), in.data(), f.width, f.height);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], v[i] << 6) << i;
    }
    // POV: 6 samples of 12 bits in 4 words, continuous.
    {
      const size_t groups = (f.width + 5) / 6 * size_t{f.height};
      const Samples v = Random(groups * 6, 12, n + 9);
      std::vector<uint32_t> in(groups * 4);
      for (size_t g = 0; g < groups; ++g) {
        const uint16_t* s = &v[g * 6];
        uint32_t* w = &in[g * 4];
        w[0] = uint32_t(s[0] >> 2) << 10 | (s[0] & 3) | uint32_t(s[1] & 3) << 20;
        w[1] = uint32_t(s[1] >> 2) | uint32_t(s[2] >> 2) << 20 | uint32_t(s[2] & 3) << 10;
        w[2] = uint32_t(s[3] >> 2) << 10 | (s[3] & 3) | uint32_t(s[4] & 3) << 20;
        w[3] = uint32_t(s[4] >> 2) | uint32_t(s[5] >> 2) << 20 | uint32_t(s[5] & 3) << 10;
      }
      Samples out(n, kUntouched);
      BayerIndieCamPOV(out.data(), in.data(), f.width, f.height);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<uint16_t>(v[i] << 4)) << i;
    }
  }
}

TEST(BayerUnpack, WordMembers) {
  // 12 bits in 16: a copy.
  const Samples v = Random(77, 12, 5);
  Samples out(77, kUntouched);
  Bayer12In16(out.data(), v.data(), 11, 7);
  EXPECT_EQ(out, v);
  // 14 bits: 16384 and above saturate, others are left as the output held them (in place: unchanged).
  Samples s14 = {16384, 16383, 0, 65535, 20000, 5};
  Bayer14In16Unshifted(s14.data(), s14.data(), 3, -2);
  EXPECT_EQ(s14, (Samples{65535, 16383, 0, 65535, 65535, 5}));
  Samples other(3, 7);
  const Samples src14 = {16384, 16383, 1};
  Bayer14In16Unshifted(other.data(), src14.data(), 3, 1);
  EXPECT_EQ(other, (Samples{65535, 7, 7}));
  // 8 bits shifted: 0 below 32, the formula above, saturating.
  const Samples s8 = {0, 31, 32, 33, 255, 4095, 5000};
  Samples o8(7, kUntouched);
  Bayer8In16Shifted(o8.data(), s8.data(), 7, 1);
  EXPECT_EQ(o8, (Samples{0, 0, 0, static_cast<uint16_t>(4 * 65535 / 16255), static_cast<uint16_t>(892.0 * 65535 / 16255),
                         static_cast<uint16_t>(16252.0 * 65535 / 16255), 65535}));
}

TEST(BayerUnpack, NoConversionMembersWriteNothing) {
  Samples out(16, kUntouched);
  const Samples in(16, 1);
  EXPECT_EQ(BayerIndieCam2k12(out.data(), in.data(), 4, 4), 0u);
  EXPECT_EQ(BayerIndieCam2k2In1(out.data(), in.data(), 4, 4), 0u);
  EXPECT_EQ(BayerV210_Varicam10(out.data(), in.data(), 4, 4), 0u);
  EXPECT_EQ(out, Samples(16, kUntouched));
}

}  // namespace
