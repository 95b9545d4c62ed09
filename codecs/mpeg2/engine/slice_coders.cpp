#include "codecs/mpeg2/engine/slice_coders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/headers.h"
#include "codecs/mpeg2/engine/intra_picture.h"
#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/motion_search.h"
#include "codecs/mpeg2/engine/prediction.h"
#include "codecs/mpeg2/engine/transform.h"

namespace mv::mpeg2 {

namespace {

// Half of the DC range for each intra_dc_precision, 128 << precision: 8-bit DC starts at 128 and
// 11-bit DC at 1024.
const int32_t kDcPredictorReset[4] = {128, 256, 512, 1024};

// ISO/IEC 13818-2 Table B-9: (code, length) of coded_block_pattern_420 0..63.
const uint8_t kCbpCodes[64][2] = {
    {1, 9},  {11, 5}, {9, 5},  {13, 6}, {13, 4}, {23, 7}, {19, 7}, {31, 8}, {12, 4}, {22, 7}, {18, 7},
    {30, 8}, {19, 5}, {27, 8}, {23, 8}, {19, 8}, {11, 4}, {21, 7}, {17, 7}, {29, 8}, {17, 5}, {25, 8},
    {21, 8}, {17, 8}, {15, 6}, {15, 8}, {13, 8}, {3, 9},  {15, 5}, {11, 8}, {7, 8},  {7, 9},  {10, 4},
    {20, 7}, {16, 7}, {28, 8}, {14, 6}, {14, 8}, {12, 8}, {2, 9},  {16, 5}, {24, 8}, {20, 8}, {16, 8},
    {14, 5}, {10, 8}, {6, 8},  {6, 9},  {18, 5}, {26, 8}, {22, 8}, {18, 8}, {13, 5}, {9, 8},  {5, 8},
    {5, 9},  {12, 5}, {8, 8},  {4, 8},  {4, 9},  {7, 3},  {10, 5}, {8, 5},  {12, 6}};

// Macroblock state of one row.
struct Row {
  MpgEncoder* e;
  MpgCodingState* s;
  int32_t row;
  // DC predictors of Y, Cb and Cr, in that order. The four luma blocks share the first.
  int32_t predictors[3];
  // The quantiser a decoder holds at this point. It changes only when a code is actually written,
  // not when rate control picks a new value.
  int32_t lastSentQuant;
  int32_t blockCount;  // 6 for 4:2:0, 8 for 4:2:2
  int16_t* blocks;     // scratchA: the macroblock's blocks, 64 coefficients each, in block order
  int16_t* residual;   // scratchB: luma 16x16 (32-byte rows), then the chroma blocks 8x8 (16-byte rows)
  // Filled by QuantiseInter for each block. A nonzero count means that the block is coded and has
  // its bit in the pattern.
  uint32_t counts[8];
};

// Both strides are in bytes, two per sample, as the prediction kernels expect.
constexpr int32_t kLumaResidualStride = 32;
constexpr int32_t kChromaResidualStride = 16;

// Luma takes the first 256 samples and each chroma block the next 64, so block 6 starts at 256 +
// 128 = 384.
int16_t* ChromaResidual(Row& k, int b) { return k.residual + 256 + 64 * (b - 4); }

uint8_t* LumaAt(uint8_t* plane, int32_t stride, int32_t x, int32_t y) {
  return plane + static_cast<ptrdiff_t>(y) * stride + x;
}

// Origin of chroma block b (4 Cb0, 5 Cr0, 6 Cb1, 7 Cr1) of macroblock (c, row) in its plane.
uint8_t* ChromaBlockAt(const MpgCodingState* s, uint8_t* const planes[3], int b, int32_t x, int32_t y) {
  // Odd blocks belong to Cr. Blocks 6 and 7 exist only in 4:2:2 and lie eight lines below 4 and 5.
  const int32_t cs = s->chromaStride;
  const int32_t lower = b >= 6 ? 8 : 0;
  return planes[(b & 1) ? 2 : 1] + static_cast<ptrdiff_t>(y + lower) * cs + x;
}

int32_t ChromaOriginY(const MpgCodingState* s, int32_t row) { return (s->chroma_format == 1 ? 8 : 16) * row; }

// Prepares the state for one slice. The quantiser has to be settled before the header is written,
// because an MPEG-2 slice header carries it. This also covers the first macroblock of the row.
// fixedIndex picks the constant quantiser for I (0), P (1) or B (2) when rate control is off.
void StartRow(Row& k, MpgEncoder* e, uint32_t row, double sliceTarget, int32_t fixedIndex) {
  MpgCodingState* s = CurrentState(e);
  k.e = e;
  k.s = s;
  k.row = static_cast<int32_t>(row);
  // Any format other than 2 is handled as 4:2:0 with six blocks.
  k.blockCount = s->chroma_format == 2 ? 8 : 6;
  k.blocks = reinterpret_cast<int16_t*>(e->scratchA);
  k.residual = reinterpret_cast<int16_t*>(e->scratchB);
  if (s->rateControlOn) {
    RcStartSlice(e, sliceTarget);
    s->quantiserScale = RcMacroblockQuantLongGop(e, 0, k.row * s->mbWidth);
  } else {
    s->quantiserScale = LegalQuantiser(s->q_scale_type, s->fixedQuant[fixedIndex]);
  }
  k.lastSentQuant = s->quantiserScale;
  PutSliceHeader(e, row);
  // MPEG-2 restarts DC and vector prediction at each slice, which makes a row decodable without
  // the one above.
  k.predictors[0] = k.predictors[1] = k.predictors[2] = kDcPredictorReset[s->intra_dc_precision];
  std::memset(s->PMV, 0, sizeof s->PMV);
  s->mbColumn = 0;
  s->lastIntraColumn = 0;
}

void MacroblockQuant(Row& k, int32_t c) {
  MpgCodingState* s = k.s;
  // Column 0 is left out because StartRow has already chosen its quantiser and the slice header
  // has sent it.
  if (c > 0 && s->rateControlOn) s->quantiserScale = RcMacroblockQuantLongGop(k.e, c, k.row * s->mbWidth + c);
}

void PutQuantiserCode(Row& k) {
  MpgCodingState* s = k.s;
  // The table holds 64 entries per scale type, so quantiser 10 of type 1 is at index 74.
  PutBits(k.e, static_cast<uint32_t>(kQuantiserScaleCodeTable[s->q_scale_type * 64 + static_cast<uint32_t>(s->quantiserScale)]), 5);
  // Must follow each written code, since later macroblocks compare with it to decide whether to
  // send a new one.
  k.lastSentQuant = s->quantiserScale;
}

// All blocks of an intra macroblock from `current`, written, and reconstructed in place when asked.
void CodeIntraBlocks(Row& k, int32_t c, bool reconstruct) {
  MpgCodingState* s = k.s;
  const int32_t ls = s->lumaStride, cs = s->chromaStride;
  const int32_t x = 16 * c, y = 16 * k.row;
  for (int b = 0; b < k.blockCount; ++b) {
    uint8_t* at;
    int32_t stride;
    int32_t* predictor;
    const uint32_t (*dcSize)[2];
    if (b < 4) {
      // Blocks 0 to 3 run left to right, then down, with their lines taken from the frame. That
      // layout matches the frame DCT flag the callers write.
      at = LumaAt(s->current[0], ls, x + 8 * (b & 1), y + 8 * (b >> 1));
      stride = ls;
      predictor = &k.predictors[0];
      dcSize = kDcSizeLumaCodes;
    } else {
      at = ChromaBlockAt(s, s->current, b, 8 * c, ChromaOriginY(s, k.row));
      stride = cs;
      predictor = &k.predictors[(b & 1) ? 2 : 1];
      dcSize = kDcSizeChromaCodes;
    }
    int16_t* block = k.blocks + 64 * b;
    // Passing the predictor by pointer lets the DC of one block serve as the prediction for the
    // next block of the same component.
    CodeIntraBlock(k.e, at, stride, s->intraReciprocals, block, predictor, dcSize);
    // Rebuilding writes over the source samples, so it has to wait until the block has been coded.
    // A later block doesn't read these samples.
    if (reconstruct) {
      // Intra DC is scaled by a divisor that depends on intra_dc_precision, not by the matrix and
      // quantiser used for the other coefficients.
      block[0] = static_cast<int16_t>(block[0] * s->dcDivisor);
      DequantiseIntra(block, static_cast<uint32_t>(s->quantiserScale), s->intraMatrix);
      IdctToPixels(block, at, stride);
    }
  }
}

// An intra macroblock of a P or B row: predictors reset, DC prediction carried only from the intra
// macroblock just before.
void CodeIntraMacroblock(Row& k, int32_t c, uint32_t increment, bool reconstruct) {
  MpgCodingState* s = k.s;
  // An intra macroblock without concealment vectors resets vector prediction in the decoder, so
  // the encoder has to do the same.
  std::memset(s->PMV, 0, sizeof s->PMV);
  PutAddressIncrement(k.e, increment);
  // A gap means that a skipped or inter macroblock lies between: last intra 3 and current 5
  // resets, 4 doesn't. Column 1 after an inter column 0 doesn't reset either, but the predictors
  // still hold their starting value then.
  if (s->mbColumn - s->lastIntraColumn > 1) {
    k.predictors[0] = k.predictors[1] = k.predictors[2] = kDcPredictorReset[s->intra_dc_precision];
  }
  s->lastIntraColumn = s->mbColumn;
  const bool quant = s->quantiserScale != k.lastSentQuant;
  // P and B pictures share these two intra codes, so one function serves both. The longer one
  // announces a new quantiser.
  if (quant) {
    PutBits(k.e, 1, 6);  // 000001
  } else {
    PutBits(k.e, 3, 5);  // 00011
  }
  // The dct_type bit, 0 for frame DCT, exists only when frame_pred_frame_dct is 0. Writing it
  // otherwise would shift all following bits.
  if (s->frame_pred_frame_dct == 0) PutBits(k.e, 0, 1);
  if (quant) PutQuantiserCode(k);
  CodeIntraBlocks(k, c, reconstruct);
}

struct Prediction {
  // These point straight into the reference planes, so the planes must stay unchanged while the
  // prediction is in use.
  const uint8_t* luma;
  const uint8_t* chroma[2];  // Cb, Cr origin of the macroblock's prediction
  // Half-sample bits as the kernels take them: 8 horizontal, 4 vertical. Luma needs none because
  // its vectors are in whole samples.
  int32_t chromaMode;
};

Prediction PredictionFrom(const MpgCodingState* s, uint8_t* const planes[3], int32_t c, int32_t row, MotionVector v) {
  Prediction p;
  // The vector has to keep the whole 16x16 block inside the plane, as nothing here clips it.
  p.luma = LumaAt(planes[0], s->lumaStride, 16 * c + v.x, 16 * row + v.y);
  const ChromaPrediction cp = ChromaPredictionFor(s->chroma_format, c, row, v.x, v.y);
  p.chroma[0] = planes[1] + static_cast<ptrdiff_t>(cp.y) * s->chromaStride + cp.x;
  p.chroma[1] = planes[2] + static_cast<ptrdiff_t>(cp.y) * s->chromaStride + cp.x;
  p.chromaMode = cp.mode;
  return p;
}

const uint8_t* ChromaPredictionBlock(const MpgCodingState* s, const Prediction& p, int b) {
  // For the lower 4:2:2 blocks the prediction moves down eight lines, just as ChromaBlockAt does
  // for the source.
  return p.chroma[(b & 1) ? 1 : 0] + (b >= 6 ? 8 * s->chromaStride : 0);
}

// Residuals against one prediction or the average of two, transformed and quantised; returns cbp.
uint32_t CodeResidual(Row& k, int32_t c, const Prediction* forward, const Prediction* backward) {
  MpgCodingState* s = k.s;
  const int32_t ls = s->lumaStride, cs = s->chromaStride;
  const uint8_t* src = LumaAt(s->current[0], ls, 16 * c, 16 * k.row);
  // At least one prediction must be given. Two are averaged, and a single one is used as it is,
  // whichever direction it comes from.
  if (forward && backward) {
    PredictResidualBi16(src, ls, forward->luma, ls, 0, backward->luma, ls, 0, k.residual, kLumaResidualStride, 0);
  } else {
    const Prediction* p = forward ? forward : backward;
    PredictResidual16(src, ls, p->luma, ls, k.residual, kLumaResidualStride, nullptr, 0, 0, 0);
  }
  const int32_t cy = ChromaOriginY(s, k.row);
  for (int b = 4; b < k.blockCount; ++b) {
    const uint8_t* csrc = ChromaBlockAt(s, s->current, b, 8 * c, cy);
    if (forward && backward) {
      PredictResidualBi8(csrc, cs, ChromaPredictionBlock(s, *forward, b), cs, forward->chromaMode,
                         ChromaPredictionBlock(s, *backward, b), cs, backward->chromaMode, ChromaResidual(k, b),
                         kChromaResidualStride, 0);
    } else {
      const Prediction* p = forward ? forward : backward;
      PredictResidual8(csrc, cs, ChromaPredictionBlock(s, *p, b), cs, ChromaResidual(k, b), kChromaResidualStride,
                       nullptr, 0, p->chromaMode, 0);
    }
  }
  uint32_t cbp = 0;
  for (int b = 0; b < k.blockCount; ++b) {
    int16_t* block = k.blocks + 64 * b;
    if (b < 4) {
      ForwardDctResidual(k.residual + 8 * (b & 1) + 128 * (b >> 1), kLumaResidualStride, block);
    } else {
      ForwardDctResidual(ChromaResidual(k, b), kChromaResidualStride, block);
    }
    QuantiseInter(block, s->quantiserScale, s->nonIntraReciprocals, &k.counts[b]);
    // The first block ends up in the highest bit, as the pattern tables expect. With six blocks,
    // coding only 0 and 5 gives 100001, or 33.
    cbp = cbp * 2 + (k.counts[b] != 0 ? 1u : 0u);
  }
  return cbp;
}

void PutCodedBlocks(Row& k) {
  for (int b = 0; b < k.blockCount; ++b) {
    // Must write exactly the blocks flagged in the pattern, in the same order. Both come from
    // counts, so they agree as long as no quantising happens in between.
    if (k.counts[b]) PutInterBlock(k.e, k.blocks + 64 * b);
  }
}

// Prediction plus the decoded residual into `current` (P rows; skipped macroblocks have no residual).
void ReconstructInter(Row& k, int32_t c, const Prediction& p, bool hasResidual) {
  MpgCodingState* s = k.s;
  const int32_t ls = s->lumaStride, cs = s->chromaStride;
  for (int b = 0; b < k.blockCount; ++b) {
    int16_t* out = b < 4 ? k.residual + 8 * (b & 1) + 128 * (b >> 1) : ChromaResidual(k, b);
    const int32_t stride = b < 4 ? kLumaResidualStride : kChromaResidualStride;
    // Coded blocks go through the decoder's steps, so the encoder's reference drifts no further
    // from the decoder's than their transforms differ.
    if (hasResidual && k.counts[b]) {
      int16_t* block = k.blocks + 64 * b;
      DequantiseInter(block, static_cast<uint32_t>(s->quantiserScale), s->nonIntraMatrix);
      IdctToResidual(block, out, stride);
    } else {
      // The buffer still holds the source differences from CodeResidual. A block without
      // coefficients has to be cleared, or the exact difference would be added although the
      // decoder never received it.
      for (int y = 0; y < 8; ++y) std::memset(reinterpret_cast<uint8_t*>(out) + y * stride, 0, 16);
    }
  }
  // Luma is rebuilt in one 16x16 step after all four of its residual blocks are ready.
  ReconstructBlock16(p.luma, ls, k.residual, kLumaResidualStride, LumaAt(s->current[0], ls, 16 * c, 16 * k.row), ls,
                     0, 0);
  const int32_t cy = ChromaOriginY(s, k.row);
  for (int b = 4; b < k.blockCount; ++b) {
    ReconstructBlock8(ChromaPredictionBlock(s, p, b), cs, ChromaResidual(k, b), kChromaResidualStride,
                      ChromaBlockAt(s, s->current, b, 8 * c, cy), cs, p.chromaMode, 0);
  }
}

void PutVector(Row& k, int32_t direction, MotionVector v) {
  MpgCodingState* s = k.s;
  // Vectors are searched in whole samples but coded in half samples. For v.x = 3 and a predictor
  // of 4, the difference written is 6 - 4 = 2 and the new predictor is 6.
  const int32_t hx = 2 * v.x, hy = 2 * v.y;
  int32_t* pmv = s->PMV;
  PutMotionCode(k.e, hx - pmv[2 * direction], s->f_code[2 * direction]);
  PutMotionCode(k.e, hy - pmv[2 * direction + 1], s->f_code[2 * direction + 1]);
  // Frame prediction updates both vector predictor sets, kept four entries apart, as a decoder
  // does.
  pmv[2 * direction] = pmv[4 + 2 * direction] = hx;
  pmv[2 * direction + 1] = pmv[4 + 2 * direction + 1] = hy;
}

MotionVector Search(const MpgCodingState* s, uint8_t* const reference[3], int32_t c, int32_t row, const int32_t* range,
                    int32_t direction) {
  const int32_t x = 16 * c, y = 16 * row;
  const SearchWindow w = MakeSearchWindow(x, y, range[0], range[1], s->lumaStride, s->lumaRows);
  // Starts the search at the predictor, halved from half samples to whole ones. Vectors close to
  // it also cost the fewest bits.
  const MotionVector start{s->PMV[2 * direction] >> 1, s->PMV[2 * direction + 1] >> 1};
  return SearchMotionVector(reference[0], s->lumaStride, w, LumaAt(s->current[0], s->lumaStride, x, y), s->lumaStride,
                            x, y, start);
}

}  // namespace

// Turns a whole-sample luma vector into the chroma block position and its half-sample mode.
ChromaPrediction ChromaPredictionFor(uint32_t chromaFormat, int32_t column, int32_t row, int32_t vx, int32_t vy) {
  // The luma vector in half samples is (2 vx, 2 vy); a decoder halves it (truncating toward zero) for the
  // subsampled directions, which gives vx (and vy for 4:2:0) in chroma half samples.
  const int32_t hx = vx;
  // In 4:2:2 chroma has full height, so the vertical value is doubled and stays even. Vertical
  // interpolation therefore occurs only in 4:2:0.
  const int32_t hy = chromaFormat == 1 ? vy : 2 * vy;
  ChromaPrediction p;
  // The shift rounds down and the odd bit adds half a sample. For vx = -3 this gives -2 with the
  // horizontal bit set, which is -1.5 chroma samples.
  p.x = 8 * column + (hx >> 1);
  p.y = (chromaFormat == 1 ? 8 : 16) * row + (hy >> 1);
  p.mode = ((hx & 1) ? 8 : 0) | ((hy & 1) ? 4 : 0);
  return p;
}

// Returns 0 for forward, 1 for backward and 2 for interpolated. Ties go to forward first and then
// to backward, so interpolation with its two vectors has to be strictly better: errors 500, 400,
// 400 give 1.
int32_t ChooseBMode(uint32_t forward, uint32_t backward, uint32_t interpolated) {
  if (forward > backward || forward > interpolated) return backward > interpolated ? 2 : 1;
  return 0;
}

void PutCodedBlockPattern(MpgEncoder* e, uint32_t cbp) {
  if (CurrentState(e)->chroma_format == 2) {
    // The 4:2:2 pattern has eight bits. The first six use the 4:2:0 code and the last two follow
    // as plain bits: 10000001 splits into 32, sent as 1010, and then 01.
    const uint32_t upper = cbp >> 2;
    PutBits(e, kCbpCodes[upper][0], kCbpCodes[upper][1]);
    PutBits(e, cbp & 3, 2);
  } else {
    PutBits(e, kCbpCodes[cbp & 63][0], kCbpCodes[cbp & 63][1]);
  }
}

void PutInterBlock(MpgEncoder* e, const int16_t* block) {
  MpgCodingState* s = CurrentState(e);
  MpgBitWriter* w = &s->writer;
  auto used = [w] { return static_cast<size_t>(reinterpret_cast<uint8_t*>(w->bitPtr) - w->bitBufferStart); };
  // The overflow flag sticks: once it is set, further blocks are dropped without writing. The size
  // is tested before and after a block, so the excess is limited to what one block can add.
  if (w->overflow || used() > kMpgUnitByteLimit) {
    w->overflow = 1;
    return;
  }
  PutInterCoefficients(w, block, e->codeTableA, s->alternate_scan ? kAlternateScanOrder : kZigzagScan, 2, 2);
  if (used() > kMpgUnitByteLimit) w->overflow = 1;
}

void CodeISlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t) {
  Row k;
  StartRow(k, e, row, sliceTarget, 0);
  MpgCodingState* s = k.s;
  // The column count comes from the luma stride, not from the picture width, so the stride must
  // match the coded width in macroblocks.
  for (int32_t c = 0; 16 * c < s->lumaStride; ++c) {
    MacroblockQuant(k, c);
    PutAddressIncrement(e, 1);
    PutBits(e, 1, 2);  // macroblock_type: intra with macroblock_quant '01'
    if (s->frame_pred_frame_dct == 0) PutBits(e, 0, 1);
    PutQuantiserCode(k);
    // Rebuilds the samples in place, so that pictures predicted from this one see what a decoder
    // sees.
    CodeIntraBlocks(k, c, true);
  }
}

void CodePSlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t) {
  Row k;
  StartRow(k, e, row, sliceTarget, 1);
  MpgCodingState* s = k.s;
  const MpgPredictionDsp& dsp = GetMpgPredictionDsp();
  const bool motionModes = s->frame_pred_frame_dct == 0;
  // Holds the next address increment: one plus the number of macroblocks skipped since the last
  // written one.
  uint32_t skipRun = 1;
  const int32_t columns = s->lumaStride / 16;
  for (int32_t c = 0; c < columns; ++c) {
    MacroblockQuant(k, c);
    s->mbColumn = c;
    const int32_t x = 16 * c, y = 16 * k.row;
    const uint8_t* src = LumaAt(s->current[0], s->lumaStride, x, y);
    const MotionVector v = Search(s, s->fwdRef, c, k.row, s->motionTable[0].forwardRange, 0);
    const Prediction p = PredictionFrom(s, s->fwdRef, c, k.row, v);
    // Taken from the source samples, so it has to come before any reconstruction of this
    // macroblock.
    const uint32_t variance = dsp.variance16(src, s->lumaStride);
    const uint32_t error = dsp.sse16(src, s->lumaStride, p.luma, s->lumaStride, 0);
    // Intra wins when prediction leaves more energy than the block's own variation around its
    // mean. Errors below 2304, which is 9 per sample over 256 samples, stay inter even for very
    // flat blocks.
    if (error > variance && error >= 2304) {
      CodeIntraMacroblock(k, c, skipRun, true);
      skipRun = 1;
      continue;
    }
    const uint32_t cbp = CodeResidual(k, c, &p, nullptr);
    const bool zero = v.x == 0 && v.y == 0;
    // MPEG-2 doesn't allow the first or last macroblock of a slice to be skipped.
    const bool edge = c == 0 || c == columns - 1;
    if (!edge && cbp == 0 && zero) {
      // A skipped macroblock in a P picture resets the vector predictors in the decoder.
      std::memset(s->PMV, 0, sizeof s->PMV);
      ++skipRun;
      // Nothing is written, but the prediction still has to be copied into the current picture for
      // later use as a reference.
      ReconstructInter(k, c, p, false);
      continue;
    }
    PutAddressIncrement(e, skipRun);
    skipRun = 1;
    // A new quantiser is sent only along with coefficients. Otherwise the change stays pending,
    // and the next coded macroblock compares with the last sent value again.
    const bool quant = cbp != 0 && s->quantiserScale != k.lastSentQuant;
    // With a zero vector and coefficients, the type without motion compensation saves the vector
    // bits. It resets the predictors, hence the memset.
    if (quant && zero) {
      PutBits(e, 1, 5);  // 00001: no motion compensation, coded, quant
      if (motionModes) PutBits(e, 0, 1);
      PutQuantiserCode(k);
      std::memset(s->PMV, 0, sizeof s->PMV);
    } else if (quant) {
      PutBits(e, 2, 5);  // 00010: forward, coded, quant
      if (motionModes) PutBits(e, 2, 2);
      if (motionModes) PutBits(e, 0, 1);
      PutQuantiserCode(k);
      PutVector(k, 0, v);
    } else if (zero && cbp != 0) {
      PutBits(e, 1, 2);  // 01: no motion compensation, coded
      if (motionModes) PutBits(e, 0, 1);
      std::memset(s->PMV, 0, sizeof s->PMV);
    } else if (cbp == 0) {
      PutBits(e, 1, 3);  // 001: forward, not coded
      if (motionModes) PutBits(e, 2, 2);
      PutVector(k, 0, v);
      if (zero) std::memset(s->PMV, 0, sizeof s->PMV);
    } else {
      PutBits(e, 1, 1);  // 1: forward, coded
      if (motionModes) PutBits(e, 2, 2);
      if (motionModes) PutBits(e, 0, 1);
      PutVector(k, 0, v);
    }
    if (cbp) {
      PutCodedBlockPattern(e, cbp);
      PutCodedBlocks(k);
    }
    // Comes after the coefficients are written, because dequantising changes the blocks in place.
    ReconstructInter(k, c, p, cbp != 0);
  }
}

void CodeBSlice(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t bIndex) {
  Row k;
  StartRow(k, e, row, sliceTarget, 2);
  MpgCodingState* s = k.s;
  const MpgPredictionDsp& dsp = GetMpgPredictionDsp();
  const bool motionModes = s->frame_pred_frame_dct == 0;
  // Search ranges depend on the position among the B pictures. Positions past the table use its
  // last entry.
  const MotionTableEntry& entry = s->motionTable[std::min<int32_t>(static_cast<int32_t>(bIndex), s->motionTableEntries - 1)];
  // A B picture shown before the I picture of a closed GOP has no forward reference to predict from.
  const bool backwardOnly = s->closedGopAnchor >= 0 && s->displayIndex < s->closedGopAnchor;
  const int32_t columns = s->lumaStride / 16;
  for (int32_t c = 0; c < columns; ++c) {
    MacroblockQuant(k, c);
    s->mbColumn = c;
    const int32_t x = 16 * c, y = 16 * k.row;
    const uint8_t* src = LumaAt(s->current[0], s->lumaStride, x, y);
    const uint32_t variance = dsp.variance16(src, s->lumaStride);
    const MotionVector bv = Search(s, s->bwdRef, c, k.row, entry.backwardRange, 1);
    const Prediction bp = PredictionFrom(s, s->bwdRef, c, k.row, bv);
    const uint32_t backwardError = dsp.sse16(src, s->lumaStride, bp.luma, s->lumaStride, 0);
    // Backward is the starting choice and remains so when no forward reference may be used. fv and
    // fp then stay empty and unread.
    int32_t mode = 1;
    uint32_t best = backwardError;
    MotionVector fv{0, 0};
    Prediction fp{};
    if (!backwardOnly) {
      fv = Search(s, s->fwdRef, c, k.row, entry.forwardRange, 0);
      fp = PredictionFrom(s, s->fwdRef, c, k.row, fv);
      const uint32_t forwardError = dsp.sse16(src, s->lumaStride, fp.luma, s->lumaStride, 0);
      // Both luma modes are 0 because the vectors are in whole samples, so this error matches the
      // averaged residual formed later.
      const uint32_t biError = dsp.sseBi16(src, s->lumaStride, fp.luma, s->lumaStride, 0, bp.luma, s->lumaStride, 0);
      mode = ChooseBMode(forwardError, backwardError, biError);
      best = mode == 0 ? forwardError : mode == 1 ? backwardError : biError;
    }
    // Besides poorly predicted macroblocks, the first and last columns are coded intra regardless
    // of their error.
    if ((best > variance && best >= 2304) || c == 0 || c == columns - 1) {
      // The increment is 1 because B rows skip no macroblocks, and nothing is rebuilt because this
      // coder doesn't use B samples as a reference.
      CodeIntraMacroblock(k, c, 1, false);
      continue;
    }
    // Mode 0 passes only the forward prediction, mode 1 only the backward one and mode 2 both,
    // which makes CodeResidual average them.
    const uint32_t cbp = CodeResidual(k, c, mode != 1 ? &fp : nullptr, mode != 0 ? &bp : nullptr);
    PutAddressIncrement(e, 1);
    const bool quant = cbp != 0 && s->quantiserScale != k.lastSentQuant;
    // Indexed by mode and then by kind, each entry holding the code value and its length in bits.
    static const uint8_t kTypes[3][3][2] = {
        {{2, 4}, {3, 4}, {3, 6}},  // forward: not coded 0010, coded 0011, quant 000011
        {{2, 3}, {3, 3}, {2, 6}},  // backward: 010, 011, 000010
        {{2, 2}, {3, 2}, {2, 5}},  // interpolated: 10, 11, 00010
    };
    const int kind = quant ? 2 : cbp ? 1 : 0;
    PutBits(e, kTypes[mode][kind][0], kTypes[mode][kind][1]);
    if (motionModes) {
      PutBits(e, 2, 2);  // frame_motion_type: frame
      // The dct_type bit accompanies coefficients only. A macroblock with an empty pattern has no
      // transform to describe.
      if (cbp) PutBits(e, 0, 1);
    }
    if (quant) PutQuantiserCode(k);
    // The forward vector has to precede the backward one. Each direction keeps its own predictors,
    // and an unused direction leaves its own unchanged.
    if (mode != 1) PutVector(k, 0, fv);
    if (mode != 0) PutVector(k, 1, bv);
    if (cbp) {
      PutCodedBlockPattern(e, cbp);
      PutCodedBlocks(k);
    }
  }
}

}  // namespace mv::mpeg2
