// The information list: metadata items stored by key in a caller's 792-byte block (a codec's or a
// transcode context's). A zeroed block is an empty list; qlxInfoDelete empties it again.
#pragma once
#include <cstdint>

constexpr uint32_t kQlxInfoBlockBytes = 792;

// Stores a copy of `size` bytes under `key`, replacing an earlier item; returns 0, or non-zero when the
// item could not be stored. A null data pointer or size 0 removes the item.
uint32_t qlxInfoSet(void* block, uint32_t key, const void* data, uint32_t size);
// Copies at most `capacity` bytes of the item into `out`; returns the item's full size (0 when absent).
uint32_t qlxInfoGet(const void* block, uint32_t key, void* out, uint32_t capacity);
// Frees every item.
void qlxInfoDelete(void* block);
