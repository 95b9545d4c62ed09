// The 8-bit / 10-bit 4:2:2 repacks of the transcoder and the pair table behind cycbcr_can_transcode and
// cycbcr_transcode: every pair of uncompressed formats this room converts directly.
#include <cstdint>

#include "platform/kq_types.h"
#include "platform/pixconv/pixconv.h"

namespace {

// The frame routines read a whole source row into scratch before they write its destination row, so a
// repack can run over one buffer when its rows are visited in the right order: a widening repack
// (destination rows longer) from the bottom row up, a narrowing one from the top down.
bool Overlap(const uint8_t* a, int64_t a_bytes, const uint8_t* b, int64_t b_bytes) {
  return a < b + b_bytes && b < a + a_bytes;
}

}  // namespace

int ccnvt_2vuy_v210(uint8_t* dst, const uint8_t* src, int w, int h, int dst_row_bytes) {
  if (!dst || !src || w <= 0 || h <= 0) return -1;
  const int64_t src_row = PixconvRowBytes422_8(w);
  if (dst_row_bytes < PixconvV210Pitch(w) || src_row > INT32_MAX) return -1;
  const int ss = static_cast<int>(src_row);
  if (!Overlap(dst, int64_t{dst_row_bytes} * h, src, src_row * h))
    return cycbcr_uyvy_to_012v(dst, src, w, h, dst_row_bytes, ss);
  if (dst != src) return -1;  // a shifted overlap cannot be repacked safely in either order
  const int64_t last = h - 1;
  return cycbcr_uyvy_to_012v(dst + last * dst_row_bytes, src + last * src_row, w, h, -dst_row_bytes, -ss);
}

int ccnvt_v210_2vuy(uint8_t* dst, const uint8_t* src, int w, int h, int src_row_bytes) {
  if (!dst || !src || w <= 0 || h <= 0) return -1;
  const int64_t dst_row = PixconvRowBytes422_8(w);
  if (src_row_bytes < PixconvV210Pitch(w) || dst_row > INT32_MAX) return -1;
  if (Overlap(dst, dst_row * h, src, int64_t{src_row_bytes} * h) && dst != src) return -1;
  return cycbcr_012v_to_uyvy(dst, src, w, h, static_cast<int>(dst_row), src_row_bytes);
}

namespace {

// The uncompressed formats of the pair table, by layout. Codes as 32-bit values: the pixel codes in
// memory order ('UYVY' = 0x59565955), the QuickTime names read from the most significant byte ('2vuy').
enum class Layout { kNone, kUyvy, kYuy2, kYvyu, kV210, kI420, kYv12, kRgb32 };

Layout LayoutOf(uint32_t fourcc) {
  switch (fourcc) {
    case 0x59565955u:  // UYVY
    case 0x32767579u:  // '2vuy' (Cb Y0 Cr Y1, as UYVY)
    case 0x43594448u:  // HDYC (UYVY with BT.709 content)
      return Layout::kUyvy;
    case 0x32595559u:  // YUY2
    case 0x56595559u:  // YUYV
      return Layout::kYuy2;
    case 0x55595659u:  // YVYU
      return Layout::kYvyu;
    case 0x76323130u:  // 'v210'
    case 0x30313276u:  // v210 in memory order
      return Layout::kV210;
    case 0x30323449u:  // I420
    case 0x56555949u:  // IYUV
      return Layout::kI420;
    case 0x32315659u:  // YV12
      return Layout::kYv12;
    case 0u:  // host 32-bit B, G, R, A
      return Layout::kRgb32;
    default:
      return Layout::kNone;
  }
}

using Plain = int (*)(uint8_t*, const uint8_t*, int, int, int, int);
using WithMatrix = int (*)(uint8_t*, const uint8_t*, int, int, int, int, uint32_t, uint32_t);

struct Route {
  Layout from, to;
  Plain plain;
  WithMatrix matrix;
};

constexpr Route kRoutes[] = {
    {Layout::kUyvy, Layout::kUyvy, cycbcr_uyvy_to_uyvy, nullptr},
    {Layout::kUyvy, Layout::kYuy2, cycbcr_uyvy_to_yuy2, nullptr},
    {Layout::kUyvy, Layout::kYvyu, cycbcr_uyvy_to_yvyu, nullptr},
    {Layout::kYuy2, Layout::kUyvy, cycbcr_yuy2_to_uyvy, nullptr},
    {Layout::kYvyu, Layout::kUyvy, cycbcr_yvyu_to_uyvy, nullptr},
    {Layout::kUyvy, Layout::kV210, cycbcr_uyvy_to_012v, nullptr},
    {Layout::kYuy2, Layout::kV210, cycbcr_yuy2_to_012v, nullptr},
    {Layout::kYvyu, Layout::kV210, cycbcr_yvyu_to_012v, nullptr},
    {Layout::kV210, Layout::kUyvy, cycbcr_012v_to_uyvy, nullptr},
    {Layout::kV210, Layout::kYuy2, cycbcr_012v_to_yuy2, nullptr},
    {Layout::kV210, Layout::kYvyu, cycbcr_012v_to_yvyu, nullptr},
    {Layout::kV210, Layout::kV210, cycbcr_012v_to_012v, nullptr},
    {Layout::kI420, Layout::kUyvy, cycbcr_i420_to_uyvy, nullptr},
    {Layout::kI420, Layout::kV210, cycbcr_i420_to_012v, nullptr},
    {Layout::kYv12, Layout::kUyvy, cycbcr_yv12_to_uyvy, nullptr},
    {Layout::kYv12, Layout::kV210, cycbcr_yv12_to_012v, nullptr},
    {Layout::kUyvy, Layout::kI420, cycbcr_uyvy_to_i420, nullptr},
    {Layout::kUyvy, Layout::kYv12, cycbcr_uyvy_to_yv12, nullptr},
    {Layout::kV210, Layout::kI420, cycbcr_012v_to_i420, nullptr},
    {Layout::kV210, Layout::kYv12, cycbcr_012v_to_yv12, nullptr},
    {Layout::kUyvy, Layout::kRgb32, nullptr, cycbcr_uyvy_to_rgb32},
    {Layout::kYuy2, Layout::kRgb32, nullptr, cycbcr_yuy2_to_rgb32},
    {Layout::kYvyu, Layout::kRgb32, nullptr, cycbcr_yvyu_to_rgb32},
    {Layout::kV210, Layout::kRgb32, nullptr, cycbcr_012v_to_rgb32},
    {Layout::kI420, Layout::kRgb32, nullptr, cycbcr_i420_to_rgb32},
    {Layout::kYv12, Layout::kRgb32, nullptr, cycbcr_yv12_to_rgb32},
    {Layout::kRgb32, Layout::kUyvy, nullptr, cycbcr_RGB32_to_uyvy},
    {Layout::kRgb32, Layout::kYuy2, nullptr, cycbcr_RGB32_to_yuy2},
    {Layout::kRgb32, Layout::kYvyu, nullptr, cycbcr_RGB32_to_yvyu},
    {Layout::kRgb32, Layout::kV210, nullptr, cycbcr_RGB32_to_012v},
    {Layout::kRgb32, Layout::kI420, nullptr, cycbcr_RGB32_to_i420},
    {Layout::kRgb32, Layout::kYv12, nullptr, cycbcr_RGB32_to_yv12},
};

const Route* Find(uint32_t from, uint32_t to) {
  if (from == to) return nullptr;  // the same code needs no conversion
  const Layout a = LayoutOf(from), b = LayoutOf(to);
  if (a == Layout::kNone || b == Layout::kNone) return nullptr;
  for (const Route& r : kRoutes)
    if (r.from == a && r.to == b) return &r;
  return nullptr;
}

}  // namespace

uint32_t cycbcr_can_transcode(uint32_t source_fourcc, uint32_t destination_fourcc) {
  return Find(source_fourcc, destination_fourcc) ? 1u : 0u;
}

int cycbcr_transcode(uint32_t source_fourcc, uint32_t destination_fourcc, uint8_t* dst, const uint8_t* src, int w,
                     int h, int dst_stride, int src_stride, uint32_t matrix) {
  const Route* r = Find(source_fourcc, destination_fourcc);
  if (!r) return -1;
  return r->plain ? r->plain(dst, src, w, h, dst_stride, src_stride)
                  : r->matrix(dst, src, w, h, dst_stride, src_stride, matrix, 0);
}
