// Tone curves. The record's points, with the fixed ends (0, 0) and (65535, 65535), are the knots of a natural
// cubic spline (zero second derivative at both ends); the curve is tabulated once so that applying it costs
// one lookup a sample.
#define MIROVANE_BUILDING_LIBRARY
#include <cmath>
#include <cstring>
#include <vector>

#include "mirovane/colour.h"

namespace {

struct Spline {
  std::vector<double> x, y, b, c, d;

  // Fits through the knots (x strictly increasing).
  void Fit() {
    const size_t m = x.size();
    b.assign(m, 0.0);
    c.assign(m, 0.0);
    d.assign(m, 0.0);
    // The tridiagonal system for the quadratic coefficients; first and last rows are 2c = 0.
    std::vector<double> lower(m, 0.0), diag(m, 2.0), upper(m, 0.0), rhs(m, 0.0);
    for (size_t k = 1; k + 1 < m; ++k) {
      lower[k] = (x[k] - x[k - 1]) / 3.0;
      diag[k] = 2.0 * (x[k + 1] - x[k - 1]) / 3.0;
      upper[k] = (x[k + 1] - x[k]) / 3.0;
      rhs[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]) - (y[k] - y[k - 1]) / (x[k] - x[k - 1]);
    }
    // LU decomposition of the band without pivoting, then forward and back substitution.
    for (size_t k = 1; k < m; ++k) {
      const double l = lower[k] / diag[k - 1];
      diag[k] -= l * upper[k - 1];
      rhs[k] -= l * rhs[k - 1];
    }
    c[m - 1] = rhs[m - 1] / diag[m - 1];
    for (size_t k = m - 1; k-- > 0;) c[k] = (rhs[k] - upper[k] * c[k + 1]) / diag[k];
    for (size_t k = 0; k + 1 < m; ++k) {
      const double h = x[k + 1] - x[k];
      d[k] = (c[k + 1] - c[k]) / (3.0 * h);
      b[k] = (y[k + 1] - y[k]) / h - (2.0 * c[k] + c[k + 1]) * h / 3.0;
    }
    const double h = x[m - 1] - x[m - 2];
    d[m - 1] = 0.0;
    b[m - 1] = 3.0 * d[m - 2] * h * h + 2.0 * c[m - 2] * h + b[m - 2];
  }

  double Eval(double t) const {
    const size_t m = x.size();
    // The first knot at or after t.
    size_t lo = 0, hi = m;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (x[mid] < t)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (t < x[0]) {
      const double h = t - x[0];
      return (c[0] * h + b[0]) * h + y[0];
    }
    if (t > x[m - 1]) {
      const double h = t - x[m - 1];
      return (c[m - 1] * h + b[m - 1]) * h + y[m - 1];
    }
    const size_t k = lo > 0 ? lo - 1 : 0;
    const double h = t - x[k];
    return ((d[k] * h + c[k]) * h + b[k]) * h + y[k];
  }
};

enum class Built { kNone, kSpline, kRefused };

// Builds the spline from the record: kNone for a count of 0, kRefused for a negative count or points that
// are not strictly increasing inside (0, 1) (the spline would divide by a zero knot spacing).
Built BuildSpline(const uint32_t* record, Spline* spline) {
  int32_t n;
  std::memcpy(&n, record + MV_TONECURVE_COUNT_WORD, sizeof n);
  if (n == 0) return Built::kNone;
  if (n < 0) return Built::kRefused;
  spline->x.assign(1, 0.0);
  spline->y.assign(1, 0.0);
  float previous = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    float px, py;
    std::memcpy(&px, record + MV_TONECURVE_COUNT_WORD + 1 + 2 * i, sizeof px);
    std::memcpy(&py, record + MV_TONECURVE_COUNT_WORD + 2 + 2 * i, sizeof py);
    if (!(px > previous && px < 1.0f) || !std::isfinite(py)) return Built::kRefused;
    previous = px;
    spline->x.push_back(65535.0 * double(px));
    spline->y.push_back(65535.0 * double(py));
  }
  spline->x.push_back(65535.0);
  spline->y.push_back(65535.0);
  spline->Fit();
  return Built::kSpline;
}

// Truncation toward zero to 32 bits, low 16 bits kept (a curve that leaves the range wraps); values beyond
// the 32-bit range saturate first.
uint16_t Wrap16(double v) {
  if (!(v > -2147483648.0)) v = -2147483648.0;
  if (v > 2147483647.0) v = 2147483647.0;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

}  // namespace

extern "C" {

MV_EXPORT uint32_t TonecurveInit(uint16_t* table, const uint32_t* record) {
  Spline spline;
  const Built built = BuildSpline(record, &spline);
  if (built != Built::kSpline) return built == Built::kNone ? 0 : 0xFFFFFFFFu;
  for (uint32_t t = 0; t < 65536; ++t) table[t] = Wrap16(spline.Eval(double(t)));
  return 0;
}

MV_EXPORT uint32_t TonecurveInitFloat(float* table, const uint32_t* record) {
  Spline spline;
  const Built built = BuildSpline(record, &spline);
  if (built != Built::kSpline) return built == Built::kNone ? 0 : 0xFFFFFFFFu;
  for (uint32_t t = 0; t < 65536; ++t) table[t] = static_cast<float>(spline.Eval(double(t)));
  return 0;
}

MV_EXPORT uint32_t TonecurveEval(uint16_t* pixels, const uint16_t* table, uint32_t width, uint32_t height) {
  const int32_t signed_height = static_cast<int32_t>(height);
  const uint64_t rows = signed_height < 0 ? uint64_t(-int64_t(signed_height)) : uint64_t(signed_height);
  const uint64_t samples = uint64_t(width) * rows * 3;
  for (uint64_t i = 0; i < samples; ++i) pixels[i] = table[pixels[i]];
  return 0;
}

}  // extern "C"
