// The test double of the Sony RAW development library (libSonyRawDevKQ.so, built for tests only): it keeps
// the library's contract as the codec relies on it and "develops" test frames, which carry a small header
// and the 16-bit R, G, B, A picture the double hands back. It records what it was given and fails any call
// on request, with an error text; the test reaches that state through sonyDoubleControl.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sonyraw/sonyraw_api.h"

// Steps that can be made to fail.
enum SonyDoubleStep : int {
  kSonyFailNone = 0,
  kSonyFailBitstreamType = 2,
  kSonyFailCapability = 3,
  kSonyFailInitialise = 4,
  kSonyFailDescription = 5,  // the second initialise call
  kSonyFailConvert = 6,
};

struct SonyDoubleControl {
  // Answers.
  uint32_t replace_bitstream_type = 0;  // non-zero: getBitstreamType answers it
  uint8_t capabilities[16] = {};        // per device, in the order first asked: bit 0 kind 1, bit 1 kind 2
  int fail_step = kSonyFailNone;
  int fail_status = 0;
  char fail_text[128] = {};
  bool throw_in_close = false;
  uint32_t description_width = 0, description_height = 0;  // non-zero: described in place of the settings'
  // What it received.
  int created = 0, destroyed = 0, initialised = 0, converted = 0, closed = 0;
  uint32_t type_offered = 0;  // the codec's bitstream type before the query
  SonyRawSettings settings;   // the last settings record
  void* devices[16] = {};
  int device_count = 0;
  int capability_queries = 0;
};

extern "C" SonyDoubleControl* sonyDoubleControl();
typedef SonyDoubleControl* (*sonyDoubleControl_t)();

// A test frame: "SRTF", width, height, 4 reserved bytes, then width x height pixels of 16-bit R, G, B, A.
constexpr uint32_t kSonyFrameMagic = 0x46545253u;  // "SRTF" in memory
constexpr size_t kSonyFrameHeader = 16;
inline std::vector<uint8_t> SonyTestFrame(uint32_t width, uint32_t height, const uint16_t* rgba) {
  std::vector<uint8_t> f(kSonyFrameHeader + size_t(width) * height * 8);
  const uint32_t head[4] = {kSonyFrameMagic, width, height, 0};
  std::memcpy(f.data(), head, sizeof head);
  if (rgba) std::memcpy(f.data() + kSonyFrameHeader, rgba, size_t(width) * height * 8);
  return f;
}
