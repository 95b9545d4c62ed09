/*
 * Resizes whole pictures through libswscale, with a format change on the way in the general scaler
 * and the same format on both sides in the two resizers. Each call checks its arguments, compares
 * them with the key of the context the object holds, rebuilds that context on a mismatch, and then
 * passes the picture as a single slice. Context and key change together across calls, which is why
 * an object cannot be shared between threads without locking.
 */
#include "platform/pixconv/swscale/scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/pixconv/pixconv.h"

namespace {

AVPixelFormat ToAv(PixconvPictureFormat f) {
  switch (f) {
    case PixconvPictureFormat::kUyvy: return AV_PIX_FMT_UYVY422;
    case PixconvPictureFormat::kYuy2: return AV_PIX_FMT_YUYV422;
    case PixconvPictureFormat::kPlanar422: return AV_PIX_FMT_YUV422P;
    case PixconvPictureFormat::kPlanar420: return AV_PIX_FMT_YUV420P;
    case PixconvPictureFormat::kPlanar411: return AV_PIX_FMT_YUV411P;
    case PixconvPictureFormat::kBgra: return AV_PIX_FMT_BGRA;
  }
  return AV_PIX_FMT_NONE;
}

bool Planar(PixconvPictureFormat f) {
  return f == PixconvPictureFormat::kPlanar422 || f == PixconvPictureFormat::kPlanar420 ||
         f == PixconvPictureFormat::kPlanar411;
}

// Strides must cover a full row, so negative (bottom-up) strides are refused too. Chroma widths
// round up: at width 5, 4:2:0 needs 5 luma bytes and 3 per chroma row, 4:1:1 needs 2. Planes 1 and
// 2 are looked at for planar formats only.
bool Valid(const PixconvPicture& p) {
  if (p.width <= 0 || p.height <= 0 || !p.plane[0]) return false;
  const int bytes = p.format == PixconvPictureFormat::kBgra ? 4 : Planar(p.format) ? 1 : 2;
  if (p.stride[0] < p.width * bytes) return false;
  if (Planar(p.format)) {
    const int cw = p.format == PixconvPictureFormat::kPlanar411 ? (p.width + 3) / 4 : (p.width + 1) / 2;
    for (int i = 1; i < 3; ++i)
      if (!p.plane[i] || p.stride[i] < cw) return false;
  }
  return true;
}

}  // namespace

int PixconvScaleFilter() { return SWS_BICUBIC; }

// sws_freeContext accepts null, so an object that never scaled anything can be destroyed as well.
PixconvScaler::~PixconvScaler() { sws_freeContext(ctx_); }

// The matrix is part of the key because the coefficients are set only when a context is built;
// without it, a call with another matrix would keep the old colours.
int PixconvScaler::Scale(const PixconvPicture& src, const PixconvPicture& dst, uint32_t matrix) {
  if (!Valid(src) || !Valid(dst)) return -1;
  const int key[7] = {int(src.format), src.width, src.height, int(dst.format), dst.width, dst.height, int(matrix)};
  // A null context forces a build whatever the key says. This matters after a failed build, when
  // key_ still describes the context that was freed.
  bool same = ctx_ != nullptr;
  for (int i = 0; i < 7 && same; ++i) same = key_[i] == key[i];
  if (!same) {
    sws_freeContext(ctx_);
    ctx_ = sws_getContext(src.width, src.height, ToAv(src.format), dst.width, dst.height, ToAv(dst.format),
                          PixconvScaleFilter() | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!ctx_) return -1;
    // Recorded only once the context exists, so the key describes a live context whenever ctx_ is
    // set.
    for (int i = 0; i < 7; ++i) key_[i] = key[i];
    const int* coeffs = sws_getCoefficients((matrix & kMatrixBT709) ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // BGRA is taken as full range (0..255) and the Y'CbCr formats as video range (luma 16..235).
    const int src_full = src.format == PixconvPictureFormat::kBgra ? 1 : 0;
    const int dst_full = dst.format == PixconvPictureFormat::kBgra ? 1 : 0;
    // Brightness 0 and contrast and saturation 1 << 16, which is 1.0 in 16.16 fixed point, leave
    // the picture's levels unadjusted.
    sws_setColorspaceDetails(ctx_, coeffs, src_full, coeffs, dst_full, 0, 1 << 16, 1 << 16);
  }
  const uint8_t* const in[4] = {src.plane[0], src.plane[1], src.plane[2], nullptr};
  const int in_stride[4] = {src.stride[0], src.stride[1], src.stride[2], 0};
  uint8_t* const out[4] = {dst.plane[0], dst.plane[1], dst.plane[2], nullptr};
  const int out_stride[4] = {dst.stride[0], dst.stride[1], dst.stride[2], 0};
  // sws_scale returns the number of rows it wrote; an error code or a short count becomes -1.
  return sws_scale(ctx_, in, in_stride, 0, src.height, out, out_stride) == dst.height ? 0 : -1;
}

int PixconvRgbResizer::Flags() { return SWS_FAST_BILINEAR; }

PixconvRgbResizer::~PixconvRgbResizer() { sws_freeContext(ctx_); }

// Both sides are BGRA, so the four sizes are the whole key and no colour matrix is set. Strides
// may change from call to call without a rebuild, since they go to sws_scale directly.
int PixconvRgbResizer::Resize(uint8_t* dst, int dst_stride, int dst_width, int dst_height, const uint8_t* src,
                              int src_stride, int src_width, int src_height) {
  if (!dst || !src || dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0) return -1;
  if (dst_stride < dst_width * 4 || src_stride < src_width * 4) return -1;
  const int key[4] = {src_width, src_height, dst_width, dst_height};
  bool same = ctx_ != nullptr;
  for (int i = 0; i < 4 && same; ++i) same = key_[i] == key[i];
  if (!same) {
    sws_freeContext(ctx_);
    ctx_ = sws_getContext(src_width, src_height, AV_PIX_FMT_BGRA, dst_width, dst_height, AV_PIX_FMT_BGRA, Flags(),
                          nullptr, nullptr, nullptr);
    if (!ctx_) return -1;
    for (int i = 0; i < 4; ++i) key_[i] = key[i];
  }
  const uint8_t* const in[4] = {src, nullptr, nullptr, nullptr};
  const int in_stride[4] = {src_stride, 0, 0, 0};
  uint8_t* const out[4] = {dst, nullptr, nullptr, nullptr};
  const int out_stride[4] = {dst_stride, 0, 0, 0};
  return sws_scale(ctx_, in, in_stride, 0, src_height, out, out_stride) == dst_height ? 0 : -1;
}

PixconvYuv422Resizer::~PixconvYuv422Resizer() { sws_freeContext(ctx_); }

int PixconvYuv422Resizer::Resize(uint8_t* dst, int dst_stride, int dst_width, int dst_height, const uint8_t* src,
                                 int src_stride, int src_width, int src_height) {
  if (!dst || !src || dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0) return -1;
  // Rows are counted in whole pairs of 4 bytes: width 5 takes 3 pairs, 12 bytes rather than 10.
  // The 64-bit sum cannot overflow even at the largest int width.
  const int64_t dst_row = (static_cast<int64_t>(dst_width) + 1) / 2 * 4;
  const int64_t src_row = (static_cast<int64_t>(src_width) + 1) / 2 * 4;
  if (dst_stride < dst_row || src_stride < src_row) return -1;
  const int key[4] = {src_width, src_height, dst_width, dst_height};
  bool same = ctx_ != nullptr;
  for (int i = 0; i < 4 && same; ++i) same = key_[i] == key[i];
  if (!same) {
    sws_freeContext(ctx_);
    // The byte order is fixed at construction, so it need not be in the key.
    const AVPixelFormat format = yuy2_order_ ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422;
    ctx_ = sws_getContext(src_width, src_height, format, dst_width, dst_height, format, SWS_FAST_BILINEAR, nullptr,
                          nullptr, nullptr);
    if (!ctx_) return -1;
    for (int i = 0; i < 4; ++i) key_[i] = key[i];
  }
  const uint8_t* const in[4] = {src, nullptr, nullptr, nullptr};
  const int in_stride[4] = {src_stride, 0, 0, 0};
  uint8_t* const out[4] = {dst, nullptr, nullptr, nullptr};
  const int out_stride[4] = {dst_stride, 0, 0, 0};
  return sws_scale(ctx_, in, in_stride, 0, src_height, out, out_stride) == dst_height ? 0 : -1;
}
