/*
 * Maps each 16-bit sample through a local, already saturated copy of the caller's table, leaving
 * padding between rows untouched.
 */
#include "platform/ipp/lut16.h"

#include <cstddef>

namespace {

inline uint16_t Saturate16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

}  // namespace

void mvLut16uC1R(const uint16_t* source, uint32_t source_pitch, uint16_t* destination, uint32_t destination_pitch,
                 uint32_t width, uint32_t rows, const int32_t* values) {
  // The table is saturated once, so the per-sample work is one load.
  uint16_t table[65536];
  // An entry of -5 becomes 0 and one of 70000 becomes 65535.
  for (uint32_t i = 0; i < 65536; ++i) table[i] = Saturate16(values[i]);
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  auto* d = reinterpret_cast<uint8_t*>(destination);
  for (uint32_t y = 0; y < rows; ++y) {
    // The offset is computed in size_t because rows times pitch can exceed 32 bits.
    const auto* in = reinterpret_cast<const uint16_t*>(s + size_t(y) * source_pitch);
    auto* out = reinterpret_cast<uint16_t*>(d + size_t(y) * destination_pitch);
    for (uint32_t x = 0; x < width; ++x) out[x] = table[in[x]];
  }
}
