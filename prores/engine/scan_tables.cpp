/*
 * Holds the two full scan orders and derives from them the shorter ones used when decoding at
 * reduced width. The reduced tables are built together on first use and then shared read-only, so
 * returned pointers stay valid.
 */
#include "prores/engine/scan_tables.h"

#include <array>

namespace mv::prores {

const uint8_t kProgressiveScan[64] = {0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27,
                                      4,  5,  12, 20, 13, 6,  7,  14, 21, 28, 29, 22, 15, 23, 30, 31,
                                      32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50, 43, 36, 37, 44,
                                      51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t kInterlacedScan[64] = {0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27,
                                     32, 40, 33, 34, 41, 48, 56, 49, 42, 35, 43, 50, 57, 58, 51, 59,
                                     4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22, 29, 36, 44, 37,
                                     30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

namespace {

// Tied to the order of the scans: the first 16 progressive entries fill exactly rows 0 to 3 and
// columns 0 to 3. Reordering a scan across such a boundary would make renumbered positions
// collide.
constexpr int kLengths[2][4] = {{64, 16, 4, 1}, {64, 32, 8, 2}};

struct ReducedScans {
  uint8_t table[2][4][64] = {};
};

constexpr ReducedScans BuildReducedScans() {
  ReducedScans r;
  for (int interlaced = 0; interlaced < 2; ++interlaced) {
    const uint8_t* full = interlaced ? kInterlacedScan : kProgressiveScan;
    for (int hshift = 0; hshift < 4; ++hshift) {
      for (int i = 0; i < kLengths[interlaced][hshift]; ++i) {
        const int row = full[i] / 8, col = full[i] % 8;
        // Progressive entry 10 at hshift 1 is 24, row 3 and column 0, and becomes 3 * 4 + 0 = 12.
        r.table[interlaced][hshift][i] = static_cast<uint8_t>(row * (8 >> hshift) + col);
      }
    }
  }
  return r;
}

const ReducedScans& Scans() {
  static const ReducedScans scans = BuildReducedScans();
  return scans;
}

}  // namespace

// Entries past ScanTableLength for the same arguments are zero padding, not scan positions.
const uint8_t* ScanTable(bool interlaced, int hshift) { return Scans().table[interlaced ? 1 : 0][hshift & 3]; }
int ScanTableLength(bool interlaced, int hshift) { return kLengths[interlaced ? 1 : 0][hshift & 3]; }

}  // namespace mv::prores
