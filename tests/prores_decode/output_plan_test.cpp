// The decoder's output plan: working formats, macroblock byte widths, store fences and which
// destination, chroma and reduction combinations have kernels.
#include <gtest/gtest.h>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_plan.h"

namespace mv::prores {
namespace {

// Builds a plan and checks what must hold for every combination: the plan itself is returned, it
// refers to the given descriptor, and its two kernels are either both present or both null.
OutputPackPlan Plan(uint32_t dstFourcc, uint32_t chroma, uint32_t hshift, uint32_t vshift, uint8_t alpha = 0) {
  // Static because the plan keeps this address after the function returns. Every call rewrites the
  // same descriptor, so an older plan's dstBuffer shows the newest format; compare plans by their
  // own fields.
  static PixelBufferDesc dst;
  dst.fourcc = dstFourcc;
  OutputPackPlan plan;
  EXPECT_EQ(&plan, SelectDecoderOutputPacker(&plan, &dst, chroma, hshift, vshift, alpha));
  EXPECT_EQ(&dst, plan.dstBuffer);
  EXPECT_EQ(plan.packAny == nullptr, plan.packAligned == nullptr);
  return plan;
}

// One row of the table: the request first, then the expected plan. For formats that go through a
// working picture (direct 0), bytesPer16 describes the working format and not the destination.
struct PlanCase {
  const char* name;
  uint32_t fourcc, chroma, hshift, vshift;
  uint8_t direct;
  uint32_t workFourcc, bytesPer16, storeFence;
  int hasKernel;  // 1 yes, 0 no, -1 not checked (kernels of another family)
};

// bytesPer16 is the pixel size times 16 >> hshift, whether or not a kernel exists. v210 at half
// width works in w216, 4 * 8 = 32; 2vuy at (2,0) gives 2 * 4 = 8 and still has no kernel. An
// unknown format gives 0.
TEST(OutputPlan, FieldsFollowTheDestination) {
  const PlanCase cases[] = {
      {"v210 422 full", fourcc::kV210, 2, 0, 0, 0, fourcc::kW216, 64, 0, 1},
      {"v210 444 full", fourcc::kV210, 3, 0, 0, 0, fourcc::kW216, 64, 0, 1},
      {"v210 half", fourcc::kV210, 2, 1, 1, 0, fourcc::kW216, 32, 0, 1},
      {"v210 quarter", fourcc::kV210, 2, 2, 2, 0, fourcc::kW216, 16, 0, 1},
      {"v210 eighth", fourcc::kV210, 2, 3, 3, 0, fourcc::kW216, 8, 0, 1},
      {"v216 422", fourcc::kV216, 2, 0, 0, 1, fourcc::kV216, 64, 1, 1},
      {"v216 444", fourcc::kV216, 3, 0, 0, 1, fourcc::kV216, 64, 1, 1},
      {"w216 422", fourcc::kW216, 2, 0, 0, 1, fourcc::kW216, 64, 0, 1},
      {"2vuy 422 full", fourcc::k2vuy, 2, 0, 0, 1, fourcc::k2vuy, 32, 0, 1},
      {"2vuy 444 full", fourcc::k2vuy, 3, 0, 0, 1, fourcc::k2vuy, 32, 0, 1},
      {"2vuy (2,0) has no transform", fourcc::k2vuy, 2, 2, 0, 1, fourcc::k2vuy, 8, 0, 0},
      {"yuvs is never written", fourcc::kYuvs, 2, 0, 0, 1, fourcc::kYuvs, 32, 0, 0},
      {"b64v is never written", fourcc::kB64v, 3, 0, 0, 1, fourcc::kB64v, 128, 0, 0},
      {"l302 of 422 has no layout", fourcc::kL302, 2, 0, 0, 0, fourcc::kV216, 64, 0, 0},
      {"l302 of 444", fourcc::kL302, 3, 0, 0, 1, fourcc::kL302, 64, 0, 0},
      {"BGRA of 422 via v216", fourcc::kBgra, 2, 0, 0, 0, fourcc::kV216, 64, 0, -1},
      {"BGRA of 444 direct", fourcc::kBgra, 3, 0, 0, 1, fourcc::kBgra, 64, 1, -1},
      {"format 32 of 422 via v216", fourcc::kArgb32, 2, 0, 0, 0, fourcc::kV216, 64, 0, -1},
      {"b64a of 422 via v216", fourcc::kB64a, 2, 0, 0, 0, fourcc::kV216, 64, 0, -1},
      {"r4fl eighth", fourcc::kR4fl, 3, 3, 3, 1, fourcc::kR4fl, 32, 1, -1},
      {"unknown FOURCC", MakeFourcc('a', 'b', 'c', 'd'), 2, 0, 0, 1, MakeFourcc('a', 'b', 'c', 'd'), 0, 0, 0},
      {"chroma 1", fourcc::k2vuy, 1, 0, 0, 1, fourcc::k2vuy, 32, 0, 0},
      {"chroma 4", fourcc::kV210, 4, 0, 0, 0, fourcc::kW216, 64, 0, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputPackPlan plan = Plan(c.fourcc, c.chroma, c.hshift, c.vshift);
    EXPECT_EQ(c.chroma, plan.chroma);
    EXPECT_EQ(c.direct, plan.direct);
    EXPECT_EQ(c.workFourcc, plan.workFourcc);
    EXPECT_EQ(c.bytesPer16, plan.bytesPer16);
    // Rows marked -1 skip both the kernel and the fence comparison, so for them only the fields
    // above are tested. The fence is compared only when a kernel was found.
    if (c.hasKernel >= 0) {
      EXPECT_EQ(c.hasKernel == 1, plan.packAny != nullptr);
      if (plan.packAny) {
        EXPECT_EQ(c.storeFence, plan.storeFence);
      }
    }
  }
}

// Walks all 16 shift pairs for both chroma layouts, so a kernel missing from a decodable pair
// fails just like one offered for a pair that is not decodable.
TEST(OutputPlan, KernelsExistExactlyAtTheDecodableReductions) {
  const uint32_t formats[] = {fourcc::k2vuy, fourcc::kV210, fourcc::kW216, fourcc::kV216};
  for (uint32_t f : formats) {
    for (uint32_t chroma = 2; chroma <= 3; ++chroma) {
      for (uint32_t h = 0; h < 4; ++h) {
        for (uint32_t v = 0; v < 4; ++v) {
          SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " chroma " << chroma << " (" << h << ","
                                          << v << ")");
          EXPECT_EQ(IsDecodableReduction(h, v), Plan(f, chroma, h, v).packAny != nullptr);
        }
      }
    }
  }
  // Shifts of 4 are outside the 0..3 covered above and must give null kernels.
  EXPECT_EQ(nullptr, Plan(fourcc::k2vuy, 2, 4, 4).packAny);
}

// The flag is recorded in the plan, but a v216 destination gets the same kernel with and without
// it.
TEST(OutputPlan, AlphaFlagIsKeptAndDoesNotChangeTheYCbCrKernels) {
  const OutputPackPlan opaque = Plan(fourcc::kV216, 3, 0, 0, 0), alpha = Plan(fourcc::kV216, 3, 0, 0, 1);
  EXPECT_EQ(0, opaque.hasAlpha);
  EXPECT_EQ(1, alpha.hasAlpha);
  EXPECT_EQ(opaque.packAny, alpha.packAny);
}

// Only v210 among these formats has a converter from the working picture, and it has one for both
// values of the flag. l302 and 2vuy give null, which a caller has to expect.
TEST(OutputPlan, WorkingPictureConverters) {
  EXPECT_NE(nullptr, WorkingPictureConverter(fourcc::kV210, false));
  EXPECT_NE(nullptr, WorkingPictureConverter(fourcc::kV210, true));
  EXPECT_EQ(nullptr, WorkingPictureConverter(fourcc::kL302, false));
  EXPECT_EQ(nullptr, WorkingPictureConverter(fourcc::k2vuy, false));
}

}  // namespace
}  // namespace mv::prores
