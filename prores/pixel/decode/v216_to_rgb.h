// Converters from the 16-bit "v216" working picture to the RGB destinations of 4:2:2 pictures, run by
// the slice output stage once per row of slices.
//
// Chroma goes to 4:4:4 by averaging: the even pixel of a pair takes the pair's Cb and Cr, the odd pixel
// the mean of this pair's and the next pair's (its own at the row's end). The conversion follows the
// frame's colour matrix (rgb_matrix.h, "v216" input scale) in float32 under round-to-nearest-even; the
// caller's MXCSR is restored. Arguments are those of WorkingRowConverter (output_kernel.h); the table
// argument is not used.
#pragma once
#include <cstdint>

#include "prores/pixel/decode/output_kernel.h"

namespace mv::prores {

#define MV_V216_TO_RGB_CONVERTER(name)                                                                     \
  void name(const uint16_t* work, int32_t workStride, const uint8_t* alpha, int32_t alphaStride, uint8_t* dst, \
            int32_t dstStride, int32_t width, int32_t rows, int32_t matrixCode, const void* table)

MV_V216_TO_RGB_CONVERTER(ConvertV216To32WithAlpha);    // format code 32: A, R, G, B; alpha bytes copied
MV_V216_TO_RGB_CONVERTER(ConvertV216To32);             // format code 32, A 255
MV_V216_TO_RGB_CONVERTER(ConvertV216ToBgraWithAlpha);  // "BGRA": B, G, R, A; alpha bytes copied
MV_V216_TO_RGB_CONVERTER(ConvertV216ToBgra);           // "BGRA", A 255
MV_V216_TO_RGB_CONVERTER(ConvertV216ToR10k);           // 10-bit words, no alpha
MV_V216_TO_RGB_CONVERTER(ConvertV216ToR210);
MV_V216_TO_RGB_CONVERTER(ConvertV216ToN302);
MV_V216_TO_RGB_CONVERTER(ConvertV216ToB64aWithAlpha);  // "b64a": 16-bit host-order alpha rows, written big-endian
MV_V216_TO_RGB_CONVERTER(ConvertV216ToB64a);           // "b64a", A 65535

// The converters of one processor level, reference first, then each level's forms over it.
enum V216ToRgbConverterId {
  kV216To32WithAlpha,
  kV216To32,
  kV216ToBgraWithAlpha,
  kV216ToBgra,
  kV216ToR10k,
  kV216ToR210,
  kV216ToN302,
  kV216ToB64aWithAlpha,
  kV216ToB64a,
  kV216ToRgbConverterCount
};
struct V216ToRgbTable {
  WorkingRowConverter convert[kV216ToRgbConverterCount];
};
V216ToRgbTable BuildV216ToRgbTable(uint32_t cpuFlags);
void InitV216ToRgbSse2(V216ToRgbTable* table);
void InitV216ToRgbAvx2(V216ToRgbTable* table);

}  // namespace mv::prores
