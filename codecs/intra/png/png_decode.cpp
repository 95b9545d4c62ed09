#include "codecs/intra/png/png_decode.h"

#include <lodepng.h>

#include <cstdlib>

#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/pixconv/pixconv.h"

uint32_t DecodePngIntoFrame(const uint8_t* data, size_t size, DFRAME* dst) {
  unsigned char* pixels = nullptr;
  unsigned w = 0, h = 0;
  unsigned error = lodepng_decode32(&pixels, &w, &h, data, size);
  if (error == 0) {
    // The picture's own size, never the codec's: the decoded buffer holds exactly w x h pixels.
    const uint64_t bytes = uint64_t{w} * h * 4;
    if (bytes == 0 || !uncompressed::EnsureCapacity(dst, bytes, false, "codecUPNG", __LINE__)) {
      error = 0xFFFFFFFFu;
    } else {
      argb2abgr(dst->buffer, pixels, uint64_t{w} * h);  // R G B A to B G R A
      dst->data_length = static_cast<uint32_t>(bytes);
    }
  }
  std::free(pixels);
  return error;
}
