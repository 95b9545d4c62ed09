/*
 * Allocates, copies, fills and byte-swaps raw memory. The capacity-limited calls clamp the length
 * and then use the plain ones.
 */
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

void* KQAlloc(size_t bytes) {
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 becomes 128. A request
  // for 0 bytes gets a 64-byte block.
  size_t rounded = (bytes + 63) & ~size_t(63);
  return std::aligned_alloc(64, rounded ? rounded : 64);
}

void KQFree(void* memory) { std::free(memory); }

void CopyMemoryFast(void* destination, const void* source, size_t bytes) {
  // memcpy requires that the ranges do not overlap; kqOSCopyMemory is the one for overlapping
  // ranges. The test keeps null pointers with a zero length away from memcpy.
  if (bytes) std::memcpy(destination, source, bytes);
}

void ZeroMemoryFast(void* destination, size_t bytes) {
  if (bytes) std::memset(destination, 0, bytes);
}

void SetMemoryFast(void* destination, uint32_t pattern, size_t bytes) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t p[4] = {uint8_t(pattern), uint8_t(pattern >> 8), uint8_t(pattern >> 16), uint8_t(pattern >> 24)};
  size_t i = 0;
  if (bytes >= 4) {
    uint64_t wide = uint64_t(pattern) | (uint64_t(pattern) << 32);
    for (; i + 8 <= bytes; i += 8) std::memcpy(d + i, &wide, 8);
  }
  // `i` is a multiple of 8 here, so i & 3 starts at the pattern's low byte. Pattern 0x44332211
  // over 11 bytes is one 8-byte write, then 11, 22, 33.
  for (; i < bytes; ++i) d[i] = p[i & 3];
}

void kqOSCopyMemory(void* destination, const void* source, size_t bytes) {
  if (bytes) std::memmove(destination, source, bytes);
}

void kqOSZeroMemory(void* destination, size_t bytes) { ZeroMemoryFast(destination, bytes); }

size_t kqOSCopyMemorySafeFast(void* destination, const void* source, size_t bytes, size_t capacity) {
  size_t n = bytes < capacity ? bytes : capacity;
  kqOSCopyMemory(destination, source, n);
  return n;
}

size_t kqOSCopyMemorySafe(void* destination, const void* source, size_t bytes, size_t capacity) {
  return kqOSCopyMemorySafeFast(destination, source, bytes, capacity);
}

size_t kqOSZeroMemorySafe(void* destination, size_t bytes, size_t capacity) {
  size_t n = bytes < capacity ? bytes : capacity;
  ZeroMemoryFast(destination, n);
  return n;
}

void EndianConvertDword(void* destination, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    // Going through a local with memcpy allows unaligned buffers, and reading the whole word
    // before writing makes the in-place swap work. Bytes 01 02 03 04 become 04 03 02 01.
    std::memcpy(&w, s + 4 * i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(d + 4 * i, &w, 4);
  }
}

void EndianConvertWord(void* destination, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < count; ++i) {
    uint16_t w;
    std::memcpy(&w, s + 2 * i, 2);
    w = __builtin_bswap16(w);
    std::memcpy(d + 2 * i, &w, 2);
  }
}
