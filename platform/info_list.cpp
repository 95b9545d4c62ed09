/*
 * Keeps the items in a heap-allocated map and stores only its pointer in the caller's block. The
 * block must therefore be zeroed before first use, and a byte copy of it shares the same map, so
 * only one copy may be deleted.
 */
#include "platform/info_list.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

using Items = std::map<uint32_t, std::vector<uint8_t>>;

// The block holds a pointer to the items in its first 8 bytes; the rest stays zero.
Items* ItemsOf(const void* block) {
  Items* items = nullptr;
  // memcpy is used because the block need not be aligned for a pointer.
  std::memcpy(&items, block, sizeof items);
  return items;
}

}  // namespace

uint32_t qlxInfoSet(void* block, uint32_t key, const void* data, uint32_t size) {
  if (!block) return 1;
  Items* items = ItemsOf(block);
  if (!data || size == 0) {
    if (items) items->erase(key);
    return 0;
  }
  // The map is created by the first store; removing from an empty list allocates nothing.
  if (!items) {
    items = new (std::nothrow) Items;
    if (!items) return 1;
    std::memcpy(block, &items, sizeof items);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  (*items)[key].assign(bytes, bytes + size);
  return 0;
}

uint32_t qlxInfoGet(const void* block, uint32_t key, void* out, uint32_t capacity) {
  if (!block) return 0;
  Items* items = ItemsOf(block);
  if (!items) return 0;
  auto it = items->find(key);
  if (it == items->end()) return 0;
  if (out && capacity) std::memcpy(out, it->second.data(), std::min<size_t>(capacity, it->second.size()));
  return static_cast<uint32_t>(it->second.size());
}

void qlxInfoDelete(void* block) {
  if (!block) return;
  delete ItemsOf(block);
  // Clearing the pointer makes a second delete harmless.
  std::memset(block, 0, sizeof(Items*));
}
