// XDCAM HD422 long-GOP encoding ('xd5b': 1920x1080 4:2:2, 29.97 Hz interlaced, 46.5 Mbit/s) through
// codecConvert on one slice worker and on eight, beside libavcodec's mpeg2video on the same frames in the
// same run with one thread and eight slice threads: CBR at our measured bit rate, a 17825792-bit buffer,
// GOP 15 with 2 B pictures, intra VLC, non-linear quantiser, frame pictures; a second libavcodec row with
// interlaced DCT and motion. Frames a second, Mbit/s, PSNR per plane (all decoded by libavcodec) and the
// ratios; where ours is more than 0.5 dB below, libavcodec again at the rate that reaches our PSNR. The
// one-thread rows also give the processor time of the encoding thread per frame, which a busy machine
// disturbs less than the clock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/mpeg2_bench_support.h"
#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/support/mpeg2_oracle.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

using namespace mpgtest;
using mpgbench::Seconds;

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 45;
constexpr AVRational kRate{30000, 1001};

struct Run {
  double fps = 0;
  double cpuMs = 0;  // the calling thread's processor time per frame (the whole encode on one thread)
  double mbits = 0;
  PlanePsnr psnr;
};

// This thread's processor time in seconds: on a shared, busy machine the one-thread rows compare by it
// as well as by the clock.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Quality(Run* r, const std::vector<std::vector<uint8_t>>& units, const std::vector<mvtest::Mpeg2Picture>& pictures) {
  const mvtest::Mpeg2OracleResult d = mvtest::DecodeMpeg2(units, pictures);
  if (d.frameCount != static_cast<int>(pictures.size()))
    std::printf("  (decoded %d of %zu pictures)\n", d.frameCount, pictures.size());
  r->psnr = MeanPsnr(d);
  double bytes = 0;
  for (const auto& u : units) bytes += static_cast<double>(u.size());
  r->mbits = bytes * 8 / pictures.size() * kRate.num / kRate.den / 1e6;
}

Run Ours(const char* workers, const std::vector<std::vector<uint8_t>>& frames,
         const std::vector<mvtest::Mpeg2Picture>& pictures) {
  setenv("MPG_SLICE_THREADS", workers, 1);
  MvCodec* codec = mpgbench::OpenEncoder(Fcc("xd5b"), kW, kH, kRate.num, kRate.den);
  if (!codec) return {};
  std::vector<uint8_t> out(4u << 20);
  std::vector<std::vector<uint8_t>> units;
  std::vector<std::vector<uint8_t>> sources = frames;
  DFRAME s{}, d{};
  s.record_size = d.record_size = sizeof(DFRAME);
  d.buffer = out.data();
  d.buffer_size = static_cast<uint32_t>(out.size());
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = ThreadSeconds();
  for (size_t k = 0; k < sources.size() + 2; ++k) {
    const bool flush = k >= sources.size();
    s.buffer = flush ? nullptr : sources[k].data();
    s.buffer_size = s.data_length = flush ? 0 : static_cast<uint32_t>(sources[k].size());
    s.header.frame_number = static_cast<uint32_t>(k);
    if (codecConvert(codec, &s, &d) != 0) {
      std::fprintf(stderr, "codecConvert failed\n");
      kqcodecClose(codec);
      return {};
    }
    if (d.data_length) units.emplace_back(out.begin(), out.begin() + d.data_length);
  }
  const double t = Seconds(t0);
  const double cpu = ThreadSeconds() - c0;
  kqcodecClose(codec);
  unsetenv("MPG_SLICE_THREADS");
  Run r;
  r.fps = static_cast<double>(frames.size()) / t;
  r.cpuMs = cpu * 1000 / static_cast<double>(frames.size());
  Quality(&r, units, pictures);
  return r;
}

Run Peer(int threads, bool interlacedTools, int64_t bitRate, const std::vector<mvtest::Mpeg2Picture>& pictures) {
  const AVCodec* c = avcodec_find_encoder_by_name("mpeg2video");
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->width = kW;
  ctx->height = kH;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P;
  ctx->time_base = av_inv_q(kRate);
  ctx->framerate = kRate;
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->gop_size = 15;
  ctx->max_b_frames = 2;
  ctx->bit_rate = ctx->rc_max_rate = ctx->rc_min_rate = bitRate;
  ctx->rc_buffer_size = 17825792;
  ctx->rc_initial_buffer_occupancy = ctx->rc_buffer_size * 3 / 4;
  if (interlacedTools) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  ctx->field_order = AV_FIELD_TT;
  ctx->qmin = 1;
  ctx->qmax = 28;  // the most its non-linear quantiser takes
  av_opt_set_int(ctx->priv_data, "intra_vlc", 1, 0);
  av_opt_set_int(ctx->priv_data, "non_linear_quant", 1, 0);
  av_log_set_level(std::getenv("MVBENCH_AVLOG") ? AV_LOG_ERROR : AV_LOG_FATAL);
  if (avcodec_open2(ctx, c, nullptr) < 0) {
    std::fprintf(stderr, "cannot open libavcodec's mpeg2video\n");
    avcodec_free_context(&ctx);
    return {};
  }
  std::vector<AVFrame*> frames = mpgbench::InterlacedFrames(pictures, kW, kH);
  AVPacket* pkt = av_packet_alloc();
  std::vector<std::vector<uint8_t>> units;
  int64_t pts = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = ThreadSeconds();
  for (AVFrame* f : frames) {
    f->pts = pts++;
    avcodec_send_frame(ctx, f);
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      units.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  }
  avcodec_send_frame(ctx, nullptr);
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    units.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  const double t = Seconds(t0);
  const double cpu = ThreadSeconds() - c0;
  av_packet_free(&pkt);
  for (AVFrame* f : frames) av_frame_free(&f);
  avcodec_free_context(&ctx);
  Run r;
  r.fps = static_cast<double>(pictures.size()) / t;
  r.cpuMs = cpu * 1000 / static_cast<double>(pictures.size());
  Quality(&r, units, pictures);
  return r;
}

void Print(const char* who, const Run& r) {
  std::printf("  %-44s %6.1f fps  %6.1f ms/frame on this thread  %6.2f Mbit/s  PSNR Y %.2f Cb %.2f Cr %.2f dB\n", who,
              r.fps, r.cpuMs, r.mbits, r.psnr.y, r.psnr.cb, r.psnr.cr);
}

}  // namespace

int main() {
  // A noisy pan: a natural picture moving 3 samples right and 1 down a frame, with camera grain.
  const int bw = kW + 3 * kFrames + 8, bh = kH + kFrames + 8;
  const std::vector<uint8_t> big = NaturalBgra(bw, bh, 12, 0);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<mvtest::Mpeg2Picture> pictures;
  std::vector<uint8_t> view(static_cast<size_t>(kW) * kH * 4);
  for (int k = 0; k < kFrames; ++k) {
    const int x0 = bw - kW - 3 * k - 4, y0 = bh - kH - k - 4;
    for (int y = 0; y < kH; ++y)
      std::memcpy(view.data() + static_cast<size_t>(y) * kW * 4, big.data() + (static_cast<size_t>(y0 + y) * bw + x0) * 4,
                  static_cast<size_t>(kW) * 4);
    frames.push_back(BgraToUyvy(view, kW, kH));
    mpgbench::AddGrain(&frames.back(), 300 + k, 3);
    pictures.push_back(PlacedPicture(frames.back(), kW, kH, kH, 0));
  }
  std::printf("MPEG-2 long-GOP encoding, 'xd5b' 1920x1080 4:2:2 29.97 Hz interlaced, %d frames of a noisy pan\n",
              kFrames);
  const Run one = Ours("1", frames, pictures);
  const Run eight = Ours("8", frames, pictures);
  const int64_t rate = static_cast<int64_t>(one.mbits * 1e6);
  Print("ours, 1 slice worker", one);
  Print("ours, 8 slice workers", eight);
  std::printf("  8 workers against 1: %.2fx\n", one.fps > 0 ? eight.fps / one.fps : 0.0);
  if (std::getenv("MVBENCH_OURS_ONLY")) return 0;
  for (bool interlacedTools : {false, true}) {
    std::printf(interlacedTools ? " libavcodec with interlaced DCT and motion:\n" : " libavcodec, frame DCT and motion:\n");
    const Run p1 = Peer(1, interlacedTools, rate, pictures);
    const Run p8 = Peer(8, interlacedTools, rate, pictures);
    Print("libavcodec mpeg2video, 1 thread", p1);
    Print("libavcodec mpeg2video, 8 slice threads", p8);
    std::printf("  ratio at equal bit rate: %.2fx on 1 thread (%.2fx by processor time), %.2fx on 8\n",
                p1.fps > 0 ? one.fps / p1.fps : 0.0, one.cpuMs > 0 ? p1.cpuMs / one.cpuMs : 0.0,
                p8.fps > 0 ? eight.fps / p8.fps : 0.0);
    if (one.psnr.y < p1.psnr.y - 0.5) {
      Run at = p1;
      int64_t r = rate;
      for (int step = 0; step < 10 && at.psnr.y > one.psnr.y + 0.1; ++step) {
        r = r * 85 / 100;
        at = Peer(1, interlacedTools, r, pictures);
      }
      char who[80];
      std::snprintf(who, sizeof who, "libavcodec at %.1f Mbit/s, 1 thread", static_cast<double>(r) / 1e6);
      Print(who, at);
      std::printf("  ratio at equal PSNR: %.2fx (%.2fx by processor time)\n", at.fps > 0 ? one.fps / at.fps : 0.0,
                  one.cpuMs > 0 ? at.cpuMs / one.cpuMs : 0.0);
    }
  }
  return 0;
}
