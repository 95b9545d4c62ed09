// Every output kernel of the 4:4:4, RGB, 16-bit and float families against its scalar reference, in
// the checkasm spirit: each processor level, both plan slots, both alpha variants, every reduction and
// row count, random, tiny and extreme samples, negative strides, misaligned rows for packAny, guard bytes
// around the macroblock, and the caller's MXCSR under all four rounding modes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "prores/pixel/decode/pack_408.h"
#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/pack_y416_r4fl.h"
#include "tests/prores_decode/kernel_check.h"
#include "tests/prores_output/kernel_harness.h"

namespace mv::prores {
namespace {

// Each row of Families() ties a destination format to its pixel size, alpha sample size, sample
// precision and a function that fetches its pair of kernels from a table cached per set of CPU
// flags. The test takes the pair for flags 0 as the scalar reference, then walks the processor
// levels and runs both pairs on the same samples, shape and alpha plane. Outputs have to match in
// full, and a level must offer a kernel exactly where the reference does. A running call counter
// rotates the colour matrix and rounding mode, so these vary without loops of their own.
struct Family {
  const char* name;
  int bytesPerPixel;
  int alphaBytes;  // per alpha sample
  int precision;   // of the samples the decoder reconstructs for this destination
  std::function<OutputKernelPair(uint32_t cpuFlags, bool k444, uint32_t hshift, uint32_t vshift, bool alpha)> kernels;
};

// The map belongs to the instantiation, that is to the types Table and Build, not to the
// particular builder passed; two builders with the same signature would share entries. A table is
// built on the first request for its flags, and the returned reference stays valid because
// std::map never moves its nodes.
template <class Table, class Build>
const Table& CachedTable(uint32_t cpuFlags, Build build) {
  static std::map<uint32_t, Table> tables;
  auto it = tables.find(cpuFlags);
  if (it == tables.end()) it = tables.emplace(cpuFlags, build(cpuFlags)).first;
  return it->second;
}

OutputKernelPair Kernels408(Format408 f, uint32_t cpu, bool k444, uint32_t h, uint32_t v, bool alpha) {
  const int i = ReductionIndex(h, v);
  // A reduction without an index must leave here, before the negative value is used as a
  // subscript. The test reads the empty pair as "no kernel".
  if (i < 0) return {};
  return CachedTable<Pack408Table>(cpu, Build408Table).kernels[static_cast<int>(f)][k444][alpha][i];
}

OutputKernelPair KernelsDeep(DeepFormat f, uint32_t cpu, bool k444, uint32_t h, uint32_t v, bool alpha) {
  const int i = ReductionIndex(h, v);
  if (i < 0) return {};
  return CachedTable<PackDeepTable>(cpu, BuildDeepTable).kernels[static_cast<int>(f)][k444][alpha][i];
}

OutputKernelPair KernelsRgb(RgbLayout layout, uint32_t cpu, bool k444, uint32_t h, uint32_t v, bool alpha) {
  // The raw shifts go straight to Select(), so this family has no index check here.
  return CachedTable<Pack444RgbTable>(cpu, Build444RgbTable).Select(static_cast<int>(layout), k444, h, v, alpha);
}

std::vector<Family> Families() {
  using namespace std::placeholders;
  // std::bind fixes the format and passes the five remaining arguments on in the order of
  // Family::kernels: flags, k444, hshift, vshift, alpha. A new row has to keep that order, since
  // bool and uint32_t convert to each other silently.
  return {
      {"r408", 4, 1, 8, std::bind(Kernels408, Format408::kR408, _1, _2, _3, _4, _5)},
      {"y408", 4, 1, 8, std::bind(Kernels408, Format408::kY408, _1, _2, _3, _4, _5)},
      {"v408", 4, 1, 8, std::bind(Kernels408, Format408::kV408, _1, _2, _3, _4, _5)},
      {"y416", 8, 2, 13, std::bind(KernelsDeep, DeepFormat::kY416, _1, _2, _3, _4, _5)},
      {"r4fl", 16, 4, 13, std::bind(KernelsDeep, DeepFormat::kR4fl, _1, _2, _3, _4, _5)},
      {"32", 4, 1, 13, std::bind(KernelsRgb, RgbLayout::kArgb32, _1, _2, _3, _4, _5)},
      {"BGRA", 4, 1, 13, std::bind(KernelsRgb, RgbLayout::kBgra, _1, _2, _3, _4, _5)},
      {"R10k", 4, 1, 13, std::bind(KernelsRgb, RgbLayout::kR10k, _1, _2, _3, _4, _5)},
      {"r210", 4, 1, 13, std::bind(KernelsRgb, RgbLayout::kR210, _1, _2, _3, _4, _5)},
      {"n302", 4, 1, 13, std::bind(KernelsRgb, RgbLayout::kN302, _1, _2, _3, _4, _5)},
      {"b64a", 8, 2, 13, std::bind(KernelsRgb, RgbLayout::kB64a, _1, _2, _3, _4, _5)},
  };
}

bool SamePair(const OutputKernelPair& a, const OutputKernelPair& b) {
  return a.packAny == b.packAny && a.packAligned == b.packAligned;
}

TEST(OutputKernels, EveryLevelEqualsReference) {
  // The fixed seed repeats the same samples on each run, so a failure can be reproduced as long as
  // the loops are unchanged.
  mvtest::Rng rng(2024);
  const test::SampleFill fills[] = {test::SampleFill::kRandom, test::SampleFill::kTiny, test::SampleFill::kExtreme,
                                    test::SampleFill::kVideoRange};
  int call = 0;
  for (const Family& f : Families()) {
    for (bool k444 : {false, true}) {
      for (uint32_t h = 0; h < 4; ++h) {
        for (uint32_t v = 0; v < 4; ++v) {
          for (bool alpha : {false, true}) {
            const OutputKernelPair ref = f.kernels(0, k444, h, v, alpha);
            OutputKernelPair previous = ref;
            // The last field is the byte length of 16 full-size pixels after reduction: at h = 1 a
            // 4-byte format gives 8 * 4 = 32.
            const test::KernelShape shape{static_cast<int>(h), static_cast<int>(v), (16 >> h) * f.bytesPerPixel};
            const int alphaStride = 16 * f.alphaBytes + 16;
            // Rows are padded by 16 bytes, but the last one ends with its sixteenth sample. With
            // 4-byte alpha the stride is 80 and the size 80 * 15 + 64 = 1264, so nothing may be
            // read beyond that sample in the last row.
            std::vector<uint8_t> alphaPlane(static_cast<size_t>(alphaStride) * 15 + 16 * f.alphaBytes);
            for (uint8_t& a : alphaPlane) a = static_cast<uint8_t>(rng.Next());
            const uint8_t* a = alpha ? alphaPlane.data() : nullptr;
            for (uint32_t level : test::CpuLevels()) {
              const OutputKernelPair pair = f.kernels(level, k444, h, v, alpha);
              ASSERT_EQ(ref.packAny == nullptr, pair.packAny == nullptr) << f.name << " " << h << "," << v;
              ASSERT_EQ(pair.packAny == nullptr, pair.packAligned == nullptr) << f.name;
              // A level that selects the same pair as the one last tested adds nothing and is
              // skipped. Level 0 is exempt: its pair equals the initial `previous`, and it still
              // has to pass the guard and MXCSR checks.
              if (!pair.packAny || (level && SamePair(pair, previous))) continue;
              previous = pair;
              for (test::SampleFill fill : fills) {
                MacroblockSamples mb;
                test::FillSamples(&mb, fill, rng, f.precision);
                for (int rows = 1; rows <= 16 >> v; ++rows) {
                  for (int neg = 0; neg < 2; ++neg) {
                    for (int misalign : {0, 1, 4}) {
                      // packAligned runs only if the start and the row length are both multiples
                      // of 16 bytes. A 4-byte format at h = 3 has 8-byte rows, so it goes through
                      // packAny even with misalign 0.
                      const bool aligned = misalign == 0 && shape.bytesPer16 % 16 == 0;
                      const int32_t matrix = (int32_t[]){1, 6, 9, 2}[call % 4];
                      // The matrix uses the counter before the increment and the rounding mode
                      // uses it after, so the first call pairs matrix 1 with mode 0x2000. Four
                      // such pairs repeat; as there are three misalignments, each of them meets
                      // all four pairs within 12 calls.
                      const uint32_t mxcsr = mvtest::kDefaultMxcsr | mvtest::kRoundingModes[++call % 4];
                      // The reference runs under the thread's own MXCSR, outside CallUnderMxcsr.
                      // Equality below therefore also shows that the kernel's result doesn't
                      // depend on the caller's rounding mode.
                      const auto want = test::RunKernel(aligned ? ref.packAligned : ref.packAny, mb, shape, rows, neg,
                                                        misalign, a, alpha ? alphaStride : 0, matrix);
                      test::KernelOutput got;
                      const uint32_t after = mvtest::CallUnderMxcsr(mxcsr, [&] {
                        got = test::RunKernel(aligned ? pair.packAligned : pair.packAny, mb, shape, rows, neg, misalign,
                                              a, alpha ? alphaStride : 0, matrix);
                      });
                      // The whole register is compared, including the sticky exception flags,
                      // which start clear. A kernel that leaves a flag raised fails just like one
                      // that leaves another rounding mode.
                      ASSERT_EQ(after, mxcsr) << f.name << " level 0x" << std::hex << level;
                      ASSERT_TRUE(want.guardsIntact) << f.name << " reference, reduction " << h << "," << v;
                      ASSERT_TRUE(want == got)
                          << f.name << " level 0x" << std::hex << level << std::dec << (k444 ? " 4:4:4" : " 4:2:2")
                          << " reduction " << h << "," << v << (alpha ? " alpha" : " opaque")
                          << (aligned ? " packAligned" : " packAny") << " rows " << rows << " negative " << neg
                          << " misalign " << misalign << " fill " << static_cast<int>(fill);
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mv::prores
