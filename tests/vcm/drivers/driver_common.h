// What the test drivers share: the entry point's export, their information record, message counts.
#pragma once
#include <cstring>

#include "platform/vcm/vcm.h"

#define VCM_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

// Counts a driver keeps of the messages it got (tests read them through the driver's vcm_driver_stats).
struct VcmDriverStats {
  int loads, opens, closes, frees;
  int get_info, compress_queries, get_formats, compress_begin, compress_end, compress_calls;
  int decompress_queries, decompress_begin, decompress_end, decompress_calls;
  int key_rate_asks, quality_asks;
  uint32_t last_compress_flags, last_decompress_flags;
  int last_had_previous;
  uint32_t last_quality;
  int32_t last_frame_number;
  int foreign_opens;  // opens asked for another handler than the driver's own
};

inline void VcmWidenForDriver(const char* text, char16_t* field, size_t capacity) {
  size_t n = 0;
  for (; text[n] && n + 1 < capacity; ++n) field[n] = char16_t(uint8_t(text[n]));
  field[n] = 0;
}

inline intptr_t FillDriverInfo(intptr_t param1, intptr_t param2, uint32_t handler, uint32_t flags, const char* name,
                               const char* description) {
  auto* info = reinterpret_cast<VcmIcInfo*>(param1);
  if (!info || uint64_t(param2) < sizeof(VcmIcInfo)) return 0;
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  info->type = kIcTypeVideo;
  info->handler = handler;
  info->flags = flags;
  info->version = 0x00010002;
  info->version_icm = 0x0104;
  VcmWidenForDriver(name, info->name, 16);
  VcmWidenForDriver(description, info->description, 128);
  return sizeof *info;
}
