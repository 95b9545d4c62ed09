/*
 * Reorders 16-bit RGB pixels between byte orders and component orders, and narrows them to 8 bits.
 * Each routine checks its arguments, then walks the rows by signed strides, reading and writing
 * the words byte by byte, so neither alignment nor the machine's byte order matters. Both routines
 * that take an order code end in PutOrdered, one fed from big-endian A, R, G, B and the other from
 * a v210 row first converted to little-endian R, G, B, A.
 */
#include "platform/pixconv/rgb64_order.h"

#include <cstring>
#include <vector>

#include "platform/pixconv/ycbcr_rgb64.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

bool Valid(const void* dst, const void* src, int w, int h, int ds, int ss, int dst_px, int src_px) {
  return dst && src && w > 0 && h > 0 && (ds < 0 ? -ds : ds) >= w * dst_px && (ss < 0 ? -ss : ss) >= w * src_px;
}

// One pixel of R, G, B, A to the order and size.
void PutOrdered(uint8_t* d, uint16_t r, uint16_t g, uint16_t b, uint16_t a, uint32_t order, bool alpha) {
  uint16_t v[4];
  // n records where alpha sits rather than how many words are filled: 4 means alpha leads, 3 means
  // it trails.
  int n = 0;
  switch (order) {
    case kRgb16OrderBgr: v[0] = b, v[1] = g, v[2] = r, v[3] = a, n = 3; break;
    case kRgb16OrderAbgr: v[0] = a, v[1] = b, v[2] = g, v[3] = r, n = 4; break;
    case kRgb16OrderRgb: v[0] = r, v[1] = g, v[2] = b, v[3] = a, n = 3; break;
    // Stands for order 3, since the callers refuse higher codes.
    default: v[0] = a, v[1] = r, v[2] = g, v[3] = b, n = 4; break;
  }
  // Orders with alpha first drop it at 48 bits; the others drop the trailing alpha.
  if (!alpha) {
    if (n == 4) {
      // For order 1 the words A, B, G, R are written from index 1, giving B, G, R.
      for (int i = 0; i < 3; ++i) PutLe16(d + 2 * i, v[i + 1]);
    } else {
      for (int i = 0; i < 3; ++i) PutLe16(d + 2 * i, v[i]);
    }
    return;
  }
  for (int i = 0; i < 4; ++i) PutLe16(d + 2 * i, v[i]);
}

}  // namespace

int ccnvt_rgba64_b64a(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (!Valid(dst, src, w, h, ds, ss, 8, 8)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(ss) * y;
    uint8_t* d = dst + int64_t(ds) * y;
    for (int x = 0; x < w; ++x, s += 8, d += 8) {
      // All four words are read before any is written, so a pixel may be converted onto itself.
      const uint16_t r = Le16(s), g = Le16(s + 2), b = Le16(s + 4), a = Le16(s + 6);
      PutBe16(d, a), PutBe16(d + 2, r), PutBe16(d + 4, g), PutBe16(d + 6, b);
    }
  }
  return 0;
}

int ccnvt_b64a_rgb16(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, uint32_t order, uint32_t bits) {
  if (order > 3 || (bits != 48 && bits != 64)) return -1;
  const int px = bits == 48 ? 6 : 8;
  if (!Valid(dst, src, w, h, ds, ss, px, 8)) return -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(ss) * y;
    uint8_t* d = dst + int64_t(ds) * y;
    for (int x = 0; x < w; ++x, s += 8, d += px)
      PutOrdered(d, Be16(s + 2), Be16(s + 4), Be16(s + 6), Be16(s), order, bits == 64);
  }
  return 0;
}

int ccnvt_argb64_rgba32(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  if (!Valid(dst, src, w, h, ds, ss, 4, 8)) return -1;
  // Rounds to the nearest 8-bit value: 255 gives 1, where taking the high byte would give 0. The
  // largest sum fits in 32 bits.
  auto to8 = [](uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); };
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(ss) * y;
    uint8_t* d = dst + int64_t(ds) * y;
    for (int x = 0; x < w; ++x, s += 8, d += 4) {
      d[0] = to8(Be16(s + 6));
      d[1] = to8(Be16(s + 4));
      d[2] = to8(Be16(s + 2));
      d[3] = to8(Be16(s));
    }
  }
  return 0;
}

int cycbcr_v210ToRGBInt16Order(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                               uint32_t order, uint32_t bits) {
  if (order > 3 || (bits != 48 && bits != 64)) return -1;
  const int px = bits == 48 ? 6 : 8;
  if (!Valid(dst, src, w, h, ds, ss, px, 1)) return -1;
  // Row by row through 64-bit R, G, B, A.
  std::vector<uint8_t> row(size_t(w) * 8);
  for (int y = 0; y < h; ++y) {
    // Converts a single row per call, with height 1, because the scratch buffer holds just one. If
    // a call fails, the rows before it have already been written.
    if (cycbcr_v210ToRGBInt16(row.data(), src + int64_t(ss) * y, w, 1, w * 8, ss, matrix, 0) != 0) return -1;
    uint8_t* d = dst + int64_t(ds) * y;
    const uint8_t* s = row.data();
    for (int x = 0; x < w; ++x, s += 8, d += px)
      PutOrdered(d, Le16(s), Le16(s + 2), Le16(s + 4), Le16(s + 6), order, bits == 64);
  }
  return 0;
}
