/*
 * Fills a plane's padding in place, columns first and then rows, so that the rows below copy an
 * already widened row and the corner gets the picture's last sample.
 */
#include "platform/pixconv/edge_pad.h"

#include <cstring>

int PixconvRepeatEdges(uint8_t* plane, ptrdiff_t stride, int w, int h, int pw, int ph, int bytes) {
  if (!plane || w <= 0 || h <= 0 || bytes <= 0 || pw < 0 || ph < 0 || stride < ptrdiff_t(pw) * bytes) return -1;
  if (w > pw) w = pw;
  if (h > ph) h = ph;
  // Reached only when pw or ph is 0, since w and h arrived positive.
  if (w == 0 || h == 0) return 0;  // an empty area
  const size_t sample = size_t(bytes);
  if (w < pw)
    for (int y = 0; y < h; ++y) {
      uint8_t* row = plane + ptrdiff_t(y) * stride;
      const uint8_t* last = row + size_t(w - 1) * sample;
      if (sample == 1) {
        std::memset(row + w, *last, size_t(pw - w));
      } else {
        for (int x = w; x < pw; ++x) std::memcpy(row + size_t(x) * sample, last, sample);
      }
    }
  const uint8_t* last_row = plane + ptrdiff_t(h - 1) * stride;
  for (int y = h; y < ph; ++y) std::memcpy(plane + ptrdiff_t(y) * stride, last_row, size_t(pw) * sample);
  return 0;
}
