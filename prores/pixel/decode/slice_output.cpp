// The slice output stage: run once per row of slices, after its macroblocks went through the kernels.
#include <cstring>

#include "prores/pixel/decode/output_kernel.h"
#include "prores/pixel/decode/output_plan.h"

namespace mv::prores {
namespace {

inline uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline float GetF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// A 4:2:2 picture written as a 4:4:4 format: a kernel gives pixel 15 of each macroblock its own pixel
// 14's chroma because the next macroblock is not in reach; here it becomes the mean of its neighbours.
void CompleteChroma(uint32_t dstFourcc, uint8_t* dst, int32_t dstStride, int32_t width, int32_t rows) {
  const int32_t groups = (width - 1) / 16;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + static_cast<intptr_t>(r) * dstStride;
    if (dstFourcc == fourcc::kY416) {
      // A, Y', Cb, Cr words: Cb at byte 4, Cr at byte 6.
      for (int32_t k = 0; k < groups; ++k) {
        uint8_t* p = row + 8 * (16 * k + 15);
        for (int c = 4; c <= 6; c += 2) {
          const uint32_t mean = (static_cast<uint32_t>(Get16(p - 8 + c)) + Get16(p + 8 + c) + 1) >> 1;
          Put16(p + c, static_cast<uint16_t>(mean));
        }
      }
      if (width % 16 == 0) {
        uint8_t* p = row + 8 * (16 * groups + 15);
        Put16(p + 4, Get16(p - 8 + 4));
        Put16(p + 6, Get16(p - 8 + 6));
      }
    } else {
      // "r4fl": A, Y', Cb, Cr floats; Cb at byte 8, Cr at byte 12. The last group stays as written.
      for (int32_t k = 0; k < groups; ++k) {
        uint8_t* p = row + 16 * (16 * k + 15);
        for (int c = 8; c <= 12; c += 4) PutF(p + c, (GetF(p + 16 + c) + GetF(p - 16 + c)) * 0.5f);
      }
    }
  }
}

}  // namespace

void FinishSliceRowOutput(const OutputPackPlan* plan, const uint16_t* work, int32_t workStride,
                          const uint8_t* alpha, int32_t alphaStride, uint8_t* dst, int32_t dstStride,
                          int32_t width, int32_t rows, int32_t matrixCode, const void* table) {
  const uint32_t dstFourcc = plan->dstBuffer->fourcc;
  if (!plan->direct) {
    if (WorkingRowConverter convert = WorkingPictureConverter(dstFourcc, plan->hasAlpha != 0)) {
      convert(work, workStride, alpha, alphaStride, dst, dstStride, width, rows, matrixCode, table);
    }
  }
  if (plan->chroma == 2 && (dstFourcc == fourcc::kY416 || dstFourcc == fourcc::kR4fl) && width > 0) {
    CompleteChroma(dstFourcc, dst, dstStride, width, rows);
  }
}

}  // namespace mv::prores
