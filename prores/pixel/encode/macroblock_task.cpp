// The input plan and the macroblock task that pads partial macroblocks before the kernel runs.
#include <cstring>

#include "platform/cpu.h"
#include "prores/pixel/encode/encoder_input.h"
#include "prores/pixel/encode/macroblock_kernels.h"
#include "prores/pixel/encode/stripe_prep.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// Gathers the encoder's input routines into one dispatch table and runs a macroblock kernel on
// picture data of up to 16 by 16 pixels. GetEncoderInputDsp fills the table once,
// SelectMacroblockTask takes a kernel from it for a source code and chroma format, and
// RunMacroblockTask calls that kernel on the source itself or on a padded copy. The byte layout
// recorded in the task at selection is what the padding later relies on. Lookups that find nothing
// return nullptr, zero or a task with no kernel assigned here.
void InitEncoderInputDsp(EncoderInputDsp* dsp, uint32_t cpuFlags) {
  *dsp = EncoderInputDsp{};
  InitMacroblockKernelsScalar(dsp->kernels);
  dsp->v210ToV216 = ConvertV210ToV216;
  dsp->argbToV216 = ConvertArgbRowsToV216;
  dsp->r10kToV216 = ConvertR10kRowsToV216;
  dsp->r210ToV216 = ConvertR210RowsToV216;
  dsp->b64aToV216 = ConvertB64aRowsToV216;
  dsp->b64vToV216 = ConvertB64vRowsToV216;
  dsp->prefilterY408 = PrefilterChromaY408;
  dsp->prefilterV408 = PrefilterChromaV408;
  dsp->prefilterY416 = PrefilterChromaY416;
  dsp->prefilterR4fl = PrefilterChromaR4fl;
  // The SSE2 initialisers write into slots filled above, so they must come last. InitRgbInputSse2,
  // for one, replaces the RGB stripe routines and the RGB 4:4:4 kernels but leaves the RGB 4:2:2
  // kernels as they were.
  if (!(cpuFlags & kMvCpuSSE2)) return;
  InitMacroblockKernelsSse2(dsp->kernels);
  InitStripePrepSse2(dsp);
  InitRgbInputSse2(dsp->kernels, dsp);
}

const EncoderInputDsp& GetEncoderInputDsp() {
  // A function-local static is built once, on the first call, even with several threads calling;
  // the CPU flags are read only then.
  static const EncoderInputDsp dsp = [] {
    EncoderInputDsp d;
    InitEncoderInputDsp(&d, mvCpuFlags());
    return d;
  }();
  return dsp;
}

// Returns nullptr for a code without an RGB stripe routine. That includes kN302, which has a 4:4:4
// kernel in kPlan.
RgbStripeRoutine RgbStripeRoutineFor(const EncoderInputDsp& dsp, uint32_t code) {
  switch (code) {
    case fourcc::kArgb32: return dsp.argbToV216;
    case fourcc::kR10k: return dsp.r10kToV216;
    case fourcc::kR210: return dsp.r210ToV216;
    case fourcc::kB64a: return dsp.b64aToV216;
    case fourcc::kB64v: return dsp.b64vToV216;
    default: return nullptr;
  }
}

ChromaPrefilter ChromaPrefilterFor(const EncoderInputDsp& dsp, uint32_t code) {
  switch (code) {
    // Both codes share a routine that filters bytes 2 and 3 of a 4-byte pixel.
    case fourcc::kY408:
    case fourcc::kR408: return dsp.prefilterY408;
    case fourcc::kV408: return dsp.prefilterV408;
    case fourcc::kY416: return dsp.prefilterY416;
    case fourcc::kR4fl: return dsp.prefilterR4fl;
    default: return nullptr;
  }
}

// For the formats that store pixels in pairs this is the average: a "v216" pair takes 8 bytes,
// hence 4. Zero means the code is not listed.
int EncoderSourceBytesPerPixel(uint32_t code) {
  switch (code) {
    case fourcc::k2vuy:
    case fourcc::kYuvs: return 2;
    case fourcc::kV216:
    case fourcc::kV408:
    case fourcc::kY408:
    case fourcc::kR408:
    case fourcc::kArgb32:
    case fourcc::kR10k:
    case fourcc::kR210:
    case fourcc::kN302: return 4;
    case fourcc::kY416:
    case fourcc::kB64a:
    case fourcc::kB64v: return 8;
    case fourcc::kR4fl: return 16;
    default: return 0;
  }
}

namespace {

struct PlanRow {
  uint32_t fourcc;
  int kernel422;  // -1: none
  int kernel444;
};

// R10k, N302 and R210 have no direct 4:2:2 kernel, and the three pair formats (2vuy, yuvs, v216)
// have no 4:4:4 one.
constexpr PlanRow kPlan[] = {
    {fourcc::kArgb32, kKernelArgb422, kKernelArgb444},
    {fourcc::kR10k, -1, kKernelR10k444},
    {fourcc::kB64a, kKernelB64a422, kKernelB64a444},
    {fourcc::kB64v, kKernelB64v422, kKernelB64v444},
    {fourcc::kN302, -1, kKernelN302_444},
    {fourcc::kR210, -1, kKernelR210_444},
    {fourcc::k2vuy, kKernel2vuy422, -1},
    {fourcc::kYuvs, kKernelYuvs422, -1},
    {fourcc::kV216, kKernelV216_422, -1},
    {fourcc::kV408, kKernelV408_422, kKernelV408_444},
    {fourcc::kY408, kKernelY408_422, kKernelY408_444},
    {fourcc::kR408, kKernelR408_422, kKernelR408_444},
    {fourcc::kY416, kKernelY416_422, kKernelY416_444},
    {fourcc::kR4fl, kKernelR4fl422, kKernelR4fl444},
};

}  // namespace

MacroblockTask SelectMacroblockTask(uint32_t code, uint32_t chroma) {
  MacroblockTask task;
  // Chroma 2 selects the 4:2:2 column and 3 the 4:4:4 column; other values get the task as
  // constructed.
  if (chroma != 2 && chroma != 3) return task;
  for (const PlanRow& row : kPlan) {
    if (row.fourcc != code) continue;
    const int id = chroma == 2 ? row.kernel422 : row.kernel444;
    if (id < 0) return task;
    task.kernel = GetEncoderInputDsp().kernels[id];
    task.bytesPerPixel = static_cast<uint8_t>(EncoderSourceBytesPerPixel(code));
    task.blocks = chroma == 2 ? kEncoderBlocks422 : kEncoderBlocks444;
    // Pair formats also record where the two Y' samples sit, so that an odd width can be padded.
    // In "2vuy" they are bytes 1 and 3 of 4; in "v216" they are the 16-bit words at bytes 2 and 6
    // of 8.
    if (code == fourcc::k2vuy) {
      task.pairBytes = 4;
      task.pairYOffset[0] = 1;
      task.pairYOffset[1] = 3;
      task.pairSampleBytes = 1;
    } else if (code == fourcc::kYuvs) {
      task.pairBytes = 4;
      task.pairYOffset[0] = 0;
      task.pairYOffset[1] = 2;
      task.pairSampleBytes = 1;
    } else if (code == fourcc::kV216) {
      task.pairBytes = 8;
      task.pairYOffset[0] = 2;
      task.pairYOffset[1] = 6;
      task.pairSampleBytes = 2;
    }
    return task;
  }
  return task;
}

// Expects lines and width from 1 to 16: the padding repeats the last real unit and the last real
// row, so there must be at least one of each.
void RunMacroblockTask(const MacroblockTask& task, const uint8_t* src, int16_t* blocks, int lines, int width,
                       int32_t srcRowBytes, uint32_t matrixCode) {
  // With both the address and the row step multiples of 16, every row starts aligned and the
  // kernel can read in place. A full macroblock that fails this test is copied through scratch
  // too.
  if (lines == 16 && width == 16 && (reinterpret_cast<uintptr_t>(src) & 15) == 0 && (srcRowBytes & 15) == 0) {
    task.kernel(src, srcRowBytes, blocks, matrixCode);
    return;
  }
  // Sixteen rows of at most 256 bytes, which is 16 pixels of the widest format, 16 bytes each.
  alignas(16) uint8_t scratch[16 * 256];
  const int pitch = 16 * task.bytesPerPixel;
  for (int r = 0; r < lines; ++r) {
    const uint8_t* in = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    uint8_t* out = scratch + r * pitch;
    int filled;       // bytes of the scratch row built so far
    int unitBytes;    // the fill unit ends the built part
    if (task.pairBytes == 0) {
      unitBytes = task.bytesPerPixel;
      filled = width * task.bytesPerPixel;
      std::memcpy(out, in, static_cast<size_t>(filled));
    } else {
      unitBytes = task.pairBytes;
      // A "2vuy" width of 5 gives two whole pairs, 8 bytes; the odd pixel's pair then brings
      // filled to 12.
      const int wholePairs = width / 2;
      filled = wholePairs * task.pairBytes;
      std::memcpy(out, in, static_cast<size_t>(filled));
      if (width & 1) {
        // The last pixel's pair, with its second Y' (outside the picture, never read) set to the first.
        const uint8_t* pair = in + filled;
        uint8_t* dst = out + filled;
        const int y0 = task.pairYOffset[0], y1 = task.pairYOffset[1], n = task.pairSampleBytes;
        for (int b = 0; b < task.pairBytes; ++b) {
          // Skips the second Y' of the source pair. For "2vuy" bytes 0 to 2 are copied here and
          // byte 3 is taken from byte 1 below.
          if (b < y1 || b >= y1 + n) dst[b] = pair[b];
        }
        std::memcpy(dst + y1, pair + y0, static_cast<size_t>(n));
        filled += task.pairBytes;
      }
    }
    // Repeats the last unit up to the pitch. In the "2vuy" example the pair at 8 is copied to 12,
    // 16, 20, 24 and 28. Pair formats repeat the whole pair, so chroma and Y' keep their
    // positions.
    for (int at = filled; at < pitch; at += unitBytes) std::memcpy(out + at, out + filled - unitBytes, unitBytes);
  }
  // Runs after the rows are widened, so the copies carry the right-hand padding as well.
  for (int r = lines; r < 16; ++r) std::memcpy(scratch + r * pitch, scratch + (lines - 1) * pitch, pitch);
  task.kernel(scratch, pitch, blocks, matrixCode);
}

}  // namespace mv::prores
