// The test double of the Canon RAW SDK (libCrmSdk.so, built for tests only): the Crm* entry points with the
// contract the codec relies on. A test frame's header block carries "CRTF", width and height; its image
// data is the 16-bit R, G, B, A picture, which the image calls hand back in the (bits, components, pitch,
// format) asked. It records what it was given and fails any call on request; the test reaches that state
// through crmDoubleControl.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

struct CrmDoubleControl {
  // Answers.
  uint32_t cuda_gpus = 0, opencl_gpus = 0;
  char fail_call[64] = {};  // the entry point to fail ("CrmGetImage" ...), empty for none
  uint32_t fail_status = 0;
  char fail_text[128] = {};
  bool throw_in_initialise = false;
  int initialise_delay_ms = 0;
  // What it received.
  std::atomic<int> initialised{0}, terminated{0}, live_sdk{0};  // live_sdk: initialised minus terminated
  std::atomic<int> overlapping{0};  // an initialise or terminate ran while another did
  int refs_created = 0, refs_released = 0, allocations_live = 0;
  int enqueued = 0, dequeued = 0, got = 0;
  uint32_t size_class = 0, device_kind = 0, process_parameter = 0, device_word = 0;
  char lut_folder[512] = {};
  int lut_absolute = -1, lut_calls = 0;
  uint32_t header_lengths[3] = {};
  uint8_t header_first[3][8] = {};
  int header_packs = 0;
  uint32_t bits = 0, components = 0, pitch = 0, format = 0;  // of the last image call
  uint32_t decode_quality = 0, colour_temperature = 0;
};

extern "C" CrmDoubleControl* crmDoubleControl();
typedef CrmDoubleControl* (*crmDoubleControl_t)();
extern "C" void crmDoubleReset();
typedef void (*crmDoubleReset_t)();

// A test frame: big-endian lengths, a 12-byte header ("CRTF", width, height little-endian), a 4-byte second
// block, then the picture.
constexpr uint32_t kCrmFrameMagic = 0x46545243u;  // "CRTF" in memory
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
inline std::vector<uint8_t> CanonTestFrame(uint32_t width, uint32_t height, const uint16_t* rgba) {
  const size_t picture = size_t(width) * height * 8;
  std::vector<uint8_t> f(4 + 12 + 4 + 4 + picture);
  PutBe32(f.data(), 12);
  const uint32_t head[3] = {kCrmFrameMagic, width, height};
  std::memcpy(f.data() + 4, head, 12);
  PutBe32(f.data() + 16, 4);
  std::memcpy(f.data() + 20, "SCND", 4);
  if (rgba) std::memcpy(f.data() + 24, rgba, picture);
  return f;
}
