// Decoders' 8-bit planar pictures into host rows: a kernel call a row, reading the planes where they are.
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

namespace {

// Strides must be positive and cover a row here, so bottom-up pictures are refused. Chroma rows
// need (w + 1) / 2 bytes, and layouts other than 4:2:2 and 4:2:0 are turned away because ForRows
// treats whatever is not 4:2:0 as having a chroma row for each line.
bool Usable(const uint8_t* dst, int64_t dst_stride, int64_t row_bytes, const PixconvConstPlanes& s,
            PixconvChroma chroma, int w, int h) {
  if (!dst || w <= 0 || h <= 0 || dst_stride < row_bytes) return false;
  if (chroma != PixconvChroma::k422 && chroma != PixconvChroma::k420) return false;
  for (int p = 0; p < 3; ++p)
    if (!s.plane[p] || s.stride[p] < (p == 0 ? w : (w + 1) / 2)) return false;
  return true;
}

template <class RowFn>
void ForRows(const PixconvConstPlanes& s, PixconvChroma chroma, int h, RowFn row) {
  const int shift = chroma == PixconvChroma::k420 ? 1 : 0;
  for (int y = 0; y < h; ++y) {
    const int c = y >> shift;
    row(y, s.plane[0] + int64_t(s.stride[0]) * y, s.plane[1] + int64_t(s.stride[1]) * c,
        s.plane[2] + int64_t(s.stride[2]) * c);
  }
}

}  // namespace

int cycbcr_planar8_to_bgra(uint8_t* dst, int64_t dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                           int h, uint32_t matrix) {
  if (!Usable(dst, dst_stride, int64_t(w) * 4, src, chroma, w, h)) return -1;
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  // The kernel table and the matrix terms are the same for the whole picture, so they are fetched
  // once, outside the line loop.
  const pixconv::YuvToRgb16 m = pixconv::MakeYuvToRgb16(matrix);
  ForRows(src, chroma, h, [&](int y, const uint8_t* py, const uint8_t* pu, const uint8_t* pv) {
    k.planar_to_bgra(dst + dst_stride * y, py, pu, pv, w, m);
  });
  return 0;
}

int cycbcr_planar8_full_to_uyvy(uint8_t* dst, int64_t dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma,
                                int w, int h) {
  const int64_t row_bytes = PixconvRowBytes422_8(w);
  if (!Usable(dst, dst_stride, row_bytes, src, chroma, w, h)) return -1;
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  ForRows(src, chroma, h, [&](int y, const uint8_t* py, const uint8_t* pu, const uint8_t* pv) {
    uint8_t* row = dst + dst_stride * y;
    k.planar_to_uyvy(row, py, pu, pv, w);  // an odd last pixel's second luma is 0: 16 once mapped
    // Packing must come first, since the range mapping works in place on the row just written. Its
    // count is half the row's bytes.
    k.full_to_video422(row, row, static_cast<size_t>(row_bytes / 2));
  });
  return 0;
}

// Rewrites the caller's rows in place, so a second call would map samples that are already mapped.
// Bytes between row_bytes and the stride are not part of the count passed.
int cycbcr_uyvy_full_to_video(uint8_t* rows, int64_t stride, int w, int h) {
  const int64_t row_bytes = PixconvRowBytes422_8(w);
  if (!rows || w <= 0 || h <= 0 || stride < row_bytes) return -1;
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  for (int y = 0; y < h; ++y)
    k.full_to_video422(rows + stride * y, rows + stride * y, static_cast<size_t>(row_bytes / 2));
  return 0;
}
