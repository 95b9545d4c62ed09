/*
 * Builds test pictures, encodes them with FFmpeg and measures how far two sets of planes differ. A
 * generated RGB picture is packed into a host format and then unpacked into three planes of 16-bit
 * samples, the common form that the encoder and the PSNR take. Decoded host output goes through
 * the same unpacking, so both sides of a comparison share one layout. No state is kept between
 * calls.
 */
#include "tests/dnxhr/dnxhr_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace dnxtest {

int64_t HostRow(uint32_t host, int w) {
  if (host == kHost2vuy) return PixconvRowBytes422_8(w);
  if (host == kHostV210) return PixconvV210Pitch(w);
  return int64_t{4} * w;
}

void HostToPlanes(uint32_t host, const uint8_t* bytes, int w, int h, std::vector<uint16_t> plane[3]) {
  // Chroma width rounds up, so an odd row keeps a chroma pair for its last pixel: 5 pixels give 3.
  const int cw = (w + 1) / 2;
  const int64_t row = HostRow(host, w);
  if (host == kHostRgb) {
    for (int c = 0; c < 3; ++c) plane[c].assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = bytes + row * y + 4 * x;
        // Host pixels lie in memory as B, G, R, A, while the planes are R, G, B.
        plane[0][size_t(y) * w + x] = p[2];
        plane[1][size_t(y) * w + x] = p[1];
        plane[2][size_t(y) * w + x] = p[0];
      }
    return;
  }
  plane[0].assign(size_t(w) * h, 0);
  plane[1].assign(size_t(cw) * h, 0);
  plane[2].assign(size_t(cw) * h, 0);
  std::vector<uint16_t> t(size_t(pixconv::Row16Samples(w)) + 16);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bytes + row * y;
    if (host == kHostV210) {
      pixconv::PixconvKernels().v210_unpack(t.data(), s, w);
    } else {
      // 2vuy bytes are only widened, since they already have the Cb, Y, Cr, Y order that the loop
      // below expects from either format.
      for (int i = 0; i < 4 * cw; ++i) t[i] = s[i];
    }
    for (int p = 0; p < cw; ++p) {
      plane[1][size_t(y) * cw + p] = t[4 * p];
      plane[0][size_t(y) * w + 2 * p] = t[4 * p + 1];
      plane[2][size_t(y) * cw + p] = t[4 * p + 2];
      // With an odd width the last group has one luma sample. At width 5, p = 2 would write to
      // column 5, which is the start of the next row or, on the last row, past the end.
      if (2 * p + 1 < w) plane[0][size_t(y) * w + 2 * p + 1] = t[4 * p + 3];
    }
  }
}

HostPicture MakeHostPicture(uint32_t host, int w, int h, uint32_t seed) {
  HostPicture pic;
  pic.w = w, pic.h = h, pic.host = host;
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed));
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    bgra[4 * i] = rgb[3 * i + 2];
    bgra[4 * i + 1] = rgb[3 * i + 1];
    bgra[4 * i + 2] = rgb[3 * i];
    bgra[4 * i + 3] = 255;
  }
  const int64_t row = HostRow(host, w);
  pic.bytes.assign(size_t(row) * h, 0);
  const uint32_t m = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
  if (host == kHost2vuy) cycbcr_RGB32_to_uyvy(pic.bytes.data(), bgra.data(), w, h, int(row), w * 4, m, 0);
  else if (host == kHostV210) cycbcr_RGB32_to_012v(pic.bytes.data(), bgra.data(), w, h, int(row), w * 4, m, 0);
  else pic.bytes = bgra;
  pic.depth = host == kHostV210 ? 10 : 8;
  // The planes are taken from the packed bytes and not from the RGB source, so an encoder fed
  // either form gets the same samples and conversion loss stays out of the comparison.
  HostToPlanes(host, pic.bytes.data(), w, h, pic.plane);
  return pic;
}

// Encodes a single frame. The result is empty if the encoder doesn't open or gives no packet.
std::vector<uint8_t> FfmpegEncode(const std::string& pix_fmt, int w, int h, const std::vector<uint16_t> plane[3],
                                  int64_t bit_rate, const std::string& profile, bool interlaced) {
  std::vector<uint8_t> out;
  const AVCodec* codec = avcodec_find_encoder_by_name("dnxhd");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* f = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  c->width = w, c->height = h;
  c->pix_fmt = av_get_pix_fmt(pix_fmt.c_str());
  c->time_base = AVRational{1, 25};
  c->thread_count = 4;
  // Slice threads give one packet for one frame. Frame threads would hold the frame back, and the
  // receive right after the send would find nothing.
  c->thread_type = FF_THREAD_SLICE;
  if (bit_rate) c->bit_rate = bit_rate;
  if (interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  // Private options take effect only if set before avcodec_open2.
  av_opt_set(c->priv_data, "profile", profile.c_str(), 0);
  if (avcodec_open2(c, codec, nullptr) == 0) {
    f->format = c->pix_fmt, f->width = w, f->height = h;
    av_frame_get_buffer(f, 64);
    f->interlaced_frame = interlaced, f->top_field_first = interlaced;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c->pix_fmt);
    const bool deep = d->comp[0].depth > 8;
    for (int p = 0; p < 3; ++p) {
      // Only the width is halved for chroma; 4:2:2 and 4:4:4 planes keep the full height. Samples
      // are copied without scaling or reordering, so the caller supplies them at the format's
      // depth and in its plane order.
      const int pw = (p > 0 && d->log2_chroma_w) ? (w + 1) / 2 : w;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < pw; ++x) {
          const uint16_t v = plane[p][size_t(y) * pw + x];
          // linesize counts bytes, and padding can make it larger than the row, so the offset is
          // applied before the cast to 16-bit samples.
          uint8_t* row = f->data[p] + int64_t{f->linesize[p]} * y;
          if (deep) reinterpret_cast<uint16_t*>(row)[x] = v;
          else row[x] = static_cast<uint8_t>(v);
        }
    }
    if (avcodec_send_frame(c, f) == 0 && avcodec_receive_packet(c, pkt) == 0) out.assign(pkt->data, pkt->data + pkt->size);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

double PlanesPsnr(const std::vector<uint16_t> a[3], const std::vector<uint16_t> b[3], int depth) {
  double se = 0;
  size_t n = 0;
  for (int p = 0; p < 3; ++p) {
    const size_t m = std::min(a[p].size(), b[p].size());
    for (size_t i = 0; i < m; ++i) {
      const double d = double(a[p][i]) - double(b[p][i]);
      se += d * d;
    }
    n += m;
  }
  // Equal planes would divide by zero below.
  if (se == 0) return INFINITY;
  const double peak = double((1 << depth) - 1);
  // If every 8-bit sample is off by 1, the mean square error is 1 and the result is 10 * log10(255
  // * 255), about 48.1 dB.
  return 10 * std::log10(peak * peak * double(n) / se);
}

uint32_t CompressionIdOf(const std::vector<uint8_t>& f) {
  // The ID is big-endian in bytes 40 to 43, so 44 bytes are needed: 00 00 04 F8 gives 1272. A
  // shorter frame gives 0.
  if (f.size() < 44) return 0;
  return (uint32_t(f[40]) << 24) | (uint32_t(f[41]) << 16) | (uint32_t(f[42]) << 8) | f[43];
}

}  // namespace dnxtest
