// Worked values of the long-GOP engine pieces: slice worker counts, rate-control figures and normalised
// activities, B prediction choices, the 4:2:2 coded block pattern, search windows and the search start,
// chroma prediction positions, the 4:2:0 loader's edge rows, the B pictures' motion-table entries, and the
// bits of a static P row (skips between a first and a last macroblock sent without residual).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/long_gop_picture.h"
#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/motion_search.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/picture_loader.h"
#include "codecs/mpeg2/engine/slice_coders.h"
#include "codecs/mpeg2/engine/slice_threads.h"
#include "tests/mpeg2_engine/test_bits.h"

using namespace mv::mpeg2;

namespace {

TEST(LongGopUnits, SliceWorkerCounts) {
  struct C {
    const char* env;
    uint32_t processors;
    int32_t open, slices, expected;
  } cases[] = {
      {"3", 16, 1, 68, 3},    {"0", 8, 1, 68, 7},   {"abc", 8, 1, 68, 7}, {"20", 4, 1, 68, 8},
      {" +5x", 4, 1, 68, 5},  {"-2", 4, 1, 68, 3},  {"", 4, 1, 68, 3},    {nullptr, 8, 2, 68, 3},
      {nullptr, 2, 1, 68, 2}, {nullptr, 1, 1, 68, 1}, {nullptr, 64, 1, 68, 8}, {"6", 8, 1, 4, 4},
      {nullptr, 8, 0, 68, 7},
  };
  for (const C& c : cases) {
    EXPECT_EQ(c.expected, WantedSliceWorkers(c.env, c.processors, c.open, c.slices))
        << (c.env ? c.env : "(unset)") << " " << c.processors << " processors, " << c.open << " encoders";
  }
}

struct Engine {
  MpgEncoder* e;
  Engine(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t rate, uint32_t num, uint32_t den)
      : e(CreateMpgEncoder(fourcc, h, w, rate, num, den)) {}
  ~Engine() { DestroyMpgEncoder(e); }
  MpgCodingState* s() const { return CurrentState(e); }
};

TEST(LongGopUnits, RateControlFiguresAt46_5MbitAnd25Hz) {
  Engine g(kFccXd5e, 1920, 1080, 46500000, 25, 1);
  ASSERT_NE(nullptr, g.e);
  RcInitSequenceLongGop(g.e);
  MpgCodingState* s = g.s();
  EXPECT_EQ(3720000, s->reactionParameter);
  EXPECT_EQ(64695652, s->complexityI);
  EXPECT_EQ(24260870, s->complexityP);
  EXPECT_EQ(16982609, s->complexityB);
  EXPECT_EQ(1200000, s->initialFullnessI);
  EXPECT_EQ(1200000, s->initialFullnessP);
  EXPECT_EQ(1680000, s->initialFullnessB);
  s->picture_coding_type = 1;
  RcInitPictureLongGop(g.e);
  EXPECT_DOUBLE_EQ(3720000.0, s->pictureTargetBits);
  EXPECT_EQ(68, s->lumaRows / 16);
  EXPECT_NEAR(54705.9, s->pictureTargetBits / 68, 0.05);
  // The GOP budget of N = 12: 3 P and 8 B pictures and the I picture.
  RcInitGopLongGop(g.e, 3, 8);
  EXPECT_DOUBLE_EQ(12 * 46500000.0 / 25, s->remainingBits);
}

TEST(LongGopUnits, NormalisedActivities) {
  EXPECT_DOUBLE_EQ(1.0, NormalisedActivity(400, 400));
  EXPECT_NEAR(2.0, NormalisedActivity(1e12, 400), 1e-6);
  EXPECT_DOUBLE_EQ(402.0 / 801.0, NormalisedActivity(1, 400));
}

TEST(LongGopUnits, SlicesAreGatheredInRowOrder) {
  Engine g(kFccXd5e, 1920, 1080, 46500000, 25, 1);
  const RcSliceResult rows[3] = {{100, 1000, 30, 3, 8, 12}, {50, 3000, 20, 2, 6, 14}, {25, 2000, 10, 1, 10, 10}};
  RcGatherSlices(g.e, rows, 3);
  EXPECT_DOUBLE_EQ(175.0, g.s()->activitySum);
  EXPECT_DOUBLE_EQ(2000.0, g.s()->macroblockFullness);
  EXPECT_EQ(60u, g.s()->quantSum);
  EXPECT_EQ(6u, g.s()->quantCount);
  EXPECT_DOUBLE_EQ(10.0, g.s()->averageQuant);
  EXPECT_EQ(6, g.s()->smallestQuant);
  EXPECT_EQ(14, g.s()->largestQuant);
}

TEST(LongGopUnits, BPredictionChoices) {
  struct C {
    uint32_t f, k, n;
    int32_t mode;
  } cases[] = {{500, 500, 400, 2}, {500, 400, 400, 1}, {400, 400, 400, 0}, {300, 400, 500, 0}, {600, 300, 400, 1}};
  for (const C& c : cases) EXPECT_EQ(c.mode, ChooseBMode(c.f, c.k, c.n)) << c.f << " " << c.k << " " << c.n;
}

TEST(LongGopUnits, CodedBlockPatternOf422) {
  Engine g(kFccXd5e, 64, 32, 46500000, 25, 1);
  ASSERT_EQ(2u, g.s()->chroma_format);
  mvtest::WriterArea area(g.e);
  PutCodedBlockPattern(g.e, 2);     // residual in Cb1 only: pattern 0 of Table B-9, then '10'
  PutCodedBlockPattern(g.e, 0xF0);  // the four luma blocks: pattern 60 ('111'), then '00'
  mvtest::StreamBits bits(area.Finish());
  EXPECT_EQ("00000000110" "11100", bits.Text(0, 16));
}

TEST(LongGopUnits, SearchWindowsAndStart) {
  const SearchWindow left = MakeSearchWindow(0, 160, 10, 10, 1920, 1088);
  EXPECT_EQ(0, left.left);
  EXPECT_EQ(10, left.width) << "vx runs from 0 to 9";
  EXPECT_EQ(150, left.top);
  EXPECT_EQ(20, left.height) << "away from the edges -10 to +9";
  const SearchWindow one = MakeSearchWindow(0, 0, 10, 10, 16, 16);
  EXPECT_EQ(1, one.width);
  EXPECT_EQ(1, one.height);
  const SearchWindow right = MakeSearchWindow(1904, 0, 10, 10, 1920, 1088);
  EXPECT_EQ(1894, right.left);
  EXPECT_EQ(11, right.width) << "the block stays inside the plane";

  // A flat reference: every SAD is equal, so the search stays at its start; a start outside the window
  // (the previous macroblock's vector) is brought into it first.
  std::vector<uint8_t> plane(64 * 64, 90), source(16 * 16, 90);
  const SearchWindow w = MakeSearchWindow(16, 16, 10, 10, 64, 64);
  const MotionVector still = SearchMotionVector(plane.data(), 64, w, source.data(), 16, 16, 16, {3, -2});
  EXPECT_EQ(3, still.x);
  EXPECT_EQ(-2, still.y);
  const MotionVector clamped = SearchMotionVector(plane.data(), 64, w, source.data(), 16, 16, 16, {40, -40});
  EXPECT_EQ(w.left - 16 + w.width - 1, clamped.x);
  EXPECT_EQ(w.top - 16, clamped.y);
  const MotionVector single = SearchMotionVector(plane.data(), 16, one, source.data(), 16, 0, 0, {0, 0});
  EXPECT_EQ(0, single.x);
  EXPECT_EQ(0, single.y);

  // A textured reference with the block's content 3 right and 1 down from the macroblock: found.
  std::vector<uint8_t> texture(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) texture[y * 64 + x] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.37) * std::cos(y * 0.29));
  }
  for (int y = 0; y < 16; ++y) std::memcpy(&source[y * 16], &texture[(17 + y) * 64 + 19], 16);
  const MotionVector found = SearchMotionVector(texture.data(), 64, w, source.data(), 16, 16, 16, {0, 0});
  EXPECT_EQ(3, found.x);
  EXPECT_EQ(1, found.y);
}

TEST(LongGopUnits, ChromaPredictionPositions) {
  struct C {
    uint32_t format;
    int32_t column, row, vx, vy;
    ChromaPrediction expected;
  } cases[] = {
      {1, 1, 1, 3, 1, {9, 8, 8 | 4}},    // 4:2:0: half sample both ways
      {1, 1, 1, -3, -1, {6, 7, 8 | 4}},  // negative halves round down, the half flag set
      {1, 1, 1, 2, -2, {9, 7, 0}},       // even vectors: whole chroma samples
      {2, 1, 1, 3, 1, {9, 17, 8}},       // 4:2:2: vertical in whole samples
      {2, 1, 1, -1, -3, {7, 13, 8}},
  };
  for (const C& c : cases) {
    const ChromaPrediction p = ChromaPredictionFor(c.format, c.column, c.row, c.vx, c.vy);
    EXPECT_EQ(c.expected.x, p.x) << c.format << " " << c.vx << "," << c.vy;
    EXPECT_EQ(c.expected.y, p.y) << c.format << " " << c.vx << "," << c.vy;
    EXPECT_EQ(c.expected.mode, p.mode) << c.format << " " << c.vx << "," << c.vy;
  }
}

TEST(LongGopUnits, Loader420EdgeRows) {
  Engine g(kFccXdvf, 1920, 1080, 35000000, 30000, 1001);
  ASSERT_NE(nullptr, g.e);
  MpgCodingState* s = g.s();
  ASSERT_EQ(1088, s->lumaRows);
  ASSERT_EQ(544, s->chromaRows);
  const int w = 1920, h = 1080;
  std::vector<uint8_t> uyvy(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 2; ++x) uyvy[static_cast<size_t>(y) * w * 2 + x] = static_cast<uint8_t>((y * 7 + x) & 255);
  }
  UyvyToPlanar420(uyvy.data(), w * 2, s->current, w, h, s->lumaStride, s->chromaStride);
  PadPlanesToGrid420(s, s->current, w, h);
  const uint8_t* l1078 = &uyvy[1078u * w * 2];
  const uint8_t* l1079 = &uyvy[1079u * w * 2];
  const uint8_t* cb539 = s->current[1] + 539 * s->chromaStride;
  for (int i : {0, 1, 500, 959}) EXPECT_EQ((l1078[4 * i] + l1079[4 * i] + 1) >> 1, cb539[i]) << i;
  for (int r = 540; r < 544; ++r) EXPECT_EQ(0, std::memcmp(cb539, s->current[1] + r * s->chromaStride, 960)) << r;
  for (int r = 1080; r < 1088; ++r) {
    EXPECT_EQ(0, std::memcmp(s->current[0] + 1079 * s->lumaStride, s->current[0] + r * s->lumaStride, 1920)) << r;
  }
}

// A small picture whose planes are filled with one texture.
void Texture(MpgCodingState* s, uint8_t* const planes[3], int shift) {
  for (int y = 0; y < s->lumaRows; ++y) {
    for (int x = 0; x < s->lumaStride; ++x) planes[0][y * s->lumaStride + x] = static_cast<uint8_t>(((x + shift) * 13) ^ (y * 7));
  }
  for (int y = 0; y < s->chromaRows; ++y) {
    for (int x = 0; x < s->chromaStride; ++x) {
      planes[1][y * s->chromaStride + x] = static_cast<uint8_t>(100 + ((x * 5) & 31));
      planes[2][y * s->chromaStride + x] = static_cast<uint8_t>(140 - ((y * 3) & 31));
    }
  }
}

TEST(LongGopUnits, BPicturesTakeMotionEntriesOneTwoOneTwo) {
  Engine g(kFccXd5e, 64, 32, 46500000, 25, 1);
  ASSERT_NE(nullptr, g.e);
  MpgCodingState* s = g.s();
  ASSERT_EQ(3, s->anchorDistance);
  for (uint8_t* const* planes : {s->fwdRef, s->bwdRef, s->current}) Texture(s, planes, 0);
  RcInitSequenceLongGop(g.e);
  std::vector<uint32_t> area(1 << 16);
  std::vector<int32_t> entries;
  for (int k = 0; k < 4; ++k) {
    SetBitArea(Writer(g.e), area.data(), area.size() * 4);
    ASSERT_TRUE(CodeLongGopPicture(g.e, 3 + k, LongGopType::kB, 0));
    entries.push_back(s->bPictureIndex);
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 1, 2}), entries);
}

TEST(LongGopUnits, StaticPRowSkipsBetweenItsEnds) {
  Engine g(kFccXd5e, 64, 32, 46500000, 25, 1);
  ASSERT_NE(nullptr, g.e);
  MpgCodingState* s = g.s();
  ASSERT_EQ(1u, s->frame_pred_frame_dct) << "progressive: no frame_motion_type, no dct_type";
  ASSERT_TRUE(EnsureRunLevelTables(g.e));
  Texture(s, s->fwdRef, 0);
  Texture(s, s->current, 0);
  s->rateControlOn = 0;
  s->picture_coding_type = 2;
  s->f_code[0] = s->f_code[1] = 2;
  s->f_code[2] = s->f_code[3] = 15;
  s->q_scale_type = 1;
  s->dcDivisor = 8;
  s->dcRounding = 4;
  // Reconstruction shows up in `current`: make it differ from the reference first, in the skipped area.
  s->current[0][5 * s->lumaStride + 20] ^= 1;
  mvtest::WriterArea area(g.e);
  CodePSlice(g.e, 0, 0, 0);
  mvtest::StreamBits bits(area.Finish());
  // slice_start_code 1, quantiser_scale_code of 14 (code 11), extra_bit_slice 0; then macroblock 0:
  // increment '1', type '001', vector (0, 0) as '1' '1'; macroblocks 1 and 2 skipped; macroblock 3:
  // increment 3 '010', '001', '1' '1'.
  EXPECT_EQ(0x00000101u, bits.Read(32));
  EXPECT_EQ(11u, bits.Read(5));
  EXPECT_EQ(0u, bits.Read(1));
  EXPECT_EQ("100111" "01000111", bits.Text(bits.pos(), 14));
  // The skipped macroblocks become the reference's.
  EXPECT_EQ(s->fwdRef[0][5 * s->lumaStride + 20], s->current[0][5 * s->lumaStride + 20]);
}

}  // namespace

namespace {

// A P row over a reference that is flat and far from the source: every macroblock's prediction error
// passes both its variance and 2304, so each is intra ('00011' after its increment, no quantiser while
// it does not change), and intra macroblocks next to each other share DC prediction.
TEST(LongGopUnits, PMacroblocksFarFromTheirReferenceAreIntra) {
  Engine g(kFccXd5e, 64, 32, 46500000, 25, 1);
  ASSERT_NE(nullptr, g.e);
  MpgCodingState* s = g.s();
  ASSERT_TRUE(EnsureRunLevelTables(g.e));
  for (int c = 0; c < 3; ++c) {
    std::memset(s->fwdRef[c], 40, static_cast<size_t>(c ? s->chromaStride * s->chromaRows : s->lumaStride * s->lumaRows));
  }
  Texture(s, s->current, 3);
  s->rateControlOn = 0;
  s->picture_coding_type = 2;
  s->f_code[0] = s->f_code[1] = 2;
  s->f_code[2] = s->f_code[3] = 15;
  s->q_scale_type = 1;
  s->intra_vlc_format = 1;
  s->alternate_scan = 1;
  s->dcDivisor = 8;
  s->dcRounding = 4;
  mvtest::WriterArea area(g.e);
  CodePSlice(g.e, 0, 0, 0);
  mvtest::StreamBits bits(area.Finish());
  bits.Seek(38);
  EXPECT_EQ("1" "00011", bits.Text(38, 6)) << "increment 1, intra without macroblock_quant";
}

}  // namespace
