// Checks an output kernel against its scalar reference in the checkasm spirit: random, tiny and extreme
// samples, every row count, positive and negative strides, aligned and unaligned destinations, and guard
// bytes around the macroblock that no kernel may touch.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "prores/pixel/decode/output_kernel.h"
#include "tests/support/test_support.h"

namespace mv::prores::test {

using mvtest::CpuLevels;

enum class SampleFill { kRandom, kTiny, kExtreme, kVideoRange };

inline void FillSamples(MacroblockSamples* mb, SampleFill fill, mvtest::Rng& rng, int precision) {
  const int range = 1 << (precision - 1);
  for (int16_t& s : mb->samples) {
    switch (fill) {
      case SampleFill::kRandom:
        s = static_cast<int16_t>(rng.Next());
        break;
      case SampleFill::kTiny:
        s = static_cast<int16_t>(static_cast<int>(rng.Below(5)) - 2);
        break;
      case SampleFill::kExtreme: {
        const int16_t pick[] = {-32768, 32767, static_cast<int16_t>(-range), static_cast<int16_t>(range - 1),
                                static_cast<int16_t>(-range - 1), static_cast<int16_t>(range), 0, -1};
        s = pick[rng.Below(8)];
        break;
      }
      case SampleFill::kVideoRange:
        s = static_cast<int16_t>(static_cast<int>(rng.Below(2 * range + 64)) - range - 32);
        break;
    }
  }
}

struct KernelShape {
  int hshift, vshift;
  int bytesPer16;  // bytes of the macroblock in one output row
};

// A kernel's output in a guarded buffer: one guard row above and below, guard bytes left and right.
struct KernelOutput {
  std::vector<uint8_t> bytes;  // the macroblock rows, top to bottom, each with its guards
  bool guardsIntact = true;
  bool operator==(const KernelOutput& o) const { return bytes == o.bytes && guardsIntact == o.guardsIntact; }
};

inline KernelOutput RunKernel(OutputKernel kernel, const MacroblockSamples& mb, const KernelShape& shape,
                              int rows, bool negativeStride, int misalign, const uint8_t* alpha = nullptr,
                              int alphaStride = 0, int matrixCode = 1) {
  const int guard = 32, stride = shape.bytesPer16 + 2 * guard + 16;
  const int maxRows = 16 >> shape.vshift;
  std::vector<uint8_t> buf(static_cast<size_t>(stride) * (maxRows + 2) + 16, 0xA5);
  uint8_t* base = buf.data() + ((16 - reinterpret_cast<uintptr_t>(buf.data()) % 16) % 16);
  // Row r of the macroblock lives at base + (1 + r) * stride + guard + misalign, whatever the stride's sign.
  auto rowStart = [&](int r) { return base + static_cast<size_t>(1 + r) * stride + guard + misalign; };
  uint8_t* first = negativeStride ? rowStart(maxRows - 1) : rowStart(0);
  kernel(first, &mb, negativeStride ? -stride : stride, rows, alpha, alphaStride, matrixCode, 0);
  KernelOutput out;
  for (int r = 0; r < maxRows; ++r) {
    const int logical = negativeStride ? maxRows - 1 - r : r;  // which macroblock row sits here
    const uint8_t* p = rowStart(r);
    const bool written = logical < rows;
    if (written) out.bytes.insert(out.bytes.end(), p, p + shape.bytesPer16);
    for (int i = -guard - misalign; i < (written ? 0 : shape.bytesPer16) + guard; ++i) {
      if (i >= 0 && written) continue;
      if (p[i] != 0xA5) out.guardsIntact = false;
    }
    for (int i = shape.bytesPer16; written && i < shape.bytesPer16 + guard; ++i) {
      if (p[i] != 0xA5) out.guardsIntact = false;
    }
  }
  for (int i = 0; i < stride; ++i) {
    if (base[i] != 0xA5 || base[static_cast<size_t>(maxRows + 1) * stride + i] != 0xA5) out.guardsIntact = false;
  }
  return out;
}

// Compares every level's pair with the reference pair on many inputs. `pairAt(level)` gives the pair.
template <typename PairAt>
void CheckKernelLevels(const char* name, const KernelShape& shape, int precision, PairAt&& pairAt,
                       const uint8_t* alpha = nullptr, int alphaStride = 0) {
  const OutputKernelPair ref = pairAt(0u);
  ASSERT_NE(nullptr, ref.packAny) << name;
  mvtest::Rng rng(0x51CE);
  const int maxRows = 16 >> shape.vshift;
  const SampleFill fills[] = {SampleFill::kRandom, SampleFill::kTiny, SampleFill::kExtreme, SampleFill::kVideoRange};
  for (uint32_t level : CpuLevels()) {
    const OutputKernelPair pair = pairAt(level);
    ASSERT_NE(nullptr, pair.packAny) << name;
    for (SampleFill fill : fills) {
      for (int trial = 0; trial < 3; ++trial) {
        MacroblockSamples mb;
        FillSamples(&mb, fill, rng, precision);
        for (int rows = 1; rows <= maxRows; ++rows) {
          for (int neg = 0; neg < 2; ++neg) {
            for (int misalign : {0, 4, 1}) {
              const bool aligned = misalign == 0 && shape.bytesPer16 % 16 == 0;
              const OutputKernel k = aligned ? pair.packAligned : pair.packAny;
              const OutputKernel r = aligned ? ref.packAligned : ref.packAny;
              const auto want = RunKernel(r, mb, shape, rows, neg, misalign, alpha, alphaStride);
              const auto got = RunKernel(k, mb, shape, rows, neg, misalign, alpha, alphaStride);
              if (want != got) {
                ADD_FAILURE() << name << ": level 0x" << std::hex << level << std::dec << " differs (fill "
                              << static_cast<int>(fill) << ", rows " << rows << ", negative stride " << neg
                              << ", misalign " << misalign << ")";
                return;
              }
            }
          }
        }
      }
    }
  }
}

// The reference writes exactly rows 0 .. rows-1 of bytesPer16 bytes and nothing around them.
inline void CheckWritesOnlyItsMacroblock(const char* name, OutputKernel kernel, const KernelShape& shape) {
  MacroblockSamples mb;
  mvtest::Rng rng(7);
  FillSamples(&mb, SampleFill::kRandom, rng, 13);
  for (int rows = 0; rows <= 16 >> shape.vshift; ++rows) {
    for (int neg = 0; neg < 2; ++neg) {
      const KernelOutput out = RunKernel(kernel, mb, shape, rows, neg, 0);
      EXPECT_TRUE(out.guardsIntact) << name << " rows " << rows << " negative " << neg;
      EXPECT_EQ(static_cast<size_t>(rows) * shape.bytesPer16, out.bytes.size());
    }
  }
}

}  // namespace mv::prores::test
