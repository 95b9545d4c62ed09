/*
 * Codes the alpha of one slice at a time. The frame writer asks SelectAlphaReader once per frame
 * for the source's reader, then calls that reader once per slice in each picture. The readers
 * share one template, CodeAlpha, and differ in a small lambda that fetches a sample from a pixel.
 * Samples pass through a run writer into a bit writer over the caller's buffer, while a running
 * AND decides whether the slice is opaque.
 */
#include "prores/engine/encoder_alpha.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "prores/engine/alpha_code.h"
#include "prores/engine/bit_writer.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

namespace {

// "v408" alpha is at video levels: 16..235 maps onto 0..255.
const std::array<uint8_t, 256> kVideoToFullAlpha = [] {
  std::array<uint8_t, 256> t{};
  // For example, 126 becomes 110 * 255 / 219 = 128. Codes outside the video range are clamped: 0
  // gives -19 and is stored as 0, 255 gives 278 and is stored as 255.
  for (int a = 0; a < 256; ++a) {
    const long v = std::lround((a - 16) * 255.0 / 219.0);
    t[a] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
  }
  return t;
}();

template <int kBits, class Sample>
int32_t CodeAlpha(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid, int32_t pad,
                  int32_t lines, bool* opaque, Sample sample) {
  BitWriter bw(out, static_cast<size_t>(capacity));
  AlphaRunWriter writer(bw, kBits);
  // Stays all ones only if every sample has all its bits set: 255 & 254 leaves 254, so one such
  // sample clears the flag. The padding needs no test, since it repeats a sample already folded
  // in.
  uint32_t all = (1u << kBits) - 1;
  for (int32_t r = 0; r < lines; ++r) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint32_t v = 0;
    for (int32_t x = 0; x < valid; ++x) {
      v = sample(row, x);
      all &= v;
      writer.Push(v);
    }
    for (int32_t x = 0; x < pad; ++x) writer.Push(v);
  }
  // Finish must precede Flush, because the run writer may still put bits into the bit writer; the
  // byte count is read after both.
  writer.Finish();
  bw.Flush();
  *opaque = all == (1u << kBits) - 1;
  return static_cast<int32_t>(bw.bytesWritten());
}

}  // namespace

int32_t AlphaReader8(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                     int32_t pad, int32_t lines, bool* opaque) {
  return CodeAlpha<8>(src, srcRowBytes, out, capacity, valid, pad, lines, opaque,
                      [](const uint8_t* row, int32_t x) { return uint32_t{row[x * 4]}; });
}

int32_t AlphaReader8At3(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                        int32_t pad, int32_t lines, bool* opaque) {
  return CodeAlpha<8>(src, srcRowBytes, out, capacity, valid, pad, lines, opaque,
                      [](const uint8_t* row, int32_t x) { return uint32_t{kVideoToFullAlpha[row[x * 4 + 3]]}; });
}

int32_t AlphaReader16Y416(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                          int32_t pad, int32_t lines, bool* opaque) {
  return CodeAlpha<16>(src, srcRowBytes, out, capacity, valid, pad, lines, opaque, [](const uint8_t* row, int32_t x) {
    // Low byte first: bytes 0x34 0x12 give 0x1234. The big-endian reader below takes the same
    // value from 0x12 0x34.
    return static_cast<uint32_t>(row[x * 8] | (row[x * 8 + 1] << 8));
  });
}

int32_t AlphaReader16B64(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                         int32_t pad, int32_t lines, bool* opaque) {
  return CodeAlpha<16>(src, srcRowBytes, out, capacity, valid, pad, lines, opaque, [](const uint8_t* row, int32_t x) {
    return static_cast<uint32_t>((row[x * 8] << 8) | row[x * 8 + 1]);
  });
}

int32_t AlphaReaderFloat(const uint8_t* src, int32_t srcRowBytes, uint8_t* out, int32_t capacity, int32_t valid,
                         int32_t pad, int32_t lines, bool* opaque) {
  return CodeAlpha<16>(src, srcRowBytes, out, capacity, valid, pad, lines, opaque, [](const uint8_t* row, int32_t x) {
    float f;
    // Copied bytewise because a row pointer need not be aligned for float.
    std::memcpy(&f, row + x * 16, 4);
    // NaN counts as transparent; everything else is clamped before the conversion.
    const float scaled = std::isnan(f) ? 0.0f : std::clamp(f * 65535.0f, 0.0f, 65535.0f);
    // Rounds half up: 0.5 scales to 32767.5 and gives 32768. The largest input gives 65535.5,
    // truncated to 65535, so the result stays within 16 bits.
    return static_cast<uint32_t>(std::trunc(scaled + 0.5f));
  });
}

AlphaReaderInfo SelectAlphaReader(bool alphaFlag, uint32_t code) {
  // The empty result has a null reader, which the frame writer tests before it reserves or codes
  // alpha.
  if (!alphaFlag) return {};
  switch (code) {
    case fourcc::kArgb32:
    case fourcc::kR408:
    case fourcc::kY408: return {1, 512, AlphaReader8, 4};
    case fourcc::kV408: return {1, 512, AlphaReader8At3, 4};
    case fourcc::kY416: return {2, 768, AlphaReader16Y416, 8};
    case fourcc::kB64a:
    case fourcc::kB64v: return {2, 768, AlphaReader16B64, 8};
    case fourcc::kR4fl: return {2, 768, AlphaReaderFloat, 16};
    default: return {};
  }
}

}  // namespace mv::prores
