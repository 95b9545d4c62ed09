// libFuzzer harness: arbitrary bytes as a compressed frame through the JPEG library layer's decode (the
// JPEG codec's decompress step). The first byte picks the layout (one image, two consecutive fields,
// Motion JPEG A, Motion JPEG B), the host format and the field order; the second and third the
// destination's width and height (up to 255 x 510), into a frame of exactly that size that cannot grow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/jpeg/kqjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const uint32_t kLayouts[4] = {kKqJpegLayoutSingle, kKqJpegLayoutFields, kKqJpegLayoutMjpa,
                                       kKqJpegLayoutMjpb};
  uint32_t flags = kLayouts[data[0] & 3];
  if (data[0] & 4) flags |= kKqJpegHostYCbCr422;
  if (data[0] & 8) flags |= kKqJpegBottomFirst;
  const int width = 1 + data[1], height = 2 + 2 * data[2];
  std::vector<uint8_t> frame(data + 3, data + size);
  DFRAME src{};
  src.record_size = sizeof src;
  src.buffer = frame.data();
  src.buffer_size = static_cast<uint32_t>(frame.size());
  src.data_length = src.buffer_size;
  const size_t row = (flags & kKqJpegHostYCbCr422) ? size_t((width + 1) / 2) * 4 : size_t(width) * 4;
  std::vector<uint8_t> pixels(row * height);
  DFRAME dst{};
  dst.record_size = sizeof dst;
  dst.buffer = pixels.data();
  dst.buffer_size = static_cast<uint32_t>(pixels.size());
  KQJPEG_Decode(&src, &dst, flags, 0, width, height);
  return 0;
}
