#include "platform/pixconv/split.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pixconv/pixconv.h"

namespace {

enum class Packed { kUyvy, kYuy2 };

bool ValidShape(PixconvChroma chroma, int w, int h) {
  if (w <= 0 || h <= 0 || (w & 1)) return false;
  if (chroma == PixconvChroma::k411 && (w & 3)) return false;
  if (chroma == PixconvChroma::k420 && (h & 1)) return false;
  return true;
}

bool PlanesOk(const uint8_t* const plane[3], const int stride[3], PixconvChroma chroma, int w) {
  for (int p = 0; p < 3; ++p)
    if (!plane[p] || stride[p] < (p ? PixconvChromaWidth(chroma, w) : w)) return false;
  return true;
}

// Splits one or two U Y V Y rows (two for 4:2:0, averaged) into the planes at luma row y.
void SplitRows(const PixconvPlanes& d, PixconvChroma chroma, const uint8_t* r0, const uint8_t* r1, int w, int y) {
  uint8_t* y0 = d.plane[0] + static_cast<ptrdiff_t>(y) * d.stride[0];
  for (int x = 0; x < w; ++x) y0[x] = r0[2 * x + 1];
  if (r1) {
    uint8_t* y1 = y0 + d.stride[0];
    for (int x = 0; x < w; ++x) y1[x] = r1[2 * x + 1];
  }
  const int cy = chroma == PixconvChroma::k420 ? y / 2 : y;
  uint8_t* cb = d.plane[1] + static_cast<ptrdiff_t>(cy) * d.stride[1];
  uint8_t* cr = d.plane[2] + static_cast<ptrdiff_t>(cy) * d.stride[2];
  switch (chroma) {
    case PixconvChroma::k422:
      for (int x = 0; x < w / 2; ++x) {
        cb[x] = r0[4 * x];
        cr[x] = r0[4 * x + 2];
      }
      break;
    case PixconvChroma::k420:
      for (int x = 0; x < w / 2; ++x) {
        cb[x] = uint8_t((r0[4 * x] + r1[4 * x] + 1) >> 1);
        cr[x] = uint8_t((r0[4 * x + 2] + r1[4 * x + 2] + 1) >> 1);
      }
      break;
    case PixconvChroma::k411:
      for (int x = 0; x < w / 4; ++x) {
        cb[x] = uint8_t((r0[8 * x] + r0[8 * x + 4] + 1) >> 1);
        cr[x] = uint8_t((r0[8 * x + 2] + r0[8 * x + 6] + 1) >> 1);
      }
      break;
  }
}

// Walks the picture a row (4:2:0: a row pair) at a time; `row(y, out)` gives row y as U Y V Y, either
// pointing into the source or packed into `scratch`.
template <class RowFn>
int SplitPicture(const PixconvPlanes& d, PixconvChroma chroma, int w, int h, RowFn row) {
  if (!ValidShape(chroma, w, h) || !PlanesOk(d.plane, d.stride, chroma, w)) return -1;
  std::vector<uint8_t> s0(static_cast<size_t>(w) * 2), s1(static_cast<size_t>(w) * 2);
  const int step = chroma == PixconvChroma::k420 ? 2 : 1;
  for (int y = 0; y < h; y += step) {
    const uint8_t* r0 = row(y, s0.data());
    const uint8_t* r1 = step == 2 ? row(y + 1, s1.data()) : nullptr;
    if (!r0 || (step == 2 && !r1)) return -1;
    SplitRows(d, chroma, r0, r1, w, y);
  }
  return 0;
}

void Yuy2RowToUyvy(uint8_t* d, const uint8_t* s, int w) {
  for (int i = 0; i < 2 * w; i += 2) {
    d[i] = s[i + 1];
    d[i + 1] = s[i];
  }
}

template <class Store>
int JoinPicture(const PixconvConstPlanes& s, PixconvChroma chroma, int w, int h, Store store) {
  if (!ValidShape(chroma, w, h) || !PlanesOk(s.plane, s.stride, chroma, w)) return -1;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 2);
  for (int y = 0; y < h; ++y) {
    const uint8_t* yp = s.plane[0] + static_cast<ptrdiff_t>(y) * s.stride[0];
    const int cy = chroma == PixconvChroma::k420 ? y / 2 : y;
    const uint8_t* cb = s.plane[1] + static_cast<ptrdiff_t>(cy) * s.stride[1];
    const uint8_t* cr = s.plane[2] + static_cast<ptrdiff_t>(cy) * s.stride[2];
    const int shift = chroma == PixconvChroma::k411 ? 2 : 1;
    for (int x = 0; x < w / 2; ++x) {
      const int c = (2 * x) >> shift;
      row[4 * x] = cb[c];
      row[4 * x + 1] = yp[2 * x];
      row[4 * x + 2] = cr[c];
      row[4 * x + 3] = yp[2 * x + 1];
    }
    store(y, row.data());
  }
  return 0;
}

}  // namespace

int PixconvChromaWidth(PixconvChroma chroma, int width) {
  return chroma == PixconvChroma::k411 ? width / 4 : width / 2;
}
int PixconvChromaHeight(PixconvChroma chroma, int height) {
  return chroma == PixconvChroma::k420 ? height / 2 : height;
}

int cycbcr_uyvy_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  if (!src || std::abs(src_stride) < 2 * w) return -1;
  return SplitPicture(dst, chroma, w, h,
                      [&](int y, uint8_t*) { return src + static_cast<ptrdiff_t>(y) * src_stride; });
}

int cycbcr_yuy2_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  if (!src || std::abs(src_stride) < 2 * w) return -1;
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) {
    Yuy2RowToUyvy(scratch, src + static_cast<ptrdiff_t>(y) * src_stride, w);
    return static_cast<const uint8_t*>(scratch);
  });
}

int cycbcr_012v_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  if (!src) return -1;
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) -> const uint8_t* {
    if (cycbcr_012v_to_uyvy(scratch, src + static_cast<ptrdiff_t>(y) * src_stride, w, 1, 2 * w, src_stride) != 0)
      return nullptr;
    return scratch;
  });
}

int cycbcr_RGB32_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                           int src_stride, uint32_t matrix) {
  if (!src) return -1;
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) -> const uint8_t* {
    if (cycbcr_RGB32_to_uyvy(scratch, src + static_cast<ptrdiff_t>(y) * src_stride, w, 1, 2 * w, src_stride, matrix,
                             0) != 0)
      return nullptr;
    return scratch;
  });
}

int cycbcr_planar_to_uyvy(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h) {
  if (!dst || std::abs(dst_stride) < 2 * w) return -1;
  return JoinPicture(src, chroma, w, h, [&](int y, const uint8_t* row) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dst_stride, row, static_cast<size_t>(w) * 2);
  });
}

int cycbcr_planar_to_yuy2(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h) {
  if (!dst || std::abs(dst_stride) < 2 * w) return -1;
  return JoinPicture(src, chroma, w, h, [&](int y, const uint8_t* row) {
    Yuy2RowToUyvy(dst + static_cast<ptrdiff_t>(y) * dst_stride, row, w);  // the swap is its own inverse
  });
}

int cycbcr_planar_to_rgb32(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                           int h, uint32_t matrix) {
  if (!dst || std::abs(dst_stride) < 4 * w) return -1;
  int result = 0;
  const int r = JoinPicture(src, chroma, w, h, [&](int y, const uint8_t* row) {
    if (cycbcr_uyvy_to_rgb32(dst + static_cast<ptrdiff_t>(y) * dst_stride, row, w, 1, dst_stride, 2 * w, matrix, 0))
      result = -1;
  });
  return r ? r : result;
}

int ccnvt_rgba_setalpha(uint8_t* dst, int w, int h, int stride) {
  if (!dst || w <= 0 || h <= 0 || std::abs(stride) < 4 * w) return -1;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = dst + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) p[4 * x + 3] = 0xFF;
  }
  return 0;
}
