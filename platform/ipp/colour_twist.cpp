/*
 * Applies per-pixel operations to interleaved three-channel 16-bit images and supplies 64-byte
 * aligned memory. Each image function validates its arguments before touching a sample, then steps
 * through rows by byte pitch, so padding between rows is left alone.
 */
#include "platform/ipp/colour_twist.h"

#include <cmath>
#include <cstdlib>

namespace {

bool ValidImage(const void* p, int pitch, int width, int rows) {
  return p && width >= 1 && rows >= 1 && pitch >= width * 6;
}

inline uint16_t Saturate(float v) {
  if (!(v > 0.0f)) return 0;  // negatives and NaN
  // The limits are handled first, so lrintf gets only values whose result fits in 16 bits. It
  // follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5 gives 4.
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(std::lrintf(v));
}

template <typename T>
T* Row(T* base, int pitch, int r) {
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + static_cast<ptrdiff_t>(pitch) * r);
}

}  // namespace

int mvColorTwist32f16uC3R(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int rows,
                          const float m[3][4]) {
  if (!m || !ValidImage(src, src_pitch, width, rows) || !ValidImage(dst, dst_pitch, width, rows)) return -1;
  for (int r = 0; r < rows; ++r) {
    const uint16_t* s = Row(src, src_pitch, r);
    uint16_t* d = Row(dst, dst_pitch, r);
    for (int x = 0; x < width; ++x, s += 3, d += 3) {
      // All three components are read before any is written, which lets source and destination be
      // the same image.
      const float a = s[0], b = s[1], c = s[2];
      const float o0 = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
      const float o1 = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
      const float o2 = m[2][0] * a + m[2][1] * b + m[2][2] * c + m[2][3];
      d[0] = Saturate(o0);
      d[1] = Saturate(o1);
      d[2] = Saturate(o2);
    }
  }
  return 0;
}

int mvLShiftC16uC3IR(uint16_t* image, int pitch, int width, int rows, uint32_t shift) {
  if (shift > 15 || !ValidImage(image, pitch, width, rows)) return -1;
  for (int r = 0; r < rows; ++r) {
    uint16_t* p = Row(image, pitch, r);
    // High bits fall away in the cast: 0x9000 shifted by 1 is 0x12000, stored as 0x2000.
    for (int i = 0; i < width * 3; ++i) p[i] = static_cast<uint16_t>(p[i] << shift);
  }
  return 0;
}

int mvLut16uC3IR(uint16_t* image, int pitch, int width, int rows, const uint16_t* const tables[3]) {
  if (!tables || !tables[0] || !tables[1] || !tables[2] || !ValidImage(image, pitch, width, rows)) return -1;
  const uint16_t *t0 = tables[0], *t1 = tables[1], *t2 = tables[2];
  for (int r = 0; r < rows; ++r) {
    uint16_t* p = Row(image, pitch, r);
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = t0[p[0]];
      p[1] = t1[p[1]];
      p[2] = t2[p[2]];
    }
  }
  return 0;
}

void* mvIppMalloc(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // The size is rounded up to a multiple of the alignment for aligned_alloc: 100 bytes become 128.
  const size_t rounded = (bytes + 63) / 64 * 64;
  // Near the top of size_t, adding 63 wraps round and shows up as a result below the request.
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(64, rounded);
}

void mvIppFree(void* block) { std::free(block); }
