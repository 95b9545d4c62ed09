// libFuzzer harness: arbitrary bytes as a ".lut" table or a ".fccp" parameter file (the first byte picks
// which, and the LUT flags word of the parameter curve), read into a LUT record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "colour/lut/lut_text_reader.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool quiet = [] {
    mvLogSetCapture([](void*, uint32_t, const char*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  const uint8_t pick = data[0];
  const lut::TextKind kind = (pick & 1) ? lut::TextKind::kParameters : lut::TextKind::kTable;
  static const uint32_t kFlags[] = {0, 1, 16, 0x1000, 0x2000, 0x3000, 0x10010, 0x20010};
  std::vector<uint32_t> table(3 * 1024, 0xA5A5A5A5u);
  lut::ReadLutText(reinterpret_cast<const char*>(data + 1), size - 1, kind, table.data(), kFlags[(pick >> 1) & 7]);
  return 0;
}
