/*
 * Packs 16-bit 4:2:2 rows into 10-bit words, six pixels at a time. Whole groups go through a
 * packer chosen once from the processor flags, and a row's remaining pixels are completed in a
 * scratch group and packed by the scalar code. That way the source is not read past the row's last
 * pixel pair.
 */
#include "prores/pixel/decode/v210_pack.h"

#include <cstdlib>
#include <cstring>

#include "platform/cpu.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {
namespace {

inline uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// The shifts move each sample's top ten bits to bit 0, 10 or 20. Samples 0x8000, 0x1000, 0x8000
// give 0x200 | 0x10000 | 0x20000000 = 0x20010200. Nonzero low bits in the second or third sample
// would spill into the field below.
inline void PackGroup(const uint8_t* src, uint8_t* dst) {
  for (int k = 0; k < 4; ++k) {
    const uint32_t word = (Load16(src + 6 * k) >> 6) | (Load16(src + 6 * k + 2) << 4) | (Load16(src + 6 * k + 4) << 14);
    dst[4 * k + 0] = static_cast<uint8_t>(word);
    dst[4 * k + 1] = static_cast<uint8_t>(word >> 8);
    dst[4 * k + 2] = static_cast<uint8_t>(word >> 16);
    dst[4 * k + 3] = static_cast<uint8_t>(word >> 24);
  }
}

void PackGroupsReference(const uint8_t* src, uint8_t* dst, int32_t groups) {
  for (int32_t g = 0; g < groups; ++g) PackGroup(src + 24 * g, dst + 16 * g);
}

// The static local is built on the first call, and C++ makes concurrent first calls wait for it.
const V210PackTable& ActiveTable() {
  static const V210PackTable table = BuildV210Table(mvCpuFlags());
  return table;
}

}  // namespace

V210PackTable BuildV210Table(uint32_t cpuFlags) {
  V210PackTable t;
  t.packGroups = PackGroupsReference;
  if (cpuFlags & kMvCpuSSSE3) InitV210Ssse3(&t);
  return t;
}

void PackV216ToV210(const uint16_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width,
                    int32_t rows) {
  if (width < 1 || rows < 1) return;
  // A negative stride is allowed, for rows stored bottom-up; widening first keeps the magnitude of
  // INT32_MIN representable.
  if (std::llabs(static_cast<long long>(dstStride)) < V210RowBytes(width)) return;
  const V210GroupPacker packGroups = ActiveTable().packGroups;
  // Width 11 gives one group and a rest of 5, which rounds up to three pairs and fills all 24
  // scratch bytes.
  const int32_t groups = width / 6, rest = width % 6;
  // Filler pixels: Cb/Cr 0x0080, Y' 0x0010 as 16-bit words.
  uint8_t last[24];
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* srcRow = in + static_cast<intptr_t>(r) * srcStride;
    uint8_t* dstRow = dst + static_cast<intptr_t>(r) * dstStride;
    packGroups(srcRow, dstRow, groups);
    if (rest) {
      for (int i = 0; i < 6; ++i) {
        last[4 * i + 0] = 0x80, last[4 * i + 1] = 0x00, last[4 * i + 2] = 0x10, last[4 * i + 3] = 0x00;
      }
      // Whole pixel pairs: the Cr of a row's odd last pixel lies in its pair's second half.
      std::memcpy(last, srcRow + 24 * groups, 4 * static_cast<size_t>(rest + (rest & 1)));
      PackGroup(last, dstRow + 16 * groups);
    }
  }
}

}  // namespace mv::prores
