// Vector forms of the demosaic kernels, compiled once per instruction set (the including
// file names the namespace). They give the scalar reference's results bit for bit.
//
// The reference walks the interleaved image pixel by pixel; these work row by row on contiguous
// arrays that the compiler turns into vector code: every quantity a pass needs is computed for a whole
// row (or, for VNG, for every other photosite of a row: the image is split into planes by colour and
// column parity, so that photosites of one pattern cell lie next to each other), and the results are
// then selected by site and stored into the interleaved image. This holds because each pass reads only
// values that no pass of the same kernel rewrites before it: the measured samples, the bilinear image
// (VNG) or the interpolated green (PPG).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/bayer/demosaic.h"

namespace MV_BAYER_ISA {
namespace {

inline uint16_t ClipI(int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// The shared border step, reading the measured samples from the plane: every visited pixel gets all
// three components (its own the sample, the others the 3x3 means), as the reference's copy and border
// step give it.
void BorderFromMosaic(uint16_t* rgb, const uint16_t* m, int w, int h, int border, uint32_t pattern) {
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      if (col == border && row >= border && row < h - border && w - border > border) col = w - border;
      unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
      for (int y = row - 1; y <= row + 1; ++y)
        for (int x = col - 1; x <= col + 1; ++x)
          if (y >= 0 && y < h && x >= 0 && x < w) {
            const int f = BayerColour(pattern, y, x);
            sum[f] += m[static_cast<size_t>(y) * w + x];
            ++count[f];
          }
      const int f = BayerColour(pattern, row, col);
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      for (int c = 0; c < 3; ++c)
        pix[c] = c == f ? m[static_cast<size_t>(row) * w + col]
                        : count[c] ? static_cast<uint16_t>(sum[c] / count[c]) : 0;
    }
}

// Stores three planar rows into the interleaved image, columns [from, to).
inline void Interleave(uint16_t* __restrict out, const uint16_t* __restrict r, const uint16_t* __restrict g,
                       const uint16_t* __restrict b, int from, int to) {
  for (int c = from; c < to; ++c) {
    out[3 * c] = r[c];
    out[3 * c + 1] = g[c];
    out[3 * c + 2] = b[c];
  }
}

// --- Bilinear ------------------------------------------------------------------------------------------

// Floor means in 16 bits (the vectors then hold 16 lanes): of two samples, and of four from their two
// pair means and the pairs' dropped halves.
inline uint16_t Mean2(uint16_t a, uint16_t b) { return static_cast<uint16_t>((a & b) + ((a ^ b) >> 1)); }
inline uint16_t Mean4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t p = Mean2(a, b), q = Mean2(c, d);
  const uint16_t both_odd = static_cast<uint16_t>((a ^ b) & (c ^ d) & 1);
  return static_cast<uint16_t>(Mean2(p, q) + (both_odd & (p ^ q)));
}

// Components of a site of colour `kSite` whose row neighbours have colour `kAcross`, from the mosaic
// sample and the four neighbour means.
template <int kSite, int kAcross>
inline void LinearSite(uint16_t own, uint16_t horiz, uint16_t vert, uint16_t cross, uint16_t diag, uint16_t* out) {
  if constexpr (kSite == 1) {
    out[1] = own, out[kAcross] = horiz, out[2 - kAcross] = vert;
  } else {
    out[kSite] = own, out[1] = cross, out[2 - kSite] = diag;
  }
}

// One interior row whose even columns have colour kEven and odd columns kOdd.
template <int kEven, int kOdd>
void LinearRow(uint16_t* __restrict out, const uint16_t* __restrict up, const uint16_t* __restrict mid,
               const uint16_t* __restrict down, int w) {
  for (int c = 1; c < w - 1; ++c) {
    const uint16_t l = mid[c - 1], r = mid[c + 1], u = up[c], d = down[c];
    const uint16_t horiz = Mean2(l, r), vert = Mean2(u, d), cross = Mean4(l, r, u, d);
    const uint16_t diag = Mean4(up[c - 1], up[c + 1], down[c - 1], down[c + 1]);
    uint16_t even[3], odd[3];
    LinearSite<kEven, kOdd>(mid[c], horiz, vert, cross, diag, even);
    LinearSite<kOdd, kEven>(mid[c], horiz, vert, cross, diag, odd);
    const uint16_t is_odd = static_cast<uint16_t>(-(c & 1));
    for (int k = 0; k < 3; ++k) out[3 * c + k] = static_cast<uint16_t>((odd[k] & is_odd) | (even[k] & ~is_odd));
  }
}

uint32_t Linear(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const int w = geometry->image_width;
  const int h = static_cast<int>(std::abs(static_cast<int64_t>(geometry->image_height)));
  if (w <= 0 || h <= 0) return 0;
  BorderFromMosaic(rgb, mosaic, w, h, 1, pattern);
  if (h < 3 || w < 3) return 0;
  for (int row = 1; row < h - 1; ++row) {
    const uint16_t* up = mosaic + static_cast<size_t>(row - 1) * w;
    uint16_t* out = rgb + static_cast<size_t>(row) * w * 3;
    const int even = BayerColour(pattern, row, 0), odd = BayerColour(pattern, row, 1);
    if (even == 0) LinearRow<0, 1>(out, up, up + w, up + 2 * w, w);
    else if (even == 2) LinearRow<2, 1>(out, up, up + w, up + 2 * w, w);
    else if (odd == 0) LinearRow<1, 0>(out, up, up + w, up + 2 * w, w);
    else LinearRow<1, 2>(out, up, up + w, up + 2 * w, w);
  }
  return 0;
}

// --- PPG -----------------------------------------------------------------------------------------------

uint32_t Ppg(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const int w = static_cast<int>(geometry->mosaic_width), h = static_cast<int>(geometry->mosaic_height);
  if (w <= 0 || h <= 0) return 0;
  BorderFromMosaic(rgb, mosaic, w, h, 3, pattern);
  if (w < 3 || h < 3) return 0;
  // Green after the first pass, three rows at a time: measured, interpolated at red and blue sites,
  // the border step's value in the outer three rows and columns.
  std::vector<uint16_t> green(static_cast<size_t>(w) * 3);
  std::vector<uint16_t> buf(static_cast<size_t>(w) * 7);
  auto green_row = [&](int row) { return green.data() + static_cast<size_t>(row % 3) * w; };
  auto make_green = [&](int row) {
    const uint16_t* __restrict m = mosaic + static_cast<size_t>(row) * w;
    uint16_t* __restrict g = green_row(row);
    const uint16_t* ring = rgb + static_cast<size_t>(row) * w * 3;
    if (row < 3 || row >= h - 3 || w < 7) {
      for (int c = 0; c < w; ++c) g[c] = BayerColour(pattern, row, c) == 1 ? m[c] : ring[3 * c + 1];
      return;
    }
    for (int c = 0; c < 3; ++c) g[c] = BayerColour(pattern, row, c) == 1 ? m[c] : ring[3 * c + 1];
    for (int c = w - 3; c < w; ++c) g[c] = BayerColour(pattern, row, c) == 1 ? m[c] : ring[3 * c + 1];
    uint16_t* __restrict est = buf.data() + static_cast<size_t>(w) * 6;
    const int W = w;
    for (int c = 3; c < w - 3; ++c) {
      const int c0 = m[c];
      // Horizontal (d = 1) and vertical (d = width) guesses and gradients.
      const int hl = m[c - 1], hr = m[c + 1];
      const int guess_h = (hl + c0 + hr) * 2 - m[c - 2] - m[c + 2];
      const int diff_h = (std::abs(m[c - 2] - c0) + std::abs(m[c + 2] - c0) + std::abs(hl - hr)) * 3 +
                         (std::abs(m[c + 3] - hr) + std::abs(m[c - 3] - hl)) * 2;
      const int vu = m[c - W], vd = m[c + W];
      const int guess_v = (vu + c0 + vd) * 2 - m[c - 2 * W] - m[c + 2 * W];
      const int diff_v = (std::abs(m[c - 2 * W] - c0) + std::abs(m[c + 2 * W] - c0) + std::abs(vu - vd)) * 3 +
                         (std::abs(m[c + 3 * W] - vd) + std::abs(m[c - 3 * W] - vu)) * 2;
      const bool vertical = diff_h > diff_v;
      const int guess = (vertical ? guess_v : guess_h) >> 2;
      const int a = vertical ? vd : hr, b = vertical ? vu : hl;
      const int lo = std::min(a, b), hi = std::max(a, b);
      est[c] = static_cast<uint16_t>(std::min(std::max(guess, lo), hi));
    }
    const uint16_t even_green = static_cast<uint16_t>(-(BayerColour(pattern, row, 0) == 1));
    for (int c = 3; c < w - 3; ++c) {
      const uint16_t take_measured = static_cast<uint16_t>(-(c & 1) ^ even_green);  // green site
      g[c] = static_cast<uint16_t>((m[c] & take_measured) | (est[c] & ~take_measured));
    }
  };
  make_green(0);
  make_green(1);
  // Red and blue: at green sites from the pairs in the row and the column, at red and blue sites the
  // opposite colour along the flatter diagonal.
  uint16_t* at_green_row = buf.data();   // the colour of the row's other sites, at green sites
  uint16_t* at_green_col = at_green_row + w;
  uint16_t* opposite = at_green_col + w;  // the opposite colour at red and blue sites
  uint16_t* plane[3] = {opposite + w, opposite + 2 * w, opposite + 3 * w};
  for (int row = 1; row < h - 1; ++row) {
    const uint16_t* __restrict mu = mosaic + static_cast<size_t>(row - 1) * w;
    const uint16_t* __restrict m = mu + w;
    const uint16_t* __restrict md = m + w;
    make_green(row + 1);
    const uint16_t* __restrict gu = green_row(row - 1);
    const uint16_t* __restrict g = green_row(row);
    const uint16_t* __restrict gd = green_row(row + 1);
    uint16_t* __restrict ar = at_green_row;
    uint16_t* __restrict ac = at_green_col;
    uint16_t* __restrict op = opposite;
    for (int c = 1; c < w - 1; ++c) {
      const int g0 = g[c];
      ar[c] = ClipI((m[c - 1] + m[c + 1] + 2 * g0 - g[c - 1] - g[c + 1]) >> 1);
      ac[c] = ClipI((mu[c] + md[c] + 2 * g0 - gu[c] - gd[c]) >> 1);
      // d = width + 1: up-left and down-right; d = width - 1: up-right and down-left.
      const int diff1 = std::abs(mu[c - 1] - md[c + 1]) + std::abs(gu[c - 1] - g0) + std::abs(gd[c + 1] - g0);
      const int guess1 = mu[c - 1] + md[c + 1] + 2 * g0 - gu[c - 1] - gd[c + 1];
      const int diff2 = std::abs(mu[c + 1] - md[c - 1]) + std::abs(gu[c + 1] - g0) + std::abs(gd[c - 1] - g0);
      const int guess2 = mu[c + 1] + md[c - 1] + 2 * g0 - gu[c + 1] - gd[c - 1];
      const int v = diff1 != diff2 ? (diff1 > diff2 ? guess2 : guess1) >> 1 : (guess1 + guess2) >> 2;
      op[c] = ClipI(v);
    }
    const uint16_t* src[2][3];
    for (int q = 0; q < 2; ++q) {
      const int f = BayerColour(pattern, row, q);
      if (f == 1) {
        const int across = BayerColour(pattern, row, q + 1);
        src[q][1] = g, src[q][across] = at_green_row, src[q][2 - across] = at_green_col;
      } else {
        src[q][f] = m, src[q][1] = g, src[q][2 - f] = opposite;
      }
    }
    for (int k = 0; k < 3; ++k) {
      const uint16_t* __restrict e = src[0][k];
      const uint16_t* __restrict o = src[1][k];
      uint16_t* __restrict p = plane[k];
      for (int c = 1; c < w - 1; ++c) {
        const uint16_t odd = static_cast<uint16_t>(-(c & 1));  // all ones at odd columns
        p[c] = static_cast<uint16_t>((o[c] & odd) | (e[c] & ~odd));
      }
    }
    Interleave(rgb + static_cast<size_t>(row) * w * 3, plane[0], plane[1], plane[2], 1, w - 1);
  }
  return 0;
}

// --- VNG -----------------------------------------------------------------------------------------------

struct VngTermF {
  signed char y1, x1, y2, x2, weight;
  unsigned char groups;
};
constexpr VngTermF kTerms[64] = {
    {-2, -2, 0, -1, 0, 0x01}, {-2, -2, 0, 0, 1, 0x01}, {-2, -1, -1, 0, 0, 0x01}, {-2, -1, 0, -1, 0, 0x02},
    {-2, -1, 0, 0, 0, 0x03},  {-2, -1, 0, 1, 1, 0x01}, {-2, 0, 0, -1, 0, 0x06},  {-2, 0, 0, 0, 1, 0x02},
    {-2, 0, 0, 1, 0, 0x03},   {-2, 1, -1, 0, 0, 0x04}, {-2, 1, 0, -1, 1, 0x04},  {-2, 1, 0, 0, 0, 0x06},
    {-2, 1, 0, 1, 0, 0x02},   {-2, 2, 0, 0, 1, 0x04},  {-2, 2, 0, 1, 0, 0x04},   {-1, -2, -1, 0, 0, 0x80},
    {-1, -2, 0, -1, 0, 0x01}, {-1, -2, 1, -1, 0, 0x01}, {-1, -2, 1, 0, 1, 0x01}, {-1, -1, -1, 1, 0, 0x88},
    {-1, -1, 1, -2, 0, 0x40}, {-1, -1, 1, -1, 0, 0x22}, {-1, -1, 1, 0, 0, 0x33}, {-1, -1, 1, 1, 1, 0x11},
    {-1, 0, -1, 2, 0, 0x08},  {-1, 0, 0, -1, 0, 0x44}, {-1, 0, 0, 1, 0, 0x11},   {-1, 0, 1, -2, 1, 0x40},
    {-1, 0, 1, -1, 0, 0x66},  {-1, 0, 1, 0, 1, 0x22},  {-1, 0, 1, 1, 0, 0x33},   {-1, 0, 1, 2, 1, 0x10},
    {-1, 1, 1, 0, 0, 0x66},   {-1, 1, 1, -1, 1, 0x44}, {-1, 1, 1, 1, 0, 0x22},   {-1, 1, 1, 2, 0, 0x10},
    {-1, 2, 0, 1, 0, 0x04},   {-1, 2, 1, 0, 1, 0x04},  {-1, 2, 1, 1, 0, 0x04},   {0, -2, 0, 0, 1, 0x80},
    {0, -1, 0, 1, 1, 0x88},   {0, -1, 1, -2, 0, 0x40}, {0, -1, 1, 0, 0, 0x11},   {0, -1, 2, -2, 0, 0x40},
    {0, -1, 2, -1, 0, 0x20},  {0, -1, 2, 0, 0, 0x30},  {0, -1, 2, 1, 1, 0x10},   {0, 0, 0, 2, 1, 0x08},
    {0, 0, 2, -2, 1, 0x40},   {0, 0, 2, -1, 0, 0x60},  {0, 0, 2, 0, 1, 0x20},    {0, 0, 2, 1, 0, 0x30},
    {0, 0, 2, 2, 1, 0x10},    {0, 1, 1, 0, 0, 0x44},   {0, 1, 1, 2, 0, 0x10},    {0, 1, 2, -1, 1, 0x40},
    {0, 1, 2, 0, 0, 0x60},    {0, 1, 2, 1, 0, 0x20},   {0, 1, 2, 2, 0, 0x10},    {1, -2, 1, 0, 0, 0x80},
    {1, -1, 1, 1, 0, 0x88},   {1, 0, 1, 2, 0, 0x08},   {1, 0, 2, -1, 0, 0x40},   {1, 0, 2, 1, 0, 0x10},
};
constexpr int kVngBlock = 128;
constexpr int kDirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

// The bilinear image split into planes by colour and column parity: plane (k, q) row r holds
// component k of columns q, q + 2, q + 4, ...
struct ParityPlanes {
  int half;  // entries a plane row holds (with one spare column each side)
  int h;
  std::vector<uint16_t> data;
  const uint16_t* Row(int k, int q, int r) const {
    return data.data() + (static_cast<size_t>(k * 2 + q) * h + r) * half + 1;
  }
  uint16_t* Row(int k, int q, int r) { return const_cast<uint16_t*>(static_cast<const ParityPlanes*>(this)->Row(k, q, r)); }
  // Component k at column (2 j + q + dx) of row r + dy, as a row pointer indexed by j.
  const uint16_t* At(int k, int q, int r, int dy, int dx) const {
    const int p = q + dx;
    return Row(k, p & 1, r + dy) + (p >> 1);
  }
};

uint32_t Vng(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* pattern_index) {
  Linear(geometry, rgb, mosaic, pattern_index);
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const int w = static_cast<int>(geometry->mosaic_width), h = static_cast<int>(geometry->mosaic_height);
  if (w < 5 || h < 5) return 0;
  ParityPlanes planes;
  planes.half = (w + 1) / 2 + 2;
  planes.h = h;
  planes.data.assign(static_cast<size_t>(6) * h * planes.half, 0);
  for (int r = 0; r < h; ++r) {
    const uint16_t* in = rgb + static_cast<size_t>(r) * w * 3;
    for (int k = 0; k < 3; ++k)
      for (int q = 0; q < 2; ++q) {
        uint16_t* __restrict out = planes.Row(k, q, r);
        for (int j = 0; q + 2 * j < w; ++j) out[j] = in[(q + 2 * j) * 3 + k];
      }
  }
  const int jmax = (w + 1) / 2;
  std::vector<int> work(static_cast<size_t>(jmax) * 14);
  int* gval[8];
  for (int g = 0; g < 8; ++g) gval[g] = work.data() + static_cast<size_t>(g) * jmax;
  int* sum[3] = {gval[7] + jmax, gval[7] + 2 * jmax, gval[7] + 3 * jmax};
  int* num = sum[2] + jmax;
  int* thr = num + jmax;
  int* gmaxv = thr + jmax;
  std::vector<uint16_t> outk(static_cast<size_t>(jmax) * 3);
  for (int row = 2; row < h - 2; ++row)
    for (int q = 0; q < 2; ++q) {
      // Photosites 2 j + q of this row inside columns 2 .. width - 3.
      const int first = (2 - q + 1) / 2, end = (w - 3 - q) / 2 + 1;
      // Blocks of photosites small enough that the gradient sums stay in the first-level cache.
      for (int j0 = first; j0 < end; j0 += kVngBlock) {
      const int j1 = std::min(end, j0 + kVngBlock);
      const int cr = row & 1, cc = q;
      const int f = BayerColour(pattern, cr, cc);
      for (int g = 0; g < 8; ++g) std::fill(gval[g] + j0, gval[g] + j1, 0);
      for (const VngTermF& t : kTerms) {
        const int colour = BayerColour(pattern, cr + t.y1, cc + t.x1);
        if (BayerColour(pattern, cr + t.y2, cc + t.x2) != colour) continue;
        const int dg = BayerColour(pattern, cr, cc + 1) == colour && BayerColour(pattern, cr + 1, cc) == colour ? 2 : 1;
        if (std::abs(t.y1 - t.y2) == dg && std::abs(t.x1 - t.x2) == dg) continue;
        const uint16_t* __restrict p1 = planes.At(colour, q, row, t.y1, t.x1);
        const uint16_t* __restrict p2 = planes.At(colour, q, row, t.y2, t.x2);
        const int shift = t.weight;
        int* gs[4];
        int count = 0;
        for (int g = 0; g < 8; ++g)
          if (t.groups >> g & 1) gs[count++] = gval[g];
        // One difference a term, added to each of its (up to four) groups.
        switch (count) {
          case 1: {
            int* __restrict a = gs[0];
            for (int j = j0; j < j1; ++j) a[j] += std::abs(p1[j] - p2[j]) << shift;
            break;
          }
          case 2: {
            int* __restrict a = gs[0];
            int* __restrict b = gs[1];
            for (int j = j0; j < j1; ++j) {
              const int d = std::abs(p1[j] - p2[j]) << shift;
              a[j] += d, b[j] += d;
            }
            break;
          }
          default: {
            int* __restrict a = gs[0];
            int* __restrict b = gs[1];
            int* __restrict c = gs[2];
            int* __restrict e = count > 3 ? gs[3] : nullptr;
            if (e) {
              for (int j = j0; j < j1; ++j) {
                const int d = std::abs(p1[j] - p2[j]) << shift;
                a[j] += d, b[j] += d, c[j] += d, e[j] += d;
              }
            } else {
              for (int j = j0; j < j1; ++j) {
                const int d = std::abs(p1[j] - p2[j]) << shift;
                a[j] += d, b[j] += d, c[j] += d;
              }
            }
            break;
          }
        }
      }
      {
        int* __restrict th = thr;
        int* __restrict gm = gmaxv;
        const int* __restrict g0 = gval[0];
        for (int j = j0; j < j1; ++j) th[j] = gm[j] = g0[j];
        for (int g = 1; g < 8; ++g) {
          const int* __restrict gv = gval[g];
          for (int j = j0; j < j1; ++j) {
            th[j] = std::min(th[j], gv[j]);
            gm[j] = std::max(gm[j], gv[j]);
          }
        }
        for (int j = j0; j < j1; ++j) th[j] += gm[j] >> 1;
      }
      for (int k = 0; k < 3; ++k) std::fill(sum[k] + j0, sum[k] + j1, 0);
      std::fill(num + j0, num + j1, 0);
      const uint16_t* own = planes.At(f, q, row, 0, 0);
      for (int g = 0; g < 8; ++g) {
        const int dy = kDirs[g][0], dx = kDirs[g][1];
        const bool second = BayerColour(pattern, cr + dy, cc + dx) != f && BayerColour(pattern, cr + 2 * dy, cc + 2 * dx) == f;
        const int* __restrict gv = gval[g];
        const int* __restrict th = thr;
        int* __restrict nm = num;
        for (int j = j0; j < j1; ++j) nm[j] += gv[j] <= th[j];
        for (int k = 0; k < 3; ++k) {
          int* __restrict s = sum[k];
          const uint16_t* __restrict nb = planes.At(k, q, row, dy, dx);
          if (k == f && second) {
            const uint16_t* __restrict far = planes.At(f, q, row, 2 * dy, 2 * dx);
            const uint16_t* __restrict me = own;
            for (int j = j0; j < j1; ++j) s[j] += ((me[j] + far[j]) >> 1) & -static_cast<int>(gv[j] <= th[j]);
          } else {
            for (int j = j0; j < j1; ++j) s[j] += nb[j] & -static_cast<int>(gv[j] <= th[j]);
          }
        }
      }
      for (int k = 0; k < 3; ++k) {
        uint16_t* __restrict o = outk.data() + static_cast<size_t>(k) * jmax;
        const uint16_t* __restrict bil = planes.At(k, q, row, 0, 0);
        const uint16_t* __restrict me = own;
        const int* __restrict sk = sum[k];
        const int* __restrict sf = sum[f];
        const int* __restrict nm = num;
        const int* __restrict gm = gmaxv;
        if (k == f) {
          for (int j = j0; j < j1; ++j) o[j] = me[j];
        } else {
          // The quotient of two integers below 2^24 by 1 .. 8, truncated: exact in single precision.
          for (int j = j0; j < j1; ++j) {
            const int n = nm[j] ? nm[j] : 1;
            const int t = me[j] + static_cast<int>(static_cast<float>(sk[j] - sf[j]) / static_cast<float>(n));
            const int bilinear = bil[j], clipped = ClipI(t);
            o[j] = static_cast<uint16_t>(gm[j] == 0 ? bilinear : clipped);
          }
        }
      }
      uint16_t* line = rgb + static_cast<size_t>(row) * w * 3;
      for (int j = j0; j < j1; ++j)
        for (int k = 0; k < 3; ++k) line[(2 * j + q) * 3 + k] = outk[static_cast<size_t>(k) * jmax + j];
      }
    }
  return 0;
}

// --- Directional -----------------------------------------------------------------------------------

// The proportional rule of the reference, branch-free: the quotient of a wrapped 32-bit product by a
// 16-bit difference, truncated, is exact in double precision.
inline uint16_t ProportionalF(int g0, int gl, int gr, int cl, int cr) {
  const bool between = ((gl < g0) & (g0 < gr)) | ((gl > g0) & (g0 > gr));
  const int product = static_cast<int>(static_cast<uint32_t>(g0 - gl) * static_cast<uint32_t>(cr - cl));
  const int span = between ? gr - gl : 1;
  const int scaled = static_cast<int>(std::clamp<int64_t>(
      int64_t(cl) + static_cast<int64_t>(static_cast<double>(product) / static_cast<double>(span)), -1, 65536));
  const int mean = ((cl + cr) >> 1) + (2 * g0 - gl - gr) / 4;
  return ClipI(between ? scaled : mean);
}

uint32_t Directional(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                     const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const int w = static_cast<int>(geometry->mosaic_width), h = static_cast<int>(geometry->mosaic_height);
  if (w <= 0 || h <= 0) return 0;
  BorderFromMosaic(rgb, mosaic, w, h, 3, pattern);
  if (w < 3 || h < 3) return 0;
  // Green after the first pass, the whole plane.
  std::vector<uint16_t> green(static_cast<size_t>(w) * h);
  std::vector<uint16_t> cand(static_cast<size_t>(w) * 4);
  std::vector<int8_t> choice(static_cast<size_t>(w));
  int previous = 0;  // direction index carried from pixel to pixel (0: +1, the first direction)
  for (int row = 0; row < h; ++row) {
    const uint16_t* __restrict m = mosaic + static_cast<size_t>(row) * w;
    uint16_t* __restrict g = green.data() + static_cast<size_t>(row) * w;
    const uint16_t* ring = rgb + static_cast<size_t>(row) * w * 3;
    for (int c = 0; c < w; ++c) g[c] = BayerColour(pattern, row, c) == 1 ? m[c] : ring[3 * c + 1];
    if (row < 3 || row >= h - 3 || w < 7) continue;
    const uint16_t* __restrict mu1 = m - w;
    const uint16_t* __restrict mu2 = m - 2 * w;
    const uint16_t* __restrict md1 = m + w;
    const uint16_t* __restrict md2 = m + 2 * w;
    uint16_t* __restrict c0p = cand.data();
    uint16_t* __restrict c1p = c0p + w;
    uint16_t* __restrict c2p = c1p + w;
    uint16_t* __restrict c3p = c2p + w;
    int8_t* __restrict ch = choice.data();
    for (int c = 3; c < w - 3; ++c) {
      const int C0 = m[c], gl = m[c - 1], gr = m[c + 1], gu = mu1[c], gd = md1[c];
      const int g0 = std::abs(gr - gl) + 2 * std::abs(m[c + 2] - C0);
      const int g1 = 2 * std::abs(md2[c] - C0) + std::abs(gd - gu);
      const int g2 = std::abs(gl - gr) + 2 * std::abs(m[c - 2] - C0);
      const int g3 = 2 * std::abs(mu2[c] - C0) + std::abs(gu - gd);
      int best = 65535, idx = -1;
      if (g0 < best) best = g0, idx = 0;
      if (g1 < best) best = g1, idx = 1;
      if (g2 < best) best = g2, idx = 2;
      if (g3 < best) best = g3, idx = 3;
      ch[c] = static_cast<int8_t>(idx);
      c0p[c] = ClipI((3 * gr + gl + C0 - m[c + 2]) >> 2);
      c1p[c] = ClipI((3 * gd + gu + C0 - md2[c]) >> 2);
      c2p[c] = ClipI((3 * gl + gr + C0 - m[c - 2]) >> 2);
      c3p[c] = ClipI((3 * gu + gd + C0 - mu2[c]) >> 2);
    }
    // In pixel order: a pixel where no direction wins takes the one before it.
    const int start = 3 + (BayerColour(pattern, row, 1) & 1);
    const uint16_t* cands[4] = {c0p, c1p, c2p, c3p};
    for (int c = start; c < w - 3; c += 2) {
      previous = ch[c] >= 0 ? ch[c] : previous;
      g[c] = cands[previous][c];
    }
  }
  std::vector<uint16_t> buf(static_cast<size_t>(w) * 5);
  std::vector<int8_t> diag_choice(static_cast<size_t>(w));
  int previous_diag = 0;  // 0: up-left / down-right first, as the reference
  for (int row = 1; row < h - 1; ++row) {
    const uint16_t* __restrict mu = mosaic + static_cast<size_t>(row - 1) * w;
    const uint16_t* __restrict m = mu + w;
    const uint16_t* __restrict md = m + w;
    const uint16_t* __restrict gu = green.data() + static_cast<size_t>(row - 1) * w;
    const uint16_t* __restrict g = gu + w;
    const uint16_t* __restrict gd = g + w;
    uint16_t* __restrict across = buf.data();  // at green sites: the row's colour from left and right
    uint16_t* __restrict updown = across + w;  // ... and the other from above and below
    uint16_t* __restrict diag1 = updown + w;   // at red and blue sites along d1 = width + 1
    uint16_t* __restrict diag2 = diag1 + w;    // ... and along d2 = width - 1
    uint16_t* __restrict opposite = diag2 + w;
    for (int c = 1; c < w - 1; ++c) {
      across[c] = ProportionalF(g[c], g[c - 1], g[c + 1], m[c - 1], m[c + 1]);
      updown[c] = ProportionalF(g[c], gu[c], gd[c], mu[c], md[c]);
    }
    const bool inner = row >= 3 && row < h - 3 && w >= 7;
    if (inner) {
      const uint16_t* __restrict mu2 = m - 2 * w;
      const uint16_t* __restrict md2 = m + 2 * w;
      int8_t* __restrict ch = diag_choice.data();
      for (int c = 3; c < w - 3; ++c) {
        const int k0 = m[c], g0 = g[c];
        const int grad1 = std::abs(mu[c - 1] - md[c + 1]) + std::abs(gu[c - 1] - g0) + std::abs(g0 - gd[c + 1]) +
                          std::abs(k0 - md2[c + 2]) + std::abs(mu2[c - 2] - k0);
        const int grad2 = std::abs(mu[c + 1] - md[c - 1]) + std::abs(gu[c + 1] - g0) + std::abs(g0 - gd[c - 1]) +
                          std::abs(k0 - md2[c - 2]) + std::abs(mu2[c + 2] - k0);
        int best = 65535, idx = -1;
        if (grad1 < best) best = grad1, idx = 0;
        if (grad2 < best) best = grad2, idx = 1;
        ch[c] = static_cast<int8_t>(idx);
        diag1[c] = ProportionalF(g0, gu[c - 1], gd[c + 1], mu[c - 1], md[c + 1]);
        diag2[c] = ProportionalF(g0, gu[c + 1], gd[c - 1], mu[c + 1], md[c - 1]);
      }
      const int start = 3 + (BayerColour(pattern, row, 1) & 1);
      for (int c = start; c < w - 3; c += 2) {
        previous_diag = ch[c] >= 0 ? ch[c] : previous_diag;
        const uint16_t a = diag1[c], b = diag2[c];
        opposite[c] = previous_diag ? b : a;
      }
    }
    // Store: green sites take the two proportional values; red and blue sites their sample, the green
    // plane and, inside the inner frame, the diagonal value (else the border step's).
    uint16_t* line = rgb + static_cast<size_t>(row) * w * 3;
    for (int q = 0; q < 2; ++q) {
      const int f = BayerColour(pattern, row, q);
      if (f == 1) {
        const int row_colour = BayerColour(pattern, row, q + 1);
        for (int c = (q == 0 ? 2 : 1); c < w - 1; c += 2) {
          line[3 * c + 1] = m[c];
          line[3 * c + row_colour] = across[c];
          line[3 * c + 2 - row_colour] = updown[c];
        }
      } else {
        for (int c = (q == 0 ? 2 : 1); c < w - 1; c += 2) {
          line[3 * c + f] = m[c];
          line[3 * c + 1] = g[c];
          if (inner && c >= 3 && c < w - 3) line[3 * c + 2 - f] = opposite[c];
        }
      }
    }
  }
  return 0;
}

}  // namespace

void FillBayerKernels(BayerDemosaicKernels& k) {
  k.linear = Linear;
  k.vng = Vng;
  k.ppg = Ppg;
  k.directional = Directional;
}

}  // namespace MV_BAYER_ISA
