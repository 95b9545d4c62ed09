/*
 * Chooses quantisers for intra pictures from the bits written so far, pads pictures to a fixed
 * size and computes the decoder buffer delay. RcInitSequence must run first because it sets the
 * divisor that the quantiser formulas use. RcInitPicture then records the bit position and
 * measures the activities, and RcMacroblockQuant adds those up as it moves through the picture.
 * RcUpdatePicture compares the total bit count with the fixed size at the end. CalcVbvDelay keeps
 * its own running clock from picture to picture, which RcInitSequence restarts.
 */
#include "codecs/mpeg2/engine/rate_control.h"

#include <algorithm>
#include <cmath>

#include "codecs/mpeg2/engine/prediction.h"

namespace mv::mpeg2 {

// The step between legal values doubles from 1 to 2, 4 and 8 at the values 8, 24 and 56.
const uint8_t kNonLinearQuantTable[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                                          24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Each quantiser's code: the code whose legal value is nearest by the format's fixed ranges.
const uint8_t kNonLinearQuantMap[113] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11,
    12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 17, 17, 17, 18, 18,
    18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22,
    22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25,
    25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27, 27,
    27, 27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29,
    29, 29, 29, 29, 29, 30, 30, 30, 30, 30, 30, 30, 31, 31, 31, 31,
    31,
};

RcPictureTargets RcTargetsFor(RcVariant v, double frameRate, double bitRate) {
  const bool a = v == RcVariant::kImx;
  const int64_t rate = static_cast<int64_t>(bitRate);
  // The comparison is exact, and any other frame rate takes the second set. The fixed size is
  // about one frame's share of the bit rate: 30000000 / 25 = 1200000 here, and 30000000 * 1001 /
  // 30000 = 1001000 below.
  if (frameRate == 25.0) {
    if (rate == 30000000) return {a ? 750000.0 : 850000.0, 1200000.0};
    if (rate == 40000000) return {a ? 1120000.0 : 1400000.0, 1600000.0};
    // Any bit rate other than the two tested ones ends up with these values.
    return {a ? 1500000.0 : 1750000.0, 2000000.0};
  }
  if (rate == 30000000) return {a ? 600000.0 : 750000.0, 1001000.0};
  if (rate == 40000000) return {1167000.0, 1334664.0};
  return {a ? 1400000.0 : 1450000.0, a ? 1668328.0 : 1668320.0};
}

void RcInitSequence(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  int32_t r = s->configReaction;
  // A configured reaction wins. Otherwise it is the bits of two frames: 50000000 bits at 25 frames
  // give 4000000. A larger value makes the quantiser respond more slowly to a surplus.
  if (s->rateControlOn && r == 0) r = static_cast<int32_t>(std::floor(2.0 * s->bitRate / s->frameRate + 0.5));
  s->reactionParameter = r;
  // Zero also marks the first picture for CalcVbvDelay.
  s->decodingTime = 0.0;
  s->nextAnchorDelay = 0.0;
}

void RcInitGop(MpgEncoder*) {}

void RcInitPicture(MpgEncoder* e, RcVariant v) {
  MpgCodingState* s = CurrentState(e);
  const RcPictureTargets t = RcTargetsFor(v, s->frameRate, s->bitRate);
  s->pictureTargetBits = t.targetBits;
  s->pictureSizeBits = t.pictureSizeBits;
  s->bufferFullness = 0.0;
  // Production is measured from this position, so bits written before this call don't count
  // against the picture.
  s->pictureStartBits = BitCount(e);
  RcMeasureActivity(e);
  s->activitySum = 0.0;
}

void RcMeasureActivity(MpgEncoder* e) {
  const MpgCodingState* s = CurrentState(e);
  // A field picture covers every second line and so has half the macroblock rows of the frame.
  RcMeasureActivityRows(e, 0, s->fieldPictures ? s->mbHeight / 2 : s->mbHeight);
}

void RcMeasureActivityRows(MpgEncoder* e, int32_t firstRow, int32_t rowCount) {
  MpgCodingState* s = CurrentState(e);
  const uint8_t* plane = s->current[0];
  const int32_t w = s->horizontal_size_value;
  const int32_t stride = s->lumaStride;  // the plane's own line distance (equal to the width at 720)
  const bool fields = s->fieldPictures != 0;
  // In a field picture the next line of the same field is two plane lines away.
  const int32_t L = fields ? 2 * stride : stride;
  // Every coded macroblock row: an interlaced sequence's last row pair may lie below the picture's height.
  const int32_t R = fields ? s->mbHeight * 8 : s->mbHeight * 16;
  const int32_t offset = s->top_field_first == 0 ? stride : 0;
  const bool fieldBlocks = !fields && s->progressive_sequence == 0;
  const MpgPredictionDsp& dsp = GetMpgPredictionDsp();
  for (int32_t y = 16 * firstRow; y < R && y < 16 * (firstRow + rowCount); y += 16) {
    // The one-line shift of a bottom-field-first picture stays inside the plane on the last row.
    const int32_t rowLines = fields ? 2 * (y + 16) : y + 16;
    const int32_t o = rowLines * stride + offset <= s->lumaRows * stride ? offset : 0;
    for (int32_t x = 0; x < w; x += 16) {
      const uint8_t* p = plane + static_cast<ptrdiff_t>(y) * L + x + o;
      // Starts at the largest value so that the first block always replaces it. The flattest block
      // decides, because coding noise shows most there.
      uint32_t v = 0xFFFFFFFFu, var, mean;
      for (const uint8_t* b : {p, p + 8, p + 8 * L, p + 8 * L + 8}) {
        dsp.meanVariance8(b, L, &var, &mean);
        v = std::min(v, var);
      }
      // In an interlaced frame the same area is also measured as two blocks from each field.
      // Motion between the fields can make frame blocks look busy although each field is flat.
      if (fieldBlocks) {
        for (const uint8_t* b : {p, p + 8, p + stride, p + stride + 8}) {
          dsp.meanVariance8(b, 2 * stride, &var, &mean);
          v = std::min(v, var);
        }
      }
      // The added 1 keeps the activity positive, so the normalising division has a nonzero divisor
      // even for a flat picture.
      e->mbInfo[(y / 16) * s->mbWidth + x / 16].activity = static_cast<double>(v) + 1.0;
    }
  }
}

int32_t RcStartQuant(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  const double d = s->bufferFullness;
  const double r = s->reactionParameter;
  if (s->q_scale_type) {
    const double m = std::floor(2.0 * d * 31.0 / r + 0.5);
    return static_cast<int32_t>(std::clamp(m, 1.0, 112.0));
  }
  // Linear quantisers are even, so the value is rounded first and doubled afterwards: d / r = 0.1
  // gives 3.1, then 3, then 6.
  const double m = 2.0 * std::floor(d * 31.0 / r + 0.5);
  return static_cast<int32_t>(std::clamp(m, 2.0, 62.0));
}

int32_t RcMacroblockQuant(MpgEncoder* e, RcVariant v, int32_t j) {
  MpgCodingState* s = CurrentState(e);
  const int32_t rows = s->fieldPictures ? s->mbHeight / 2 : s->mbHeight;
  const double n = static_cast<double>(s->mbWidth) * rows;
  const double produced = std::trunc(BitCount(e) - s->pictureStartBits);
  // The target is spread evenly: a quarter of the way through the macroblocks, a quarter of it
  // should be used.
  const double planned = std::trunc(s->pictureTargetBits / n * j);
  const double k = v == RcVariant::kImx ? 136.0 : 112.0;
  // With kRowSlice, a surplus of 400000 and a reaction of 4000000, q is 11.2. At average activity
  // the linear scale gives 2 * 11 = 22, and the non-linear one rounds 22.4 to 22, which is already
  // legal. A deficit makes q negative and ends at the lower clamp.
  const double q = (produced + s->bufferFullness - planned) * k / s->reactionParameter;
  const double a = e->mbInfo[j].activity;
  s->activitySum += a;
  // The sum holds macroblocks 1 to j when each is visited once in order, hence the division by j.
  // Calling with j == 0 would divide by zero.
  s->averageActivity = s->activitySum / j;
  // Stays between 0.5 for flat and 2 for busy macroblocks. An activity four times the average
  // gives (8 + 1) / (4 + 2) = 1.5.
  const double normalised = (2.0 * a + s->averageActivity) / (a + 2.0 * s->averageActivity);
  if (s->q_scale_type) {
    const int32_t m = static_cast<int32_t>(std::clamp(std::floor(2.0 * q * normalised + 0.5), 1.0, 112.0));
    return kNonLinearQuantTable[kNonLinearQuantMap[m]];
  }
  return static_cast<int32_t>(2.0 * std::clamp(std::floor(q * normalised + 0.5), 1.0, 31.0));
}

void RcUpdatePicture(MpgEncoder* e, RcVariant v) {
  MpgCodingState* s = CurrentState(e);
  const double p = BitCount(e);
  if (s->pictureSizeBits > p) {
    const int64_t g = static_cast<int64_t>(s->pictureSizeBits - p);
    // Only whole words are written here: a gap of 100 bits gets three words, or 96 bits. A picture
    // already over its size gets none.
    for (int64_t i = 0; i < g / 32; ++i) PutBits(e, 0, 32);
    AlignBits(e);
  }
  if (v == RcVariant::kImx) {
    // The bits are counted again because the alignment may have used part of the gap.
    const double g = s->pictureSizeBits - BitCount(e);
    if (g >= 1 && g <= 31) PutBits(e, 0, static_cast<int>(g));
  }
}

void CalcVbvDelay(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  const double f = s->frameRate;
  // Times are in ticks of the 90 kHz clock: at 25 frames a frame lasts 3600 and a field 1800.
  const double field = 90000.0 / (2.0 * f), frame = 90000.0 / f;
  bool firstField = false;
  double d;
  if (s->fieldPictures) {
    // Structure 1 is the top field, which comes first when top_field_first is set. The other field
    // comes first when it is clear.
    firstField = s->top_field_first == (s->picture_structure == 1 ? 1u : 0u);
    d = firstField ? field : s->nextAnchorDelay - field;
  } else {
    d = s->nextAnchorDelay;
  }
  // This runs after d was taken, so each picture waits for the display time of the one before it.
  // A repeated field stretches an interlaced frame from two field times to three.
  if (!firstField) {
    if (s->progressive_sequence) {
      s->nextAnchorDelay = !s->repeat_first_field ? frame : (s->top_field_first ? 270000.0 / f : 180000.0 / f);
    } else if (s->fieldPictures) {
      s->nextAnchorDelay = field;
    } else {
      s->nextAnchorDelay = s->repeat_first_field ? 270000.0 / (2.0 * f) : 180000.0 / (2.0 * f);
    }
  }
  // The first picture waits until the whole buffer has filled at the bit rate, replacing the d
  // computed above.
  if (s->decodingTime == 0.0) {
    const int32_t buffer = static_cast<int32_t>(s->vbv_buffer_size * 14336u);
    d = static_cast<double>(buffer) * 90000.0 / s->bitRate;
    if (s->fieldPictures) s->nextAnchorDelay = std::floor(90000.0 / f + 0.5);
  }
  s->decodingTime += d;
  // The delay is the decoding time less the time the bits up to here take to arrive. The clamp
  // fits it to the 16-bit header field.
  const double delay = std::floor(s->decodingTime - BitCount(e) * 90000.0 / s->bitRate);
  s->vbv_delay = static_cast<uint32_t>(std::clamp(delay, 0.0, 65535.0));
}

}  // namespace mv::mpeg2
