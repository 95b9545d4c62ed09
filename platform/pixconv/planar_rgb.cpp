/*
 * Converts a band of planar Y'CbCr rows to RGB in floating point, pixel by pixel. The matrix code
 * and depth are turned into coefficients once per call; each pixel is then read, scaled,
 * converted, clamped and stored in the requested order and width. Chroma is taken from the nearest
 * stored sample, without interpolation. No state is shared between calls, so bands that do not
 * overlap can run at the same time.
 */
#include "platform/pixconv/planar_rgb.h"

#include <algorithm>
#include <cmath>

#include "platform/pixconv/pixconv.h"

namespace {

// Above depth 8 a sample is two bytes, low byte first, joined by hand so that neither alignment
// nor host byte order matters. The high bits are not masked.
uint32_t Sample(const PlanarPicture& p, int plane, int x, int y) {
  const uint8_t* row = static_cast<const uint8_t*>(p.plane[plane]) + p.stride[plane] * y;
  if (p.depth == 8) return row[x];
  return uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
}

// yoff and coff are subtracted from the raw codes, then ys scales luma to 0..1 and cs scales
// chroma to about -0.5..0.5. The other four are the weights of Cr and Cb in R, G and B.
struct Coefficients {
  double ys, yoff, coff, cs;
  double rv, gu, gv, bu;
};

Coefficients Make(uint32_t matrix, int depth) {
  double kr = 0.299, kb = 0.114;
  // BT.2020 wins if both bits are set, and with neither the BT.601 weights above remain.
  if (matrix & kMatrixBT2020) kr = 0.2627, kb = 0.0593;
  else if (matrix & kMatrixBT709) kr = 0.2126, kb = 0.0722;
  const double kg = 1.0 - kr - kb;
  // Offsets and ranges are given for 8 bits and scaled by this: at depth 10 it is 4, so
  // video-range luma runs from 64 to 940.
  const double unit = double(1 << (depth - 8));
  const bool full = matrix & kMatrixFullRange;
  Coefficients c;
  c.yoff = full ? 0.0 : 16.0 * unit;
  c.coff = 128.0 * unit;
  c.ys = 1.0 / ((full ? 255.0 : 219.0) * unit);
  c.cs = 1.0 / ((full ? 255.0 : 224.0) * unit);
  c.rv = 2.0 * (1.0 - kr);
  c.bu = 2.0 * (1.0 - kb);
  // The green weights follow from luma being kr * R + kg * G + kb * B. For BT.709, gu is about
  // -0.187 and gv about -0.468.
  c.gu = -2.0 * (1.0 - kb) * kb / kg;
  c.gv = -2.0 * (1.0 - kr) * kr / kg;
  return c;
}

uint32_t Quantise(double v, uint32_t max) {
  v = std::clamp(v, 0.0, 1.0);
  // Rounds to nearest: 0.5 at max 255 is 127.5 and gives 128. The clamp before it keeps
  // out-of-range colours from wrapping.
  return static_cast<uint32_t>(std::lround(v * max));
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int cycbcr_planar_to_rgb_rows(uint8_t* dst, int64_t dst_stride, const PlanarPicture& p, int first_row, int end_row,
                              uint32_t matrix, uint32_t order, uint32_t bits) {
  if (!dst || !p.plane[0] || !p.plane[1] || !p.plane[2] || p.width <= 0 || p.height <= 0) return -1;
  if (p.depth != 8 && p.depth != 10 && p.depth != 12) return -1;
  if (bits != 32 && bits != 30 && bits != 48 && bits != 64) return -1;
  if (order > 3) return -1;
  // The band is clipped to the picture; if nothing is left, the loop does not run and the result
  // is still 0.
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, p.height);
  const Coefficients c = Make(matrix, p.depth);
  const int bytes_per_pixel = bits == 48 ? 6 : bits == 64 ? 8 : 4;
  for (int y = first_row; y < end_row; ++y) {
    // The offset uses the picture's row number, not the band's, so all bands of a picture pass the
    // same dst.
    uint8_t* out = dst + dst_stride * y;
    const int cy = y >> p.chroma_shift_y;
    for (int x = 0; x < p.width; ++x) {
      const int cx = x >> p.chroma_shift_x;
      const double yv = (double(Sample(p, 0, x, y)) - c.yoff) * c.ys;
      const double cb = (double(Sample(p, 1, cx, cy)) - c.coff) * c.cs;
      const double cr = (double(Sample(p, 2, cx, cy)) - c.coff) * c.cs;
      const double r = yv + c.rv * cr, g = yv + c.gu * cb + c.gv * cr, b = yv + c.bu * cb;
      uint8_t* px = out + int64_t(x) * bytes_per_pixel;
      if (bits == 30) {
        uint32_t R = Quantise(r, 1023), G = Quantise(g, 1023), B = Quantise(b, 1023);
        // The two alpha bits sit at the top whatever the order, so only the places of R and B
        // vary: orders 0 and 1 give the same word, as do 2 and 3.
        uint32_t lo = order == 2 || order == 3 ? R : B, hi = order == 2 || order == 3 ? B : R;
        uint32_t w = lo | (G << 10) | (hi << 20) | (3u << 30);
        for (int i = 0; i < 4; ++i) px[i] = static_cast<uint8_t>(w >> (8 * i));
        continue;
      }
      const bool wide = bits >= 48;
      const uint32_t max = wide ? 65535 : 255;
      uint32_t R = Quantise(r, max), G = Quantise(g, max), B = Quantise(b, max), A = max;
      uint32_t comp[4];
      // comp lists the components in memory order, first one at the lowest address.
      switch (order) {
        case 0: comp[0] = B, comp[1] = G, comp[2] = R, comp[3] = A; break;
        case 1: comp[0] = A, comp[1] = B, comp[2] = G, comp[3] = R; break;
        case 2: comp[0] = R, comp[1] = G, comp[2] = B, comp[3] = A; break;
        default: comp[0] = A, comp[1] = R, comp[2] = G, comp[3] = B; break;
      }
      if (bits == 48) {
        // Three words: the alpha slot of the order is dropped.
        const uint32_t* rgb = (order == 1 || order == 3) ? comp + 1 : comp;
        for (int i = 0; i < 3; ++i) Put16(px + 2 * i, rgb[i]);
      } else if (wide) {
        for (int i = 0; i < 4; ++i) Put16(px + 2 * i, comp[i]);
      } else {
        for (int i = 0; i < 4; ++i) px[i] = static_cast<uint8_t>(comp[i]);
      }
    }
  }
  return 0;
}
