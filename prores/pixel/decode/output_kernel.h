// The contract between the ProRes-format decoder and its output kernels.
//
// The decoder reconstructs one macroblock at a time into a MacroblockSamples record and hands it to the
// kernel of the frame's OutputPackPlan, which writes that macroblock's pixels into the destination (or
// into the worker's 16-row working picture). After each row of slices the decoder calls
// FinishSliceRowOutput, which converts a working picture into the destination and completes what a
// single macroblock cannot (see slice_output.h).
#pragma once
#include <cstdint>

#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// The reconstructed blocks of one macroblock, signed 16-bit and centred on zero, one reduced block after
// the other with no gaps: each block is (8 >> hshift) samples across and (8 >> vshift) rows, so block k
// starts at k * (64 >> (hshift + vshift)). Order: luma top-left, top-right, bottom-left, bottom-right; then
//  - 4:2:2 pictures: Cb top, Cr top, Cb bottom, Cr bottom (each spanning the macroblock's whole width);
//  - 4:4:4 pictures: Cb, Cr of the left-top, left-bottom, right-top and right-bottom quadrants.
// A sample s at precision class p stands for the p-bit code s + 2^(p-1) and is not clamped: class 8 is
// the 8-bit video code - 128, class 10 the 10-bit code - 512, class 13 (the 10-bit code - 512) * 8.
struct alignas(32) MacroblockSamples {
  static constexpr int kMaxBlocks = 12;
  int16_t samples[kMaxBlocks * 64];
};

namespace mb_block {
inline constexpr int kLumaTopLeft = 0, kLumaTopRight = 1, kLumaBottomLeft = 2, kLumaBottomRight = 3;
inline constexpr int kCbTop422 = 4, kCrTop422 = 5, kCbBottom422 = 6, kCrBottom422 = 7;
inline constexpr int kCbLeftTop444 = 4, kCrLeftTop444 = 5, kCbLeftBottom444 = 6, kCrLeftBottom444 = 7;
inline constexpr int kCbRightTop444 = 8, kCrRightTop444 = 9, kCbRightBottom444 = 10, kCrRightBottom444 = 11;
}  // namespace mb_block

inline const int16_t* ReducedBlock(const MacroblockSamples* mb, int block, int hshift, int vshift) {
  return mb->samples + block * (64 >> (hshift + vshift));
}

// Precision class of the decoder's samples for the format a plan's kernels write: 8 for "2vuy", "r408",
// "v408", "y408"; 10 for "w216" (the working picture of "v210"); 13 for everything else.
constexpr int SamplePrecisionForWorkFourcc(uint32_t workFourcc) {
  switch (workFourcc) {
    case fourcc::k2vuy:
    case fourcc::kR408:
    case fourcc::kV408:
    case fourcc::kY408:
      return 8;
    case fourcc::kW216:
      return 10;
    default:
      return 13;
  }
}

// An output kernel writes rows 0 .. rows-1 of one macroblock, all (16 >> hshift) pixels of each, and
// nothing else. Arguments:
//   dst          first byte of the macroblock's top output row
//   mb           the reconstructed samples
//   dstStride    signed byte distance between output rows
//   rows         1 .. 16 >> vshift (fewer only in the picture's last macroblock row)
//   alpha        the macroblock's first sample in the slice's full-size alpha plane, or null
//   alphaStride  byte distance between alpha rows, 0 without alpha
//   matrixCode   the frame's colour matrix code: 1 (BT.709), 6 (BT.601) or 9 (BT.2020)
//   reserved     0 from the decoder
// Kernels check nothing. One body may serve several reductions; the plan then holds one entry per
// geometry (a template instance), so a body never reads geometry from its arguments.
using OutputKernel = void (*)(uint8_t* dst, const MacroblockSamples* mb, int32_t dstStride, int32_t rows,
                              const uint8_t* alpha, int32_t alphaStride, int32_t matrixCode, uint64_t reserved);

// The two entries of one plan row: packAligned may assume that dst, dstStride and bytesPer16 are
// multiples of 16; both write the same bytes.
struct OutputKernelPair {
  OutputKernel packAny = nullptr;
  OutputKernel packAligned = nullptr;
};

// How one frame's macroblocks reach the destination; chosen once per frame by SelectDecoderOutputPacker
// (output_plan.h) and only read while the slices decode.
struct OutputPackPlan {
  const PixelBufferDesc* dstBuffer = nullptr;
  uint32_t chroma = 0;        // 2 = 4:2:2, 3 = 4:4:4
  uint8_t hasAlpha = 0;       // the decoder decodes an alpha plane for this destination
  uint8_t direct = 1;         // 1: kernels write the destination; 0: a working picture in workFourcc
  uint32_t workFourcc = 0;    // the destination FOURCC, "w216" for "v210", "v216" for RGB of 4:2:2
  uint32_t bytesPer16 = 0;    // bytes of one macroblock in one output row: (16 >> hshift) * bytes per pixel
  OutputKernel packAny = nullptr;      // null: no kernel for this destination, chroma and reduction
  OutputKernel packAligned = nullptr;  // null exactly when packAny is
  uint32_t storeFence = 0;    // 1: the kernels store non-temporally; fence before the row step
};

// Converts rows of the 16-bit working picture into a destination format (the slice output stage's
// converters for "v210" and the RGB formats reached through "v216"). Arguments as FinishSliceRowOutput's
// 2 to 11: working rows and their stride, the row's full-size alpha plane and its stride (or null, 0),
// destination and its signed stride, output width, rows, colour matrix code, look-up table (null).
using WorkingRowConverter = void (*)(const uint16_t* work, int32_t workStride, const uint8_t* alpha,
                                     int32_t alphaStride, uint8_t* dst, int32_t dstStride, int32_t width,
                                     int32_t rows, int32_t matrixCode, const void* table);

// The row step, run once per row of slices on the worker that decoded it, after the store fence the
// plan asks for (defined in slice_output.cpp).
void FinishSliceRowOutput(const OutputPackPlan* plan, const uint16_t* work, int32_t workStride,
                          const uint8_t* alpha, int32_t alphaStride, uint8_t* dst, int32_t dstStride,
                          int32_t width, int32_t rows, int32_t matrixCode, const void* table);

}  // namespace mv::prores
