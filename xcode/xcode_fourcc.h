// FOURCC families of the transcoder. Each is a fixed list tested by value (codes read from the most
// significant byte: 'avc1' = 0x61766331; read in memory order the same values spell the AVI codes, so
// 'YVYU' is UYVY and '2vuy' is yuv2). The utility layer's classes (platform/fourcc.h) serve the tests that
// name them; these lists are the transcoder's own.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "platform/kq_types.h"

namespace xcode {

constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }

inline bool In(uint32_t f, std::initializer_list<uint32_t> members) {
  for (uint32_t m : members)
    if (f == m) return true;
  return false;
}
// Every value from `first` to `last` ('xdv0' to 'xdv9').
inline bool InRange(uint32_t f, uint32_t first, uint32_t last) { return f >= first && f <= last; }

bool IsH264Family(uint32_t f);
bool IsHevcFamily(uint32_t f);
bool IsJpeg2000Family(uint32_t f);
bool IsJpegXrFamily(uint32_t f);
bool IsProResFamily(uint32_t f);
bool IsYuvFamily(uint32_t f);
// The 8-bit 4:2:2 set: '2vuy', 'yuv2', '2Vuy', 'yuV2', 'YVYU'.
bool Is8Bit422(uint32_t f);

}  // namespace xcode
