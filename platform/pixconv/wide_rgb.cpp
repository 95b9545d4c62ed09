/*
 * Repacks 16-bit-per-channel pixels between little-endian samples with alpha last and big-endian
 * samples with alpha first, swapping the bytes of each sample on the way. The two routines are
 * inverses when given the same blue_first.
 */
#include "platform/pixconv/wide_rgb.h"

namespace {

inline uint16_t GetLe(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t GetBe(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void PutLe(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
inline void PutBe(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v); }

// Strides are not looked at, so the caller must supply rows of at least 8 * width bytes.
bool Valid(const uint8_t* dst, const uint8_t* src, int width, int height) {
  return dst && src && width > 0 && height > 0;
}

}  // namespace

int ccnvt_rgba64_b64a(uint8_t* dst, int64_t dst_stride, const uint8_t* src, int64_t src_stride, int width, int height,
                      bool blue_first) {
  if (!Valid(dst, src, width, height)) return -1;
  // Byte offsets in the little-endian pixel: with blue_first, blue is at 0, green 2, red 4 and
  // alpha 6.
  const int r = blue_first ? 4 : 0, b = blue_first ? 0 : 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + src_stride * y;
    uint8_t* d = dst + dst_stride * y;
    for (int x = 0; x < width; ++x, s += 8, d += 8) {
      // A sample 0x1234 stored as 34 12 leaves as 12 34. Source and destination must not overlap:
      // in place, this store would overwrite the first colour before it is read.
      PutBe(d, GetLe(s + 6));
      PutBe(d + 2, GetLe(s + r));
      PutBe(d + 4, GetLe(s + 2));
      PutBe(d + 6, GetLe(s + b));
    }
  }
  return 0;
}

int ccnvt_b64a_rgba64(uint8_t* dst, int64_t dst_stride, const uint8_t* src, int64_t src_stride, int width, int height,
                      bool blue_first) {
  if (!Valid(dst, src, width, height)) return -1;
  const int r = blue_first ? 4 : 0, b = blue_first ? 0 : 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + src_stride * y;
    uint8_t* d = dst + dst_stride * y;
    for (int x = 0; x < width; ++x, s += 8, d += 8) {
      PutLe(d + 6, GetBe(s));
      PutLe(d + r, GetBe(s + 2));
      PutLe(d + 2, GetBe(s + 4));
      PutLe(d + b, GetBe(s + 6));
    }
  }
  return 0;
}
