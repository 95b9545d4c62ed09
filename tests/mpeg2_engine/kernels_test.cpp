// The MPEG-2 engine's block kernels: code tables and the run/level lookup, coefficient coding, quantisers
// and inverse quantisers, forward and inverse DCT (every SIMD form equal to the reference, accuracy against
// double precision, IEEE 1180 figures), and the prediction and distortion kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/prediction.h"
#include "codecs/mpeg2/engine/transform.h"
#include "tests/mpeg2_engine/test_bits.h"
#include "tests/support/test_support.h"

namespace mv::mpeg2 {
namespace {

using mvtest::Rng;
using mvtest::StreamBits;

// Checks the block kernels in three ways: worked values for the tables, coders, quantisers and
// prediction; bit-exact comparison of the forms chosen for a CPU level with reference forms; and
// error limits for the transforms against direct double-precision sums. Bits and Triples turn the
// code lists into text and records, and Coder returns what was written as a string, so codes are
// compared as 0s and 1s, most significant bit first. The dispatch tests fill a table of function
// pointers per level and run both forms on the same input. Strides of 16-bit blocks are in bytes.
std::string Bits(uint32_t code, int length) {
  std::string s;
  for (int i = length - 1; i >= 0; --i) s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

// One code of a list, its sign bit included. A run of 254 marks end of block and 255 the escape;
// runs below 64 are real run/level pairs.
struct Triple {
  uint32_t code;
  int length, run, level;
};

// Walks a list laid out as the longest code length, a number of extra header words to skip, then
// for lengths 1 upwards a count followed by that many code, run and level triples. The length is
// not stored with a code; it is the number of its group. Sizes are appended to groupSizes, so pass
// an empty vector.
std::vector<Triple> Triples(const int32_t* list, std::vector<int>* groupSizes) {
  std::vector<Triple> out;
  const int32_t* p = list + 2 + list[1];
  for (int l = 1; l <= list[0]; ++l) {
    const int n = *p++;
    groupSizes->push_back(n);
    for (int i = 0; i < n; ++i, p += 3) out.push_back({static_cast<uint32_t>(p[0]), l, p[1], p[2]});
  }
  // After the last group p must rest on the -1, 0 end mark, so a miscounted group shows up here.
  EXPECT_EQ(p[0], -1);
  EXPECT_EQ(p[1], 0);
  return out;
}

TEST(Mpeg2CodeTables, CodeListsAndLookups) {
  // The 224 codes are 111 pairs in two signs plus end of block and escape. An empty group still
  // takes its count word, such as length 10 in table zero.
  struct Case {
    const int32_t* list;
    std::vector<int> sizes;
    std::string eob;
  } cases[] = {
      {kDctCoefficientsTableZero, {0, 1, 2, 2, 4, 7, 8, 8, 16, 0, 16, 0, 32, 32, 32, 32, 32}, "10"},
      {kDctCoefficientsTableOne, {0, 0, 2, 5, 2, 11, 8, 18, 28, 6, 4, 0, 20, 24, 32, 32, 32}, "0110"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list[0], 17);
    EXPECT_EQ(c.list[1], 3);
    std::vector<int> sizes;
    const std::vector<Triple> triples = Triples(c.list, &sizes);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(triples.size(), 224u);
    // Prefix-free, every pair once per sign with its sign as the last bit.
    std::set<std::string> codes;
    std::map<std::pair<int, int>, std::string> pairs;
    for (const Triple& t : triples) {
      const std::string s = Bits(t.code, t.length);
      codes.insert(s);
      if (t.run == 254) {
        EXPECT_EQ(s, c.eob);
      }
      if (t.run == 255) {
        EXPECT_EQ(s, "000001");
      }
      if (t.run < 64) {
        // emplace reports false for a pair it already holds, which catches duplicates.
        EXPECT_TRUE(pairs.emplace(std::make_pair(t.run, t.level), s).second);
        EXPECT_EQ(s.back(), t.level < 0 ? '1' : '0');
      }
    }
    EXPECT_EQ(codes.size(), 224u);
    // The codes are sent without separators, so a decoder can tell them apart only if none is the
    // start of another.
    for (const std::string& a : codes) {
      for (const std::string& b : codes) {
        if (a != b) {
          EXPECT_FALSE(b.compare(0, a.size(), a) == 0) << a << " is a prefix of " << b;
        }
      }
    }
    EXPECT_EQ(pairs.size(), 222u);
    for (const auto& [key, s] : pairs) {
      if (key.second > 0) {
        EXPECT_EQ(pairs.at({key.first, -key.second}).substr(0, s.size() - 1), s.substr(0, s.size() - 1));
      }
    }
    uint32_t* lookup = nullptr;
    EXPECT_EQ(BuildRunLevelTable(c.list, &lookup), 0);
    ASSERT_NE(lookup, nullptr);
    // The first two words hold the escape prefix: value 1 in 6 bits, which is 000001.
    EXPECT_EQ(lookup[0], 1u);
    EXPECT_EQ(lookup[1], 6u);
    int filled = 0;
    for (int run = 0; run < 64; ++run) {
      for (int level = -40; level <= 40; ++level) {
        // A run owns 81 slots, levels -40 to 40, of two words each: the code and its length. Run
        // 1, level -1 sits 2 * (81 - 1) = 160 words past the base, while run 0, level -40 lies 80
        // words before it. A length of 0 marks a pair without a code.
        const uint32_t* p = lookup + kRunLevelLookupBase + 2 * (81 * run + level);
        if (p[1]) {
          ++filled;
          // at throws for a pair that is not in the list, so a surplus entry fails the test as
          // well.
          EXPECT_EQ(Bits(p[0], static_cast<int>(p[1])), pairs.at({run, level}));
        }
      }
    }
    EXPECT_EQ(filled, 222);
    // The length word of run 63, level 40 must be the last word of the table.
    EXPECT_EQ(kRunLevelLookupBase + 2 * (81 * 63 + 40) + 1, kRunLevelLookupWords - 1);
    FreeRunLevelTable(lookup);
  }
  // The shared fields of the two tables (ISO/IEC 13818-2 Tables B.14 and B.15).
  std::vector<int> s0, s1;
  for (const Triple& t : Triples(kDctCoefficientsTableZero, &s0)) {
    if (t.run == 0 && t.level == 1) {
      EXPECT_EQ(Bits(t.code, t.length), "110");
    }
    if (t.run == 1 && t.level == -1) {
      EXPECT_EQ(Bits(t.code, t.length), "0111");
    }
    if (t.run == 31 && t.level == 1) {
      EXPECT_EQ(Bits(t.code, t.length), "00000000000110110");
    }
  }
  for (const Triple& t : Triples(kDctCoefficientsTableOne, &s1)) {
    if (t.run == 0 && t.level == 1) {
      EXPECT_EQ(Bits(t.code, t.length), "100");
    }
    if (t.run == 0 && t.level == 5) {
      EXPECT_EQ(Bits(t.code, t.length), "111010");
    }
    if (t.run == 9 && t.level == 1) {
      EXPECT_EQ(Bits(t.code, t.length), "11110000");
    }
  }
  // Scans are permutations.
  for (const int32_t* scan : {kZigzagScan, kAlternateScanOrder}) {
    std::set<int> seen(scan, scan + 64);
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 63);
  }
  // Being a permutation does not fix the direction. The zigzag goes right first and reaches index
  // 8, the start of row 1, at position 2; the alternate scan goes down to it at position 1.
  EXPECT_EQ(kZigzagScan[2], 8);
  EXPECT_EQ(kAlternateScanOrder[1], 8);
}

// Owns both run/level tables and a bit writer over a 1024-byte area. A test writes one block,
// calls Written for its bits, and can then write the next.
struct Coder {
  Coder() {
    BuildRunLevelTable(kDctCoefficientsTableZero, &tableA);
    BuildRunLevelTable(kDctCoefficientsTableOne, &tableB);
    SetBitArea(&w, area, sizeof area);
  }
  ~Coder() {
    FreeRunLevelTable(tableA);
    FreeRunLevelTable(tableB);
  }
  std::string Written() {
    // Counted before finishing, so that padding added by FinishBits stays out of the text.
    const int n = BitCount(&w);
    FinishBits(&w);
    StreamBits b(reinterpret_cast<const uint8_t*>(area), w.bytesOut);
    std::string s = b.Text(0, static_cast<size_t>(n));
    // Overwrites the old bits so that a later case cannot pass on leftovers; the writer then
    // starts again at the front.
    std::memset(area, 0xEE, sizeof area);
    ResetBitWriter(&w);
    return s;
  }
  uint32_t* tableA = nullptr;
  uint32_t* tableB = nullptr;
  uint32_t area[256];
  MpgBitWriter w;
};

TEST(Mpeg2CoefficientCoding, IntraDcAndEscapes) {
  Coder c;
  // The difference is sent as a size code followed by that many bits, and a negative one is sent
  // as diff + 2^size - 1. So -255 has size 8 and sends -255 + 255 = 0, eight zeros after 1111110,
  // while 255 sends eight ones after the chroma code 11111110.
  struct Dc {
    int diff;
    bool luma;
    std::string bits;
  } dcs[] = {{0, true, "100"},          {0, false, "00"},         {-1, true, "000"},  {1, true, "001"},
             {-255, true, "111111000000000"}, {255, false, "1111111011111111"}, {2047, true, "111111111" "11111111111"},
             {-2047, false, "1111111111" "00000000000"}};
  for (const Dc& d : dcs) {
    int16_t block[64] = {};
    block[0] = static_cast<int16_t>(1024 + d.diff);
    int32_t predictor = 1024;
    // The last two arguments are the length and the value of end of block: 2 bits of value 2 make
    // 10, and the table-one call further down passes 4 and 6 for 0110.
    PutIntraCoefficients(&c.w, block, &predictor, d.luma ? kDcSizeLumaCodes : kDcSizeChromaCodes, c.tableA, kZigzagScan,
                         2, 2);
    // The predictor must move on to this block's DC, because the next difference is taken from it.
    EXPECT_EQ(predictor, 1024 + d.diff);
    EXPECT_EQ(c.Written(), d.bits + "10") << d.diff;
  }
  // A pair without a table entry goes out as the escape, six bits of run and twelve bits of two's
  // complement level. Level 41 is past the lookup's limit of 40, and run 2 with level 6 has no
  // code in table zero. -2047 is sent as 4096 - 2047 = 2049, or 100000000001.
  struct Ac {
    int run, level;
    std::string bits;
  } acs[] = {{0, 41, "000001" "000000" "000000101001"},
             {2, 6, "000001" "000010" "000000000110"},
             {0, -2047, "000001" "000000" "100000000001"},
             {0, 1, "110"},
             {5, -2, "00000010011"}};
  for (const Ac& a : acs) {
    int16_t block[64] = {};
    block[0] = 1024;
    // Scan position 0 is the DC, so a run of a.run zeros puts the level at position 1 + a.run.
    block[kZigzagScan[1 + a.run]] = static_cast<int16_t>(a.level);
    int32_t predictor = 1024;
    PutIntraCoefficients(&c.w, block, &predictor, kDcSizeLumaCodes, c.tableA, kZigzagScan, 2, 2);
    EXPECT_EQ(c.Written(), "100" + a.bits + "10") << a.run << "/" << a.level;
  }
  // Table one with its end_of_block, alternate scan.
  int16_t block[64] = {};
  block[0] = 1024;
  block[kAlternateScanOrder[1]] = 5;
  int32_t predictor = 1024;
  PutIntraCoefficients(&c.w, block, &predictor, kDcSizeLumaCodes, c.tableB, kAlternateScanOrder, 4, 6);
  EXPECT_EQ(c.Written(), "100" "111010" "0110");
}

TEST(Mpeg2CoefficientCoding, InterFirstCoefficient) {
  Coder c;
  // A coded inter block cannot open with end of block, so a leading 1 or -1 at run 0 may use the
  // short codes 10 and 11 instead of 110 and 111. With a zero before it, or with level 2, the
  // first coefficient takes its normal code.
  struct Case {
    int position, level;
    std::string bits;
  } cases[] = {{0, 1, "10"}, {0, -1, "11"}, {1, 1, "0110"}, {0, 2, "01000"}};
  for (const Case& k : cases) {
    int16_t block[64] = {};
    block[kZigzagScan[k.position]] = static_cast<int16_t>(k.level);
    block[kZigzagScan[10]] = 1;  // a later 1 at run 9 - position takes the normal code
    PutInterCoefficients(&c.w, block, c.tableA, kZigzagScan, 2, 2);
    const std::string later = k.position == 0 ? "00001010" : "00001110";  // run 9 or run 8
    EXPECT_EQ(c.Written(), k.bits + later + "10") << k.position << "/" << k.level;
  }
}

TEST(Mpeg2Quantisers, RoundingClampingMismatch) {
  // Null weights mean division by q alone. Intra rounds to nearest with halves away from zero: 5 /
  // 2 = 2.5 gives 3. Inter cuts towards zero: 29 / 10 = 2.9 gives 2. Both clamp to -2047..2047.
  struct Q {
    int16_t value;
    int32_t q;
    bool intra;
    int16_t level;
  } qs[] = {{5, 2, true, 3},   {-5, 2, true, -3}, {29, 10, false, 2}, {-29, 10, false, -2},
            {5000, 1, true, 2047}, {-5000, 1, true, -2047}, {5000, 1, false, 2047}, {-5000, 1, false, -2047},
            {3, 2, true, 2},   {1, 2, true, 1},   {1, 3, true, 0}};
  for (const Q& k : qs) {
    int16_t block[64] = {};
    block[0] = 77;
    block[5] = k.value;
    // Starts at a wrong value to show that the count is set and not added to.
    uint32_t nonZero = 99;
    if (k.intra) {
      QuantiseIntra(block, k.q, nullptr, &nonZero);
      EXPECT_EQ(block[0], 77);  // the DC is the caller's
    } else {
      QuantiseInter(block, k.q, nullptr, &nonZero);
    }
    EXPECT_EQ(block[5], k.level) << k.value << "/" << k.q;
    // Intra leaves the DC out of the count. Inter treats position 0 like the others, and 77 stays
    // nonzero at q 1 and q 10, hence the extra 1.
    EXPECT_EQ(nonZero, (k.level != 0 ? 1u : 0u) + (k.intra ? 0u : 1u));
  }
  // With reciprocals: x = B * 16 / q / W.
  float recip[64];
  int16_t weights[64];
  for (int k = 0; k < 64; ++k) weights[k] = static_cast<int16_t>(16 + k), recip[k] = 1.0f / weights[k];
  int16_t block[64] = {};
  block[10] = 260;  // 260 * 16 / 4 / 26 = 40
  uint32_t nz;
  QuantiseIntra(block, 4, recip, &nz);
  EXPECT_EQ(block[10], 40);

  // Inverse quantisers.
  int16_t b[64] = {};
  // Inter levels are moved half a step outwards before scaling: (2 * -1 - 1) * 16 * 2 / 32 = -3.
  b[3] = -1;
  int16_t flat[64];
  std::fill(flat, flat + 64, static_cast<int16_t>(16));
  DequantiseInter(b, 2, flat);
  EXPECT_EQ(b[3], -3);
  // -3 alone: odd sum, no change to B[63].
  EXPECT_EQ(b[63], 0);
  int16_t even[64] = {};
  even[1] = 2;  // 2 * 16 * 1 / 16 = 2, sum even: B[63] 0 -> 1
  DequantiseIntra(even, 1, flat);
  EXPECT_EQ(even[1], 2);
  EXPECT_EQ(even[63], 1);
  int16_t odd63[64] = {};
  odd63[0] = 1;
  odd63[63] = 1;  // sum 2 even, B[63] odd moves down
  DequantiseIntra(odd63, 1, flat);
  EXPECT_EQ(odd63[63], 0);
  int16_t big[64] = {};
  // Both products, 2047 * 112 in size, are far out of range and clamp to the uneven limits
  // -2048..2047. The clamped sum is -1, which is odd, so the mismatch step has nothing to correct.
  big[7] = 2047;
  big[8] = -2047;
  DequantiseIntra(big, 112, flat);
  EXPECT_EQ(big[7], 2047);
  EXPECT_EQ(big[8], -2048);
}

// The orthonormal 8-point basis. The factor for k = 0 is 1 / sqrt(8), so a flat block of value p
// has a DC of 64 * p / 8 = 8p, the scale the integer transforms are held to.
double DctBasis(int k, int n) {
  const double c = k == 0 ? std::sqrt(0.125) : 0.5;
  return c * std::cos((2 * n + 1) * k * M_PI / 16.0);
}

// A direct fourfold sum, 4096 products a block. It is slow, but it uses none of the factoring of a
// fast transform and so cannot share a mistake made there. v and u are the vertical and horizontal
// frequencies.
void ReferenceFdct(const double* in, double* out) {
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) s += in[y * 8 + x] * DctBasis(v, y) * DctBasis(u, x);
      }
      out[v * 8 + u] = s;
    }
  }
}

// Undoes ReferenceFdct: the same basis products, summed over frequencies instead of samples.
void ReferenceIdct(const double* in, double* out) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) s += in[v * 8 + u] * DctBasis(v, y) * DctBasis(u, x);
      }
      out[y * 8 + x] = s;
    }
  }
}

TEST(Mpeg2Transform, PostScaleAndFlatBlocks) {
  EXPECT_EQ(FdctPostScale()[0], 4096);
  for (uint32_t level : mvtest::CpuLevels()) {
    MpgTransformDsp dsp;
    InitMpgTransformDsp(&dsp, level);
    uint8_t flat[64];
    std::fill(flat, flat + 64, static_cast<uint8_t>(128));
    int16_t out[64];
    dsp.forwardDctPixels(flat, 8, out);
    EXPECT_EQ(out[0], 1024) << level;
    for (int k = 1; k < 64; ++k) EXPECT_EQ(out[k], 0) << level;
    uint8_t back[64];
    dsp.idctToPixels(out, back, 8);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(back[k], 128) << level;
    for (int p : {0, 1, 37, 255}) {
      std::fill(flat, flat + 64, static_cast<uint8_t>(p));
      dsp.forwardDctPixels(flat, 8, out);
      EXPECT_EQ(out[0], 8 * p);
    }
    // A DC-only block d gives (d + 4) >> 3 everywhere.
    for (int d : {-2048, -9, -4, 3, 4, 2047}) {
      int16_t block[64] = {};
      block[0] = static_cast<int16_t>(d);
      int16_t res[64];
      dsp.idctToResidual(block, res, 16);
      // The clamp matters at the top: 2047 gives 2051 >> 3 = 256, held at 255. The shift rounds
      // down, so -9 gives -5 >> 3 = -1, while -4 gives 0.
      for (int k = 0; k < 64; ++k) EXPECT_EQ(res[k], std::clamp((d + 4) >> 3, -256, 255)) << d;
    }
  }
}

// The C forms set the answer, and a dispatched form must match it to the bit. The random sequence
// runs on from one level to the next, so the expected block is computed anew in each trial.
TEST(Mpeg2Transform, SimdFormsEqualTheReferences) {
  Rng rng(20);
  for (uint32_t level : mvtest::CpuLevels()) {
    MpgTransformDsp dsp;
    InitMpgTransformDsp(&dsp, level);
    for (int trial = 0; trial < 4000; ++trial) {
      // Pixels with a stride, residuals of every size up to the full 16-bit range now and then.
      uint8_t pixels[8 * 24];
      // One trial in five uses just 0 and 255, which drives the sums towards their extremes.
      for (auto& p : pixels) p = static_cast<uint8_t>(trial % 5 == 0 ? (rng.Below(2) ? 255 : 0) : rng.Below(256));
      int16_t residual[8 * 12];
      const int range = trial % 7 == 0 ? 65536 : 511;
      for (auto& r : residual) r = static_cast<int16_t>(static_cast<int32_t>(rng.Below(range)) - (range == 65536 ? 32768 : 255));
      int16_t want[64], got[64];
      ForwardDctPixelsC(pixels + 3, 24, want);
      dsp.forwardDctPixels(pixels + 3, 24, got);
      ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "pixels, level " << level;
      ForwardDctResidualC(residual + 1, 24, want);
      dsp.forwardDctResidual(residual + 1, 24, got);
      ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "residual, level " << level;
      // Inverse: coefficients in the dequantiser's range, or anything at all.
      int16_t coef[64];
      // One trial in three draws from the full 16-bit range. The others leave about three quarters
      // of the coefficients at zero and keep the rest within -2048..2047.
      const bool wild = trial % 3 == 0;
      for (auto& c : coef) {
        c = static_cast<int16_t>(wild ? static_cast<int32_t>(rng.Below(65536)) - 32768
                                      : (rng.Below(4) ? 0 : static_cast<int32_t>(rng.Below(4096)) - 2048));
      }
      uint8_t pw[8 * 20], pg[8 * 20];
      // Both buffers start alike and are compared whole, so a write into the gap between rows is
      // caught too.
      std::memset(pw, 1, sizeof pw);
      std::memset(pg, 1, sizeof pg);
      IdctToPixelsC(coef, pw + 2, 20);
      dsp.idctToPixels(coef, pg + 2, 20);
      ASSERT_EQ(std::memcmp(pw, pg, sizeof pw), 0) << "idct pixels, level " << level;
      // Quantisers: any coefficients, flat or matrix weights, every quantiser value the formats use.
      {
        int16_t a[64], g[64];
        for (int k = 0; k < 64; ++k) {
          a[k] = static_cast<int16_t>(wild ? static_cast<int32_t>(rng.Below(65536)) - 32768
                                           : static_cast<int32_t>(rng.Below(4096)) - 2048);
        }
        float recip[64];
        for (float& r : recip) r = 1.0f / static_cast<float>(8 + rng.Below(80));
        // Even trials keep q within 1..4, where levels stay large; odd trials range over 1..112.
        const int32_t q = 1 + static_cast<int32_t>(rng.Below(trial % 2 ? 112 : 4));
        const float* rp = trial % 4 < 2 ? recip : nullptr;
        for (int intra = 0; intra < 2; ++intra) {
          // Quantising works in place, so both forms need their own copy of a.
          std::memcpy(g, a, sizeof a);
          int16_t w2[64];
          std::memcpy(w2, a, sizeof a);
          uint32_t nw = 0, ng = 0;
          (intra ? QuantiseIntraC : QuantiseInterC)(w2, q, rp, &nw);
          (intra ? dsp.quantiseIntra : dsp.quantiseInter)(g, q, rp, &ng);
          ASSERT_EQ(std::memcmp(w2, g, sizeof g), 0) << "quantiser " << intra << ", level " << level;
          ASSERT_EQ(nw, ng) << "quantiser count " << intra << ", level " << level;
        }
      }
      int16_t rw[8 * 10], rg[8 * 10];
      std::memset(rw, 1, sizeof rw);
      std::memset(rg, 1, sizeof rg);
      IdctToResidualC(coef, rw + 1, 20);
      dsp.idctToResidual(coef, rg + 1, 20);
      ASSERT_EQ(std::memcmp(rw, rg, sizeof rw), 0) << "idct residual, level " << level;
    }
  }
}

TEST(Mpeg2Transform, ForwardDctAgainstDoublePrecision) {
  // The 16-bit scaled transform against the orthonormal DCT, on random pixel blocks (0..255, no level
  // shift) and random residual blocks (-255..255).
  Rng rng(7);
  for (bool pixels : {true, false}) {
    double worst = 0, sumAbs = 0;
    int worstRounded = 0;
    const int blocks = 20000;
    for (int trial = 0; trial < blocks; ++trial) {
      uint8_t pix[64];
      int16_t residual[64];
      double in[64], ref[64];
      for (int k = 0; k < 64; ++k) {
        pix[k] = static_cast<uint8_t>(rng.Below(256));
        residual[k] = static_cast<int16_t>(static_cast<int>(rng.Below(511)) - 255);
        in[k] = pixels ? pix[k] : residual[k];
      }
      ReferenceFdct(in, ref);
      int16_t out[64];
      if (pixels) {
        ForwardDctPixels(pix, 8, out);
      } else {
        ForwardDctResidual(residual, 16, out);
      }
      for (int k = 0; k < 64; ++k) {
        const double e = std::fabs(out[k] - ref[k]);
        worst = std::max(worst, e);
        sumAbs += e;
        // The limit below applies to the difference from the rounded reference; the unrounded
        // maximum is just printed.
        worstRounded = std::max(worstRounded, std::abs(out[k] - static_cast<int>(std::lround(ref[k]))));
      }
    }
    std::printf("forward DCT, %d random %s blocks: largest difference %.3f from the double-precision DCT (%d from it "
                "rounded), mean %.3f\n",
                blocks, pixels ? "pixel" : "residual", worst, worstRounded, sumAbs / (64.0 * blocks));
    EXPECT_LE(worstRounded, 4);
    EXPECT_LE(sumAbs / (64.0 * blocks), 0.75);
  }
}

TEST(Mpeg2Transform, InverseDctIeee1180) {
  // The IEEE 1180 procedure: random blocks in -L..H, double-precision forward DCT rounded and clipped to
  // -2048..2047, then the integer inverse against the double-precision inverse rounded and clipped.
  struct Range {
    int low, high;
  } ranges[] = {{-256, 255}, {-5, 5}, {-300, 300}};
  for (const Range& r : ranges) {
    // Sign -1 negates the samples, so -256..255 becomes -255..256, and rounding that favours one
    // sign gets a second chance to show.
    for (int sign : {1, -1}) {
      Rng rng(1180 + r.high * 3 + (sign > 0 ? 0 : 1));
      const int blocks = 10000;
      double errSum[64] = {}, sqSum[64] = {};
      int peak = 0;
      for (int b = 0; b < blocks; ++b) {
        double in[64], f[64], ref[64];
        for (int k = 0; k < 64; ++k) in[k] = sign * (r.low + static_cast<int>(rng.Below(static_cast<uint32_t>(r.high - r.low + 1))));
        ReferenceFdct(in, f);
        int16_t coef[64];
        for (int k = 0; k < 64; ++k) {
          coef[k] = static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(f[k])), -2048, 2047));
          // The reference inverse has to start from the same rounded and clipped coefficients;
          // otherwise their rounding error would be charged to the integer inverse.
          f[k] = coef[k];
        }
        ReferenceIdct(f, ref);
        int16_t out[64];
        IdctToResidual(coef, out, 16);
        for (int k = 0; k < 64; ++k) {
          const int want = std::clamp(static_cast<int>(std::lround(ref[k])), -256, 255);
          const int e = out[k] - want;
          peak = std::max(peak, std::abs(e));
          // Signed errors cancel, so their sum shows bias; squared errors do not cancel and show
          // how often and how far values are off.
          errSum[k] += e;
          sqSum[k] += e * e;
        }
      }
      double pmse = 0, omse = 0, pme = 0, ome = 0;
      for (int k = 0; k < 64; ++k) {
        pmse = std::max(pmse, sqSum[k] / blocks);
        pme = std::max(pme, std::fabs(errSum[k] / blocks));
        omse += sqSum[k];
        ome += errSum[k];
      }
      omse /= 64.0 * blocks;
      ome = std::fabs(ome / (64.0 * blocks));
      std::printf("IEEE 1180 range %d..%d sign %+d: peak %d, pmse %.4f, omse %.5f, pme %.4f, ome %.5f\n", r.low,
                  r.high, sign, peak, pmse, omse, pme, ome);
      // With a peak of 1, a squared error is 0 or 1. A pmse of 0.06 then allows 600 wrong values
      // in 10000 blocks at one position, and a pme of 0.015 allows a net drift of 150 there.
      EXPECT_LE(peak, 1);
      EXPECT_LE(pmse, 0.06);
      EXPECT_LE(omse, 0.02);
      EXPECT_LE(pme, 0.015);
      EXPECT_LE(ome, 0.0015);
    }
  }
  // All-zero input gives all-zero output.
  int16_t zero[64] = {}, out[64];
  IdctToResidual(zero, out, 16);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(Mpeg2Prediction, WorkedValues) {
  for (uint32_t level : mvtest::CpuLevels()) {
    MpgPredictionDsp dsp;
    InitMpgPredictionDsp(&dsp, level);
    uint8_t src[16 * 16], f[16 * 16], b[16 * 16];
    std::fill(src, src + 256, static_cast<uint8_t>(20));
    std::fill(f, f + 256, static_cast<uint8_t>(10));
    std::fill(b, b + 256, static_cast<uint8_t>(11));
    int16_t res[256];
    // The two predictions are averaged with halves rounded up: (10 + 11 + 1) >> 1 = 11, and with b
    // at 13, (10 + 13 + 1) >> 1 = 12.
    dsp.predictResidualBi(src, 16, f, 16, 0, b, 16, 0, res, 32, 16, 0);
    EXPECT_EQ(res[0], 20 - 11);
    std::fill(b, b + 256, static_cast<uint8_t>(13));
    dsp.predictResidualBi(src, 16, f, 16, 0, b, 16, 0, res, 32, 8, 0);
    EXPECT_EQ(res[7], 20 - 12);
    uint8_t pred[64], out[64];
    int16_t r[64];
    std::fill(pred, pred + 64, static_cast<uint8_t>(250));
    std::fill(r, r + 64, static_cast<int16_t>(10));
    // 250 + 10 and, further down, 3 - 10 leave the byte range and must clip to 255 and 0 instead
    // of wrapping.
    dsp.reconstruct(pred, 8, r, 16, out, 8, 8, 0, 0);
    EXPECT_EQ(out[0], 255);
    std::fill(pred, pred + 64, static_cast<uint8_t>(3));
    std::fill(r, r + 64, static_cast<int16_t>(-10));
    dsp.reconstruct(pred, 8, r, 16, out, 8, 8, 0, 0);
    EXPECT_EQ(out[63], 0);
    uint8_t blk[64];
    for (int k = 0; k < 64; ++k) blk[k] = static_cast<uint8_t>(k % 2 ? 2 : 0);
    uint32_t var = 0, mean = 0;
    // The variance is the sum of squares less the squared sum over 64, not divided by the sample
    // count: 128 - 64 * 64 / 64 = 64. In the next block the mean 96 / 64 = 1.5 is cut to 1, yet
    // the variance still uses the exact sum: 288 - 96 * 96 / 64 = 144.
    dsp.meanVariance8(blk, 8, &var, &mean);
    EXPECT_EQ(mean, 1u);
    EXPECT_EQ(var, 64u);
    for (int k = 0; k < 64; ++k) blk[k] = static_cast<uint8_t>(k % 2 ? 3 : 0);
    dsp.meanVariance8(blk, 8, &var, &mean);
    EXPECT_EQ(mean, 1u);
    EXPECT_EQ(var, 144u);
    EXPECT_EQ(dsp.variance16(src, 16), 0u);
    EXPECT_EQ(dsp.sad16(src, 16, src, 16, 0), 0u);
    EXPECT_EQ(dsp.sse16(src, 16, f, 16, 0), 256u * 100u);
    // Mode 12, r 0: (10 + 11 + 12 + 14 + 2) >> 2 = 12.
    uint8_t s2[17 * 17] = {};
    // A 16x16 block at a half-sample position needs one more column and row, hence 17 by 17.
    // Indexes 17 and 18 are the first two samples of row 1.
    s2[0] = 10, s2[1] = 11, s2[17] = 12, s2[18] = 14;
    uint8_t d[256];
    for (int n : {8, 16}) {
      dsp.interpolate(s2, 17, d, n, 12, 0);
      EXPECT_EQ(d[0], 12);
      // r 1 lowers the rounding term from 2 to 1, so the sum is 47 + 1 = 48.
      dsp.interpolate(s2, 17, d, n, 12, 1);
      EXPECT_EQ(d[0], 12);  // 48 >> 2
      // Averages of two samples round up: (10 + 11 + 1) >> 1 and (10 + 12 + 1) >> 1 both come to
      // 11.
      dsp.interpolate(s2, 17, d, n, 8, 0);
      EXPECT_EQ(d[0], 11);
      dsp.interpolate(s2, 17, d, n, 4, 1);
      EXPECT_EQ(d[0], 11);
    }
  }
}

TEST(Mpeg2Prediction, SimdFormsEqualTheReferences) {
  Rng rng(132);
  MpgPredictionDsp c;
  // Level 0 supplies the reference that the forms of the other levels are held to.
  InitMpgPredictionDsp(&c, 0);
  const int stride = 40;
  std::vector<uint8_t> src(stride * 20), f(stride * 20), b(stride * 20);
  std::vector<int16_t> res(stride * 20);
  for (uint32_t level : mvtest::CpuLevels()) {
    MpgPredictionDsp d;
    InitMpgPredictionDsp(&d, level);
    for (int trial = 0; trial < 600; ++trial) {
      // Odd trials keep f within 4 of src, like a close match, so the sums are small; even trials
      // make it unrelated and the sums large.
      const bool smooth = trial % 2;
      for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(rng.Below(256));
        f[i] = static_cast<uint8_t>(smooth ? std::clamp(src[i] + static_cast<int>(rng.Below(9)) - 4, 0, 255) : rng.Below(256));
        b[i] = static_cast<uint8_t>(rng.Below(256));
      }
      for (auto& r : res) r = static_cast<int16_t>(trial % 5 == 0 ? static_cast<int32_t>(rng.Below(65536)) - 32768
                                                                   : static_cast<int32_t>(rng.Below(600)) - 300);
      const int n = trial % 3 == 0 ? 8 : 16;
      const int modes[] = {0, 4, 8, 12};
      // Sixteen trials in a row run through the 16 pairs of modes. The block size repeats every 3
      // trials and r every 7, so 16 * 3 * 7 = 336 trials meet every combination, well within the
      // 600.
      const int mode = modes[trial % 4], mode2 = modes[(trial / 4) % 4];
      const int r = trial % 7 == 0 ? 1 : 0;
      const uint8_t* s0 = src.data() + 3;
      uint8_t iw[256], ig[256];
      c.interpolate(f.data() + 1, stride, iw, n, mode, r);
      d.interpolate(f.data() + 1, stride, ig, n, mode, r);
      // The output is packed at n bytes a row, and for n = 8 the rest of the buffer is never set,
      // so just n * n bytes are compared.
      ASSERT_EQ(std::memcmp(iw, ig, static_cast<size_t>(n * n)), 0) << "interpolate, level " << level;
      int16_t rw[16 * 20], rg[16 * 20], pw[16 * 18], pg[16 * 18];
      std::memset(rw, 0, sizeof rw), std::memset(rg, 0, sizeof rg), std::memset(pw, 0, sizeof pw), std::memset(pg, 0, sizeof pg);
      // The prediction output is optional: even trials pass null, and pw and pg then keep their
      // zeros.
      c.predictResidual(s0, stride, f.data() + 2, stride, rw, 40, trial % 2 ? pw : nullptr, 36, n, mode, r);
      d.predictResidual(s0, stride, f.data() + 2, stride, rg, 40, trial % 2 ? pg : nullptr, 36, n, mode, r);
      ASSERT_EQ(std::memcmp(rw, rg, sizeof rw), 0) << "residual, level " << level;
      ASSERT_EQ(std::memcmp(pw, pg, sizeof pw), 0) << "prediction, level " << level;
      c.predictResidualBi(s0, stride, f.data(), stride, mode, b.data() + 5, stride, mode2, rw, 40, n, r);
      d.predictResidualBi(s0, stride, f.data(), stride, mode, b.data() + 5, stride, mode2, rg, 40, n, r);
      ASSERT_EQ(std::memcmp(rw, rg, sizeof rw), 0) << "bi residual, level " << level;
      uint8_t ow[40 * 16], og[40 * 16];
      // A filler of 7 in both buffers and a compare over the full size also catch writes beside
      // the block.
      std::memset(ow, 7, sizeof ow), std::memset(og, 7, sizeof og);
      c.reconstruct(f.data() + 1, stride, res.data(), 80, ow + 1, 40, n, mode, r);
      d.reconstruct(f.data() + 1, stride, res.data(), 80, og + 1, 40, n, mode, r);
      ASSERT_EQ(std::memcmp(ow, og, sizeof ow), 0) << "reconstruct, level " << level;
      ASSERT_EQ(c.sad16(s0, stride, f.data() + 1, stride, mode), d.sad16(s0, stride, f.data() + 1, stride, mode));
      ASSERT_EQ(c.sse16(s0, stride, f.data() + 1, stride, mode), d.sse16(s0, stride, f.data() + 1, stride, mode));
      ASSERT_EQ(c.sseBi16(s0, stride, f.data(), stride, mode, b.data() + 2, stride, mode2),
                d.sseBi16(s0, stride, f.data(), stride, mode, b.data() + 2, stride, mode2));
      uint32_t v1, m1, v2, m2;
      c.meanVariance8(s0 + 4, stride, &v1, &m1);
      d.meanVariance8(s0 + 4, stride, &v2, &m2);
      ASSERT_EQ(v1, v2);
      ASSERT_EQ(m1, m2);
      ASSERT_EQ(c.variance16(s0, stride), d.variance16(s0, stride));
      // Four references at different offsets, the first shifting with the trial, so that the rows
      // are read at varied alignments.
      const uint8_t* refs[4] = {f.data() + trial % 5, b.data() + 1, f.data() + stride + 7, b.data() + 2 * stride};
      uint32_t sw[4], sg[4];
      c.sad16x4(s0, stride, refs, stride, sw);
      d.sad16x4(s0, stride, refs, stride, sg);
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(sw[i], sg[i]) << "sad x4, level " << level;
        // The fourfold form must also agree with four single calls at mode 0, so a search can use
        // either and get the same sums.
        ASSERT_EQ(sw[i], c.sad16(s0, stride, refs[i], stride, 0));
      }
      ASSERT_EQ(c.sad16(s0, stride, refs[2], stride, 0), d.sad16(s0, stride, refs[2], stride, 0));
    }
  }
}

}  // namespace
}  // namespace mv::mpeg2
