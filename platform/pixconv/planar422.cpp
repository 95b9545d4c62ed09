// Planar 8-bit 4:2:2 <-> packed "2vuy" rows.
#include "platform/pixconv/planar422.h"

#include <cstdlib>

#include "platform/cpu.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {
namespace {

void PackRef(uint8_t* d, const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int pairs) {
  for (int p = 0; p < pairs; ++p) {
    d[4 * p] = pu[p];
    d[4 * p + 1] = py[2 * p];
    d[4 * p + 2] = pv[p];
    d[4 * p + 3] = py[2 * p + 1];
  }
}

void UnpackRef(uint8_t* py, uint8_t* pu, uint8_t* pv, const uint8_t* s, int pairs) {
  for (int p = 0; p < pairs; ++p) {
    pu[p] = s[4 * p];
    py[2 * p] = s[4 * p + 1];
    pv[p] = s[4 * p + 2];
    py[2 * p + 1] = s[4 * p + 3];
  }
}

}  // namespace

Planar422Kernels Planar422KernelsFor(uint32_t cpu_flags) {
  if (cpu_flags & kMvCpuSSE2) return {Planar422PackSse2, Planar422UnpackSse2};
  return {PackRef, UnpackRef};
}

}  // namespace pixconv

namespace {

bool Short(int stride, int64_t bytes) { return std::abs(static_cast<int64_t>(stride)) < bytes; }

const pixconv::Planar422Kernels& K() {
  static const pixconv::Planar422Kernels k = pixconv::Planar422KernelsFor(mvCpuFlags());
  return k;
}

}  // namespace

int cycbcr_yuv422p_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                           int ds, int ys, int cs) {
  if (!dst || !y || !cb || !cr || w <= 0 || h <= 0 || Short(ds, PixconvRowBytes422_8(w)) || Short(ys, w) ||
      Short(cs, (int64_t{w} + 1) / 2))
    return -1;
  const int pairs = w / 2;
  for (int r = 0; r < h; ++r) {
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * ds;
    const uint8_t* py = y + static_cast<ptrdiff_t>(r) * ys;
    const uint8_t* pu = cb + static_cast<ptrdiff_t>(r) * cs;
    const uint8_t* pv = cr + static_cast<ptrdiff_t>(r) * cs;
    K().pack(d, py, pu, pv, pairs);
    if (w & 1) {
      d[4 * pairs] = pu[pairs];
      d[4 * pairs + 1] = d[4 * pairs + 3] = py[2 * pairs];
      d[4 * pairs + 2] = pv[pairs];
    }
  }
  return 0;
}

int cycbcr_uyvy_to_yuv422p(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, int w, int h, int ys, int cs,
                           int ss) {
  if (!src || !y || !cb || !cr || w <= 0 || h <= 0 || Short(ss, PixconvRowBytes422_8(w)) || Short(ys, w) ||
      Short(cs, (int64_t{w} + 1) / 2))
    return -1;
  const int pairs = w / 2;
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * ss;
    uint8_t* py = y + static_cast<ptrdiff_t>(r) * ys;
    uint8_t* pu = cb + static_cast<ptrdiff_t>(r) * cs;
    uint8_t* pv = cr + static_cast<ptrdiff_t>(r) * cs;
    K().unpack(py, pu, pv, s, pairs);
    if (w & 1) {
      pu[pairs] = s[4 * pairs];
      py[2 * pairs] = s[4 * pairs + 1];
      pv[pairs] = s[4 * pairs + 2];
    }
  }
  return 0;
}
