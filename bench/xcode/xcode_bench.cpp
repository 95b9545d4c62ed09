// The transcoder on 1920 x 1080 frames: '2vuy' to 'apch' and 'apch' to 'v210' through xcodeConvert, beside
// the same codecs through codecConvert (the transcoder's own cost) and beside FFmpeg's chain for the same
// pair (libswscale and prores_ks; the prores decoder and FFmpeg's v210 packer), same frames, same run.
// Prints frames per second and the ratios.
//
//   xcode_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "mirovane/xcode.h"
#include "platform/kq_types.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t k2vuy = 0x32767579u, kV210 = 0x76323130u, kApch = 0x61706368u;
constexpr size_t kCapacity = size_t(kW) * kH * 8 + 0x100000;

double Fps(int frames, const std::function<void()>& pass) {
  pass();
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return frames / best;
}

QLXVIDEO Record(uint32_t fourcc, uint16_t bits) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = kW;
  r.height = kH;
  r.planes = 1;
  r.bit_count = bits;
  r.fourcc = r.fourcc2 = fourcc;
  return r;
}

struct Frames {
  DFRAME src{}, dst{};
  std::vector<uint8_t> out = std::vector<uint8_t>(kCapacity);
  void Set(const std::vector<uint8_t>& in) {
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.record_size = dst.record_size = sizeof(DFRAME);
    src.buffer = const_cast<uint8_t*>(in.data());
    src.buffer_size = src.data_length = uint32_t(in.size());
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
  }
};

void Check(uint32_t r, const char* what) {
  if (r != 0) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  std::vector<std::vector<uint8_t>> host(frames), coded(frames);
  for (int i = 0; i < frames; ++i)
    host[i] = mvtest::prores::MakeSource(MvFourcc("2vuy"), mvtest::NaturalPictureRgb16(kW, kH, 7, i), kW, kH, 3).bytes;
  Frames f;
  std::printf("%dx%d, %d frames, best of 3 passes\n\n%-14s %12s %12s %12s %9s %9s\n", kW, kH, frames, "pair",
              "xcode fps", "codec fps", "ffmpeg fps", "overhead", "vs ffmpeg");

  // 2vuy to apch.
  QLXVIDEO s = Record(k2vuy, 16), d = Record(kApch, 24);
  XCODE* x = xcodeOpenFlags(&s, &d, 0);
  if (!x) return 1;
  const double enc_x = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      f.Set(host[i]);
      DFRAME* a = &f.src;
      DFRAME* b = &f.dst;
      Check(xcodeConvert(x, &a, &b), "xcodeConvert 2vuy->apch");
      coded[i].assign(f.out.begin(), f.out.begin() + f.dst.data_length);
    }
  });
  xcodeClose(x);
  MvCodec* enc = kqcodecOpen(1, kApch, 0, MV_SELECT_ANY);
  codecSetItem(enc, MV_ITEM_WIDTH, kW);
  codecSetItem(enc, MV_ITEM_HEIGHT, kH);
  codecSetColorSpace(enc, k2vuy);
  const double enc_c = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      f.Set(host[i]);
      Check(codecConvert(enc, &f.src, &f.dst), "codecConvert encode");
    }
  });
  kqcodecClose(enc);
  const AVCodec* ks = avcodec_find_encoder_by_name("prores_ks");
  AVCodecContext* ffenc = avcodec_alloc_context3(ks);
  ffenc->width = kW, ffenc->height = kH, ffenc->pix_fmt = AV_PIX_FMT_YUV422P10LE, ffenc->time_base = {1, 25};
  ffenc->thread_count = 0;  // as many as FFmpeg takes: our engine uses every processor too
  av_opt_set(ffenc->priv_data, "profile", "hq", 0);
  if (avcodec_open2(ffenc, ks, nullptr) < 0) return 1;
  SwsContext* to_planar = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_POINT,
                                         nullptr, nullptr, nullptr);
  AVFrame* planar = av_frame_alloc();
  planar->format = AV_PIX_FMT_YUV422P10LE, planar->width = kW, planar->height = kH;
  av_frame_get_buffer(planar, 0);
  AVPacket* pkt = av_packet_alloc();
  int64_t pts = 0;
  const double enc_f = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      const uint8_t* in[1] = {host[i].data()};
      const int stride[1] = {kW * 2};
      av_frame_make_writable(planar);
      sws_scale(to_planar, in, stride, 0, kH, planar->data, planar->linesize);
      planar->pts = pts++;
      avcodec_send_frame(ffenc, planar);
      while (avcodec_receive_packet(ffenc, pkt) == 0) av_packet_unref(pkt);
    }
  });
  std::printf("%-14s %12.1f %12.1f %12.1f %8.2f%% %8.2fx\n", "2vuy -> apch", enc_x, enc_c, enc_f,
              100.0 * (enc_c / enc_x - 1.0), enc_x / enc_f);

  // apch to v210.
  s = Record(kApch, 24), d = Record(kV210, 20);
  x = xcodeOpenFlags(&s, &d, 0);
  if (!x) return 1;
  const double dec_x = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      f.Set(coded[i]);
      DFRAME* a = &f.src;
      DFRAME* b = &f.dst;
      Check(xcodeConvert(x, &a, &b), "xcodeConvert apch->v210");
    }
  });
  xcodeClose(x);
  MvCodec* dec = kqcodecOpen(0, kApch, 0, MV_SELECT_ANY);
  codecSetItem(dec, MV_ITEM_WIDTH, kW);
  codecSetItem(dec, MV_ITEM_HEIGHT, kH);
  codecSetColorSpace(dec, kV210);
  const double dec_c = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      f.Set(coded[i]);
      Check(codecConvert(dec, &f.src, &f.dst), "codecConvert decode");
    }
  });
  kqcodecClose(dec);
  const AVCodec* pd = avcodec_find_decoder(AV_CODEC_ID_PRORES);
  AVCodecContext* ffdec = avcodec_alloc_context3(pd);
  ffdec->codec_tag = MKTAG('a', 'p', 'c', 'h');
  ffdec->thread_count = 0;
  ffdec->thread_type = FF_THREAD_SLICE;
  avcodec_open2(ffdec, pd, nullptr);
  const AVCodec* v210 = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* pack = avcodec_alloc_context3(v210);
  pack->width = kW, pack->height = kH, pack->pix_fmt = AV_PIX_FMT_YUV422P10LE, pack->time_base = {1, 25};
  avcodec_open2(pack, v210, nullptr);
  AVFrame* decoded = av_frame_alloc();
  const double dec_f = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      av_new_packet(pkt, int(coded[i].size()));
      std::memcpy(pkt->data, coded[i].data(), coded[i].size());
      avcodec_send_packet(ffdec, pkt);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(ffdec, decoded) == 0) {
        avcodec_send_frame(pack, decoded);
        while (avcodec_receive_packet(pack, pkt) == 0) av_packet_unref(pkt);
        av_frame_unref(decoded);
      }
    }
  });
  std::printf("%-14s %12.1f %12.1f %12.1f %8.2f%% %8.2fx\n", "apch -> v210", dec_x, dec_c, dec_f,
              100.0 * (dec_c / dec_x - 1.0), dec_x / dec_f);
  std::printf("\noverhead: how much faster the codec alone is than through the transcoder\n");
  av_frame_free(&planar);
  av_frame_free(&decoded);
  av_packet_free(&pkt);
  avcodec_free_context(&ffenc);
  avcodec_free_context(&ffdec);
  avcodec_free_context(&pack);
  sws_freeContext(to_planar);
  return 0;
}
