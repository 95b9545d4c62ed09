// What the LUT rooms share inside the library: the log/linear curve generator and the record's shape.
#pragma once
#include <cstdint>

namespace lut {

constexpr uint32_t kEntries = 1024;
constexpr uint32_t kRecordEntries = 3 * kEntries;
constexpr uint32_t kKindMask = 0xFFF;

// Fills one channel (1024 entries) with the log/linear curve of the table kind in `flags`. Soft clip and
// highlight are carried by the callers' files and do not shape the curve. Returns false, the channel
// untouched, when the reference white equals the black (the curve would have no range).
bool BuildLogLinLut(uint32_t reference_white, uint32_t reference_black, uint32_t soft_clip, uint32_t highlight,
                    double log_gamma, double display_gamma, uint32_t flags, uint32_t* channel);

// Copies channel 0 into channels 1 and 2.
void CopyChannelZero(uint32_t* lut);

}  // namespace lut
