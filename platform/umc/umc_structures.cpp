/*
 * Works out how a picture lies in memory. Place sets the pitches and plane pointers, then accepts
 * the buffer only if Bytes, computed from those same fields, fits into it; both rely on the same
 * chroma and packed-row helpers, so layout and size agree. The rest maps interlace codes and picks
 * a starting thread count.
 */
#include "platform/umc/umc_structures.h"

#include "platform/os_system.h"

namespace UMC {

namespace {

bool PlanarFormat(ColorFormat f) { return f == YUV420 || f == YUV422 || f == YUV411; }

int32_t ChromaWidth(ColorFormat f, int32_t w) { return f == YUV411 ? (w + 3) / 4 : (w + 1) / 2; }
int32_t ChromaHeight(ColorFormat f, int32_t h) { return f == YUV420 ? (h + 1) / 2 : h; }

// Bytes of one packed row of w pixels.
size_t PackedRowBytes(ColorFormat f, int32_t w) {
  // Whole blocks of 48 pixels in 128 bytes: a width of 1280 rounds up to 27 blocks, 3456 bytes.
  if (f == V210) return size_t((w + 47) / 48) * 128;
  return size_t(w) * (f == RGB32 ? 4 : f == RGB24 ? 3 : 2);
}

}  // namespace

bool VideoData::Place(uint8_t* buffer, size_t bytes, int32_t w, int32_t h, ColorFormat format, int32_t row_pitch) {
  width = w;
  height = h;
  color_format = format;
  plane[0] = plane[1] = plane[2] = nullptr;
  pitch[0] = pitch[1] = pitch[2] = 0;
  if (!buffer || w <= 0 || h <= 0) return false;
  if (PlanarFormat(format)) {
    pitch[0] = row_pitch > 0 ? row_pitch : w;
    // Taken from the luma pitch, not the width, so row padding carries over to chroma: a 4:2:0
    // pitch of 736 gives 368.
    pitch[1] = pitch[2] = ChromaWidth(format, pitch[0]);
    plane[0] = buffer;
    plane[1] = buffer + size_t(pitch[0]) * h;
    plane[2] = plane[1] + size_t(pitch[1]) * ChromaHeight(format, h);
  } else {
    const size_t row = PackedRowBytes(format, w);
    if (row > 0x7FFFFFFF) return false;
    pitch[0] = row_pitch > 0 ? row_pitch : int32_t(row);
    if (size_t(pitch[0]) < row) return false;
    plane[0] = buffer;
  }
  return Bytes() <= bytes;
}

size_t VideoData::Bytes() const {
  if (PlanarFormat(color_format))
    return size_t(pitch[0]) * height + 2 * size_t(pitch[1]) * ChromaHeight(color_format, height);
  // The last row needs only its pixels.
  const size_t row = PackedRowBytes(color_format, width);
  return height > 0 ? size_t(pitch[0]) * (height - 1) + row : 0;
}

IppThreading::IppThreading() : threads_(static_cast<int32_t>(kqOSGetNumCpu(0))) {
  if (threads_ < 1) threads_ = 1;
}

PictureStructure PictureStructureOf(int32_t interlace_type) {
  return interlace_type == 2 ? PS_TOP_FIELD_FIRST : interlace_type == 3 ? PS_BOTTOM_FIELD_FIRST : PS_PROGRESSIVE;
}

}  // namespace UMC
