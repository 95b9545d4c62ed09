// libFuzzer harness: arbitrary bytes as RLE8 and RLE4 bitmaps over a destination of exactly the picture.
// The first two bytes choose the picture size; the rest is the coded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixconv/pixconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  uint8_t palette[1024];
  for (int i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> code(data + 2, data + size);  // its own allocation: reads past it are caught
  std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 4);
  ccnvt_rle8_rgba32(dst.data(), w * 4, code.data(), code.size(), w, h, palette);
  ccnvt_rle4_rgba32(dst.data(), w * 4, code.data(), code.size(), w, h, palette);
  return 0;
}
