#include "platform/ipp/cfa_to_rgb.h"

#include <cstddef>
#include <cstdlib>

namespace {

uint32_t PatternWord(uint32_t index) {
  switch (index) {
    case 1: return 0x94949494u;
    case 2: return 0x49494949u;
    case 3: return 0x61616161u;
    default: return 0x16161616u;
  }
}

inline int Colour(uint32_t pattern, int row, int col) {
  return static_cast<int>(pattern >> ((((row << 1) & 14) + (col & 1)) << 1) & 3);
}

template <typename T>
struct Plane {
  const uint8_t* base;
  int pitch;
  T at(int row, int col) const { return reinterpret_cast<const T*>(base + static_cast<ptrdiff_t>(row) * pitch)[col]; }
};

// An edge or corner pixel: each missing colour is the rounded mean of that colour's photosites along the
// edge (a corner: in its 2 x 2 block); without any there, of those in the inward row or column; 0 when
// the frame holds none of that colour near the pixel (frames one photosite high or wide).
template <typename T>
void EdgePixel(const Plane<T>& in, T* out, int row, int col, int w, int h, uint32_t pattern) {
  const bool row_edge = row == 0 || row == h - 1, col_edge = col == 0 || col == w - 1;
  const int own = Colour(pattern, row, col);
  for (int c = 0; c < 3; ++c) {
    if (c == own) {
      out[c] = in.at(row, col);
      continue;
    }
    unsigned sum = 0, n = 0;
    auto take = [&](int y, int x) {
      if (y < 0 || y >= h || x < 0 || x >= w || Colour(pattern, y, x) != c) return;
      sum += in.at(y, x);
      ++n;
    };
    if (row_edge && !col_edge) {  // along the row first
      take(row, col - 1), take(row, col + 1);
    } else if (col_edge && !row_edge) {
      take(row - 1, col), take(row + 1, col);
    }
    if (n == 0)
      for (int y = row - 1; y <= row + 1; ++y)
        for (int x = col - 1; x <= col + 1; ++x) take(y, x);
    out[c] = static_cast<T>(n ? (sum + n / 2) / n : 0);
  }
}

// Components of a site of colour kSite whose row neighbours have colour kAcross.
template <int kSite, int kAcross>
inline void Site(unsigned own, unsigned horiz, unsigned vert, unsigned green, unsigned diag, unsigned* out) {
  if constexpr (kSite == 1) {
    out[1] = own, out[kAcross] = horiz, out[2 - kAcross] = vert;
  } else {
    out[kSite] = own, out[1] = green, out[2 - kSite] = diag;
  }
}

// Columns 1 .. width - 2 of an interior row whose even columns have colour kEven, odd ones kOdd.
template <typename T, int kEven, int kOdd>
void InteriorRow(T* __restrict out, const T* __restrict up, const T* __restrict mid, const T* __restrict down, int w) {
  for (int col = 1; col < w - 1; ++col) {
    const unsigned n = up[col], s = down[col], we = mid[col - 1], e = mid[col + 1];
    const unsigned horiz = (we + e + 1) >> 1, vert = (n + s + 1) >> 1;
    const int dv = static_cast<int>(n) - static_cast<int>(s), dh = static_cast<int>(we) - static_cast<int>(e);
    // Green across the smaller gradient: the horizontal pair unless the row varies more than the column.
    const unsigned take_horiz = 0u - static_cast<unsigned>((dv < 0 ? -dv : dv) >= (dh < 0 ? -dh : dh));
    const unsigned green = (horiz & take_horiz) | (vert & ~take_horiz);
    const unsigned diag = (static_cast<unsigned>(up[col - 1]) + up[col + 1] + down[col - 1] + down[col + 1] + 2) >> 2;
    unsigned even[3], odd[3];
    Site<kEven, kOdd>(mid[col], horiz, vert, green, diag, even);
    Site<kOdd, kEven>(mid[col], horiz, vert, green, diag, odd);
    const unsigned is_odd = 0u - static_cast<unsigned>(col & 1);
    for (int k = 0; k < 3; ++k) out[3 * col + k] = static_cast<T>((odd[k] & is_odd) | (even[k] & ~is_odd));
  }
}

template <typename T>
int CfaToRgb(const T* src, int src_pitch, T* dst, int dst_pitch, int w, int h, uint32_t pattern_index) {
  if (!src || !dst || w < 1 || h < 1 || src_pitch < w * static_cast<int>(sizeof(T)) ||
      dst_pitch < w * 3 * static_cast<int>(sizeof(T)))
    return -1;
  const uint32_t pattern = PatternWord(pattern_index);
  const Plane<T> in{reinterpret_cast<const uint8_t*>(src), src_pitch};
  for (int row = 0; row < h; ++row) {
    T* out = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(row) * dst_pitch);
    if (row == 0 || row == h - 1 || w < 3) {
      for (int col = 0; col < w; ++col) EdgePixel(in, out + col * 3, row, col, w, h, pattern);
      continue;
    }
    EdgePixel(in, out, row, 0, w, h, pattern);
    EdgePixel(in, out + (w - 1) * 3, row, w - 1, w, h, pattern);
    const T* up = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row - 1) * src_pitch);
    const T* mid = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row) * src_pitch);
    const T* down = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row + 1) * src_pitch);
    const int even = Colour(pattern, row, 0), odd = Colour(pattern, row, 1);
    if (even == 0) InteriorRow<T, 0, 1>(out, up, mid, down, w);
    else if (even == 2) InteriorRow<T, 2, 1>(out, up, mid, down, w);
    else if (odd == 0) InteriorRow<T, 1, 0>(out, up, mid, down, w);
    else InteriorRow<T, 1, 2>(out, up, mid, down, w);
  }
  return 0;
}

}  // namespace

int mvCfaToRgb16u(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int height,
                  uint32_t pattern_index) {
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index);
}

int mvCfaToRgb8u(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int width, int height,
                 uint32_t pattern_index) {
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index);
}
