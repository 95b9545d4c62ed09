/*
 * Holds the 8x8 forward and inverse DCT, the quantisers and dequantisers, and the choice of their
 * implementations by processor. The public functions call through a table that GetMpgTransformDsp
 * fills once, with the portable C versions as the base and SIMD versions laid over them.
 * Dequantisation has a single version and ends with mismatch control. Blocks are 64 values in row
 * order, and strides are in bytes even where the samples are 16 bits wide.
 */
#include "codecs/mpeg2/engine/transform.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "platform/cpu.h"

namespace mv::mpeg2 {

// The butterfly passes leave each coefficient multiplied by a known factor, and this table removes
// it in 15-bit fixed point. Entry 0 is 32768 / 8 = 4096, so a flat block of 100 sums to 6400 and
// comes out as 6400 * 4096 / 32768 = 800.
const int32_t* FdctPostScale() {
  static const struct Table {
    int32_t v[64];
    Table() {
      static const double a[8] = {1.0, 1.387039845, 1.306562965, 1.175875602, 1.0, 0.785694958, 0.5411961, 0.275899379};
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) v[r * 8 + c] = static_cast<int32_t>(std::floor(32768.0 / (8.0 * a[r] * a[c]) + 0.5));
      }
    }
  } table;
  return table.v;
}

namespace {

// 16-bit wrapping arithmetic of the forward transform.
inline int16_t W16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
// Multiplies by c / 32768, rounded; 23170 stands for about 0.7071.
inline int16_t Mr(int16_t x, int32_t c) { return W16((x * c + 16384) >> 15); }

// One 1-D pass over 8 values d[0], d[step], ..., in place.
void FdctPass(int16_t* d, int step) {
  // All eight inputs are read before any output is written, which is what allows the pass to work
  // in place.
  const int16_t d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step], d4 = d[4 * step], d5 = d[5 * step],
                d6 = d[6 * step], d7 = d[7 * step];
  const int16_t t0 = W16(d0 + d7), t7 = W16(d0 - d7), t1 = W16(d1 + d6), t6 = W16(d1 - d6);
  const int16_t t2 = W16(d2 + d5), t5 = W16(d2 - d5), t3 = W16(d3 + d4), t4 = W16(d3 - d4);
  const int16_t e10 = W16(t0 + t3), e13 = W16(t0 - t3), e11 = W16(t1 + t2), e12 = W16(t1 - t2);
  const int16_t z1 = Mr(W16(e12 + e13), 23170);
  const int16_t o10 = W16(t4 + t5), o11 = W16(t5 + t6), o12 = W16(t6 + t7);
  const int16_t z5 = Mr(W16(o10 - o12), 12540);
  const int16_t z2 = W16(Mr(o10, 17734) + z5);
  // The factor here is about 1.3066, too large for a signed 16-bit fraction, so the whole part is
  // added as o12 itself and only 0.3066 (10045) is multiplied.
  const int16_t z4 = W16(o12 + Mr(o12, 10045) + z5);
  const int16_t z3 = Mr(o11, 23170);
  const int16_t z11 = W16(t7 + z3), z13 = W16(t7 - z3);
  d[0] = W16(e10 + e11);
  d[4 * step] = W16(e10 - e11);
  d[2 * step] = W16(e13 + z1);
  d[6 * step] = W16(e13 - z1);
  d[5 * step] = W16(z13 + z2);
  d[3 * step] = W16(z13 - z2);
  d[1 * step] = W16(z11 + z4);
  d[7 * step] = W16(z11 - z4);
}

// The order of the passes matters to the exact result, since each rounds its products to 16 bits.
void FdctCore(int16_t* b) {
  for (int c = 0; c < 8; ++c) FdctPass(b + c, 8);  // vertical
  for (int r = 0; r < 8; ++r) FdctPass(b + 8 * r, 1);  // horizontal
  const int32_t* scale = FdctPostScale();
  for (int k = 0; k < 64; ++k) b[k] = W16((b[k] * scale[k] + 16384) >> 15);
}

// 32-bit wrapping arithmetic of the inverse transform.
inline int32_t A(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t S(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mu(int32_t a, int32_t c) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(c)); }

// Row pass: 8 values in, 8 truncated 16-bit values out.
void IdctRow(const int32_t* b, int32_t* o) {
  // The 128 is half of the final shift by 8, so the outputs are rounded. The row pass leaves
  // values 8 times too large for precision: a lone DC of 800 gives 800 * 2048 / 256 = 6400 in
  // every place.
  int32_t x0 = A(Mu(b[0], 2048), 128), x1 = Mu(b[4], 2048);
  int32_t x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  int32_t x8 = Mu(A(x4, x5), 565);
  // Each rotation shares one product to save a multiplication: 565 * (x4 + x5) + 2276 * x4 equals
  // 2841 * x4 + 565 * x5.
  x4 = A(x8, Mu(x4, 2276));
  x5 = S(x8, Mu(x5, 3406));
  x8 = Mu(A(x6, x7), 2408);
  x6 = S(x8, Mu(x6, 799));
  x7 = S(x8, Mu(x7, 4017));
  x8 = A(x0, x1);
  x0 = S(x0, x1);
  x1 = Mu(A(x3, x2), 1108);
  x2 = S(x1, Mu(x2, 3784));
  x3 = A(x1, Mu(x3, 1568));
  x1 = A(x4, x6);
  x4 = S(x4, x6);
  x6 = A(x5, x7);
  x5 = S(x5, x7);
  x7 = A(x8, x3);
  x8 = S(x8, x3);
  x3 = A(x0, x2);
  x0 = S(x0, x2);
  // 181 / 256 approximates 0.7071, rounded by the 128.
  x2 = A(Mu(A(x4, x5), 181), 128) >> 8;
  x4 = A(Mu(S(x4, x5), 181), 128) >> 8;
  const int32_t r[8] = {A(x7, x1), A(x3, x2), A(x0, x4), A(x8, x6), S(x8, x6), S(x0, x4), S(x3, x2), S(x7, x1)};
  for (int i = 0; i < 8; ++i) o[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r[i] >> 8)));
}

// Column pass: 8 values in, 8 values clipped to -256..255 out.
void IdctColumn(const int32_t* b, int32_t* o) {
  // Here 8192 rounds the final shift by 14. The even terms are scaled by 256 rather than 2048, so
  // the rotations below drop 3 bits (add 4, shift by 3) to match. A DC column of 6400 gives 6400 *
  // 256 / 16384 = 100.
  int32_t x0 = A(Mu(b[0], 256), 8192), x1 = Mu(b[4], 256);
  int32_t x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  int32_t x8 = A(Mu(A(x4, x5), 565), 4);
  x4 = A(x8, Mu(x4, 2276)) >> 3;
  x5 = S(x8, Mu(x5, 3406)) >> 3;
  x8 = A(Mu(A(x6, x7), 2408), 4);
  x6 = S(x8, Mu(x6, 799)) >> 3;
  x7 = S(x8, Mu(x7, 4017)) >> 3;
  x8 = A(x0, x1);
  x0 = S(x0, x1);
  x1 = A(Mu(A(x3, x2), 1108), 4);
  x2 = S(x1, Mu(x2, 3784)) >> 3;
  x3 = A(x1, Mu(x3, 1568)) >> 3;
  x1 = A(x4, x6);
  x4 = S(x4, x6);
  x6 = A(x5, x7);
  x5 = S(x5, x7);
  x7 = A(x8, x3);
  x8 = S(x8, x3);
  x3 = A(x0, x2);
  x0 = S(x0, x2);
  x2 = A(Mu(A(x4, x5), 181), 128) >> 8;
  x4 = A(Mu(S(x4, x5), 181), 128) >> 8;
  const int32_t r[8] = {A(x7, x1), A(x3, x2), A(x0, x4), A(x8, x6), S(x8, x6), S(x0, x4), S(x3, x2), S(x7, x1)};
  for (int i = 0; i < 8; ++i) o[i] = std::clamp(r[i] >> 14, -256, 255);
}

// Rows must come first: the two passes scale differently, and only the column pass removes the
// extra factor and clips.
void InverseDct(const int16_t* block, int32_t* out) {
  int32_t rows[64];
  for (int r = 0; r < 8; ++r) {
    int32_t in[8];
    for (int c = 0; c < 8; ++c) in[c] = block[8 * r + c];
    IdctRow(in, rows + 8 * r);
  }
  for (int c = 0; c < 8; ++c) {
    int32_t in[8], o[8];
    for (int r = 0; r < 8; ++r) in[r] = rows[8 * r + c];
    IdctColumn(in, o);
    for (int r = 0; r < 8; ++r) out[8 * r + c] = o[r];
  }
}

// The cast drops the fraction toward zero, so a caller that wants rounding adds it beforehand. The
// limits are symmetric, and -2048 is never produced.
int16_t SaturateLevel(double x) {
  return static_cast<int16_t>(std::clamp(static_cast<int64_t>(x), static_cast<int64_t>(-2047), static_cast<int64_t>(2047)));
}

// Makes the sum of the coefficients odd, as MPEG-2 requires of encoder and decoder alike, by
// moving the last one by 1 when the sum is even: 4 becomes 5, and 5 becomes 4. The result stays
// within -2048..2047, because 2047 is odd and goes down while -2048 goes up.
void MismatchControl(int16_t* block) {
  int32_t sum = 0;
  for (int k = 0; k < 64; ++k) sum += block[k];
  if ((sum & 1) == 0) block[63] = static_cast<int16_t>((block[63] & 1) ? block[63] - 1 : block[63] + 1);
}

}  // namespace

void ForwardDctPixelsC(const uint8_t* source, int32_t strideBytes, int16_t* out) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[8 * r + c] = source[static_cast<ptrdiff_t>(r) * strideBytes + c];
  }
  FdctCore(out);
}

void ForwardDctResidualC(const int16_t* source, int32_t strideBytes, int16_t* out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  for (int r = 0; r < 8; ++r) std::memcpy(out + 8 * r, bytes + static_cast<ptrdiff_t>(r) * strideBytes, 16);
  FdctCore(out);
}

void IdctToPixelsC(const int16_t* block, uint8_t* destination, int32_t strideBytes) {
  int32_t v[64];
  InverseDct(block, v);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      destination[static_cast<ptrdiff_t>(r) * strideBytes + c] = static_cast<uint8_t>(std::clamp(v[8 * r + c], 0, 255));
    }
  }
}

// The signed range is kept, unlike in IdctToPixelsC, because a residual is still to be added to a
// prediction.
void IdctToResidualC(const int16_t* block, int16_t* destination, int32_t strideBytes) {
  int32_t v[64];
  InverseDct(block, v);
  auto* bytes = reinterpret_cast<uint8_t*>(destination);
  for (int r = 0; r < 8; ++r) {
    int16_t row[8];
    for (int c = 0; c < 8; ++c) row[c] = static_cast<int16_t>(v[8 * r + c]);
    std::memcpy(bytes + static_cast<ptrdiff_t>(r) * strideBytes, row, sizeof row);
  }
}

void QuantiseIntraC(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  const double step = 16.0 / quantiserScale;
  uint32_t count = 0;
  for (int k = 1; k < 64; ++k) {
    const double w = reciprocals ? static_cast<double>(reciprocals[k]) : 0.0625;
    const double x = static_cast<double>(block[k]) * step * w;
    block[k] = SaturateLevel(x < 0 ? x - 0.5 : x + 0.5);
    count += block[k] != 0;
  }
  *nonZero = count;
}

// No rounding term is added, which widens the zone that quantises to 0: at scale 8 with flat
// weights, 100 gives 12 and 15 gives 1, but 7 gives 0. The DC is treated like the rest.
void QuantiseInterC(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  const double step = 16.0 / quantiserScale;
  uint32_t count = 0;
  for (int k = 0; k < 64; ++k) {
    const double w = reciprocals ? static_cast<double>(reciprocals[k]) : 0.0625;
    block[k] = SaturateLevel(static_cast<double>(block[k]) * step * w);
    count += block[k] != 0;
  }
  *nonZero = count;
}

int QuantiseIntra(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  GetMpgTransformDsp().quantiseIntra(block, quantiserScale, reciprocals, nonZero);
  return 0;
}

int QuantiseInter(int16_t* block, int32_t quantiserScale, const float* reciprocals, uint32_t* nonZero) {
  GetMpgTransformDsp().quantiseInter(block, quantiserScale, reciprocals, nonZero);
  return 0;
}

// Index 0 is not scaled here but does enter the mismatch sum, so it must already hold its
// reconstructed value.
int DequantiseIntra(int16_t* block, uint32_t quantiserScale, const int16_t* weights) {
  const int32_t q = static_cast<int32_t>(quantiserScale);
  for (int k = 1; k < 64; ++k) {
    const int32_t v = (block[k] * weights[k] * q) / 16;
    block[k] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
  }
  MismatchControl(block);
  return 0;
}

int DequantiseInter(int16_t* block, uint32_t quantiserScale, const int16_t* weights) {
  const int32_t q = static_cast<int32_t>(quantiserScale);
  for (int k = 0; k < 64; ++k) {
    const int32_t l = block[k];
    // Zero has to be skipped, as the sign term below would turn it into a negative coefficient. A
    // level of 12 at scale 8 and weight 16 gives 25 * 16 * 8 / 32 = 100.
    if (l == 0) continue;
    const int32_t v = ((2 * l + (l > 0 ? 1 : -1)) * weights[k] * q) / 32;
    block[k] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
  }
  MismatchControl(block);
  return 0;
}

// Later blocks override earlier ones, so they must stay in rising order of instruction set. An
// entry that a block does not set keeps the earlier choice; the inverse transforms, for instance,
// stay at SSE2 even with AVX2.
void InitMpgTransformDsp(MpgTransformDsp* dsp, uint32_t cpuFlags) {
  dsp->forwardDctPixels = ForwardDctPixelsC;
  dsp->forwardDctResidual = ForwardDctResidualC;
  dsp->idctToPixels = IdctToPixelsC;
  dsp->idctToResidual = IdctToResidualC;
  dsp->quantiseIntra = QuantiseIntraC;
  dsp->quantiseInter = QuantiseInterC;
  if (cpuFlags & kMvCpuSSE2) {
    dsp->quantiseIntra = QuantiseIntraSse2;
    dsp->quantiseInter = QuantiseInterSse2;
    dsp->forwardDctPixels = ForwardDctPixelsSse2;
    dsp->forwardDctResidual = ForwardDctResidualSse2;
    dsp->idctToPixels = IdctToPixelsSse2;
    dsp->idctToResidual = IdctToResidualSse2;
  }
  if (cpuFlags & kMvCpuSSSE3) {
    dsp->forwardDctPixels = ForwardDctPixelsSsse3;
    dsp->forwardDctResidual = ForwardDctResidualSsse3;
  }
  if (cpuFlags & kMvCpuAVX2) {
    dsp->quantiseIntra = QuantiseIntraAvx2;
    dsp->quantiseInter = QuantiseInterAvx2;
  }
}

const MpgTransformDsp& GetMpgTransformDsp() {
  // Initialisation of a local static is thread-safe, so threads that arrive together on first use
  // wait for one complete table.
  static const MpgTransformDsp dsp = [] {
    MpgTransformDsp d;
    InitMpgTransformDsp(&d, mvCpuFlags());
    return d;
  }();
  return dsp;
}

int ForwardDctPixels(const uint8_t* source, int32_t strideBytes, int16_t* out) {
  GetMpgTransformDsp().forwardDctPixels(source, strideBytes, out);
  return 0;
}
int ForwardDctResidual(const int16_t* source, int32_t strideBytes, int16_t* out) {
  GetMpgTransformDsp().forwardDctResidual(source, strideBytes, out);
  return 0;
}
int IdctToPixels(const int16_t* block, uint8_t* destination, int32_t strideBytes) {
  GetMpgTransformDsp().idctToPixels(block, destination, strideBytes);
  return 0;
}
// The stride is in bytes: tightly packed rows of eight 16-bit values need 16, not 8.
int IdctToResidual(const int16_t* block, int16_t* destination, int32_t strideBytes) {
  GetMpgTransformDsp().idctToResidual(block, destination, strideBytes);
  return 0;
}

}  // namespace mv::mpeg2
