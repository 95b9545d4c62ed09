// Coefficient scan orders: scan position -> coefficient position (row * 8 + column) in an 8 x 8 block,
// and their reduced forms for decoding at a fraction of the width: the leading positions that lie in
// the kept block, renumbered as row * (8 >> hshift) + column.
//   progressive: hshift 1, 2, 3 keep the first 16, 4, 1 positions (4 x 4, 2 x 2, 1 x 1);
//   interlaced:  hshift 1, 2, 3 keep the first 32, 8, 2 positions (4 x 8, 2 x 4, 1 x 2).
#pragma once
#include <cstdint>

namespace mv::prores {

extern const uint8_t kProgressiveScan[64];
extern const uint8_t kInterlacedScan[64];

// The scan for a picture (interlaced or not) decoded at 8 >> hshift samples across (hshift 0..3), and
// how many positions it has.
const uint8_t* ScanTable(bool interlaced, int hshift);
int ScanTableLength(bool interlaced, int hshift);

}  // namespace mv::prores
