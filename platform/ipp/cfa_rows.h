// The CFA-to-RGB conversion's interior rows (columns 1 .. width - 2 of a row with rows above and below),
// per instruction set; every form gives the same result.
#pragma once
#include <cstdint>

#define MV_CFA_ROW_FUNCTIONS                                                                                    \
  void CfaInteriorRow16(uint16_t* out, const uint16_t* up, const uint16_t* mid, const uint16_t* down, int w,    \
                        int even_colour, int odd_colour);                                                       \
  void CfaInteriorRow8(uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, int w,         \
                       int even_colour, int odd_colour);

namespace cfa_base {
MV_CFA_ROW_FUNCTIONS
}
namespace cfa_avx2 {
MV_CFA_ROW_FUNCTIONS
}
