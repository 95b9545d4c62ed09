/*
 * Writes the MPEG-2 headers from the current coding state, bit by bit, into the state's writer.
 * Each writer aligns to a byte, emits a 32-bit start code and then the fields in the order the
 * standard fixes, so lines cannot be reordered. Values too wide for the sequence header are split:
 * the low bits go there and the high bits into the sequence extension, so both must be written
 * from the same state. The writers choose nothing about the picture; the picture coders must have
 * stored type, f_codes, scan and quantiser before calling them.
 */
#include "codecs/mpeg2/engine/headers.h"

#include <cmath>
#include <cstring>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "platform/memory.h"

namespace mv::mpeg2 {

namespace {


void Align(MpgEncoder* e) { AlignBits(e); }

// Matrices travel in zigzag order even when coefficients use the alternate scan, as the standard
// requires. Each weight is cut to 8 bits, so it has to lie in 1..255.
void PutMatrix(MpgEncoder* e, const int16_t* m) {
  for (int i = 0; i < 64; ++i) PutBits(e, static_cast<uint32_t>(m[kZigzagScan[i]]) & 0xFFu, 8);
}

}  // namespace

// Linear: 1 for 1..3, else value / 2. Non-linear: 1..8 stand for themselves, larger values take the code of
// a neighbouring quantiser_scale of ISO/IEC 13818-2 Table 7-6, by ranges fixed for the format.
const int32_t kQuantiserScaleCodeTable[177] = {
    0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
    8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15,
    16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22, 23, 23,
    24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11,
    12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 17, 17, 17, 18, 18,
    18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22,
    22, 22, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25,
    25, 25, 25, 25, 26, 26, 26, 26, 26, 26, 26, 26, 27, 27, 27, 27,
    27, 27, 27, 27, 28, 28, 28, 28, 28, 28, 28, 29, 29, 29, 29, 29,
    29, 29, 29, 29, 29, 30, 30, 30, 30, 30, 30, 30, 31, 31, 31, 31,
    31,
};

// Rounding up keeps the announced rate from falling below the real one: 50,000,000 gives 125000
// and 50,000,001 gives 125001.
uint32_t BitRateUnits(double bitRate) { return static_cast<uint32_t>(static_cast<int64_t>(std::ceil(bitRate / 400.0))); }

void PutSequenceHeader(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  MpgBitWriter* w = &s->writer;
  // Clear the 16 bytes at the write position (within the area). The writer stores whole words, so this is
  // only a courtesy to readers of the area; a word that already holds bits is left alone.
  uint8_t* at = reinterpret_cast<uint8_t*>(w->bitPtr + (w->bitsFree < 32 ? 1 : 0));
  uint8_t* end = reinterpret_cast<uint8_t*>(w->bitBufferEnd);
  // Clears fewer than 16 bytes when the area ends sooner, and none when the position is at or past
  // its end.
  if (at < end) ZeroMemoryFast(at, static_cast<size_t>(end - at) < 16 ? static_cast<size_t>(end - at) : 16);
  Align(e);
  const uint32_t b = BitRateUnits(s->bitRate);
  PutBits(e, 0x000001B3, 32);
  PutBits(e, static_cast<uint32_t>(s->horizontal_size_value) & 0xFFF, 12);
  PutBits(e, static_cast<uint32_t>(s->vertical_size_value) & 0xFFF, 12);
  PutBits(e, s->aspect_ratio_information, 4);
  PutBits(e, s->frame_rate_code, 4);
  // Low 18 of the 30 bits. At 120 Mbit/s the value is 300000, so 37856 goes here and 1 into the
  // extension.
  PutBits(e, b & 0x3FFFF, 18);
  // Marker bit: a fixed 1 that helps keep a run of zeros from looking like a start code.
  PutBits(e, 1, 1);
  PutBits(e, s->vbv_buffer_size & 0x3FF, 10);
  PutBits(e, s->constrained_parameters_flag, 1);
  PutBits(e, s->load_intra_quantiser_matrix, 1);
  // With the flag at 0 nothing is sent and a decoder uses the standard's default matrix, so the
  // encoder must then quantise with that one.
  if (s->load_intra_quantiser_matrix) PutMatrix(e, s->intraMatrix);
  PutBits(e, s->load_non_intra_quantiser_matrix, 1);
  if (s->load_non_intra_quantiser_matrix) PutMatrix(e, s->nonIntraMatrix);
}

// Has to follow the sequence header directly; without it a decoder takes the stream for MPEG-1.
void PutSequenceExtension(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  const uint32_t b = BitRateUnits(s->bitRate);
  PutBits(e, 0x000001B5, 32);
  PutBits(e, 1, 4);
  PutBits(e, s->profile * 16 + s->level, 8);
  PutBits(e, s->progressive_sequence, 1);
  PutBits(e, s->chroma_format, 2);
  PutBits(e, static_cast<uint32_t>(s->horizontal_size_value) >> 12, 2);
  PutBits(e, static_cast<uint32_t>(s->vertical_size_value) >> 12, 2);
  PutBits(e, b >> 18, 12);
  PutBits(e, 1, 1);
  PutBits(e, s->vbv_buffer_size >> 10, 8);
  PutBits(e, s->low_delay, 1);
  // The frame rate extension, numerator and denominator parts, is zero, so the rate is exactly the
  // one frame_rate_code names.
  PutBits(e, 0, 2);
  PutBits(e, 0, 5);
}

void PutSequenceDisplayExtension(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x000001B5, 32);
  PutBits(e, 2, 4);
  PutBits(e, s->video_format, 3);
  // colour_description is 1, which announces the three colour bytes that follow.
  PutBits(e, 1, 1);
  PutBits(e, s->colour_primaries, 8);
  PutBits(e, s->transfer_characteristics, 8);
  PutBits(e, s->matrix_coefficients, 8);
  PutBits(e, s->display_horizontal_size, 14);
  PutBits(e, 1, 1);
  PutBits(e, s->display_vertical_size, 14);
}

void PutGopHeader(MpgEncoder* e, uint32_t pictureNumber, uint32_t closedGop) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x000001B8, 32);
  const int32_t n = static_cast<int32_t>(s->timeCodeBase + pictureNumber);
  // Time runs on whole nominal pictures per second, with no dropped numbers. With a rate of 25 and
  // n = 1510, pictures is 10 and sec is 60, giving 00:01:00:10.
  int32_t r = static_cast<int32_t>(s->frameRate + 0.5);
  if (r < 1) r = 1;  // the engine never sets such a rate; a time code of pictures is still well defined
  const int32_t pictures = n % r;
  const int32_t sec = (n - pictures) / r;
  const int32_t seconds = sec % 60;
  const int32_t minutes = (sec / 60) % 60;
  const int32_t hours = (sec / 3600) % 24;
  // From the top: drop flag (left 0), 5 bits hours, 6 bits minutes, a marker at bit 12, 6 bits
  // seconds, 6 bits pictures.
  const uint32_t timeCode = (static_cast<uint32_t>(hours) << 19) + (static_cast<uint32_t>(minutes) << 13) + (1u << 12) +
                            (static_cast<uint32_t>(seconds) << 6) + static_cast<uint32_t>(pictures);
  PutBits(e, timeCode, 25);
  PutBits(e, closedGop & 1, 1);
  PutBits(e, 0, 1);
}

void PutPictureHeader(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x00000100, 32);
  PutBits(e, s->temporal_reference, 10);
  PutBits(e, s->picture_coding_type, 3);
  PutBits(e, s->vbv_delay, 16);
  // In MPEG-2 these old vector fields are fixed at 0 and 7; the real ranges are the f_code values
  // in the picture coding extension. B pictures carry the pair twice.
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

void PutPictureCodingExtension(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x000001B5, 32);
  PutBits(e, 8, 4);
  for (int i = 0; i < 4; ++i) PutBits(e, s->f_code[i], 4);
  PutBits(e, s->intra_dc_precision, 2);
  PutBits(e, s->picture_structure, 2);
  // In a field picture this bit must be 0, whatever the state holds.
  PutBits(e, s->picture_structure == 3 ? s->top_field_first : 0, 1);
  PutBits(e, s->frame_pred_frame_dct, 1);
  PutBits(e, 0, 1);
  PutBits(e, s->q_scale_type, 1);
  PutBits(e, s->intra_vlc_format, 1);
  PutBits(e, s->alternate_scan, 1);
  PutBits(e, s->repeat_first_field, 1);
  // chroma_420_type must equal progressive_frame for 4:2:0 and be 0 for other sampling.
  PutBits(e, s->chroma_format == 1 ? s->progressive_frame : 0, 1);
  PutBits(e, s->progressive_frame, 1);
  PutBits(e, 0, 1);
}

void PutQuantMatrixExtension(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x000001B5, 32);
  PutBits(e, 3, 4);
  PutBits(e, 1, 1);
  PutMatrix(e, s->intraMatrix);
  PutBits(e, 1, 1);
  PutMatrix(e, s->nonIntraMatrix);
  PutBits(e, 0, 1);
  PutBits(e, 0, 1);
}

// Sends the luma and chroma intra matrices and flags both non-intra ones as absent. Chroma needs
// its own flag because a loaded intra matrix otherwise serves chroma as well.
void PutIntraMatrixExtension(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  PutBits(e, 0x000001B5, 32);
  PutBits(e, 3, 4);
  PutBits(e, 1, 1);
  PutMatrix(e, s->intraMatrix);
  PutBits(e, 0, 1);
  PutBits(e, 1, 1);
  PutMatrix(e, s->chromaIntraMatrix);
  PutBits(e, 0, 1);
}

void PutSliceHeader(MpgEncoder* e, uint32_t row) {
  MpgCodingState* s = CurrentState(e);
  Align(e);
  // One start code byte numbers rows up to 175, which is 2800 / 16. Taller pictures split the row:
  // row 130 gives start code 0x00000103 and extension 1, together 128 + 2.
  if (s->vertical_size_value > 2800) {
    PutBits(e, 0x00000101 + (row & 127), 32);
    PutBits(e, row >> 7, 3);
  } else {
    PutBits(e, 0x00000101 + row, 32);
  }
  // quantiserScale must be 1..63 for the linear or 1..112 for the non-linear scale; 0 would read
  // the forbidden code 0.
  PutBits(e, static_cast<uint32_t>(kQuantiserScaleCodeTable[s->q_scale_type * 64 + static_cast<uint32_t>(s->quantiserScale)]), 5);
  PutBits(e, 0, 1);
}

}  // namespace mv::mpeg2
