// The AVC-Intra codec as a host runs it, on 1920x1080 AVC-Intra 100 at 25 frames a second: codecConvert
// decoding into v210 and 2vuy beside libavcodec's h264 decoder on the same slice threads plus FFmpeg's
// v210 encoder (for v210) or libswscale (for 2vuy), and encoding from v210 beside libx264 called
// directly with the same settings, on the same frames in the same run. The machine may be shared: every
// round runs each pair frame by frame, ours and theirs on the same frame back to back (so both see the
// same load; which goes first alternates), and the medians over the rounds are printed with the ratios (ours / theirs; above 1 is faster).
//
// The codec class's own work is shown too: the AVC-Ultra libraries are loaded through timing stand-ins
// (avcu_timing_shim.cpp, put first on MIROVANE_MODULE_PATH), so the time inside the libraries' decode and
// encode calls (decode, encode and pixel packing) is taken out of each codecConvert; what is left is the
// class's (header, accumulation, checks, logging), printed per frame and as a share of the frame time.
//
//   avcintra_bench [frames] [rounds]
#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kV210 = 0x76323130, k2vuy = 0x32767579;
constexpr int kV210Row = (kW + 47) / 48 * 128;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The timing stand-ins' clocks (null when the real libraries were loaded instead).
using TakeTimeFn = void (*)(uint64_t* ns, uint64_t* calls);
TakeTimeFn ShimClock(const char* name) {
  void* m = dlopen((std::string(AVCU_SHIM_FOLDER) + "/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  return m ? reinterpret_cast<TakeTimeFn>(dlsym(m, "avcuShimTakeTime")) : nullptr;
}

// The stand-ins go first on the module path; they forward to the real libraries beside libmirovane.so.
void UseTimingShims() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&kqcodecOpen), &info) || !info.dli_fname) return;
  std::string folder = info.dli_fname;
  folder = folder.substr(0, folder.rfind('/'));
  setenv("MIROVANE_AVCU_REAL", folder.c_str(), 1);
  setenv("MIROVANE_MODULE_PATH", AVCU_SHIM_FOLDER, 1);
}

// One side of a pair: its pass time per round, and (ours) the time inside the libraries' calls.
struct Side {
  std::vector<double> seconds, library;
};


// The class's own time per frame of a round: the pass less its time inside the library.
struct Pair {
  const char* what;
  const char* peer;
  Side ours, theirs;
  std::vector<double> frame_ratios;  // theirs / ours of each frame of every round
  void Print(int frames) const {
    std::vector<double> ratio, own_share, own_us;
    for (size_t r = 0; r < ours.seconds.size(); ++r) {
      ratio.push_back(theirs.seconds[r] / ours.seconds[r]);
      if (!ours.library.empty()) {
        own_share.push_back(100.0 * (ours.seconds[r] - ours.library[r]) / ours.seconds[r]);
        own_us.push_back(1e6 * (ours.seconds[r] - ours.library[r]) / frames);
      }
    }
    const double best_ours = *std::min_element(ours.seconds.begin(), ours.seconds.end());
    const double best_theirs = *std::min_element(theirs.seconds.begin(), theirs.seconds.end());
    std::printf("%s: ours %.2f fps, %s %.2f fps; ratio %.3f (median of %zu frame pairs; rounds %.3f .. %.3f, "
                "median %.3f; best passes %.2f / %.2f fps, ratio %.3f)\n",
                what, frames / Median(ours.seconds), peer, frames / Median(theirs.seconds), Median(frame_ratios),
                frame_ratios.size(), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()), Median(ratio), frames / best_ours, frames / best_theirs,
                best_theirs / best_ours);
    if (!own_share.empty())
      std::printf("  class's own work: %.0f us a frame, %.2f%% of the frame time (rounds %.2f%% .. %.2f%%)\n",
                  Median(own_us), Median(own_share), *std::min_element(own_share.begin(), own_share.end()),
                  *std::max_element(own_share.begin(), own_share.end()));
    else
      std::printf("  class's own work: not measured (the timing stand-ins were not loaded)\n");
  }
};

// Runs one round of a pair frame by frame, ours and theirs on each frame back to back (so both see the
// same load; which goes first alternates), and records both sides' totals.
void Round(Pair* p, int frames, bool ours_first, TakeTimeFn clock, const std::function<void(int)>& ours,
           const std::function<void(int)>& theirs) {
  uint64_t ns = 0, calls = 0;
  if (clock) clock(&ns, &calls);
  double mine = 0, peer = 0;
  for (int i = 0; i < frames; ++i) {
    double a, b;
    if ((i % 2 == 0) == ours_first) {
      a = Seconds([&] { ours(i); });
      b = Seconds([&] { theirs(i); });
    } else {
      b = Seconds([&] { theirs(i); });
      a = Seconds([&] { ours(i); });
    }
    mine += a, peer += b;
    p->frame_ratios.push_back(b / a);
  }
  p->ours.seconds.push_back(mine);
  p->theirs.seconds.push_back(peer);
  if (clock) {
    clock(&ns, &calls);
    p->ours.library.push_back(double(ns) * 1e-9);
  }
}

// Natural pictures as v210 (through libswscale from 16-bit RGB, then FFmpeg's v210 encoder).
std::vector<std::vector<uint8_t>> Pictures(int n) {
  std::vector<std::vector<uint8_t>> out;
  SwsContext* s = sws_getContext(kW, kH, AV_PIX_FMT_RGB48LE, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
  const AVCodec* v = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* enc = avcodec_alloc_context3(v);
  enc->width = kW, enc->height = kH, enc->pix_fmt = AV_PIX_FMT_YUV422P10LE, enc->time_base = {1, 25};
  avcodec_open2(enc, v, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV422P10LE, f->width = kW, f->height = kH;
  av_frame_get_buffer(f, 64);
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < n; ++i) {
    const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(kW, kH, 3, i);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
    const int stride[1] = {kW * 6};
    sws_scale(s, src, stride, 0, kH, f->data, f->linesize);
    avcodec_send_frame(enc, f);
    avcodec_receive_packet(enc, pkt);
    out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&enc);
  sws_freeContext(s);
  return out;
}

MvCodec* Open(uint8_t compress, uint32_t fourcc, uint32_t host) {
  MvCodec* c = kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY);
  if (!c) {
    std::fprintf(stderr, "cannot open the AVC-Intra codec (are avcu_dec.dll and avcu_enc.dll beside libmirovane.so?)\n");
    std::exit(1);
  }
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, 25);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, 1);
  codecSetColorSpace(c, host);
  return c;
}

uint32_t Convert(MvCodec* c, const std::vector<uint8_t>& in, uint32_t number, std::vector<uint8_t>* out) {
  static DFRAME src, dst;
  src = DFRAME{};
  dst = DFRAME{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = const_cast<uint8_t*>(in.data());
  src.buffer_size = src.data_length = uint32_t(in.size());
  src.header.frame_number = number;
  dst.buffer = out->data();
  dst.buffer_size = uint32_t(out->size());
  if (codecConvert(c, &src, &dst) != 0) {
    std::fprintf(stderr, "conversion failed\n");
    std::exit(1);
  }
  return dst.data_length;
}

// libx264 with the encoder library's settings.
x264_t* OpenX264(int threads) {
  x264_param_t p;
  x264_param_default(&p);
  p.i_log_level = X264_LOG_NONE;
  p.i_width = kW, p.i_height = kH;
  p.i_csp = X264_CSP_V210;
  p.i_bitdepth = 10;
  p.i_fps_num = 25, p.i_fps_den = 1, p.i_timebase_num = 1, p.i_timebase_den = 25;
  p.i_avcintra_class = 100;
  p.vui.i_colorprim = p.vui.i_transfer = p.vui.i_colmatrix = 1;
  p.i_threads = threads;
  p.b_sliced_threads = 1;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  return x264_encoder_open(&p);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int threads = int(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
  UseTimingShims();
  std::printf("AVC-Intra 100 1920x1080p25, %d frames, %d rounds (medians); encoder threads 8, decoder %d\n", frames,
              rounds, threads);
  const auto pictures = Pictures(frames);

  // Ours: the encoder, and the decoder into each host format.
  MvCodec* enc = Open(1, 0x61693132, kV210);  // 'ai12'
  uint32_t enc_number = 0;
  std::vector<std::vector<uint8_t>> coded(size_t(frames), std::vector<uint8_t>(1 << 20));
  for (int i = 0; i < frames; ++i) coded[size_t(i)].resize(Convert(enc, pictures[size_t(i)], enc_number++, &coded[size_t(i)]));
  std::vector<uint8_t> enc_out(1 << 20);
  MvCodec* dec_v210 = Open(0, 0x61766334, kV210);  // 'avc4'
  MvCodec* dec_2vuy = Open(0, 0x61766334, k2vuy);
  std::vector<uint8_t> out_v210(size_t(kV210Row) * kH), out_2vuy(size_t(kW) * 2 * kH);
  uint32_t number_v210 = 0, number_2vuy = 0;
  Convert(dec_v210, coded[0], number_v210++, &out_v210);
  Convert(dec_2vuy, coded[0], number_2vuy++, &out_2vuy);
  const TakeTimeFn dec_clock = ShimClock("avcu_dec.dll"), enc_clock = ShimClock("avcu_enc.dll");

  // Theirs: libx264 direct; libavcodec's h264 decoder with FFmpeg's v210 encoder and libswscale.
  x264_t* x = OpenX264(8);
  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(h264);
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(ctx, h264, nullptr);
  const AVCodec* v = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* venc = avcodec_alloc_context3(v);
  venc->width = kW, venc->height = kH, venc->pix_fmt = AV_PIX_FMT_YUV422P10LE, venc->time_base = {1, 25};
  avcodec_open2(venc, v, nullptr);
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P10LE, kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVPacket* vpkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto x264_frame = [&](int i) {
    {
      x264_picture_t pic, out;
      x264_picture_init(&pic);
      pic.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
      pic.img.i_plane = 1;
      pic.img.i_stride[0] = kV210Row;
      pic.img.plane[0] = const_cast<uint8_t*>(pictures[size_t(i)].data());
      pic.i_type = X264_TYPE_IDR;
      x264_nal_t* nals;
      int n;
      x264_encoder_encode(x, &nals, &n, &pic, &out);
    }
  };
  auto peer_decode = [&](uint32_t host, std::vector<uint8_t>* out, int i) {
    {
      pkt->data = coded[size_t(i)].data();
      pkt->size = int(coded[size_t(i)].size());
      avcodec_send_packet(ctx, pkt);
      if (avcodec_receive_frame(ctx, f) != 0) return;
      if (host == kV210) {
        avcodec_send_frame(venc, f);
        avcodec_receive_packet(venc, vpkt);
        std::memcpy(out->data(), vpkt->data, std::min(out->size(), size_t(vpkt->size)));
        av_packet_unref(vpkt);
      } else {
        uint8_t* dst[1] = {out->data()};
        const int stride[1] = {kW * 2};
        sws_scale(sws, f->data, f->linesize, 0, kH, dst, stride);
      }
      av_frame_unref(f);
    }
  };
  std::vector<uint8_t> peer_v210(out_v210.size()), peer_2vuy(out_2vuy.size());
  for (int i = 0; i < frames; ++i) peer_decode(kV210, &peer_v210, i);
  x264_frame(0);

  Pair encode{"encode from v210", "libx264", {}, {}, {}};
  Pair decode_v210{"decode into v210", "libavcodec h264 + v210 encoder", {}, {}, {}};
  Pair decode_2vuy{"decode into 2vuy", "libavcodec h264 + libswscale", {}, {}, {}};
  for (int r = 0; r < rounds; ++r) {
    const bool ours_first = r % 2 == 0;
    Round(&encode, frames, ours_first, enc_clock,
          [&](int i) { Convert(enc, pictures[size_t(i)], enc_number++, &enc_out); }, x264_frame);
    Round(&decode_v210, frames, ours_first, dec_clock,
          [&](int i) { Convert(dec_v210, coded[size_t(i)], number_v210++, &out_v210); },
          [&](int i) { peer_decode(kV210, &peer_v210, i); });
    Round(&decode_2vuy, frames, ours_first, dec_clock,
          [&](int i) { Convert(dec_2vuy, coded[size_t(i)], number_2vuy++, &out_2vuy); },
          [&](int i) { peer_decode(k2vuy, &peer_2vuy, i); });
    std::fprintf(stderr, "round %d: encode %.3f, v210 %.3f, 2vuy %.3f\n", r + 1,
                 encode.theirs.seconds.back() / encode.ours.seconds.back(),
                 decode_v210.theirs.seconds.back() / decode_v210.ours.seconds.back(),
                 decode_2vuy.theirs.seconds.back() / decode_2vuy.ours.seconds.back());
  }
  encode.Print(frames);
  decode_v210.Print(frames);
  decode_2vuy.Print(frames);
  // The last frame of each, ours against theirs (v210 exactly; 2vuy within 1 code).
  int worst = 0;
  for (size_t i = 0; i < out_2vuy.size(); ++i) worst = std::max(worst, std::abs(int(out_2vuy[i]) - int(peer_2vuy[i])));
  std::printf("last frame: v210 %s FFmpeg's, 2vuy within %d of libswscale\n",
              out_v210 == peer_v210 ? "equal to" : "DIFFERS from", worst);

  kqcodecClose(enc);
  kqcodecClose(dec_v210);
  kqcodecClose(dec_2vuy);
  x264_encoder_close(x);
  av_frame_free(&f);
  av_packet_free(&pkt);
  av_packet_free(&vpkt);
  sws_freeContext(sws);
  avcodec_free_context(&venc);
  avcodec_free_context(&ctx);
  return 0;
}
