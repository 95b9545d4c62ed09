// The exported Bayer unpackers: one camera or transport packing each, into one 16-bit word a photosite.
// Group-wise members never run past the samples that width x height give: the 12-bytes-per-8-samples
// members leave a trailing remainder, the row-wise members convert their last, partial group exactly.
#define MIROVANE_BUILDING_LIBRARY
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "colour/bayer/tables.h"
#include "mirovane/bayer.h"

namespace {

// Samples of a frame, counted as the group members count them (a signed 32-bit product).
inline int64_t FrameSamples(uint32_t width, uint32_t height) {
  return static_cast<int32_t>(width * height);
}

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The eight samples of one 12-byte group of the most-significant-bit-first word stream, in the swapped
// pair order B, A, D, C, F, E, H, G.
inline void Msb12Group(const uint8_t* b, uint16_t* s) {
  s[0] = static_cast<uint16_t>((b[2] & 15) << 8 | b[1]);
  s[1] = static_cast<uint16_t>(b[3] << 4 | b[2] >> 4);
  s[2] = static_cast<uint16_t>((b[7] & 15) << 8 | b[6]);
  s[3] = static_cast<uint16_t>(b[0] << 4 | b[7] >> 4);
  s[4] = static_cast<uint16_t>((b[4] & 15) << 8 | b[11]);
  s[5] = static_cast<uint16_t>(b[5] << 4 | b[4] >> 4);
  s[6] = static_cast<uint16_t>((b[9] & 15) << 8 | b[8]);
  s[7] = static_cast<uint16_t>(b[10] << 4 | b[9] >> 4);
}

// Two big-endian 12-bit samples in three bytes, four pairs a group.
inline void Be12Group(const uint8_t* b, uint16_t* s) {
  for (int k = 0; k < 4; ++k, b += 3) {
    s[2 * k] = static_cast<uint16_t>(b[0] << 4 | b[1] >> 4);
    s[2 * k + 1] = static_cast<uint16_t>((b[1] & 15) << 8 | b[2]);
  }
}

// Two least-significant-bit-first 12-bit samples in three bytes, four pairs a group.
inline void Lsb12Group(const uint8_t* b, uint16_t* s) {
  for (int k = 0; k < 4; ++k, b += 3) {
    s[2 * k] = static_cast<uint16_t>((b[1] & 15) << 8 | b[0]);
    s[2 * k + 1] = static_cast<uint16_t>(b[2] << 4 | b[1] >> 4);
  }
}

// The 96-bit value B3 B2 B1 B0 B7 B6 B5 B4 B11 B10 B9 B8 (least significant byte first), 12 bits a sample.
inline void SwappedLsb12Group(const uint8_t* b, uint16_t* s) {
  const uint8_t q[12] = {b[3], b[2], b[1], b[0], b[7], b[6], b[5], b[4], b[11], b[10], b[9], b[8]};
  Lsb12Group(q, s);
}

template <typename Group, typename Store>
void Groups12(const uint8_t* in, uint32_t width, uint32_t height, Group group, Store store) {
  const int64_t groups = FrameSamples(width, height) / 8;
  uint16_t s[8];
  for (int64_t g = 0; g < groups; ++g) {
    group(in + g * 12, s);
    store(g * 8, s);
  }
}

template <typename Group>
void Unpack12(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height, int shift, Group group) {
  Groups12(in, width, height, group, [&](int64_t at, const uint16_t* s) {
    for (int k = 0; k < 8; ++k) out[at + k] = static_cast<uint16_t>(s[k] << shift);
  });
}

// Three 10-bit fields of a Canon word, at bits 2, 12 and 22.
inline uint16_t CanonField(uint32_t w, int k) { return static_cast<uint16_t>(w >> (2 + 10 * k) & 1023); }

}  // namespace

extern "C" {

MV_BAYER_EXPORT uint32_t Bayer12In16Unshifted(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, in, width, height, 0, Msb12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t Bayer12ARRITo16Shifted(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint16_t* curve = mvArriDecompandTable();
  Groups12(reinterpret_cast<const uint8_t*>(in), width, height, Msb12Group, [&](int64_t at, const uint16_t* s) {
    for (int k = 0; k < 8; ++k) out[at + k] = curve[s[k]];
  });
  return 0;
}

MV_BAYER_EXPORT uint32_t Bayer12To8(uint8_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint32_t* table = mvBayerTable12();
  // Msb12Group gives B, A, D, C, F, E, H, G; the bytes go out as D, C, B, A, H, G, F, E.
  static constexpr int kOrder[8] = {2, 3, 0, 1, 6, 7, 4, 5};
  Groups12(reinterpret_cast<const uint8_t*>(in), width, height, Msb12Group, [&](int64_t at, const uint16_t* s) {
    for (int k = 0; k < 8; ++k) out[at + k] = static_cast<uint8_t>(table[s[kOrder[k]] * 3 + kBayerTable12Entry]);
  });
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerBE12In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, reinterpret_cast<const uint8_t*>(in), width, height, 0, Be12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerBE12To16Shifted(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, reinterpret_cast<const uint8_t*>(in), width, height, 4, Be12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerDWORD_BE_12In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, in, width, height, 0, Lsb12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerVRW12To16Shifted(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, in, width, height, 4, Lsb12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerDWORD_LE_12In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height) {
  Unpack12(out, in, width, height, 0, SwappedLsb12Group);
  return 0;
}

MV_BAYER_EXPORT uint32_t SI2KBayer12In16(uint16_t* out, const uint16_t* in, uint32_t width, uint32_t height) {
  const int64_t total = FrameSamples(width, height);
  const int64_t groups = total / 4;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(in);
  for (int64_t g = 0; g < groups; ++g, b += 6) {
    const int64_t last = total - 1 - 4 * g;  // sample 4 g of the stream goes to out[total - 1 - 4 g]
    out[last] = static_cast<uint16_t>((b[1] & 15) << 8 | b[0]);
    out[last - 1] = static_cast<uint16_t>(b[2] << 4 | b[1] >> 4);
    out[last - 2] = static_cast<uint16_t>((b[4] & 15) << 8 | b[3]);
    out[last - 3] = static_cast<uint16_t>(b[5] << 4 | b[4] >> 4);
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerCanon10In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint64_t words = (width + 2u) / 3u;
  const uint64_t total = static_cast<uint64_t>(width) * height;
  // Rows advance three samples a word; at width 4096 (1366 words, 4098 samples) each row starts two
  // samples back so that rows stay 4096 apart.
  const uint64_t out_row = width == 4096 ? 4096 : words * 3;
  for (uint64_t r = 0; r < height; ++r) {
    const uint32_t* src = in + r * words;
    uint64_t at = r * out_row;
    for (uint64_t w = 0; w < words; ++w)
      for (int k = 0; k < 3; ++k, ++at)
        if (at < total) out[at] = CanonField(src[w], k);
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerCanon12In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint64_t words = (width + 2u) / 3u;
  const uint64_t stride = static_cast<uint64_t>(width) * 12u / 32u;
  const uint64_t total = static_cast<uint64_t>(width) * height;
  uint64_t at = 0;
  for (uint64_t r = 0; r < height; ++r) {
    const uint32_t* src = in + r * stride;
    for (uint64_t w = 0; w < words; ++w)
      for (int k = 0; k < 3; ++k, ++at)
        if (at < total) out[at] = CanonField(src[w], k);
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerV210In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height) {
  if (height < 2) return 0;
  const uint64_t pitch = (width + 47u) / 48u * 128u;
  const uint32_t groups = width / 6;
  for (uint64_t p = 0; p < height / 2; ++p) {
    const uint8_t* line = in + p * pitch;
    uint16_t* a = out + 2 * p * width;
    uint16_t* b = a + width;
    auto field = [&](uint64_t word, int k) { return static_cast<uint16_t>(Le32(line + word * 4) >> (10 * k) & 1023); };
    for (uint32_t g = 0; g < groups; ++g) {
      const uint64_t w = g * 4u;
      uint16_t* ag = a + g * 6;
      uint16_t* bg = b + g * 6;
      bg[0] = field(w, 0), ag[0] = field(w, 1), bg[1] = field(w, 2);
      ag[1] = field(w + 1, 0), bg[2] = field(w + 1, 1), ag[2] = field(w + 1, 2);
      bg[3] = field(w + 2, 0), ag[3] = field(w + 2, 1), bg[4] = field(w + 2, 2);
      ag[4] = field(w + 3, 0), bg[5] = field(w + 3, 1), ag[5] = field(w + 3, 2);
    }
    // A width that is not a multiple of 3 takes the first two samples of each row from one more pair
    // of words; only those inside the row are written.
    if (width % 3 != 0) {
      const uint64_t w = groups * 4u;
      const uint32_t left = width - groups * 6;
      uint16_t* ag = a + groups * 6;
      uint16_t* bg = b + groups * 6;
      bg[0] = field(w, 0), ag[0] = field(w, 1);
      if (left > 1) bg[1] = field(w, 2), ag[1] = field(w + 1, 0);
    }
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerIndieCam2kRaw(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint32_t groups = (width + 11u) / 12u;
  for (uint64_t r = 0; r < height; ++r) {
    const uint32_t* src = in + r * 1280u;
    uint16_t* row = out + r * width;
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t* w = src + g * 4;
      const uint32_t count = width - g * 12 < 12 ? width - g * 12 : 12;
      // Fields a, b, c of words 0..3 in output order.
      static constexpr uint8_t kWord[12] = {0, 0, 1, 0, 1, 1, 2, 2, 3, 2, 3, 3};
      static constexpr uint8_t kField[12] = {1, 0, 0, 2, 2, 1, 1, 0, 0, 2, 2, 1};
      for (uint32_t k = 0; k < count; ++k)
        row[g * 12 + k] = static_cast<uint16_t>((w[kWord[k]] >> (10 * kField[k]) & 1023) << 6);
    }
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerIndieCamPOV(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height) {
  const uint64_t groups = static_cast<uint64_t>((width + 5u) / 6u) * height;
  const uint64_t total = static_cast<uint64_t>(width) * height;
  for (uint64_t g = 0; g < groups; ++g) {
    const uint32_t* w = in + g * 4;
    const uint32_t s[6] = {
        (w[0] >> 10 & 1023) << 2 | (w[0] & 3),       (w[1] & 1023) << 2 | (w[0] >> 20 & 3),
        (w[1] >> 20 & 1023) << 2 | (w[1] >> 10 & 3), (w[2] >> 10 & 1023) << 2 | (w[2] & 3),
        (w[3] & 1023) << 2 | (w[2] >> 20 & 3),       (w[3] >> 20 & 1023) << 2 | (w[3] >> 10 & 3),
    };
    for (uint64_t k = 0; k < 6 && g * 6 + k < total; ++k) out[g * 6 + k] = static_cast<uint16_t>(s[k] << 4);
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t Bayer12In16(uint16_t* out, const uint16_t* in, uint32_t width, uint32_t height) {
  const size_t n = static_cast<size_t>(width) * height;
  if (out != in) std::memmove(out, in, n * sizeof(uint16_t));
  return 0;
}

MV_BAYER_EXPORT uint32_t Bayer14In16Unshifted(uint16_t* out, const uint16_t* in, uint32_t width, int32_t height) {
  const size_t n = static_cast<size_t>(width) * static_cast<uint32_t>(std::abs(static_cast<int64_t>(height)));
  for (size_t i = 0; i < n; ++i)
    if (in[i] >= 16384) out[i] = 65535;
  return 0;
}

MV_BAYER_EXPORT uint32_t Bayer8In16Shifted(uint16_t* out, const uint16_t* in, uint32_t width, int32_t height) {
  const size_t n = static_cast<size_t>(width) * static_cast<uint32_t>(std::abs(static_cast<int64_t>(height)));
  for (size_t i = 0; i < n; ++i) {
    const double v = (4.0 * in[i] - 128.0) * 65535.0 / 16255.0;
    // Below 32 the formula goes negative and far above the 12-bit range it passes 65535: both saturate.
    out[i] = v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
  }
  return 0;
}

MV_BAYER_EXPORT uint32_t BayerIndieCam2k12(uint16_t*, const void*, uint32_t, uint32_t) { return 0; }
MV_BAYER_EXPORT uint32_t BayerIndieCam2k2In1(uint16_t*, const void*, uint32_t, uint32_t) { return 0; }
MV_BAYER_EXPORT uint32_t BayerV210_Varicam10(uint16_t*, const void*, uint32_t, uint32_t) { return 0; }

}  // extern "C"
