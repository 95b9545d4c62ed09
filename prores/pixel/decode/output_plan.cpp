#include "prores/pixel/decode/output_plan.h"

#include "prores/pixel/decode/pack_2vuy.h"
#include "prores/pixel/decode/pack_16bit_422.h"
#include "prores/pixel/decode/pack_408.h"
#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/pack_y416_r4fl.h"
#include "prores/pixel/decode/v210_pack.h"
#include "prores/pixel/decode/v216_to_rgb.h"

namespace mv::prores {
namespace {

// How one picture chroma reaches one destination. `select` null: no kernel. A route through the
// working picture (see WorkingFourccFor) also needs a converter, else the plan stays empty: a frame
// must never report success with its destination untouched.
struct PlanRoute {
  OutputKernelSelector select = nullptr;
  uint32_t storeFence = 0;
  WorkingRowConverter convert = nullptr;       // working picture -> destination, opaque
  WorkingRowConverter convertAlpha = nullptr;  // the same with the decoded alpha plane
};

struct PlanRow {
  uint32_t fourcc;
  PlanRoute route422;
  PlanRoute route444;
};

void V210FromWorkingPicture(const uint16_t* work, int32_t workStride, const uint8_t*, int32_t, uint8_t* dst,
                            int32_t dstStride, int32_t width, int32_t rows, int32_t, const void*) {
  PackV216ToV210(work, workStride, dst, dstStride, width, rows);
}

// One row per destination FOURCC. Destinations not listed ("yuvs", "b64v", any other) get no plan.
const PlanRow kPlanRows[] = {
    {fourcc::k2vuy, {Select2vuyKernels422}, {Select2vuyKernels444}},
    {fourcc::kV210, {SelectW216Kernels422, 0, V210FromWorkingPicture, V210FromWorkingPicture},
     {SelectW216Kernels444, 0, V210FromWorkingPicture, V210FromWorkingPicture}},
    {fourcc::kW216, {SelectW216Kernels422}, {SelectW216Kernels444}},
    {fourcc::kV216, {SelectV216Kernels422, 1}, {SelectV216Kernels444, 1}},

    // ---- Outputs whose kernels and converters live in their own files (4:4:4 Y'CbCr, RGB, 16-bit and
    // float: pack_408, pack_y416_r4fl, pack_444_rgb, v216_to_rgb). 4:2:2 pictures reach the RGB formats
    // through the "v216" working picture, written by SelectV216WorkingKernels422, and its converters.
    {fourcc::kArgb32, {SelectV216WorkingKernels422, 0, ConvertV216To32, ConvertV216To32WithAlpha}, {SelectArgbKernels444, 1}},
    {fourcc::kBgra, {SelectV216WorkingKernels422, 0, ConvertV216ToBgra, ConvertV216ToBgraWithAlpha}, {SelectBgraKernels444, 1}},
    {fourcc::kR10k, {SelectV216WorkingKernels422, 0, ConvertV216ToR10k, ConvertV216ToR10k}, {SelectR10kKernels444, 1}},
    {fourcc::kR210, {SelectV216WorkingKernels422, 0, ConvertV216ToR210, ConvertV216ToR210}, {SelectR210Kernels444, 1}},
    {fourcc::kN302, {SelectV216WorkingKernels422, 0, ConvertV216ToN302, ConvertV216ToN302}, {SelectN302Kernels444, 1}},
    {fourcc::kB64a, {SelectV216WorkingKernels422, 0, ConvertV216ToB64a, ConvertV216ToB64aWithAlpha}, {SelectB64aKernels444, 1}},
    {fourcc::kR408, {SelectR408Kernels422}, {SelectR408Kernels444}},
    {fourcc::kY408, {SelectY408Kernels422}, {SelectY408Kernels444}},
    {fourcc::kV408, {SelectV408Kernels422}, {SelectV408Kernels444}},
    {fourcc::kY416, {SelectY416Kernels422, 1}, {SelectY416Kernels444, 1}},
    {fourcc::kR4fl, {SelectR4flKernels422, 1}, {SelectR4flKernels444, 1}},
    // ---- end of the outputs with kernels in their own files.

    // "l302": no layout of its word is defined, so no plan rather than a decode that writes nothing.
    {fourcc::kL302, {nullptr}, {nullptr}},
};

const PlanRow* FindRow(uint32_t code) {
  for (const PlanRow& row : kPlanRows) {
    if (row.fourcc == code) return &row;
  }
  return nullptr;
}

// The format the kernels write for a destination: "w216" for "v210", "v216" for the RGB destinations
// of 4:2:2 pictures, else the destination itself (0 when it is written directly).
uint32_t WorkingFourccFor(uint32_t dstFourcc, uint32_t chroma) {
  if (dstFourcc == fourcc::kV210) return fourcc::kW216;
  if (chroma == 2) {
    switch (dstFourcc) {
      case fourcc::kArgb32:
      case fourcc::kBgra:
      case fourcc::kN302:
      case fourcc::kR10k:
      case fourcc::kL302:
      case fourcc::kR210:
      case fourcc::kB64a:
        return fourcc::kV216;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

OutputPackPlan* SelectDecoderOutputPacker(OutputPackPlan* plan, const PixelBufferDesc* dst, uint32_t chroma,
                                          uint32_t hshift, uint32_t vshift, uint8_t hasAlpha) {
  const uint32_t dstFourcc = dst ? dst->fourcc : 0;
  *plan = OutputPackPlan{};
  plan->dstBuffer = dst;
  plan->chroma = chroma;
  plan->hasAlpha = hasAlpha;
  plan->direct = 1;
  plan->workFourcc = dstFourcc;
  if (const uint32_t working = WorkingFourccFor(dstFourcc, chroma)) {
    plan->direct = 0;
    plan->workFourcc = working;
  }
  plan->bytesPer16 = hshift <= 3 ? (16u >> hshift) * PlanBytesPerPixel(plan->workFourcc) : 0;

  const PlanRow* row = FindRow(dstFourcc);
  if (!row || (chroma != 2 && chroma != 3) || hshift > 3 || vshift > 3) return plan;
  const PlanRoute& route = chroma == 2 ? row->route422 : row->route444;
  if (!route.select) return plan;
  if (!plan->direct && !(hasAlpha ? route.convertAlpha : route.convert)) return plan;
  const OutputKernelPair pair = route.select(hshift, vshift, hasAlpha != 0);
  if (!pair.packAny || !pair.packAligned) return plan;
  plan->packAny = pair.packAny;
  plan->packAligned = pair.packAligned;
  plan->storeFence = route.storeFence;
  return plan;
}

WorkingRowConverter WorkingPictureConverter(uint32_t dstFourcc, bool hasAlpha) {
  const PlanRow* row = FindRow(dstFourcc);
  if (!row) return nullptr;
  // Only 4:2:2 pictures use a working picture for the RGB formats; "v210" has the same converter in both.
  const PlanRoute& route = row->route422;
  return hasAlpha ? route.convertAlpha : route.convert;
}

}  // namespace mv::prores
