/*
 * Turns 8x8 blocks of quantized coefficients into MPEG-2 variable-length codes. Two compact code
 * lists are expanded once by BuildRunLevelTable into a direct lookup indexed by run and level,
 * which the block coders then read for each nonzero coefficient. A pair without a code of its own
 * is written in the escape form. Intra blocks start with a DC difference against a running
 * predictor and gather their codes in a 64-bit register, while inter blocks treat all coefficients
 * alike and write straight to the bit writer. Both end with the end-of-block code the caller
 * passes in.
 */
#include "codecs/mpeg2/engine/coefficient_coding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

// Entry i is the raster index (row * 8 + column) of the i-th coefficient sent: entry 2 is 8, the
// first column of the second row. Low frequencies come first, so the zeros of a typical block
// gather at the end, where end_of_block covers them.
const int32_t kZigzagScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Same layout as the zigzag, but it runs down the columns sooner (0, 8, 16, 24), which suits
// interlaced material with its strong vertical frequencies. Entry 0 is still the DC, which the
// intra coder relies on.
const int32_t kAlternateScanOrder[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                         41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                         51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                         53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Each row is {code, length}, indexed by the bit count of the DC difference. Size 0 is 100 in 3
// bits; the last row, size 11, covers magnitudes up to 2047.
const uint32_t kDcSizeLumaCodes[12][2] = {{0x4, 3},  {0x0, 2},  {0x1, 2},  {0x5, 3},   {0x6, 3},   {0xE, 4},
                                          {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x1FF, 9}};

const uint32_t kDcSizeChromaCodes[12][2] = {{0x0, 2},  {0x1, 2},  {0x2, 2},   {0x6, 3},   {0xE, 4},    {0x1E, 5},
                                            {0x3E, 6}, {0x7E, 7}, {0xFE, 8}, {0x1FE, 9}, {0x3FE, 10}, {0x3FF, 10}};

// Every run/level pair of the two tables, once per sign, with end_of_block and the escape.
const int32_t kDctCoefficientsTableZero[] = {
    17, 3, 9, 5, 3,
    0,  // length 1
    1, 0x2, 254, 254,  // length 2
    2, 0x6, 0, 1, 0x7, 0, -1,  // length 3
    2, 0x6, 1, 1, 0x7, 1, -1,  // length 4
    4, 0x8, 0, 2, 0x9, 0, -2, 0xA, 2, 1, 0xB, 2, -1,  // length 5
    7, 0x1, 255, 255, 0xA, 0, 3, 0xB, 0, -3, 0xC, 4, 1, 0xD, 4, -1, 0xE, 3, 1, 0xF, 3, -1,  // length 6
    8, 0x8, 7, 1, 0x9, 7, -1, 0xA, 6, 1, 0xB, 6, -1, 0xC, 1, 2, 0xD, 1, -2, 0xE, 5, 1, 0xF, 5, -1,  // length 7
    8, 0x8, 2, 2, 0x9, 2, -2, 0xA, 9, 1, 0xB, 9, -1, 0xC, 0, 4, 0xD, 0, -4, 0xE, 8, 1, 0xF, 8, -1,  // length 8
    16, 0x40, 13, 1, 0x41, 13, -1, 0x42, 0, 6, 0x43, 0, -6, 0x44, 12, 1, 0x45, 12, -1, 0x46, 11, 1, 0x47, 11, -1, 0x48, 3, 2, 0x49, 3, -2, 0x4A, 1, 3, 0x4B, 1, -3, 0x4C, 0, 5, 0x4D, 0, -5, 0x4E, 10, 1, 0x4F, 10, -1,  // length 9
    0,  // length 10
    16, 0x10, 16, 1, 0x11, 16, -1, 0x12, 5, 2, 0x13, 5, -2, 0x14, 0, 7, 0x15, 0, -7, 0x16, 2, 3, 0x17, 2, -3, 0x18, 1, 4, 0x19, 1, -4, 0x1A, 15, 1, 0x1B, 15, -1, 0x1C, 14, 1, 0x1D, 14, -1, 0x1E, 4, 2, 0x1F, 4, -2,  // length 11
    0,  // length 12
    32, 0x20, 0, 11, 0x21, 0, -11, 0x22, 8, 2, 0x23, 8, -2, 0x24, 4, 3, 0x25, 4, -3, 0x26, 0, 10, 0x27, 0, -10, 0x28, 2, 4, 0x29, 2, -4, 0x2A, 7, 2, 0x2B, 7, -2, 0x2C, 21, 1, 0x2D, 21, -1, 0x2E, 20, 1, 0x2F, 20, -1, 0x30, 0, 9, 0x31, 0, -9, 0x32, 19, 1, 0x33, 19, -1, 0x34, 18, 1, 0x35, 18, -1, 0x36, 1, 5, 0x37, 1, -5, 0x38, 3, 3, 0x39, 3, -3, 0x3A, 0, 8, 0x3B, 0, -8, 0x3C, 6, 2, 0x3D, 6, -2, 0x3E, 17, 1, 0x3F, 17, -1,  // length 13
    32, 0x20, 10, 2, 0x21, 10, -2, 0x22, 9, 2, 0x23, 9, -2, 0x24, 5, 3, 0x25, 5, -3, 0x26, 3, 4, 0x27, 3, -4, 0x28, 2, 5, 0x29, 2, -5, 0x2A, 1, 7, 0x2B, 1, -7, 0x2C, 1, 6, 0x2D, 1, -6, 0x2E, 0, 15, 0x2F, 0, -15, 0x30, 0, 14, 0x31, 0, -14, 0x32, 0, 13, 0x33, 0, -13, 0x34, 0, 12, 0x35, 0, -12, 0x36, 26, 1, 0x37, 26, -1, 0x38, 25, 1, 0x39, 25, -1, 0x3A, 24, 1, 0x3B, 24, -1, 0x3C, 23, 1, 0x3D, 23, -1, 0x3E, 22, 1, 0x3F, 22, -1,  // length 14
    32, 0x20, 0, 31, 0x21, 0, -31, 0x22, 0, 30, 0x23, 0, -30, 0x24, 0, 29, 0x25, 0, -29, 0x26, 0, 28, 0x27, 0, -28, 0x28, 0, 27, 0x29, 0, -27, 0x2A, 0, 26, 0x2B, 0, -26, 0x2C, 0, 25, 0x2D, 0, -25, 0x2E, 0, 24, 0x2F, 0, -24, 0x30, 0, 23, 0x31, 0, -23, 0x32, 0, 22, 0x33, 0, -22, 0x34, 0, 21, 0x35, 0, -21, 0x36, 0, 20, 0x37, 0, -20, 0x38, 0, 19, 0x39, 0, -19, 0x3A, 0, 18, 0x3B, 0, -18, 0x3C, 0, 17, 0x3D, 0, -17, 0x3E, 0, 16, 0x3F, 0, -16,  // length 15
    32, 0x20, 0, 40, 0x21, 0, -40, 0x22, 0, 39, 0x23, 0, -39, 0x24, 0, 38, 0x25, 0, -38, 0x26, 0, 37, 0x27, 0, -37, 0x28, 0, 36, 0x29, 0, -36, 0x2A, 0, 35, 0x2B, 0, -35, 0x2C, 0, 34, 0x2D, 0, -34, 0x2E, 0, 33, 0x2F, 0, -33, 0x30, 0, 32, 0x31, 0, -32, 0x32, 1, 14, 0x33, 1, -14, 0x34, 1, 13, 0x35, 1, -13, 0x36, 1, 12, 0x37, 1, -12, 0x38, 1, 11, 0x39, 1, -11, 0x3A, 1, 10, 0x3B, 1, -10, 0x3C, 1, 9, 0x3D, 1, -9, 0x3E, 1, 8, 0x3F, 1, -8,  // length 16
    32, 0x20, 1, 18, 0x21, 1, -18, 0x22, 1, 17, 0x23, 1, -17, 0x24, 1, 16, 0x25, 1, -16, 0x26, 1, 15, 0x27, 1, -15, 0x28, 6, 3, 0x29, 6, -3, 0x2A, 16, 2, 0x2B, 16, -2, 0x2C, 15, 2, 0x2D, 15, -2, 0x2E, 14, 2, 0x2F, 14, -2, 0x30, 13, 2, 0x31, 13, -2, 0x32, 12, 2, 0x33, 12, -2, 0x34, 11, 2, 0x35, 11, -2, 0x36, 31, 1, 0x37, 31, -1, 0x38, 30, 1, 0x39, 30, -1, 0x3A, 29, 1, 0x3B, 29, -1, 0x3C, 28, 1, 0x3D, 28, -1, 0x3E, 27, 1, 0x3F, 27, -1,  // length 17
    -1, 0};

// List format, shared with table zero: the longest code length, a count of values to skip and
// those values, then for each length a count followed by {code, run, level} triples. Under length
// 3, "0x4, 0, 1" means the bits 100 stand for run 0, level 1. Run 254 marks end_of_block and run
// 255 the escape. The last bit of a run/level code is its sign, so the two signs sit side by side.
const int32_t kDctCoefficientsTableOne[] = {
    17, 3, 9, 5, 3,
    0,  // length 1
    0,  // length 2
    2, 0x4, 0, 1, 0x5, 0, -1,  // length 3
    5, 0x4, 1, 1, 0x5, 1, -1, 0x6, 254, 254, 0xC, 0, 2, 0xD, 0, -2,  // length 4
    2, 0xE, 0, 3, 0xF, 0, -3,  // length 5
    11, 0x1, 255, 255, 0xA, 2, 1, 0xB, 2, -1, 0xC, 1, 2, 0xD, 1, -2, 0xE, 3, 1, 0xF, 3, -1, 0x38, 0, 4, 0x39, 0, -4, 0x3A, 0, 5, 0x3B, 0, -5,  // length 6
    8, 0x8, 0, 7, 0x9, 0, -7, 0xA, 0, 6, 0xB, 0, -6, 0xC, 4, 1, 0xD, 4, -1, 0xE, 5, 1, 0xF, 5, -1,  // length 7
    18, 0x8, 7, 1, 0x9, 7, -1, 0xA, 8, 1, 0xB, 8, -1, 0xC, 6, 1, 0xD, 6, -1, 0xE, 2, 2, 0xF, 2, -2, 0xF0, 9, 1, 0xF1, 9, -1, 0xF2, 1, 3, 0xF3, 1, -3, 0xF4, 10, 1, 0xF5, 10, -1, 0xF6, 0, 8, 0xF7, 0, -8, 0xF8, 0, 9, 0xF9, 0, -9,  // length 8
    28, 0x40, 1, 5, 0x41, 1, -5, 0x42, 11, 1, 0x43, 11, -1, 0x44, 0, 11, 0x45, 0, -11, 0x46, 0, 10, 0x47, 0, -10, 0x48, 13, 1, 0x49, 13, -1, 0x4A, 12, 1, 0x4B, 12, -1, 0x4C, 3, 2, 0x4D, 3, -2, 0x4E, 1, 4, 0x4F, 1, -4, 0x1F4, 0, 12, 0x1F5, 0, -12, 0x1F6, 0, 13, 0x1F7, 0, -13, 0x1F8, 2, 3, 0x1F9, 2, -3, 0x1FA, 4, 2, 0x1FB, 4, -2, 0x1FC, 0, 14, 0x1FD, 0, -14, 0x1FE, 0, 15, 0x1FF, 0, -15,  // length 9
    6, 0x8, 5, 2, 0x9, 5, -2, 0xA, 14, 1, 0xB, 14, -1, 0xE, 15, 1, 0xF, 15, -1,  // length 10
    4, 0x18, 2, 4, 0x19, 2, -4, 0x1A, 16, 1, 0x1B, 16, -1,  // length 11
    0,  // length 12
    20, 0x22, 8, 2, 0x23, 8, -2, 0x24, 4, 3, 0x25, 4, -3, 0x2A, 7, 2, 0x2B, 7, -2, 0x2C, 21, 1, 0x2D, 21, -1, 0x2E, 20, 1, 0x2F, 20, -1, 0x32, 19, 1, 0x33, 19, -1, 0x34, 18, 1, 0x35, 18, -1, 0x38, 3, 3, 0x39, 3, -3, 0x3C, 6, 2, 0x3D, 6, -2, 0x3E, 17, 1, 0x3F, 17, -1,  // length 13
    24, 0x20, 10, 2, 0x21, 10, -2, 0x22, 9, 2, 0x23, 9, -2, 0x24, 5, 3, 0x25, 5, -3, 0x26, 3, 4, 0x27, 3, -4, 0x28, 2, 5, 0x29, 2, -5, 0x2A, 1, 7, 0x2B, 1, -7, 0x2C, 1, 6, 0x2D, 1, -6, 0x36, 26, 1, 0x37, 26, -1, 0x38, 25, 1, 0x39, 25, -1, 0x3A, 24, 1, 0x3B, 24, -1, 0x3C, 23, 1, 0x3D, 23, -1, 0x3E, 22, 1, 0x3F, 22, -1,  // length 14
    32, 0x20, 0, 31, 0x21, 0, -31, 0x22, 0, 30, 0x23, 0, -30, 0x24, 0, 29, 0x25, 0, -29, 0x26, 0, 28, 0x27, 0, -28, 0x28, 0, 27, 0x29, 0, -27, 0x2A, 0, 26, 0x2B, 0, -26, 0x2C, 0, 25, 0x2D, 0, -25, 0x2E, 0, 24, 0x2F, 0, -24, 0x30, 0, 23, 0x31, 0, -23, 0x32, 0, 22, 0x33, 0, -22, 0x34, 0, 21, 0x35, 0, -21, 0x36, 0, 20, 0x37, 0, -20, 0x38, 0, 19, 0x39, 0, -19, 0x3A, 0, 18, 0x3B, 0, -18, 0x3C, 0, 17, 0x3D, 0, -17, 0x3E, 0, 16, 0x3F, 0, -16,  // length 15
    32, 0x20, 0, 40, 0x21, 0, -40, 0x22, 0, 39, 0x23, 0, -39, 0x24, 0, 38, 0x25, 0, -38, 0x26, 0, 37, 0x27, 0, -37, 0x28, 0, 36, 0x29, 0, -36, 0x2A, 0, 35, 0x2B, 0, -35, 0x2C, 0, 34, 0x2D, 0, -34, 0x2E, 0, 33, 0x2F, 0, -33, 0x30, 0, 32, 0x31, 0, -32, 0x32, 1, 14, 0x33, 1, -14, 0x34, 1, 13, 0x35, 1, -13, 0x36, 1, 12, 0x37, 1, -12, 0x38, 1, 11, 0x39, 1, -11, 0x3A, 1, 10, 0x3B, 1, -10, 0x3C, 1, 9, 0x3D, 1, -9, 0x3E, 1, 8, 0x3F, 1, -8,  // length 16
    32, 0x20, 1, 18, 0x21, 1, -18, 0x22, 1, 17, 0x23, 1, -17, 0x24, 1, 16, 0x25, 1, -16, 0x26, 1, 15, 0x27, 1, -15, 0x28, 6, 3, 0x29, 6, -3, 0x2A, 16, 2, 0x2B, 16, -2, 0x2C, 15, 2, 0x2D, 15, -2, 0x2E, 14, 2, 0x2F, 14, -2, 0x30, 13, 2, 0x31, 13, -2, 0x32, 12, 2, 0x33, 12, -2, 0x34, 11, 2, 0x35, 11, -2, 0x36, 31, 1, 0x37, 31, -1, 0x38, 30, 1, 0x39, 30, -1, 0x3A, 29, 1, 0x3B, 29, -1, 0x3C, 28, 1, 0x3D, 28, -1, 0x3E, 27, 1, 0x3F, 27, -1,  // length 17
    -1, 0};

// Expands a code list into {code, length} pairs that can be indexed directly. The caller owns the
// result and gives it back through FreeRunLevelTable. When the allocation fails, *out is left
// untouched and the return value is still 0, so the pointer tells the outcome if it was preset to
// null.
int BuildRunLevelTable(const int32_t* list, uint32_t** out) {
  auto* lookup = static_cast<uint32_t*>(MpgAlloc(kRunLevelLookupWords * sizeof(uint32_t)));
  if (!lookup) return 0;
  // Length 0 is the mark for "no code", and the coders test it to choose the escape, so entries
  // the list does not name must read as zero.
  std::memset(lookup, 0, kRunLevelLookupWords * sizeof(uint32_t));
  const int32_t longest = list[0];
  // Steps over the longest length, the skip count and the skipped values: with a count of 3 the
  // first length group begins at list[5].
  const int32_t* p = list + 2 + list[1];
  for (int32_t l = 1; l <= longest; ++l) {
    const int32_t n = *p++;
    for (int32_t i = 0; i < n; ++i, p += 3) {
      const uint32_t code = static_cast<uint32_t>(p[0]);
      const int32_t run = p[1], level = p[2];
      // The escape sits in the first two words, outside the run/level grid, where both coders
      // fetch it.
      if (run == 255) {
        lookup[0] = code;
        lookup[1] = static_cast<uint32_t>(l);
        continue;
      }
      // end_of_block is left out because the block coders receive it as arguments. The limits keep
      // the index below inside the grid of 64 runs by 81 levels.
      if (run == 254 || run > 63 || run < 0 || level < -40 || level > 40 || level == 0) continue;
      // Levels -40..40 take 81 pairs per run, centred on level 0. Run 0, level 40 lands at base +
      // 80 and run 1, level -40 at base + 82, so neighbouring runs meet without overlapping.
      const int at = kRunLevelLookupBase + 2 * (81 * run + level);
      lookup[at] = code;
      lookup[at + 1] = static_cast<uint32_t>(l);
    }
  }
  *out = lookup;
  return 0;
}

int FreeRunLevelTable(uint32_t* lookup) {
  MpgFree(lookup);
  return 0;
}

// Writes one coefficient preceded by run zeros. The range check must come before the lookup, since
// a larger level would index into the entries of another run.
void PutRunLevel(MpgBitWriter* w, const uint32_t* lookup, uint32_t run, int32_t level) {
  if (run <= 63 && level >= -40 && level <= 40) {
    const uint32_t* pair = lookup + kRunLevelLookupBase + 2 * (81 * static_cast<int32_t>(run) + level);
    if (pair[1] != 0) {
      PutBitsAt(w, pair[0], static_cast<int>(pair[1]));
      return;
    }
  }
  // Escape form: the escape code, 6 bits of run, then the level as 12-bit two's complement. Level
  // -50 goes out as 0xFCE.
  PutBitsAt(w, lookup[0], static_cast<int>(lookup[1]));
  PutBitsAt(w, run & 63u, 6);
  PutBitsAt(w, static_cast<uint32_t>(level) & 4095u, 12);
}

namespace {

// Bit i set where z[i] is nonzero.
uint64_t NonZeroMask(const int16_t* z) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 16) {
    // A zero coefficient compares to all ones, which the signed pack narrows to a 0xFF byte, so
    // movemask yields one bit per coefficient in order. The inversion then marks the nonzero ones.
    // The aligned load requires z to be on a 16-byte boundary.
    const __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(z + k)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(z + k + 8)), zero);
    const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    mask |= static_cast<uint64_t>(~zeros & 0xFFFFu) << k;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(z[i] != 0) << i;
  return mask;
#endif
}

// Codes gathered in a register and handed to the writer a whole word at a time (each code is at most 24
// bits, so 32 pending bits plus one code fit in 64).
struct PendingBits {
  MpgBitWriter* w;
  // Only the low count bits are pending. Bits already handed over stay above them until shifted
  // out, and are cut off whenever a word is taken.
  uint64_t bits = 0;
  int count = 0;
  explicit PendingBits(MpgBitWriter* writer) : w(writer) {}
  void Put(uint32_t value, int n) {
    // The mask keeps stray high bits of value from being merged into codes already pending.
    bits = (bits << n) | (value & kQuantMaskTable[n]);
    count += n;
    if (count >= 32) {
      // The oldest 32 bits leave first: with 30 pending and a 5-bit code added, 32 go out and 3
      // remain. Count is therefore below 32 after each call.
      count -= 32;
      PutBitsAt(w, static_cast<uint32_t>(bits >> count), 32);
    }
  }
  void RunLevel(const uint32_t* lookup, uint32_t run, int32_t level) {
    if (run <= 63 && level >= -40 && level <= 40) {
      const uint32_t* pair = lookup + kRunLevelLookupBase + 2 * (81 * static_cast<int32_t>(run) + level);
      if (pair[1] != 0) {
        Put(pair[0], static_cast<int>(pair[1]));
        return;
      }
    }
    // Same bits as the escape path of PutRunLevel, joined into one field: with the tables' 6-bit
    // escape, 6 + 6 + 12 = 24 bits.
    Put((lookup[0] << 18) | ((run & 63u) << 12) | (static_cast<uint32_t>(level) & 4095u), static_cast<int>(lookup[1]) + 18);
  }
  // Hands over the remaining 0 to 31 bits. It must run before anything else writes to w, or the
  // order of the stream breaks; count is not cleared, so it is the last call on the object.
  void Flush() { PutBitsAt(w, static_cast<uint32_t>(bits), count); }
};

}  // namespace

// Codes the DC as a difference, then the AC run/level pairs. The predictor is replaced by this
// block's DC, so blocks sharing one must be coded in stream order. The difference may not exceed
// 2047 in magnitude, as the size tables end at 11.
int PutIntraCoefficients(MpgBitWriter* w, const int16_t* block, int32_t* dcPredictor, const uint32_t (*dcSizeCodes)[2],
                         const uint32_t* lookup, const int32_t* scan, uint32_t eobLength, uint32_t eobCode) {
  int32_t diff = block[0] - *dcPredictor;
  *dcPredictor = block[0];
  const uint32_t magnitude = static_cast<uint32_t>(std::abs(diff));
  // Size is the number of bits in the magnitude: 0 gives 0, 1 gives 1, 5 gives 3.
  int size = 0;
  while ((magnitude >> size) != 0) ++size;
  PendingBits out(w);
  out.Put(dcSizeCodes[size][0], static_cast<int>(dcSizeCodes[size][1]));
  if (size > 0) {
    // Negative differences are offset by 2^size - 1, so their top bit is 0 while a positive one
    // has 1. At size 3, 5 is sent as 101 and -5 becomes 2, sent as 010.
    if (diff < 0) diff = diff - 1 + (1 << size);
    out.Put(static_cast<uint32_t>(diff) & kQuantMaskTable[size], size);
  }
  // The AC levels in scan order and a mask of the nonzero ones, so that only those are visited.
  alignas(16) int16_t z[64];
  for (int i = 0; i < 64; ++i) z[i] = block[scan[i]];
  // Bit 0 is dropped because the DC has already been coded.
  uint64_t mask = NonZeroMask(z) & ~uint64_t{1};
  int last = 0;
  while (mask) {
    const int pos = __builtin_ctzll(mask);
    // Counts the zeros between two coded positions. With last starting at the DC, nonzero levels
    // at 1 and 4 give runs 0 and 2.
    out.RunLevel(lookup, static_cast<uint32_t>(pos - last - 1), z[pos]);
    last = pos;
    // Clears the lowest set bit, moving on to the next nonzero position.
    mask &= mask - 1;
  }
  out.Put(eobCode, static_cast<int>(eobLength));
  out.Flush();
  return 0;
}

// Codes all 64 coefficients, DC included, as run/level pairs. The block needs at least one nonzero
// coefficient: otherwise only end_of_block is written, and table zero's 10 would read as the short
// first code.
int PutInterCoefficients(MpgBitWriter* w, const int16_t* block, const uint32_t* lookup, const int32_t* scan,
                         uint32_t eobLength, uint32_t eobCode) {
  bool first = true;
  uint32_t run = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t c = block[scan[i]];
    if (c == 0) {
      ++run;
      continue;
    }
    // A leading +1 or -1 has a two-bit form, 10 or 11, in place of table zero's 110 or 111. It can
    // share its bits with end_of_block because a coded block never begins with that. Later
    // coefficients need the full code.
    if (first && run == 0 && (c == 1 || c == -1)) {
      PutBitsAt(w, c == 1 ? 2u : 3u, 2);
    } else {
      PutRunLevel(w, lookup, run, c);
    }
    first = false;
    run = 0;
  }
  // Zeros counted after the last nonzero coefficient are never written; end_of_block implies them.
  PutBitsAt(w, eobCode, static_cast<int>(eobLength));
  return 0;
}

}  // namespace mv::mpeg2
