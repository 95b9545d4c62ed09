// Semi-planar 4:2:0 pictures (a GPU decoder's output surfaces) to the host's packed formats.
//
// NV12: an 8-bit Y plane, then a plane of interleaved Cb Cr bytes with one row per two picture rows.
// P016: the same with 16-bit little-endian samples whose significant bits stand at the top (10-bit content
// is P010: the sample times 64). Strides are bytes. Output rows repeat each chroma row on both picture
// rows and each chroma sample on both pixels of a pair (4:2:0 to 4:2:2 by repetition). Samples are
// narrowed with rounding: P016 to 8 bits is (v + 128) >> 8, to 10 bits (v + 32) >> 6, each clamped;
// NV12 to 10 bits is v << 2 (bytes clipped to 1..254 first). An odd width's last pixel is written as a whole pair (its Y repeated).
// The routines return 0, or -1 for null pointers, an empty picture or a stride shorter than its row; the
// caller checks the destination's size (PixconvRowBytes422_8, PixconvV210Pitch, width x 4 for RGB32).
#pragma once
#include <cstdint>

// 8-bit Cb Y0 Cr Y1 (UYVY, and the '2vuy' / 'yuv2' code, which is the same byte order).
int cycbcr_nv12_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride);
int cycbcr_p016_to_uyvy(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride);
// v210 rows (dst_stride at least PixconvV210Pitch(w); the rest of each 48-pixel block is zero).
int cycbcr_nv12_to_012v(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride);
int cycbcr_p016_to_012v(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                        int y_stride, int uv_stride);
// Host RGB32 (B, G, R, A; alpha 255) through the matrix code (pixconv.h: BT.601/709/2020, full range).
int cycbcr_nv12_to_rgb32(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                         int y_stride, int uv_stride, uint32_t matrix, uint32_t flags);
int cycbcr_p016_to_rgb32(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w, int h, int dst_stride,
                         int y_stride, int uv_stride, uint32_t matrix, uint32_t flags);

namespace pixconv {

// Row kernels: one scalar reference each, SSE2 and AVX2 forms beside it that give the same bytes. Each
// takes w pixels, w even; y holds w samples, uv w samples (w / 2 pairs).
struct SemiplanarKernels {
  // NV12 row to Cb Y0 Cr Y1 bytes.
  void (*nv12_to_uyvy)(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w);
  // NV12 row to 16-bit Cb Y0 Cr Y1 samples, each v << shift; with shift 2 the bytes are first clipped to
  // 1..254, so that 10-bit codes stay out of v210's reserved ones as the room's other 8-bit sources do.
  void (*nv12_to_cbycry16)(uint16_t* dst, const uint8_t* y, const uint8_t* uv, int w, int shift);
  // P016 row to Cb Y0 Cr Y1 bytes: (v + 128) >> 8, at most 255.
  void (*p016_to_uyvy)(uint8_t* dst, const uint16_t* y, const uint16_t* uv, int w);
  // P016 row to 16-bit Cb Y0 Cr Y1 samples: (v + (1 << (shift - 1))) >> shift, at most 0xFFFF >> shift;
  // shift 2..8.
  void (*p016_to_cbycry16)(uint16_t* dst, const uint16_t* y, const uint16_t* uv, int w, int shift);
};

void Nv12ToUyvyRef(uint8_t* dst, const uint8_t* y, const uint8_t* uv, int w);
void Nv12ToCbYCrY16Ref(uint16_t* dst, const uint8_t* y, const uint8_t* uv, int w, int shift);
void P016ToUyvyRef(uint8_t* dst, const uint16_t* y, const uint16_t* uv, int w);
void P016ToCbYCrY16Ref(uint16_t* dst, const uint16_t* y, const uint16_t* uv, int w, int shift);
void FillSemiplanarSse2(SemiplanarKernels& k);
void FillSemiplanarAvx2(SemiplanarKernels& k);

// Kernels for exactly these processor flags (tests walk every level), and the table the routines use.
SemiplanarKernels SemiplanarKernelsFor(uint32_t cpu_flags);
const SemiplanarKernels& ActiveSemiplanarKernels();

}  // namespace pixconv
