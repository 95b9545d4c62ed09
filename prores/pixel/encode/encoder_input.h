// The encoder's input side: turning the host's source pixels into the 8x8 blocks of 16-bit samples that
// the forward transform reads.
//
// Every sample is on one 12-bit scale centred on zero: an 8-bit code c becomes (c - 128) * 16, a 10-bit
// code 4c - 2048, so video black is -1792, video white 1712 and zero chroma 0.
//
// A macroblock is 8 blocks (4:2:2 picture) or 12 blocks (4:4:4 picture) of 64 samples, raster order in
// the block, blocks back to back:
//   0..3   Y' top-left, top-right, bottom-left, bottom-right
//   4..7   4:2:2: Cb top, Cr top, Cb bottom, Cr bottom (chroma column k is pixels 2k, 2k + 1)
//          4:4:4: Cb, Cr of the left-top and left-bottom quadrants
//   8..11  4:4:4 only: Cb, Cr of the right-top and right-bottom quadrants
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

inline constexpr int kEncoderBlocks422 = 8;
inline constexpr int kEncoderBlocks444 = 12;

// A macroblock kernel converts exactly 16 rows of 16 source pixels (rows `srcRowBytes` apart, signed)
// into one macroblock of blocks. It needs no alignment and checks nothing. The 8-bit Y'CbCr kernels ignore
// `matrixCode`; the RGB ones take their luma weights from it (1 BT.709, 9 BT.2020, others BT.601) and
// round to nearest-even under a saved and restored rounding mode.
using MacroblockKernel = void (*)(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode);

// Which kernel a (source format, picture chroma) pair uses; the index into EncoderInputDsp::kernels.
enum MacroblockKernelId : uint8_t {
  kKernel2vuy422,
  kKernelYuvs422,
  kKernelV216_422,
  kKernelV408_422,
  kKernelV408_444,
  kKernelY408_422,
  kKernelY408_444,
  kKernelR408_422,
  kKernelR408_444,
  kKernelY416_422,
  kKernelY416_444,
  kKernelR4fl422,
  kKernelR4fl444,
  kKernelArgb422,
  kKernelArgb444,
  kKernelR10k444,
  kKernelR210_444,
  kKernelN302_444,
  kKernelB64a422,
  kKernelB64a444,
  kKernelB64v422,
  kKernelB64v444,
  kMacroblockKernelCount
};

// One row of the input plan: the kernel and how a partial macroblock is padded for it.
struct MacroblockTask {
  MacroblockKernel kernel = nullptr;  // null: the pair has no task
  uint8_t bytesPerPixel = 0;          // 2 for the packed pairs of "2vuy"/"yuvs"
  uint8_t pairBytes = 0;              // 4 or 8 for formats that store pixel pairs, else 0
  uint8_t pairYOffset[2] = {0, 0};    // byte offsets of the pair's two Y' samples
  uint8_t pairSampleBytes = 0;        // 1 or 2
  uint8_t blocks = 0;                 // 8 or 12
};

// The input plan: the task for a source FOURCC and the picture's chroma format (2 = 4:2:2, 3 = 4:4:4),
// with the kernels of the current processor; `kernel` is null for a pair the encoder cannot load.
MacroblockTask SelectMacroblockTask(uint32_t fourcc, uint32_t chroma);

// Loads one macroblock: `lines` (1..16) rows of `width` (1..16) valid pixels at `src`. A whole macroblock
// at a 16-byte aligned address with 16-byte aligned rows goes straight to the kernel; anything else is
// copied into a 16x16 scratch block first, the last valid row repeated downwards and the last valid pixel
// (or pixel pair) repeated rightwards. Never reads outside the valid rows and pixels (for pair formats of
// odd width, the last pair's chroma).
void RunMacroblockTask(const MacroblockTask& task, const uint8_t* src, int16_t* blocks, int lines, int width,
                       int32_t srcRowBytes, uint32_t matrixCode);

// Stripe routines: convert `rows` rows of `width` pixels of an RGB source into "v216" (16-bit Cb, Y'0,
// Cr, Y'1 per pair, video levels, chroma [1 2 1]/4 filtered and co-sited with the even pixel). Whole
// pairs are written: ceil(width / 2) * 8 bytes per row.
using RgbStripeRoutine = void (*)(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                                  int32_t width, int32_t rows, uint32_t matrixCode, const void* table);

// Chroma pre-filter for coding a 4:4:4 Y'CbCr source as 4:2:2: copies `rows` rows of `width` pixels and
// replaces the Cb and Cr of each even pixel by the [1 2 1]/4 filter of its row (edges repeat), rounded
// half up for integer formats. `dst` may equal `src` (in place).
using ChromaPrefilter = void (*)(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes,
                                 int32_t width, int32_t rows);

// "v210" rows into "v216": every 10-bit value v becomes v << 6. Writes ceil(width / 2) whole pairs per
// row. Does nothing when srcRowBytes is below V210RowBytes(width) or rows < 1.
using V210ToV216Routine = void (*)(const uint8_t* src, int32_t srcRowBytes, uint16_t* dst, int32_t dstRowBytes,
                                   int32_t width, int32_t rows);

struct EncoderInputDsp {
  MacroblockKernel kernels[kMacroblockKernelCount] = {};
  V210ToV216Routine v210ToV216 = nullptr;
  RgbStripeRoutine argbToV216 = nullptr;
  RgbStripeRoutine r10kToV216 = nullptr;
  RgbStripeRoutine r210ToV216 = nullptr;
  RgbStripeRoutine b64aToV216 = nullptr;
  RgbStripeRoutine b64vToV216 = nullptr;
  ChromaPrefilter prefilterY408 = nullptr;  // "y408" and "r408": bytes 2 and 3 of each 4-byte pixel
  ChromaPrefilter prefilterV408 = nullptr;  // bytes 0 and 2
  ChromaPrefilter prefilterY416 = nullptr;  // 16-bit components 2 and 3 of each 8-byte pixel
  ChromaPrefilter prefilterR4fl = nullptr;  // float components 2 and 3 of each 16-byte pixel
};

// Fills `dsp` with the scalar references, then the SIMD forms `cpuFlags` (MvCpuFlag) allows.
void InitEncoderInputDsp(EncoderInputDsp* dsp, uint32_t cpuFlags);
// The table for this processor (mvCpuFlags), built once.
const EncoderInputDsp& GetEncoderInputDsp();

// The stripe routine of an RGB source coded 4:2:2 (null for other formats).
RgbStripeRoutine RgbStripeRoutineFor(const EncoderInputDsp& dsp, uint32_t fourcc);
// The chroma pre-filter of a 4:4:4 Y'CbCr source coded 4:2:2 (null for other formats).
ChromaPrefilter ChromaPrefilterFor(const EncoderInputDsp& dsp, uint32_t fourcc);

// Bytes a pixel of a source format occupies for the encoder's loaders and stripe copies (2 for the
// packed-pair formats "2vuy" and "yuvs"); 0 for formats the loaders do not read directly ("v210").
int EncoderSourceBytesPerPixel(uint32_t fourcc);

}  // namespace mv::prores
