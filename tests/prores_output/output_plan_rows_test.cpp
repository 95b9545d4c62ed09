// The plan rows of the 4:4:4, RGB, 16-bit and float destinations: where they have kernels, which
// kernels the alpha flag picks, the store fences, and the working-picture converters of 4:2:2 RGB.
#include <gtest/gtest.h>

#include "prores/pixel/decode/kernel_geometry.h"
#include "prores/pixel/decode/output_plan.h"

namespace mv::prores {
namespace {

// Asks the selector for the plan of one destination, chroma format and reduction, and checks that
// the two kernel slots are filled or empty together. The tests sweep the shifts 0 to 3 and compare
// the plan with IsDecodableReduction and with sizes worked out from the pixel width. Chroma 2
// stands for 4:2:2 and 3 for 4:4:4. A direct plan names the destination itself as its work format,
// while RGB from 4:2:2 goes to a working picture that a separate converter finishes.
OutputPackPlan Plan(uint32_t dstFourcc, uint32_t chroma, uint32_t hshift, uint32_t vshift, uint8_t alpha = 0) {
  // Being static, the descriptor outlives the call, but each call overwrites its fourcc; a plan
  // must not be used to look up its destination later.
  static PixelBufferDesc dst;
  dst.fourcc = dstFourcc;
  OutputPackPlan plan;
  SelectDecoderOutputPacker(&plan, &dst, chroma, hshift, vshift, alpha);
  // EXPECT rather than ASSERT, because the fatal form can't be used in a function that returns a
  // value.
  EXPECT_EQ(plan.packAny == nullptr, plan.packAligned == nullptr);
  return plan;
}

TEST(OutputPlanRows, EightBit444AtTheDecodableReductions) {
  for (uint32_t f : {fourcc::kR408, fourcc::kY408, fourcc::kV408}) {
    for (uint32_t chroma : {2u, 3u}) {
      for (uint32_t h = 0; h < 4; ++h) {
        for (uint32_t v = 0; v < 4; ++v) {
          for (uint8_t alpha : {0, 1}) {
            const OutputPackPlan plan = Plan(f, chroma, h, v, alpha);
            SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " chroma " << chroma << " (" << h << ","
                                            << v << ") alpha " << int(alpha));
            EXPECT_EQ(IsDecodableReduction(h, v), plan.packAny != nullptr);
            // This and the next two checks hold for reductions without kernels too: the plan's
            // description is filled in even when its slots are null.
            EXPECT_EQ(1, plan.direct);
            EXPECT_EQ(f, plan.workFourcc);
            EXPECT_EQ((16u >> h) * 4, plan.bytesPer16);
            EXPECT_EQ(0u, plan.storeFence);
          }
          // Without a kernel both plans hold null, and the inequality would fail.
          if (IsDecodableReduction(h, v)) {
            EXPECT_NE(Plan(f, chroma, h, v, 0).packAny, Plan(f, chroma, h, v, 1).packAny);
          }
        }
      }
    }
  }
}

TEST(OutputPlanRows, DeepYCbCrWithFenceAndReductions) {
  for (uint32_t f : {fourcc::kY416, fourcc::kR4fl}) {
    const uint32_t bytes = f == fourcc::kY416 ? 8 : 16;
    for (uint32_t chroma : {2u, 3u}) {
      for (uint32_t h = 0; h < 4; ++h) {
        for (uint32_t v = 0; v < 4; ++v) {
          const OutputPackPlan plan = Plan(f, chroma, h, v, 1);
          // For 4:2:2 at h = 1 no kernel is expected even where the reduction is decodable, yet
          // the plan must still be direct and give its size, 8 * 8 = 64 bytes for y416.
          SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " chroma " << chroma << " (" << h << "," << v
                                          << ")");
          // 4:2:2 only at full width, whose 16-pixel groups the slice output stage completes.
          EXPECT_EQ(IsDecodableReduction(h, v) && (chroma == 3 || h == 0), plan.packAny != nullptr);
          EXPECT_EQ(1, plan.direct);
          EXPECT_EQ((16u >> h) * bytes, plan.bytesPer16);
          // The fence is checked only where there is a kernel; nothing is required of it in an
          // empty plan.
          if (plan.packAny) {
            EXPECT_EQ(1u, plan.storeFence);
          }
        }
      }
      EXPECT_NE(Plan(f, chroma, 0, 0, 0).packAny, Plan(f, chroma, 0, 0, 1).packAny);
    }
  }
}

TEST(OutputPlanRows, RgbOf444IsDirectWithFence) {
  const uint32_t formats[] = {fourcc::kArgb32, fourcc::kBgra, fourcc::kR10k, fourcc::kR210, fourcc::kN302, fourcc::kB64a};
  for (uint32_t f : formats) {
    const bool carriesAlpha = f == fourcc::kArgb32 || f == fourcc::kBgra || f == fourcc::kB64a;
    for (uint32_t h = 0; h < 4; ++h) {
      for (uint32_t v = 0; v < 4; ++v) {
        const OutputPackPlan opaque = Plan(f, 3, h, v, 0), alpha = Plan(f, 3, h, v, 1);
        SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " (" << h << "," << v << ")");
        EXPECT_EQ(IsDecodableReduction(h, v), opaque.packAny != nullptr);
        EXPECT_EQ(1, opaque.direct);
        EXPECT_EQ(f, opaque.workFourcc);
        EXPECT_EQ((16u >> h) * (f == fourcc::kB64a ? 8 : 4), opaque.bytesPer16);
        if (opaque.packAny) {
          EXPECT_EQ(1u, opaque.storeFence);
          // Works in both directions: formats that carry alpha need a second kernel, the others
          // must return the very same one whatever the flag. It sits inside the null check because
          // two empty slots would compare equal.
          EXPECT_EQ(carriesAlpha, opaque.packAny != alpha.packAny);
        }
      }
    }
  }
}

TEST(OutputPlanRows, RgbOf422GoesThroughTheWorkingPicture) {
  const uint32_t formats[] = {fourcc::kArgb32, fourcc::kBgra, fourcc::kR10k, fourcc::kR210, fourcc::kN302, fourcc::kB64a};
  for (uint32_t f : formats) {
    for (uint8_t alpha : {0, 1}) {
      const OutputPackPlan plan = Plan(f, 2, 0, 0, alpha);
      EXPECT_NE(nullptr, plan.packAny) << std::hex << f;
      EXPECT_EQ(0, plan.direct);
      EXPECT_EQ(fourcc::kV216, plan.workFourcc);
      // This is the size in the working picture, 4 bytes per pixel, and so is the same for all six
      // destinations, even b64a with its 8 bytes per pixel.
      EXPECT_EQ(64u, plan.bytesPer16);
      EXPECT_NE(nullptr, WorkingPictureConverter(f, alpha != 0)) << std::hex << f;
    }
    // Only the formats that carry alpha have a converter of their own for it.
    const bool carriesAlpha = f == fourcc::kArgb32 || f == fourcc::kBgra || f == fourcc::kB64a;
    // The converters were found non-null above, so equality here means one shared converter and
    // not two missing ones.
    EXPECT_EQ(carriesAlpha, WorkingPictureConverter(f, true) != WorkingPictureConverter(f, false)) << std::hex << f;
  }
}

}  // namespace
}  // namespace mv::prores
