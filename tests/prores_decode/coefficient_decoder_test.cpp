// The table-driven coefficient decoder against the plain one: the same coefficients, blocks with AC and
// result on real slices (FFmpeg's encoders, every profile), at every scan and kept count the decoder
// uses, and on cut, damaged and random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "prores/engine/coefficient_decoder.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/scan_tables.h"
#include "tests/prores_decode/frame_rewriter.h"
#include "tests/prores_decode/prores_fixtures.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

// Every layout the frame decoder hands out for a component of `log2Blocks` blocks: each decoding mode's
// reduction (a field is already half the height) with its kept count, and blocks one or two blocks apart.
std::vector<ComponentLayout> LayoutsFor(int log2Blocks, bool interlaced) {
  struct Shifts {
    int hshift, vshift;
  };
  const Shifts modes[] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};
  std::vector<ComponentLayout> out;
  for (const Shifts& m : modes) {
    const int vshift = interlaced && m.vshift > 0 ? m.vshift - 1 : m.vshift;
    const int bc = 64 >> (m.hshift + vshift);
    for (int kept : {bc, bc / 4}) {
      if (kept < 1) continue;
      for (int stride : {bc, 2 * bc}) {
        ComponentLayout l;
        l.log2Blocks = log2Blocks;
        l.scan = ScanTable(interlaced, m.hshift);
        l.keptPerBlock = kept;
        l.blockStride = stride;
        out.push_back(l);
      }
    }
  }
  return out;
}

// Both decoders on `data` in every layout; returns how many calls ended kOk (so a case can show it
// reached the natural end).
int ExpectSame(const uint8_t* data, size_t size, int log2Blocks, bool interlaced, const char* what) {
  int ok = 0;
  for (const ComponentLayout& l : LayoutsFor(log2Blocks, interlaced)) {
    // Room for whatever a scan position reaches past the last block's stride.
    const size_t n = (static_cast<size_t>(l.blockStride) << log2Blocks) + 64;
    std::vector<int16_t> ref(n + 16, 0x5A5A), fast(n + 16, 0x5A5A);
    std::fill(ref.begin(), ref.begin() + n, 0);
    std::fill(fast.begin(), fast.begin() + n, 0);
    uint32_t refMask = 7, fastMask = 9;
    const ComponentResult a = DecodeComponentReference(data, size, l, ref.data(), &refMask);
    const ComponentResult b = DecodeComponent(data, size, l, fast.data(), &fastMask);
    EXPECT_EQ(a, b) << what << " kept " << l.keptPerBlock << " stride " << l.blockStride;
    EXPECT_EQ(refMask, fastMask) << what;
    EXPECT_EQ(ref, fast) << what << " kept " << l.keptPerBlock << " stride " << l.blockStride;
    ok += a == ComponentResult::kOk;
    if (::testing::Test::HasFailure()) break;
  }
  return ok;
}

// DecodeComponents on every component of every slice of a picture at once (two lanes taking jobs in
// turn, of unequal sizes) against the reference one by one.
void ExpectComponentsSame(const test::RewrittenFrame& parts) {
  for (const test::RewrittenPicture& picture : parts.pictures) {
    const size_t count = picture.slices.size() * 3;
    std::vector<ComponentLayout> layouts(count);
    std::vector<std::vector<uint16_t>> destinations(count, std::vector<uint16_t>(kMaxCoefficientPositions));
    std::vector<std::vector<int16_t>> fast(count), ref(count);
    std::vector<uint32_t> fastMasks(count, 5), refMasks(count, 6);
    std::vector<ComponentJob> jobs;
    std::vector<ComponentResult> refResults;
    for (size_t i = 0; i < picture.slices.size(); ++i) {
      const std::vector<uint8_t>& slice = picture.slices[i];
      SliceHeader header;
      ASSERT_TRUE(ParseSliceHeader(slice.data(), slice.size(), &header));
      const int log2Mbs = __builtin_ctz(test::MacroblocksOfSlice(parts, i));
      const uint32_t sizes[3] = {header.ySize, header.cbSize, header.crSize};
      const uint8_t* data = slice.data() + header.headerSize;
      for (int comp = 0; comp < 3; ++comp) {
        const size_t j = 3 * i + comp;
        ComponentLayout& l = layouts[j];
        l.log2Blocks = (comp == 0 || parts.chroma444 ? 2 : 1) + log2Mbs;
        l.scan = ScanTable(parts.interlaced, 0);
        FillCoefficientDestinations(l, destinations[j].data());
        l.destination = destinations[j].data();
        fast[j].assign(64u << l.log2Blocks, 0);
        ref[j].assign(64u << l.log2Blocks, 0);
        refResults.push_back(DecodeComponentReference(data, sizes[comp], l, ref[j].data(), &refMasks[j]));
        jobs.push_back({data, sizes[comp], &l, fast[j].data(), &fastMasks[j], ComponentResult::kDamaged});
        data += sizes[comp];
      }
    }
    DecodeComponents(jobs.data(), static_cast<int>(jobs.size()));
    for (size_t j = 0; j < count; ++j) {
      EXPECT_EQ(refResults[j], jobs[j].result) << "component " << j;
      EXPECT_EQ(refMasks[j], fastMasks[j]) << "component " << j;
      EXPECT_EQ(ref[j], fast[j]) << "component " << j;
    }
  }
}

TEST(CoefficientDecoder, TableFormEqualsThePlainOneOnRealSlices) {
  struct Case {
    const char* encoder;
    int profile, interlace, mbsPerSlice, bitsPerMb;
  } cases[] = {{"prores_ks", 3, 0, 8, 0},    {"prores_ks", 0, 0, 8, 0}, {"prores_ks", 4, 1, 4, 0},
               {"prores_ks", 5, 0, 2, 0},    {"prores_aw", 3, 0, 8, 0}, {"prores_aw", 4, 2, 8, 0},
               {"prores_ks", 3, 0, 1, 8000}};
  mvtest::Rng rng(5);
  for (const Case& c : cases) {
    test::FixtureSpec spec;
    spec.encoder = c.encoder;
    spec.profile = c.profile;
    spec.interlace = c.interlace;
    spec.mbsPerSlice = c.mbsPerSlice;
    spec.bitsPerMb = c.bitsPerMb;
    spec.width = 256;
    spec.height = 64;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(test::EncodeFrame(spec, &frame));
    test::RewrittenFrame parts;
    ASSERT_TRUE(test::SplitFrame(frame, &parts));
    int oks = 0;
    for (const test::RewrittenPicture& picture : parts.pictures) {
      for (size_t i = 0; i < picture.slices.size(); ++i) {
        const std::vector<uint8_t>& slice = picture.slices[i];
        SliceHeader header;
        ASSERT_TRUE(ParseSliceHeader(slice.data(), slice.size(), &header));
        const int log2Mbs = __builtin_ctz(test::MacroblocksOfSlice(parts, i));
        const uint32_t sizes[3] = {header.ySize, header.cbSize, header.crSize};
        const int log2Blocks[3] = {2 + log2Mbs, (parts.chroma444 ? 2 : 1) + log2Mbs,
                                   (parts.chroma444 ? 2 : 1) + log2Mbs};
        const uint8_t* data = slice.data() + header.headerSize;
        for (int comp = 0; comp < 3; ++comp) {
          oks += ExpectSame(data, sizes[comp], log2Blocks[comp], parts.interlaced, spec.Describe().c_str());
          // Cut short, and one bit flipped: damage either decoder must read the same way.
          if (sizes[comp] > 2) {
            ExpectSame(data, rng.Below(sizes[comp]), log2Blocks[comp], parts.interlaced, "cut");
            std::vector<uint8_t> flipped(data, data + sizes[comp]);
            flipped[rng.Below(sizes[comp])] ^= static_cast<uint8_t>(1u << rng.Below(8));
            ExpectSame(flipped.data(), flipped.size(), log2Blocks[comp], parts.interlaced, "flipped");
          }
          data += sizes[comp];
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
    EXPECT_GT(oks, 0) << spec.Describe();
    ExpectComponentsSame(parts);
  }
}

TEST(CoefficientDecoder, TableFormEqualsThePlainOneOnCodedAndRandomData) {
  mvtest::Rng rng(11);
  // Coded components with levels from small to the largest, long runs and empty blocks: every table
  // state and the codes too long for the table.
  for (int trial = 0; trial < 300; ++trial) {
    const int log2Blocks = static_cast<int>(rng.Below(6));
    const int blocks = 1 << log2Blocks;
    std::vector<int16_t> levels(static_cast<size_t>(blocks) * 64, 0);
    const uint32_t density = 1 + rng.Below(100);
    const uint32_t range = 1u << (1 + rng.Below(14));
    for (int16_t& l : levels) {
      if (rng.Below(100) < density) {
        const int32_t m = 1 + static_cast<int32_t>(rng.Below(range));
        l = static_cast<int16_t>(std::min(m, 16383) * (rng.Below(2) ? -1 : 1));
      }
    }
    const bool interlaced = rng.Below(2) != 0;
    const std::vector<uint8_t> coded = test::CodeComponent(levels.data(), blocks, ScanTable(interlaced, 0));
    ASSERT_EQ(static_cast<int>(LayoutsFor(log2Blocks, interlaced).size()),
              ExpectSame(coded.data(), coded.size(), log2Blocks, interlaced, "coded"))
        << "a coded component reads to its end in every layout";
    ExpectSame(coded.data(), rng.Below(static_cast<uint32_t>(coded.size()) + 1), log2Blocks, interlaced, "coded cut");
  }
  // Random bytes, from sparse to dense.
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint8_t> bytes(1 + rng.Below(200));
    const uint32_t density = rng.Below(9);
    for (uint8_t& b : bytes) {
      b = 0;
      for (int bit = 0; bit < 8; ++bit) b = static_cast<uint8_t>(b << 1 | (rng.Below(8) < density ? 1 : 0));
    }
    ExpectSame(bytes.data(), bytes.size(), static_cast<int>(rng.Below(6)), rng.Below(2) != 0, "random");
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace mv::prores
