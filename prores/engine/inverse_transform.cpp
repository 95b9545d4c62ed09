/*
 * Turns coefficient blocks into 16-bit samples with a row pass and then a column pass, and picks
 * the full-size routine for the processor. The scalar 8x8 form and the DC shortcut share the
 * constants of Idct8, while reduced sizes sum against a cosine table built on first use. All three
 * end in ToSample, so scaling, clamping and rounding happen once, after the second pass.
 */
#include "prores/engine/inverse_transform.h"

#include <cmath>

#include "platform/cpu.h"
#include "prores/engine/inverse_transform_consts.h"
#include "prores/pixel/rounding_scope.h"

namespace mv::prores {
namespace {

// The clamp is done in float, before rounding, so the narrowing cast gets a value that fits 16
// bits; both limits are exact in single precision.
inline int16_t ToSample(float v, float scale) {
  v *= scale;
  v = v < -32768.0f ? -32768.0f : v;
  v = v > 32767.0f ? 32767.0f : v;
  return static_cast<int16_t>(RoundToInt(v));
}

// A power of two, so scaling adds no rounding of its own: precision 10 gives 0.25, 12 gives 1.
inline float ScaleForPrecision(int precision) { return std::ldexp(1.0f, precision - 12); }

void InverseTransform8x8Reference(const int16_t* levels, const int16_t* weights, int16_t* out, int precision) {
  const auto mul = [](float x, float c) { return x * c; };
  float rows[8][8];
  for (int r = 0; r < 8; ++r) {
    float a[8];
    for (int u = 0; u < 8; ++u) a[u] = static_cast<float>(int32_t{levels[r * 8 + u]} * weights[r * 8 + u]);
    idct::Idct8(a, rows[r], mul);
  }
  const float scale = ScaleForPrecision(precision);
  for (int x = 0; x < 8; ++x) {
    float a[8], col[8];
    for (int v = 0; v < 8; ++v) a[v] = rows[v][x];
    idct::Idct8(a, col, mul);
    for (int y = 0; y < 8; ++y) out[y * 8 + x] = ToSample(col[y], scale);
  }
}

// Basis of the n-point reduced transform: sample x of frequency u is c(u) cos((2x + 1) u pi / 2n), with
// the 8-point normalisation (c(0) = 1/sqrt(8), c(u) = 1/2) so that the samples keep their scale.
struct ReducedBasis {
  float b[4][8][8] = {};  // [log2 of 8 / n][x][u]
  ReducedBasis() {
    for (int shift = 0; shift < 4; ++shift) {
      const int n = 8 >> shift;
      for (int x = 0; x < n; ++x) {
        for (int u = 0; u < n; ++u) {
          const double c = u == 0 ? 1.0 / std::sqrt(8.0) : 0.5;
          b[shift][x][u] = static_cast<float>(c * std::cos((2 * x + 1) * u * M_PI / (2.0 * n)));
        }
      }
    }
  }
};

const ReducedBasis& Basis() {
  static const ReducedBasis basis;
  return basis;
}

}  // namespace

int16_t InverseTransformDcOnly(int16_t level, int16_t weight, int precision) {
  // Every other term of both passes is an exact zero: the row pass gives a0 K4 across row 0, the column
  // pass (a0 K4) K4 everywhere.
  const float a0 = static_cast<float>(int32_t{level} * weight);
  // Multiplying twice by kK4 instead of once by 1/8 repeats the two roundings of the full
  // transform. Level 100 with weight 8 gives 800, then about 100 at precision 12 and 25 at
  // precision 10.
  return ToSample((a0 * idct::kK4) * idct::kK4, ScaleForPrecision(precision));
}

void InverseTransformReduced(const int16_t* levels, const int16_t* weights, int hshift, int vshift, int16_t* out,
                             int precision) {
  const int w = 8 >> hshift, h = 8 >> vshift;
  const auto& bh = Basis().b[hshift];
  const auto& bv = Basis().b[vshift];
  float rows[8][8];
  for (int r = 0; r < h; ++r) {
    float a[8];
    // Levels are packed w to a row while weights keep their stride of 8: with hshift 1, row 1
    // reads levels from 4 and weights from 8.
    for (int u = 0; u < w; ++u) a[u] = static_cast<float>(int32_t{levels[r * w + u]} * weights[r * 8 + u]);
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int u = 0; u < w; ++u) sum += a[u] * bh[x][u];
      rows[r][x] = sum;
    }
  }
  const float scale = ScaleForPrecision(precision);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      float sum = 0.0f;
      for (int v = 0; v < h; ++v) sum += rows[v][x] * bv[y][v];
      out[y * w + x] = ToSample(sum, scale);
    }
  }
}

InverseTransformDsp BuildInverseTransformDsp(uint32_t cpuFlags) {
  InverseTransformDsp dsp;
  dsp.full = InverseTransform8x8Reference;
  if (cpuFlags & kMvCpuSSE2) InitInverseTransformSse2(&dsp);
  // Runs after the SSE2 line so that the wider form replaces it when both flags are set.
  if (cpuFlags & kMvCpuAVX2) InitInverseTransformAvx2(&dsp);
  return dsp;
}

const InverseTransformDsp& ActiveInverseTransformDsp() {
  static const InverseTransformDsp dsp = BuildInverseTransformDsp(mvCpuFlags());
  return dsp;
}

}  // namespace mv::prores
