// Coefficient coding of one 8x8 block: the intra DC differential and the run/level codes of ISO/IEC
// 13818-2 (Tables B.12 to B.15), the scans, and the run/level lookup built from a code list.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/bit_writer.h"

namespace mv::mpeg2 {

// Raster index of the coefficient at each scan position.
extern const int32_t kZigzagScan[64];          // alternate_scan 0
extern const int32_t kAlternateScanOrder[64];  // alternate_scan 1

// (code, length) per dct_dc_size 0..11.
extern const uint32_t kDcSizeLumaCodes[12][2];    // Table B.12
extern const uint32_t kDcSizeChromaCodes[12][2];  // Table B.13

// Code lists: word 0 the longest length L (17), word 1 the number H of further header words (3), then per
// length l = 1..L a count n and n triples (code with its sign bit last, run, level); run 254 is
// end_of_block, run 255 the escape. Each ends with -1, 0.
extern const int32_t kDctCoefficientsTableZero[];  // Table B.14
extern const int32_t kDctCoefficientsTableOne[];   // Table B.15

// The run/level lookup: word 0 escape code, word 1 its length; for run 0..63 and level -40..40 the pair at
// word kRunLevelLookupBase + 2 * (81 * run + level) is (code, length), length 0 for a pair without a code.
inline constexpr int kRunLevelLookupWords = 10370;
inline constexpr int kRunLevelLookupBase = 82;

// Builds a lookup from a code list into *out; leaves *out alone when the lookup cannot be allocated.
// Returns 0.
int BuildRunLevelTable(const int32_t* list, uint32_t** out);
int FreeRunLevelTable(uint32_t* lookup);

// One run/level pair: its own code, or escape + 6-bit run + 12-bit level.
void PutRunLevel(MpgBitWriter* w, const uint32_t* lookup, uint32_t run, int32_t level);

// An intra block (raster order): the DC differential against *dcPredictor (which takes the block's DC),
// the AC coefficients in scan order, then end_of_block. Returns 0.
int PutIntraCoefficients(MpgBitWriter* w, const int16_t* block, int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2],
                         const uint32_t* lookup, const int32_t* scan, uint32_t eobLength, uint32_t eobCode);
// A non-intra block: all 64 coefficients in scan order (a first coefficient of +-1 at run 0 takes the short
// code), then end_of_block. Returns 0.
int PutInterCoefficients(MpgBitWriter* w, const int16_t* block, const uint32_t* lookup, const int32_t* scan,
                         uint32_t eobLength, uint32_t eobCode);

}  // namespace mv::mpeg2
