// The CFA demosaic kernels (scalar reference). The bilinear, VNG and PPG kernels compute what the
// well-known dcraw-lineage interpolations compute, sample for sample, borders included; the
// directional kernel picks green along the flattest of four one-sided gradients and scales red and blue
// in proportion to green.
//
// Offsets into the image are precomputed per pattern cell so that the per-pixel loops only walk tables.
// The pattern words repeat every two rows and two columns, so a 2 x 2 set of cells covers every
// position (a larger period would hold copies of the same four cells).
#include "colour/bayer/demosaic.h"

#include "colour/bayer/demosaic_kernels.h"
#include "platform/cpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

inline uint16_t Clip(int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

struct Size {
  int width, height;
};

Size ImageSize(const BayerGeometry* g) {
  return {g->image_width, static_cast<int>(std::abs(static_cast<int64_t>(g->image_height)))};
}
Size MosaicSize(const BayerGeometry* g) {
  return {static_cast<int>(g->mosaic_width), static_cast<int>(g->mosaic_height)};
}

// Each photosite's sample into its own component of the pixel; the other two are left as they are.
void CopyMosaic(uint16_t* rgb, const uint16_t* mosaic, Size s, uint32_t pattern) {
  for (int row = 0; row < s.height; ++row) {
    const int c0 = BayerColour(pattern, row, 0), c1 = BayerColour(pattern, row, 1);
    const uint16_t* in = mosaic + static_cast<size_t>(row) * s.width;
    uint16_t* out = rgb + static_cast<size_t>(row) * s.width * 3;
    for (int col = 0; col + 1 < s.width; col += 2) {
      out[col * 3 + c0] = in[col];
      out[col * 3 + 3 + c1] = in[col + 1];
    }
    if (s.width & 1) out[(s.width - 1) * 3 + c0] = in[s.width - 1];
  }
}

void Border(uint16_t* rgb, Size s, int border, uint32_t pattern) {
  const int w = s.width, h = s.height;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      // Skip the interior; on frames narrower than two borders there is none.
      if (col == border && row >= border && row < h - border && w - border > border) col = w - border;
      unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
      for (int y = row - 1; y <= row + 1; ++y)
        for (int x = col - 1; x <= col + 1; ++x)
          if (y >= 0 && y < h && x >= 0 && x < w) {
            const int f = BayerColour(pattern, y, x);
            sum[f] += rgb[(static_cast<size_t>(y) * w + x) * 3 + f];
            ++count[f];
          }
      const int f = BayerColour(pattern, row, col);
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      // A frame one photosite high or wide may lack a colour altogether: that component becomes 0.
      for (int c = 0; c < 3; ++c)
        if (c != f) pix[c] = count[c] ? static_cast<uint16_t>(sum[c] / count[c]) : 0;
    }
}

// --- Bilinear ---------------------------------------------------------------------------------------

struct LinearCell {
  int count;                  // neighbour entries
  int offset[8], shift[8], colour[8];
  int out_colour[2], factor[2];
};

void LinearInterior(uint16_t* rgb, Size s, uint32_t pattern) {
  const int w = s.width;
  LinearCell cells[2][2];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      LinearCell& cell = cells[r][c];
      const int f = BayerColour(pattern, r, c);
      int sum[3] = {0, 0, 0};
      cell.count = 0;
      for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
          const int colour = BayerColour(pattern, r + y, c + x);
          if (colour == f) continue;
          const int shift = (y == 0) + (x == 0);
          cell.offset[cell.count] = (y * w + x) * 3 + colour;
          cell.shift[cell.count] = shift;
          cell.colour[cell.count] = colour;
          ++cell.count;
          sum[colour] += 1 << shift;
        }
      int k = 0;
      for (int colour = 0; colour < 3; ++colour)
        if (colour != f) {
          cell.out_colour[k] = colour;
          cell.factor[k++] = sum[colour] > 0 ? 256 / sum[colour] : 0;
        }
    }
  for (int row = 1; row < s.height - 1; ++row) {
    uint16_t* line = rgb + static_cast<size_t>(row) * w * 3;
    for (int col = 1; col < w - 1; ++col) {
      const LinearCell& cell = cells[row & 1][col & 1];
      uint16_t* pix = line + col * 3;
      int sum[3] = {0, 0, 0};
      for (int i = 0; i < cell.count; ++i) sum[cell.colour[i]] += pix[cell.offset[i]] << cell.shift[i];
      for (int k = 0; k < 2; ++k)
        pix[cell.out_colour[k]] = static_cast<uint16_t>(sum[cell.out_colour[k]] * cell.factor[k] >> 8);
    }
  }
}

// --- VNG ---------------------------------------------------------------------------------------------

struct VngTerm {
  signed char y1, x1, y2, x2, weight;
  unsigned char groups;
};
constexpr VngTerm kVngTerms[64] = {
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
// Neighbour directions (dy, dx), in the order of the gradient groups.
constexpr int kVngDirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

struct VngCell {
  int terms;
  int offset1[64], offset2[64], weight[64];
  unsigned char groups[64];
  int neighbour[8], second[8];  // second: offset of the same colour two steps out, or 0
  int colour;
};

void BuildVngCell(VngCell& cell, uint32_t pattern, int r, int c, int w) {
  cell.terms = 0;
  cell.colour = BayerColour(pattern, r, c);
  for (const VngTerm& t : kVngTerms) {
    const int colour = BayerColour(pattern, r + t.y1, c + t.x1);
    if (BayerColour(pattern, r + t.y2, c + t.x2) != colour) continue;
    const int diag =
        BayerColour(pattern, r, c + 1) == colour && BayerColour(pattern, r + 1, c) == colour ? 2 : 1;
    if (std::abs(t.y1 - t.y2) == diag && std::abs(t.x1 - t.x2) == diag) continue;
    cell.offset1[cell.terms] = (t.y1 * w + t.x1) * 3 + colour;
    cell.offset2[cell.terms] = (t.y2 * w + t.x2) * 3 + colour;
    cell.weight[cell.terms] = t.weight;
    cell.groups[cell.terms] = t.groups;
    ++cell.terms;
  }
  for (int g = 0; g < 8; ++g) {
    const int y = kVngDirs[g][0], x = kVngDirs[g][1];
    cell.neighbour[g] = (y * w + x) * 3;
    cell.second[g] = BayerColour(pattern, r + y, c + x) != cell.colour &&
                             BayerColour(pattern, r + 2 * y, c + 2 * x) == cell.colour
                         ? (y * w + x) * 6 + cell.colour
                         : 0;
  }
}

// One interior pixel of VNG from the bilinear image into out.
inline void VngPixel(const VngCell& cell, const uint16_t* pix, uint16_t* out) {
  int gval[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int t = 0; t < cell.terms; ++t) {
    const int diff = std::abs(pix[cell.offset1[t]] - pix[cell.offset2[t]]) << cell.weight[t];
    const unsigned groups = cell.groups[t];
    for (int g = 0; g < 8; ++g)
      if (groups >> g & 1) gval[g] += diff;
  }
  int gmin = gval[0], gmax = gval[0];
  for (int g = 1; g < 8; ++g) {
    gmin = std::min(gmin, gval[g]);
    gmax = std::max(gmax, gval[g]);
  }
  if (gmax == 0) {
    std::memcpy(out, pix, 3 * sizeof(uint16_t));
    return;
  }
  const int threshold = gmin + (gmax >> 1);
  const int f = cell.colour;
  int sum[3] = {0, 0, 0}, num = 0;
  for (int g = 0; g < 8; ++g) {
    if (gval[g] > threshold) continue;
    const uint16_t* n = pix + cell.neighbour[g];
    for (int k = 0; k < 3; ++k)
      sum[k] += k == f && cell.second[g] ? (pix[k] + pix[cell.second[g]]) >> 1 : n[k];
    ++num;
  }
  for (int k = 0; k < 3; ++k) {
    int t = pix[f];
    if (k != f) t += (sum[k] - sum[f]) / num;
    out[k] = Clip(t);
  }
}

// --- PPG and directional helpers ---------------------------------------------------------------------

inline int Ulim(int x, int a, int b) { return a < b ? std::clamp(x, a, b) : std::clamp(x, b, a); }

// Value of colour c at a pixel from its neighbours L and R, in proportion to green.
inline uint16_t Proportional(int g0, int gl, int gr, int cl, int cr) {
  int v;
  if ((gl < g0 && g0 < gr) || (gl > g0 && g0 > gr)) {
    const int product = static_cast<int>(static_cast<uint32_t>(g0 - gl) * static_cast<uint32_t>(cr - cl));
    // The sum is taken in 64 bits: a wrapped product over a difference of 1 reaches 2^31 (the result clips).
    v = static_cast<int>(std::clamp<int64_t>(int64_t(cl) + product / (gr - gl), -1, 65536));
  } else {
    v = ((cl + cr) >> 1) + (2 * g0 - gl - gr) / 4;
  }
  return Clip(v);
}

}  // namespace

uint32_t BayerPatternWord(uint32_t index) {
  switch (index) {
    case 1: return 0x94949494u;
    case 2: return 0x49494949u;
    case 3: return 0x61616161u;
    default: return 0x16161616u;
  }
}

void BayerInterpolateBorder(const BayerGeometry* geometry, uint16_t* rgb, uint32_t border, uint32_t,
                            uint32_t pattern) {
  Border(rgb, ImageSize(geometry), static_cast<int>(border), pattern);
}

namespace {

uint32_t InterpolateLinearRef(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                                const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const Size s = ImageSize(geometry);
  if (s.width <= 0 || s.height <= 0) return 0;
  CopyMosaic(rgb, mosaic, s, pattern);
  Border(rgb, s, 1, pattern);
  if (s.height >= 3) LinearInterior(rgb, s, pattern);
  return 0;
}

uint32_t InterpolateVNGRef(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                             const uint32_t* pattern_index) {
  InterpolateLinearRef(geometry, rgb, mosaic, pattern_index);
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const Size s = MosaicSize(geometry);
  const int w = s.width, h = s.height;
  if (w < 5 || h < 5) return 0;
  VngCell cells[2][2];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) BuildVngCell(cells[r][c], pattern, r, c, w);
  // Results wait two rows before they replace the bilinear pixels, so that every gradient is taken
  // over the bilinear image.
  std::vector<uint16_t> ring(static_cast<size_t>(w) * 3 * 3, 0);
  auto ring_row = [&](int row) { return ring.data() + static_cast<size_t>(row % 3) * w * 3; };
  auto write_back = [&](int row) {
    std::memcpy(rgb + (static_cast<size_t>(row) * w + 2) * 3, ring_row(row) + 2 * 3, (w - 4) * 3 * sizeof(uint16_t));
  };
  for (int row = 2; row < h - 2; ++row) {
    const uint16_t* line = rgb + static_cast<size_t>(row) * w * 3;
    uint16_t* out = ring_row(row);
    for (int col = 2; col < w - 2; ++col) VngPixel(cells[row & 1][col & 1], line + col * 3, out + col * 3);
    if (row >= 4) write_back(row - 2);
  }
  for (int row = std::max(2, h - 4); row < h - 2; ++row) write_back(row);
  return 0;
}

uint32_t InterpolatePPGRef(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                             const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const Size s = MosaicSize(geometry);
  const int w = s.width, h = s.height;
  if (w <= 0 || h <= 0) return 0;
  CopyMosaic(rgb, mosaic, s, pattern);
  Border(rgb, s, 3, pattern);
  const int dir[2] = {3, w * 3};  // one pixel right, one row down, in components
  // Green at red and blue sites, along the direction of the smaller gradient.
  for (int row = 3; row < h - 3; ++row) {
    const int start = 3 + (BayerColour(pattern, row, 3) & 1);
    const int c = BayerColour(pattern, row, start);
    for (int col = start; col < w - 3; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      int diff[2], guess[2];
      for (int i = 0; i < 2; ++i) {
        const int d = dir[i];
        guess[i] = (pix[-d + 1] + pix[c] + pix[d + 1]) * 2 - pix[-2 * d + c] - pix[2 * d + c];
        diff[i] = (std::abs(pix[-2 * d + c] - pix[c]) + std::abs(pix[2 * d + c] - pix[c]) +
                   std::abs(pix[-d + 1] - pix[d + 1])) * 3 +
                  (std::abs(pix[3 * d + 1] - pix[d + 1]) + std::abs(pix[-3 * d + 1] - pix[-d + 1])) * 2;
      }
      const int i = diff[0] > diff[1];
      const int d = dir[i];
      pix[1] = static_cast<uint16_t>(Ulim(guess[i] >> 2, pix[d + 1], pix[-d + 1]));
    }
  }
  // Red and blue at green sites, from the pair in the row and the pair in the column.
  for (int row = 1; row < h - 1; ++row) {
    const int start = 1 + (BayerColour(pattern, row, 2) & 1);
    const int c0 = BayerColour(pattern, row, start + 1);
    for (int col = start; col < w - 1; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      int c = c0;
      for (int i = 0; i < 2; ++i, c = 2 - c) {
        const int d = dir[i];
        pix[c] = Clip((pix[-d + c] + pix[d + c] + 2 * pix[1] - pix[-d + 1] - pix[d + 1]) >> 1);
      }
    }
  }
  // Blue at red sites and red at blue sites, along the flatter diagonal (both when equally flat).
  const int diag[2] = {(w + 1) * 3, (w - 1) * 3};
  for (int row = 1; row < h - 1; ++row) {
    const int start = 1 + (BayerColour(pattern, row, 1) & 1);
    const int c = 2 - BayerColour(pattern, row, start);
    for (int col = start; col < w - 1; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      int diff[2], guess[2];
      for (int i = 0; i < 2; ++i) {
        const int d = diag[i];
        diff[i] = std::abs(pix[-d + c] - pix[d + c]) + std::abs(pix[-d + 1] - pix[1]) + std::abs(pix[d + 1] - pix[1]);
        guess[i] = pix[-d + c] + pix[d + c] + 2 * pix[1] - pix[-d + 1] - pix[d + 1];
      }
      pix[c] = diff[0] != diff[1] ? Clip(guess[diff[0] > diff[1]] >> 1) : Clip((guess[0] + guess[1]) >> 2);
    }
  }
  return 0;
}

uint32_t InterpolateDirectionalRef(const BayerGeometry* geometry, uint16_t* rgb, const uint16_t* mosaic,
                                     const uint32_t* pattern_index) {
  const uint32_t pattern = BayerPatternWord(*pattern_index);
  const Size s = MosaicSize(geometry);
  const int w = s.width, h = s.height;
  if (w <= 0 || h <= 0) return 0;
  CopyMosaic(rgb, mosaic, s, pattern);
  Border(rgb, s, 3, pattern);
  const int W = w * 3;
  // Green at red and blue sites along the flattest one-sided gradient; a pixel where none is below 65535
  // keeps the direction of the pixel before it.
  // Before any pixel has chosen, the first direction stands in: the image is not cleared beforehand, so
  // a pixel left unchanged would keep whatever the buffer held.
  int previous = 3;
  for (int row = 3; row < h - 3; ++row) {
    const int start = 3 + (BayerColour(pattern, row, 1) & 1);
    const int c = BayerColour(pattern, row, start);
    for (int col = start; col < w - 3; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      auto G = [&](int d) { return static_cast<int>(pix[d + 1]); };
      auto C = [&](int d) { return static_cast<int>(pix[d + c]); };
      const int grads[4] = {std::abs(G(3) - G(-3)) + 2 * std::abs(C(6) - C(0)),
                            2 * std::abs(C(2 * W) - C(0)) + std::abs(G(W) - G(-W)),
                            std::abs(G(-3) - G(3)) + 2 * std::abs(C(-6) - C(0)),
                            2 * std::abs(C(-2 * W) - C(0)) + std::abs(G(-W) - G(W))};
      const int dirs[4] = {3, W, -3, -W};
      int best = 65535;
      for (int i = 0; i < 4; ++i)
        if (grads[i] < best) best = grads[i], previous = dirs[i];
      const int d = previous;
      pix[1] = Clip((3 * G(d) + G(-d) + C(0) - C(2 * d)) >> 2);
    }
  }
  // Red and blue at green sites: the row's colour from left and right, the other from above and below.
  for (int row = 1; row < h - 1; ++row) {
    const bool green_first = BayerColour(pattern, row, 0) == 1;
    const int start = green_first ? 2 : 1;
    const int c = BayerColour(pattern, row, green_first ? 1 : 0);
    for (int col = start; col < w - 1; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      pix[c] = Proportional(pix[1], pix[-3 + 1], pix[3 + 1], pix[-3 + c], pix[3 + c]);
      const int o = 2 - c;
      pix[o] = Proportional(pix[1], pix[-W + 1], pix[W + 1], pix[-W + o], pix[W + o]);
    }
  }
  // Blue at red sites and red at blue sites along the flatter diagonal.
  const int d1 = W + 3, d2 = W - 3;
  previous = d1;
  for (int row = 3; row < h - 3; ++row) {
    const int start = 3 + (BayerColour(pattern, row, 1) & 1);
    const int k = BayerColour(pattern, row, start), c = 2 - k;
    for (int col = start; col < w - 3; col += 2) {
      uint16_t* pix = rgb + (static_cast<size_t>(row) * w + col) * 3;
      auto grad = [&](int d) {
        return std::abs(pix[-d + c] - pix[d + c]) + std::abs(pix[-d + 1] - pix[1]) + std::abs(pix[1] - pix[d + 1]) +
               std::abs(pix[k] - pix[2 * d + k]) + std::abs(pix[-2 * d + k] - pix[k]);
      };
      int best = 65535;
      const int g1 = grad(d1), g2 = grad(d2);
      if (g1 < best) best = g1, previous = d1;
      if (g2 < best) best = g2, previous = d2;
      const int d = previous;
      pix[c] = Proportional(pix[1], pix[-d + 1], pix[d + 1], pix[-d + c], pix[d + c]);
    }
  }
  return 0;
}

}  // namespace

BayerDemosaicKernels BayerDemosaicKernelsFor(uint32_t cpu_flags) {
  BayerDemosaicKernels k{InterpolateLinearRef, InterpolateVNGRef, InterpolatePPGRef, InterpolateDirectionalRef};
  if (cpu_flags & kMvCpuSSE2) bayer_sse2::FillBayerKernels(k);
  if (cpu_flags & kMvCpuAVX2) bayer_avx2::FillBayerKernels(k);
  return k;
}

namespace {
const BayerDemosaicKernels& Active() {
  static const BayerDemosaicKernels k = BayerDemosaicKernelsFor(mvCpuFlags());
  return k;
}
}  // namespace

uint32_t BayerInterpolateLinear(const BayerGeometry* g, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* index) {
  return Active().linear(g, rgb, mosaic, index);
}
uint32_t BayerInterpolateVNG(const BayerGeometry* g, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* index) {
  return Active().vng(g, rgb, mosaic, index);
}
uint32_t BayerInterpolatePPG(const BayerGeometry* g, uint16_t* rgb, const uint16_t* mosaic, const uint32_t* index) {
  return Active().ppg(g, rgb, mosaic, index);
}
uint32_t BayerInterpolateDirectional(const BayerGeometry* g, uint16_t* rgb, const uint16_t* mosaic,
                                     const uint32_t* index) {
  return Active().directional(g, rgb, mosaic, index);
}
