// The codec factory: walks the registration functions in their fixed order, to list the formats they
// serve or to create the codec for a FOURCC and direction.
#define MIROVANE_BUILDING_LIBRARY
#include "framework/factory.h"

#include <mutex>
#include <vector>

#include "mirovane/mirovane.h"

namespace {

std::mutex g_extra_mutex;
std::vector<CodecRegistration> g_extra;  // trivially safe: registration only adds, at load

std::vector<CodecRegistration> AllRegistrations() {
  std::vector<CodecRegistration> all;
  {
    std::lock_guard<std::mutex> lock(g_extra_mutex);
    all = g_extra;
  }
  CodecTable table = mvCodecTable();
  all.insert(all.end(), table.entries, table.entries + table.count);
  return all;
}

}  // namespace

void mvFactoryAddRegistration(CodecRegistration registration) {
  std::lock_guard<std::mutex> lock(g_extra_mutex);
  g_extra.push_back(registration);
}

uint32_t mvInstCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                     uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  const std::vector<CodecRegistration> all = AllRegistrations();
  if (out) {
    *out = nullptr;
    // The first registration that creates an object wins; a refusal (any non-zero status) moves on.
    for (CodecRegistration reg : all) {
      CCodec* codec = nullptr;
      uint32_t status = reg(selector, index, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, flags);
      if (status == 0 && codec) {
        *out = codec;
        return 0;
      }
    }
    return kCodecFail;
  }
  // Listing: `index` counts the entries of every registration function in table order.
  uint32_t remaining = index;
  for (CodecRegistration reg : all) {
    for (uint32_t local = 0;; ++local) {
      if (remaining == 0) {
        uint32_t result = reg(selector, local, name, description, caps, caps2, nullptr, 0, 0);
        if (result != kCodecFail) return result;
        break;
      }
      if (reg(selector, local, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0) == kCodecFail) break;
      --remaining;
    }
  }
  return kCodecFail;
}

extern "C" MV_EXPORT uint32_t instCodec(uint32_t selector, uint32_t index, char* name, char* description,
                                        uint32_t* caps, uint32_t* caps2, MvCodec** out, uint32_t fourcc,
                                        uint32_t flags) {
  return mvInstCodec(selector, index, name, description, caps, caps2, out, fourcc, flags);
}

extern "C" MV_EXPORT uint32_t codecInfo(uint32_t mode, uint32_t index, char* name, char* description, uint32_t* caps,
                                        uint32_t* caps2) {
  return mvInstCodec(mode, index, name, description, caps, caps2, nullptr, 0, 0);
}
