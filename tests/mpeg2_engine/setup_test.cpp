// The MPEG-2 engine's context and format set-ups: geometry, every set-up's values, the frame-rate rows
// (with the rates that used to have none), refusals and allocation failures.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/format_setup.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"

namespace mv::mpeg2 {
namespace {

// Owns one encoder for the length of a scope, so a test that returns early through an ASSERT still
// releases it. The constructor takes width before height, while CreateMpgEncoder expects height
// first; the swap happens here, and calls that bypass this struct must pass height first
// themselves. The bit rate is fixed at 50 Mbit/s.
struct Enc {
  Enc(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t rate = 30000, uint32_t scale = 1001)
      : e(CreateMpgEncoder(fourcc, h, w, 50000000, rate, scale)) {}
  ~Enc() { DestroyMpgEncoder(e); }
  MpgCodingState* s() { return CurrentState(e); }
  MpgEncoder* e;
};

// Checks all 64 weights of an 8x8 matrix. The memcmp calls below cover the same extent as 128
// bytes, 64 entries of two bytes.
bool AllEqual(const int16_t* m, int16_t v) {
  for (int i = 0; i < 64; ++i) {
    if (m[i] != v) return false;
  }
  return true;
}

// Sizes round up to whole macroblocks, and the chroma stride is half the coded width rounded up to
// 16 again. For 100x50 the width gives 7 macroblocks, so a luma stride of 112; half of that is 56,
// which becomes 64. Interlaced heights round to 32 lines: 720 would fit 45 rows, but 46 are
// expected, or 736 lines. Chroma rows are half the luma rows in 4:2:0 and equal to them in 4:2:2.
TEST(Mpeg2Context, Geometry) {
  struct Case {
    uint32_t fourcc, w, h;
    int lumaStride, chromaStride, lumaRows, chromaRows, mbW, mbH;
  } cases[] = {{kFccXdv9, 1920, 1080, 1920, 960, 1088, 544, 120, 68},
               {kFccMx5p, 720, 512, 720, 368, 512, 512, 45, 32},
               {kFccXd5b, 1920, 1080, 1920, 960, 1088, 1088, 120, 68},
               {kFccMpg2, 100, 50, 112, 64, 64, 64, 7, 4},
               // An interlaced sequence codes its macroblock rows in field pairs.
               {kFccMpg2, 720, 486, 720, 368, 512, 512, 45, 32},
               {kFccMpg2, 1000, 720, 1008, 512, 736, 736, 63, 46}};
  for (const Case& c : cases) {
    Enc enc(c.fourcc, c.w, c.h, c.fourcc == kFccMx5p ? 30000 : 25, c.fourcc == kFccMx5p ? 1001 : 1);
    ASSERT_NE(enc.e, nullptr);
    MpgCodingState* s = enc.s();
    EXPECT_EQ(s->lumaStride, c.lumaStride);
    EXPECT_EQ(s->chromaStride, c.chromaStride);
    EXPECT_EQ(s->lumaRows, c.lumaRows);
    EXPECT_EQ(s->chromaRows, c.chromaRows);
    EXPECT_EQ(s->mbWidth, c.mbW);
    EXPECT_EQ(s->mbHeight, c.mbH);
    EXPECT_EQ(s->codedWidth, c.mbW * 16);
    EXPECT_EQ(s->codedHeight, c.mbH * 16);
    EXPECT_EQ(s->auxSize, 2u * c.lumaRows * c.lumaStride);
    EXPECT_EQ(s->ownsBuffers, 1);
    for (int p = 0; p < 3; ++p) {
      EXPECT_NE(s->current[p], nullptr);
      EXPECT_NE(s->fwdRef[p], nullptr);
      EXPECT_NE(s->bwdRef[p], nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s->current[p]) % 16, 0u);
      EXPECT_EQ(s->auxA[p], nullptr);  // not used by any coder: not allocated
    }
    EXPECT_NE(enc.e->mbInfo, nullptr);
    EXPECT_NE(enc.e->scratchA, nullptr);
    EXPECT_EQ(enc.e->scratchA[4095], 0);
    EXPECT_EQ(s->intraReciprocals[0], 1.0f / s->intraMatrix[0]);
    // The header sizes keep the caller's numbers, not the padded ones: 1080 stays 1080 although
    // 1088 lines are coded.
    EXPECT_EQ(s->horizontal_size_value, static_cast<int32_t>(c.w));
    EXPECT_EQ(s->display_vertical_size, c.h);
  }
  // Destroying an encoder that never had slice threads leaves the open count alone.
  const int32_t before = openEncoderCount.load();
  { Enc enc(kFccXdv9, 64, 64); }
  // The inner braces destroy the encoder before this read. Comparing with the earlier value keeps
  // the check independent of what the global counter held when the test began.
  EXPECT_EQ(openEncoderCount.load(), before);
}

// The expected frame rate is the nominal one, so 30000/1001 is compared with exactly 30.0. The GOP
// length n is 12 at 24, 25 and 50 and 15 at 30 and 60. Both are multiples of the anchor distance
// 3: 12 pictures make one I, three P and eight B.
TEST(Mpeg2Setup, LongGop) {
  struct Case {
    uint32_t fourcc, rate, scale;
    uint32_t code;
    double frameRate;
    int n;
    uint32_t progSeq, tff, progFrame, chroma, profile, level, vbv;
  } cases[] = {
      {kFccMgc2, 30000, 1001, 4, 30.0, 15, 0, 1, 1, 1, 4, 6, 448},
      {kFccMgc2, 24000, 1001, 1, 24.0, 12, 1, 0, 1, 1, 4, 6, 448},
      {kFccMgc2, 24, 1, 1, 24.0, 12, 1, 0, 1, 1, 4, 6, 448},
      {kFccMgc1, 25, 1, 3, 25.0, 12, 0, 1, 0, 1, 4, 6, 448},
      {kFccXdv9, 25, 1, 3, 25.0, 12, 1, 0, 1, 1, 4, 4, 597},
      {kFccMc25, 25, 1, 3, 25.0, 12, 0, 1, 0, 1, 4, 4, 597},
      {kFccMv35, 30, 1, 4, 30.0, 15, 0, 1, 1, 1, 4, 4, 597},
      {kFccXd5b, 30000, 1001, 4, 30.0, 15, 0, 1, 0, 2, 8, 2, 1088},
      {kFccXd59, 24, 1, 1, 24.0, 12, 1, 0, 1, 2, 8, 2, 1088},
      {kFccXdvc, 25, 1, 3, 25.0, 12, 0, 1, 0, 1, 4, 4, 597},
      // The rates the set-ups used to leave without a code.
      {kFccXd5e, 50, 1, 6, 50.0, 12, 1, 0, 1, 2, 8, 2, 1088},
      {kFccXdv9, 60000, 1001, 7, 60.0, 15, 1, 0, 1, 1, 4, 4, 597},
      {kFccXdva, 60, 1, 8, 60.0, 15, 1, 0, 1, 1, 4, 4, 597},
      {kFccMc35, 50, 1, 6, 50.0, 12, 0, 1, 0, 1, 4, 4, 597},
  };
  for (const Case& c : cases) {
    Enc enc(c.fourcc, 1280, 720, c.rate, c.scale);
    ASSERT_NE(enc.e, nullptr) << c.fourcc;
    MpgCodingState* s = enc.s();
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc << std::dec << " at " << c.rate << "/" << c.scale);
    EXPECT_EQ(s->frame_rate_code, c.code);
    EXPECT_EQ(s->frameRate, c.frameRate);
    EXPECT_EQ(s->gopSize, c.n);
    EXPECT_EQ(s->anchorDistance, 3);
    EXPECT_EQ(s->progressive_sequence, c.progSeq);
    EXPECT_EQ(s->top_field_first, c.tff);
    EXPECT_EQ(s->progressive_frame, c.progFrame);
    EXPECT_EQ(s->chroma_format, c.chroma);
    EXPECT_EQ(s->profile, c.profile);
    EXPECT_EQ(s->level, c.level);
    // MPEG-2 counts this size in units of 16384 bits, so 448 is 7340032 bits. 1088 does not fit
    // the sequence header's 10-bit field, and its upper bits belong in the sequence extension.
    EXPECT_EQ(s->vbv_buffer_size, c.vbv);
    EXPECT_EQ(s->picture_structure, 3u);
    EXPECT_EQ(s->aspect_ratio_information, 3u);
    // Indexed in the order I, P, B. The P slice tests in longgop_units_test.cpp turn rate control
    // off, and the slice there carries the 14 as quantiser_scale_code 11.
    EXPECT_EQ(s->fixedQuant[0], 10);
    EXPECT_EQ(s->fixedQuant[1], 14);
    EXPECT_EQ(s->fixedQuant[2], 20);
    EXPECT_EQ(s->intra_vlc_format, 1u);
    EXPECT_EQ(s->intraVlcFormat[2], 1u);
    EXPECT_EQ(s->alternateScan[0], 1u);
    // Frame prediction and DCT only where the frame is progressive; chroma non-intra weights as luma's.
    EXPECT_EQ(s->frame_pred_frame_dct, c.progFrame);
    for (uint32_t v : s->framePredFrameDct) EXPECT_EQ(v, c.progFrame);
    EXPECT_EQ(std::memcmp(s->chromaNonIntraMatrix, s->nonIntraMatrix, 128), 0);
    EXPECT_EQ(s->chromaNonIntraReciprocals[5], s->nonIntraReciprocals[5]);
    EXPECT_EQ(s->load_intra_quantiser_matrix, 1u);
    EXPECT_EQ(s->load_non_intra_quantiser_matrix, 1u);
    EXPECT_EQ(s->low_delay, 0u);
    EXPECT_EQ(s->intra_dc_precision, 0u);
    EXPECT_EQ(s->colour_primaries, 1u);
    EXPECT_EQ(s->rateControlOn, 1u);
    EXPECT_EQ(s->keepConfiguredFullness, 0u);
    EXPECT_EQ(s->fullnessFactorB, 1.4);
    EXPECT_EQ(std::memcmp(s->userData, kLongGopUserData, 8), 0);
    // The luma weights and vbv_delay are expected by set-up, not by the table's chroma column, so
    // a new row needs both to be right.
    const bool is422Setup = SetupForFourcc(c.fourcc) == MpgSetup::kLongGop422;
    EXPECT_EQ(std::memcmp(s->intraMatrix, is422Setup ? kDiagonalIntraMatrix : kDefaultIntraMatrix, 128), 0);
    if (is422Setup) {
      EXPECT_TRUE(AllEqual(s->nonIntraMatrix, 16));
    } else {
      EXPECT_EQ(std::memcmp(s->nonIntraMatrix, kRampNonIntraMatrix, 128), 0);
    }
    EXPECT_EQ(std::memcmp(s->chromaIntraMatrix, kReducedIntraMatrix, 128), 0);
    // 65535 is the all-ones value that MPEG-2 reserves for streams without a constant-rate delay.
    EXPECT_EQ(s->vbv_delay, is422Setup ? 26419u : 65535u);
    // Asserted because the loop indexes three entries. With an anchor distance of 3, B pictures
    // alternate between entries 1 and 2.
    ASSERT_EQ(s->motionTableEntries, 3);
    for (int k = 0; k < 3; ++k) {
      const MotionTableEntry& m = s->motionTable[k];
      // In MPEG-2, f_code 2 carries vectors from -16 to +15.5 luma samples, so a range of 10 fits.
      // Raising the range beyond that needs a larger f_code too.
      EXPECT_EQ(m.forwardFCode[0], 2);
      EXPECT_EQ(m.forwardRange[1], 10);
      EXPECT_EQ(m.backwardFCode[1], 2);
      EXPECT_EQ(m.backwardRange[0], 10);
    }
  }
}

TEST(Mpeg2Setup, IntraOnly) {
  struct Case {
    uint32_t fourcc, w, h, rate, scale;
    uint32_t vbv, loadIntra, code, vbvDelay, tff, level, lowDelay;
    double frameRate;
  } cases[] = {
      {kFccMx5p, 720, 512, 30000, 1001, 112, 1, 4, 3003, 1, 5, 0, 30.0},
      {kFccMD40, 720, 608, 25, 1, 300, 0, 3, 3600, 1, 5, 1, 25.0},
      {kFccMD10, 720, 608, 25, 1, 112, 0, 3, 3600, 1, 5, 1, 25.0},
      {kFccMD30, 720, 512, 30000, 1001, 225, 0, 4, 3003, 1, 5, 1, 30.0},
      {kFccMx3n, 720, 512, 30000, 1001, 225, 1, 4, 3003, 1, 5, 0, 30.0},
      {kFccMx4p, 720, 608, 25, 1, 300, 1, 3, 3600, 1, 5, 0, 25.0},
      {kFccAVmp, 720, 608, 25, 1, 112, 0, 3, 3600, 1, 5, 0, 25.0},
      // The default set-up: the rate it is given, High level above 720x608.
      {kFccMpg2, 720, 486, 25, 1, 123, 0, 3, 3153, 1, 5, 1, 25.0},
      {kFccMpg2, 720, 512, 30000, 1001, 123, 0, 4, 3153, 0, 5, 1, 30.0},
      {kFccMg01, 1920, 1080, 30000, 1001, 123, 0, 4, 3153, 1, 2, 1, 30.0},
      {kFccMg01, 1920, 1080, 50, 1, 123, 0, 6, 3153, 1, 2, 1, 50.0},
  };
  for (const Case& c : cases) {
    Enc enc(c.fourcc, c.w, c.h, c.rate, c.scale);
    ASSERT_NE(enc.e, nullptr);
    MpgCodingState* s = enc.s();
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc << std::dec << " " << c.w << "x" << c.h);
    const bool imx = SetupForFourcc(c.fourcc) == MpgSetup::kImx;
    EXPECT_EQ(s->vbv_buffer_size, c.vbv);
    EXPECT_EQ(s->load_intra_quantiser_matrix, c.loadIntra);
    // A flat matrix of 16 is MPEG-2's default for non-intra blocks, so a decoder has it without
    // being sent one.
    EXPECT_EQ(s->load_non_intra_quantiser_matrix, 0u);
    EXPECT_EQ(s->frame_rate_code, c.code);
    EXPECT_EQ(s->frameRate, c.frameRate);
    // The delay counts 90 kHz ticks. 3600 is one frame at 25 Hz (90000 / 25) and 3003 one at
    // 30000/1001; the default set-up expects 3153 at every rate listed.
    EXPECT_EQ(s->vbv_delay, c.vbvDelay);
    // The one row with the bottom field first is the default set-up's 720x512 at 30000/1001.
    EXPECT_EQ(s->top_field_first, c.tff);
    EXPECT_EQ(s->profile, 8u);
    EXPECT_EQ(s->level, c.level);
    EXPECT_EQ(s->low_delay, c.lowDelay);
    // A GOP of one picture with an anchor distance of 1 leaves no place for P or B pictures.
    EXPECT_EQ(s->gopSize, 1);
    EXPECT_EQ(s->anchorDistance, 1);
    EXPECT_EQ(s->chroma_format, 2u);
    EXPECT_EQ(s->aspect_ratio_information, 2u);
    EXPECT_EQ(s->video_format, 2u);
    EXPECT_EQ(s->matrix_coefficients, 5u);
    // Code 2 means 10-bit intra DC, against code 0, 8 bits, in the long-GOP set-ups.
    EXPECT_EQ(s->intra_dc_precision, 2u);
    EXPECT_EQ(s->progressive_sequence, 0u);
    EXPECT_EQ(s->fixedQuant[0], 1);
    EXPECT_EQ(s->quantiserScale, imx ? 1 : 10);
    EXPECT_EQ(s->keepConfiguredFullness, 1u);
    EXPECT_EQ(s->intraVlcFormat[0], imx ? 1u : 0u);
    EXPECT_EQ(s->framePredFrameDct[0], imx ? 0u : 1u);
    EXPECT_EQ(std::memcmp(s->intraMatrix, imx ? kDiagonalIntraMatrix : kDefaultIntraMatrix, 128), 0);
    EXPECT_TRUE(AllEqual(s->nonIntraMatrix, 16));
    // The default set-up's chroma intra weights are the ones its stream announces.
    EXPECT_EQ(std::memcmp(s->chromaIntraMatrix, imx ? kReducedIntraMatrix : kDefaultIntraMatrix, 128), 0);
    for (int k = 0; k < 64; ++k) EXPECT_GT(s->nonIntraReciprocals[k], 0.0f);
    ASSERT_EQ(s->motionTableEntries, 3);
    EXPECT_EQ(s->motionTable[0].forwardFCode[0], 2);
    EXPECT_EQ(s->motionTable[1].forwardRange[1], 10);
    EXPECT_EQ(s->motionTable[0].backwardFCode[0], 0);
    EXPECT_EQ(s->motionTable[2].backwardRange[0], 10);
    EXPECT_EQ(s->motionTable[2].forwardFCode[0], 0);
  }
}

TEST(Mpeg2Setup, LongGop422SetupAloneStays420) {
  Enc enc(kFccMgc2, 1280, 720, 25, 1);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_EQ(enc.s()->chroma_format, 1u);
  // Profile and level share one byte in the sequence extension: 4 * 16 + 6 = 0x46, Main profile at
  // High-1440 level.
  EXPECT_EQ(enc.s()->profile * 16 + enc.s()->level, 0x46u);
}

TEST(Mpeg2Setup, RefusedRates) {
  struct Case {
    uint32_t fourcc, rate, scale;
  } cases[] = {{kFccXd5b, 15, 1}, {kFccXdv9, 48, 1}, {kFccMgc1, 0, 1}, {kFccMgc1, 25, 0}, {kFccMpg2, 120, 1},
               {kFccMD10, 20, 1}, {kFccXdv9, 23, 1}};
  // 0/1 and 25/0 cover a zero on either side of the fraction, and 23 lies just beside the accepted
  // 24, so a neighbouring rate must not be rounded into a valid one. Nothing needs destroying, as
  // each call must return null.
  for (const Case& c : cases) {
    EXPECT_EQ(CreateMpgEncoder(c.fourcc, 720, 1280, 50000000, c.rate, c.scale), nullptr) << c.rate << "/" << c.scale;
  }
  // A restart with a refused rate leaves the sequence as it was.
  Enc enc(kFccXdv9, 1280, 720, 25, 1);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_EQ(InitMpgEncoder(enc.e, kFccXdv9, 720, 1280, 50000000, 7, 1), 0xFFFFFFFFu);
  // Code 3 and 25.0 come from the first creation; a restart that wrote fields before refusing 7/1
  // would show here.
  EXPECT_EQ(enc.s()->frame_rate_code, 3u);
  EXPECT_EQ(enc.s()->frameRate, 25.0);
}

TEST(Mpeg2Setup, RestartReplacesTheMotionTable) {
  Enc enc(kFccXdv9, 1280, 720, 25, 1);
  ASSERT_NE(enc.e, nullptr);
  for (int i = 0; i < 3; ++i) {  // AddressSanitizer's leak check sees a table that is not freed
    ASSERT_EQ(InitMpgEncoder(enc.e, kFccXdv9, 720, 1280, 40000000, 30000, 1001), 0u);
    // Puts back the value a newly created encoder has, before the next restart and before the
    // destructor runs.
    enc.s()->ownsBuffers = 1;
  }
  EXPECT_EQ(enc.s()->frame_rate_code, 4u);
  EXPECT_EQ(enc.s()->bitRate, 40000000.0);
}

TEST(Mpeg2Context, AllocationFailuresFreeWhatWasTaken) {
  // Count the allocations of a whole creation, then fail each one in turn.
  int total = 0;
  // The argument is how many allocations may succeed before one fails, so the first n that yields
  // an encoder is also the number creation makes. Every smaller n must give null. The limit of 100
  // ends the loop if creation never succeeds.
  for (int n = 0;; ++n) {
    MpgFailAllocationsAfter(n);
    MpgEncoder* e = CreateMpgEncoder(kFccXd5b, 1080, 1920, 50000000, 30000, 1001);
    // -1 turns the failures off at once, so that they cannot reach the destruction or the next
    // check.
    MpgFailAllocationsAfter(-1);
    if (e) {
      total = n;
      DestroyMpgEncoder(e);
      break;
    }
    ASSERT_LT(n, 100);
  }
  EXPECT_GE(total, 13);  // record, state, two work buffers, motion table, mbInfo, nine planes
  // Run/level lookups that cannot be built: the caller learns it and may try again.
  MpgEncoder* e = CreateMpgEncoder(kFccXd5b, 64, 64, 50000000, 30000, 1001);
  ASSERT_NE(e, nullptr);
  // One allocation is let through: the first table is built and the second fails. The call must
  // report false yet leave the encoder usable, which the repeated call below confirms.
  MpgFailAllocationsAfter(1);
  EXPECT_FALSE(EnsureRunLevelTables(e));
  EXPECT_TRUE(e->codeTableA != nullptr);
  EXPECT_TRUE(e->codeTableB == nullptr);
  MpgFailAllocationsAfter(-1);
  EXPECT_TRUE(EnsureRunLevelTables(e));
  DestroyMpgEncoder(e);
}

}  // namespace
}  // namespace mv::mpeg2
