/*
 * Converts whole frames between packed 10-bit RGB and 8-bit B, G, R, A pixels. LayoutFor turns a
 * FOURCC and depth into a Layout, RowBytes gives its row stride, and DecodeFrame and EncodeFrame
 * walk the rows and switch on the packing. One-word pixels are taken apart by shifts, two-pixel
 * units through a big-endian bit string that CodeAt reads and PutCode fills. No state is kept
 * between calls, and the caller owns the tables and both buffers. Word loads and stores assume a
 * little-endian host.
 */
#include "colour/log_codec/log_packing.h"

#include <cstring>

namespace logcodec {
namespace {

constexpr uint32_t Fcc(uint32_t v) { return v; }
// The accepted FOURCCs, as 32-bit values (the characters read from the most significant byte).
constexpr uint32_t kL10R = Fcc(0x4C313052), kL1FR = Fcc(0x4C314652), kL1FA = Fcc(0x4C314641),
                   kL1RA = Fcc(0x4C315241), kL40R = Fcc(0x4C343052), kL4FR = Fcc(0x4C344652);
// Each value is the byte reversal of its counterpart above, as 0x4C313052 and 0x5230314C. That
// alone does not select the byte order: IsLittleEndianGroup names four of these six.
constexpr uint32_t kR01L = 0x5230314C, kRF1L = 0x5246314C, kAF1L = 0x4146314C, kAR1L = 0x4152314C,
                   kR04L = 0x5230344C, kRF4L = 0x5246344C;
constexpr uint32_t kR10g = 0x52313067, kR10k = 0x5231306B, kr10g = 0x72313067, kr10k = 0x7231306B,
                   kr210 = 0x72323130, kRG30 = 0x52473330;
constexpr uint32_t kAll[] = {kL10R, kL1FR, kL1FA, kL1RA, kL40R, kL4FR, kR01L, kRF1L, kAF1L,
                             kAR1L, kR04L, kRF4L, kR10g, kR10k, kr10g, kr10k, kr210, kRG30};

inline uint32_t Load32(const uint8_t* p, bool little_endian) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return little_endian ? v : __builtin_bswap32(v);
}
inline void Store32(uint8_t* p, uint32_t v, bool little_endian) {
  if (!little_endian) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// A unit of `bytes` bytes as a big-endian bit string: the stored bytes, reversed for the little-endian group.
inline void UnitBytes(const uint8_t* p, size_t bytes, bool little_endian, uint8_t* out) {
  // Reversal is its own inverse, so this serves both to unpack a stored unit and to store a built
  // one.
  for (size_t i = 0; i < bytes; ++i) out[i] = little_endian ? p[bytes - 1 - i] : p[i];
}
// The 10-bit code starting `bit` bits from the top of a big-endian bit string.
inline uint32_t CodeAt(const uint8_t* bits, uint32_t bit) {
  // A code can touch three bytes (shift 7 needs 17 bits), hence the 24-bit window. Bit 50 gives
  // byte 6 and shift 2, so the window moves right by 12. The test against 10 keeps the third read
  // inside the callers' 10-byte buffer.
  const uint32_t byte = bit >> 3, shift = bit & 7;
  const uint32_t window = (uint32_t(bits[byte]) << 16) | (uint32_t(bits[byte + 1]) << 8) |
                          (byte + 2 < 10 ? uint32_t(bits[byte + 2]) : 0u);
  return (window >> (14 - shift)) & 0x3FF;
}
inline void PutCode(uint8_t* bits, uint32_t bit, uint32_t code) {
  // Bits are only OR-ed in, highest first, so the buffer must be zero beforehand. With bit 10, the
  // code's top bit lands in byte 1 under mask 0x20.
  for (uint32_t i = 0; i < 10; ++i)
    if (code & (0x200u >> i)) bits[(bit + i) >> 3] |= uint8_t(0x80u >> ((bit + i) & 7));
}

inline uint8_t* Pixel(uint8_t* picture, uint32_t width, uint32_t y, uint32_t x) {
  return picture + (size_t(y) * width + x) * 4;
}

// 0 and 1 both give 4, 128 gives 512 and 255 gives 1020, so codes 0 to 3 and 1021 to 1023 are not
// produced.
inline uint32_t Clamp4To1020(uint32_t v) { return v * 4 < 4 ? 4 : v * 4 > 1020 ? 1020 : v * 4; }

}  // namespace

bool IsLogFourcc(uint32_t fourcc) {
  for (uint32_t f : kAll)
    if (f == fourcc) return true;
  return false;
}

bool IsLittleEndianGroup(uint32_t fourcc) {
  return fourcc == kR01L || fourcc == kRF1L || fourcc == kR04L || fourcc == kRF4L;
}

// r210 and RG30 are tested first, so depth 40 cannot turn them wide, though it does override the
// filled FOURCCs. A FOURCC that matches no test stays a word layout; membership is IsLogFourcc's
// question.
Layout LayoutFor(uint32_t fourcc, uint32_t depth) {
  Layout layout;
  layout.little_endian = IsLittleEndianGroup(fourcc);
  if (fourcc == kr210)
    layout.packing = Packing::kR210;
  else if (fourcc == kRG30)
    layout.packing = Packing::kRG30;
  else if (fourcc == kL4FR || fourcc == kRF4L || depth == 40)
    layout.packing = Packing::kWide;
  else if (fourcc == kL1FR || fourcc == kL1FA || fourcc == kRF1L || fourcc == kAF1L)
    layout.packing = Packing::kFilled;
  return layout;
}

uint64_t RowBytes(Layout layout, uint32_t width) {
  // Rounding up gives an odd last pixel a full unit: width 5 makes 3 pairs, 24 bytes filled or 30
  // wide.
  const uint64_t pairs = (uint64_t(width) + 1) / 2;
  switch (layout.packing) {
    case Packing::kFilled: return pairs * 8;
    case Packing::kWide: return pairs * 10;
    case Packing::kR210: return ((uint64_t(width) + 63) / 64) * 64 * 4;
    default: return uint64_t(width) * 4;
  }
}

void BuildDecodeTables(const uint32_t* lut, DecodeTables* t) {
  for (uint32_t i = 0; i < 1024; ++i) {
    t->red[i] = (lut[i] & 0xFF) << 16;
    // The opaque alpha travels in the green entry, so the OR of three lookups completes the pixel.
    t->green[i] = 0xFF000000u | ((lut[1024 + i] & 0xFF) << 8);
    t->blue[i] = lut[2048 + i] & 0xFF;
  }
}

void BuildEncodeTables(const uint32_t* lut, bool little_endian, EncodeTables* t) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = (lut[i] & 0x3FF) << 22, g = (lut[1024 + i] & 0x3FF) << 12, b = (lut[2048 + i] & 0x3FF) << 2;
    // Swapping each part before the OR equals swapping the finished word, so the frame loop needs
    // no swap per pixel. Red code 685 is 0xAB400000, or 0x000040AB once swapped.
    if (!little_endian) {
      r = __builtin_bswap32(r);
      g = __builtin_bswap32(g);
      b = __builtin_bswap32(b);
    }
    t->red[i] = r;
    t->green[i] = g;
    t->blue[i] = b;
  }
}

void DecodeFrame(Layout layout, const uint8_t* source, uint32_t width, uint32_t height, bool mirror,
                 const uint32_t* lut, const DecodeTables* tables, uint8_t* destination) {
  const uint64_t row_bytes = RowBytes(layout, width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = source + (mirror ? height - 1 - y : y) * row_bytes;
    uint8_t* out = Pixel(destination, width, y, 0);
    switch (layout.packing) {
      case Packing::kWord:
        if (tables) {
          auto* o = reinterpret_cast<uint32_t*>(out);
          const bool le = layout.little_endian;
          for (uint32_t x = 0; x < width; ++x) {
            const uint32_t w = Load32(in + 4 * size_t(x), le);
            const uint32_t v = tables->red[w >> 22] | tables->green[(w >> 12) & 0x3FF] | tables->blue[(w >> 2) & 0x3FF];
            std::memcpy(o + x, &v, 4);
          }
        } else {
          for (uint32_t x = 0; x < width; ++x) {
            const uint32_t w = Load32(in + 4 * size_t(x), layout.little_endian);
            out[4 * x + 0] = uint8_t(lut[2048 + ((w >> 2) & 0x3FF)]);
            out[4 * x + 1] = uint8_t(lut[1024 + ((w >> 12) & 0x3FF)]);
            out[4 * x + 2] = uint8_t(lut[w >> 22]);
            out[4 * x + 3] = 255;
          }
        }
        break;
      case Packing::kR210:
      case Packing::kRG30: {
        // LayoutFor leaves little_endian false for RG30, so the byte order is taken from the
        // packing here.
        const bool le = layout.packing == Packing::kRG30;
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t w = Load32(in + 4 * size_t(x), le);
          out[4 * x + 0] = uint8_t((w & 0x3FF) >> 2);
          out[4 * x + 1] = uint8_t(((w >> 10) & 0x3FF) >> 2);
          out[4 * x + 2] = uint8_t(((w >> 20) & 0x3FF) >> 2);
          out[4 * x + 3] = 255;
        }
        break;
      }
      case Packing::kFilled:
      case Packing::kWide: {
        const bool wide = layout.packing == Packing::kWide;
        const uint32_t unit = wide ? 10 : 8, per_pixel = wide ? 40 : 30;
        // A filled unit sets only 8 of these bytes. The zeroed tail is what CodeAt reads as its
        // third byte for the code at bit 50.
        uint8_t bits[10] = {};
        for (uint32_t x = 0; x < width; x += 2) {
          UnitBytes(in + size_t(x / 2) * unit, unit, layout.little_endian, bits);
          for (uint32_t k = 0; k < 2 && x + k < width; ++k) {
            const uint32_t at = k * per_pixel;
            uint8_t* o = out + 4 * size_t(x + k);
            o[0] = uint8_t(lut[2048 + CodeAt(bits, at + 20)]);
            o[1] = uint8_t(lut[1024 + CodeAt(bits, at + 10)]);
            o[2] = uint8_t(lut[CodeAt(bits, at)]);
            o[3] = 255;
          }
        }
        break;
      }
    }
  }
}

void EncodeFrame(Layout layout, const uint8_t* source, uint32_t width, uint32_t height, bool mirror,
                 const uint32_t* lut, const EncodeTables* tables, uint8_t* destination) {
  const uint64_t row_bytes = RowBytes(layout, width);
  EncodeTables own;
  // Built once per frame, in the layout's byte order. Tables passed in must already have that
  // order, because the row loop copies words without swapping.
  if (layout.packing == Packing::kWord && !tables) {
    BuildEncodeTables(lut, layout.little_endian, &own);
    tables = &own;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = source + (size_t(mirror ? height - 1 - y : y) * width) * 4;
    uint8_t* out = destination + y * row_bytes;
    // Clears the r210 row padding, which the pixel loop does not reach.
    std::memset(out, 0, row_bytes);
    switch (layout.packing) {
      case Packing::kWord:
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = in + 4 * size_t(x);
          const uint32_t w = tables->red[p[2]] | tables->green[p[1]] | tables->blue[p[0]];
          std::memcpy(out + 4 * size_t(x), &w, 4);
        }
        break;
      case Packing::kR210:
      case Packing::kRG30: {
        const bool le = layout.packing == Packing::kRG30;
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = in + 4 * size_t(x);
          Store32(out + 4 * size_t(x), (Clamp4To1020(p[2]) << 20) | (Clamp4To1020(p[1]) << 10) | Clamp4To1020(p[0]), le);
        }
        break;
      }
      case Packing::kFilled:
      case Packing::kWide: {
        const bool wide = layout.packing == Packing::kWide;
        const uint32_t unit = wide ? 10 : 8, per_pixel = wide ? 40 : 30;
        for (uint32_t x = 0; x < width; x += 2) {
          // Fresh zeros for each pair: PutCode cannot clear bits left by the previous one.
          uint8_t bits[10] = {};
          for (uint32_t k = 0; k < 2 && x + k < width; ++k) {
            const uint8_t* p = in + 4 * size_t(x + k);
            const uint32_t at = k * per_pixel;
            PutCode(bits, at, lut[p[2]] & 0x3FF);
            PutCode(bits, at + 10, lut[1024 + p[1]] & 0x3FF);
            PutCode(bits, at + 20, lut[2048 + p[0]] & 0x3FF);
            // Repeating the top two bits stretches 8-bit alpha over the whole 10-bit range: 128
            // gives 514 and 255 gives 1023.
            if (wide) PutCode(bits, at + 30, (uint32_t(p[3]) << 2) | (p[3] >> 6));
          }
          uint8_t* o = out + size_t(x / 2) * unit;
          UnitBytes(bits, unit, layout.little_endian, o);
        }
        break;
      }
    }
  }
}

}  // namespace logcodec
