// User data, macroblock_address_increment and motion vector writers.
#include <cstdlib>

#include "codecs/mpeg2/engine/headers.h"

namespace mv::mpeg2 {

namespace {

// ISO/IEC 13818-2 Table B-1: (code, length) of increments 1..33.
const uint8_t kAddressIncrementCodes[34][2] = {
    {0, 0},   {1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},   {2, 5},   {7, 7},
    {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},   {7, 8},   {6, 8},   {23, 10}, {22, 10},
    {21, 10}, {20, 10}, {19, 10}, {18, 10}, {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11},
    {30, 11}, {29, 11}, {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}};

constexpr uint32_t kMacroblockEscape = 0x008;  // 0000 0001 000
constexpr int kMacroblockEscapeLength = 11;

// ISO/IEC 13818-2 Table B-10: (code, length) of motion_code magnitudes 0..16, without the sign bit.
const uint8_t kMotionCodes[17][2] = {{1, 1},  {1, 2},   {1, 3},   {1, 4},   {3, 6},   {5, 7},
                                     {4, 7},  {3, 7},   {11, 9},  {10, 9},  {9, 9},   {17, 10},
                                     {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}};

}  // namespace

// A start code must begin on a byte boundary, hence the alignment. Requests beyond
// kMpgUserDataBytes are cut to that size.
void PutUserData(MpgEncoder* e, uint32_t n) {
  AlignBits(e);
  PutBits(e, 0x000001B2, 32);
  const MpgCodingState* s = CurrentState(e);
  for (uint32_t i = 0; i < n && i < kMpgUserDataBytes; ++i) PutBits(e, s->userData[i], 8);
}

// Each escape stands for 33: an increment of 70 becomes two escapes and the code for 4. The
// increment must be at least 1, as table entry 0 holds no code.
void PutAddressIncrement(MpgEncoder* e, uint32_t increment) {
  while (increment > 33) {
    PutBits(e, kMacroblockEscape, kMacroblockEscapeLength);
    increment -= 33;
  }
  PutBits(e, kAddressIncrementCodes[increment][0], kAddressIncrementCodes[increment][1]);
}

// The delta is first wrapped into -16f..16f-1, which a decoder undoes by wrapping its sum. With
// fCode 2, f is 2 and the range -32..31, so 40 becomes -24: code (23 >> 1) + 1 = 12, sign 1,
// residual 23 & 1 = 1. Wrapping also keeps the code within the table's 16.
void PutMotionCode(MpgEncoder* e, int32_t delta, uint32_t fCode) {
  const int rSize = static_cast<int>(fCode) - 1;
  const int32_t f = 1 << rSize;
  if (delta > 16 * f - 1) {
    delta -= 32 * f;
  } else if (delta < -16 * f) {
    delta += 32 * f;
  }
  if (delta == 0) {
    PutBits(e, 1, 1);
    return;
  }
  const int32_t magnitude = std::abs(delta);
  const int32_t code = ((magnitude - 1) >> rSize) + 1;
  PutBits(e, kMotionCodes[code][0], kMotionCodes[code][1]);
  PutBits(e, delta < 0 ? 1u : 0u, 1);
  if (rSize != 0) PutBits(e, static_cast<uint32_t>(magnitude - 1) & static_cast<uint32_t>(f - 1), rSize);
}

}  // namespace mv::mpeg2
