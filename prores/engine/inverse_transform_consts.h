// Constants of the 8-point inverse DCT shared by its forms: the orthonormal basis c(u) cos((2x+1)u pi/16)
// with c(0) = 1/sqrt(8), c(u) = 1/2, split into an even and an odd half.
#pragma once

namespace mv::prores::idct {

inline constexpr float kK4 = 3.535533906e-01f;  // 1/sqrt(8): the DC and the u = 4 terms
inline constexpr float kC2 = 4.619397663e-01f;  // cos(2 pi/16) / 2
inline constexpr float kC6 = 1.913417162e-01f;  // cos(6 pi/16) / 2
// Odd half: O[n] = (a1 M[n][0] + a3 M[n][1]) + (a5 M[n][2] + a7 M[n][3]).
inline constexpr float kOdd[4][4] = {
    {4.903926402e-01f, 4.157348062e-01f, 2.777851165e-01f, 9.754516101e-02f},
    {4.157348062e-01f, -9.754516101e-02f, -4.903926402e-01f, -2.777851165e-01f},
    {2.777851165e-01f, -4.903926402e-01f, 9.754516101e-02f, 4.157348062e-01f},
    {9.754516101e-02f, -2.777851165e-01f, 4.157348062e-01f, -4.903926402e-01f},
};

// One 8-point inverse transform in the order every form follows; T is float or a vector of floats with
// the usual operators, and Mul(x, constant) multiplies.
template <typename T, typename Mul>
inline void Idct8(const T a[8], T out[8], Mul mul) {
  const T t0 = mul(a[0] + a[4], kK4);
  const T t1 = mul(a[0] - a[4], kK4);
  const T u0 = mul(a[2], kC2) + mul(a[6], kC6);
  const T u1 = mul(a[2], kC6) - mul(a[6], kC2);
  const T e[4] = {t0 + u0, t1 + u1, t1 - u1, t0 - u0};
  for (int n = 0; n < 4; ++n) {
    const T o = (mul(a[1], kOdd[n][0]) + mul(a[3], kOdd[n][1])) + (mul(a[5], kOdd[n][2]) + mul(a[7], kOdd[n][3]));
    out[n] = e[n] + o;
    out[7 - n] = e[n] - o;
  }
}

}  // namespace mv::prores::idct
