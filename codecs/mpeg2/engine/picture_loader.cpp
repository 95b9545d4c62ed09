/*
 * Splits packed U Y V Y pictures into separate Y, Cb and Cr planes, in a 4:2:2 and a 4:2:0 form,
 * and extends the planes to the macroblock grid. The split has to run before the matching pad,
 * because padding repeats samples already stored in the planes. Strides and plane sizes for
 * padding come from the coding state, which must therefore be filled in first. Nothing is
 * allocated here: the caller's planes must hold stride times rows bytes.
 */
#include "codecs/mpeg2/engine/picture_loader.h"

#include <cstring>

#include "platform/pixconv/split.h"

namespace mv::mpeg2 {

int32_t UyvyToPlanar422(const uint8_t* uyvy, int32_t lineBytes, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                        int32_t lines, int32_t lumaStride, int32_t chromaStride) {
  PixconvPlanes planes{{y, cb, cr}, {lumaStride, chromaStride, chromaStride}};
  cycbcr_uyvy_to_planar(planes, PixconvChroma::k422, uyvy, width, lines, lineBytes);
  // With lumaStride 720 and chromaStride 384 the tail is 24, so columns 360 to 383 of each chroma
  // row become 128, the neutral chroma value. A chroma stride of exactly half the luma stride
  // leaves nothing to fill.
  const int32_t tail = chromaStride - lumaStride / 2;
  if (tail > 0) {
    for (int32_t row = 0; row < lines; ++row) {
      std::memset(cb + static_cast<ptrdiff_t>(row) * chromaStride + lumaStride / 2, 128, static_cast<size_t>(tail));
      std::memset(cr + static_cast<ptrdiff_t>(row) * chromaStride + lumaStride / 2, 128, static_cast<size_t>(tail));
    }
  }
  return (lines * lumaStride * 3 / 2) & ~1;
}

// Width and height must be at least 1, since the last column and last row serve as sources. Chroma
// has as many picture rows as luma here, so one height serves all three planes.
void PadPlanesToGrid422(MpgCodingState* s, uint8_t* const planes[3], int32_t width, int32_t height) {
  const int32_t chromaWidth = (width + 1) / 2;
  const int32_t columns[3] = {width, chromaWidth, chromaWidth};
  const int32_t gridColumns[3] = {s->lumaStride, s->lumaStride / 2, s->lumaStride / 2};
  const int32_t strides[3] = {s->lumaStride, s->chromaStride, s->chromaStride};
  const int32_t rows[3] = {s->lumaRows, s->chromaRows, s->chromaRows};
  for (int p = 0; p < 3; ++p) {
    uint8_t* plane = planes[p];
    const int32_t stride = strides[p];
    if (columns[p] < gridColumns[p]) {
      for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
        std::memset(row + columns[p], row[columns[p] - 1], static_cast<size_t>(gridColumns[p] - columns[p]));
      }
    }
    // Rows are repeated after columns so that the copied last row is already widened and the
    // corner gets filled too. For height 1080 and lumaRows 1088, rows 1080 to 1087 copy row 1079.
    for (int32_t r = height; r < rows[p]; ++r) {
      std::memcpy(plane + static_cast<ptrdiff_t>(r) * stride, plane + static_cast<ptrdiff_t>(height - 1) * stride,
                  static_cast<size_t>(stride));
    }
  }
}

}  // namespace mv::mpeg2

namespace mv::mpeg2 {

void UyvyToPlanar420(const uint8_t* uyvy, int32_t lineBytes, uint8_t* const planes[3], int32_t width, int32_t height,
                     int32_t lumaStride, int32_t chromaStride) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* line = uyvy + static_cast<ptrdiff_t>(y) * lineBytes;
    uint8_t* luma = planes[0] + static_cast<ptrdiff_t>(y) * lumaStride;
    for (int32_t x = 0; x < width; ++x) luma[x] = line[2 * x + 1];
    // Chroma rows are produced on even lines only; an odd line contributes as the partner of the
    // line above it.
    if (y & 1) continue;
    const uint8_t* next = y + 1 < height ? line + lineBytes : line;
    uint8_t* cb = planes[1] + static_cast<ptrdiff_t>(y / 2) * chromaStride;
    uint8_t* cr = planes[2] + static_cast<ptrdiff_t>(y / 2) * chromaStride;
    for (int32_t i = 0; i < width / 2; ++i) {
      // The added 1 rounds halves up: 100 and 103 give 102. A last line paired with itself keeps
      // its values.
      cb[i] = static_cast<uint8_t>((line[4 * i] + next[4 * i] + 1) >> 1);
      cr[i] = static_cast<uint8_t>((line[4 * i + 2] + next[4 * i + 2] + 1) >> 1);
    }
  }
}

void PadPlanesToGrid420(MpgCodingState* s, uint8_t* const planes[3], int32_t width, int32_t height) {
  const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const int32_t columns[3] = {width, chromaWidth, chromaWidth};
  const int32_t lines[3] = {height, chromaHeight, chromaHeight};
  const int32_t gridColumns[3] = {s->lumaStride, s->lumaStride / 2, s->lumaStride / 2};
  const int32_t strides[3] = {s->lumaStride, s->chromaStride, s->chromaStride};
  const int32_t rows[3] = {s->lumaRows, s->chromaRows, s->chromaRows};
  for (int p = 0; p < 3; ++p) {
    uint8_t* plane = planes[p];
    const int32_t stride = strides[p];
    if (columns[p] < gridColumns[p]) {
      for (int32_t r = 0; r < lines[p]; ++r) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
        std::memset(row + columns[p], row[columns[p] - 1], static_cast<size_t>(gridColumns[p] - columns[p]));
      }
    }
    // Each plane uses its own line count: a 4:2:0 picture of height 1080 has 540 chroma lines, so
    // chroma row 539 is the one repeated.
    for (int32_t r = lines[p]; r < rows[p]; ++r) {
      std::memcpy(plane + static_cast<ptrdiff_t>(r) * stride, plane + static_cast<ptrdiff_t>(lines[p] - 1) * stride,
                  static_cast<size_t>(stride));
    }
  }
}

}  // namespace mv::mpeg2
