/*
 * Builds the pictures and reference results the DV tests compare against, using FFmpeg's libraries
 * and none of the codec classes under test. Test pictures start as generated RGB, become planar
 * Y'CbCr through libswscale, and are then either packed for a host or encoded by FFmpeg's
 * "dvvideo". FfmpegDecode brings a frame back to the same planar form, from which the packing,
 * scaling and RGB helpers derive expected output. Those helpers read chroma as 4:2:2, so a picture
 * with another subsampling goes through To422 first.
 */
#include "tests/dv/dv_fixtures.h"

#include <cstring>
#include <stdexcept>

#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace dvtest {

namespace {

AVPixelFormat PixFmt(const char* name) { return av_get_pix_fmt(name); }

void ShiftsOf(AVPixelFormat f, int* w, int* h) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  *w = d->log2_chroma_w;
  *h = d->log2_chroma_h;
}

// Converts between planar pictures (and packed RGB as one plane) with libswscale.
void SwsRun(const uint8_t* const src[4], const int src_stride[4], int sw, int sh, AVPixelFormat sf, uint8_t* const dst[4],
            const int dst_stride[4], int dw, int dh, AVPixelFormat df, bool hd, int flags, bool from_rgb) {
  SwsContext* ctx = sws_getContext(sw, sh, sf, dw, dh, df, flags, nullptr, nullptr, nullptr);
  if (!ctx) throw std::runtime_error("sws_getContext");
  // The matrix must match the picture, BT.709 for HD and BT.601 otherwise; the wrong one would
  // shift colours without any error.
  const int* coeffs = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // Full-range RGB on one side, video-range Y'CbCr on the other.
  sws_setColorspaceDetails(ctx, coeffs, from_rgb ? 1 : 0, coeffs, from_rgb ? 0 : 1, 0, 1 << 16, 1 << 16);
  sws_scale(ctx, src, src_stride, 0, sh, dst, dst_stride);
  sws_freeContext(ctx);
}

Planar Alloc(int w, int h, AVPixelFormat f) {
  Planar p;
  p.width = w;
  p.height = h;
  // The shifts have to be set before the planes are sized, since plane_width and plane_height
  // depend on them.
  ShiftsOf(f, &p.chroma_shift_w, &p.chroma_shift_h);
  for (int i = 0; i < 3; ++i) p.plane[i].resize(size_t(p.plane_width(i)) * p.plane_height(i));
  return p;
}

Planar FromRgb(int w, int h, AVPixelFormat f, bool hd, uint32_t seed, int frame) {
  // libswscale's packed-RGB readers load whole vectors and may read a few bytes past the last pixel:
  // the picture sits in a buffer with slack behind it.
  auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed, frame));
  rgb.resize(rgb.size() + 64);
  Planar p = Alloc(w, h, f);
  // Packed RGB is a single plane, so the other three pointers stay null.
  const uint8_t* src[4] = {rgb.data()};
  const int ss[4] = {w * 3};
  uint8_t* dst[4] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data()};
  const int ds[4] = {p.plane_width(0), p.plane_width(1), p.plane_width(2)};
  SwsRun(src, ss, w, h, AV_PIX_FMT_RGB24, dst, ds, w, h, f, hd, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, true);
  return p;
}

}  // namespace

Planar NaturalPlanar(const Geometry& g, uint32_t seed, int frame) {
  // Pictures of 720 lines or more use the BT.709 matrix, smaller ones BT.601.
  return FromRgb(g.width, g.height, PixFmt(g.pix_fmt), g.height >= 720, seed, frame);
}

std::vector<uint8_t> NaturalUyvy(int width, int height, bool hd_matrix, uint32_t seed) {
  return PackUyvy(FromRgb(width, height, AV_PIX_FMT_YUV422P, hd_matrix, seed, 0));
}

// Encodes one picture and returns the packet's bytes, or an empty vector if the encoder does not
// open or gives no packet.
std::vector<uint8_t> FfmpegEncode(const Geometry& g, const Planar& picture) {
  const AVCodec* codec = avcodec_find_encoder_by_name("dvvideo");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = g.width;
  ctx->height = g.height;
  ctx->pix_fmt = PixFmt(g.pix_fmt);
  // The time base is the inverse of the frame rate: 30000/1001 frames a second gives 1001/30000.
  ctx->time_base = AVRational{g.rate_den, g.rate_num};
  ctx->framerate = AVRational{g.rate_num, g.rate_den};
  ctx->thread_count = 1;
  std::vector<uint8_t> out;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVFrame* f = av_frame_alloc();
    f->width = g.width;
    f->height = g.height;
    f->format = ctx->pix_fmt;
    av_frame_get_buffer(f, 0);
    // Copied row by row because FFmpeg may pad its rows, making linesize larger than the plane's
    // width.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < picture.plane_height(p); ++y)
        std::memcpy(f->data[p] + size_t(y) * f->linesize[p], picture.plane[p].data() + size_t(y) * picture.plane_width(p),
                    picture.plane_width(p));
    AVPacket* pkt = av_packet_alloc();
    // DV frames are coded independently, so a single frame yields its packet at once without
    // flushing. The bytes are copied out before the packet is freed.
    if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0) out.assign(pkt->data, pkt->data + pkt->size);
    av_packet_free(&pkt);
    av_frame_free(&f);
  }
  avcodec_free_context(&ctx);
  return out;
}

std::vector<std::vector<uint8_t>> FfmpegDvFrames(const Geometry& g, int count, uint32_t seed) {
  std::vector<std::vector<uint8_t>> frames;
  // The frame index goes into the picture generator along with the seed, so a sequence can be
  // reproduced from the same arguments.
  for (int i = 0; i < count; ++i) frames.push_back(FfmpegEncode(g, NaturalPlanar(g, seed, i)));
  return frames;
}

Planar FfmpegDecode(const std::vector<uint8_t>& frame, bool* clean) {
  const auto r = mvtest::DecodeOneWithLibavcodec("dvvideo", frame.data(), frame.size());
  // Clean means no decoder complaint and exactly one frame. It is set before the early return, so
  // it is valid even when nothing was decoded.
  if (clean) *clean = r.clean() && r.frames.size() == 1;
  Planar p;
  if (r.frames.empty()) return p;
  const auto& f = r.frames[0];
  p.width = f.width;
  p.height = f.height;
  p.chroma_shift_w = f.log2ChromaW;
  p.chroma_shift_h = f.log2ChromaH;
  for (int c = 0; c < 3; ++c) p.plane[c].assign(f.plane[c].begin(), f.plane[c].end());
  return p;
}

// Brings any subsampling to 4:2:2 by repeating or skipping chroma samples, without filtering. With
// 4:1:1, output sample 5 comes from 10 >> 2 = 2; with 4:2:0, rows 6 and 7 both read chroma row 3.
Planar To422(const Planar& p) {
  Planar q = Alloc(p.width, p.height, AV_PIX_FMT_YUV422P);
  q.plane[0] = p.plane[0];
  for (int c = 1; c < 3; ++c)
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width / 2; ++x)
        q.plane[c][size_t(y) * (p.width / 2) + x] =
            p.plane[c][size_t(y >> p.chroma_shift_h) * p.plane_width(c) + ((x * 2) >> p.chroma_shift_w)];
  return q;
}

std::vector<uint8_t> PackUyvy(const Planar& p) {
  std::vector<uint8_t> out(size_t(p.width) * p.height * 2);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width / 2; ++x) {
      // Each step covers two pixels in four bytes, so x counts pairs and the width is expected to
      // be even.
      uint8_t* o = out.data() + (size_t(y) * p.width + 2 * x) * 2;
      o[0] = p.plane[1][size_t(y) * (p.width / 2) + x];
      o[1] = p.plane[0][size_t(y) * p.width + 2 * x];
      o[2] = p.plane[2][size_t(y) * (p.width / 2) + x];
      o[3] = p.plane[0][size_t(y) * p.width + 2 * x + 1];
    }
  return out;
}

std::vector<uint8_t> PackYuy2(const Planar& p) {
  auto out = PackUyvy(p);
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

// The caller supplies the filter flags so the result can follow the scaler it is compared with.
// Source and target are both 4:2:2, so no colour matrix is involved.
Planar Scale422(const Planar& p, int width, int height, int sws_flags) {
  Planar q = Alloc(width, height, AV_PIX_FMT_YUV422P);
  const uint8_t* src[4] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data()};
  const int ss[4] = {p.width, p.width / 2, p.width / 2};
  uint8_t* dst[4] = {q.plane[0].data(), q.plane[1].data(), q.plane[2].data()};
  const int ds[4] = {width, width / 2, width / 2};
  SwsContext* ctx = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV422P, width, height, AV_PIX_FMT_YUV422P, sws_flags,
                                   nullptr, nullptr, nullptr);
  sws_scale(ctx, src, ss, 0, p.height, dst, ds);
  sws_freeContext(ctx);
  return q;
}

std::vector<uint8_t> ToBgra(const Planar& p, bool hd_matrix) {
  std::vector<uint8_t> out(size_t(p.width) * p.height * 4);
  const uint8_t* src[4] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data()};
  const int ss[4] = {p.width, p.width / 2, p.width / 2};
  uint8_t* dst[4] = {out.data()};
  const int ds[4] = {p.width * 4};
  // The size stays the same, so only the chroma is widened and the matrix applied, from
  // video-range Y'CbCr to full-range RGB.
  SwsRun(src, ss, p.width, p.height, AV_PIX_FMT_YUV422P, dst, ds, p.width, p.height, AV_PIX_FMT_BGRA, hd_matrix,
         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, false);
  return out;
}

// Joins the three planes into one run of samples, so luma and chroma count by their number of
// samples. Pictures of different size, or empty ones, give 0, which fails a minimum such as 45 dB.
double PlanarPsnr(const Planar& a, const Planar& b) {
  std::vector<uint8_t> x, y;
  for (int c = 0; c < 3; ++c) {
    x.insert(x.end(), a.plane[c].begin(), a.plane[c].end());
    y.insert(y.end(), b.plane[c].begin(), b.plane[c].end());
  }
  if (x.size() != y.size() || x.empty()) return 0;
  return mvtest::Psnr(x.data(), y.data(), x.size());
}

}  // namespace dvtest
