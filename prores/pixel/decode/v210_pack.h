// Packing of 16-bit 4:2:2 rows (Cb, Y'0, Cr, Y'1 words, a 10-bit code in the top ten bits, as the "w216"
// working picture holds them) into "v210": six pixels in 16 bytes, three 10-bit fields a little-endian
// word. A row's last group is completed with filler pixels (the words 0x0080, 0x0010 for each missing
// pixel), so exactly V210RowBytes(width) bytes of each destination row are written; the source rows are
// read in whole pixel pairs (8 * ceil(width / 2) bytes: an odd last pixel's Cr is in its pair's second
// half). The low six bits of every source word must be zero.
#pragma once
#include <cstdint>

namespace mv::prores {

// Writes nothing when |dstStride| is below 16 * ceil(width / 6), width < 1 or rows < 1.
void PackV216ToV210(const uint16_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t width,
                    int32_t rows);

// One row of `groups` whole six-pixel groups (24 source bytes to 16 destination bytes each).
using V210GroupPacker = void (*)(const uint8_t* src, uint8_t* dst, int32_t groups);
struct V210PackTable {
  V210GroupPacker packGroups = nullptr;
};
V210PackTable BuildV210Table(uint32_t cpuFlags);
void InitV210Ssse3(V210PackTable* table);

}  // namespace mv::prores
