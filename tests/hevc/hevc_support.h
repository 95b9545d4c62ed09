// What the HEVC codec tests share: natural-looking moving host frames, a compress loop with the drain,
// the stream's hvcC, and the luma the decoder should give back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"

namespace hevctest {

constexpr uint32_t Msb(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Mem(const char (&s)[5]) { return __builtin_bswap32(Msb(s)); }

// A host frame (UYVY, yuv2, YUY2, v210, RGB32 (0), I420, NV12, NV21, yv12) of frame `index` of a moving
// picture, and its luma at `depth` bits (8 or 10) as the encoder should see it.
std::vector<uint8_t> HostFrame(uint32_t host, int w, int h, int index, int depth, std::vector<uint16_t>* luma);

struct Encoded {
  std::vector<std::vector<uint8_t>> packets;  // one a call that gave output, drain included
  std::vector<uint32_t> flags;                // the destination's flags of each
  std::vector<uint8_t> hvcc;                  // the record of GetPrivateData (box header removed)
  uint32_t failures = 0;
};

// Compresses `frames` frames through the codec (set up by the caller) and drains it with empty sources.
Encoded Compress(MvCodec* codec, uint32_t host, int w, int h, int frames, int depth,
                 std::vector<std::vector<uint16_t>>* lumas);

// Length-prefixed access units (4-byte lengths) with the record's sets before them, as Annex B.
std::vector<uint8_t> ToAnnexB(const std::vector<std::vector<uint8_t>>& packets, const std::vector<uint8_t>& hvcc);

}  // namespace hevctest
