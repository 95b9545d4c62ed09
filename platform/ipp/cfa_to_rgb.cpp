/*
 * Turns a mosaic with one colour per photosite into RGB pixels, row by row. CfaToRgb checks the
 * arguments, lets EdgePixel compute the border pixels one at a time, and hands the columns between
 * them to a row function chosen by processor flags. One template serves both sample widths. Each
 * interior row reads the source rows above and below it, so source and destination must not
 * overlap.
 */
#include "platform/ipp/cfa_to_rgb.h"

#include "platform/cpu.h"
#include "platform/ipp/cfa_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

// Each pair of bits is the colour at one place, lowest bits first, given as an output channel: 0
// red, 1 green, 2 blue. RGGB therefore reads 0, 1 in even rows and 1, 2 in odd ones.
uint32_t PatternWord(uint32_t index) {
  switch (index) {
    case 1: return 0x94949494u;
    case 2: return 0x49494949u;
    case 3: return 0x61616161u;
    default: return 0x16161616u;
  }
}

// The word covers 8 rows of 2 columns at 2 bits each. For index 1, row 1 and column 1 give a shift
// of (2 + 1) * 2 = 6, and 0x94949494 >> 6 ends in binary 10, which is blue.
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
      // The range test comes first, so that Colour and at never get coordinates outside the frame.
      if (y < 0 || y >= h || x < 0 || x >= w || Colour(pattern, y, x) != c) return;
      sum += in.at(y, x);
      ++n;
    };
    if (row_edge && !col_edge) {  // along the row first
      take(row, col - 1), take(row, col + 1);
    } else if (col_edge && !row_edge) {
      take(row - 1, col), take(row + 1, col);
    }
    // Corners come straight here, and the range test cuts the 3 x 3 scan down to their 2 x 2
    // block. Other edge pixels get here only when the colour was not found along the edge.
    if (n == 0)
      for (int y = row - 1; y <= row + 1; ++y)
        for (int x = col - 1; x <= col + 1; ++x) take(y, x);
    // Adding n / 2 rounds halves up: 10 and 13 give (23 + 1) / 2 = 12.
    out[c] = static_cast<T>(n ? (sum + n / 2) / n : 0);
  }
}

using Row16 = void (*)(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, int, int, int);
using Row8 = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int);
Row16 Rows16(uint32_t cpu_flags) { return cpu_flags & kMvCpuAVX2 ? cfa_avx2::CfaInteriorRow16 : cfa_base::CfaInteriorRow16; }
Row8 Rows8(uint32_t cpu_flags) { return cpu_flags & kMvCpuAVX2 ? cfa_avx2::CfaInteriorRow8 : cfa_base::CfaInteriorRow8; }

template <typename T, typename RowFn>
int CfaToRgb(const T* src, int src_pitch, T* dst, int dst_pitch, int w, int h, uint32_t pattern_index, RowFn row_fn) {
  if (!src || !dst || w < 1 || h < 1 || src_pitch < w * static_cast<int>(sizeof(T)) ||
      dst_pitch < w * 3 * static_cast<int>(sizeof(T)))
    return -1;
  const uint32_t pattern = PatternWord(pattern_index);
  const Plane<T> in{reinterpret_cast<const uint8_t*>(src), src_pitch};
  for (int row = 0; row < h; ++row) {
    T* out = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(row) * dst_pitch);
    // A row narrower than 3 has no interior columns, so it is made of edge pixels alone.
    if (row == 0 || row == h - 1 || w < 3) {
      for (int col = 0; col < w; ++col) EdgePixel(in, out + col * 3, row, col, w, h, pattern);
      continue;
    }
    EdgePixel(in, out, row, 0, w, h, pattern);
    EdgePixel(in, out + (w - 1) * 3, row, w - 1, w, h, pattern);
    const T* up = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row - 1) * src_pitch);
    const T* mid = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row) * src_pitch);
    const T* down = reinterpret_cast<const T*>(in.base + static_cast<ptrdiff_t>(row + 1) * src_pitch);
    row_fn(out, up, mid, down, w, Colour(pattern, row, 0), Colour(pattern, row, 1));
  }
  return 0;
}

}  // namespace

// The flags are not checked against the processor, so the caller must pass the AVX2 flag only
// where AVX2 can run.
int mvCfaToRgb16uLevel(uint32_t cpu_flags, const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width,
                       int height, uint32_t pattern_index) {
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index, Rows16(cpu_flags));
}

int mvCfaToRgb8uLevel(uint32_t cpu_flags, const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int width,
                      int height, uint32_t pattern_index) {
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index, Rows8(cpu_flags));
}

int mvCfaToRgb16u(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int height,
                  uint32_t pattern_index) {
  // The row function is chosen on the first call and kept for later ones.
  static const Row16 rows = Rows16(mvCpuFlags());
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index, rows);
}

int mvCfaToRgb8u(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int width, int height,
                 uint32_t pattern_index) {
  static const Row8 rows = Rows8(mvCpuFlags());
  return CfaToRgb(src, src_pitch, dst, dst_pitch, width, height, pattern_index, rows);
}
