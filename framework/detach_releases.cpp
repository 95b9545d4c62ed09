// The release functions that library detach runs (framework/library_entry.h).
#include <atomic>

#include "framework/library_entry.h"

namespace {
// Filled from the front without a lock: codecs register on first use, from any thread, also in programs
// that never run mvLibraryAttach.
constexpr int kMaxReleases = 16;
std::atomic<void (*)()> g_releases[kMaxReleases];
}  // namespace

void mvAtLibraryDetach(void (*release)()) {
  if (!release) return;
  for (auto& slot : g_releases) {
    void (*seen)() = nullptr;
    if (slot.compare_exchange_strong(seen, release) || seen == release) return;
  }
}

void mvRunLibraryReleases() {
  for (int i = kMaxReleases - 1; i >= 0; --i)
    if (auto* release = g_releases[i].exchange(nullptr)) release();
}
