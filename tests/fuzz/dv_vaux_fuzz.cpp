// libFuzzer harness: arbitrary bytes as a DV frame whose VAUX blocks are read (whole-frame reader, every
// layout, a maximum the first byte picks), and as a video-block source rebuilt into whole DIF sequences
// (the sized rebuild behind kqDvHdInsertDIFBlocks), whose VAUX blocks are then read too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/intra/dv/dif.h"

namespace {

constexpr uint32_t kFourccs[8] = {0x64766835, 0x64766836, 0x64766870, 0x64766871,
                                  0x6476356E, 0x64763570, 0x64766320, 0x64766370};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (setenv("MIROVANE_LOG", "off", 1), true);
  (void)quiet;
  if (size < 2) return 0;
  const uint32_t fourcc = kFourccs[data[0] & 7];
  const uint32_t maximum = uint32_t(data[1]) * 33;
  std::vector<uint8_t> source(data + 2, data + size);
  DVDifLayout layout;
  InitDVDifLayout(&layout, fourcc);
  std::vector<uint8_t> out(maximum);
  ReadAncFromVAUXSized(&layout, source.data(), source.size(), maximum, out.data());
  const DvRebuildGeometry g = DvRebuildGeometryFor(fourcc);
  std::vector<uint8_t> rebuilt(size_t(g.frame_bytes()) - (data[0] & 0x80 ? 1 : 0));
  const uint64_t n = DvInsertDifBlocks(rebuilt.data(), rebuilt.size(), source.data(), source.size(), fourcc);
  if (n) ReadAncFromVAUXSized(&layout, rebuilt.data(), rebuilt.size(), maximum, out.data());
  return 0;
}
