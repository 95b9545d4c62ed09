// Loading of the Sony RAW development library: once per process, the handle and its two entry points
// kept for the life of the process.
#pragma once
#include "platform/sonyraw/sonyraw_api.h"

struct SonyRawEntries {
  createSonyRawDev_t create = nullptr;
  destroySonyRawDev_t destroy = nullptr;
  explicit operator bool() const { return create && destroy; }
};

// The entry points, loading the library on the first call (thread-safe); empty when the library or an
// entry is missing (the load is tried once).
SonyRawEntries SonyRawLibrary();

// Test programs only: entry points used in place of the library's (before the first SonyRawLibrary).
void SonyRawUseEntriesForTest(createSonyRawDev_t create, destroySonyRawDev_t destroy);
