// Scalar references of the stripe routines: "v210" and RGB rows into "v216", and the chroma pre-filter of
// 4:4:4 Y'CbCr sources coded 4:2:2.
#include "prores/pixel/encode/stripe_prep.h"

#include <cstdlib>
#include <cstring>

#include "prores/pixel/encode/input_convert.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// Works through a stripe row by row with signed byte steps, writing 4:2:2 pairs or a
// chroma-filtered copy in the source's own layout. The RGB entry points are thin wrappers that
// pick a layout type for ConvertRgbRows, and the integer pre-filters do the same with
// PrefilterInteger. Both the RGB path and the pre-filters weight an even pixel's chroma 1:2:1 with
// its neighbours and use the edge pixel itself where a neighbour is absent. No state is kept
// between calls or between rows.
void ConvertV210ToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes, int32_t width,
                       int32_t rows) {
  // Widening before abs keeps the most negative row step from overflowing. Negative steps are
  // accepted for bottom-up pictures, but a step shorter than a "v210" row makes the call do
  // nothing.
  if (width < 1 || rows < 1 || std::abs(static_cast<int64_t>(srcRowBytes)) < V210RowBytes(width)) return;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* outRow = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(r) * dstRowBytes;
    // Six pixels take 16 bytes, and a whole group is read even when fewer pixels remain.
    for (int32_t x = 0; x < width; x += 6, in += 16) {
      uint16_t group[12];
      for (int w = 0; w < 4; ++w) {
        const uint32_t word = Le32At(in + 4 * w);
        // Each word holds three 10-bit samples from the low bits up, already in "v216" order, so
        // they are only widened. The shift by 6 puts them at the top of 16 bits: 64 becomes 4096
        // and 1023 becomes 65472.
        for (int f = 0; f < 3; ++f) group[3 * w + f] = static_cast<uint16_t>(((word >> (10 * f)) & 1023) << 6);
      }
      // Whole pairs only: the last pair of an odd width keeps its chroma.
      const int pairs = std::min(3, (width - x + 1) / 2);
      // At width 7 the second group starts at x = 6 and stores one pair, 8 bytes at offset 24.
      std::memcpy(outRow + static_cast<ptrdiff_t>(x) * 4, group, static_cast<size_t>(pairs) * 8);
    }
  }
}

namespace {

// kCb and kCr are byte offsets inside a pixel. Only those samples of even pixels change;
// everything else passes through as copied.
template <class Sample, int kPixelBytes, int kCb, int kCr>
void PrefilterInteger(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                      int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dstRowBytes;
    // Brings over Y', the fourth component and the odd pixels' chroma, which the filter below does
    // not write.
    if (out != in) std::memmove(out, in, static_cast<size_t>(width) * kPixelBytes);
    auto at = [&](int32_t x, int off) {
      Sample v;
      // memcpy reads the sample without requiring the row to be aligned for it.
      std::memcpy(&v, in + static_cast<ptrdiff_t>(x) * kPixelBytes + off, sizeof v);
      return static_cast<int32_t>(v);
    };
    // Even pixels read only odd neighbours, which keep their values, so in place is safe.
    for (int32_t k = 0; k < width; k += 2) {
      for (int off : {kCb, kCr}) {
        // Pixel 0 is its own left neighbour, and the last pixel of an odd width is its own right
        // neighbour.
        const int32_t left = at(k > 0 ? k - 1 : 0, off);
        const int32_t right = at(k + 1 < width ? k + 1 : k, off);
        // Adding 2 before the shift rounds to nearest with halves up: 100, 101, 104 gives 408 >> 2
        // = 102. The sum is held in 32 bits, so four times 65535 fits.
        const Sample v = static_cast<Sample>((left + 2 * at(k, off) + right + 2) >> 2);
        std::memcpy(out + static_cast<ptrdiff_t>(k) * kPixelBytes + off, &v, sizeof v);
      }
    }
  }
}

}  // namespace

void PrefilterChromaY408(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows) {
  // One-byte samples with chroma at bytes 2 and 3 of each 4-byte pixel.
  PrefilterInteger<uint8_t, 4, 2, 3>(src, srcRowBytes, dst, dstRowBytes, width, rows);
}
void PrefilterChromaV408(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows) {
  // Here the chroma bytes are 0 and 2, on either side of byte 1.
  PrefilterInteger<uint8_t, 4, 0, 2>(src, srcRowBytes, dst, dstRowBytes, width, rows);
}
void PrefilterChromaY416(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows) {
  // Two-byte samples in native byte order, with chroma at bytes 4 and 6 of 8.
  PrefilterInteger<uint16_t, 8, 4, 6>(src, srcRowBytes, dst, dstRowBytes, width, rows);
}

// Pixels are four floats with chroma in the last two. The sums are formed in double and narrowed
// once at the end; values are not clamped, so those outside the nominal range survive.
void PrefilterChromaR4fl(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                         int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dstRowBytes;
    if (out != in) std::memmove(out, in, static_cast<size_t>(width) * 16);
    auto at = [&](int32_t x, int off) {
      float v;
      std::memcpy(&v, in + static_cast<ptrdiff_t>(x) * 16 + off, 4);
      return static_cast<double>(v);
    };
    for (int32_t k = 0; k < width; k += 2) {
      for (int off : {8, 12}) {
        const double c = at(k, off);
        const double left = at(k > 0 ? k - 1 : 0, off);
        float v;
        if (k + 1 < width) {
          v = static_cast<float>((((c + c) + left) + at(k + 1, off)) * 0.25);
        } else {
          // With no right neighbour the centre counts three times. For a width of 1 left is the
          // centre as well, so the value comes back unchanged.
          v = static_cast<float>((3.0 * c + left) * 0.25);
        }
        std::memcpy(out + static_cast<ptrdiff_t>(k) * 16 + off, &v, 4);
      }
    }
  }
}

namespace {

// Layout types give ConvertRgbRows the pixel size, full scale, offset and component reader at
// compile time. Byte 0 is skipped here.
struct StripeRgbArgb {
  static constexpr double kFullScale = 255;
  static constexpr int kOffset = 0;
  static constexpr int kBytes = 4;
  static void Pixel(const uint8_t* p, int& r, int& g, int& b) {
    r = p[1];
    g = p[2];
    b = p[3];
  }
};
// A big-endian word with the components in its top 30 bits; the low two bits are ignored.
struct StripeRgbR10k {
  static constexpr double kFullScale = 1023;
  static constexpr int kOffset = 0;
  static constexpr int kBytes = 4;
  static void Pixel(const uint8_t* p, int& r, int& g, int& b) {
    const uint32_t w = Be32At(p);
    r = (w >> 22) & 1023;
    g = (w >> 12) & 1023;
    b = (w >> 2) & 1023;
  }
};
// Differs from the R10k layout in having its two unused bits at the top of the word.
struct StripeRgbR210 {
  static constexpr double kFullScale = 1023;
  static constexpr int kOffset = 0;
  static constexpr int kBytes = 4;
  static void Pixel(const uint8_t* p, int& r, int& g, int& b) {
    const uint32_t w = Be32At(p);
    r = (w >> 20) & 1023;
    g = (w >> 10) & 1023;
    b = w & 1023;
  }
};
struct StripeRgbB64a {
  static constexpr double kFullScale = 65535;
  static constexpr int kOffset = 0;
  static constexpr int kBytes = 8;
  static void Pixel(const uint8_t* p, int& r, int& g, int& b) {
    r = Be16At(p + 2);
    g = Be16At(p + 4);
    b = Be16At(p + 6);
  }
};
// Inherits the reader and pixel size, and hides the two constants. ConvertRgbRows names them
// through Layout, so it sees these values: code 4096 becomes 0 and 60160 becomes 56064.
struct StripeRgbB64v : StripeRgbB64a {
  static constexpr double kFullScale = 56064;
  static constexpr int kOffset = 4096;
};

struct StripePixel {
  float y, cb, cr;
};

// Converts each row pair by pair, taking luma from both pixels and chroma from the even pixel
// filtered with its neighbours. The unnamed last parameter is not used.
template <class Layout>
void ConvertRgbRows(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes, int32_t width,
                    int32_t rows, uint32_t matrixCode, const void*) {
  if (width <= 0 || rows <= 0) return;
  const RgbCoefficients c = StripeCoefficients(Layout::kFullScale, matrixCode);
  RoundToNearestScope rounding;
  auto pixel = [&](const uint8_t* row, int32_t x) {
    int ri, gi, bi;
    Layout::Pixel(row + static_cast<ptrdiff_t>(x) * Layout::kBytes, ri, gi, bi);
    const float r = static_cast<float>(ri - Layout::kOffset);
    const float g = static_cast<float>(gi - Layout::kOffset);
    const float b = static_cast<float>(bi - Layout::kOffset);
    // The grouping of the sums matches Convert in the SSE2 version; changing one alone could make
    // their results differ.
    return StripePixel{(r * c.yR + g * c.yG) + b * c.yB, (r * c.cbR + g * c.cbG) + b * c.cbB,
                       (r * c.crR + g * c.crG) + b * c.crB};
  };
  auto luma = [](float y) {
    // Saturates in signed 16 bits and then moves to unsigned: y = 61440 gives 32768, clamped to
    // 32767 and stored as 65535, while y = -5000 ends at 0.
    return static_cast<uint16_t>(SaturateInt16(RoundToInt(y + -28672.0f)) + 32768);
  };
  auto chroma = [](float left, float centre, float right) {
    // Neutral chroma, a sum of zero, is stored as 32768.
    return static_cast<uint16_t>(SaturateInt16(RoundToInt((centre + centre) + (right + left))) + 32768);
  };
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(r) * dstRowBytes);
    StripePixel prev = pixel(in, 0);  // the left neighbour of pixel 0 is itself
    for (int32_t x = 0; x < width; x += 2) {
      const StripePixel even = pixel(in, x);
      // An odd width completes its last pair with the even pixel, so a full pair is written: width
      // 5 fills 24 bytes of the output row.
      const StripePixel odd = x + 1 < width ? pixel(in, x + 1) : even;
      out[2 * x + 0] = chroma(prev.cb, even.cb, odd.cb);
      out[2 * x + 1] = luma(even.y);
      out[2 * x + 2] = chroma(prev.cr, even.cr, odd.cr);
      out[2 * x + 3] = luma(odd.y);
      // The odd pixel is the next pair's left neighbour, so carrying it over avoids converting it
      // again.
      prev = odd;
    }
  }
}

}  // namespace

// The five wrappers share one signature so that they fit the same kind of table slot as the SSE2
// routines; table is handed on but has no effect.
void ConvertArgbRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table) {
  ConvertRgbRows<StripeRgbArgb>(src, srcRowBytes, dst, dstRowBytes, width, rows, matrixCode, table);
}
void ConvertR10kRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table) {
  ConvertRgbRows<StripeRgbR10k>(src, srcRowBytes, dst, dstRowBytes, width, rows, matrixCode, table);
}
void ConvertR210RowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table) {
  ConvertRgbRows<StripeRgbR210>(src, srcRowBytes, dst, dstRowBytes, width, rows, matrixCode, table);
}
void ConvertB64aRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table) {
  ConvertRgbRows<StripeRgbB64a>(src, srcRowBytes, dst, dstRowBytes, width, rows, matrixCode, table);
}
void ConvertB64vRowsToV216(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                           int32_t width, int32_t rows, uint32_t matrixCode, const void* table) {
  ConvertRgbRows<StripeRgbB64v>(src, srcRowBytes, dst, dstRowBytes, width, rows, matrixCode, table);
}

}  // namespace mv::prores
