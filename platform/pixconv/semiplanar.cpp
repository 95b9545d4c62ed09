/*
 * Turns two-plane 4:2:0 pictures into packed rows, one picture row at a time. Each public routine
 * checks its arguments with Valid, then has a row helper run a kernel over the even part of the
 * width and add the odd last pixel as a pair. UYVY output goes straight to the destination, while
 * v210 and RGB32 go through a one-row buffer that a second kernel packs or converts. The scalar
 * Ref functions define the exact bytes, and the vector forms hand their leftover pixels to them.
 * The kernel table is chosen once from the processor flags and shared by all calls.
 */
#include "platform/pixconv/semiplanar.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {

// Luma and chroma share the index 2 * x because a pair of pixels owns two Y bytes and one Cb Cr
// pair. An odd w would lose its last pixel here, so callers pass an even count.
void Nv12ToUyvyRef(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w) {
  for (int x = 0; x < w / 2; ++x) {
    dst[4 * x] = uv[2 * x];
    dst[4 * x + 1] = y[2 * x];
    dst[4 * x + 2] = uv[2 * x + 1];
    dst[4 * x + 3] = y[2 * x + 1];
  }
}

void Nv12ToCbYCrY16Ref(uint16_t* dst, const uint8_t* y, const uint8_t* uv, int w, int shift) {
  // With shift 2 a byte of 0 becomes 1 and is written as 4, and 255 becomes 254 and is written as
  // 1016. Other shifts keep the full byte range.
  const int lo = shift == 2 ? 1 : 0, hi = shift == 2 ? 254 : 255;
  auto wide = [&](uint8_t v) { return uint16_t(std::clamp(int(v), lo, hi) << shift); };
  for (int x = 0; x < w / 2; ++x) {
    dst[4 * x] = wide(uv[2 * x]);
    dst[4 * x + 1] = wide(y[2 * x]);
    dst[4 * x + 2] = wide(uv[2 * x + 1]);
    dst[4 * x + 3] = wide(y[2 * x + 1]);
  }
}

// Rounds to nearest in int, so adding the half cannot wrap 16 bits. The minimum catches the carry
// at the top: 0xFFFF with shift 8 gives 65663 >> 8 = 256, held to 255. shift must be at least 1.
static inline uint16_t Narrow(uint16_t v, int shift) {
  const int r = (int(v) + (1 << (shift - 1))) >> shift;
  return uint16_t(std::min(r, 0xFFFF >> shift));
}

void P016ToUyvyRef(uint8_t* dst, const uint16_t* y, const uint16_t* uv, int w) {
  for (int x = 0; x < w / 2; ++x) {
    dst[4 * x] = uint8_t(Narrow(uv[2 * x], 8));
    dst[4 * x + 1] = uint8_t(Narrow(y[2 * x], 8));
    dst[4 * x + 2] = uint8_t(Narrow(uv[2 * x + 1], 8));
    dst[4 * x + 3] = uint8_t(Narrow(y[2 * x + 1], 8));
  }
}

void P016ToCbYCrY16Ref(uint16_t* dst, const uint16_t* y, const uint16_t* uv, int w, int shift) {
  for (int x = 0; x < w / 2; ++x) {
    dst[4 * x] = Narrow(uv[2 * x], shift);
    dst[4 * x + 1] = Narrow(y[2 * x], shift);
    dst[4 * x + 2] = Narrow(uv[2 * x + 1], shift);
    dst[4 * x + 3] = Narrow(y[2 * x + 1], shift);
  }
}

SemiplanarKernels SemiplanarKernelsFor(uint32_t cpu_flags) {
  SemiplanarKernels k{Nv12ToUyvyRef, Nv12ToCbYCrY16Ref, P016ToUyvyRef, P016ToCbYCrY16Ref};
  // Each Fill call overwrites all four entries, so the order matters: the widest permitted form
  // has to come last. The scalar entries stay when SSE2 is absent.
  if (cpu_flags & kMvCpuSSE2) FillSemiplanarSse2(k);
  if ((cpu_flags & kMvCpuAVX2) && (cpu_flags & kMvCpuSSE2)) FillSemiplanarAvx2(k);
  return k;
}

const SemiplanarKernels& ActiveSemiplanarKernels() {
  // Initialised on the first call, with the language guarding against concurrent first calls.
  // Later calls return the same table.
  static const SemiplanarKernels k = SemiplanarKernelsFor(mvCpuFlags());
  return k;
}

}  // namespace pixconv

namespace {

using pixconv::ActiveSemiplanarKernels;

// dst_row is the least number of bytes the caller's output format needs per row. Source strides
// must be positive, but the destination may run upwards with a negative stride, in which case dst
// addresses the first row written and not the lowest address.
bool Valid(const void* dst, const void* y, const void* uv, int w, int h, int dst_stride, int y_stride, int uv_stride,
           int sample_bytes, int64_t dst_row) {
  if (!dst || !y || !uv || w <= 0 || h <= 0) return false;
  const int64_t src_row = int64_t(w) * sample_bytes;
  // Chroma rounds up to whole pairs: 5 pixels need 6 chroma bytes in NV12 and 12 in P016, more
  // than the luma row needs.
  const int64_t chroma_row = int64_t((w + 1) / 2) * 2 * sample_bytes;
  return y_stride >= src_row && uv_stride >= chroma_row && (dst_stride >= dst_row || -dst_stride >= dst_row);
}

// One picture row's 8-bit Cb Y0 Cr Y1 from NV12 (w pixels; an odd last pixel as a pair).
inline void Nv12Row(uint8_t* out, const uint8_t* y, const uint8_t* uv, int w) {
  const int even = w & ~1;
  ActiveSemiplanarKernels().nv12_to_uyvy(out, y, uv, even);
  if (w & 1) {
    // Two output bytes per pixel put the last pair at 2 * even. For w = 5 that is byte 8, built
    // from uv[4], uv[5] and y[4] twice.
    uint8_t* p = out + 2 * even;
    p[0] = uv[even], p[1] = y[even], p[2] = uv[even + 1], p[3] = y[even];
  }
}
inline void Nv12Row16(uint16_t* out, const uint8_t* y, const uint8_t* uv, int w, int shift) {
  const int even = w & ~1;
  ActiveSemiplanarKernels().nv12_to_cbycry16(out, y, uv, even, shift);
  if (w & 1) {
    uint16_t* p = out + 2 * even;
    // The kernel reads two luma samples for a pair but the row has one left, so a small copy
    // supplies the repeat and nothing is read past the row's width.
    const uint8_t last[2] = {y[even], y[even]};
    pixconv::Nv12ToCbYCrY16Ref(p, last, uv + even, 2, shift);
  }
}
inline void P016Row(uint8_t* out, const uint16_t* y, const uint16_t* uv, int w) {
  const int even = w & ~1;
  ActiveSemiplanarKernels().p016_to_uyvy(out, y, uv, even);
  if (w & 1) {
    const uint16_t last[2] = {y[even], y[even]};
    // A width of 2 is below the vector loops' step, so whichever table is active, the scalar tail
    // does this pair.
    ActiveSemiplanarKernels().p016_to_uyvy(out + 2 * even, last, uv + even, 2);
  }
}
inline void P016Row16(uint16_t* out, const uint16_t* y, const uint16_t* uv, int w, int shift) {
  const int even = w & ~1;
  ActiveSemiplanarKernels().p016_to_cbycry16(out, y, uv, even, shift);
  if (w & 1) {
    const uint16_t last[2] = {y[even], y[even]};
    pixconv::P016ToCbYCrY16Ref(out + 2 * even, last, uv + even, 2, shift);
  }
}

// The stride is applied in bytes before the cast to T, and the product is 64-bit so that tall
// pictures do not overflow int.
template <typename T>
const T* RowOf(const uint8_t* base, int stride, int row) {
  return reinterpret_cast<const T*>(base + int64_t(stride) * row);
}

uint8_t* DstRow(uint8_t* dst, int dst_stride, int h, int row, bool flip) {
  // With flip and h = 4, row 0 lands on row 3 and row 3 on row 0. This combines with the sign of
  // dst_stride.
  return dst + int64_t(dst_stride) * (flip ? h - 1 - row : row);
}

// v210 rows from 16-bit Cb Y0 Cr Y1 rows of 10-bit samples made by `fill`.
template <typename Fill>
int PackV210(uint8_t* dst, int w, int h, int dst_stride, Fill fill) {
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  // One buffer serves all rows. fill writes the same number of samples each time, so the samples
  // after them keep their initial zeros.
  std::vector<uint16_t> row(size_t(pixconv::Row16Samples(w)) + 8, 0);
  const int64_t pitch = PixconvV210Pitch(w), packed = int64_t(pixconv::V210Groups(w)) * 16;
  for (int r = 0; r < h; ++r) {
    fill(row.data(), r);
    uint8_t* out = dst + int64_t(dst_stride) * r;
    k.v210_pack(out, row.data(), w);
    // Clears the bytes between the last 16-byte group and the v210 pitch on every row. Bytes from
    // the pitch up to dst_stride are left alone.
    if (pitch > packed) std::memset(out + packed, 0, size_t(pitch - packed));
  }
  return 0;
}

}  // namespace

int cycbcr_nv12_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride) {
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 1, PixconvRowBytes422_8(w))) return -1;
  // Rows 0 and 1 both read chroma row 0, rows 2 and 3 row 1. An odd height therefore needs (h + 1)
  // / 2 chroma rows.
  for (int r = 0; r < h; ++r)
    Nv12Row(dst + int64_t(dst_stride) * r, RowOf<uint8_t>(y, y_stride, r), RowOf<uint8_t>(uv, uv_stride, r / 2), w);
  return 0;
}

int cycbcr_p016_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride) {
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 2, PixconvRowBytes422_8(w))) return -1;
  for (int r = 0; r < h; ++r)
    P016Row(dst + int64_t(dst_stride) * r, RowOf<uint16_t>(y, y_stride, r), RowOf<uint16_t>(uv, uv_stride, r / 2), w);
  return 0;
}

int cycbcr_nv12_to_012v(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride) {
  // Valid lets a negative destination stride through, so the v210 routines refuse it themselves.
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 1, PixconvV210Pitch(w)) || dst_stride < 0) return -1;
  return PackV210(dst, w, h, dst_stride, [&](uint16_t* row, int r) {
    Nv12Row16(row, RowOf<uint8_t>(y, y_stride, r), RowOf<uint8_t>(uv, uv_stride, r / 2), w, 2);
  });
}

int cycbcr_p016_to_012v(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride) {
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 2, PixconvV210Pitch(w)) || dst_stride < 0) return -1;
  return PackV210(dst, w, h, dst_stride, [&](uint16_t* row, int r) {
    // A shift of 6 brings 16 bits down to v210's 10: the P010 form of code 64 is 4096, and (4096 +
    // 32) >> 6 is 64 again.
    P016Row16(row, RowOf<uint16_t>(y, y_stride, r), RowOf<uint16_t>(uv, uv_stride, r / 2), w, 6);
  });
}

int cycbcr_nv12_to_rgb32(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                         int y_stride, int uv_stride, uint32_t matrix, uint32_t flags) {
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 1, int64_t(w) * 4)) return -1;
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  const pixconv::YuvToRgb m = pixconv::MakeYuvToRgb(matrix, 8);
  std::vector<uint8_t> row(size_t(PixconvRowBytes422_8(w)) + 32);
  const bool flip = flags & kPixconvFlipVertical;
  for (int r = 0; r < h; ++r) {
    // The source is read top to bottom even when flipping, which keeps r / 2 on the right chroma
    // row. Only the destination row changes.
    Nv12Row(row.data(), RowOf<uint8_t>(y, y_stride, r), RowOf<uint8_t>(uv, uv_stride, r / 2), w);
    k.uyvy_to_bgra(DstRow(dst, dst_stride, h, r, flip), row.data(), w, m);
  }
  return 0;
}

int cycbcr_p016_to_rgb32(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                         int y_stride, int uv_stride, uint32_t matrix, uint32_t flags) {
  if (!Valid(dst, y, uv, w, h, dst_stride, y_stride, uv_stride, 2, int64_t(w) * 4)) return -1;
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  // The depth of 10 belongs with the shift of 6 in the loop below, which leaves 10-bit samples in
  // the buffer. Change the two together.
  const pixconv::YuvToRgb m = pixconv::MakeYuvToRgb(matrix, 10);
  // Four samples per pair, rounded up for an odd width: w = 5 makes 12 samples.
  std::vector<uint16_t> row(size_t((w + 1) / 2) * 4 + 32);
  const bool flip = flags & kPixconvFlipVertical;
  for (int r = 0; r < h; ++r) {
    P016Row16(row.data(), RowOf<uint16_t>(y, y_stride, r), RowOf<uint16_t>(uv, uv_stride, r / 2), w, 6);
    k.cbycry16_to_bgra(DstRow(dst, dst_stride, h, r, flip), row.data(), w, m);
  }
  return 0;
}
