// Colour matrices. The 4x4 family treats colours as row vectors, so appending an operation M to m is
// m = m x M and M's row 3 holds offsets. The saturation, rotation and shear operations are written for
// that convention too: column k of each gives output k (saturation 0 is the luma matrix, and the hue
// rotation keeps luminance and leaves greys grey). The 3x4 family is the camera form: three coefficients
// and an offset a row, one row an output.
#define MIROVANE_BUILDING_LIBRARY
#include <cmath>
#include <cstring>
#include <utility>

#include "mirovane/colour.h"

namespace {

using M4 = float[4][4];

// The three weights add up to 1, which is what lets the luma and saturation matrices map a grey
// onto itself.
constexpr float kLumR = 0.3086f, kLumG = 0.6094f, kLumB = 0.082f;

void Identity(M4 m) {
  std::memset(m, 0, sizeof(M4));
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
}

// m = m x op.
void Append(float m[4][4], const M4 op) { kqmatrix_matrixmultiply(op, m, m); }

}  // namespace

extern "C" {

MV_EXPORT uint32_t kqmatrix_identity(float m[4][4]) {
  Identity(m);
  return 0;
}

// Computes c = b x a: the second argument stands on the left, so its operation acts first on a row
// vector. The product is gathered in a temporary because Append passes the same matrix as b and c.
MV_EXPORT void kqmatrix_matrixmultiply(const float a[4][4], const float b[4][4], float c[4][4]) {
  M4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += b[i][k] * a[k][j];
      t[i][j] = s;
    }
  std::memcpy(c, t, sizeof t);
}

// Scales whole output columns of m, including offsets appended earlier: an offset of 0.1 followed
// by a scale of 2 leaves 0.2.
MV_EXPORT void kqmatrix_colorscale(float m[4][4], float r, float g, float b) {
  M4 op;
  Identity(op);
  op[0][0] = r;
  op[1][1] = g;
  op[2][2] = b;
  Append(m, op);
}

// With m's last column at 0, 0, 0, 1, this just adds r, g and b to row 3. The shift comes after
// everything already in m and is not scaled by it.
MV_EXPORT void kqmatrix_offset(float m[4][4], float r, float g, float b) {
  M4 op;
  Identity(op);
  op[3][0] = r;
  op[3][1] = g;
  op[3][2] = b;
  Append(m, op);
}

// Each of the first three columns holds the same weights, so all three outputs become the same
// weighted sum of the inputs.
MV_EXPORT void kqmatrix_luma(float m[4][4]) {
  M4 op = {{kLumR, kLumR, kLumR, 0}, {kLumG, kLumG, kLumG, 0}, {kLumB, kLumB, kLumB, 0}, {0, 0, 0, 1}};
  Append(m, op);
}

// Blends the luma matrix with the identity: s = 1 changes nothing, and s above 1 pushes colours
// away from grey. For s = 0.5 the first column is 0.6543, 0.3047, 0.041. Each colour column adds
// up to t + s = 1, so greys hold for any s.
MV_EXPORT void kqmatrix_saturate(float m[4][4], float s) {
  const float t = 1.0f - s;
  M4 op = {{t * kLumR + s, t * kLumR, t * kLumR, 0},
           {t * kLumG, t * kLumG + s, t * kLumG, 0},
           {t * kLumB, t * kLumB, t * kLumB + s, 0},
           {0, 0, 0, 1}};
  Append(m, op);
}

// Takes the sine and cosine, not an angle, and does not normalise them, so their squares must add
// up to 1 for a pure rotation. The outputs are g' = c*g - s*b and b' = s*g + c*b.
MV_EXPORT void kqmatrix_redrotate(float m[4][4], float s, float c) {
  M4 op;
  Identity(op);
  op[1][1] = c;
  op[1][2] = s;
  op[2][1] = -s;
  op[2][2] = c;
  Append(m, op);
}

// Here the signs sit the other way round in the array: r' = c*r + s*b and b' = c*b - s*r. The hue
// rotations rely on this direction when they choose the signs of their sines.
MV_EXPORT void kqmatrix_greenrotate(float m[4][4], float s, float c) {
  M4 op;
  Identity(op);
  op[0][0] = c;
  op[0][2] = -s;
  op[2][0] = s;
  op[2][2] = c;
  Append(m, op);
}

MV_EXPORT void kqmatrix_bluerotate(float m[4][4], float s, float c) {
  M4 op;
  Identity(op);
  op[0][0] = c;
  op[0][1] = s;
  op[1][0] = -s;
  op[1][1] = c;
  Append(m, op);
}

// Adds dx*r + dy*g to the third output and leaves the first two alone, so a second shear with both
// values negated undoes it.
MV_EXPORT void kqmatrix_zshear(float m[4][4], float dx, float dy) {
  M4 op;
  Identity(op);
  op[0][2] = dx;
  op[1][2] = dy;
  Append(m, op);
}

MV_EXPORT void kqmatrix_simplehuerotate(float m[4][4], float degrees) {
  const float r2 = static_cast<float>(1.0 / std::sqrt(2.0));
  const float r3 = static_cast<float>(1.0 / std::sqrt(3.0));
  const float r23 = static_cast<float>(std::sqrt(2.0) / std::sqrt(3.0));
  const double a = degrees * M_PI / 180.0;
  // The first two rotations carry grey (1, 1, 1) to (1, 0, 1.414) and then to (0, 0, 1.732), so
  // the turn about the third axis leaves it in place. The last two undo them in reverse order.
  // Without a shear, the luminance of other colours can change.
  kqmatrix_redrotate(m, r2, r2);
  kqmatrix_greenrotate(m, -r3, r23);
  kqmatrix_bluerotate(m, static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)));
  kqmatrix_greenrotate(m, r3, r23);
  kqmatrix_redrotate(m, -r2, r2);
}

// Rotates the grey axis onto z, shears so the luminance plane is level, rotates about z, and undoes the
// shear and the two rotations: hue turns while luminance stays.
MV_EXPORT void kqmatrix_huerotate(float m[4][4], float degrees) {
  const float r2 = static_cast<float>(1.0 / std::sqrt(2.0));
  const float r3 = static_cast<float>(1.0 / std::sqrt(3.0));
  const float r23 = static_cast<float>(std::sqrt(2.0) / std::sqrt(3.0));
  // Built apart from m, because the shear must be measured on the two rotations alone; operations
  // already in m would change the point transformed below.
  M4 w;
  Identity(w);
  kqmatrix_redrotate(w, r2, r2);
  kqmatrix_greenrotate(w, -r3, r23);
  float lx, ly, lz;
  // Sends the luminance weights through the rotations. Shearing by lx/lz and ly/lz then makes the
  // third coordinate proportional to luminance, and a turn about that axis cannot alter it. The
  // weights add up to 1, so lz is about 0.577 and the division is sound.
  kqmatrix_transformpoint(w, kLumR, kLumG, kLumB, &lx, &ly, &lz);
  const float dx = lx / lz, dy = ly / lz;
  kqmatrix_zshear(w, dx, dy);
  const double a = degrees * M_PI / 180.0;
  kqmatrix_bluerotate(w, static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)));
  // The undoing steps must run in the reverse order of the steps they cancel: shear first, then
  // the green rotation, then the red.
  kqmatrix_zshear(w, -dx, -dy);
  kqmatrix_greenrotate(w, r3, r23);
  kqmatrix_redrotate(w, -r2, r2);
  Append(m, w);
}

// The fourth column is ignored and there is no division by a fourth coordinate. The inputs are
// passed by value, so the outputs may be the same variables.
MV_EXPORT void kqmatrix_transformpoint(const float m[4][4], float r, float g, float b, float* r_out, float* g_out,
                                       float* b_out) {
  *r_out = r * m[0][0] + g * m[1][0] + b * m[2][0] + m[3][0];
  *g_out = r * m[0][1] + g * m[1][1] + b * m[2][1] + m[3][1];
  *b_out = r * m[0][2] + g * m[1][2] + b * m[2][2] + m[3][2];
}

// Inverts the left 3x3 part by cofactors and leaves column 3 of the output unwritten. An exactly
// zero determinant gives nine zeros instead of a division. The result is held in t, so out may be
// the same matrix as m.
MV_EXPORT void kqmatrix_inverse(const float m[3][4], float out[3][4]) {
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0.0f) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out[r][c] = 0.0f;
    return;
  }
  const float k = 1.0f / det;
  float t[3][3];
  t[0][0] = c00 * k;
  t[1][0] = c01 * k;
  t[2][0] = c02 * k;
  t[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
  t[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
  t[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
  t[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
  t[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
  t[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = t[r][c];
}

// Same cofactor method in double precision: a product of two floats is exact there, so less is
// lost when the cofactors subtract nearly equal terms. There is no determinant test, and column 3
// of out is again left unwritten.
MV_EXPORT void kqmatrix_dng_invert3x3(const float m[3][4], float out[3][4]) {
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double k = 1.0 / (a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02);
  double t[3][3];
  t[0][0] = c00 * k;
  t[1][0] = c01 * k;
  t[2][0] = c02 * k;
  t[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
  t[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
  t[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
  t[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
  t[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
  t[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(t[r][c]);
}

MV_EXPORT void kqmatrix_color_interpolate(const float a[3][4], const float b[3][4], float t, float out[3][4]) {
  // The two ends are copied exactly as given, without the row scaling applied to blends.
  if (t == 0.0f || t == 1.0f) {
    const float(*from)[4] = t == 0.0f ? a : b;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) out[r][c] = from[r][c];
    return;
  }
  float blend[3][4];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) blend[r][c] = (1.0f - t) * a[r][c] + t * b[r][c];
  float s[3];
  for (int r = 0; r < 3; ++r) s[r] = blend[r][0] + blend[r][1] + blend[r][2];
  // Scales the blend so that the row with the smallest sum adds up to 1. Row sums of 1.0, 0.8 and
  // 1.25 give k = 1.25 and become 1.25, 1.0 and 1.5625. The smallest sum must not be zero; on a
  // tie either row gives the same value. Offsets are blended but not scaled.
  const float smallest = (s[1] > s[0] && s[2] > s[0]) ? s[0] : (s[2] > s[1] ? s[1] : s[2]);
  const float k = 1.0f / smallest;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = blend[r][c] * k;
    out[r][3] = blend[r][3];
  }
}

// One stop doubles the nine coefficients and minus one halves them; the offsets in column 3 are
// not scaled.
MV_EXPORT void kqmatrix_color_exposure(float m[3][4], double stops) {
  const double k = std::pow(2.0, stops);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(m[r][c] * k);
}

// Adds up the nine coefficients and leaves out the offsets, so an identity matrix weighs 3.
MV_EXPORT float kqmatrix__weight(const float m[3][4]) {
  float s = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s += m[r][c];
  return s;
}

MV_EXPORT void kqmatrix_xyz_d65rgb(const float m[3][4], float out[9], float a, float b) {
  // When a is 0 or 1 the caller's b is dropped too, and the columns are simply divided by
  // 0.950429, 1 and 1.0889. Otherwise the third factor grows as b exceeds a: 0.9 and 1.1 give 1.2
  // / 1.0889.
  if (a == 0.0f || a == 1.0f) a = b = 1.0f;
  const float f[3] = {a / 0.950429f, b, (1.0f - (a - b)) / 1.0889f};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = m[r][c] * f[c];
}

// t is filled with the cofactors already transposed, which is why the determinant picks up t[0],
// t[3] and t[6]. It also lets out be the same array as in.
MV_EXPORT void kqmatrix_invert3x3(const float in[9], float out[9]) {
  const float* m = in;
  float t[9];
  t[0] = m[4] * m[8] - m[5] * m[7];
  t[1] = m[2] * m[7] - m[1] * m[8];
  t[2] = m[1] * m[5] - m[2] * m[4];
  t[3] = m[5] * m[6] - m[3] * m[8];
  t[4] = m[0] * m[8] - m[2] * m[6];
  t[5] = m[2] * m[3] - m[0] * m[5];
  t[6] = m[3] * m[7] - m[4] * m[6];
  t[7] = m[1] * m[6] - m[0] * m[7];
  t[8] = m[0] * m[4] - m[1] * m[3];
  const float k = 1.0f / (m[0] * t[0] + m[1] * t[3] + m[2] * t[6]);
  for (int i = 0; i < 9; ++i) out[i] = t[i] * k;
}

// As in the 4x4 product, the result is b x a, and out may be either input.
MV_EXPORT void kqmatrix_matrixmultiply33(const float a[9], const float b[9], float out[9]) {
  float t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i * 3 + j] = b[i * 3] * a[j] + b[i * 3 + 1] * a[3 + j] + b[i * 3 + 2] * a[6 + j];
  std::memcpy(out, t, sizeof t);
}

// Unlike the other two products this one is a x b. It writes straight into out, which therefore
// must not overlap a or b.
MV_EXPORT void kqmatrix_find_matrix_product(float* out, const float* a, const float* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      float s = 0;
      for (int32_t k = 0; k < n; ++k) s += a[i * n + k] * b[k * n + j];
      out[i * n + j] = s;
    }
}

// Singular input divides by a zero pivot (infinities or NaNs), as every other routine here but
// kqmatrix_inverse does.
MV_EXPORT void kqmatrix_find_matrix_inverse(float* out, const float* in, int32_t n, float* work) {
  if (n < 1) return;
  // work needs room for n*n floats and is used up: the row steps that reduce it to the identity
  // are repeated on out, which turns from the identity into the inverse.
  std::memcpy(work, in, sizeof(float) * size_t(n) * size_t(n));
  for (int32_t i = 0; i < n * n; ++i) out[i] = 0.0f;
  for (int32_t i = 0; i < n; ++i) out[i * n + i] = 1.0f;
  for (int32_t col = 0; col < n; ++col) {
    // Bringing up the largest remaining entry of the column limits rounding error and gets past a
    // zero on the diagonal, as in the invertible matrix with rows (0, 1) and (1, 0).
    int32_t pivot = col;
    for (int32_t r = col + 1; r < n; ++r)
      if (std::fabs(work[r * n + col]) > std::fabs(work[pivot * n + col])) pivot = r;
    if (pivot != col)
      for (int32_t c = 0; c < n; ++c) {
        std::swap(work[col * n + c], work[pivot * n + c]);
        std::swap(out[col * n + c], out[pivot * n + c]);
      }
    const float k = 1.0f / work[col * n + col];
    for (int32_t c = 0; c < n; ++c) {
      work[col * n + c] *= k;
      out[col * n + c] *= k;
    }
    for (int32_t r = 0; r < n; ++r) {
      if (r == col) continue;
      // Must be read before the loop, which overwrites this very entry when c reaches col.
      const float f = work[r * n + col];
      if (f == 0.0f) continue;
      for (int32_t c = 0; c < n; ++c) {
        work[r * n + c] -= f * work[col * n + c];
        out[r * n + c] -= f * out[col * n + c];
      }
    }
  }
}

// Reduces the 3x3 part's transpose(M) x M, with an identity beside it, until the right half holds
// its inverse, then multiplies by M. For an invertible M the result is the transpose of the
// inverse. Column 3 of out is not written, and out must not be the input, whose rows are still
// being read.
MV_EXPORT void kqmatrix_pseudoinverse(const float in[3][4], float out[3][4]) {
  float w[3][6];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 6; ++j) w[i][j] = j == i + 3 ? 1.0f : 0.0f;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) w[i][j] += in[k][i] * in[k][j];
  }
  for (int i = 0; i < 3; ++i) {
    // No row exchange is needed in exact arithmetic: with independent columns, transpose(M) x M
    // has positive pivots. The pivot is saved because the division overwrites it.
    const float num = w[i][i];
    for (int j = 0; j < 6; ++j) w[i][j] /= num;
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      const float f = w[k][i];
      for (int j = 0; j < 6; ++j) w[k][j] -= w[i][j] * f;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += w[j][k + 3] * in[i][k];
      out[i][j] = s;
    }
}

MV_EXPORT float* kqmatrix_find_monitor_matrix(const float red[2], const float green[2], const float blue[2],
                                              const float white[2], float out[9]) {
  const float xr = red[0], yr = red[1], xg = green[0], yg = green[1], xb = blue[0], yb = blue[1];
  const float xw = white[0], yw = white[1];
  // Solves for the weights that mix the three primaries into the white point, with the weights
  // adding up to 1. The primaries must not lie on one line, or d is zero.
  const float d = (yg - yb) * (xr - xb) - (yr - yb) * (xg - xb);
  const float ar = ((yg - yb) * (xw - xb) - (yw - yb) * (xg - xb)) / d;
  const float ag = ((yw - yb) * (xr - xb) - (yr - yb) * (xw - xb)) / d;
  const float ab = 1.0f - ar - ag;
  // Dividing by the white's y makes the middle row add up to 1, so equal full inputs give a
  // luminance of 1; yw must not be zero.
  const float k = 1.0f / yw;
  const float rows[3][3] = {{ar * xr, ag * xg, ab * xb},
                            {ar * yr, ag * yg, ab * yb},
                            {ar * (1 - xr - yr), ag * (1 - xg - yg), ab * (1 - xb - yb)}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = rows[r][c] * k;
  return out;
}

// Negative values take the straight branch, so the power never gets a negative base. The inverse
// switches at 0.081, which is 4.5 * 0.018.
MV_EXPORT double kqmatrix_rec_709(double v) { return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }

MV_EXPORT double kqmatrix_inv_rec_709(double v) {
  return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

}  // extern "C"
