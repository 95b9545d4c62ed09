/*
 * Wraps libswscale as an independent oracle for the conversion tests. A picture owns zeroed planes
 * with the strides libswscale expects; a converter holds one context for a fixed size, format pair
 * and matrix, sets the colour details on construction, and frees the context at the end. Run
 * converts the whole picture and may be repeated with other pictures of that shape.
 */
#include "tests/pixconv/swscale_oracle.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}
#include <cstdio>
#include <cstdlib>

namespace mvtest {

SwsPicture::SwsPicture(AVPixelFormat f, int w, int h) : format(f), width(w), height(h) {
  int linesize[4] = {0, 0, 0, 0};
  av_image_fill_linesizes(linesize, f, w);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  for (int i = 0; i < 3; ++i) {
    if (!linesize[i]) continue;
    stride[i] = linesize[i];
    // Negating around the shift rounds up: 37 rows with a shift of 1 give 19, where a plain shift
    // gives 18. Packed formats keep the full height.
    const int rows = (i == 0 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR)) ? h : -((-h) >> d->log2_chroma_h);
    // libswscale's vector code may store a little past a plane's last row.
    plane[i].assign(static_cast<size_t>(linesize[i]) * rows + 64, 0);
  }
}

static int SwsColourspace(uint32_t matrix) {
  if (matrix & kMatrixBT2020) return SWS_CS_BT2020;
  if (matrix & kMatrixBT709) return SWS_CS_ITU709;
  return SWS_CS_ITU601;
}

SwsConverter::SwsConverter(AVPixelFormat from, AVPixelFormat to, int w, int h, uint32_t matrix, int flags) : h_(h) {
  ctx_ = sws_getContext(w, h, from, w, h, to, flags | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!ctx_) {
    std::fprintf(stderr, "sws_getContext failed\n");
    std::abort();
  }
  const int* coefs = sws_getCoefficients(SwsColourspace(matrix));
  const AVPixFmtDescriptor* fd = av_pix_fmt_desc_get(from);
  const AVPixFmtDescriptor* td = av_pix_fmt_desc_get(to);
  const int src_range = (fd->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : 0;
  const int dst_range = (td->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : 0;
  // RGB is taken as full range and YCbCr as video range; brightness 0 with contrast and saturation
  // of 1 << 16, which is 1.0, leaves the picture unadjusted.
  sws_setColorspaceDetails(ctx_, coefs, src_range, coefs, dst_range, 0, 1 << 16, 1 << 16);
}

SwsConverter::~SwsConverter() { sws_freeContext(ctx_); }

void SwsConverter::Run(SwsPicture& in, SwsPicture& out) {
  const uint8_t* src[4] = {in.data(0), in.data(1), in.data(2), nullptr};
  uint8_t* dst[4] = {out.data(0), out.data(1), out.data(2), nullptr};
  Run(src, in.stride, dst, out.stride);
}

void SwsConverter::Run(const uint8_t* const in[], const int in_stride[], uint8_t* const out[], const int out_stride[]) {
  sws_scale(ctx_, in, in_stride, 0, h_, out, out_stride);
}

}  // namespace mvtest
