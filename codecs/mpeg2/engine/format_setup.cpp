/*
 * Fills the current coding state with the defaults of one format family; SetupForFourcc maps a
 * FOURCC to its family. Each set-up resolves the frame rate through LookUpFrameRate, then replaces
 * the motion table, and stores fields after that, so the two steps that can fail leave the state
 * as it was. CommonFields stores the values the families share, and the set-up adds its own. The
 * picture coders and header writers later read the same state, so matrices, load flags and
 * per-picture-type arrays must agree with each other. The intra-only set-ups also read the picture
 * size, and one of them the FOURCC, from that state.
 */
#include "codecs/mpeg2/engine/format_setup.h"

#include <cstring>

#include "codecs/mpeg2/engine/mpg_fourcc.h"

namespace mv::mpeg2 {

// These are the weights ISO/IEC 13818-2 gives a decoder when load_intra_quantiser_matrix is 0.
// EncodeIntraPicture quantises with them in that case without sending them, so changing an entry
// would make the decoder scale coefficients with other weights than the encoder used.
const int16_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34,  //
    16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38,  //
    22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48,  //
    26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69,  //
    27, 29, 35, 38, 46, 56, 69, 83};

// Apart from the DC entry, a weight depends on u + v alone: sums 1 to 5 give 16, and sum 6 gives
// 18 at (6,0) as well as at (0,6). It differs from the standard's default, so a stream coded with
// it has to carry it.
const int16_t kDiagonalIntraMatrix[64] = {
    8,  16, 16, 16, 16, 16, 18, 20,  //
    16, 16, 16, 16, 16, 18, 20, 22,  //
    16, 16, 16, 16, 18, 20, 22, 26,  //
    16, 16, 16, 18, 20, 22, 26, 30,  //
    16, 16, 18, 20, 22, 26, 30, 36,  //
    16, 18, 20, 22, 26, 30, 36, 44,  //
    18, 20, 22, 26, 30, 36, 44, 54,  //
    20, 22, 26, 30, 36, 44, 54, 68};

// No entry is above the one at the same place in kDefaultIntraMatrix, for example 70 against 83 in
// the last corner, so high frequencies are quantised more finely. The long-GOP and IMX set-ups
// store it as the chroma intra matrix.
const int16_t kReducedIntraMatrix[64] = {
    8,  16, 19, 21, 24, 25, 26, 30,  //
    16, 16, 21, 22, 25, 26, 30, 33,  //
    19, 21, 24, 25, 26, 30, 30, 34,  //
    21, 21, 24, 25, 26, 30, 33, 35,  //
    21, 24, 25, 26, 29, 31, 35, 42,  //
    24, 25, 26, 29, 31, 35, 42, 50,  //
    24, 25, 26, 30, 34, 40, 48, 58,  //
    25, 26, 31, 34, 40, 48, 58, 70};

// Weights rise with u + v from 16 to 33. A decoder assumes flat 16 for non-intra blocks unless
// told otherwise, so a set-up that takes this matrix must also store
// load_non_intra_quantiser_matrix 1.
const int16_t kRampNonIntraMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23,  //
    17, 18, 19, 20, 21, 22, 23, 24,  //
    18, 19, 20, 21, 22, 23, 24, 25,  //
    19, 20, 21, 22, 23, 24, 26, 27,  //
    20, 21, 22, 23, 25, 26, 27, 28,  //
    21, 22, 23, 24, 26, 27, 28, 30,  //
    22, 23, 24, 26, 27, 28, 30, 31,  //
    23, 24, 25, 27, 28, 30, 31, 33};

const uint8_t kLongGopUserData[8] = {0x00, 0x01, 0x09, 0x00, 0x95, 0xFF, 0x40, 0x00};

// *row is written just when a rate matches; on false it keeps whatever it held. The stored
// frameRate is a nominal whole number: 30000/1001 is about 29.97003, takes code 4 and stores 30.0.
// The tests for 25, 50 and 60 can be exact because such quotients have no rounding error, as in
// 50/2.
bool LookUpFrameRate(uint32_t rateNumerator, uint32_t rateDenominator, MpgFrameRateRow* row) {
  if (rateDenominator == 0 || rateNumerator == 0) return false;
  const double r = static_cast<double>(rateNumerator) / static_cast<double>(rateDenominator);
  // The interlaced patterns (progressive_sequence 0, top_field_first 1, progressive_frame 0) and the
  // progressive ones (1, 0, 1); the 29.97 row keeps progressive_frame 1 with progressive_sequence 0 for a
  // FOURCC that is not interlaced, as the formats were set up from the start.
  auto set = [row](uint32_t code, double rate, int32_t n, bool always_progressive) {
    row->frame_rate_code = code;
    row->frameRate = rate;
    row->gopSize = n;
    row->progressiveSequence[0] = 1;
    row->topFieldFirst[0] = 0;
    row->progressiveFrame[0] = 1;
    if (always_progressive) {
      row->progressiveSequence[1] = 1;
      row->topFieldFirst[1] = 0;
      row->progressiveFrame[1] = 1;
    } else {
      row->progressiveSequence[1] = 0;
      row->topFieldFirst[1] = 1;
      row->progressiveFrame[1] = 0;
    }
  };
  // The lower bound is the same double division as r, so 24000/1001 compares equal to it and is
  // accepted, while 2397/100 lies just below and is refused. Both columns are progressive in this
  // row, so an interlaced FOURCC gets progressive fields too.
  if (r >= 24000.0 / 1001.0 && r <= 24.0) {
    set(1, 24.0, 12, true);
  } else if (r == 25.0) {
    set(3, 25.0, 12, false);
  } else if (r >= 29.97 && r <= 30.0) {
    set(4, 30.0, 15, false);
    // Overwrites part of column [0], so these two stores must come after the call to set.
    row->progressiveSequence[0] = 0;
    row->topFieldFirst[0] = 1;
  } else if (r == 50.0) {
    set(6, 50.0, 12, false);
  } else if (r >= 59.94 && r <= 60000.0 / 1001.0) {
    set(7, 60.0, 15, false);
  } else if (r == 60.0) {
    set(8, 60.0, 15, false);
  } else {
    return false;
  }
  return true;
}

// There is no failure result: a FOURCC that no case lists, 0 included, takes the default set-up. A
// new FOURCC therefore has to be added here to get another family.
MpgSetup SetupForFourcc(uint32_t fourcc) {
  switch (fourcc) {
    case kFccXd59: case kFccXd5a: case kFccXd5b: case kFccXd5c: case kFccXd5d: case kFccXd5e: case kFccXd5f:
    case kFccMgc1: case kFccMgc2:
      return MpgSetup::kLongGop422;
    case kFccXdv9: case kFccXdva: case kFccXdvb: case kFccXdvc: case kFccXdvd: case kFccXdve: case kFccXdvf:
    case kFccMc17: case kFccMv17: case kFccMc25: case kFccMv25: case kFccMc35: case kFccMv35:
      return MpgSetup::kLongGop420;
    case kFccMD10: case kFccMD30: case kFccMD40: case kFccMx3n: case kFccMx3p: case kFccMx4n: case kFccMx4p:
    case kFccMx5n: case kFccMx5p: case kFccAVmp:
      return MpgSetup::kImx;
    default:
      return MpgSetup::kDefault;
  }
}

namespace {

void Fill(int16_t* m, int16_t v) {
  for (int i = 0; i < 64; ++i) m[i] = v;
}

// A new motion table of `entries` zeroed entries in place of the old one, or false (nothing changed).
bool ReplaceMotionTable(MpgCodingState* s, int32_t entries) {
  auto* table = static_cast<MotionTableEntry*>(MpgAlloc(sizeof(MotionTableEntry) * static_cast<size_t>(entries)));
  if (!table) return false;
  std::memset(table, 0, sizeof(MotionTableEntry) * static_cast<size_t>(entries));
  // The old table goes only after the new one exists, so a failed allocation leaves pointer and
  // entry count a matching pair.
  MpgFree(s->motionTable);
  s->motionTable = table;
  s->motionTableEntries = entries;
  return true;
}

// Both vector components get the same f_code and range; the backward fields are not touched and
// stay zero in a fresh table unless SetBackward runs as well.
void SetForward(MotionTableEntry* m) {
  m->forwardFCode[0] = m->forwardFCode[1] = 2;
  m->forwardRange[0] = m->forwardRange[1] = 10;
}
void SetBackward(MotionTableEntry* m) {
  m->backwardFCode[0] = m->backwardFCode[1] = 2;
  m->backwardRange[0] = m->backwardRange[1] = 10;
}

// What every set-up stores alike.
void CommonFields(MpgCodingState* s, uint8_t owns) {
  s->ownsBuffers = owns;
  s->timeCodeBase = 0;
  s->constrained_parameters_flag = 0;
  s->fullnessFactorI = 1.0;
  s->fullnessFactorP = 1.0;
  s->fullnessFactorB = 1.4;
  s->configComplexityI = s->configComplexityP = s->configComplexityB = 0;
  s->configReaction = 0;
  s->configFullnessI = s->configFullnessP = s->configFullnessB = 0;
  s->configAverageActivity = 0.0;
  // Rate control starts switched on. The fixedQuant values matter to the intra coders once this is
  // 0; entry 0 is missing below because it differs by family and each set-up stores it.
  s->rateControlOn = 1;
  s->rcPictureType = 0;
  s->alternateScan[0] = s->alternateScan[1] = s->alternateScan[2] = 1;
  s->fixedQuant[1] = 14;
  s->fixedQuant[2] = 20;
}

// is422 selects the intra and non-intra matrices, vbv_buffer_size, vbv_delay and level. It does
// not select the sampling: chroma_format is 1, which the standard defines as 4:2:0, either way.
// interlaced selects just the column of the frame-rate row.
bool SetupLongGop(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator, bool interlaced,
                  bool is422) {
  MpgFrameRateRow row;
  if (!LookUpFrameRate(rateNumerator, rateDenominator, &row)) return false;
  MpgCodingState* s = CurrentState(e);
  if (!ReplaceMotionTable(s, 3)) return false;
  CommonFields(s, owns);
  std::memcpy(s->intraMatrix, is422 ? kDiagonalIntraMatrix : kDefaultIntraMatrix, sizeof s->intraMatrix);
  // This branch must run before the chroma non-intra copy below, which takes over whatever it
  // leaves in nonIntraMatrix.
  if (is422) {
    Fill(s->nonIntraMatrix, 16);
  } else {
    std::memcpy(s->nonIntraMatrix, kRampNonIntraMatrix, sizeof s->nonIntraMatrix);
  }
  std::memcpy(s->chromaIntraMatrix, kReducedIntraMatrix, sizeof s->chromaIntraMatrix);
  // No chroma non-intra matrix is announced: chroma non-intra blocks take the non-intra weights.
  std::memcpy(s->chromaNonIntraMatrix, s->nonIntraMatrix, sizeof s->chromaNonIntraMatrix);
  // Unlike the intra-only table, every entry gets both directions here.
  for (int k = 0; k < 3; ++k) {
    SetForward(&s->motionTable[k]);
    SetBackward(&s->motionTable[k]);
  }
  s->anchorDistance = 3;
  s->aspect_ratio_information = 3;
  s->fixedQuant[0] = 10;
  s->quantiserScale = 1;
  s->frame_pred_frame_dct = 0;
  s->intra_vlc_format = 1;
  s->load_intra_quantiser_matrix = 1;
  s->load_non_intra_quantiser_matrix = 1;
  // The unit is 16384 bits, so 448 means 7,340,032 bits. Both values are below 1024, so the
  // sequence header's 10 bits hold them and the extension part is 0.
  s->vbv_buffer_size = is422 ? 448 : 597;
  s->profile = 4;
  s->level = is422 ? 6 : 4;
  s->chroma_format = 1;
  s->video_format = 0;
  s->colour_primaries = s->transfer_characteristics = s->matrix_coefficients = 1;
  s->low_delay = 0;
  s->intra_dc_precision = 0;
  // The value 65535 is the standard's mark for a stream whose vbv_delay gives no timing, as used
  // with variable bit rate.
  s->vbv_delay = is422 ? 26419 : 65535;
  std::memcpy(s->userData, kLongGopUserData, sizeof kLongGopUserData);
  s->keepConfiguredFullness = 0;
  // By frame rate.
  const int i = interlaced ? 1 : 0;
  s->gopSize = row.gopSize;
  s->frame_rate_code = row.frame_rate_code;
  s->frameRate = row.frameRate;
  // At 25 pictures per second an interlaced FOURCC takes column 1 and gets 0, 1, 0 for these three
  // fields, while another FOURCC takes column 0 and gets 1, 0, 1.
  s->progressive_sequence = row.progressiveSequence[i];
  s->top_field_first = row.topFieldFirst[i];
  s->progressive_frame = row.progressiveFrame[i];
  s->picture_structure = 3;
  s->repeat_first_field = 0;
  s->fieldPictures = 0;
  // The per-picture-type choices follow the final current values.
  for (int k = 0; k < 3; ++k) {
    s->framePredFrameDct[k] = s->frame_pred_frame_dct;
    s->intraVlcFormat[k] = s->intra_vlc_format;
  }
  return true;
}

// The three-entry table of the intra-only formats (never read by intra coding).
void IntraOnlyMotionTable(MpgCodingState* s) {
  SetForward(&s->motionTable[0]);
  SetForward(&s->motionTable[1]);
  SetBackward(&s->motionTable[2]);
}

// Both limits are inclusive for the lower level: 720x608 is not a high-level size, 1280x720 is.
bool HighLevelSize(const MpgCodingState* s) { return s->horizontal_size_value > 720 || s->vertical_size_value > 608; }

}  // namespace

bool SetupLongGop422Format(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator,
                           uint32_t fourcc) {
  // kFccMgc1 is the one FOURCC that takes the interlaced column here; the others take column 0.
  return SetupLongGop(e, owns, rateNumerator, rateDenominator, fourcc == kFccMgc1, true);
}

bool SetupLongGop420Format(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator,
                           uint32_t fourcc) {
  const bool interlaced = fourcc == kFccMc17 || fourcc == kFccMc25 || fourcc == kFccMc35;
  return SetupLongGop(e, owns, rateNumerator, rateDenominator, interlaced, false);
}

// fourcc, horizontal_size_value and vertical_size_value must be in the state already. With stale
// values the level, VBV size, VBV delay and matrix flag below would be chosen for another format.
bool SetupImxFormat(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator) {
  MpgFrameRateRow row;
  if (!LookUpFrameRate(rateNumerator, rateDenominator, &row)) return false;
  MpgCodingState* s = CurrentState(e);
  if (!ReplaceMotionTable(s, 3)) return false;
  CommonFields(s, owns);
  std::memcpy(s->intraMatrix, kDiagonalIntraMatrix, sizeof s->intraMatrix);
  Fill(s->nonIntraMatrix, 16);
  std::memcpy(s->chromaIntraMatrix, kReducedIntraMatrix, sizeof s->chromaIntraMatrix);
  Fill(s->chromaNonIntraMatrix, 16);
  IntraOnlyMotionTable(s);
  s->gopSize = 1;
  s->anchorDistance = 1;
  s->aspect_ratio_information = 2;
  s->fixedQuant[0] = 1;
  s->quantiserScale = 1;
  s->frame_pred_frame_dct = 0;
  s->intra_vlc_format = 1;
  // Flat 16 is what a decoder assumes for non-intra blocks, so nothing needs to be sent.
  s->load_non_intra_quantiser_matrix = 0;
  s->profile = 8;
  // PutSequenceExtension joins profile and level in one byte: 8 * 16 + 5 = 133, or 130 for a
  // high-level size.
  s->level = HighLevelSize(s) ? 2 : 5;
  s->chroma_format = 2;
  s->video_format = 2;
  s->colour_primaries = s->transfer_characteristics = s->matrix_coefficients = 5;
  s->low_delay = 1;
  s->intra_dc_precision = 2;
  s->progressive_sequence = 0;
  s->repeat_first_field = 0;
  s->progressive_frame = 0;
  s->fieldPictures = 0;
  s->keepConfiguredFullness = 1;
  // The height decides, not the frame rate. vbv_delay counts a 90 kHz clock, so 3600 is one
  // picture at 25 Hz and 3003 one at 30000/1001 Hz: 608 lines take 3600, 512 lines take 3003.
  s->vbv_delay = s->vertical_size_value > 525 ? 3600 : 3003;
  // By FOURCC.
  switch (s->fourcc) {
    case kFccMD30: s->vbv_buffer_size = 225; break;
    case kFccMD40: s->vbv_buffer_size = 300; break;
    case kFccMx3n: case kFccMx3p: s->vbv_buffer_size = 225; break;
    case kFccMx4n: case kFccMx4p: s->vbv_buffer_size = 300; break;
    default: s->vbv_buffer_size = 112; break;  // 'mD10', 'AVmp', 'mx5n', 'mx5p'
  }
  // These six FOURCCs must stay the same as in IsImxWrapped. For them EncodeIMXPicture sends no
  // matrix extension and relies on the sequence header carrying the intra matrix; the others get
  // both intra matrices in the extension, so their flag can be 0.
  switch (s->fourcc) {
    case kFccMx3n: case kFccMx3p: case kFccMx4n: case kFccMx4p: case kFccMx5n: case kFccMx5p:
      s->load_intra_quantiser_matrix = 1;
      break;
    default:
      s->load_intra_quantiser_matrix = 0;
      break;
  }
  s->frame_rate_code = row.frame_rate_code;
  s->frameRate = row.frameRate;
  s->top_field_first = 1;
  for (int k = 0; k < 3; ++k) {
    s->framePredFrameDct[k] = s->frame_pred_frame_dct;
    s->intraVlcFormat[k] = s->intra_vlc_format;
  }
  return true;
}

bool SetupDefaultFormat(MpgEncoder* e, uint8_t owns, uint32_t rateNumerator, uint32_t rateDenominator) {
  MpgFrameRateRow row;
  if (!LookUpFrameRate(rateNumerator, rateDenominator, &row)) return false;
  MpgCodingState* s = CurrentState(e);
  if (!ReplaceMotionTable(s, 3)) return false;
  CommonFields(s, owns);
  std::memcpy(s->intraMatrix, kDefaultIntraMatrix, sizeof s->intraMatrix);
  // The weights a stream of this set-up announces: the default intra matrix (load flag 0) and flat 16
  // for non-intra blocks, so that reciprocals and any quant matrix extension are sound.
  Fill(s->nonIntraMatrix, 16);
  std::memcpy(s->chromaIntraMatrix, kDefaultIntraMatrix, sizeof s->chromaIntraMatrix);
  IntraOnlyMotionTable(s);
  s->gopSize = 1;
  s->anchorDistance = 1;
  s->aspect_ratio_information = 2;
  s->fixedQuant[0] = 1;
  // On the linear scale LegalQuantiser(0, 10) finds code 5 and returns 10, so this start value
  // passes unchanged.
  s->quantiserScale = 10;
  // Just the arrays are stored; SetIntraPicture copies entry 0 into frame_pred_frame_dct and
  // intra_vlc_format before a picture header reads them.
  for (int k = 0; k < 3; ++k) {
    s->framePredFrameDct[k] = 1;
    s->intraVlcFormat[k] = 0;
  }
  s->load_intra_quantiser_matrix = 0;
  s->load_non_intra_quantiser_matrix = 0;
  s->vbv_buffer_size = 123;
  s->profile = 8;
  s->level = HighLevelSize(s) ? 2 : 5;
  s->chroma_format = 2;
  s->video_format = 2;
  s->colour_primaries = s->transfer_characteristics = s->matrix_coefficients = 5;
  s->low_delay = 1;
  s->intra_dc_precision = 2;
  s->progressive_sequence = 0;
  s->repeat_first_field = 0;
  s->progressive_frame = 0;
  s->fieldPictures = 0;
  s->vbv_delay = 3153;
  s->keepConfiguredFullness = 1;
  s->frame_rate_code = row.frame_rate_code;
  s->frameRate = row.frameRate;
  // Pictures of 512 lines are marked bottom field first, other heights top field first: 608 stores
  // 1.
  s->top_field_first = s->vertical_size_value == 512 ? 0 : 1;
  return true;
}

}  // namespace mv::mpeg2
