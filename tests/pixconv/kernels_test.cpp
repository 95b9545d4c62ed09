// Every SIMD form of every row kernel against the scalar reference: random, tiny and top-of-range inputs,
// all widths up to a few registers (odd ones included) and guard bytes around each destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace {

using pixconv::Kernels;

// Runs the same seeded input through the scalar kernel table, KernelsFor(0), and through the table
// of each instruction-set level the machine offers, and requires identical output bytes. Check
// drives that sweep over widths and fills; a test hands it a closure that rebuilds its source from
// the seed, runs one kernel through Guarded and returns the whole buffer. The closure runs twice
// per case, so its result may depend only on its arguments and on captures that stay constant.
// Where the input domain is small enough, tests walk it outright and compare with literals or a
// formula, which ties down the reference as well.
struct Level {
  const char* name;
  uint32_t flags;
};

// SSE2 is listed without asking the CPU, so the tests presume a machine that has it. The ssse3
// entry passes just two flags, which hides AVX2 from KernelsFor and keeps the middle level tested
// on newer machines.
std::vector<Level> Levels() {
  std::vector<Level> out;
  const uint32_t have = mvCpuFlagsAvailable();
  out.push_back({"sse2", kMvCpuSSE2});
  if (have & kMvCpuSSSE3) out.push_back({"ssse3", kMvCpuSSE2 | kMvCpuSSSE3});
  // Passes every available flag, so features beyond AVX2 reach KernelsFor here too.
  if (have & kMvCpuAVX2) out.push_back({"avx2", have});
  return out;
}

// The low and high fills keep a whole row within four values of one end of the range, where
// clamping and saturation act; random data seldom holds a full vector there.
enum class Fill { kRandom, kLow, kHigh };

// Fills bytes; `mask` limits sample values (applied to 16-bit words when words is set).
void FillBytes(std::vector<uint8_t>& v, Fill fill, mvtest::Rng& rng) {
  for (auto& b : v) {
    switch (fill) {
      case Fill::kRandom: b = static_cast<uint8_t>(rng.Next()); break;
      case Fill::kLow: b = static_cast<uint8_t>(rng.Below(4)); break;
      case Fill::kHigh: b = static_cast<uint8_t>(255 - rng.Below(4)); break;
    }
  }
}
// `top` is the largest sample, inclusive. top + 1 is computed in 32 bits, so 65535 gives a bound
// of 65536 instead of wrapping to 0.
void FillWords(std::vector<uint16_t>& v, Fill fill, uint32_t top, mvtest::Rng& rng) {
  for (auto& s : v) {
    switch (fill) {
      case Fill::kRandom: s = static_cast<uint16_t>(rng.Below(top + 1)); break;
      case Fill::kLow: s = static_cast<uint16_t>(rng.Below(4)); break;
      case Fill::kHigh: s = static_cast<uint16_t>(top - rng.Below(4)); break;
    }
  }
}

// Twice the 32 bytes of an AVX2 register, so a whole stray vector store next to the row still
// lands inside the guard.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Runs a kernel writing `out_bytes` into a guarded buffer; returns the buffer (guards included).
std::vector<uint8_t> Guarded(size_t out_bytes, const std::function<void(uint8_t*)>& call) {
  // Three BGRA pixels, for example, take 12 bytes, so the buffer has 140 and the row starts at
  // byte 64. The guards stay in the result because Check inspects them.
  std::vector<uint8_t> buf(out_bytes + 2 * kGuard, kGuardByte);
  call(buf.data() + kGuard);
  return buf;
}

// Compares a level's kernel with the reference for every width, fill and matrix.
void Check(const char* kernel, const std::function<std::vector<uint8_t>(const Kernels&, int w, Fill, uint64_t seed)>& run) {
  // No flags selects the scalar forms, the reference for every comparison below.
  const Kernels ref = pixconv::KernelsFor(0);
  for (const Level& level : Levels()) {
    const Kernels simd = pixconv::KernelsFor(level.flags);
    // A step of one pixel visits each remainder of a vector loop, with no full block before it and
    // with several.
    for (int w = 1; w <= 150; ++w) {
      for (Fill fill : {Fill::kRandom, Fill::kLow, Fill::kHigh}) {
        // The fill adds at most 2, far less than the multiplier, so no two cases share a seed:
        // width 2 with kHigh gives 15838 + 2 = 15840.
        const uint64_t seed = static_cast<uint64_t>(w) * 7919 + static_cast<int>(fill);
        const auto a = run(ref, w, fill, seed);
        const auto b = run(simd, w, fill, seed);
        // ASSERT returns from Check alone, so a test with several Check calls goes on to its next
        // kernel after a failure here.
        ASSERT_EQ(a, b) << kernel << " " << level.name << " width " << w << " fill " << static_cast<int>(fill);
        // The comparison above already covers the guards, but it would pass if both forms overran
        // alike. Testing against the constant catches that, and since b equals a by now it vouches
        // for the reference too.
        for (size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(b[i], kGuardByte) << kernel << " " << level.name << " wrote before its row, width " << w;
          ASSERT_EQ(b[b.size() - 1 - i], kGuardByte) << kernel << " " << level.name << " wrote past its row, width " << w;
        }
      }
    }
  }
}

// Full range is paired with one matrix only, which keeps down the tests that sweep two kernels per
// matrix.
const uint32_t kMatrices[] = {kMatrixBT601, kMatrixBT709, kMatrixBT2020, kMatrixBT709 | kMatrixFullRange};

const uint32_t kAllMatrices[] = {kMatrixBT601, kMatrixBT709, kMatrixBT2020, kMatrixBT601 | kMatrixFullRange,
                                 kMatrixBT709 | kMatrixFullRange, kMatrixBT2020 | kMatrixFullRange};

// Rounds up, because an odd last pixel still owns a whole chroma pair: 5 pixels need 3 pairs, or
// 12 bytes of U Y V Y.
size_t Pairs(int w) { return static_cast<size_t>((w + 1) / 2); }

// A planar 4:2:2 row of w pixels: luma and both chroma rows filled as `fill` says.
struct PlanarRow {
  std::vector<uint8_t> y, cb, cr;
  PlanarRow(int w, Fill fill, uint64_t seed) : y(static_cast<size_t>(w)), cb(Pairs(w)), cr(Pairs(w)) {
    // One generator feeds the three planes in turn, so they differ from each other, yet the same
    // arguments rebuild the same row for both runs.
    mvtest::Rng rng(seed);
    FillBytes(y, fill, rng);
    FillBytes(cb, fill, rng);
    FillBytes(cr, fill, rng);
  }
};

TEST(PixconvKernels, YCbCrToBgra) {
  for (uint32_t m : kMatrices) {
    // The coefficients depend on the sample depth, so the 8-bit and 10-bit kernels each need their
    // own set.
    const pixconv::YuvToRgb k8 = pixconv::MakeYuvToRgb(m, 8), k10 = pixconv::MakeYuvToRgb(m, 10);
    Check("uyvy_to_bgra", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      // Sized exactly, without guards: a read past the source is left for AddressSanitizer to
      // show.
      std::vector<uint8_t> src(4 * Pairs(w));
      FillBytes(src, fill, rng);
      // The row is 4 * w bytes, not 4 per pixel of every pair. With w = 3 the source holds two
      // pairs but only 12 bytes may be written; storing the fourth pixel would hit the guard.
      return Guarded(4 * static_cast<size_t>(w), [&](uint8_t* d) { k.uyvy_to_bgra(d, src.data(), w, k8); });
    });
    Check("cbycry16_to_bgra", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint16_t> src(4 * Pairs(w));
      FillWords(src, fill, 1023, rng);
      return Guarded(4 * static_cast<size_t>(w), [&](uint8_t* d) { k.cbycry16_to_bgra(d, src.data(), w, k10); });
    });
  }
  for (uint32_t m : kAllMatrices) {
    // This kernel takes the 16-bit coefficient set, which has no depth argument; its samples are
    // bytes.
    const pixconv::YuvToRgb16 k16 = pixconv::MakeYuvToRgb16(m);
    Check("planar_to_bgra", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> y(static_cast<size_t>(w)), cb(Pairs(w)), cr(Pairs(w));
      FillBytes(y, fill, rng);
      FillBytes(cb, fill, rng);
      FillBytes(cr, fill, rng);
      return Guarded(4 * static_cast<size_t>(w),
                     [&](uint8_t* d) { k.planar_to_bgra(d, y.data(), cb.data(), cr.data(), w, k16); });
    });
  }
}

// The 16-bit lane form stays within 1 of the 32-bit one over the whole cube of samples (chroma on a grid
// with both ends), for every matrix and range; extreme chroma saturates its sums without wrapping.
TEST(PixconvKernels, PlanarToBgraWithinOneOfTheWideForm) {
  // The scalar table is enough here, since YCbCrToBgra holds the SIMD forms of planar_to_bgra to
  // byte equality with it.
  const Kernels ref = pixconv::KernelsFor(0);
  std::vector<uint8_t> cs;
  for (int c = 0; c < 256; c += 5) cs.push_back(static_cast<uint8_t>(c));
  cs.push_back(255);
  // One 256-pixel row carries each luma value once, over 128 chroma pairs that share one (u, v).
  // That makes 512 bytes of U Y V Y and 1024 of BGRA.
  std::vector<uint8_t> y(256), cb(128), cr(128), uyvy(512), a(1024), b(1024);
  for (int v = 0; v < 256; ++v) y[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  for (uint32_t m : kAllMatrices) {
    const pixconv::YuvToRgb k32 = pixconv::MakeYuvToRgb(m, 8);
    const pixconv::YuvToRgb16 k16 = pixconv::MakeYuvToRgb16(m);
    int worst = 0;
    for (uint8_t u : cs)
      for (uint8_t v : cs) {
        std::fill(cb.begin(), cb.end(), u);
        std::fill(cr.begin(), cr.end(), v);
        // Packing the planes first gives both converters the same samples, so a difference can
        // only come from their arithmetic.
        ref.planar_to_uyvy(uyvy.data(), y.data(), cb.data(), cr.data(), 256);
        ref.uyvy_to_bgra(a.data(), uyvy.data(), 256, k32);
        ref.planar_to_bgra(b.data(), y.data(), cb.data(), cr.data(), 256, k16);
        // The worst difference is gathered over the whole chroma grid and judged once per matrix,
        // so a bad matrix gives one failure and not thousands.
        worst = std::max(worst, mvtest::MaxAbsDiff(a.data(), b.data(), a.size()));
      }
    EXPECT_LE(worst, 1) << "matrix " << m;
  }
}

// Full-range 4:2:2 to video range: every (chroma, luma) pair, at every level, apart and in place.
TEST(PixconvKernels, FullToVideo422EveryPair) {
  std::vector<uint8_t> all(2 * 65536);
  for (int i = 0; i < 65536; ++i) {
    // The low byte of the index is chroma and the high byte luma, so pair 0x1234 holds chroma 0x34
    // and luma 0x12, and 65536 pairs cover each combination once.
    all[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    all[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i >> 8);
  }
  std::vector<uint8_t> want(all.size());
  pixconv::KernelsFor(0).full_to_video422(want.data(), all.data(), 65536);
  // These literals pin the reference itself; the loop below only proves that the levels agree with
  // it. Chroma spans 16 to 240, luma ends at 235, and neutral chroma 128 must not move.
  EXPECT_EQ(want[0], 16);                // chroma 0, luma 0
  EXPECT_EQ(want[2 * 0xFFFF], 240);      // chroma 255
  EXPECT_EQ(want[2 * 0xFFFF + 1], 235);  // luma 255
  EXPECT_EQ(want[2 * 0x80], 128);        // chroma 128
  for (const Level& level : Levels()) {
    const Kernels k = pixconv::KernelsFor(level.flags);
    // in_place starts as a copy of the source, so the second call reads and writes the same bytes
    // and must load each block before storing over it.
    std::vector<uint8_t> apart(all.size()), in_place = all;
    k.full_to_video422(apart.data(), all.data(), 65536);
    k.full_to_video422(in_place.data(), in_place.data(), 65536);
    ASSERT_EQ(apart, want) << level.name;
    ASSERT_EQ(in_place, want) << level.name;
  }
  // 65536 pairs leave no remainder for power-of-two blocks, so the short tails, and the guards,
  // are tested by this sweep.
  Check("full_to_video422", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint8_t> src(2 * static_cast<size_t>(n));
    FillBytes(src, fill, rng);
    return Guarded(src.size(), [&](uint8_t* d) { k.full_to_video422(d, src.data(), static_cast<size_t>(n)); });
  });
}

TEST(PixconvKernels, BgraToYCbCr) {
  for (uint32_t m : kMatrices) {
    const pixconv::RgbToYuv k8 = pixconv::MakeRgbToYuv(m, 8), k10 = pixconv::MakeRgbToYuv(m, 10);
    Check("bgra_to_uyvy", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(4 * static_cast<size_t>(w));
      FillBytes(src, fill, rng);
      // The output has whole pairs: 3 pixels give 8 bytes. The luma slot without a pixel is
      // compared too, so every level must fill it just as the reference does.
      return Guarded(4 * Pairs(w), [&](uint8_t* d) { k.bgra_to_uyvy(d, src.data(), w, k8); });
    });
    Check("bgra_to_cbycry16", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(4 * static_cast<size_t>(w));
      FillBytes(src, fill, rng);
      // Each pair is four 16-bit words, hence 8 bytes. The 64-byte guard keeps the row aligned for
      // uint16_t.
      return Guarded(8 * Pairs(w), [&](uint8_t* d) {
        k.bgra_to_cbycry16(reinterpret_cast<uint16_t*>(d), src.data(), w, k10);
      });
    });
  }
}

TEST(PixconvKernels, V210) {
  Check("v210_unpack", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    // v210 rows consist of whole 16-byte groups, so the buffer is sized in groups and not by
    // pixels. Random bytes also set the top two bits of the 32-bit words, which carry no sample
    // and must not leak into the output.
    std::vector<uint8_t> src(16 * static_cast<size_t>(pixconv::V210Groups(w)));
    FillBytes(src, fill, rng);
    return Guarded(2 * static_cast<size_t>(pixconv::Row16Samples(w)),
               [&](uint8_t* d) { k.v210_unpack(reinterpret_cast<uint16_t*>(d), src.data(), w); });
  });
  for (uint32_t top : {1023u, 65535u}) {  // 10-bit samples, and any 16-bit value (clipped)
    Check("v210_pack", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint16_t> src(static_cast<size_t>(pixconv::Row16Samples(w)));
      // With top at 65535 the high fill puts every sample above 1023, so entire vectors take the
      // clipping path.
      FillWords(src, fill, top, rng);
      return Guarded(16 * static_cast<size_t>(pixconv::V210Groups(w)), [&](uint8_t* d) { k.v210_pack(d, src.data(), w); });
    });
  }
}

TEST(PixconvKernels, WidenNarrow) {
  for (int shift : {2, 8}) {
    Check("narrow16", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint16_t> src(static_cast<size_t>(n));
      // The top matches the shift, so that the largest input narrows to a full byte: 1023 >> 2 and
      // 65535 >> 8 are both 255.
      FillWords(src, fill, shift == 2 ? 1023 : 65535, rng);
      return Guarded(static_cast<size_t>(n), [&](uint8_t* d) { k.narrow16(d, src.data(), n, shift); });
    });
    Check("widen8", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(static_cast<size_t>(n));
      FillBytes(src, fill, rng);
      return Guarded(2 * static_cast<size_t>(n), [&](uint8_t* d) { k.widen8(reinterpret_cast<uint16_t*>(d), src.data(), n, shift); });
    });
  }
  Check("v216_to_10", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint16_t> src(static_cast<size_t>(n));
    FillWords(src, fill, 65535, rng);
    return Guarded(2 * static_cast<size_t>(n), [&](uint8_t* d) { k.v216_to_10(reinterpret_cast<uint16_t*>(d), src.data(), n); });
  });
}

// Rows long enough for the stores that go past the caches, at every destination offset within a vector
// (the aligned head, the streamed body and the tail), into a separate buffer and in place.
TEST(PixconvKernels, LongRowsAtEveryDestinationOffset) {
  using Op = void (*Kernels::*)(uint8_t*, const uint8_t*, size_t);
  // `op` names a slot in the kernel table, not a function, so one case can call the same slot of
  // the reference and of each level.
  struct Case {
    const char* name;
    Op op;
    size_t srcBytes;  // a pixel's
    // False for the 24-bit sources, whose rows grow: writing the 4 bytes of pixel 0 would
    // overwrite the first byte of pixel 1 before it is read.
    bool inPlace;
  } cases[] = {{"swap02_32", &Kernels::swap02_32, 4, true},   {"bswap32", &Kernels::bswap32, 4, true},
               {"rotr8_32", &Kernels::rotr8_32, 4, true},     {"rotl8_32", &Kernels::rotl8_32, 4, true},
               {"bgr24_to_bgra", &Kernels::bgr24_to_bgra, 3, false}, {"rgb24_to_bgra", &Kernels::rgb24_to_bgra, 3, false}};
  const Kernels ref = pixconv::KernelsFor(0);
  mvtest::Rng rng(3);
  for (const Level& level : Levels()) {
    const Kernels simd = pixconv::KernelsFor(level.flags);
    for (const Case& c : cases) {
      // 1023 and 1024 pixels lie on either side of 4096 output bytes; 1031 and 2001 leave a tail
      // behind the last full vector.
      for (size_t n : {1023u, 1024u, 1031u, 2001u}) {
        std::vector<uint8_t> src(c.srcBytes * n);
        FillBytes(src, Fill::kRandom, rng);
        // 36 consecutive offsets include each remainder modulo 32 wherever the allocation starts.
        // At offsets that are no multiple of 4, whole pixels can never bring the destination to a
        // vector boundary.
        for (size_t offset = 0; offset < 36; ++offset) {
          // At the largest offset, 35, the row eats into the rear guard and still leaves 29 guard
          // bytes behind it.
          std::vector<uint8_t> a(4 * n + 2 * kGuard, kGuardByte), b = a;
          // The reference writes exactly its row, so equal buffers also mean untouched guards.
          (ref.*c.op)(a.data() + kGuard + offset, src.data(), n);
          (simd.*c.op)(b.data() + kGuard + offset, src.data(), n);
          ASSERT_EQ(a, b) << c.name << " " << level.name << " " << n << " pixels at offset " << offset;
          if (!c.inPlace) continue;
          std::vector<uint8_t> inPlace(4 * n + 64);
          std::memcpy(inPlace.data() + offset, src.data(), src.size());
          (simd.*c.op)(inPlace.data() + offset, inPlace.data() + offset, n);
          // Only the row is compared, because the bytes around it are zero here and guard bytes in
          // `a`.
          ASSERT_TRUE(std::equal(inPlace.begin() + static_cast<long>(offset),
                                 inPlace.begin() + static_cast<long>(offset + 4 * n), a.begin() + kGuard + static_cast<long>(offset)))
              << c.name << " " << level.name << " in place, offset " << offset;
        }
      }
    }
  }
}

TEST(PixconvKernels, Swizzles) {
  using Op = void (*Kernels::*)(uint8_t*, const uint8_t*, size_t);
  const std::pair<const char*, Op> ops[] = {{"swap02_32", &Kernels::swap02_32},
                                            {"bswap32", &Kernels::bswap32},
                                            {"rotr8_32", &Kernels::rotr8_32},
                                            {"rotl8_32", &Kernels::rotl8_32}};
  for (const auto& [name, op] : ops) {
    Check(name, [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(4 * static_cast<size_t>(n));
      FillBytes(src, fill, rng);
      return Guarded(src.size(), [&](uint8_t* d) { (k.*op)(d, src.data(), static_cast<size_t>(n)); });
    });
  }
  Check("bswap16", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint8_t> src(2 * static_cast<size_t>(n));
    FillBytes(src, fill, rng);
    return Guarded(src.size(), [&](uint8_t* d) { k.bswap16(d, src.data(), static_cast<size_t>(n)); });
  });
  Check("narrow_wide16", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint16_t> src(static_cast<size_t>(n));
    FillWords(src, fill, 65535, rng);
    return Guarded(static_cast<size_t>(n), [&](uint8_t* d) { k.narrow_wide16(d, src.data(), static_cast<size_t>(n)); });
  });
  for (auto op : {&Kernels::bgr24_to_bgra, &Kernels::rgb24_to_bgra}) {
    Check("24_to_bgra", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(3 * static_cast<size_t>(n));
      FillBytes(src, fill, rng);
      return Guarded(4 * static_cast<size_t>(n), [&](uint8_t* d) { (k.*op)(d, src.data(), static_cast<size_t>(n)); });
    });
  }
  for (auto op : {&Kernels::bgra_to_bgr24, &Kernels::bgra_to_rgb24}) {
    Check("bgra_to_24", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
      mvtest::Rng rng(seed);
      std::vector<uint8_t> src(4 * static_cast<size_t>(n));
      FillBytes(src, fill, rng);
      // A form that stores four bytes for its last pixel is caught here: one pixel has a 3-byte
      // row, so the fourth byte falls in the guard.
      return Guarded(3 * static_cast<size_t>(n), [&](uint8_t* d) { (k.*op)(d, src.data(), static_cast<size_t>(n)); });
    });
  }
  Check("replicate8", [&](const Kernels& k, int n, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint8_t> src(static_cast<size_t>(n));
    FillBytes(src, fill, rng);
    return Guarded(2 * static_cast<size_t>(n),
                   [&](uint8_t* d) { k.replicate8(reinterpret_cast<uint16_t*>(d), src.data(), static_cast<size_t>(n)); });
  });
  Check("planar_to_uyvy", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
    const PlanarRow p(w, fill, seed);
    return Guarded(4 * Pairs(w), [&](uint8_t* d) { k.planar_to_uyvy(d, p.y.data(), p.cb.data(), p.cr.data(), w); });
  });
  Check("planar16_to_cbycry", [&](const Kernels& k, int w, Fill fill, uint64_t seed) {
    mvtest::Rng rng(seed);
    std::vector<uint16_t> y(static_cast<size_t>(w)), cb(Pairs(w)), cr(Pairs(w));
    FillWords(y, fill, 65535, rng);
    FillWords(cb, fill, 65535, rng);
    FillWords(cr, fill, 65535, rng);
    return Guarded(8 * Pairs(w), [&](uint8_t* d) {
      k.planar16_to_cbycry(reinterpret_cast<uint16_t*>(d), y.data(), cb.data(), cr.data(), w);
    });
  });
}

// The rounding of 16-bit samples to 8 bits is exact for every value.
TEST(PixconvKernels, NarrowWide16AllValues) {
  std::vector<uint16_t> all(65536);
  for (int v = 0; v < 65536; ++v) all[static_cast<size_t>(v)] = static_cast<uint16_t>(v);
  for (const Level& level : Levels()) {
    std::vector<uint8_t> out(all.size());
    pixconv::KernelsFor(level.flags).narrow_wide16(out.data(), all.data(), all.size());
    // The addend is half the divisor, which rounds to nearest: 128 gives 65407 / 65535 = 0, 129
    // gives 65662 / 65535 = 1, and 65535 gives 255. The largest product, about 16.7 million, fits
    // an int.
    for (int v = 0; v < 65536; ++v) ASSERT_EQ(out[static_cast<size_t>(v)], (v * 255 + 32767) / 65535) << level.name << " " << v;
  }
}

// The byte swaps work in place too (the codecs call them with dst == src).
TEST(PixconvKernels, SwizzlesInPlace) {
  mvtest::Rng rng(5);
  // 101 pixels leave a remainder after blocks of 4, 8 or 16, so the scalar tails run in place as
  // well.
  std::vector<uint8_t> px(4 * 101);
  for (auto& b : px) b = static_cast<uint8_t>(rng.Next());
  std::vector<uint8_t> copy = px, expect(px.size());
  argb2abgr(expect.data(), px.data(), 101);
  argb2abgr(copy.data(), copy.data(), 101);
  EXPECT_EQ(copy, expect);
  // 32 to 24 bits in place, each level: the same as apart.
  for (const Level& level : Levels()) {
    const Kernels k = pixconv::KernelsFor(level.flags);
    // `together` keeps its 404 bytes while the result fills the first 303, so only that prefix is
    // compared. Shrinking in place is possible because pixel i is written at 3 * i, never ahead of
    // its source at 4 * i.
    std::vector<uint8_t> apart(3 * 101), together = px;
    k.bgra_to_rgb24(apart.data(), px.data(), 101);
    k.bgra_to_rgb24(together.data(), together.data(), 101);
    EXPECT_TRUE(std::equal(apart.begin(), apart.end(), together.begin())) << level.name;
  }
  // Literal check of the first pixel: bytes 0 and 2 trade places, 1 and 3 stay. It relies on px
  // having been only a source above.
  EXPECT_EQ(expect[0], px[2]);
  EXPECT_EQ(expect[2], px[0]);
  EXPECT_EQ(expect[1], px[1]);
  EXPECT_EQ(expect[3], px[3]);
}

}  // namespace
