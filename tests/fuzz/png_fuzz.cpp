// libFuzzer harness: arbitrary bytes as a PNG file decoded into a host frame (the PNG codec's decode step),
// into a destination of a size the first byte chooses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/intra/png/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  std::vector<uint8_t> pixels(static_cast<size_t>(data[0]) * 64);
  DFRAME dst{};
  dst.record_size = sizeof dst;
  dst.buffer = pixels.data();
  dst.buffer_size = static_cast<uint32_t>(pixels.size());
  DecodePngIntoFrame(file.data(), file.size(), &dst);
  return 0;
}
