/*
 * Converts between packed 8-bit or v210 rows and planes of 32-bit samples. The entry points check
 * their arguments, then pass one line at a time to a row kernel, with Row stepping the planes by
 * their byte stride. The 8-bit paths call the SSE2 kernels, which hand the pixels left after their
 * last full vector step back to the Ref loops here, so the two must give the same results. The
 * v210 paths use scalar templates, picked by depth before the line loop. No state is kept between
 * calls.
 */
#include "platform/pixconv/planar32.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/pixconv/pixconv.h"

namespace pixconv {

void UyvyRowToPlanes32Ref(const uint8_t* src, int w, int shift, int32_t* y, int32_t* cb, int32_t* cr) {
  // Each step takes one 4-byte pair. An odd w still reads the first three bytes of its last pair,
  // but writes no second luma: w 5 gives y[0..4] and cb[0..2].
  for (int x = 0; x < w; x += 2) {
    const uint8_t* p = src + 2 * x;
    cb[x / 2] = int32_t(p[0]) << shift;
    y[x] = int32_t(p[1]) << shift;
    cr[x / 2] = int32_t(p[2]) << shift;
    if (x + 1 < w) y[x + 1] = int32_t(p[3]) << shift;
  }
}

void Planes32ToUyvyRowRef(const int32_t* y, const int32_t* cb, const int32_t* cr, int w, int shift, uint8_t* dst) {
  for (int x = 0; x < w; x += 2) {
    uint8_t* p = dst + 2 * x;
    p[0] = Down8(cb[x / 2], shift);
    p[1] = Down8(y[x], shift);
    p[2] = Down8(cr[x / 2], shift);
    // With w 5 the last pair would need y[5], which lies past the samples of the row, so y[4] is
    // used again and the pair's fourth byte is still written.
    p[3] = Down8(y[x + 1 < w ? x + 1 : x], shift);
  }
}

void Planes32ToBgraRowRef(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a, int w, int shift,
                          uint8_t* dst) {
  for (int x = 0; x < w; ++x) {
    dst[4 * x + 0] = Down8(b[x], shift);
    dst[4 * x + 1] = Down8(g[x], shift);
    dst[4 * x + 2] = Down8(r[x], shift);
    dst[4 * x + 3] = Down8(a[x], shift);
  }
}

}  // namespace pixconv

namespace {

// The entry points rely on this set: depth - 8 must be a valid shift count, and the v210 choices
// take the 12-bit template for whatever is neither 8 nor 10.
bool DepthOk(int depth) { return depth == 8 || depth == 10 || depth == 12; }

// Strides count bytes while T is a 32-bit sample, so the step is made on a byte pointer of the
// same constness. The product is formed in 64 bits, as stride times line can exceed an int on tall
// pictures.
template <typename T>
T* Row(T* base, int stride, int line) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + int64_t(stride) * line);
}

// 10-bit v210 sample to the plane depth, and back.
inline int32_t From10(uint32_t v, int depth) {
  // Going up is an exact shift: 1019 becomes 4076 at depth 12. Going down to 8 bits rounds, and
  // needs the upper limit because 1022 and 1023 would round to 256.
  return depth >= 10 ? int32_t(v << (depth - 10)) : int32_t((v + 2) >> 2 > 255 ? 255 : (v + 2) >> 2);
}
inline uint32_t To10(int32_t v, int depth) {
  // At depth 12 this adds 2 and shifts by 2, so 4074 gives 1019; at depth 8 it shifts up, so 235
  // gives 940. The rounding sum is unsigned so that a huge sample wraps instead of overflowing a
  // signed int.
  int32_t s = depth > 10 ? int32_t(uint32_t(v) + (1u << (depth - 11))) >> (depth - 10)
                         : depth < 10 ? int32_t(uint32_t(v) << (10 - depth)) : v;
  // The limits also keep the result within 10 bits, which lets the callers OR three samples into a
  // word without masking them.
  return uint32_t(s < 4 ? 4 : s > 1019 ? 1019 : s);
}

// One stride serves all three planes, and the chroma planes are held to the luma row length too,
// though their samples fill only half of it. Comparing in 64 bits keeps width * 4 from
// overflowing, and a negative plane stride is refused.
bool PlanesOk(const void* a, const void* b, const void* c, int width, int height, int plane_stride, int reserved,
              int depth) {
  return a && b && c && width > 0 && height > 0 && reserved == 0 && DepthOk(depth) &&
         int64_t(plane_stride) >= int64_t(width) * 4;
}

}  // namespace

int kq_ycbcr32_uyvy_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride) {
  // PlanesOk comes before the stride test, so the row size is only asked for once width is known
  // to be positive.
  if (!src || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      src_stride < PixconvRowBytes422_8(width))
    return -1;
  for (int line = 0; line < height; ++line)
    pixconv::UyvyRowToPlanes32Sse2(src + int64_t(src_stride) * line, width, depth - 8, Row(y, plane_stride, line),
                                   Row(cb, plane_stride, line), Row(cr, plane_stride, line));
  return 0;
}

int kq_ycbcr32_planar_to_uyvy(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth) {
  if (!dst || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      dst_stride < PixconvRowBytes422_8(width))
    return -1;
  // Lines are written without touching the bytes between the end of a row and the next stride,
  // unlike the v210 writer below, which clears them.
  for (int line = 0; line < height; ++line)
    pixconv::Planes32ToUyvyRowSse2(Row(y, plane_stride, line), Row(cb, plane_stride, line),
                                   Row(cr, plane_stride, line), width, depth - 8, dst + int64_t(dst_stride) * line);
  return 0;
}

namespace {

// Assembling the word from bytes makes it little-endian on any host and puts no alignment demand
// on the row pointer.
inline uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutWord(uint8_t* p, uint32_t w) {
  p[0] = uint8_t(w);
  p[1] = uint8_t(w >> 8);
  p[2] = uint8_t(w >> 16);
  p[3] = uint8_t(w >> 24);
}

// One v210 row to planes; whole groups straight, a last partial group sample by sample.
template <int kDepth>
void V210RowToPlanes(const uint8_t* s, int width, int32_t* py, int32_t* pb, int32_t* pr) {
  // Six pixels take 16 bytes: four words of three 10-bit samples each, lowest bits first, with the
  // top two bits ignored. x stays a multiple of 6, so x / 2 is the exact chroma index of the
  // group.
  int x = 0;
  for (; x + 6 <= width; x += 6, s += 16) {
    const uint32_t w0 = Word(s), w1 = Word(s + 4), w2 = Word(s + 8), w3 = Word(s + 12);
    int32_t* y = py + x;
    int32_t* b = pb + x / 2;
    int32_t* r = pr + x / 2;
    // Chroma and luma alternate through the whole group, and a word holds three samples, so the
    // roles shift from word to word: the first starts with Cb, the second with Y, the third with
    // Cr, the fourth with Y.
    b[0] = From10(w0 & 1023, kDepth), y[0] = From10((w0 >> 10) & 1023, kDepth), r[0] = From10((w0 >> 20) & 1023, kDepth);
    y[1] = From10(w1 & 1023, kDepth), b[1] = From10((w1 >> 10) & 1023, kDepth), y[2] = From10((w1 >> 20) & 1023, kDepth);
    r[1] = From10(w2 & 1023, kDepth), y[3] = From10((w2 >> 10) & 1023, kDepth), b[2] = From10((w2 >> 20) & 1023, kDepth);
    y[4] = From10(w3 & 1023, kDepth), r[2] = From10((w3 >> 10) & 1023, kDepth), y[5] = From10((w3 >> 20) & 1023, kDepth);
  }
  // A partial group is still 16 bytes in the source and is read whole; only the samples within the
  // width are stored, so the planes are not written past their row.
  if (x < width) {
    uint32_t v[12];  // Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5
    for (int k = 0; k < 4; ++k) {
      const uint32_t word = Word(s + 4 * k);
      v[3 * k] = word & 1023;
      v[3 * k + 1] = (word >> 10) & 1023;
      v[3 * k + 2] = (word >> 20) & 1023;
    }
    for (int k = 0; k < 6 && x + k < width; ++k) py[x + k] = From10(v[2 * k + 1], kDepth);
    // For width 9, x is 6 and three pixels remain: luma goes to 6, 7 and 8, chroma to 3 and 4,
    // which makes the (9 + 1) / 2 = 5 chroma samples of the line.
    for (int k = 0; k < 3 && x + 2 * k < width; ++k) {
      pb[x / 2 + k] = From10(v[4 * k], kDepth);
      pr[x / 2 + k] = From10(v[4 * k + 2], kDepth);
    }
  }
}

// Inverse of V210RowToPlanes with the same sample order. Every sample goes through To10 first, and
// the top two bits of each word stay 0.
template <int kDepth>
void PlanesToV210Row(const int32_t* py, const int32_t* pb, const int32_t* pr, int width, uint8_t* d) {
  int x = 0;
  for (; x + 6 <= width; x += 6, d += 16) {
    const int32_t* y = py + x;
    const int32_t* b = pb + x / 2;
    const int32_t* r = pr + x / 2;
    PutWord(d, To10(b[0], kDepth) | To10(y[0], kDepth) << 10 | To10(r[0], kDepth) << 20);
    PutWord(d + 4, To10(y[1], kDepth) | To10(b[1], kDepth) << 10 | To10(y[2], kDepth) << 20);
    PutWord(d + 8, To10(r[1], kDepth) | To10(y[3], kDepth) << 10 | To10(b[2], kDepth) << 20);
    PutWord(d + 12, To10(y[4], kDepth) | To10(r[2], kDepth) << 10 | To10(y[5], kDepth) << 20);
  }
  if (x < width) {
    uint32_t v[12] = {};
    // Positions past the width repeat the last luma sample, so the group is filled without reading
    // beyond the row.
    for (int k = 0; k < 6; ++k) v[2 * k + 1] = To10(py[x + k < width ? x + k : width - 1], kDepth);
    for (int k = 0; k < 3; ++k) {
      // Chroma past the width repeats the last stored pair. For width 8, x is 6: the first slot
      // takes index 3, and the other two fall back to (8 - 1) / 2, again 3.
      const int c = x + 2 * k < width ? x / 2 + k : (width - 1) / 2;
      v[4 * k] = To10(pb[c], kDepth);
      v[4 * k + 2] = To10(pr[c], kDepth);
    }
    for (int k = 0; k < 4; ++k) PutWord(d + 4 * k, v[3 * k] | v[3 * k + 1] << 10 | v[3 * k + 2] << 20);
  }
}

}  // namespace

int kq_ycbcr32_v210_to_planar(const uint8_t* src, int src_stride, int width, int reserved, int height, int depth,
                              int32_t* y, int32_t* cb, int32_t* cr, int plane_stride) {
  if (src_stride == 0) src_stride = int(PixconvV210Pitch(width));
  // The shortest row is whole groups: width 7 needs 2 groups, 32 bytes. PlanesOk has already
  // limited width to a quarter of an int stride, so this int arithmetic cannot overflow.
  if (!src || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      src_stride < (width + 5) / 6 * 16)
    return -1;
  // The depth becomes a template argument here, which lets the compiler settle the branches in
  // From10 once per instance instead of for each sample.
  auto row = depth == 8 ? V210RowToPlanes<8> : depth == 10 ? V210RowToPlanes<10> : V210RowToPlanes<12>;
  for (int line = 0; line < height; ++line)
    row(src + int64_t(src_stride) * line, width, Row(y, plane_stride, line), Row(cb, plane_stride, line),
        Row(cr, plane_stride, line));
  return 0;
}

int kq_ycbcr32_planar_to_v210(const int32_t* y, const int32_t* cb, const int32_t* cr, int plane_stride, int width,
                              int reserved, int height, uint8_t* dst, int dst_stride, int depth) {
  if (dst_stride == 0) dst_stride = int(PixconvV210Pitch(width));
  if (!dst || !PlanesOk(y, cb, cr, width, height, plane_stride, reserved, depth) ||
      dst_stride < (width + 5) / 6 * 16)
    return -1;
  auto row = depth == 8 ? PlanesToV210Row<8> : depth == 10 ? PlanesToV210Row<10> : PlanesToV210Row<12>;
  const int groups = (width + 5) / 6 * 16;
  for (int line = 0; line < height; ++line) {
    uint8_t* d = dst + int64_t(dst_stride) * line;
    row(Row(y, plane_stride, line), Row(cb, plane_stride, line), Row(cr, plane_stride, line), width, d);
    // Clears from the last group to the end of the stride on every line, the last one included, so
    // dst must hold dst_stride * height bytes. The stride check above keeps the length from going
    // negative.
    std::memset(d + groups, 0, size_t(dst_stride - groups));
  }
  return 0;
}

int kq_rgba4444_planar_to_rgba8(const int32_t* r, const int32_t* g, const int32_t* b, const int32_t* a,
                                int plane_stride, int width, int reserved, int height, uint8_t* dst, int dst_stride,
                                int depth) {
  // PlanesOk takes three planes, so alpha is tested apart. All four planes are read at full width,
  // one sample a pixel.
  if (!dst || !a || !PlanesOk(r, g, b, width, height, plane_stride, reserved, depth) ||
      int64_t(dst_stride) < int64_t(width) * 4)
    return -1;
  for (int line = 0; line < height; ++line)
    pixconv::Planes32ToBgraRowSse2(Row(r, plane_stride, line), Row(g, plane_stride, line), Row(b, plane_stride, line),
                                   Row(a, plane_stride, line), width, depth - 8, dst + int64_t(dst_stride) * line);
  return 0;
}
