// The codec factory: one ordered table of registration functions.
#define MIROVANE_BUILDING_LIBRARY
#include "mirovane/mirovane.h"

extern "C" MV_EXPORT uint32_t instCodec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, MvCodec** out,
                                        uint32_t, uint32_t) {
  if (out) *out = nullptr;
  return 0xFFFFFFFFu;
}

extern "C" MV_EXPORT uint32_t codecInfo(uint32_t mode, uint32_t index, char* name, char* description, uint32_t* caps,
                                        uint32_t* caps2) {
  return instCodec(mode, index, name, description, caps, caps2, nullptr, 0, 0);
}
