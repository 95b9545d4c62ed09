// The decoder's per-frame choice of output kernels (OutputPackPlan, output_kernel.h).
#pragma once
#include <cstdint>

#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

// The kernels of one destination family for one picture chroma: the pair for (hshift, vshift) and the
// alpha case, or an empty pair where the family has no kernel for that reduction.
using OutputKernelSelector = OutputKernelPair (*)(uint32_t hshift, uint32_t vshift, bool hasAlpha);

// Fills `plan` for a destination, the picture's chroma format (2 or 3), the decode reduction (hshift,
// vshift: 0..3) and whether an alpha plane is decoded; returns `plan`. Never fails: a plan without
// kernels (packAny null) means the destination cannot be written, and the frame decode refuses it.
OutputPackPlan* SelectDecoderOutputPacker(OutputPackPlan* plan, const PixelBufferDesc* dst, uint32_t chroma,
                                          uint32_t hshift, uint32_t vshift, uint8_t hasAlpha);

// The slice output stage's converter from the working picture into `dstFourcc` (null where none).
WorkingRowConverter WorkingPictureConverter(uint32_t dstFourcc, bool hasAlpha);

}  // namespace mv::prores
