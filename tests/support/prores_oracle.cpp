/*
 * Checks ProRes work from both ends: it decodes frames with libavcodec, and it builds source
 * pictures in many pixel layouts from one 16-bit RGB image. ReferenceYcc gives the ideal Y'CbCr of
 * that image as unrounded 10-bit-scale values. MakeSource packs those values for the Y'CbCr
 * layouts, and the PSNR functions compare decoded planes with them, so encoder input and reference
 * share the same arithmetic.
 */
#include "tests/support/prores_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "prores/pixel/pixel_format.h"

namespace mvtest::prores {

namespace {

// The libavutil log callback is one per process, so a decode holds this lock for as long as its
// own callback and sink are installed.
std::mutex gLogMutex;
std::string* gLogSink = nullptr;

// Lower levels are more severe in libavutil, so warnings and below are dropped here. Text beyond
// 511 characters of a message is cut.
void CaptureErrors(void* avcl, int level, const char* fmt, va_list args) {
  (void)avcl;
  if (level > AV_LOG_ERROR || !gLogSink) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  *gLogSink += text;
}

}  // namespace

DecodedPicture DecodeWithFfmpeg(const uint8_t* frame, size_t size, bool tenBit) {
  DecodedPicture out;
  std::lock_guard lock(gLogMutex);
  std::string log;
  gLogSink = &log;
  av_log_set_callback(CaptureErrors);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  // A bare frame comes without the container's codec tag, so the tag and depth are supplied by
  // hand.
  if (tenBit) {
    ctx->codec_tag = MKTAG('a', 'p', 'c', 'h');
    ctx->bits_per_raw_sample = 10;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* pic = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    out.error = "cannot open the decoder";
  } else {
    // libavcodec may read a little past the end of its input; av_new_packet allocates the padding
    // for that.
    av_new_packet(pkt, static_cast<int>(size));
    std::memcpy(pkt->data, frame, size);
    // One packet must give its picture at once, as no drain follows.
    int ret = avcodec_send_packet(ctx, pkt);
    if (ret >= 0) ret = avcodec_receive_frame(ctx, pic);
    if (ret < 0) {
      out.error = "decode failed: " + std::to_string(ret);
    } else {
      out.decoded = true;
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
      out.width = pic->width;
      out.height = pic->height;
      out.depth = desc->comp[0].depth;
      // Negating twice makes the shift round up: a width of 5 gives -(-5 >> 1) = 3.
      out.chromaWidth = -((-pic->width) >> desc->log2_chroma_w);
      const int planes = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 4 : 3;
      for (int p = 0; p < planes; ++p) {
        const int w = (p == 1 || p == 2) ? out.chromaWidth : out.width;
        out.plane[p].resize(static_cast<size_t>(w) * out.height);
        // Goes row by row because linesize may exceed the row. Samples are taken as two bytes each
        // and chroma as full height, so this fits 4:2:2 and 4:4:4 above 8 bits.
        for (int y = 0; y < out.height; ++y) {
          std::memcpy(out.plane[p].data() + static_cast<size_t>(y) * w, pic->data[p] + static_cast<ptrdiff_t>(y) * pic->linesize[p],
                      static_cast<size_t>(w) * 2);
        }
      }
      // A picture can be decoded and still not ok: one error line in the log is enough.
      out.ok = pic->decode_error_flags == 0 && log.empty();
      if (pic->decode_error_flags) out.error = "decode error flags " + std::to_string(pic->decode_error_flags);
    }
  }
  if (!log.empty()) out.error += " log: " + log;
  av_frame_free(&pic);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  // Restores the default callback before the sink is cleared, and both happen before the local
  // `log` goes away.
  av_log_set_callback(av_log_default_callback);
  gLogSink = nullptr;
  return out;
}

// Uses the BT.709 weights and 10-bit video range, Y' 64 to 940 and chroma 512 plus or minus 448.
// Full red gives Y' 64 + 876 * 0.2126 = 250.2 and Cr 960. Results stay unrounded so that the
// reference adds no rounding error of its own, and a fourth channel is stepped over.
YccPicture ReferenceYcc(const std::vector<uint16_t>& rgb, int width, int height, bool chroma422, int channels) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  YccPicture out;
  out.width = width;
  out.height = height;
  out.chroma422 = chroma422;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<double> cb(n), cr(n);
  out.y.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double r = rgb[i * channels] / 65535.0, g = rgb[i * channels + 1] / 65535.0, b = rgb[i * channels + 2] / 65535.0;
    const double y = kr * r + kg * g + kb * b;
    out.y[i] = 64 + 876 * y;
    cb[i] = 512 + 896 * (b - y) / (2 * (1 - kb));
    cr[i] = 512 + 896 * (r - y) / (2 * (1 - kr));
  }
  if (!chroma422) {
    out.cb = std::move(cb);
    out.cr = std::move(cr);
    return out;
  }
  const int cw = (width + 1) / 2;
  out.cb.resize(static_cast<size_t>(cw) * height);
  out.cr.resize(static_cast<size_t>(cw) * height);
  for (int y = 0; y < height; ++y) {
    for (int k = 0; k < cw; ++k) {
      const int x = 2 * k;
      const size_t row = static_cast<size_t>(y) * width;
      // Weights 1-2-1 around the even column, which places chroma on the first luma sample of each
      // pair. At the borders the edge column is repeated.
      const size_t l = row + std::max(x - 1, 0), c = row + x, r = row + std::min(x + 1, width - 1);
      out.cb[static_cast<size_t>(y) * cw + k] = (cb[l] + 2 * cb[c] + cb[r]) / 4;
      out.cr[static_cast<size_t>(y) * cw + k] = (cr[l] + 2 * cr[c] + cr[r]) / 4;
    }
  }
  return out;
}

// Returns 0 when the plane is empty or differs in size, and 99 instead of infinity for an exact
// match.
double PlanePsnr(const DecodedPicture& d, const YccPicture& ref, int plane) {
  const std::vector<double>& r = plane == 0 ? ref.y : plane == 1 ? ref.cb : ref.cr;
  const std::vector<uint16_t>& p = d.plane[plane];
  if (p.size() != r.size() || p.empty()) return 0;
  // Brings deeper samples to the 10-bit scale of the reference: a 12-bit 3760 becomes 940. The
  // depth must be at least 10.
  const double scale = 1.0 / (1 << (d.depth - 10));
  double sum = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const double e = p[i] * scale - r[i];
    sum += e * e;
  }
  const double mse = sum / r.size();
  return mse == 0 ? 99 : 10 * std::log10(1023.0 * 1023.0 / mse);
}

// Pools the errors before taking the logarithm, so larger planes weigh more; this is not the mean
// of three PlanePsnr results. One plane of another size makes the whole result 0.
double PicturePsnr(const DecodedPicture& d, const YccPicture& ref) {
  // Mean squared error over all samples of the three planes.
  double sum = 0;
  size_t count = 0;
  const double scale = 1.0 / (1 << (d.depth - 10));
  for (int plane = 0; plane < 3; ++plane) {
    const std::vector<double>& r = plane == 0 ? ref.y : plane == 1 ? ref.cb : ref.cr;
    const std::vector<uint16_t>& p = d.plane[plane];
    if (p.size() != r.size()) return 0;
    for (size_t i = 0; i < r.size(); ++i) {
      const double e = p[i] * scale - r[i];
      sum += e * e;
    }
    count += r.size();
  }
  return sum == 0 ? 99 : 10 * std::log10(1023.0 * 1023.0 * count / sum);
}

namespace {

uint16_t Clamp16(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
void Le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Copies the host's byte order, so Le32 and Be32 both count on a little-endian host.
void Le32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Be32(uint8_t* p, uint32_t v) { Le32(p, __builtin_bswap32(v)); }

}  // namespace

// The code chooses the layout, the row size and whether the samples pass through ReferenceYcc.
// Rows start out zeroed, so padding is the same on every run.
SourcePicture MakeSource(uint32_t code, const std::vector<uint16_t>& rgb, int width, int height, int channels) {
  namespace fc = mv::prores::fourcc;
  SourcePicture s;
  s.fourcc = code;
  s.width = width;
  s.height = height;
  // Sources with three channels count as fully opaque.
  auto alpha16 = [&](size_t i) -> uint16_t { return channels == 4 ? rgb[i * 4 + 3] : 65535; };
  const bool is422 = code == fc::kV216 || code == fc::kV210 || code == fc::k2vuy || code == fc::kYuvs;
  const bool isYcc = is422 || code == fc::kY416 || code == fc::kV408 || code == fc::kY408 || code == fc::kR408 ||
                     code == fc::kR4fl;
  YccPicture ref;
  if (isYcc) ref = ReferenceYcc(rgb, width, height, is422, channels);
  const int cw = (width + 1) / 2;
  int bpp = 4;
  if (code == fc::k2vuy || code == fc::kYuvs) bpp = 2;
  if (code == fc::kY416 || code == fc::kB64a || code == fc::kB64v) bpp = 8;
  if (code == fc::kR4fl) bpp = 16;
  if (code == fc::kV210) {
    // Rows come in blocks of 48 pixels in 128 bytes, so a width of 1280 takes 27 blocks or 3456
    // bytes.
    s.rowBytes = ((width + 47) / 48) * 128;
  } else {
    const int pixels = is422 ? 2 * cw : width;
    // 4:2:2 needs whole pixel pairs, and rows then round up to 16 bytes: width 5 at 2 bytes a
    // pixel is 6 pixels, 12 bytes, stored as 16.
    s.rowBytes = (pixels * bpp + 15) & ~15;
  }
  s.bytes.assign(static_cast<size_t>(s.rowBytes) * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = s.bytes.data() + static_cast<size_t>(y) * s.rowBytes;
    if (is422) {
      std::vector<uint16_t> samples;  // Cb Y0 Cr Y1 ... as 10-bit codes
      for (int k = 0; k < cw; ++k) {
        const size_t c = static_cast<size_t>(y) * cw + k, p = static_cast<size_t>(y) * width + 2 * k;
        // An odd width has no second luma in its last pair, so the first is repeated.
        const double y1 = 2 * k + 1 < width ? ref.y[p + 1] : ref.y[p];
        // Keeps out codes 0 to 3 and 1020 to 1023, which serial digital video reserves for timing.
        for (double v : {ref.cb[c], ref.y[p], ref.cr[c], y1}) samples.push_back(static_cast<uint16_t>(std::clamp(std::lround(v), 4L, 1019L)));
      }
      if (code == fc::kV210) {
        while (samples.size() % 12) samples.push_back(code == fc::kV210 ? 64 : 0);
        // Twelve samples, or six pixels, fill four words: three samples a word from the low bits
        // up, with the top two bits zero.
        for (size_t g = 0; g < samples.size() / 12; ++g) {
          for (int w = 0; w < 4; ++w) {
            const uint32_t word = samples[g * 12 + 3 * w] | (samples[g * 12 + 3 * w + 1] << 10) |
                                  (uint32_t{samples[g * 12 + 3 * w + 2]} << 20);
            Le32(row + g * 16 + w * 4, word);
          }
        }
      } else {
        for (size_t i = 0; i < samples.size(); ++i) {
          if (code == fc::kV216) {
            // Puts the 10 bits at the top of the 16-bit word, so 940 becomes 60160.
            Le16(row + 2 * i, static_cast<uint16_t>(samples[i] << 6));
          } else {
            const uint8_t v = Clamp8(samples[i] / 4.0);
            // yuvs swaps each chroma with the Y' after it: Y0 Cb Y1 Cr.
            const size_t at = code == fc::kYuvs ? (i ^ 1) : i;
            row[at] = v;
          }
        }
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      uint8_t* p = row + static_cast<size_t>(x) * bpp;
      const uint16_t a16 = alpha16(i);
      if (isYcc) {
        const double yv = ref.y[i], cb = ref.cb[i], cr = ref.cr[i];
        if (code == fc::kY416) {
          Le16(p, a16);
          // Scales the unrounded value from 10 to 16 bits and rounds once, which keeps more
          // precision than shifting a 10-bit code.
          Le16(p + 2, Clamp16(yv * 64));
          Le16(p + 4, Clamp16(cb * 64));
          Le16(p + 6, Clamp16(cr * 64));
        } else if (code == fc::kV408) {
          p[0] = Clamp8(cb / 4);
          p[1] = Clamp8(yv / 4);
          p[2] = Clamp8(cr / 4);
          // Alpha uses the video range in this layout: 0 becomes 16 and 65535 becomes 235.
          p[3] = Clamp8(16 + a16 * 219.0 / 65535);
        } else if (code == fc::kY408 || code == fc::kR408) {
          p[0] = Clamp8(a16 / 257.0);
          // One of the two layouts stores luma with black at 0, so white is 235 - 16 = 219 there
          // and 235 in the other.
          p[1] = Clamp8(yv / 4 - (code == fc::kR408 ? 16 : 0));
          p[2] = Clamp8(cb / 4);
          p[3] = Clamp8(cr / 4);
        } else {  // r4fl
          // Luma has its black offset removed before the division by 255, so white is 219 / 255,
          // about 0.859. Chroma keeps its offset, so neutral is 128 / 255.
          const float v[4] = {static_cast<float>(a16 / 65535.0), static_cast<float>((yv / 4 - 16) / 255.0),
                              static_cast<float>(cb / 4 / 255.0), static_cast<float>(cr / 4 / 255.0)};
          std::memcpy(p, v, 16);
        }
        continue;
      }
      const uint16_t r = rgb[i * channels], g = rgb[i * channels + 1], b = rgb[i * channels + 2];
      auto to10 = [](uint16_t v) { return static_cast<uint32_t>(std::lround(v * 1023.0 / 65535)); };
      if (code == fc::kArgb32) {
        p[0] = Clamp8(a16 / 257.0);
        p[1] = Clamp8(r / 257.0);
        p[2] = Clamp8(g / 257.0);
        p[3] = Clamp8(b / 257.0);
      } else if (code == fc::kB64a) {
        Be16(p, a16);
        Be16(p + 2, r);
        Be16(p + 4, g);
        Be16(p + 6, b);
      } else if (code == fc::kB64v) {
        // Maps full-range RGB to 16-bit video range, from 4096 for black to 4096 + 56064 = 60160
        // for white.
        auto video = [](uint16_t v) { return Clamp16(4096 + v * 56064.0 / 65535); };
        Be16(p, a16);
        Be16(p + 2, video(r));
        Be16(p + 4, video(g));
        Be16(p + 6, video(b));
      } else if (code == fc::kR10k) {
        // Red sits in the top ten bits and the two lowest bits stay zero.
        Be32(p, (to10(r) << 22) | (to10(g) << 12) | (to10(b) << 2));
      } else if (code == fc::kR210) {
        // Here the two unused bits are at the top, so each component sits two bits lower.
        Be32(p, (to10(r) << 20) | (to10(g) << 10) | to10(b));
      } else if (code == fc::kN302) {
        // The same bit positions as kR10k, but stored with the low byte first.
        Le32(p, (to10(r) << 22) | (to10(g) << 12) | (to10(b) << 2));
      }
    }
  }
  return s;
}

}  // namespace mvtest::prores
