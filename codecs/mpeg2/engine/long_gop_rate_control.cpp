/*
 * Chooses the quantiser of each macroblock from a virtual buffer and the local activity, and
 * carries the results from picture to picture. The sequence, GOP and picture operations prepare
 * the state; each row then starts from the fullness of its picture type and adjusts it by the bits
 * it has spent against an even share. After the rows are joined, their results are gathered first,
 * and the update then turns them into the starting fullness, complexity and mean activity for
 * later pictures.
 */
#include "codecs/mpeg2/engine/long_gop_rate_control.h"

#include <algorithm>
#include <cmath>

#include "codecs/mpeg2/engine/rate_control.h"

namespace mv::mpeg2 {

namespace {

// Rounds halves upwards, also below zero: 2.5 gives 3 and -2.5 gives -2.
int32_t Round(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// 200 lies above the largest legal quantiser (112) and 0 below the smallest, so the first
// macroblock replaces both. A row without quantisers leaves them, and they drop out of the minimum
// and maximum in RcGatherSlices.
void ResetQuantStatistics(MpgCodingState* s) {
  s->smallestQuant = 200;
  s->largestQuant = 0;
  s->quantCount = 0;
  s->quantSum = 0;
  s->averageQuant = 0.0;
}

}  // namespace

void RcInitSequenceLongGop(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  s->pictureSizeBits = 0.0;
  s->pictureBitsLimit = 999999999.0;
  // The VBV size is in units of 16384 bits and the result in 90 kHz ticks. 1088 at 50,000,000
  // bit/s is 17,825,792 bits, or about 32,086 ticks. A zero bit rate gives 0 rather than a
  // division by zero.
  s->vbvBufferTicks = s->bitRate > 0 ? s->vbv_buffer_size * 16384.0 * 90000.0 / s->bitRate : 0.0;
  s->pictureEndBits = s->nextAnchorDelay = s->decodingTime = 0.0;
  s->reactionParameter = s->configReaction;
  s->averageActivity = s->configAverageActivity;
  s->remainingBits = 0.0;
  s->pictureTargetBits = 0.0;
  s->bufferFullness = s->configFullnessI;
  s->activitySum = 0.0;
  s->macroblockFullness = 0.0;
  s->complexityI = s->configComplexityI;
  s->complexityP = s->configComplexityP;
  s->complexityB = s->configComplexityB;
  s->initialFullnessI = s->configFullnessI;
  s->initialFullnessP = s->configFullnessP;
  s->initialFullnessB = s->configFullnessB;
  if (s->rateControlOn) {
    // Twice the bits of a mean picture: 50,000,000 bit/s at 25 frames gives 4,000,000.
    if (s->reactionParameter == 0) s->reactionParameter = Round(2.0 * s->bitRate / s->frameRate);
    if (s->averageActivity == 0.0) s->averageActivity = 400.0;
    if (s->complexityI == 0) s->complexityI = Round(s->bitRate * 160.0 / 115.0);
    if (s->complexityP == 0) s->complexityP = Round(s->bitRate * 60.0 / 115.0);
    if (s->complexityB == 0) s->complexityB = Round(s->bitRate * 42.0 / 115.0);
    // The macroblock quantiser scales fullness by 31 / reactionParameter, so this start
    // corresponds to 10 at mean activity.
    if (s->initialFullnessI == 0) s->initialFullnessI = Round(s->reactionParameter * 10.0 / 31.0);
    if (s->initialFullnessP == 0) s->initialFullnessP = Round(s->initialFullnessI * s->fullnessFactorP);
    if (s->initialFullnessB == 0) s->initialFullnessB = Round(s->initialFullnessI * s->fullnessFactorB);
  }
  ResetQuantStatistics(s);
  RcInitGopLongGop(e, 0, 0);
}

void RcInitGopLongGop(MpgEncoder* e, int32_t pictures_p, int32_t pictures_b) {
  MpgCodingState* s = CurrentState(e);
  s->remainingP = pictures_p;
  s->remainingB = pictures_b;
  s->remainingBits = std::floor((pictures_p + pictures_b + 1) * s->bitRate / s->frameRate + 0.5);
  s->initialFullnessI = std::max(Round(s->reactionParameter * 10.0 / 31.0), s->configFullnessI);
  if (s->keepConfiguredFullness) {
    s->initialFullnessP = s->configFullnessP;
    s->initialFullnessB = s->configFullnessB;
  } else {
    s->initialFullnessP = std::max(s->initialFullnessP, s->configFullnessP);
    s->initialFullnessB = std::max(s->initialFullnessB, s->configFullnessB);
  }
}

void RcInitPictureLongGop(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  s->pictureBitsLimit = 99999999.0;
  s->pictureSizeBits = 0.0;
  const double perPicture = s->bitRate / s->frameRate;
  switch (s->picture_coding_type) {
    case 1:
      s->pictureTargetBits = 2.0 * perPicture;
      s->bufferFullness = s->initialFullnessI;
      break;
    case 2:
      s->pictureTargetBits = perPicture;
      s->bufferFullness = s->initialFullnessP;
      break;
    default:
      s->pictureTargetBits = perPicture;
      s->bufferFullness = s->initialFullnessB;
      break;
  }
  // pictureSizeBits was just cleared, so the target is held between 0 and the limit.
  s->pictureTargetBits = std::max(std::min(s->pictureTargetBits, s->pictureBitsLimit), s->pictureSizeBits);
  s->pictureStartBits = BitCount(e);
  s->activitySum = 0.0;
}

// Each row begins with the fullness of the picture type, not with what the row above left, so rows
// can be coded in parallel. In the worker's copy pictureTargetBits now means the target of this
// row.
void RcStartSlice(MpgEncoder* e, double sliceTarget) {
  MpgCodingState* s = CurrentState(e);
  switch (s->picture_coding_type) {
    case 2: s->bufferFullness = s->initialFullnessP; break;
    case 3: s->bufferFullness = s->initialFullnessB; break;
    default: s->bufferFullness = s->initialFullnessI; break;
  }
  s->macroblockFullness = s->bufferFullness;
  s->pictureTargetBits = sliceTarget;
  // With 0 here the first macroblock of the linear branch cannot keep the previous quantiser: that
  // takes a value of at least 8 within 4 of it.
  s->previousQuant = 0;
  s->activitySum = 0.0;
  ResetQuantStatistics(s);
}

int32_t RcMacroblockQuantLongGop(MpgEncoder* e, int32_t j, int32_t m) {
  MpgCodingState* s = CurrentState(e);
  const double bits = BitCount(e);
  // The bits the row should have used before macroblock j if spread evenly: half-way along a row
  // of target 58,823 it is 29,411.
  const double planned = std::trunc(static_cast<double>(j) / s->mbWidth * s->pictureTargetBits);
  // With a reaction parameter of 4,000,000, being 500 bits over plan adds 128,000 to the fullness
  // and so nearly 1 to q.
  const double d = (bits - planned) * 256.0 + s->bufferFullness;
  s->macroblockFullness = d;
  const double q = d * 31.0 / s->reactionParameter;
  const double act = e->mbInfo[m].activity;
  s->activitySum += act;
  const double n = NormalisedActivity(act, s->averageActivity);
  int32_t quant;
  if (s->q_scale_type) {
    // The index is twice the quantiser, so q = 10 at mean activity gives 20. A negative fullness
    // ends at 1, and clamping before the cast keeps large values within int32_t.
    const int32_t i = static_cast<int32_t>(std::clamp(std::floor(2.0 * q * n + 0.5), 1.0, 112.0));
    quant = kNonLinearQuantTable[kNonLinearQuantMap[i]];
  } else {
    quant = 2 * static_cast<int32_t>(std::floor(q * n + 0.5));
    quant = std::clamp(quant, 2, 62);
    // Small changes keep the quantiser in force: after 20, a 24 stays 20 but a 26 is taken. The
    // comparison is with the value kept, so a slow drift still gets through once it exceeds 4.
    if (quant >= 8 && std::abs(quant - s->previousQuant) <= 4) quant = s->previousQuant;
  }
  s->smallestQuant = std::min(s->smallestQuant, quant);
  s->largestQuant = std::max(s->largestQuant, quant);
  s->quantSum += static_cast<uint32_t>(quant);
  s->quantCount += 1;
  s->previousQuant = quant;
  return quant;
}

// The initialisers follow the field order of RcSliceResult. The first two are both doubles, so
// swapping them would compile unnoticed.
RcSliceResult RcSliceResultOf(const MpgCodingState* w) {
  return {w->activitySum, w->macroblockFullness, w->quantSum, w->quantCount, w->smallestQuant, w->largestQuant};
}

void RcGatherSlices(MpgEncoder* e, const RcSliceResult* rows, int32_t count) {
  MpgCodingState* s = CurrentState(e);
  double activity = 0.0, fullness = 0.0;
  uint32_t quantSum = 0, quantCount = 0;
  int32_t smallest = 200, largest = 0;
  for (int32_t r = 0; r < count; ++r) {
    // Floating-point sums depend on their order, so going by row index gives the same totals on
    // every run.
    activity += rows[r].activitySum;
    fullness += rows[r].fullness;
    quantSum += rows[r].quantSum;
    quantCount += rows[r].quantCount;
    smallest = std::min(smallest, rows[r].smallestQuant);
    largest = std::max(largest, rows[r].largestQuant);
  }
  s->activitySum = activity;
  // Without rows the fullness the picture started with stands in for the mean.
  s->macroblockFullness = count ? fullness / count : s->bufferFullness;
  s->quantSum = quantSum;
  s->quantCount = quantCount;
  s->averageQuant = quantCount ? static_cast<double>(quantSum) / quantCount : 0.0;
  s->smallestQuant = smallest;
  s->largestQuant = largest;
}

void RcEndPictureLongGop(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  // Rounds up to a whole byte: 1001 bits become 1008.
  s->pictureEndBits = std::ceil(BitCount(e) / 8.0) * 8.0;
}

void RcUpdatePictureLongGop(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  const int32_t rows = s->fieldPictures ? s->mbHeight / 2 : s->mbHeight;
  const double bits = BitCount(e);
  s->pictureStartBits = bits;
  s->remainingBits -= bits;
  // Bounded so that the casts to int32_t below stay in range.
  const double d = std::clamp(s->macroblockFullness, -1e9, 1e9);
  if (rows > 0 && s->mbWidth > 0) s->averageActivity = s->activitySum / (static_cast<double>(rows) * s->mbWidth);
  // A picture without activity (nothing measured) keeps the mean it had, so the next normalisation holds.
  if (s->averageActivity <= 0.0) s->averageActivity = 400.0;
  // Complexity is bits times mean quantiser: 4,000,000 bits at 20 give 80,000,000. The cap is
  // applied before the cast, which could not hold a larger product.
  const int32_t x = static_cast<int32_t>(std::min(std::floor(s->averageQuant * bits), 2147483647.0));
  switch (s->picture_coding_type) {
    case 1:
      s->complexityI = x;
      s->initialFullnessI = static_cast<int32_t>(d);
      break;
    case 2:
      s->complexityP = x;
      s->initialFullnessP = static_cast<int32_t>(d);
      s->remainingP -= 1;
      break;
    default:
      s->complexityB = x;
      s->initialFullnessB = static_cast<int32_t>(d);
      s->remainingB -= 1;
      break;
  }
}

}  // namespace mv::mpeg2
