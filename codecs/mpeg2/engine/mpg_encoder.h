// The MPEG-2 encoder engine's context: `MpgEncoder`, one per encoder, and its coding state
// `MpgCodingState` (picture planes, matrices, sequence and picture parameters, the bit writer, rate-control
// settings). Engine routines are free functions on the context; they return no result codes and check no
// arguments (callers keep values in range). Engine buffers are 64-byte aligned (KQAlloc).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codecs/mpeg2/engine/bit_writer.h"

namespace mv::mpeg2 {

// One macroblock's record shared with the slice workers; only the activity is used so far.
struct MpgMacroblockInfo {
  double activity;
  uint8_t reserved[88];
};
static_assert(sizeof(MpgMacroblockInfo) == 96);

// f_code values and full-sample search ranges of one position between anchors (entry 0: P pictures).
struct MotionTableEntry {
  int32_t forwardFCode[2];
  int32_t forwardRange[2];
  int32_t backwardFCode[2];
  int32_t backwardRange[2];
};
static_assert(sizeof(MotionTableEntry) == 32);

inline constexpr size_t kMpgUserDataBytes = 64;

struct MpgCodingState {
  uint8_t* fwdRef[3];   // forward (past) reference planes Y, Cb, Cr
  uint8_t* bwdRef[3];   // backward reference planes
  uint8_t* current[3];  // current picture planes, reconstructed in place
  int32_t lumaStride, chromaStride, lumaRows, chromaRows;
  // Work areas rotated with the reference planes by the picture coders; no coder reads them yet, so they
  // are left unallocated (null) and only the pointers rotate.
  uint8_t* auxA[3];
  uint8_t* auxB[3];
  uint8_t* auxC[3];
  uint32_t auxSize;
  uint8_t ownsBuffers;
  uint32_t fourcc;
  MotionTableEntry* motionTable;
  int32_t motionTableEntries;

  int16_t intraMatrix[64], nonIntraMatrix[64], chromaIntraMatrix[64], chromaNonIntraMatrix[64];  // raster
  float intraReciprocals[64], nonIntraReciprocals[64], chromaIntraReciprocals[64], chromaNonIntraReciprocals[64];

  double bitRate;
  uint32_t timeCodeBase;
  int32_t gopSize, anchorDistance;
  uint32_t fieldPictures;
  int32_t horizontal_size_value, vertical_size_value;
  int32_t mbWidth, mbHeight;
  uint32_t aspect_ratio_information, frame_rate_code;
  uint32_t vbv_buffer_size;
  uint32_t low_delay, constrained_parameters_flag;
  uint32_t profile, level;
  uint32_t progressive_sequence, chroma_format;
  uint32_t video_format, colour_primaries, transfer_characteristics, matrix_coefficients;
  uint32_t display_horizontal_size, display_vertical_size;
  uint32_t intra_dc_precision, top_field_first, repeat_first_field, progressive_frame;
  double frameRate;
  uint32_t load_intra_quantiser_matrix, load_non_intra_quantiser_matrix;
  uint32_t picture_coding_type;
  uint32_t temporal_reference, vbv_delay;
  uint32_t f_code[4];  // [0][0], [0][1], [1][0], [1][1]
  uint32_t picture_structure;
  uint32_t frame_pred_frame_dct, q_scale_type, intra_vlc_format, alternate_scan;
  int32_t quantiserScale;
  int32_t dcDivisor, dcRounding;
  int32_t bPictureIndex;
  uint32_t framePredFrameDct[3];
  int32_t fixedQuant[3];
  uint32_t intraVlcFormat[3];
  uint32_t alternateScan[3];
  int32_t codedWidth, codedHeight;

  MpgBitWriter writer;
  uint8_t userData[kMpgUserDataBytes];

  // Rate-control configuration the set-ups give (0 = derive).
  double fullnessFactorI, fullnessFactorP, fullnessFactorB;
  int32_t configComplexityI, configComplexityP, configComplexityB, configReaction;
  int32_t configFullnessI, configFullnessP, configFullnessB;
  double configAverageActivity;
  uint32_t keepConfiguredFullness;
  uint32_t rcPictureType;
  double pictureTargetBits;
  uint32_t rateControlOn;

  // Rate-control state of the intra picture coders (rate_control.h).
  int32_t reactionParameter;
  double pictureSizeBits;   // fixed coded size of a picture; stuffing fills up to it
  double bufferFullness;    // virtual buffer fullness at the picture's start
  double pictureStartBits;  // BitCount when the picture started
  double activitySum, averageActivity;
  double nextAnchorDelay, decodingTime;  // decoder buffer model, 90 kHz ticks

  // Rate control of the long-GOP slice path (long_gop_rate_control.h). The slices run it on the workers'
  // copies; what they accumulate is gathered back here after each picture.
  double pictureBitsLimit, vbvBufferTicks;
  double remainingBits;  // R: bits left in the GOP
  int32_t remainingP, remainingB;
  int32_t previousQuant;
  double pictureEndBits;
  int32_t complexityI, complexityP, complexityB;
  int32_t initialFullnessI, initialFullnessP, initialFullnessB;
  uint32_t quantCount, quantSum;
  double averageQuant;
  double macroblockFullness;  // virtual-buffer fullness at the last macroblock quantised
  int32_t smallestQuant, largestQuant;

  // Slice coders (slice_coders.h).
  int32_t PMV[8];  // PMV[r][s][t], r-major: [r * 4 + s * 2 + t], half samples
  int32_t lastIntraColumn, mbColumn;
  // Display index of the I picture of a closed GOP being coded (-1 for an open GOP): B pictures shown
  // before it have no forward reference.
  int32_t closedGopAnchor;
  int32_t displayIndex;  // of the picture being coded
};

struct MpgEncoder {
  MpgCodingState* states;  // one element
  MpgMacroblockInfo* mbInfo;
  uint8_t* scratchA;  // 4096 zeroed bytes
  uint8_t* scratchB;
  uint32_t* codeTableA;  // run/level lookups (coefficient_coding.h), built on first use
  uint32_t* codeTableB;
  int32_t stateIndex;
  void* workers;
  int32_t workerCount;
  void* sliceBuffers;
  int32_t sliceBufferCount;
  uint32_t countedOpen;
  void* sliceFunction;
  int32_t sliceCount;
  double sliceTarget;
  uint32_t sliceArg;
  std::atomic<uint32_t> nextSlice;
  void (*rowJob)(void* context, int32_t band);  // set while RunRowJobs runs: the workers take bands of it
  void* rowJobContext;
  uint32_t slicesFailed;  // a slice of the last picture did not fit its buffer
};

// Open encoders of the process (changed atomically by the slice-thread set-up and DestroyMpgEncoder).
extern std::atomic<int32_t> openEncoderCount;

inline MpgCodingState* CurrentState(MpgEncoder* e) { return &e->states[e->stateIndex]; }
inline MpgBitWriter* Writer(MpgEncoder* e) { return &CurrentState(e)->writer; }

// A new encoder for the FOURCC, size, bit rate (bits per second) and frame rate, or null when the rate has
// no MPEG-2 frame_rate_code the set-ups know, or when any of the encoder's buffers cannot be had (what was
// taken is freed again).
MpgEncoder* CreateMpgEncoder(uint32_t fourcc, uint32_t height, uint32_t width, uint32_t bitRate,
                             uint32_t rateNumerator, uint32_t rateDenominator);
// Fills the coding state for a format (also used to restart a sequence in place). Returns 0, or
// 0xFFFFFFFF with the state untouched when the frame rate is refused or the motion table cannot be had.
uint32_t InitMpgEncoder(MpgEncoder* e, uint32_t fourcc, uint32_t height, uint32_t width, uint32_t bitRate,
                        uint32_t rateNumerator, uint32_t rateDenominator);
// Allocates the macroblock records and the nine planes and builds the reciprocal matrices; false when a
// buffer cannot be had (the ones taken stay in their fields for FreePictureBuffers).
bool AllocPictureBuffers(MpgEncoder* e);
void FreePictureBuffers(MpgEncoder* e);
void DestroyMpgEncoder(MpgEncoder* e);
// reciprocals[k] = 1 / W[k] in single precision.
void BuildReciprocals(const int16_t* matrix, float* reciprocals);

// Builds the two run/level lookups when they are missing; false when either cannot be had, in which case
// the picture must not be coded (its caller reports a failed picture).
bool EnsureRunLevelTables(MpgEncoder* e);

// Allocations of the engine go through these (64-byte aligned; null on failure).
void* MpgAlloc(size_t bytes);
void MpgFree(void* p);
// Test hook: the next `count` engine allocations succeed, every later one fails; a negative count (the
// default) turns failures off.
void MpgFailAllocationsAfter(int count);

// The bit writer of the current coding state, under the names the engine's writers use.
inline void PutBits(MpgEncoder* e, uint32_t value, int n) { PutBitsAt(Writer(e), value, n); }
inline uint32_t AlignBits(MpgEncoder* e) { return AlignBits(Writer(e)); }
inline int32_t BitCount(MpgEncoder* e) { return BitCount(Writer(e)); }
inline void FlushBits(MpgEncoder* e) { FlushBits(Writer(e)); }
inline void FinishBits(MpgEncoder* e) { FinishBits(Writer(e)); }
inline void ResetBitWriter(MpgEncoder* e) { ResetBitWriter(Writer(e)); }

}  // namespace mv::mpeg2
