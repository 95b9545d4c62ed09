/*
 * Finds and loads the library under one lock and hands out copies of the entry pair; a failure at
 * any step leaves the pair empty.
 */
#include "platform/sonyraw/sonyraw_library.h"

#include <mutex>
#include <string>

#include "platform/os_module.h"

namespace {

std::mutex gLock;
bool gTried = false;
SonyRawEntries gEntries;

}  // namespace

SonyRawEntries SonyRawLibrary() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gTried) return gEntries;
  // Set before the attempt, so a failed search or load is final too.
  gTried = true;
  const std::string path = mvFindModule(kSonyRawLibraryName);
  if (path.empty()) return gEntries;
  KQHandle module = kqOSLoadLibrary(path.c_str(), 0);
  if (!module) return gEntries;
  SonyRawEntries e;
  e.create = reinterpret_cast<createSonyRawDev_t>(kqOSGetProcAddress(module, "createSonyRawDev"));
  e.destroy = reinterpret_cast<destroySonyRawDev_t>(kqOSGetProcAddress(module, "destroySonyRawDev"));
  if (!e) {
    kqOSFreeLibrary(module);
    return gEntries;
  }
  gEntries = e;  // the library stays loaded for the life of the process
  return gEntries;
}

// Setting gTried keeps a later SonyRawLibrary from searching and replacing these entries.
void SonyRawUseEntriesForTest(createSonyRawDev_t create, destroySonyRawDev_t destroy) {
  std::lock_guard<std::mutex> lock(gLock);
  gTried = true;
  gEntries.create = create;
  gEntries.destroy = destroy;
}
