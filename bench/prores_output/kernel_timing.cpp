/*
 * Times the output packers and the v216 converters without any decoding, by calling each as often
 * as one 1920 x 1080 frame needs. For every processor level, a table is built from that level's
 * CPU flags, one function is picked from it, and the mean time over the repeats is printed. The
 * SSE2 time is kept as the base for the speed-up on later lines, so SSE2 has to run before any
 * wider level. Inputs are random but seeded, and the output pixels are never checked.
 */
#include "bench/prores_output/kernel_timing.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "prores/pixel/decode/pack_408.h"
#include "prores/pixel/decode/pack_444_rgb.h"
#include "prores/pixel/decode/pack_y416_r4fl.h"
#include "prores/pixel/decode/v216_to_rgb.h"
#include "tests/support/test_support.h"

namespace mvbench {
namespace {

using namespace mv::prores;

// The row count rounds up: (1080 + 15) / 16 = 68 rows cover 1088 lines, so the last macroblock row
// has only 8 picture lines.
constexpr int kWidth = 1920, kHeight = 1080, kMbAcross = kWidth / 16, kMbDown = (kHeight + 15) / 16;

// Returns the mean, not the best, of the timed runs after one untimed run. repeats must be at
// least 1, as it is the divisor.
double MsPerRun(int repeats, const std::function<void()>& run) {
  run();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / repeats;
}

struct Level {
  const char* name;
  uint32_t flags;
};

// Kept in ascending order for the speed-up column. The AVX2 entry passes every available flag, not
// just the AVX2 bit, so table builders see the real processor.
std::vector<Level> Levels() {
  std::vector<Level> levels = {{"scalar", 0}, {"sse2", kMvCpuSSE2}};
  if (mvCpuFlagsAvailable() & kMvCpuAVX2) levels.push_back({"avx2", mvCpuFlagsAvailable()});
  return levels;
}

// A few macroblocks of random video-range samples, reused across the frame: in a decode the kernel reads
// the record the inverse transform has just written, from the first-level cache.
constexpr int kSampleRecords = 8;
std::vector<MacroblockSamples> FrameSamples() {
  std::vector<MacroblockSamples> mbs(kSampleRecords);
  mvtest::Rng rng(1);
  // Samples are signed around zero: draws below 7168, less 3584, give -3584 to 3583.
  for (MacroblockSamples& mb : mbs)
    for (int16_t& s : mb.samples) s = static_cast<int16_t>(static_cast<int>(rng.Below(7168)) - 3584);
  return mbs;
}

// The byte counts must match the format that pairAt selects, since they set the stride and each
// macroblock's address. An alphaBytes of 0 means the kernel is given a null alpha pointer.
void TimeKernel(const char* name, int bytesPerPixel, int alphaBytes, int repeats,
                const std::function<OutputKernelPair(uint32_t)>& pairAt) {
  static const std::vector<MacroblockSamples> mbs = FrameSamples();
  const int32_t stride = kWidth * bytesPerPixel;
  std::vector<uint8_t> dst(static_cast<size_t>(stride) * kMbDown * 16 + 64);
  // Moves the start up to a 64-byte boundary, using the 64 spare bytes: an address 16 past a
  // boundary moves by 48, and one already on it by 0. At 4 or more bytes per pixel, each 16-pixel
  // macroblock then also starts on a boundary.
  uint8_t* base = dst.data() + (64 - reinterpret_cast<uintptr_t>(dst.data()) % 64) % 64;
  std::vector<uint8_t> alpha(static_cast<size_t>(kWidth) * 16 * (alphaBytes ? alphaBytes : 1), 0x80);
  double sse2 = 0;
  for (const Level& level : Levels()) {
    const OutputKernelPair pair = pairAt(level.flags);
    const double ms = MsPerRun(repeats, [&] {
      for (int my = 0; my < kMbDown; ++my) {
        // 16 for every row but the last, where 1080 - 16 * 67 leaves 8.
        const int rows = std::min(16, kHeight - 16 * my);
        for (int mx = 0; mx < kMbAcross; ++mx) {
          pair.packAligned(base + static_cast<size_t>(my) * 16 * stride + static_cast<size_t>(mx) * 16 * bytesPerPixel,
                           &mbs[mx % kSampleRecords], stride, rows,
                           alphaBytes ? alpha.data() + mx * 16 * alphaBytes : nullptr, kWidth * alphaBytes, 1, 0);
        }
      }
      // Non-temporal stores may still be pending when a kernel returns; the fence completes them
      // before the clock is read.
      _mm_sfence();
    });
    if (level.flags == kMvCpuSSE2) sse2 = ms;
    // The ratio is cut to four characters, not rounded: 3.456789 prints as 3.45.
    std::printf("  %-26s %-7s %8.3f ms/frame%s\n", name, level.name, ms,
                level.flags > kMvCpuSSE2 && sse2 > 0 ? (" (" + std::to_string(sse2 / ms).substr(0, 4) + "x sse2)").c_str() : "");
  }
}

void TimeConverter(const char* name, int bytesPerPixel, int alphaBytes, V216ToRgbConverterId id, int repeats) {
  std::vector<uint16_t> work(static_cast<size_t>(kWidth) * 2 * 16);
  mvtest::Rng rng(2);
  // Gives 4096 to 60159, which is 16-bit video range: 16 * 256 up to just below 235 * 256.
  for (size_t i = 0; i < work.size(); ++i) work[i] = static_cast<uint16_t>(4096 + rng.Below(56064));
  const int32_t stride = kWidth * bytesPerPixel;
  std::vector<uint8_t> dst(static_cast<size_t>(stride) * kHeight);
  std::vector<uint8_t> alpha(static_cast<size_t>(kWidth) * 16 * (alphaBytes ? alphaBytes : 1), 0x80);
  double sse2 = 0;
  for (const Level& level : Levels()) {
    const WorkingRowConverter convert = BuildV216ToRgbTable(level.flags).convert[id];
    const double ms = MsPerRun(repeats, [&] {
      for (int y = 0; y < kHeight; y += 16) {
        convert(work.data(), kWidth * 4, alpha.data(), kWidth * alphaBytes, dst.data() + static_cast<size_t>(y) * stride,
                stride, kWidth, std::min(16, kHeight - y), 1, nullptr);
      }
    });
    if (level.flags == kMvCpuSSE2) sse2 = ms;
    std::printf("  %-26s %-7s %8.3f ms/frame%s\n", name, level.name, ms,
                level.flags > kMvCpuSSE2 && sse2 > 0 ? (" (" + std::to_string(sse2 / ms).substr(0, 4) + "x sse2)").c_str() : "");
  }
}

}  // namespace

void PrintKernelTimings(int repeats) {
  std::printf("Output kernels and converters alone, %d x %d (scalar reference, SSE2, AVX2 where built):\n", kWidth,
              kHeight);
  // The returned lambdas capture by value because they outlive this call's parameters. TimeKernel
  // calls them once per level, before its clock starts, so building the table is not timed.
  auto fmt = [](Format408 f, bool k444, bool a) {
    return [=](uint32_t cpu) { return Build408Table(cpu).Select(static_cast<int>(f), k444, 0, 0, a); };
  };
  auto deep = [](DeepFormat f, bool k444, bool a) {
    return [=](uint32_t cpu) { return BuildDeepTable(cpu).Select(static_cast<int>(f), k444, 0, 0, a); };
  };
  auto rgb = [](RgbLayout l, bool a) {
    return [=](uint32_t cpu) { return Build444RgbTable(cpu).Select(static_cast<int>(l), true, 0, 0, a); };
  };
  TimeKernel("y408 4:4:4 + alpha", 4, 1, repeats, fmt(Format408::kY408, true, true));
  TimeKernel("v408 4:2:2", 4, 0, repeats, fmt(Format408::kV408, false, false));
  TimeKernel("y416 4:4:4 + alpha", 8, 2, repeats, deep(DeepFormat::kY416, true, true));
  TimeKernel("y416 4:2:2", 8, 0, repeats, deep(DeepFormat::kY416, false, false));
  TimeKernel("r4fl 4:4:4 + alpha", 16, 4, repeats, deep(DeepFormat::kR4fl, true, true));
  TimeKernel("r4fl 4:2:2", 16, 0, repeats, deep(DeepFormat::kR4fl, false, false));
  TimeKernel("BGRA 4:4:4 + alpha", 4, 1, repeats, rgb(RgbLayout::kBgra, true));
  TimeKernel("R10k 4:4:4", 4, 0, repeats, rgb(RgbLayout::kR10k, false));
  TimeKernel("b64a 4:4:4 + alpha", 8, 2, repeats, rgb(RgbLayout::kB64a, true));
  TimeConverter("v216 -> BGRA + alpha", 4, 1, kV216ToBgraWithAlpha, repeats);
  TimeConverter("v216 -> r210", 4, 0, kV216ToR210, repeats);
  TimeConverter("v216 -> b64a", 8, 0, kV216ToB64a, repeats);
}

}  // namespace mvbench
