/*
 * Computes each lookup table once, in a function-local static on the first call of its accessor,
 * so the returned pointers are shared by later callers and must not be freed.
 */
#include "colour/bayer/tables.h"

#include <array>

namespace {

std::array<uint16_t, 4096> BuildArri() {
  std::array<uint16_t, 4096> t{};
  for (uint32_t x = 0; x < 4096; ++x) {
    if (x < 1024) {
      t[x] = static_cast<uint16_t>(x);
      continue;
    }
    // Code 1536 gives k = 2 and (512 << 2) + 2 - 1 = 2049.
    const uint32_t k = x / 512 - 1;
    t[x] = static_cast<uint16_t>(((x - 512 * k) << k) + (1u << (k - 1)) - 1);
  }
  return t;
}

std::array<uint32_t, 4096 * 3> BuildTable12() {
  std::array<uint32_t, 4096 * 3> t{};
  for (uint32_t v = 0; v < 4096; ++v) {
    const uint32_t scaled = (v * 65535u + 2047u) / 4095u;  // the identity at 16 bits, rounded
    for (int c = 0; c < 3; ++c) t[v * 3 + c] = scaled / 256u;
  }
  return t;
}

}  // namespace

const uint16_t* mvArriDecompandTable() {
  static const std::array<uint16_t, 4096> table = BuildArri();
  return table.data();
}

const uint32_t* mvBayerTable12() {
  static const std::array<uint32_t, 4096 * 3> table = BuildTable12();
  return table.data();
}
