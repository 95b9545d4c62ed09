// Colour matrices: the worked cases, the standard Rec. 709 / D65 matrix, and every inverse against its
// source on random well-conditioned matrices, products taken in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "mirovane/colour.h"

namespace {

struct Rgb {
  float r, g, b;
};

// The matrix carries offsets as well as coefficients, so the colour is transformed as a point:
// black comes out as the offset, which the first test uses to read offsets back.
Rgb Apply(float m[4][4], Rgb c) {
  Rgb o;
  kqmatrix_transformpoint(m, c.r, c.g, c.b, &o.r, &o.g, &o.b);
  return o;
}

// The tolerance is absolute and applies to each channel; a tolerance of 0 demands exact equality.
void ExpectRgb(Rgb expected, Rgb got, float tolerance) {
  EXPECT_NEAR(expected.r, got.r, tolerance);
  EXPECT_NEAR(expected.g, got.g, tolerance);
  EXPECT_NEAR(expected.b, got.b, tolerance);
}

TEST(ColourMatrix, EditsAppendInOrder) {
  float m[4][4];
  EXPECT_EQ(0u, kqmatrix_identity(m));
  ExpectRgb({0.25f, 0.5f, 0.75f}, Apply(m, {0.25f, 0.5f, 0.75f}), 0);
  kqmatrix_offset(m, 0.1f, 0, 0);
  ExpectRgb({0.1f, 0, 0}, Apply(m, {0, 0, 0}), 1e-7f);
  // The offset is already in the matrix, so it is doubled too: black goes to 0.1 and then 0.2.
  // Scaling first would leave 0.1.
  kqmatrix_colorscale(m, 2, 1, 1);  // applied after the offset
  ExpectRgb({0.2f, 0, 0}, Apply(m, {0, 0, 0}), 1e-7f);

  kqmatrix_identity(m);
  kqmatrix_luma(m);
  // Pure red comes out as the red weight in all three channels, so the weights sit in the right
  // rows and columns.
  ExpectRgb({0.3086f, 0.3086f, 0.3086f}, Apply(m, {1, 0, 0}), 1e-7f);

  // No saturation is the luma matrix: every colour becomes its grey.
  float grey[4][4];
  kqmatrix_identity(m);
  kqmatrix_saturate(m, 0);
  kqmatrix_identity(grey);
  kqmatrix_luma(grey);
  for (Rgb c : {Rgb{0, 1, 0}, Rgb{0.2f, 0.4f, 0.6f}}) ExpectRgb(Apply(grey, c), Apply(m, c), 1e-6f);
  ExpectRgb({0.6094f, 0.6094f, 0.6094f}, Apply(m, {0, 1, 0}), 1e-6f);
  kqmatrix_identity(m);
  kqmatrix_saturate(m, 2);  // twice as far from the grey
  // The grey of this colour is 0.3086 * 0.2 + 0.6094 * 0.4 + 0.082 * 0.6 = 0.35468, so red becomes
  // 0.4 - 0.35468 = 0.04532. Results are not clamped to 0..1, which keeps the comparison linear.
  const Rgb c{0.2f, 0.4f, 0.6f}, g = Apply(grey, c), o = Apply(m, c);
  ExpectRgb({2 * c.r - g.r, 2 * c.g - g.g, 2 * c.b - g.b}, o, 1e-6f);
  kqmatrix_identity(m);
  kqmatrix_saturate(m, 1);
  ExpectRgb({0.2f, 0.4f, 0.6f}, Apply(m, {0.2f, 0.4f, 0.6f}), 1e-6f);
}

TEST(ColourMatrix, HueRotations) {
  const Rgb colours[] = {{0.2f, 0.4f, 0.6f}, {1, 0, 0}, {0.9f, 0.8f, 0.1f}};
  // No turn and a full turn must both give the colour back, in the luminance-keeping rotation and
  // in the simple one.
  for (float degrees : {0.0f, 360.0f}) {
    float m[4][4], s[4][4];
    kqmatrix_identity(m);
    kqmatrix_huerotate(m, degrees);
    kqmatrix_identity(s);
    kqmatrix_simplehuerotate(s, degrees);
    for (Rgb c : colours) {
      ExpectRgb(c, Apply(m, c), 1e-5f);
      ExpectRgb(c, Apply(s, c), 1e-5f);
    }
  }
  // Any angle keeps the luminance of every colour and leaves greys grey; three turns of 120 degrees come
  // back.
  for (float degrees : {30.0f, 120.0f, 200.0f}) {
    float h[4][4];
    kqmatrix_identity(h);
    kqmatrix_huerotate(h, degrees);
    for (Rgb c : colours) {
      const Rgb o = Apply(h, c);
      // The weights add up to 1, so a grey's luminance is the grey itself. The simple rotation is
      // held only to the grey check below, not to this one.
      EXPECT_NEAR(0.3086f * c.r + 0.6094f * c.g + 0.082f * c.b, 0.3086f * o.r + 0.6094f * o.g + 0.082f * o.b, 1e-5f)
          << degrees;
    }
    ExpectRgb({0.5f, 0.5f, 0.5f}, Apply(h, {0.5f, 0.5f, 0.5f}), 1e-5f);
    float s[4][4];
    kqmatrix_identity(s);
    kqmatrix_simplehuerotate(s, degrees);
    ExpectRgb({0.5f, 0.5f, 0.5f}, Apply(s, {0.5f, 0.5f, 0.5f}), 1e-5f);
  }
  // Red turned by 120 degrees goes towards green (and a rotation by s, c turns the other plane by the angle).
  float r[4][4];
  kqmatrix_identity(r);
  kqmatrix_simplehuerotate(r, 120);
  const Rgb turned = Apply(r, {1, 0, 0});
  EXPECT_GT(turned.g, turned.r);
  EXPECT_GT(turned.g, turned.b);
  kqmatrix_identity(r);
  // The arguments are the sine and then the cosine, so 1, 0 is a quarter turn.
  kqmatrix_bluerotate(r, 1, 0);  // 90 degrees about the blue axis: red onto green
  ExpectRgb({0, 1, 0}, Apply(r, {1, 0, 0}), 1e-6f);
  float m[4][4];
  kqmatrix_identity(m);
  // Each call appends to the same matrix, so the three turns add up to 360 degrees.
  kqmatrix_huerotate(m, 120);
  kqmatrix_huerotate(m, 120);
  kqmatrix_huerotate(m, 120);
  for (Rgb c : colours) ExpectRgb(c, Apply(m, c), 1e-5f);
}

TEST(ColourMatrix, MultiplyOrderAndAliasing) {
  float a[4][4], b[4][4], c[4][4];
  kqmatrix_identity(a);
  kqmatrix_offset(a, 0.5f, 0, 0);
  kqmatrix_identity(b);
  kqmatrix_colorscale(b, 2, 1, 1);
  kqmatrix_matrixmultiply(a, b, c);  // c = b x a: scale, then offset
  // Red 1 is scaled to 2 and then offset to 2.5. The other order would give (1 + 0.5) * 2 = 3.
  ExpectRgb({2.5f, 0, 0}, Apply(c, {1, 0, 0}), 1e-6f);
  // The destination is also the first operand, so the product must not read elements of a that it
  // has already overwritten.
  kqmatrix_matrixmultiply(a, b, a);  // into an operand
  ExpectRgb({2.5f, 0, 0}, Apply(a, {1, 0, 0}), 1e-6f);

  // These two do not commute, so a swapped operand order shows at once: the first element of q x p
  // is 2 * 1 + 0 * 4 + 1 * 7 = 9, that of p x q is 4.
  const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, q[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  float out[9];
  kqmatrix_matrixmultiply33(p, q, out);  // out = q x p
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += q[i * 3 + k] * p[k * 3 + j];
      EXPECT_FLOAT_EQ(s, out[i * 3 + j]);
    }
  // This function takes the destination first and the size last, and multiplies in the opposite
  // order to kqmatrix_matrixmultiply33.
  kqmatrix_find_matrix_product(out, p, q, 3);  // out = p x q
  EXPECT_FLOAT_EQ(1 * 2 + 2 * 1 + 3 * 0, out[0]);
  EXPECT_FLOAT_EQ(1 * 1 + 2 * 0 + 3 * 4, out[2]);
  EXPECT_FLOAT_EQ(7 * 1 + 8 * 0 + 10 * 4, out[8]);
}

TEST(ColourMatrix, CameraMatrixOperations) {
  const float eq[3][4] = {{1.0f, 0.5f, 0.5f, 0.1f}, {0.5f, 1.5f, 0.5f, 0.2f}, {0.25f, 0.25f, 2.0f, 0.3f}};
  float out[3][4];
  // The row sums are 2, 2.5 and 2.5, counted without the fourth column. Mixing eq with itself
  // changes nothing, so only the division by the smallest sum remains, and the offsets escape it.
  kqmatrix_color_interpolate(eq, eq, 0.5f, out);  // smallest row sum 2: coefficients halved
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(eq[r][c] / 2, out[r][c]);
    EXPECT_FLOAT_EQ(eq[r][3], out[r][3]);
  }
  const float other[3][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
  // At the end points 0 and 1 the chosen input comes back byte for byte, without the row-sum
  // scaling that would have halved eq.
  kqmatrix_color_interpolate(eq, other, 0.0f, out);
  EXPECT_EQ(0, std::memcmp(out, eq, sizeof out));
  kqmatrix_color_interpolate(eq, other, 1.0f, out);
  EXPECT_EQ(0, std::memcmp(out, other, sizeof out));

  float exposed[3][4];
  std::memcpy(exposed, eq, sizeof exposed);
  // One stop of exposure is a factor of 2 on the coefficients; the offset column keeps its values.
  kqmatrix_color_exposure(exposed, 1.0);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(2 * eq[r][c], exposed[r][c]);
    EXPECT_FLOAT_EQ(eq[r][3], exposed[r][3]);
  }
  // The weight is the sum of the nine coefficients, 7 here; the offsets 0.1, 0.2 and 0.3 are left
  // out.
  EXPECT_FLOAT_EQ(1 + 0.5f + 0.5f + 0.5f + 1.5f + 0.5f + 0.25f + 0.25f + 2, kqmatrix__weight(eq));

  float xyz[9];
  kqmatrix_xyz_d65rgb(eq, xyz, 0, 0.7f);  // a first float of 0 means a = b = 1
  // Had the 0.7 been used, the middle column would be scaled by it; xyz[4] equal to eq[1][1] shows
  // it is ignored.
  EXPECT_FLOAT_EQ(eq[1][0] / 0.950429f, xyz[3]);
  EXPECT_FLOAT_EQ(eq[1][1], xyz[4]);
  EXPECT_FLOAT_EQ(eq[1][2] / 1.0889f, xyz[5]);
  kqmatrix_xyz_d65rgb(eq, xyz, 0.9f, 0.8f);
  EXPECT_FLOAT_EQ(eq[0][0] * (0.9f / 0.950429f), xyz[0]);
  EXPECT_FLOAT_EQ(eq[0][1] * 0.8f, xyz[1]);
  // The third column's factor is derived from the other two: 1 - (0.9 - 0.8) = 0.9, then divided
  // by 1.0889.
  EXPECT_FLOAT_EQ(eq[0][2] * ((1.0f - (0.9f - 0.8f)) / 1.0889f), xyz[2]);

  // The second row is twice the first, so the determinant is 0 and no inverse exists. The function
  // answers with zero coefficients.
  const float singular[3][4] = {{1, 2, 3, 7}, {2, 4, 6, 7}, {1, 1, 1, 7}};
  float inv[3][4];
  for (auto& row : inv)
    for (float& v : row) v = 5;
  kqmatrix_inverse(singular, inv);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(0.0f, inv[r][c]);
    EXPECT_EQ(5.0f, inv[r][3]) << "offsets are not written";
  }
}

TEST(ColourMatrix, Rec709TransferPair) {
  // The curve has a linear and a power segment. 0.018 itself belongs to the power segment and
  // 0.0179 to the linear one; the inverse switches at 0.081 in the same way.
  EXPECT_DOUBLE_EQ(1.099 * std::pow(0.018, 0.45) - 0.099, kqmatrix_rec_709(0.018));
  EXPECT_DOUBLE_EQ(4.5 * 0.0179, kqmatrix_rec_709(0.0179));
  EXPECT_DOUBLE_EQ(std::pow((0.081 + 0.099) / 1.099, 1 / 0.45), kqmatrix_inv_rec_709(0.081));
  EXPECT_DOUBLE_EQ(0.08 / 4.5, kqmatrix_inv_rec_709(0.08));
  for (double v : {0.0, 0.01, 0.1, 0.5, 1.0}) EXPECT_NEAR(v, kqmatrix_inv_rec_709(kqmatrix_rec_709(v)), 1e-3);
}

TEST(ColourMatrix, Rec709MonitorMatrix) {
  const float red[2] = {0.64f, 0.33f}, green[2] = {0.30f, 0.60f}, blue[2] = {0.15f, 0.06f};
  const float white[2] = {0.3127f, 0.3290f};
  float out[9];
  // Each input is an x, y chromaticity pair. The result is row-major, and the function returns the
  // pointer it was given.
  EXPECT_EQ(out, kqmatrix_find_monitor_matrix(red, green, blue, white, out));
  // RGB to XYZ of Rec. 709 primaries with the D65 white point (x 0.3127, y 0.3290).
  const double standard[9] = {0.4123908, 0.3575843, 0.1804808, 0.2126390, 0.7151687,
                              0.0721923, 0.0193308, 0.1191948, 0.9505322};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(standard[i], out[i], 1e-4) << i;
}

// inverse x source, in double precision, against the identity.
void ExpectInverse(const double* source, const double* inverse, int n, double tolerance) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += inverse[i * n + k] * source[k * n + j];
      EXPECT_NEAR(i == j ? 1.0 : 0.0, s, tolerance) << "n " << n << " at " << i << "," << j;
    }
}

TEST(ColourMatrix, EveryInverseTimesItsSourceIsTheIdentity) {
  // The fixed seed repeats the same matrices on every run, so a failing trial can be reproduced.
  std::mt19937 rng(709);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int trial = 0; trial < 50; ++trial) {
    // Diagonally dominant, so well conditioned.
    float m34[3][4];
    double src[9];
    for (int r = 0; r < 3; ++r) {
      // The diagonal lies between 2 and 4 while the two other coefficients of a row add up to at
      // most 2 in magnitude. The fourth column is random as well, and the inverses must ignore it.
      for (int c = 0; c < 4; ++c) m34[r][c] = u(rng) + (r == c ? 3.0f : 0.0f);
      for (int c = 0; c < 3; ++c) src[r * 3 + c] = m34[r][c];
    }
    float out[3][4];
    double inv[9];
    kqmatrix_inverse(m34, out);
    for (int i = 0; i < 9; ++i) inv[i] = out[i / 3][i % 3];
    ExpectInverse(src, inv, 3, 1e-5);
    kqmatrix_dng_invert3x3(m34, out);
    for (int i = 0; i < 9; ++i) inv[i] = out[i / 3][i % 3];
    ExpectInverse(src, inv, 3, 1e-5);
    // The pseudo-inverse of a square matrix is its inverse, stored transposed.
    kqmatrix_pseudoinverse(m34, out);
    // Entry i = 1, row 0 and column 1 of the inverse, is read from out[1][0].
    for (int i = 0; i < 9; ++i) inv[i] = out[i % 3][i / 3];
    ExpectInverse(src, inv, 3, 1e-5);
    float packed[9], packed_inv[9];
    for (int i = 0; i < 9; ++i) packed[i] = m34[i / 3][i % 3];
    kqmatrix_invert3x3(packed, packed_inv);
    for (int i = 0; i < 9; ++i) inv[i] = packed_inv[i];
    ExpectInverse(src, inv, 3, 1e-5);

    for (int n : {1, 2, 4, 6}) {
      std::vector<float> a(n * n), work(n * n), ainv(n * n);
      std::vector<double> ad(n * n), invd(n * n);
      for (int i = 0; i < n * n; ++i) {
        // The diagonal is at least n, and the n - 1 other entries of a row add up to at most n - 1
        // in magnitude, so the matrix stays invertible at each size.
        a[i] = u(rng) + (i / n == i % n ? float(n) + 1.0f : 0.0f);
        ad[i] = a[i];
      }
      // Rows swapped so that pivoting has work to do.
      if (n > 1)
        for (int c = 0; c < n; ++c) {
          // The large entries of the first two rows now lie off the diagonal. The double copy is
          // swapped too, since it is the source the inverse is checked against.
          std::swap(a[c], a[n + c]);
          std::swap(ad[c], ad[n + c]);
        }
      kqmatrix_find_matrix_inverse(ainv.data(), a.data(), n, work.data());
      for (int i = 0; i < n * n; ++i) invd[i] = ainv[i];
      ExpectInverse(ad.data(), invd.data(), n, 1e-5);
      // The caller supplies the n x n work buffer, and it is expected to hold the identity once
      // the inverse has been found.
      for (int i = 0; i < n * n; ++i) EXPECT_NEAR(i / n == i % n ? 1.0f : 0.0f, work[i], 1e-5f);
    }
  }
}

}  // namespace
