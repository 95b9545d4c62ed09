// The OpenCL development kernels, one source text holding all fifteen: the device compiles it once and
// every further kernel made from it comes from the compiler's cache.
//
// The demosaic steps are the CPU kernels' integer arithmetic on the black-subtracted samples, pixel for
// pixel (mode 4: the library's single-pass interpolation; mode 5: the patterned pixel grouping; mode 7:
// the directional kernel), held in a 16-bit work buffer between the passes; the finishing step is the
// CPU development's per-pixel arithmetic with its 16-bit steps: (s - black) / range x gain rounded to
// 16 bits, the 3x4 matrix with offsets and the exposure rounded to 16 bits, then the gamma exponent (or
// the V-Log curve) and the tone table, and the store in the output's channel type and byte order.
#include "colour/bayer/bayer_opencl.h"

// Returns a pointer to one string literal, so the text lives as long as the program and no caller
// frees it. The single-pass kernels go from mosaic to image in one run, while the multi-pass ones
// hand their result on through the shared work buffer. There the order is fixed: green at red and
// blue sites first, then red and blue at green sites, then the opposite colour along a diagonal,
// then the finish, since each step reads components that earlier ones stored. Kernels take the
// picture size from the global work size, so a run must cover exactly width by height items.
const char* BayerOpenClSource() {
  // The raw literal keeps the backslashes that continue the kernel macros, and it ends at the
  // first closing parenthesis followed by CLC and a quote, so the kernel text must not contain
  // that sequence. Patterns pack two bits a photosite, 0 red, 1 green and 2 blue, which is why 2 -
  // c swaps red and blue. With 0x94949494, row 0 reads shifts 0 and 2 and gives 0, 1; row 1 reads
  // shifts 4 and 6 and gives 1, 2, so the mosaic is RGGB. The row is masked to eight rows, after
  // which the pattern repeats.
  return R"CLC(
#pragma OPENCL FP_CONTRACT OFF
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double wide_t;
#else
typedef float wide_t;
#endif

#define FLAG_BOTTOM_UP 1
#define FLAG_BYTES 2
#define FLAG_HALF 4
#define ARRANGEMENT_MASK 0x7C0

inline int colour_of(uint pattern, int row, int col) {
  return (int)((pattern >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3u);
}

inline int clip16(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

// A sample less the black level (0 at or below it).
inline int at(__global const ushort* m, int w, int black, int row, int col) {
  int s = m[row * w + col];
  return s <= black ? 0 : s - black;
}

// The same by index into the plane.
inline int atp(__global const ushort* m, int black, int i) {
  int s = m[i];
  return s <= black ? 0 : s - black;
}

// --- the single-pass interpolation (mode 4) ---------------------------------------------------------

// An edge pixel: each missing colour the rounded mean of its photosites along the edge (the pair in the
// row or column), else of the 3x3 neighbourhood; 0 when there is none.
inline void edge_pixel(__global const ushort* m, int w, int h, int black, uint pattern, int row, int col, int* out) {
  const int row_edge = row == 0 || row == h - 1, col_edge = col == 0 || col == w - 1;
  const int own = colour_of(pattern, row, col);
  for (int c = 0; c < 3; ++c) {
    if (c == own) {
      out[c] = at(m, w, black, row, col);
      continue;
    }
    uint sum = 0, n = 0;
    if (row_edge && !col_edge) {
      for (int x = col - 1; x <= col + 1; x += 2)
        if (colour_of(pattern, row, x) == c) sum += (uint)at(m, w, black, row, x), ++n;
    } else if (col_edge && !row_edge) {
      for (int y = row - 1; y <= row + 1; y += 2)
        if (colour_of(pattern, y, col) == c) sum += (uint)at(m, w, black, y, col), ++n;
    }
    if (n == 0)
      for (int y = row - 1; y <= row + 1; ++y)
        for (int x = col - 1; x <= col + 1; ++x)
          if (y >= 0 && y < h && x >= 0 && x < w && colour_of(pattern, y, x) == c)
            sum += (uint)at(m, w, black, y, x), ++n;
    out[c] = n ? (int)((sum + n / 2) / n) : 0;
  }
}

__attribute__((always_inline)) inline void single_pass(__global const ushort* m, int w, int h, int black, uint pattern, int row, int col, int* out) {
  if (row == 0 || row == h - 1 || col == 0 || col == w - 1 || w < 3) {
    edge_pixel(m, w, h, black, pattern, row, col, out);
    return;
  }
  const int n = at(m, w, black, row - 1, col), s = at(m, w, black, row + 1, col);
  const int we = at(m, w, black, row, col - 1), e = at(m, w, black, row, col + 1);
  const int horiz = (we + e + 1) >> 1, vert = (n + s + 1) >> 1;
  const int green = abs(n - s) >= abs(we - e) ? horiz : vert;
  const int diag = (at(m, w, black, row - 1, col - 1) + at(m, w, black, row - 1, col + 1) +
                    at(m, w, black, row + 1, col - 1) + at(m, w, black, row + 1, col + 1) + 2) >> 2;
  const int own = colour_of(pattern, row, col);
  if (own == 1) {
    const int across = colour_of(pattern, row, col + 1);
    out[1] = at(m, w, black, row, col);
    out[across] = horiz;
    out[2 - across] = vert;
  } else {
    out[own] = at(m, w, black, row, col);
    out[1] = green;
    out[2 - own] = diag;
  }
}

// --- the finishing step -----------------------------------------------------------------------------

inline int to_word(wide_t v) { return v <= 0 ? 0 : v >= 65535 ? 65535 : (int)round(v); }
inline int saturate_word(float v) { return !(v > 0.0f) ? 0 : v >= 65535.0f ? 65535 : (int)rint(v); }

// Single to half precision by truncation, as the CPU's converter does: the value returned is exactly
// representable as a half, so the image's own conversion keeps it.
inline float truncated_half(float f) {
  if (f < 6.103515625e-05f) return (float)(int)(f * 16777216.0f) * 5.9604644775390625e-08f;
  return as_float(as_uint(f) & ~0x1FFFu);
}

// One channel value for the output's channel type from a 16-bit code.
inline float channel(int t, int flags) {
  if (flags & FLAG_BYTES) return (float)(t >> 8) / 255.0f;
  if (flags & FLAG_HALF) return truncated_half((float)t / 65535.0f);
  return (float)t / 65535.0f;
}

// R, G, B (16-bit codes) into the image at (x, y), arranged by the flag word; the fourth channel is 1,
// or 0 for 8-bit outputs (as the CPU's 8-bit packer writes).
__attribute__((always_inline)) inline void store(__write_only image2d_t out, int x, int y, int h, int flags, int r, int g, int b) {
  const float R = channel(r, flags), G = channel(g, flags), B = channel(b, flags);
  const float F = (flags & FLAG_BYTES) ? 0.0f : 1.0f;
  float4 v;
  switch (flags & ARRANGEMENT_MASK) {
    case 64:
    case 128: v = (float4)(B, G, R, F); break;
    case 192: v = (float4)(F, B, G, R); break;
    case 320: v = (float4)(F, R, G, B); break;
    case 512: v = (float4)(G, R, F, B); break;
    case 1024: v = (float4)(G, B, F, R); break;
    default: v = (float4)(R, G, B, F); break;
  }
  write_imagef(out, (int2)(x, (flags & FLAG_BOTTOM_UP) ? h - 1 - y : y), v);
}

// The development of one pixel from its demosaiced samples: normalisation and gains to 16 bits, the
// matrix with offsets and the exposure to 16 bits, then the gamma exponent (vlog: the V-Log curve).
__attribute__((always_inline)) inline void develop(__write_only image2d_t out, int x, int y, int h, int flags, const int* rgb, float range,
                    float gamma, float exposure, float red, float green, float blue, __constant float* matrix,
                    float levels, int vlog) {
  const float gain[3] = {red, green, blue};
  float n[3];
  for (int k = 0; k < 3; ++k) {
    const wide_t scale = (wide_t)gain[k] / (wide_t)range * (wide_t)65535 * (wide_t)levels;
    n[k] = (float)to_word(min((wide_t)rgb[k] * scale, (wide_t)65535));
  }
  int t[3];
  for (int i = 0; i < 3; ++i) {
    const float o = exposure * matrix[i * 4] * n[0] + exposure * matrix[i * 4 + 1] * n[1] +
                    exposure * matrix[i * 4 + 2] * n[2] + exposure * (matrix[i * 4 + 3] * 65535.0f);
    t[i] = saturate_word(o);
  }
  for (int k = 0; k < 3; ++k) {
    if (vlog) {
      const wide_t v = (wide_t)t[k] / (wide_t)65535;
      const wide_t e = v < (wide_t)0.01 ? v * (wide_t)5.6 + (wide_t)0.125
                                        : log10(v + (wide_t)0.00873) * (wide_t)0.241514 + (wide_t)0.598206;
      t[k] = to_word(e * (wide_t)65535);
    } else if (gamma != 1.0f) {
      // exp2 of log2 rather than pow, which some compilers make many times slower.
      wide_t v = (wide_t)t[k];
      if (v > 0)
        v = exp2((wide_t)gamma * log2(v / (wide_t)65535)) * (wide_t)65535;
      else
        v = gamma > 0.0f ? 0 : 65535;
      t[k] = to_word(v);
    }
  }
  store(out, x, y, h, flags, t[0], t[1], t[2]);
}

#define SINGLE_PASS(name, mosaic_pattern)                                                                      \
  __kernel void name(__global const ushort* mosaic, __write_only image2d_t out, float black, float range,     \
                     float gamma, float exposure, float red, float green, float blue, __constant float* matrix, \
                     int flags) {                                                                             \
    const int x = get_global_id(0), y = get_global_id(1);                                                     \
    const int w = get_global_size(0), h = get_global_size(1);                                                 \
    int rgb[3];                                                                                               \
    single_pass(mosaic, w, h, (int)black, mosaic_pattern, y, x, rgb);                                         \
    develop(out, x, y, h, flags, rgb, range, gamma, exposure, red, green, blue, matrix, 1.0f, 0);             \
  }

SINGLE_PASS(type1223, 0x94949494u)
SINGLE_PASS(type3221, 0x16161616u)
SINGLE_PASS(type2131, 0x61616161u)
SINGLE_PASS(type2312, 0x49494949u)

// V-Log sources (RGGB): black 0, the range and the two V-Log levels in place of black, range and gamma.
__kernel void type1224(__global const ushort* mosaic, __write_only image2d_t out, float range, float level1,
                       float level2, float exposure, float red, float green, float blue, __constant float* matrix,
                       int flags) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  int rgb[3];
  single_pass(mosaic, w, h, 0, 0x94949494u, y, x, rgb);
  develop(out, x, y, h, flags, rgb, range, 1.0f, exposure, red, green, blue, matrix, level1 * level2, 1);
}

// --- the multi-pass kernels (modes 5 and 7) -------------------------------------------------------------
// The work buffer holds R, G, B words a pixel, rows following each other, as the CPU kernels' image.

#define PIX(row, col) (work + ((row) * w + (col)) * 3)

// Each photosite's sample into its own component; pixels within 3 of the edge take the other two as the
// 3x3 means of their photosites. Returns whether the pixel is an interior one.
inline int copy_and_border(__global const ushort* m, __global ushort* work, int w, int h, int black, uint pattern,
                           int row, int col) {
  const int own = colour_of(pattern, row, col);
  __global ushort* pix = PIX(row, col);
  pix[own] = (ushort)at(m, w, black, row, col);
  const int b = 3;
  if (row >= b && row < h - b && w - b > b && col >= b && col < w - b) return 1;
  uint sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  for (int y = row - 1; y <= row + 1; ++y)
    for (int x = col - 1; x <= col + 1; ++x)
      if (y >= 0 && y < h && x >= 0 && x < w) {
        const int f = colour_of(pattern, y, x);
        sum[f] += (uint)at(m, w, black, y, x);
        ++count[f];
      }
  for (int c = 0; c < 3; ++c)
    if (c != own) pix[c] = count[c] ? (ushort)(sum[c] / count[c]) : 0;
  return 0;
}

inline int ulim(int x, int a, int b) { return a < b ? clamp(x, a, b) : clamp(x, b, a); }

#define MULTI_ARGS                                                                                          \
  __global const ushort *mosaic, __write_only image2d_t out, float black, float range, float gamma,         \
      float exposure, float red, float green, float blue, __constant float *matrix, int flags, uint pattern, \
      __global ushort *work

// PPG 1: border, and green at red and blue sites along the smaller gradient.
__kernel void type1121(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  const int bl = (int)black;
  copy_and_border(mosaic, work, w, h, bl, pattern, row, col);
  const int c = colour_of(pattern, row, col);
  if (c == 1 || row < 3 || row >= h - 3 || col < 3 || col >= w - 3) return;
  const int dir[2] = {1, w};
  int diff[2], guess[2];
  const int C0 = at(mosaic, w, bl, row, col);
  for (int i = 0; i < 2; ++i) {
    const int d = dir[i];
    const int p = row * w + col;
#define S(o) atp(mosaic, bl, p + (o))
    guess[i] = (S(-d) + C0 + S(d)) * 2 - S(-2 * d) - S(2 * d);
    diff[i] = (abs(S(-2 * d) - C0) + abs(S(2 * d) - C0) + abs(S(-d) - S(d))) * 3 +
              (abs(S(3 * d) - S(d)) + abs(S(-3 * d) - S(-d))) * 2;
  }
  const int i = diff[0] > diff[1];
  const int d = dir[i];
  const int p = row * w + col;
  PIX(row, col)[1] = (ushort)ulim(guess[i] >> 2, S(d), S(-d));
#undef S
}

// PPG 2: red and blue at green sites from the pairs in the row and the column.
__kernel void type1122(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  if (colour_of(pattern, row, col) != 1 || row < 1 || row >= h - 1 || col < 1 || col >= w - 1) return;
  __global ushort* pix = PIX(row, col);
  const int dir[2] = {3, w * 3};
  int c = colour_of(pattern, row, col + 1);
  for (int i = 0; i < 2; ++i, c = 2 - c) {
    const int d = dir[i];
    pix[c] = (ushort)clip16((pix[-d + c] + pix[d + c] + 2 * pix[1] - pix[-d + 1] - pix[d + 1]) >> 1);
  }
}

// PPG 3: blue at red sites and red at blue sites along the flatter diagonal (both when equally flat).
__kernel void type1123(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  const int own = colour_of(pattern, row, col);
  if (own == 1 || row < 1 || row >= h - 1 || col < 1 || col >= w - 1) return;
  __global ushort* pix = PIX(row, col);
  const int c = 2 - own;
  const int diag[2] = {(w + 1) * 3, (w - 1) * 3};
  int diff[2], guess[2];
  for (int i = 0; i < 2; ++i) {
    const int d = diag[i];
    diff[i] = abs(pix[-d + c] - pix[d + c]) + abs(pix[-d + 1] - pix[1]) + abs(pix[d + 1] - pix[1]);
    guess[i] = pix[-d + c] + pix[d + c] + 2 * pix[1] - pix[-d + 1] - pix[d + 1];
  }
  pix[c] = (ushort)(diff[0] != diff[1] ? clip16(guess[diff[0] > diff[1]] >> 1) : clip16((guess[0] + guess[1]) >> 2));
}

// The finishing pass of modes 5 and 7.
inline void finish(MULTI_ARGS, float levels, int vlog) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  __global const ushort* pix = PIX(row, col);
  const int rgb[3] = {pix[0], pix[1], pix[2]};
  develop(out, col, row, h, flags, rgb, range, gamma, exposure, red, green, blue, matrix, levels, vlog);
}

__kernel void type1124(MULTI_ARGS) {
  finish(mosaic, out, black, range, gamma, exposure, red, green, blue, matrix, flags, pattern, work, 1.0f, 0);
}

// Directional 1: border, and green along the flattest of four one-sided gradients. A site where no
// gradient is below 65535 takes the direction of the nearest site before it (in row order) that had one,
// looking back at most 256 sites; the horizontal before any.
inline int green_direction(__global const ushort* m, int w, int bl, int row, int col, int* dir) {
  const int p = row * w + col;
#define S(o) atp(m, bl, p + (o))
  const int C0 = S(0);
  const int grads[4] = {abs(S(1) - S(-1)) + 2 * abs(S(2) - C0), 2 * abs(S(2 * w) - C0) + abs(S(w) - S(-w)),
                        abs(S(-1) - S(1)) + 2 * abs(S(-2) - C0), 2 * abs(S(-2 * w) - C0) + abs(S(-w) - S(w))};
#undef S
  const int dirs[4] = {1, w, -1, -w};
  int best = 65535, found = 0;
  for (int i = 0; i < 4; ++i)
    if (grads[i] < best) best = grads[i], *dir = dirs[i], found = 1;
  return found;
}

// The sites of the directional passes 1 and 3 in row order: rows 3 .. h-4, red and blue columns from 3
// while below w-3. The site before (row, col), or 0 when there is none.
inline int previous_site(uint pattern, int w, int* row, int* col) {
  if (*col - 2 >= 3) {
    *col -= 2;
    return 1;
  }
  while (--*row >= 3) {
    int last = w - 4;
    if (last < 3) return 0;
    if (colour_of(pattern, *row, last) == 1) --last;
    if (last >= 3) {
      *col = last;
      return 1;
    }
  }
  return 0;
}

__kernel void type1321(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  const int bl = (int)black;
  copy_and_border(mosaic, work, w, h, bl, pattern, row, col);
  const int c = colour_of(pattern, row, col);
  if (c == 1 || row < 3 || row >= h - 3 || col < 3 || col >= w - 3) return;
  int d = 1;
  if (!green_direction(mosaic, w, bl, row, col, &d)) {
    int r = row, x = col;
    d = 1;
    for (int n = 0; n < 256 && previous_site(pattern, w, &r, &x); ++n)
      if (green_direction(mosaic, w, bl, r, x, &d)) break;
  }
  const int p = row * w + col;
#define S(o) atp(mosaic, bl, p + (o))
  PIX(row, col)[1] = (ushort)clip16((3 * S(d) + S(-d) + S(0) - S(2 * d)) >> 2);
#undef S
}

// Value of a colour from its neighbours L and R in proportion to green.
inline int proportional(int g0, int gl, int gr, int cl, int cr) {
  int v;
  if ((gl < g0 && g0 < gr) || (gl > g0 && g0 > gr)) {
    const int product = (int)((uint)(g0 - gl) * (uint)(cr - cl));
    v = (int)clamp((long)cl + (long)(product / (gr - gl)), -1L, 65536L);
  } else {
    v = ((cl + cr) >> 1) + (2 * g0 - gl - gr) / 4;
  }
  return clip16(v);
}

// Directional 2: red and blue at green sites, the row's colour from left and right, the other from above
// and below.
__kernel void type1322(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  if (colour_of(pattern, row, col) != 1 || row < 1 || row >= h - 1 || col < 1 || col >= w - 1) return;
  __global ushort* pix = PIX(row, col);
  const int W = w * 3;
  const int c = colour_of(pattern, row, col + 1), o = 2 - c;
  pix[c] = (ushort)proportional(pix[1], pix[-3 + 1], pix[3 + 1], pix[-3 + c], pix[3 + c]);
  pix[o] = (ushort)proportional(pix[1], pix[-W + 1], pix[W + 1], pix[-W + o], pix[W + o]);
}

inline int diagonal_direction(__global const ushort* work, int w, uint pattern, int row, int col, int* dir) {
  __global const ushort* pix = PIX(row, col);
  const int k = colour_of(pattern, row, col), c = 2 - k;
  const int W = w * 3, d1 = W + 3, d2 = W - 3;
  int best = 65535, found = 0;
  for (int i = 0; i < 2; ++i) {
    const int d = i ? d2 : d1;
    const int g = abs(pix[-d + c] - pix[d + c]) + abs(pix[-d + 1] - pix[1]) + abs(pix[1] - pix[d + 1]) +
                  abs(pix[k] - pix[2 * d + k]) + abs(pix[-2 * d + k] - pix[k]);
    if (g < best) best = g, *dir = d, found = 1;
  }
  return found;
}

// Directional 3: blue at red sites and red at blue sites along the flatter diagonal.
__kernel void type1323(MULTI_ARGS) {
  const int col = get_global_id(0), row = get_global_id(1);
  const int w = get_global_size(0), h = get_global_size(1);
  const int k = colour_of(pattern, row, col);
  if (k == 1 || row < 3 || row >= h - 3 || col < 3 || col >= w - 3) return;
  const int W = w * 3;
  int d = W + 3;
  if (!diagonal_direction(work, w, pattern, row, col, &d)) {
    int r = row, x = col;
    d = W + 3;
    for (int n = 0; n < 256 && previous_site(pattern, w, &r, &x); ++n)
      if (diagonal_direction(work, w, pattern, r, x, &d)) break;
  }
  __global ushort* pix = PIX(row, col);
  const int c = 2 - k;
  pix[c] = (ushort)proportional(pix[1], pix[-d + 1], pix[d + 1], pix[-d + c], pix[d + c]);
}

__kernel void type1324(MULTI_ARGS) {
  finish(mosaic, out, black, range, gamma, exposure, red, green, blue, matrix, flags, pattern, work, 1.0f, 0);
}

// V-Log finish of mode 7: indices 2, 3 and 4 hold the range and the two V-Log levels.
__kernel void type1325(MULTI_ARGS) {
  finish(mosaic, out, 0.0f, black, 1.0f, exposure, red, green, blue, matrix, flags, pattern, work, range * gamma, 1);
}

// The tone table over a developed image of plain R, G, B codes (16-bit channels), arranged into the
// output by the flag word.
__constant sampler_t kNearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__kernel void debayer_tonecurve(__read_only image2d_t developed, __write_only image2d_t out, __global const float* lut,
                                int flags) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int h = get_global_size(1);
  const float4 v = read_imagef(developed, kNearest, (int2)(x, y));
  const float in[3] = {v.x, v.y, v.z};
  int t[3];
  for (int k = 0; k < 3; ++k) {
    const int index = (int)(clamp(in[k], 0.0f, 1.0f) * 65535.0f + 0.5f);
    t[k] = to_word((wide_t)lut[index]);
  }
  store(out, x, y, h, flags, t[0], t[1], t[2]);
}
)CLC";
}
