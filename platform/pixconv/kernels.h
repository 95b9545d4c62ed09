// Row kernels of the conversion room: one scalar reference each (kernels_ref.cpp), with SSE2, SSSE3 and
// AVX2 forms beside it that produce identical bytes. The frame routines call them through the table that
// PixconvKernels() fills once from the processor flags.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pixconv {

// Integer Y'CbCr -> RGB for one matrix and one input depth (8 to 12 bits), in Q13:
//   R = clamp((cy (Y - yoff) + crv (Cr - coff) + rnd) >> shift)
//   G = clamp((cy (Y - yoff) + cgu (Cb - coff) + cgv (Cr - coff) + rnd) >> shift)
//   B = clamp((cy (Y - yoff) + cbu (Cb - coff) + rnd) >> shift), clamp to 0..255.
struct YuvToRgb {
  int16_t cy, crv, cgu, cgv, cbu;
  int16_t yoff, coff;
  int16_t rnd;  // 1 << (shift - 1)
  int shift;    // 13 + depth - 8
};

// 8-bit Y'CbCr -> RGB in 16-bit lanes (planar rows of decoders, where the 32-bit form above costs more than
// the memory it writes): products keep their high 16 bits, sums are in units of 1/64, saturating:
//   T  = ((Y << 8) cy >> 16) + ybias                  (cy unsigned; ybias holds the rounding and -yoff)
//   u  = (Cb - 128) << 8, v = (Cr - 128) << 8           (signed 16-bit)
//   R  = clamp(sat16(T + (v crv >> 16)) >> 6)
//   G  = clamp(sat16(T + (u cgu >> 16) + (v cgv >> 16)) >> 6)
//   B  = clamp(sat16(T + 2 (u cbu >> 16)) >> 6)          (cbu at half scale: the full one passes 16 bits)
// with >> an arithmetic shift and clamp to 0..255. Within 1 of the 32-bit form.
struct YuvToRgb16 {
  uint16_t cy;
  int16_t crv, cgu, cgv, cbu;
  int16_t ybias;
};

// Integer RGB (8-bit) -> Y'CbCr at an output depth (8 or 10 bits), in Q15. Chroma of a pixel pair is taken
// from the sums of its two pixels:
//   Y  = clamp(((yr R + yg G + yb B + rnd_y) >> shift) + yoff)
//   Cb = clamp(((ur Rs + ug Gs + ub Bs + rnd_c) >> (shift + 1)) + coff), Cr likewise with vr, vg, vb;
// clamp to 0 .. (1 << depth) - 1. ug and vg are chosen so that each chroma row sums to 0 (grey is exact).
struct RgbToYuv {
  int16_t yr, yg, yb;
  int16_t ur, ug, ub;
  int16_t vr, vg, vb;
  int16_t yoff, coff;
  int16_t max;
  int32_t rnd_y, rnd_c;
  int shift;  // 15 - (depth - 8)
};

// The luma weights Kr and Kb of a matrix code (BT.601 unless BT.709 or BT.2020 is set).
void LumaWeightsOf(uint32_t matrix, double* kr, double* kb);

YuvToRgb MakeYuvToRgb(uint32_t matrix, int depth);
YuvToRgb16 MakeYuvToRgb16(uint32_t matrix);
RgbToYuv MakeRgbToYuv(uint32_t matrix, int depth);

// Sizes of the 16-bit 4:2:2 rows the v210 kernels read and write: whole 6-pixel groups.
inline int V210Groups(int w) { return (w + 5) / 6; }
inline int Row16Samples(int w) { return V210Groups(w) * 12; }

struct Kernels {
  // 8-bit Cb Y0 Cr Y1 to B G R A for w pixels.
  void (*uyvy_to_bgra)(uint8_t* dst, const uint8_t* src, int w, const YuvToRgb& k);
  // 16-bit Cb Y0 Cr Y1 samples (depth of k) to B G R A.
  void (*cbycry16_to_bgra)(uint8_t* dst, const uint16_t* src, int w, const YuvToRgb& k);
  // B G R A to 8-bit Cb Y0 Cr Y1 (k of depth 8).
  void (*bgra_to_uyvy)(uint8_t* dst, const uint8_t* src, int w, const RgbToYuv& k);
  // B G R A to 16-bit Cb Y0 Cr Y1 samples (k of depth 10).
  void (*bgra_to_cbycry16)(uint16_t* dst, const uint8_t* src, int w, const RgbToYuv& k);
  // v210 row to 16-bit Cb Y0 Cr Y1: writes Row16Samples(w) samples (whole groups), reads V210Groups(w)
  // groups of 16 bytes.
  void (*v210_unpack)(uint16_t* dst, const uint8_t* src, int w);
  // 16-bit 10-bit samples to a v210 row: writes V210Groups(w) groups; samples of the w pixels are clipped
  // to 4..1019, the samples past them (in the last group) are 0. Reads 2 x w samples rounded up to pairs.
  void (*v210_pack)(uint8_t* dst, const uint16_t* src, int w);
  // n 16-bit samples to bytes: (v + (1 << (shift - 1))) >> shift, clamped to 255.
  void (*narrow16)(uint8_t* dst, const uint16_t* src, int n, int shift);
  // n bytes to 16-bit samples: v << shift; with shift 2 the bytes are first clipped to 1..254 (the v210
  // legal range, so that the 10-bit codes stay out of the reserved ones).
  void (*widen8)(uint16_t* dst, const uint8_t* src, int n, int shift);
  // n 16-bit words: v >> 6 rounded, clamped to 1023 (v216 to 10 bits).
  void (*v216_to_10)(uint16_t* dst, const uint16_t* src, int n);
  // n 32-bit words: exchange bytes 0 and 2; reverse the bytes; rotate right / left by 8 bits.
  void (*swap02_32)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*bswap32)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*rotr8_32)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*rotl8_32)(uint8_t* dst, const uint8_t* src, size_t n);
  // n 16-bit words: exchange the two bytes.
  void (*bswap16)(uint8_t* dst, const uint8_t* src, size_t n);
  // n 16-bit samples to bytes, rounded: (v x 255 + 32767) / 65535.
  void (*narrow_wide16)(uint8_t* dst, const uint16_t* src, size_t n);
  // n 24-bit pixels to 32-bit B, G, R, A (alpha 255): from B, G, R, or from R, G, B. dst must not overlap src.
  void (*bgr24_to_bgra)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*rgb24_to_bgra)(uint8_t* dst, const uint8_t* src, size_t n);
  // n 32-bit B, G, R, A pixels to 24-bit B, G, R, or R, G, B (alpha dropped). dst must not overlap src
  // beyond dst <= src (the codecs narrow in place from the start of a row).
  void (*bgra_to_bgr24)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*bgra_to_rgb24)(uint8_t* dst, const uint8_t* src, size_t n);
  // n bytes to 16-bit samples of the full range: v x 257 (the byte repeated).
  void (*replicate8)(uint16_t* dst, const uint8_t* src, size_t n);
  // Planar 8-bit 4:2:2 row (Y w samples, Cb and Cr (w + 1) / 2 each) to Cb Y0 Cr Y1.
  void (*planar_to_uyvy)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w);
  // The same for 16-bit samples (10-bit planar 4:2:2 to the v210 packer's rows); an odd last pixel's
  // second Y is 0.
  void (*planar16_to_cbycry)(uint16_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w);
  // Planar 8-bit row (Y w samples, Cb and Cr (w + 1) / 2 each) straight to B G R A, by YuvToRgb16.
  void (*planar_to_bgra)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w,
                         const YuvToRgb16& k);
  // n (chroma, luma) byte pairs of full-range (JPEG) 8-bit 4:2:2 taken to video range: luma
  // 16 + (219 Y + 127) / 255, chroma 128 + round((C - 128) 224 / 255). dst may be src.
  void (*full_to_video422)(uint8_t* dst, const uint8_t* src, size_t n);
};

// Reference forms (always present) and the SIMD forms of each level; a level fills only the entries it
// implements, leaving the others as they are.
void FillKernelsRef(Kernels& k);
void FillKernelsSse2(Kernels& k);
void FillKernelsSsse3(Kernels& k);
void FillKernelsAvx2(Kernels& k);

// The reference table (the SIMD forms finish rows with it).
const Kernels& RefKernels();

// Kernels for exactly the given processor flags (tests walk every level).
Kernels KernelsFor(uint32_t cpu_flags);
// The table the library uses: KernelsFor(mvCpuFlags()), filled once.
const Kernels& PixconvKernels();

}  // namespace pixconv
