// Finding the start-code prefix 00 00 01 of MPEG elementary streams in a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The first 00 00 01 in [p, end), or end. Coded data holds few 01 bytes, so each one is found with
// memchr (vectorised in the C library) and the two bytes before it are checked.
inline const uint8_t* mvFindStartCodePrefix(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3) return end;
  const uint8_t* q = p + 2;
  while (q < end) {
    const auto* one = static_cast<const uint8_t*>(std::memchr(q, 1, size_t(end - q)));
    if (!one) return end;
    if (one[-1] == 0 && one[-2] == 0) return one - 2;
    q = one + 1;
  }
  return end;
}
