// The legacy encoder's forward transform, LegacyForwardDct8x8: the AP-922 8x8 DCT on 16-bit lanes. Its
// column pass is the engine transform's (saturating 16-bit adds, multiply-high by the 16-bit forms of
// cos(pi/4) and the tangents of pi/16, 2pi/16 and 3pi/16); its row pass takes 32-bit dot products against
// the plain AP-922 tables, adds 32768 and shifts right by 16, saturating to 16 bits.
//
// Scale: a block's DC comes out as 16 x its mean sample, twice the orthonormal DCT. ProRes decoders take a
// coded level as coefficient / (weight x quantiser scale) with a DC of 32 x the mean 10-bit code, so the
// encoder feeds 11-bit samples centred on zero (code - 1024): 10-bit input would show the picture at half
// its contrast around mid-grey, 12-bit input at twice it.
#pragma once
#include <cstdint>

namespace mv::prores {

// The AP-922 row tables, W[0..31] per row class; row r uses kLegacyForwardDctRowClass[r].
extern const int16_t kLegacyForwardDctRowTables[4][32];
inline constexpr int kLegacyForwardDctRowClass[8] = {0, 1, 2, 3, 0, 3, 2, 1};
inline constexpr int32_t kLegacyForwardDctRounder = 32768;
inline constexpr int kLegacyForwardDctShift = 16;

// `in` and `out` may be the same block.
void LegacyForwardDct8x8(const int16_t* in, int16_t* out);
void LegacyForwardDct8x8Sse2(const int16_t* in, int16_t* out);

using LegacyForwardDctKernel = void (*)(const int16_t* in, int16_t* out);

struct LegacyTransformDsp {
  LegacyForwardDctKernel forwardDct = nullptr;
};

void InitLegacyTransformDsp(LegacyTransformDsp* dsp, uint32_t cpuFlags);
const LegacyTransformDsp& GetLegacyTransformDsp();

}  // namespace mv::prores
