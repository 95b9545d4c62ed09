// The interior rows of the CFA-to-RGB conversion, compiled once per instruction set (the including file
// names the namespace): plain loops that the compiler vectorises.
#include <algorithm>
#include <cstdint>

#include "platform/ipp/cfa_rows.h"

namespace MV_CFA_ISA {
namespace {

// Rounded means in 16 bits (so that vectors hold 16 lanes): of two samples, and of four from their two
// floor pair means and the pairs' dropped halves.
inline uint16_t Floor2(uint16_t a, uint16_t b) { return static_cast<uint16_t>((a & b) + ((a ^ b) >> 1)); }
inline uint16_t Round2(uint16_t a, uint16_t b) { return static_cast<uint16_t>((a | b) - ((a ^ b) >> 1)); }
inline uint16_t Round4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t p = Floor2(a, b), q = Floor2(c, d);
  const uint16_t both_odd = static_cast<uint16_t>((a ^ b) & (c ^ d) & 1);
  return static_cast<uint16_t>(Round2(p, q) + (both_odd & ~(p ^ q) & 1));
}

// Components of a site of colour kSite whose row neighbours have colour kAcross.
template <int kSite, int kAcross>
inline void Site(uint16_t own, uint16_t horiz, uint16_t vert, uint16_t green, uint16_t diag, uint16_t* out) {
  if constexpr (kSite == 1) {
    out[1] = own, out[kAcross] = horiz, out[2 - kAcross] = vert;
  } else {
    out[kSite] = own, out[1] = green, out[2 - kSite] = diag;
  }
}

// Columns 1 .. width - 2 of an interior row whose even columns have colour kEven, odd ones kOdd.
template <typename T, int kEven, int kOdd>
void InteriorRow(T* __restrict out, const T* __restrict up, const T* __restrict mid, const T* __restrict down, int w) {
  for (int col = 1; col < w - 1; ++col) {
    const uint16_t n = up[col], s = down[col], we = mid[col - 1], e = mid[col + 1];
    const uint16_t horiz = Round2(we, e), vert = Round2(n, s);
    // |n - s| and |w - e| in 16 bits: one of the two saturating differences is 0.
    const uint16_t dv = static_cast<uint16_t>((n > s ? n - s : 0) | (s > n ? s - n : 0));
    const uint16_t dh = static_cast<uint16_t>((we > e ? we - e : 0) | (e > we ? e - we : 0));
    // Green across the smaller gradient: the horizontal pair unless the row varies more than the column.
    const uint16_t take_horiz = static_cast<uint16_t>(0 - (dv >= dh));
    const uint16_t green = static_cast<uint16_t>((horiz & take_horiz) | (vert & ~take_horiz));
    const uint16_t diag = Round4(up[col - 1], up[col + 1], down[col - 1], down[col + 1]);
    uint16_t even[3], odd[3];
    Site<kEven, kOdd>(mid[col], horiz, vert, green, diag, even);
    Site<kOdd, kEven>(mid[col], horiz, vert, green, diag, odd);
    const uint16_t is_odd = static_cast<uint16_t>(-(col & 1));
    for (int k = 0; k < 3; ++k) out[3 * col + k] = static_cast<T>((odd[k] & is_odd) | (even[k] & ~is_odd));
  }
}

template <typename T>
void Rows(T* out, const T* up, const T* mid, const T* down, int w, int even, int odd) {
  if (even == 0) InteriorRow<T, 0, 1>(out, up, mid, down, w);
  else if (even == 2) InteriorRow<T, 2, 1>(out, up, mid, down, w);
  else if (odd == 0) InteriorRow<T, 1, 0>(out, up, mid, down, w);
  else InteriorRow<T, 1, 2>(out, up, mid, down, w);
}

}  // namespace

void CfaInteriorRow16(uint16_t* out, const uint16_t* up, const uint16_t* mid, const uint16_t* down, int w, int even,
                      int odd) {
  Rows(out, up, mid, down, w, even, odd);
}
void CfaInteriorRow8(uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int w, int even,
                     int odd) {
  Rows(out, up, mid, down, w, even, odd);
}

}  // namespace MV_CFA_ISA
