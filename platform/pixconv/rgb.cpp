// Frame routines between RGB storage formats and the host's 32-bit B, G, R, A pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

namespace {

const pixconv::Kernels& K() { return pixconv::PixconvKernels(); }

// A negative h passes, because several routines read it as a request to reverse the row order.
// Those that cannot do so test h < 0 themselves next to this call.
bool Bad(const void* dst, const void* src, int w, int h) { return !dst || !src || w <= 0 || h == 0; }
// Compares the stride's magnitude, so negative strides are accepted. The 64-bit arithmetic keeps
// both the absolute value and products such as 4 * w from overflowing an int.
bool Short(int stride, int64_t row_bytes) { return std::abs(static_cast<int64_t>(stride)) < row_bytes; }

// The copy through memcpy allows an odd address; the sample is taken in the machine's own byte
// order.
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Rows of a picture whose height may be negative (rows written in the opposite order).
template <class F>
void ForSignedRows(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, F f) {
  // Only the destination row is mirrored, and the source is still read from its first row on. With
  // h = -3, source rows 0, 1, 2 go to destination rows 2, 1, 0. dst stays the address of row 0 in
  // both cases.
  const int rows = std::abs(h);
  for (int y = 0; y < rows; ++y) {
    const int out = h < 0 ? rows - 1 - y : y;
    f(dst + static_cast<ptrdiff_t>(out) * ds, src + static_cast<ptrdiff_t>(y) * ss);
  }
}

// Wide (16-bit words of `bits` significant bits) to 8 bits, rounded.
inline uint8_t Narrow(uint16_t v, int bits) {
  // Values above the top code are clamped first, so stray high bits cannot wrap the result. For
  // bits = 10, top is 1023 and 512 gives (130560 + 511) / 1023 = 128, while 2000 is clamped and
  // gives 255. At 16 bits the product still fits in 32 bits.
  const uint32_t top = (1u << bits) - 1;
  const uint32_t c = std::min<uint32_t>(v, top);
  return static_cast<uint8_t>((c * 255 + top / 2) / top);
}
// Wide to host: in_step bytes a pixel, source word index of B, G, R and A (-1: opaque).
int WideToHost(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits, int in_step, int ib, int ig,
               int ir, int ia) {
  // The limits on bits matter to Narrow: 0 would make its divisor zero, and more than 16 has no
  // meaning for a 16-bit word.
  if (Bad(dst, src, w, h) || bits < 1 || bits > 16 || Short(ds, int64_t{4} * w) || Short(ss, int64_t{in_step} * w))
    return -1;
  // This path derives the layout from in_step and ib alone and does not look at ig, ir or ia. It
  // therefore serves just the orders RGB, BGR, RGBA and BGRA; a layout with alpha first would need
  // the general loop below.
  if (bits == 16) {
    // Full 16-bit samples: all of them narrowed at once, then put in host order.
    const int channels = in_step / 2;
    // Both buffers hold one row and are allocated once, then reused by the lambda for every row.
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
    std::vector<uint16_t> words(static_cast<size_t>(w) * channels);
    ForSignedRows(dst, ds, src, ss, h, [&](uint8_t* d, const uint8_t* s) {
      std::memcpy(words.data(), s, words.size() * 2);  // the source row may be unaligned
      const bool bgr_order = ib == 0;
      // B, G, R, A words are already in host order, so they can be narrowed straight into the
      // destination without the intermediate row.
      if (channels == 4 && bgr_order) {
        K().narrow_wide16(d, words.data(), words.size());
      } else {
        K().narrow_wide16(row.data(), words.data(), words.size());
        // Four channels with red first need just bytes 0 and 2 exchanged, and alpha keeps its
        // place. Three-channel rows instead go through a 24-bit expander chosen by which colour
        // comes first.
        if (channels == 4) K().swap02_32(d, row.data(), static_cast<size_t>(w));
        else (bgr_order ? K().bgr24_to_bgra : K().rgb24_to_bgra)(d, row.data(), static_cast<size_t>(w));
      }
    });
    return 0;
  }
  // Shallower samples go one at a time, since each has to be clamped and scaled by its own bit
  // depth. The indexes count 16-bit words, hence the factor of 2: ib = 2 reads the bytes at s + 4.
  ForSignedRows(dst, ds, src, ss, h, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < w; ++x, s += in_step, d += 4) {
      d[0] = Narrow(Load16(s + 2 * ib), bits);
      d[1] = Narrow(Load16(s + 2 * ig), bits);
      d[2] = Narrow(Load16(s + 2 * ir), bits);
      d[3] = ia < 0 ? 255 : Narrow(Load16(s + 2 * ia), bits);
    }
  });
  return 0;
}

// Host to wide: each row put in the wide format's byte order first, then every byte widened to 16 bits.
enum class WideOrder { kRgba64, kArgb64, kRgb48, kBgr48, kBgra64 };

int HostToWide(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits, WideOrder order) {
  const int out_step = (order == WideOrder::kRgb48 || order == WideOrder::kBgr48) ? 6 : 8;
  if (Bad(dst, src, w, h) || bits < 1 || bits > 16 || Short(ds, int64_t{out_step} * w) || Short(ss, int64_t{4} * w))
    return -1;
  const size_t samples = static_cast<size_t>(w) * (out_step / 2);
  // Sized for four bytes a pixel, which also covers the 48-bit orders that fill just three. The
  // widening step below reads `samples` bytes, w * 3 or w * 4, so it stops at the part that was
  // filled.
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * 4);
  std::vector<uint16_t> words(samples);
  ForSignedRows(dst, ds, src, ss, h, [&](uint8_t* d, const uint8_t* s) {
    switch (order) {
      case WideOrder::kRgba64: K().swap02_32(bytes.data(), s, static_cast<size_t>(w)); break;
      // Reversing the four bytes turns B, G, R, A into A, R, G, B.
      case WideOrder::kArgb64: K().bswap32(bytes.data(), s, static_cast<size_t>(w)); break;
      case WideOrder::kRgb48: K().bgra_to_rgb24(bytes.data(), s, static_cast<size_t>(w)); break;
      case WideOrder::kBgr48: K().bgra_to_bgr24(bytes.data(), s, static_cast<size_t>(w)); break;
      case WideOrder::kBgra64: std::memcpy(bytes.data(), s, bytes.size()); break;
    }
    K().replicate8(words.data(), bytes.data(), samples);
    std::memcpy(d, words.data(), samples * 2);  // the destination row may be unaligned
  });
  return 0;
}

// Packed 12-bit RGB rows: the stream of 36-bit pixels, most significant bit first. For the little-endian
// form each 32-bit word of the stream is stored byte-reversed.
struct Rgb12Row {
  const uint8_t* p;
  bool le;
  size_t row_bytes;
  // Maps a position in the bit stream to its place in memory. In the little-endian form stream
  // bytes 0, 1, 2, 3 lie at 3, 2, 1, 0, and stream byte 5 lies at 6. In a row whose length is not
  // a multiple of 4 the mirrored place can fall beyond the row, which is why j is tested.
  uint8_t Byte(size_t i) const {
    if (!le) return p[i];
    const size_t word = i & ~size_t{3};
    const size_t j = word + 3 - (i & 3);
    return j < row_bytes ? p[j] : 0;  // a partial last word reads as zeros
  }
  // Offsets are multiples of 12 bits, so a sample starts either on a byte or on its low half.
  // Pixel 0, c = 1 starts at bit 12: bytes 1 and 2 are joined and the low 12 bits kept. Pixel 0, c
  // = 2 starts at bit 24: bytes 3 and 4 are joined and shifted right by 4.
  uint32_t Sample(int pixel, int c) const {
    const size_t bit = static_cast<size_t>(pixel) * 36 + static_cast<size_t>(c) * 12;
    const size_t i = bit / 8;
    const uint32_t two = (uint32_t(Byte(i)) << 8) | (i + 1 < row_bytes ? Byte(i + 1) : 0);
    return (bit % 8 == 0) ? (two >> 4) : (two & 0xFFF);
  }
};

struct Rgb12Writer {
  uint8_t* p;
  bool le;
  size_t row_bytes;
  // Same mapping as Rgb12Row::Byte, but a place beyond the row gives a null pointer, and Put then
  // drops that byte instead of writing past the row.
  uint8_t* At(size_t i) const {
    if (!le) return p + i;
    const size_t word = i & ~size_t{3};
    const size_t j = word + 3 - (i & 3);
    return j < row_bytes ? p + j : nullptr;
  }
  // Neighbouring samples share a byte, so the half that belongs to the other one is kept by
  // masking. Writing 0xABC and then 0xDEF to pixel 0 gives the stream bytes AB, CD, EF. v must not
  // exceed 4095, or its high bits would spill into the neighbour's half.
  void Put(int pixel, int c, uint32_t v) const {
    const size_t bit = static_cast<size_t>(pixel) * 36 + static_cast<size_t>(c) * 12;
    const size_t i = bit / 8;
    uint8_t* a = At(i);
    uint8_t* b = i + 1 < row_bytes ? At(i + 1) : nullptr;
    if (bit % 8 == 0) {
      if (a) *a = static_cast<uint8_t>(v >> 4);
      if (b) *b = static_cast<uint8_t>((*b & 0x0F) | ((v & 0xF) << 4));
    } else {
      if (a) *a = static_cast<uint8_t>((*a & 0xF0) | (v >> 8));
      if (b) *b = static_cast<uint8_t>(v);
    }
  }
};

int64_t Rgb12RowBytes(int w, bool le) { return le ? PixconvRowBytesRgb12LE(w) : PixconvRowBytesRgb12(w); }

int Rgb12ToHost(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool le) {
  const int64_t row = Rgb12RowBytes(w, le);
  // The row size above is computed before w is known to be positive; Bad refuses such a width
  // before that size is put to use.
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{4} * w) || Short(ss, row)) return -1;
  for (int y = 0; y < h; ++y) {
    const Rgb12Row r{src + static_cast<ptrdiff_t>(y) * ss, le, static_cast<size_t>(row)};
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    for (int x = 0; x < w; ++x, d += 4) {
      // Component 0 of the stream is red and goes to host byte 2. Adding 2047, half the divisor,
      // rounds to nearest: 4095 gives 255 and 2048 gives 128.
      d[2] = static_cast<uint8_t>((r.Sample(x, 0) * 255 + 2047) / 4095);
      d[1] = static_cast<uint8_t>((r.Sample(x, 1) * 255 + 2047) / 4095);
      d[0] = static_cast<uint8_t>((r.Sample(x, 2) * 255 + 2047) / 4095);
      d[3] = 255;
    }
  }
  return 0;
}

int Rgb12ToWide(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool le, bool blue_first,
                bool with_alpha) {
  const int64_t row = Rgb12RowBytes(w, le);
  const int step = with_alpha ? 8 : 6;
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{step} * w) || Short(ss, row)) return -1;
  for (int y = 0; y < h; ++y) {
    const Rgb12Row r{src + static_cast<ptrdiff_t>(y) * ss, le, static_cast<size_t>(row)};
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    for (int x = 0; x < w; ++x, d += step) {
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = r.Sample(x, c);
        // With blue_first the slots run 2, 1, 0, so red lands in the third word and blue in the
        // first. Alpha, when present, is the fourth word in either order.
        const int slot = blue_first ? 2 - c : c;
        // Repeating the top four bits at the bottom spreads 12 bits over the full 16-bit range:
        // 0xFFF becomes 0xFFFF and 0x800 becomes 0x8008. A plain shift would leave white at
        // 0xFFF0.
        Store16(d + 2 * slot, static_cast<uint16_t>((v << 4) | (v >> 8)));
      }
      if (with_alpha) Store16(d + 6, 0xFFFF);
    }
  }
  return 0;
}

int WideToRgb12(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool le) {
  const int64_t row = Rgb12RowBytes(w, le);
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, row) || Short(ss, int64_t{6} * w)) return -1;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    // Put merges half bytes into what is already there, so the row has to start from zero. This
    // also gives the unused bits after the last pixel a fixed value.
    std::memset(d, 0, static_cast<size_t>(row));
    const Rgb12Writer wr{d, le, static_cast<size_t>(row)};
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    for (int x = 0; x < w; ++x, s += 6) {
      // Scales with rounding to 0..4095, the range Put requires: 65535 gives 4095 and 32768 gives
      // 2048. The largest product is about 268 million, well within 32 bits.
      for (int c = 0; c < 3; ++c) wr.Put(x, c, (Load16(s + 2 * c) * 4095u + 32767u) / 65535u);
    }
  }
  return 0;
}

using Swizzle = void (*)(uint8_t*, const uint8_t*, size_t);

// Applies one kernel to each row of a picture with four bytes a pixel on both sides. The kernel
// gets w as a pixel count, so any padding between the rows is left untouched.
int Rows32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, Swizzle op) {
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{4} * w) || Short(ss, int64_t{4} * w)) return -1;
  for (int y = 0; y < h; ++y) op(dst + static_cast<ptrdiff_t>(y) * ds, src + static_cast<ptrdiff_t>(y) * ss, static_cast<size_t>(w));
  return 0;
}

}  // namespace

// Rows lie row_bytes apart in both buffers, with no separate stride. The buffers must be either
// the same or fully apart, because the second branch copies each row straight to its mirrored
// place.
int ccnvt_flip_vert(uint8_t* dst, const uint8_t* src, int w, int h, int row_bytes) {
  (void)w;
  if (!dst || !src || h <= 0 || row_bytes <= 0) return -1;
  const size_t rb = static_cast<size_t>(row_bytes);
  if (dst == src) {
    std::vector<uint8_t> tmp(rb);
    // Stopping at h / 2 swaps each pair once; going on would undo the work. With h = 5 rows 0 and
    // 4, then 1 and 3, change places and row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* a = dst + rb * static_cast<size_t>(y);
      uint8_t* b = dst + rb * static_cast<size_t>(h - 1 - y);
      std::memcpy(tmp.data(), a, rb);
      std::memcpy(a, b, rb);
      std::memcpy(b, tmp.data(), rb);
    }
  } else {
    for (int y = 0; y < h; ++y) std::memcpy(dst + rb * static_cast<size_t>(h - 1 - y), src + rb * static_cast<size_t>(y), rb);
  }
  return 0;
}

void argb2abgr(uint8_t* dst, const uint8_t* src, size_t n) { K().swap02_32(dst, src, n); }
// Reversing four bytes is its own inverse, so this conversion and the next one share a kernel.
void argb2bgra(uint8_t* dst, const uint8_t* src, size_t n) { K().bswap32(dst, src, n); }
void bgra2argb(uint8_t* dst, const uint8_t* src, size_t n) { K().bswap32(dst, src, n); }

// The trailing arguments are the bytes per pixel and then the word positions of B, G, R and A:
// here 8 bytes, with blue in word 2 and red in word 0.
int ccnvt_rgba64_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return WideToHost(dst, ds, src, ss, w, h, bits, 8, 2, 1, 0, 3);
}
int ccnvt_bgra64_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return WideToHost(dst, ds, src, ss, w, h, bits, 8, 0, 1, 2, 3);
}
// Six bytes a pixel and no alpha word; the -1 makes the general loop write 255.
int ccnvt_rgb48_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return WideToHost(dst, ds, src, ss, w, h, bits, 6, 2, 1, 0, -1);
}
int ccnvt_bgr48_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return WideToHost(dst, ds, src, ss, w, h, bits, 6, 0, 1, 2, -1);
}
int ccnvt_rgba32_rgba64(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return HostToWide(dst, ds, src, ss, w, h, bits, WideOrder::kRgba64);
}
int ccnvt_rgba32_argb64(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return HostToWide(dst, ds, src, ss, w, h, bits, WideOrder::kArgb64);
}
int ccnvt_rgba32_rgb48(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return HostToWide(dst, ds, src, ss, w, h, bits, WideOrder::kRgb48);
}
int ccnvt_rgba32_bgr48(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return HostToWide(dst, ds, src, ss, w, h, bits, WideOrder::kBgr48);
}
int ccnvt_rgba32_bgra64(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int bits) {
  return HostToWide(dst, ds, src, ss, w, h, bits, WideOrder::kBgra64);
}

// 'RG30': one little-endian 32-bit word a pixel, R in bits 0-9, G 10-19, B 20-29, bits 30-31 set.
int ccnvt_rgb30_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (Bad(dst, src, w, h) || Short(ds, int64_t{4} * w) || Short(ss, int64_t{4} * w)) return -1;
  ForSignedRows(dst, ds, src, ss, h, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      // Rounded division by the 10-bit maximum: 1023 gives 255 and 512 gives 128. The top two bits
      // of the word are ignored and the pixel comes out opaque.
      auto narrow = [](uint32_t c) { return static_cast<uint8_t>((c * 255 + 511) / 1023); };
      d[0] = narrow((v >> 20) & 0x3FF);
      d[1] = narrow((v >> 10) & 0x3FF);
      d[2] = narrow(v & 0x3FF);
      d[3] = 255;
    }
  });
  return 0;
}
int ccnvt_rgba32_rgb30(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (Bad(dst, src, w, h) || Short(ds, int64_t{4} * w) || Short(ss, int64_t{4} * w)) return -1;
  ForSignedRows(dst, ds, src, ss, h, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      // 8 bits to 10 by replication of the top bits, so that 255 is 1023.
      auto wide = [](uint32_t c) { return (c << 2) | (c >> 6); };
      // Host red is s[2] and goes to the lowest bits. A component of 128 becomes 512 | 2 = 514,
      // which the routine above turns back into 128. The source alpha is not read.
      const uint32_t v = wide(s[2]) | (wide(s[1]) << 10) | (wide(s[0]) << 20) | (3u << 30);
      std::memcpy(d, &v, 4);
    }
  });
  return 0;
}

int ccnvt_rgb12_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Rgb12ToHost(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgb12LE_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Rgb12ToHost(dst, ds, src, ss, w, h, true);
}
// The words come out as R, G, B unless blue_first is set, whatever the name suggests.
int ccnvt_rgb12BE_bgr48(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool blue_first) {
  return Rgb12ToWide(dst, ds, src, ss, w, h, false, blue_first, false);
}
int ccnvt_rgb12LE_bgr48(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool blue_first) {
  return Rgb12ToWide(dst, ds, src, ss, w, h, true, blue_first, false);
}
int ccnvt_rgb12_rgba64(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool blue_first) {
  return Rgb12ToWide(dst, ds, src, ss, w, h, false, blue_first, true);
}
int ccnvt_rgb48_rgb12BE(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return WideToRgb12(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgb48_rgb12LE(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return WideToRgb12(dst, ds, src, ss, w, h, true);
}

// The table has four bytes an entry, B, G, R and one that is ignored, so index 5 reads bytes 20 to
// 22. Indexes are not checked: the table must reach the highest index found in the picture, 256
// entries for arbitrary data.
int ccnvt_rgb8_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, const uint8_t* table) {
  if (Bad(dst, src, w, h) || h < 0 || !table || Short(ds, int64_t{4} * w) || Short(ss, w)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    for (int x = 0; x < w; ++x, d += 4) {
      const uint8_t* q = table + 4 * s[x];
      d[0] = q[0];
      d[1] = q[1];
      d[2] = q[2];
      d[3] = 255;
    }
  }
  return 0;
}

int ccnvt_rgb16_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{4} * w) || Short(ss, int64_t{2} * w)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    for (int x = 0; x < w; ++x, d += 4) {
      const uint16_t v = Load16(s + 2 * x);
      // Five bits become eight by repeating the top three at the bottom, so 31 gives 255 and 16
      // gives 132. Blue is in bits 0-4, green in 5-9 and red in 10-14; bit 15 is ignored.
      auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
      d[0] = five(v & 31);
      d[1] = five((v >> 5) & 31);
      d[2] = five((v >> 10) & 31);
      d[3] = 255;
    }
  }
  return 0;
}

namespace {

// 24-bit rows to 32-bit. dst may equal src: a row that overlaps its source is expanded from a copy, and
// the rows go from the last when the destination rows are the longer ones.
int Widen24(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool swap_rb) {
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{4} * w) || Short(ss, int64_t{3} * w)) return -1;
  const auto expand = swap_rb ? K().rgb24_to_bgra : K().bgr24_to_bgra;
  std::vector<uint8_t> copy(static_cast<size_t>(w) * 3);
  for (int yy = 0; yy < h; ++yy) {
    // In place, longer destination rows run ahead of the source. With w = 4, ss = 12 and ds = 16,
    // row 1 writes bytes 16 to 31 and so covers part of source row 2 at 24 to 35. Going from the
    // last row, that source row has already been used.
    const int y = (ds > ss) ? h - 1 - yy : yy;
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    // Tests whether the w * 4 bytes to be written meet the w * 3 bytes to be read. Without the
    // copy, pixel 0 would write bytes 0 to 3 and destroy byte 3, the first of source pixel 1.
    const bool overlap = s < d + static_cast<size_t>(w) * 4 && d < s + copy.size();
    if (overlap) {
      std::memcpy(copy.data(), s, copy.size());
      s = copy.data();
    }
    expand(d, s, static_cast<size_t>(w));
  }
  return 0;
}

// 32-bit rows to 24-bit, from the start of each row so that dst may equal src.
int Narrow24(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, bool swap_rb) {
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{3} * w) || Short(ss, int64_t{4} * w)) return -1;
  const auto narrow = swap_rb ? K().bgra_to_rgb24 : K().bgra_to_bgr24;
  // Rows go first to last. With dst equal to src and positive strides, a ds no greater than ss
  // keeps each written row short of the source rows still to be read.
  for (int y = 0; y < h; ++y)
    narrow(dst + static_cast<ptrdiff_t>(y) * ds, src + static_cast<ptrdiff_t>(y) * ss, static_cast<size_t>(w));
  return 0;
}

}  // namespace

int ccnvt_rgb24_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Widen24(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgb24_rgba32_inplace(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Widen24(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgb24_bgra32_inplace(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Widen24(dst, ds, src, ss, w, h, true);
}
int ccnvt_rgba32_bgra32_inplace(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Rows32(dst, ds, src, ss, w, h, K().swap02_32);
}
int ccnvt_argb32_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Rows32(dst, ds, src, ss, w, h, K().rotr8_32);
}

// Keeps the top five bits of each component without rounding and leaves bit 15 at 0. B = 255, G =
// 0, R = 8 gives 31 | 1 << 10 = 0x041F.
int ccnvt_rgba32_rgb16(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (Bad(dst, src, w, h) || h < 0 || Short(ds, int64_t{2} * w) || Short(ss, int64_t{4} * w)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    for (int x = 0; x < w; ++x, s += 4)
      Store16(d + 2 * x, static_cast<uint16_t>((s[0] >> 3) | ((s[1] >> 3) << 5) | ((s[2] >> 3) << 10)));
  }
  return 0;
}
int ccnvt_rgba32_rgb24(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Narrow24(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgba32_rgb24_inplace(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Narrow24(dst, ds, src, ss, w, h, false);
}
int ccnvt_rgba32_bgr24_inplace(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  return Narrow24(dst, ds, src, ss, w, h, true);
}

namespace {

// Shared by the RLE8 and RLE4 decoders: the bitmap's escape codes over a bottom-up destination.
int DecodeRle(uint8_t* dst, int ds, const uint8_t* src, size_t len, int w, int h, const uint8_t* table, bool four) {
  if (!dst || !src || !table || w <= 0 || h <= 0 || Short(ds, int64_t{4} * w)) return -1;
  int x = 0, y = 0;
  size_t i = 0;
  // Pixels beyond the right edge are dropped but still consumed, and x stops at w, so an overlong
  // run cannot spill into the next row. The index is not checked: the table needs an entry for
  // each index that occurs, at most 16 for RLE4 and 256 for RLE8.
  auto put = [&](int index) {
    if (x < w && y < h) {
      const uint8_t* q = table + 4 * index;
      uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds + 4 * x;
      d[0] = q[0];
      d[1] = q[1];
      d[2] = q[2];
      d[3] = 255;
    }
    x = std::min(x + 1, w);
  };
  while (i < len) {
    if (i + 2 > len) return -1;  // a code needs two bytes
    const uint8_t count = src[i], value = src[i + 1];
    i += 2;
    if (count > 0) {
      // RLE4 runs alternate the two halves of the value byte, high half first: count 5 with value
      // 0x3A gives 3, A, 3, A, 3.
      for (int n = 0; n < count; ++n) put(four ? ((n & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return 0;
    } else if (value == 2) {  // delta
      if (i + 2 > len) return -1;
      // The move is relative to the current position. x is held at w, while y may pass the last
      // row, which the check at the end of the loop catches.
      x = std::min(x + src[i], w);
      y += src[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      // Here value is at least 3, because 0 to 2 are the escapes above. RLE4 packs two pixels a
      // byte, so 5 pixels take 3 bytes and i then moves on by 4.
      const size_t bytes = four ? (value + 1u) / 2u : value;
      if (i + bytes > len) return -1;
      for (int n = 0; n < value; ++n) put(four ? ((n & 1) ? (src[i + n / 2] & 15) : (src[i + n / 2] >> 4)) : src[i + n]);
      // The padding byte is not required to be present: if the data ends just before it, i passes
      // len and the loop ends normally.
      i += (bytes + 1) & ~size_t{1};
    }
    // Only the escape codes change y, so testing here rather than after encoded runs is enough.
    // Running past the last row counts as success.
    if (y >= h) return 0;
  }
  return 0;  // data ended without an end-of-bitmap code: what was there is decoded
}

}  // namespace

int ccnvt_rle8_rgba32(uint8_t* dst, int ds, const uint8_t* src, size_t len, int w, int h, const uint8_t* table) {
  return DecodeRle(dst, ds, src, len, w, h, table, false);
}
int ccnvt_rle4_rgba32(uint8_t* dst, int ds, const uint8_t* src, size_t len, int w, int h, const uint8_t* table) {
  return DecodeRle(dst, ds, src, len, w, h, table, true);
}

float PixconvHalfToFloat(uint16_t half) {
  const uint32_t sign = (half >> 15) & 1, exp = (half >> 10) & 31, mant = half & 1023;
  float v;
  // Subnormals have no implied leading bit and count in steps of 2^-24, so 0x0001 gives 2^-24.
  // Normal values add the implied 1024: 0x3C00 has exponent 15 and gives 1024 * 2^-10 = 1.
  if (exp == 0) v = std::ldexp(static_cast<float>(mant), -24);  // zero and subnormals
  else if (exp == 31) v = mant ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else v = std::ldexp(static_cast<float>(mant | 1024), static_cast<int>(exp) - 25);
  // The sign is applied last, so 0x8000 gives negative zero and 0xFC00 negative infinity.
  return sign ? -v : v;
}
