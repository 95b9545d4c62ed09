/*
 * Codes whole 4:2:2 intra pictures, from sequence header to the last macroblock. CodeIMXPicture
 * and CodeIntraPicture write the headers and hand over to a picture coder, which sets the picture
 * state, picks a quantiser per macroblock and sends eight blocks through CodeIntraBlock and
 * PutIntraBlock. The IMX path makes each macroblock a slice, the other makes each row one. Writer,
 * quantiser and rate control state are shared through the coding state, and the writer's overflow
 * flag ends the loops and makes the result false. FinishPicture closes the bit area and converts
 * it in place.
 */
#include "codecs/mpeg2/engine/intra_picture.h"

#include <algorithm>
#include <utility>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/format_setup.h"
#include "codecs/mpeg2/engine/headers.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/rate_control.h"
#include "codecs/mpeg2/engine/transform.h"
#include "platform/memory.h"

namespace mv::mpeg2 {

namespace {

const int32_t kDcPredictorReset[4] = {128, 256, 512, 1024};

// Must list the FOURCCs for which SetupImxFormat sets load_intra_quantiser_matrix to 1; a mismatch
// would leave the decoder without the weights used here.
bool IsImxWrapped(uint32_t fourcc) {
  switch (fourcc) {
    case kFccMx3n: case kFccMx3p: case kFccMx4n: case kFccMx4p: case kFccMx5n: case kFccMx5p:
      return true;
    default:
      return false;
  }
}

// Exchanges pointers and copies no samples, so other holders of a plane pointer see no change.
void SwapPlanes(uint8_t** a, uint8_t** b) {
  for (int c = 0; c < 3; ++c) std::swap(a[c], b[c]);
}

// Must run before the picture headers and before any block is coded, since both read these fields.
// The value 15 marks an f_code as unused. With intra_dc_precision 2 the DC divisor is 8 >> 2 = 2
// and its rounding term 1; precision 3 gives 1 and 0.
void SetIntraPicture(MpgCodingState* s, uint32_t qScaleType) {
  s->picture_coding_type = 1;
  for (uint32_t& f : s->f_code) f = 15;
  s->frame_pred_frame_dct = s->framePredFrameDct[0];
  s->q_scale_type = qScaleType;
  s->intra_vlc_format = s->intraVlcFormat[0];
  s->alternate_scan = 0;
  s->dcDivisor = 8 >> s->intra_dc_precision;
  s->dcRounding = s->dcDivisor / 2;
  s->picture_structure = 3;
}

// The eight blocks of a 4:2:2 macroblock: Y0 Y1 Y2 Y3 Cb0 Cr0 Cb1 Cr1.
void CodeMacroblock422(MpgEncoder* e, MpgCodingState* s, int32_t c, int32_t r, const float* lumaWeights,
                       const float* chromaWeights, int32_t* predictors) {
  // scratchA has to hold 8 * 64 = 512 coefficients, one run of 64 per block.
  auto* block = reinterpret_cast<int16_t*>(e->scratchA);
  const int32_t ls = s->lumaStride, cs = s->chromaStride;
  const uint8_t* y = s->current[0] + static_cast<ptrdiff_t>(16 * r) * ls + 16 * c;
  // The four luma blocks share predictor 0, so each DC is coded against the block before it. The
  // call order is the bitstream order and cannot change.
  CodeIntraBlock(e, y, ls, lumaWeights, block, &predictors[0], kDcSizeLumaCodes);
  CodeIntraBlock(e, y + 8, ls, lumaWeights, block + 64, &predictors[0], kDcSizeLumaCodes);
  CodeIntraBlock(e, y + 8 * ls, ls, lumaWeights, block + 128, &predictors[0], kDcSizeLumaCodes);
  CodeIntraBlock(e, y + 8 * ls + 8, ls, lumaWeights, block + 192, &predictors[0], kDcSizeLumaCodes);
  // 4:2:2 chroma is half as wide but of full height, hence 8 * c across and 16 * r down, with two
  // blocks per component.
  const ptrdiff_t co = static_cast<ptrdiff_t>(16 * r) * cs + 8 * c;
  const uint8_t* cb = s->current[1] + co;
  const uint8_t* cr = s->current[2] + co;
  CodeIntraBlock(e, cb, cs, chromaWeights, block + 256, &predictors[1], kDcSizeChromaCodes);
  CodeIntraBlock(e, cr, cs, chromaWeights, block + 320, &predictors[2], kDcSizeChromaCodes);
  CodeIntraBlock(e, cb + 8 * cs, cs, chromaWeights, block + 384, &predictors[1], kDcSizeChromaCodes);
  CodeIntraBlock(e, cr + 8 * cs, cs, chromaWeights, block + 448, &predictors[2], kDcSizeChromaCodes);
}

}  // namespace

// Returns a step the bitstream can express, so that quantiser and decoder agree. On the linear
// scale 7 has code 3 and becomes 6, while 0 is clamped to 1, has code 1 and becomes 2.
int32_t LegalQuantiser(uint32_t qScaleType, int32_t quantiser) {
  const int32_t limit = qScaleType ? 112 : 63;
  const int32_t q = std::clamp(quantiser, 1, limit);
  const int32_t code = kQuantiserScaleCodeTable[qScaleType * 64 + static_cast<uint32_t>(q)];
  return qScaleType ? kNonLinearQuantTable[code] : 2 * code;
}

void PutIntraBlock(MpgEncoder* e, const int16_t* block, int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2]) {
  MpgCodingState* s = CurrentState(e);
  MpgBitWriter* w = &s->writer;
  auto used = [w] { return static_cast<size_t>(reinterpret_cast<uint8_t*>(w->bitPtr) - w->bitBufferStart); };
  // Once overflow is set, later blocks write nothing, so the flag stays up until the picture loops
  // see it. The limit is tested again after the write, because one block may cross it.
  if (w->overflow || used() > kMpgUnitByteLimit) {
    w->overflow = 1;
    return;
  }
  const bool tableOne = s->intra_vlc_format == 1;
  // Table B.15 ends a block with the 4-bit code 0110, Table B.14 with the 2-bit code 10; lookup
  // and end code must come from the same table.
  PutIntraCoefficients(w, block, dcPredictor, dcSizeCodes, tableOne ? e->codeTableB : e->codeTableA,
                       s->alternate_scan ? kAlternateScanOrder : kZigzagScan, tableOne ? 4 : 2, tableOne ? 6 : 2);
  if (used() > kMpgUnitByteLimit) w->overflow = 1;
}

void CodeIntraBlock(MpgEncoder* e, const uint8_t* at, int32_t stride, const float* reciprocals, int16_t* block,
                    int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2]) {
  MpgCodingState* s = CurrentState(e);
  ForwardDctPixels(at, stride, block);
  // DC has a fixed divisor that follows intra_dc_precision and does not depend on quantiserScale.
  const int32_t dc = QuantiseDc(block[0], s->dcDivisor, s->dcRounding);
  // The differential's range holds every DC of 8-bit samples; the clamp only guards rounding at the ends.
  block[0] = static_cast<int16_t>(std::clamp(dc, 0, (256 << s->intra_dc_precision) - 1));
  uint32_t nonZero;
  QuantiseIntra(block, s->quantiserScale, reciprocals, &nonZero);
  PutIntraBlock(e, block, dcPredictor, dcSizeCodes);
}

void PutIMXUserData(MpgEncoder* e) {
  // Zero bits up to the next byte: with 13 bits free, 5 are written and 8 stay free.
  PutBits(e, 0, Writer(e)->bitsFree % 8);
  PutBits(e, 0x000001B2, 32);
  for (int i = 0; i < 8; ++i) PutBits(e, 0xFFFFFFFFu, 32);
}

void PutPictureHeaderVbv(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  AlignBits(e);
  PutBits(e, 0x00000100, 32);
  // vbv_delay counts from the end of the picture start code, so the call sits after that code and
  // before the field is written.
  CalcVbvDelay(e);
  PutBits(e, s->temporal_reference, 10);
  PutBits(e, s->picture_coding_type, 3);
  PutBits(e, s->vbv_delay, 16);
  if (s->picture_coding_type == 2 || s->picture_coding_type == 3) {
    PutBits(e, 0, 1);
    PutBits(e, 7, 3);
  }
  if (s->picture_coding_type == 3) {
    PutBits(e, 0, 1);
    PutBits(e, 7, 3);
  }
  PutBits(e, 0, 1);
}

void EncodeIMXPicture(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  // Together with the swap at the end this rotates three plane sets. If forward, backward and
  // current are A, B, C, this makes them B, A, C and the last swap B, C, A: the new picture is the
  // backward reference and the oldest set is free for input.
  SwapPlanes(s->fwdRef, s->bwdRef);
  SwapPlanes(s->auxA, s->auxB);
  // Type 1 is the non-linear scale, matching the LegalQuantiser call and the variant of the table
  // index in the slice header.
  SetIntraPicture(s, 1);
  const bool rc = s->rateControlOn != 0;
  if (rc) RcInitPicture(e, RcVariant::kImx);
  PutPictureHeader(e);
  PutPictureCodingExtension(e);
  // Chroma is quantised with the weights the stream announces: the wrapped IMX formats load only the
  // sequence header's intra matrix, which then holds for chroma too; the others announce a chroma matrix in
  // the quant matrix extension.
  const bool wrapped = IsImxWrapped(s->fourcc);
  if (wrapped) {
    PutIMXUserData(e);
  } else {
    PutIntraMatrixExtension(e);
  }
  const float* chromaWeights = wrapped ? s->intraReciprocals : s->chromaIntraReciprocals;
  const int32_t fixed = LegalQuantiser(1, s->fixedQuant[0]);
  int32_t predictors[3];
  for (int32_t r = 0; 16 * r < s->lumaRows; ++r) {
    for (int32_t c = 0; 16 * c < s->lumaStride; ++c) {
      if (!rc) {
        s->quantiserScale = fixed;
      } else if (c == 0 && r == 0) {
        s->quantiserScale = RcStartQuant(e);
      } else {
        // The first macroblock has no coded predecessor in the picture and takes RcStartQuant;
        // later ones pass their raster index. The value must be set before the slice header, which
        // carries it.
        s->quantiserScale = RcMacroblockQuant(e, RcVariant::kImx, r * s->mbWidth + c);
      }
      // Every macroblock opens a slice, so prediction restarts each time and the address increment
      // is the column plus 1.
      predictors[0] = predictors[1] = predictors[2] = kDcPredictorReset[s->intra_dc_precision];
      PutSliceHeader(e, static_cast<uint32_t>(r));
      PutAddressIncrement(e, static_cast<uint32_t>(c + 1));
      // dct_type is present in the stream only when frame_pred_frame_dct is 0.
      if (s->frame_pred_frame_dct == 0) {
        PutBits(e, 2, 2);  // macroblock_type Intra '1', dct_type frame '0'
      } else {
        PutBits(e, 1, 1);
      }
      CodeMacroblock422(e, s, c, r, s->intraReciprocals, chromaWeights, predictors);
      if (s->writer.overflow) break;
    }
    if (s->writer.overflow) break;
  }
  // Runs after an overflow too, as do the swaps, so the planes rotate even for a picture that is
  // reported as failed.
  if (rc) RcUpdatePicture(e, RcVariant::kImx);
  SwapPlanes(s->bwdRef, s->current);
  SwapPlanes(s->auxB, s->auxC);
}

void EncodeIntraPicture(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  int32_t lastSentQuant = s->quantiserScale;
  SwapPlanes(s->fwdRef, s->bwdRef);
  SwapPlanes(s->auxA, s->auxB);
  SetIntraPicture(s, 0);
  // A slice header must carry a quantiser the linear scale has.
  s->quantiserScale = LegalQuantiser(0, s->quantiserScale);
  const bool rc = s->rateControlOn != 0;
  if (rc) RcInitPicture(e, RcVariant::kRowSlice);
  PutPictureHeaderVbv(e);
  PutPictureCodingExtension(e);
  // No quant matrix extension follows: every block takes the intra weights the sequence header announces.
  float weights[64];
  // With the load flag at 0 the decoder has the default weights, whatever intraMatrix holds. The
  // same reciprocals serve luma and chroma.
  BuildReciprocals(s->load_intra_quantiser_matrix ? s->intraMatrix : kDefaultIntraMatrix, weights);
  const int32_t fixed = LegalQuantiser(0, s->fixedQuant[0]);
  const bool dctType = s->frame_pred_frame_dct == 0;
  int32_t predictors[3];
  for (int32_t r = 0; 16 * r < s->lumaRows && !s->writer.overflow; ++r) {
    // Carries the quantiser left by the row before, which equals lastSentQuant, so unchanged
    // macroblocks in the new row need not repeat it.
    PutSliceHeader(e, static_cast<uint32_t>(r));
    predictors[0] = predictors[1] = predictors[2] = kDcPredictorReset[s->intra_dc_precision];
    for (int32_t c = 0; 16 * c < s->lumaStride; ++c) {
      PutAddressIncrement(e, 1);
      if (!rc) {
        s->quantiserScale = fixed;
      } else if (c == 0 && r == 0) {
        // No real quantiser is -1, so the first macroblock sends its value explicitly.
        lastSentQuant = -1;
        s->quantiserScale = RcStartQuant(e);
      } else {
        s->quantiserScale = RcMacroblockQuant(e, RcVariant::kRowSlice, r * s->mbWidth + c);
      }
      // After a macroblock at 10, another at 10 costs just the type and dct_type bits, while one
      // at 12 adds the 5-bit code 6.
      if (s->quantiserScale != lastSentQuant) {
        // macroblock_type Intra with macroblock_quant '01', dct_type, quantiser_scale_code
        PutBits(e, 1, 2);
        if (dctType) PutBits(e, 0, 1);
        PutBits(e, static_cast<uint32_t>(kQuantiserScaleCodeTable[static_cast<uint32_t>(s->quantiserScale)]), 5);
        lastSentQuant = s->quantiserScale;
      } else {
        PutBits(e, dctType ? 2u : 1u, dctType ? 2 : 1);
      }
      CodeMacroblock422(e, s, c, r, weights, weights, predictors);
      if (s->writer.overflow) break;
    }
  }
  if (rc) RcUpdatePicture(e, RcVariant::kRowSlice);
  SwapPlanes(s->bwdRef, s->current);
  SwapPlanes(s->auxB, s->auxC);
}

bool CodeIMXPicture(MpgEncoder* e, uint32_t frameNumber) {
  // The tables must exist before any block is coded; on failure nothing has been written.
  if (!EnsureRunLevelTables(e)) return false;
  PutSequenceHeader(e);
  PutSequenceExtension(e);
  RcInitGop(e);
  PutGopHeader(e, frameNumber, 0);
  CurrentState(e)->temporal_reference = 0;
  EncodeIMXPicture(e);
  // On false the area still holds the headers and the blocks coded before the limit.
  return !Writer(e)->overflow;
}

bool CodeIntraPicture(MpgEncoder* e, uint32_t frameNumber) {
  if (!EnsureRunLevelTables(e)) return false;
  PutSequenceHeader(e);
  PutSequenceExtension(e);
  RcInitGop(e);
  PutGopHeader(e, frameNumber, 0);
  CurrentState(e)->temporal_reference = 0;  // each picture is a GOP of its own
  EncodeIntraPicture(e);
  return !Writer(e)->overflow;
}

void FinishPicture(MpgEncoder* e) {
  MpgBitWriter* w = Writer(e);
  auto bytesBefore = [w] {
    return w->bytesTotal + static_cast<uint32_t>(reinterpret_cast<uint8_t*>(w->bitPtr) - w->bitBufferStart);
  };
  const uint32_t p = (8u * bytesBefore() - static_cast<uint32_t>(w->bitsFree)) % 32u;
  if (p) PutBitsAt(w, 0, static_cast<int>(p));
  // The writer stores whole words, so these 32 zero bits push the word in progress, with the
  // picture's last bits, into the area.
  PutBitsAt(w, 0, 32);
  const uint32_t n = (8u * bytesBefore() + 32u - static_cast<uint32_t>(w->bitsFree)) / 8u;
  size_t words = (n + 3u) / 4u;
  const size_t areaWords = BitAreaBytes(w) / 4;
  // Conversion is capped at the area, so it cannot run past the end; a longer count sets overflow
  // instead.
  if (words > areaWords) {
    words = areaWords;
    w->overflow = 1;
  }
  // Works in place on whole words, so it must run once per finished area; a second pass would undo
  // the byte order.
  if (words) EndianConvertDword(w->bitBufferStart, w->bitBufferStart, words);
  w->bytesOut = n;
  w->bytesTotal += n;
  w->bitPtr = reinterpret_cast<uint32_t*>(w->bitBufferStart);
}

}  // namespace mv::mpeg2
