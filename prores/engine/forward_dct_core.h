// The AP-922 forward 8x8 DCT on 16-bit lanes, as the engine's transform and the legacy transform share it:
// the column pass (saturating 16-bit adds, multiply-high by the 16-bit forms of cos(pi/4) and the tangents
// of pi/16, 2pi/16 and 3pi/16) and the row pass's four-term dot products against a row table W[0..31].
// The two transforms differ only in their row tables, rounders and final shift.
#pragma once
#include <algorithm>
#include <cstdint>

namespace mv::prores::ap922 {

inline int16_t Adds(int16_t a, int16_t b) { return static_cast<int16_t>(std::clamp(a + b, -32768, 32767)); }
inline int16_t Subs(int16_t a, int16_t b) { return static_cast<int16_t>(std::clamp(a - b, -32768, 32767)); }
inline int16_t Shl1(int16_t a) { return static_cast<int16_t>(static_cast<uint16_t>(a) << 1); }
inline int16_t Mulhi(int16_t a, int16_t c) { return static_cast<int16_t>((static_cast<int32_t>(a) * c) >> 16); }

// Row output k takes W[i], W[i + 1] on its first two inputs and W[j], W[j + 1] on the last two, with
// {i, j} = kRowPairIndex[k]; even outputs take the sums s0..s3, odd ones the differences d0..d3.
inline constexpr int kRowPairIndex[8][2] = {{0, 8}, {2, 10}, {12, 4}, {14, 6}, {16, 24}, {18, 26}, {28, 20}, {30, 22}};

// Columns of `in` (row-major) into y[row][column].
inline void ColumnPass(const int16_t* in, int16_t y[8][8]) {
  for (int c = 0; c < 8; ++c) {
    int16_t x[8];
    for (int r = 0; r < 8; ++r) x[r] = in[r * 8 + c];
    const int16_t p07 = Adds(x[0], x[7]), m07 = Subs(x[0], x[7]);
    const int16_t p16 = Adds(x[1], x[6]), m16 = Shl1(Subs(x[1], x[6]));
    const int16_t p25 = Adds(x[2], x[5]), m25 = Shl1(Subs(x[2], x[5]));
    const int16_t p34 = Adds(x[3], x[4]), m34 = Subs(x[3], x[4]);
    const int16_t e0 = Adds(p07, p34), e3 = Subs(p07, p34);
    const int16_t e1 = Adds(p25, p16), e2 = Subs(p16, p25);
    const int16_t a = Mulhi(Adds(m25, m16), 23170), b = Mulhi(Subs(m16, m25), 23170);
    const int16_t c1 = Adds(a, m07), c2 = Subs(m07, a);
    const int16_t d1 = Adds(b, m34), d2 = Subs(m34, b);
    y[0][c] = Adds(e1, e0);
    y[4][c] = Subs(e0, e1);
    y[2][c] = Adds(Mulhi(e2, 27146), e3);
    y[6][c] = Subs(Mulhi(e3, 27146), e2);
    y[1][c] = Adds(Mulhi(d1, 13036), c1);
    y[7][c] = Subs(Mulhi(c1, 13036), d1);
    y[3][c] = Subs(c2, Adds(Mulhi(d2, -21746), d2));
    y[5][c] = Adds(Adds(Mulhi(c2, -21746), c2), d2);
  }
}

// Sums and differences of a row's mirrored elements: s[k] = v[k] + v[7 - k], d[k] = v[k] - v[7 - k].
inline void RowButterfly(const int16_t* v, int16_t s[4], int16_t d[4]) {
  for (int k = 0; k < 4; ++k) {
    s[k] = Adds(v[k], v[7 - k]);
    d[k] = Subs(v[k], v[7 - k]);
  }
}

// Output k of a row: a dot product with the wrapping 32-bit sums of the vector forms, plus the rounder,
// shifted right by `Shift` and saturated to 16 bits.
template <int Shift>
inline int16_t RowOutput(const int16_t* w, int k, const int16_t* s, const int16_t* d, int32_t rounder) {
  const int16_t* a = (k & 1) ? d : s;
  const int i = kRowPairIndex[k][0], j = kRowPairIndex[k][1];
  uint32_t sum = static_cast<uint32_t>(w[i] * a[0] + w[i + 1] * a[1]) + static_cast<uint32_t>(w[j] * a[2] + w[j + 1] * a[3]);
  sum += static_cast<uint32_t>(rounder);
  return static_cast<int16_t>(std::clamp(static_cast<int32_t>(sum) >> Shift, -32768, 32767));
}

}  // namespace mv::prores::ap922
