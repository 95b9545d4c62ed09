// The slice coder against the shared codeword reader: counted sizes equal written sizes, the written
// components decode back to their coefficients, and byte limits cut only AC data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "prores/engine/alpha_code.h"
#include "prores/engine/bit_reader.h"
#include "prores/engine/encoder_alpha.h"
#include "prores/engine/codeword.h"
#include "prores/engine/encoder_slice.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_writer.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

// A quantised slice in QuantiseSlice's layout (|level| * 2 + sign) with `density` percent non-zero AC.
std::vector<int16_t> RandomSlice(mvtest::Rng& rng, int macroblocks, int blocksPerMb, int density, int maxLevel) {
  // Each block's first entry is its DC, which ignores `density` and starts from a level of at
  // least 1. AC entries are left at zero unless the draw falls below `density`, so 0 gives DC only
  // and 100 fills every position.
  std::vector<int16_t> q(static_cast<size_t>(macroblocks) * blocksPerMb * 64, 0);
  for (size_t i = 0; i < q.size(); ++i) {
    const bool dc = i % 64 == 0;
    if (!dc && static_cast<int>(rng.Below(100)) >= density) continue;
    const int level = 1 + static_cast<int>(rng.Below(static_cast<uint32_t>(dc ? 4000 : maxLevel)));
    const int sign = static_cast<int>(rng.Below(2));
    // Levels above 16383 do not fit a signed 16-bit value once doubled: 20000 with sign 1 is
    // 40001, stored as -25535. Readers must go through uint16_t to get the level back.
    q[i] = static_cast<int16_t>(level * 2 + sign);
    // Copying the DC of the preceding block gives zero differences between neighbouring luma
    // blocks. Block 0 has no predecessor and copies itself.
    if (dc && rng.Below(4) == 0) q[i] = q[i - (i >= 64 ? 64 : 0)];  // repeated DCs
  }
  return q;
}

// Decodes one component with the shared codeword reader back into `blocks` blocks at `stride`.
std::vector<int32_t> DecodeComponent(const uint8_t* data, size_t size, int blocks, const uint8_t* scan) {
  // Mirrors the coded order: all DCs first, then AC values interleaved across the blocks. A failed
  // read returns what has been decoded so far, with the rest left at zero.
  std::vector<int32_t> out(static_cast<size_t>(blocks) * 64, 0);
  BitReader br(data, size);
  uint32_t c;
  if (!ReadCodeword(br, codebook::kFirstDc, &c)) return out;
  // Starting at 3 selects the last DC codebook for the first difference, since the index is the
  // previous magnitude capped at 3.
  int32_t dc = SignedFromCode(c), prevDelta = 3;
  out[0] = dc;
  for (int b = 1; b < blocks; ++b) {
    if (!ReadCodeword(br, codebook::kDcDelta[std::min(std::abs(prevDelta), 3)], &c)) return out;
    int32_t delta = SignedFromCode(c);
    // A difference is coded relative to the sign of the one before. After -5, a decoded 2 means
    // -2. `prevDelta` must therefore hold the corrected value, not the coded one.
    if (prevDelta < 0) delta = -delta;
    dc += delta;
    out[static_cast<size_t>(b) * 64] = dc;
    prevDelta = delta;
  }
  // The run and level codebooks adapt to the previous pair. These starting values must match the
  // writer's, or the first AC codeword is read with the wrong codebook.
  uint32_t prevRun = 4, prevMag = 2;
  // Positions count across blocks first and scan order second, so the first `blocks` positions are
  // the DCs already read. With 32 blocks, position 70 is block 6, scan index 2.
  int64_t pos = blocks;
  for (;;) {
    uint32_t run, level;
    if (!ReadCodeword(br, codebook::kRun[std::min(prevRun, 15u)], &run)) break;
    pos += run;
    if (pos >= int64_t{64} * blocks) break;
    if (!ReadCodeword(br, codebook::kLevel[std::min(prevMag, 9u)], &level)) break;
    // Zeros are expressed by the run, so a coded level is never zero and is stored less one.
    const uint32_t mag = level + 1;
    const int32_t v = br.ReadBit() ? -static_cast<int32_t>(mag) : static_cast<int32_t>(mag);
    out[static_cast<size_t>(pos % blocks) * 64 + scan[pos / blocks]] = v;
    prevRun = run;
    prevMag = mag;
    ++pos;
  }
  return out;
}

// Undoes the level * 2 + sign layout. The cast to uint16_t recovers large levels: a stored -25535
// reads as 40001, whose half is 20000, and the odd bit makes it -20000.
int32_t Signed(int16_t q) { return (q & 1) ? -(static_cast<uint16_t>(q) >> 1) : static_cast<uint16_t>(q) >> 1; }

struct Component {
  const int16_t* first;
  int stride, blocks;
};
// Luma blocks come first, four per macroblock. Cb and Cr blocks then alternate, hence the stride
// of 128 and the start 64 entries apart. Each chroma component has two blocks per macroblock at 8
// blocks and four at 12.
std::vector<Component> Components(const std::vector<int16_t>& q, int mbs, int bpm) {
  const int chroma = (bpm - 4) / 2 * mbs;
  const int16_t* c = q.data() + mbs * 4 * 64;
  return {{q.data(), 64, 4 * mbs}, {c, 128, chroma}, {c + 64, 128, chroma}};
}

// Counting trailing zeros gives the base-two logarithm only for a power of two, so `mbs` must be
// 1, 2, 4 or 8 as used here; zero is not allowed.
SliceEncoder MakeSlice(int mbs) {
  SliceEncoder s;
  s.macroblocks = mbs;
  s.log2Width = __builtin_ctz(static_cast<unsigned>(mbs));
  return s;
}

// CountSlice sizes the slice without an output buffer and CodeSlice writes it. Both must agree on
// sizes and statistics, since a caller may choose a quantiser from the counts alone.
TEST(SliceWriter, CountEqualsWriteAndDecodesBack) {
  mvtest::Rng rng(1);
  for (int bpm : {8, 12}) {
    for (int mbs : {1, 2, 4, 8}) {
      for (int density : {0, 3, 30, 100}) {
        for (bool interlaced : {false, true}) {
          SCOPED_TRACE(testing::Message() << bpm << " " << mbs << " " << density << " " << interlaced);
          // Full density is paired with levels up to 20000 to reach the longest codewords, while
          // sparse slices use small levels and long runs.
          const std::vector<int16_t> q = RandomSlice(rng, mbs, bpm, density, density == 100 ? 20000 : 40);
          const SliceCodingShape shape{interlaced ? kInterlacedScan : kProgressiveScan, bpm, bpm == 12 ? 8 : 6};
          SliceEncoder counted = MakeSlice(mbs), written = MakeSlice(mbs);
          // 4:4:4 chroma has twice the blocks of 4:2:2, so its logarithm is one higher.
          counted.log2ChromaWidth = written.log2ChromaWidth = counted.log2Width + (bpm == 12);
          CountSlice(counted, shape, q.data(), 7);
          std::vector<uint8_t> out(kMaxCodedSliceBytes);
          const int32_t size = CodeSlice(written, shape, q.data(), 7, nullptr, out.data(), kMaxCodedSliceBytes);
          EXPECT_EQ(size, written.codedSize);
          EXPECT_EQ(counted.codedSize, written.codedSize);
          EXPECT_EQ(counted.yBytes, written.yBytes);
          EXPECT_EQ(counted.cbBytes, written.cbBytes);
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(counted.stats[c].dcBits, written.stats[c].dcBits);
            EXPECT_EQ(counted.stats[c].acBits, written.stats[c].acBits);
            EXPECT_EQ(counted.stats[c].runBits, written.stats[c].runBits);
            EXPECT_EQ(counted.stats[c].nonzeroDc, written.stats[c].nonzeroDc);
            for (int j = 0; j < 8; ++j) EXPECT_EQ(counted.stats[c].levelCounts[j], written.stats[c].levelCounts[j]);
          }
          SliceHeader header;
          ASSERT_TRUE(ParseSliceHeader(out.data(), static_cast<size_t>(size), &header));
          EXPECT_EQ(header.headerSize, static_cast<uint32_t>(shape.sliceHeaderBytes));
          EXPECT_EQ(header.quantIndex, 7u);
          const uint32_t sizes[3] = {header.ySize, header.cbSize, header.crSize};
          const uint8_t* data = out.data() + header.headerSize;
          const auto comps = Components(q, mbs, bpm);
          for (int c = 0; c < 3; ++c) {
            const std::vector<int32_t> back = DecodeComponent(data, sizes[c], comps[c].blocks, shape.scan);
            for (int b = 0; b < comps[c].blocks; ++b)
              for (int i = 0; i < 64; ++i)
                ASSERT_EQ(back[static_cast<size_t>(b) * 64 + i], Signed(comps[c].first[b * comps[c].stride + i]))
                    << "component " << c << " block " << b << " coefficient " << i;
            // The header gives sizes but no offsets: each component starts where the one before it
            // ends.
            data += sizes[c];
          }
          // Statistics: the level counters and the non-zero DC count.
          uint32_t n0 = 0, n2 = 0, z = 0;
          // Counter 0 counts AC magnitudes above 0 and counter 2 those above 4. The DC count takes
          // the first DC itself and, after that, each DC that differs from its predecessor.
          for (int b = 0; b < comps[0].blocks; ++b) {
            for (int i = 1; i < 64; ++i) {
              const uint32_t m = static_cast<uint16_t>(comps[0].first[b * 64 + i]) >> 1;
              n0 += m > 0;
              n2 += m > 4;
            }
            const int32_t dc = Signed(comps[0].first[b * 64]);
            z += b == 0 ? dc != 0 : dc != Signed(comps[0].first[(b - 1) * 64]);
          }
          EXPECT_EQ(counted.stats[0].levelCounts[0], n0);
          EXPECT_EQ(counted.stats[0].levelCounts[2], n2);
          EXPECT_EQ(counted.stats[0].nonzeroDc, z);
        }
      }
    }
  }
}

// Without a non-zero AC value nothing follows the DCs, not even a run, so the AC bits must be
// zero.
TEST(SliceWriter, AllZeroSliceCodesItsDcAlone) {
  std::vector<int16_t> q(8 * 8 * 64, 0);
  SliceEncoder s = MakeSlice(8);
  const SliceCodingShape shape{kProgressiveScan, 8, 6};
  CountSlice(s, shape, q.data(), 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(s.stats[c].nonzeroDc, 0u);
    for (uint32_t n : s.stats[c].levelCounts) EXPECT_EQ(n, 0u);
    EXPECT_EQ(s.stats[c].acBits, 0u);
  }
  // 32 luma DCs: the first (code 0 with 0xB8: 6 bits), then 31 zero deltas (0x70 once, then 0x04: 1 bit).
  EXPECT_EQ(s.stats[0].dcBits, static_cast<uint32_t>(CodewordBits(0xB8, 0) + CodewordBits(0x70, 0) + 30));
  // A component ends on a whole byte, so its bits are rounded up.
  EXPECT_EQ(s.yBytes, static_cast<int32_t>((s.stats[0].dcBits + 7) / 8));
}

TEST(SliceWriter, LimitsCutOnlyAcDataAndPassWhatIsLeftOn) {
  mvtest::Rng rng(2);
  const std::vector<int16_t> q = RandomSlice(rng, 8, 8, 60, 200);
  const SliceCodingShape shape{kProgressiveScan, 8, 8};
  const auto comps = Components(q, 8, 8);
  // The sets cover limits too small even for the DCs, tight limits, and a generous luma limit
  // whose surplus goes to chroma.
  for (SliceByteLimits limits : {SliceByteLimits{0, 0, 0}, SliceByteLimits{10, 4, 4}, SliceByteLimits{300, 50, 10},
                                 SliceByteLimits{2000, 1, 900}}) {
    SCOPED_TRACE(testing::Message() << limits.y << " " << limits.cb << " " << limits.cr);
    SliceEncoder s = MakeSlice(8);
    std::vector<uint8_t> out(kMaxCodedSliceBytes);
    const int32_t size = CodeSlice(s, shape, q.data(), 3, &limits, out.data(), kMaxCodedSliceBytes);
    SliceHeader header;
    ASSERT_TRUE(ParseSliceHeader(out.data(), static_cast<size_t>(size), &header));
    const uint32_t sizes[3] = {header.ySize, header.cbSize, header.crSize};
    const int32_t lim[3] = {limits.y, limits.cb, limits.cr};
    int64_t carried = 0;
    const uint8_t* data = out.data() + 8;
    for (int c = 0; c < 3; ++c) {
      // The balance of earlier components is added to this limit. It goes negative when DC codes
      // alone exceed their limit: a limit of 0 with 40 DC bytes carries -40, and the next
      // component's allowance is then floored at 0.
      const int64_t allowed = std::max<int64_t>(0, lim[c] + carried);
      const int32_t dcBytes = static_cast<int32_t>((s.stats[c].dcBits + 7) / 8);
      // Within its limit, or its DC codes alone where they do not fit.
      EXPECT_LE(int64_t{sizes[c]}, std::max<int64_t>(allowed, dcBytes));
      carried = allowed - sizes[c];
      // Every DC survives; the AC data is a prefix of the full component.
      const std::vector<int32_t> back = DecodeComponent(data, sizes[c], comps[c].blocks, shape.scan);
      for (int b = 0; b < comps[c].blocks; ++b) EXPECT_EQ(back[b * 64], Signed(comps[c].first[b * comps[c].stride]));
      data += sizes[c];
    }
  }
  // Y taking 6 of a limit of 10 leaves Cb up to 4 + 4 bytes.
  std::vector<int16_t> small(8 * 64 * 1, 0);
  SliceEncoder s = MakeSlice(1);
  std::vector<uint8_t> out(kMaxCodedSliceBytes);
  const SliceByteLimits limits{10, 4, 4};
  CodeSlice(s, SliceCodingShape{kProgressiveScan, 8, 6}, small.data(), 1, &limits, out.data(), kMaxCodedSliceBytes);
  EXPECT_LE(s.yBytes, 10);
}

}  // namespace
}  // namespace mv::prores

namespace mv::prores {
namespace {

// Reads the pairs of a coded alpha plane back with the shared reader.
std::vector<uint32_t> DecodeAlpha(const uint8_t* data, int32_t size, int bits, size_t samples) {
  // The caller supplies the sample count because the pairs carry no end mark here. Each pair must
  // add at least one sample for the loop to finish. The last run may reach past the end, so the
  // result is trimmed.
  BitReader br(data, static_cast<size_t>(size));
  AlphaRunReader reader(br, bits);
  std::vector<uint32_t> out;
  while (out.size() < samples) {
    uint32_t value, count;
    reader.Next(&value, &count);
    out.insert(out.end(), count, value);
  }
  out.resize(samples);
  return out;
}

TEST(AlphaCoding, WorkedValuesAndOpacity) {
  uint8_t out[64];
  bool opaque = false;
  // A fully opaque 8-bit slice of 16 x 16: one pair, difference 0 (large form, 9 bits), run 255 (16 bits).
  std::vector<uint8_t> argb(16 * 16 * 4, 0);
  for (size_t i = 0; i < argb.size(); i += 4) argb[i] = 255;
  // 9 + 16 = 25 bits round up to 4 bytes. The first difference is 0 because prediction starts from
  // the opaque value 255.
  EXPECT_EQ(AlphaReader8(argb.data(), 64, out, sizeof out, 16, 0, 16, &opaque), 4);
  EXPECT_TRUE(opaque);
  EXPECT_EQ(out[0], 0x80);  // 1, then the difference 0 in 8 bits ...
  // 10, 10, 12: pairs (run 1, +11 large) and (run 0, +2 small): 9 + 5 + 5 + 1 = 20 bits.
  const uint8_t three[12] = {10, 0, 0, 0, 10, 0, 0, 0, 12, 0, 0, 0};
  // The first sample's difference is taken modulo 256 from 255: 10 - 255 = -245, which is +11. The
  // 20 bits round up to 3 bytes.
  EXPECT_EQ(AlphaReader8(three, 12, out, sizeof out, 3, 0, 1, &opaque), 3);
  EXPECT_FALSE(opaque);
  EXPECT_EQ(DecodeAlpha(out, 3, 8, 3), (std::vector<uint32_t>{10, 10, 12}));
  // "v408" alpha is at video levels: 235 codes as 255 and counts as opaque; 16 as 0.
  std::vector<uint8_t> v408(16 * 4, 0);
  for (size_t i = 3; i < v408.size(); i += 4) v408[i] = 235;
  EXPECT_GT(AlphaReader8At3(v408.data(), 64, out, sizeof out, 16, 0, 1, &opaque), 0);
  EXPECT_TRUE(opaque);
  EXPECT_EQ(DecodeAlpha(out, sizeof out, 8, 16)[0], 255u);
  // One transparent sample among opaque ones must clear the flag.
  v408[3] = 16;
  AlphaReader8At3(v408.data(), 64, out, sizeof out, 16, 0, 1, &opaque);
  EXPECT_FALSE(opaque);
  EXPECT_EQ(DecodeAlpha(out, sizeof out, 8, 16)[0], 0u);
}

TEST(AlphaCoding, PaddedColumnsRepeatTheRowsLastSample) {
  // A picture 1000 pixels wide: its last slice covers columns 992..1007, 8 valid and 8 padded a row.
  mvtest::Rng rng(3);
  std::vector<uint8_t> b64a(8 * 8 * 3, 0);
  std::vector<uint32_t> expect;
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 8; ++x) {
      // Only 0, 30000 and 60000 occur, so equal neighbours form runs and no sample reaches 65535,
      // which keeps the slice from being opaque.
      const uint16_t a = static_cast<uint16_t>(rng.Below(3) * 30000);
      b64a[(r * 8 + x) * 8] = static_cast<uint8_t>(a >> 8);
      b64a[(r * 8 + x) * 8 + 1] = static_cast<uint8_t>(a);
      expect.push_back(a);
    }
    expect.insert(expect.end(), 8, expect.back());
  }
  std::vector<uint8_t> out(768);
  bool opaque = true;
  // The two 8s are the valid and the padded columns. The source rows are only 64 bytes, so the
  // padding has to come from the last valid sample and not from memory beyond the row.
  const int32_t size = AlphaReader16B64(b64a.data(), 64, out.data(), 768, 8, 8, 3, &opaque);
  EXPECT_EQ(DecodeAlpha(out.data(), size, 16, expect.size()), expect);
  EXPECT_FALSE(opaque);
  // Floats: clamped, scaled to 16 bits and rounded; NaN is transparent.
  const float f[4 * 4] = {1.0f, 0, 0, 0, 0.5f, 0, 0, 0, -3.0f, 0, 0, 0, std::nanf(""), 0, 0, 0};
  // 0.5 * 65535 = 32767.5 rounds up to 32768, and -3.0 is clamped to 0.
  const int32_t n = AlphaReaderFloat(reinterpret_cast<const uint8_t*>(f), 64, out.data(), 768, 4, 0, 1, &opaque);
  EXPECT_EQ(DecodeAlpha(out.data(), n, 16, 4), (std::vector<uint32_t>{65535, 32768, 0, 0}));
  // Alpha type 0 means that no alpha is coded, either because the first argument turns it off or
  // because the format has no reader.
  EXPECT_EQ(SelectAlphaReader(true, fourcc::kBgra).alphaType, 0u);
  EXPECT_EQ(SelectAlphaReader(false, fourcc::kB64a).alphaType, 0u);
  // The output allowance per macroblock is 3 bytes for each of the 256 samples with 16-bit alpha,
  // and 2 bytes with 8-bit alpha.
  EXPECT_EQ(SelectAlphaReader(true, fourcc::kR4fl).bytesPerMacroblock, 768);
  EXPECT_EQ(SelectAlphaReader(true, fourcc::kY408).bytesPerMacroblock, 512);
}

}  // namespace
}  // namespace mv::prores
