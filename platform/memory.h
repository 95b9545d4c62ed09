// Memory helpers of the utility layer.
#pragma once
#include <cstddef>
#include <cstdint>

// Allocation with 64-byte alignment (suits every vector width the kernels use); KQFree(null) is allowed.
void* KQAlloc(size_t bytes);
void KQFree(void* memory);

void CopyMemoryFast(void* destination, const void* source, size_t bytes);
void ZeroMemoryFast(void* destination, size_t bytes);
// Repeats the 32-bit pattern over `bytes` bytes, little-endian (a tail of 1-3 bytes gets the pattern's
// low bytes first).
void SetMemoryFast(void* destination, uint32_t pattern, size_t bytes);
// Overlapping source and destination are allowed.
void kqOSCopyMemory(void* destination, const void* source, size_t bytes);
void kqOSZeroMemory(void* destination, size_t bytes);
// Copy or clear at most `capacity` bytes; return the bytes copied or cleared.
size_t kqOSCopyMemorySafeFast(void* destination, const void* source, size_t bytes, size_t capacity);
size_t kqOSCopyMemorySafe(void* destination, const void* source, size_t bytes, size_t capacity);
size_t kqOSZeroMemorySafe(void* destination, size_t bytes, size_t capacity);

// Byte swaps of `count` words; destination and source may be the same buffer (in place). Both take the
// destination first, like every other memory helper here.
void EndianConvertDword(void* destination, const void* source, size_t count);
void EndianConvertWord(void* destination, const void* source, size_t count);
