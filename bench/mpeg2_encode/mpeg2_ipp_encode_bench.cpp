// MPEG-2 encoding through CMPGCodecIPP's conversion (CCodec::ConvertFrame, what codecConvert runs), 'yuv2'
// host frames of a moving natural picture:
//   - the CBR path ("MPGP" 1920x1080 I frames, 'mpeg' 720x576 with GOP 12 and 2 B pictures) beside
//     libavcodec's mpeg2video called directly with the same settings on the same planar frames (the
//     host-frame conversion is the codec's overhead, stated as the ratio);
//   - the long-GOP path ('xd5b' 1920x1080 29.97 interlaced) beside CMPGCodec on the same host frames.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/mpeg2_bench_support.h"
#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "codecs/mpeg2/mpg_codec.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

constexpr uint32_t kYuv2 = 0x32767579;

using mpgbench::Seconds;

struct Pictures {
  int w, h;
  std::vector<std::vector<uint8_t>> uyvy;
  std::vector<std::vector<uint8_t>> planes[3];
};

Pictures Make(int w, int h, int frames) {
  Pictures p{w, h, {}, {}};
  for (int k = 0; k < frames; ++k) {
    const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 21, k));
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      bgra[4 * i] = rgb[3 * i + 2];
      bgra[4 * i + 1] = rgb[3 * i + 1];
      bgra[4 * i + 2] = rgb[3 * i];
      bgra[4 * i + 3] = 255;
    }
    std::vector<uint8_t> y(size_t(w) * h), cb(size_t(w / 2) * h), cr(size_t(w / 2) * h);
    const PixconvPlanes to{{y.data(), cb.data(), cr.data()}, {w, w / 2, w / 2}};
    cycbcr_RGB32_to_planar(to, PixconvChroma::k422, bgra.data(), w, h, w * 4, GetMatrixBySize(w, h, 0));
    std::vector<uint8_t> uyvy(size_t(w) * h * 2);
    const PixconvConstPlanes from{{y.data(), cb.data(), cr.data()}, {w, w / 2, w / 2}};
    cycbcr_planar_to_uyvy(uyvy.data(), w * 2, from, PixconvChroma::k422, w, h);
    p.uyvy.push_back(std::move(uyvy));
    p.planes[0].push_back(std::move(y));
    p.planes[1].push_back(std::move(cb));
    p.planes[2].push_back(std::move(cr));
  }
  return p;
}

// Frames a second of a codec's conversion over the pictures and the drain; bytes out in *bytes.
double RunCodec(CCodec* c, const Pictures& p, double* bytes) {
  std::vector<uint8_t> out(8u << 20);
  DFRAME s{}, d{};
  s.record_size = d.record_size = sizeof(DFRAME);
  *bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < p.uyvy.size() + 4; ++k) {
    const bool flush = k >= p.uyvy.size();
    std::vector<uint8_t> none;
    s.buffer = flush ? nullptr : const_cast<uint8_t*>(p.uyvy[k].data());
    s.buffer_size = s.data_length = flush ? 0 : uint32_t(p.uyvy[k].size());
    s.header.frame_number = uint32_t(k);
    d.buffer = out.data();
    d.buffer_size = uint32_t(out.size());
    d.data_length = 0;
    if (c->ConvertFrame(&s, &d) != 0) {
      std::fprintf(stderr, "conversion failed at %zu\n", k);
      return 0;
    }
    *bytes += d.data_length;
  }
  return double(p.uyvy.size()) / Seconds(t0);
}

CCodec* OpenIpp(uint32_t fourcc, const Pictures& p, uint32_t num, uint32_t den, uint32_t gop) {
  CCodec* c = nullptr;
  if (RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0) != 0) return nullptr;
  c->Open(1);
  c->SetColorSpace(kYuv2);
  c->SetItem(0, den);
  c->SetItem(1, num);
  c->SetItem(3, p.w);
  c->SetItem(2, p.h);
  if (gop) c->SetItem(8, gop);
  return c;
}

// libavcodec with the settings the CBR path gives it.
double RunPeer(const Pictures& p, const UMC::MPEG2EncoderParams& e, double* bytes) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  uint32_t num = 0, den = 1;
  UMC::MPEG2VideoEncoder::RateFraction(e.frame_rate, &num, &den);
  ctx->width = p.w;
  ctx->height = p.h;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P;
  ctx->time_base = AVRational{int(den), int(num)};
  ctx->framerate = AVRational{int(num), int(den)};
  ctx->bit_rate = ctx->rc_min_rate = ctx->rc_max_rate = e.bit_rate;
  ctx->bit_rate_tolerance = int(e.bit_rate);
  ctx->rc_buffer_size = int(e.vbv_size_code * 16384u);
  ctx->rc_initial_buffer_occupancy = ctx->rc_buffer_size * 3 / 4;
  ctx->gop_size = int(e.gop_length);
  ctx->max_b_frames = e.gop_length > 1 ? int(e.ip_distance - 1) : 0;
  ctx->thread_count = std::min(e.num_threads, 16);
  ctx->thread_type = FF_THREAD_SLICE;
  av_log_set_level(AV_LOG_FATAL);
  if (avcodec_open2(ctx, codec, nullptr) < 0) return 0;
  std::vector<AVFrame*> frames;
  for (size_t k = 0; k < p.uyvy.size(); ++k) {
    const uint8_t* const planes[3] = {p.planes[0][k].data(), p.planes[1][k].data(), p.planes[2][k].data()};
    AVFrame* f = mpgbench::Planar422Frame(p.w, p.h, planes, p.w / 2);
    f->pts = int64_t(k);
    frames.push_back(f);
  }
  AVPacket* pkt = av_packet_alloc();
  *bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (AVFrame* f : frames) {
    avcodec_send_frame(ctx, f);
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      *bytes += pkt->size;
      av_packet_unref(pkt);
    }
  }
  avcodec_send_frame(ctx, nullptr);
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    *bytes += pkt->size;
    av_packet_unref(pkt);
  }
  const double fps = double(frames.size()) / Seconds(t0);
  for (AVFrame* f : frames) av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return fps;
}

void CbrRow(const char* name, uint32_t fourcc, int w, int h, uint32_t num, uint32_t den, uint32_t gop, int frames) {
  const Pictures p = Make(w, h, frames);
  CCodec* c = OpenIpp(fourcc, p, num, den, gop);
  if (!c) return;
  double ours_bytes = 0, peer_bytes = 0;
  const double ours = RunCodec(c, p, &ours_bytes);
  const UMC::MPEG2EncoderParams e = static_cast<CMPGCodecIPP*>(c)->encoder()->params();
  const double peer = RunPeer(p, e, &peer_bytes);
  std::printf("%-26s %4dx%-4d  ours %7.1f fps  libavcodec %7.1f fps  ratio %.3f (overhead %+.1f%%)  bytes %.0f / %.0f\n",
              name, w, h, ours, peer, ours / peer, (peer / ours - 1) * 100, ours_bytes, peer_bytes);
  delete c;
}

void LongGopRow(int frames, int only = 0) {
  const Pictures p = Make(1920, 1080, frames);
  CCodec* ipp = OpenIpp(0x78643562, p, 30000, 1001, 0);
  CCodec* own = nullptr;
  if (!ipp || RegisterMpgCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &own, 0x78643562, 0x1000) != 0 || !own) {
    std::printf("long GOP: cannot open the codecs\n");
    delete ipp;
    return;
  }
  own->Open(1);
  own->SetColorSpace(kYuv2);
  // The same picture size on both sides (CMPGCodec's own default is 720x480, and a width set while the
  // height is still a standard-definition one turns the codec into IMX): the height first.
  own->SetItem(2, p.h);
  own->SetItem(3, p.w);
  own->SetItem(0, 1001);
  own->SetItem(1, 30000);
  double a = 0, b = 0;
  // CMPGCodec first, then ours: neither gets the other's warm caches.
  const double fb = only == 1 ? 1 : RunCodec(own, p, &b);
  const double fa = only == 2 ? 1 : RunCodec(ipp, p, &a);
  std::printf("%-26s 1920x1080  CMPGCodecIPP %7.1f fps  CMPGCodec %7.1f fps  ratio %.3f  bytes %.0f / %.0f\n",
              "long GOP 'xd5b'", fa, fb, fa / fb, a, b);
  delete ipp;
  delete own;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {  // the long-GOP row alone ("ipp" or "own": one side only, for profiles)
    LongGopRow(30, std::strcmp(argv[1], "ipp") == 0 ? 1 : std::strcmp(argv[1], "own") == 0 ? 2 : 0);
    return 0;
  }
  CbrRow("CBR \"MPGP\" I frames", 0x5047504D, 1920, 1080, 25, 1, 0, 30);
  CbrRow("CBR 'mpeg' GOP 12, M 3", 0x6765706D, 720, 576, 25, 1, 12, 60);
  LongGopRow(30);
  return 0;
}
