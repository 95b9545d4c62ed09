// The transcoder on 1920 x 1080 frames: '2vuy' to 'apch' and 'apch' to 'v210' through xcodeConvert, beside
// the same codecs through codecConvert (the transcoder's own cost) and beside FFmpeg's chain for the same
// pair (libswscale and prores_ks; the prores decoder and FFmpeg's v210 packer), same frames, same run.
//
// The machine may be shared: each round runs a pass over all frames on each of the three sides, one after
// the other (the order rotates from round to round, so all three see the same load), and the medians over
// the rounds are printed: frames per second of each side, the ratios of the passes of one round, and the
// processor time (all threads) a frame takes. Every pass ends with its frames done: FFmpeg's encoder, on
// frame threads, is drained at the end of its pass (and opened afresh, untimed, before the next one), so
// no side's work runs on into another's.
//
//   xcode_bench [frames] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Processor time of the whole process (every thread), in seconds.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

// One side of a pair: an untimed set-up before each pass, the pass over all frames, an untimed tidy-up.
struct Side {
  std::function<void()> before = [] {};
  std::function<void(int frames)> pass;
  std::function<void()> after = [] {};
  std::vector<double> seconds, cpu;  // of each pass
};

// Three ways through one pair: xcodeConvert, codecConvert, FFmpeg.
struct Race {
  const char* what;
  Side side[3];
  void Round(int frames, int round) {
    for (int k = 0; k < 3; ++k) {
      Side& s = side[(round + k) % 3];
      s.before();
      const double c0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      s.pass(frames);
      s.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      s.cpu.push_back(CpuSeconds() - c0);
      s.after();
    }
  }
  void Clear() {
    for (Side& s : side) s.seconds.clear(), s.cpu.clear();
  }
  // Median over the rounds of side b's pass time over side a's.
  double Ratio(int a, int b) const {
    std::vector<double> r;
    for (size_t i = 0; i < side[a].seconds.size(); ++i) r.push_back(side[b].seconds[i] / side[a].seconds[i]);
    return Median(r);
  }
  void Print(int frames) const {
    double fps[3], cpu_ms[3];
    for (int s = 0; s < 3; ++s) {
      fps[s] = frames / Median(side[s].seconds);
      cpu_ms[s] = 1e3 * Median(side[s].cpu) / frames;
    }
    std::printf("%-14s %10.1f %10.1f %10.1f %9.2f%% %9.2fx %8.1f %6.1f %6.1f\n", what, fps[0], fps[1], fps[2],
                100.0 * (1.0 / Ratio(0, 1) - 1.0), Ratio(0, 2), cpu_ms[0], cpu_ms[1], cpu_ms[2]);
  }
};

AVCodecContext* OpenProresKs() {
  AVCodecContext* c = avcodec_alloc_context3(avcodec_find_encoder_by_name("prores_ks"));
  c->width = kW, c->height = kH, c->pix_fmt = AV_PIX_FMT_YUV422P10LE, c->time_base = {1, 25};
  c->thread_count = 0;  // as many as FFmpeg takes: our engine uses every processor too
  av_opt_set(c->priv_data, "profile", "hq", 0);
  if (avcodec_open2(c, c->codec, nullptr) < 0) {
    std::fprintf(stderr, "cannot open prores_ks\n");
    std::exit(1);
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::vector<std::vector<uint8_t>> host(frames), coded(frames);
  for (int i = 0; i < frames; ++i)
    host[i] = mvtest::prores::MakeSource(MvFourcc("2vuy"), mvtest::NaturalPictureRgb16(kW, kH, 7, i), kW, kH, 3).bytes;
  Frames f;
  AVPacket* pkt = av_packet_alloc();

  // 2vuy to apch.
  QLXVIDEO s = Record(k2vuy, 16), d = Record(kApch, 24);
  XCODE* enc_x = xcodeOpenFlags(&s, &d, 0);
  if (!enc_x) return 1;
  MvCodec* enc = kqcodecOpen(1, kApch, 0, MV_SELECT_ANY);
  codecSetItem(enc, MV_ITEM_WIDTH, kW);
  codecSetItem(enc, MV_ITEM_HEIGHT, kH);
  codecSetColorSpace(enc, k2vuy);
  AVCodecContext* ffenc = nullptr;
  SwsContext* to_planar = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_POINT,
                                         nullptr, nullptr, nullptr);
  AVFrame* planar = av_frame_alloc();
  planar->format = AV_PIX_FMT_YUV422P10LE, planar->width = kW, planar->height = kH;
  av_frame_get_buffer(planar, 0);
  Race encode{"2vuy -> apch", {}};
  auto transcode = [&](int i) {
    f.Set(host[i]);
    DFRAME* a = &f.src;
    DFRAME* b = &f.dst;
    Check(xcodeConvert(enc_x, &a, &b), "xcodeConvert 2vuy->apch");
  };
  encode.side[0].pass = [&](int n) {
    for (int i = 0; i < n; ++i) transcode(i);
  };
  encode.side[1].pass = [&](int n) {
    for (int i = 0; i < n; ++i) {
      f.Set(host[i]);
      Check(codecConvert(enc, &f.src, &f.dst), "codecConvert encode");
    }
  };
  encode.side[2].before = [&] { ffenc = OpenProresKs(); };
  encode.side[2].pass = [&](int n) {
    int packets = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t* in[1] = {host[i].data()};
      const int stride[1] = {kW * 2};
      av_frame_make_writable(planar);
      sws_scale(to_planar, in, stride, 0, kH, planar->data, planar->linesize);
      planar->pts = i;
      avcodec_send_frame(ffenc, planar);
      while (avcodec_receive_packet(ffenc, pkt) == 0) av_packet_unref(pkt), ++packets;
    }
    avcodec_send_frame(ffenc, nullptr);
    while (avcodec_receive_packet(ffenc, pkt) == 0) av_packet_unref(pkt), ++packets;
    if (packets != n) {
      std::fprintf(stderr, "prores_ks gave %d packets for %d frames\n", packets, n);
      std::exit(1);
    }
  };
  encode.side[2].after = [&] { avcodec_free_context(&ffenc); };

  // apch to v210 (the frames the transcoder coded).
  for (int i = 0; i < frames; ++i) {
    transcode(i);
    coded[i].assign(f.out.begin(), f.out.begin() + f.dst.data_length);
  }
  s = Record(kApch, 24), d = Record(kV210, 20);
  XCODE* dec_x = xcodeOpenFlags(&s, &d, 0);
  if (!dec_x) return 1;
  MvCodec* dec = kqcodecOpen(0, kApch, 0, MV_SELECT_ANY);
  codecSetItem(dec, MV_ITEM_WIDTH, kW);
  codecSetItem(dec, MV_ITEM_HEIGHT, kH);
  codecSetColorSpace(dec, kV210);
  AVCodecContext* ffdec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_PRORES));
  ffdec->codec_tag = MKTAG('a', 'p', 'c', 'h');
  ffdec->thread_count = 0;
  ffdec->thread_type = FF_THREAD_SLICE;  // each frame comes back from the call that sends it
  avcodec_open2(ffdec, ffdec->codec, nullptr);
  AVCodecContext* pack = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_V210));
  pack->width = kW, pack->height = kH, pack->pix_fmt = AV_PIX_FMT_YUV422P10LE, pack->time_base = {1, 25};
  avcodec_open2(pack, pack->codec, nullptr);
  AVFrame* decoded = av_frame_alloc();
  Race decode{"apch -> v210", {}};
  decode.side[0].pass = [&](int n) {
    for (int i = 0; i < n; ++i) {
      f.Set(coded[i]);
      DFRAME* a = &f.src;
      DFRAME* b = &f.dst;
      Check(xcodeConvert(dec_x, &a, &b), "xcodeConvert apch->v210");
    }
  };
  decode.side[1].pass = [&](int n) {
    for (int i = 0; i < n; ++i) {
      f.Set(coded[i]);
      Check(codecConvert(dec, &f.src, &f.dst), "codecConvert decode");
    }
  };
  decode.side[2].pass = [&](int n) {
    int pictures = 0;
    for (int i = 0; i < n; ++i) {
      av_new_packet(pkt, int(coded[i].size()));
      std::memcpy(pkt->data, coded[i].data(), coded[i].size());
      avcodec_send_packet(ffdec, pkt);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(ffdec, decoded) == 0) {
        avcodec_send_frame(pack, decoded);
        while (avcodec_receive_packet(pack, pkt) == 0) av_packet_unref(pkt), ++pictures;
        av_frame_unref(decoded);
      }
    }
    if (pictures != n) {
      std::fprintf(stderr, "FFmpeg's chain gave %d pictures for %d frames\n", pictures, n);
      std::exit(1);
    }
  };

  // A warm-up round each, then the measured rounds.
  for (Race* r : {&encode, &decode}) {
    r->Round(frames, 0);
    r->Clear();
  }
  for (int round = 0; round < rounds; ++round)
    for (Race* r : {&encode, &decode}) r->Round(frames, round);

  std::printf("%dx%d, %d frames a pass, %d rounds of one pass per side\n\n", kW, kH, frames, rounds);
  std::printf("%-14s %10s %10s %10s %10s %10s %22s\n", "pair", "xcode fps", "codec fps", "ffmpeg fps", "overhead",
              "vs ffmpeg", "cpu ms: xcode codec ff");
  encode.Print(frames);
  decode.Print(frames);
  std::printf("\nfps: median pass; overhead: median over the rounds of the transcoder's pass time over the codec's "
              "alone, less 1\n(target under 3%%); vs ffmpeg: median over the rounds of FFmpeg's pass time over the "
              "transcoder's (target above 1);\ncpu ms: median processor time a frame takes, all threads\n");
  xcodeClose(enc_x);
  xcodeClose(dec_x);
  kqcodecClose(enc);
  kqcodecClose(dec);
  av_frame_free(&planar);
  av_frame_free(&decoded);
  av_packet_free(&pkt);
  avcodec_free_context(&ffdec);
  avcodec_free_context(&pack);
  sws_freeContext(to_planar);
  return 0;
}
