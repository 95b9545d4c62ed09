// IMX 50 at 720x608 and general I-frame MPEG-2 at 1920x1080 through codecConvert (ours), beside
// libavcodec's mpeg2video with the usual IMX settings, one thread each, on the same frames in the same
// run: frames a second, bytes a frame, PSNR per plane (both decoded by libavcodec), and the ratio. Where
// ours is more than 0.5 dB below, libavcodec runs again at lower rates until it reaches our PSNR.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// Both encoders report through this one shape. A default Run, with fps at 0, stands for a run that
// failed, which is why the ratio lines in Compare test fps > 0 before they divide.
struct Run {
  double fps = 0;
  double bytes = 0;
  PlanePsnr psnr;
};

// Both encoders' output goes through this function, so the same decoder and the same averaging
// judge each side. It runs after the callers have stopped their clocks and leaves fps at 0 for
// them to fill in.
Run Quality(const std::vector<std::vector<uint8_t>>& units, const std::vector<mvtest::Mpeg2Picture>& pictures) {
  Run r;
  const mvtest::Mpeg2OracleResult d = mvtest::DecodeMpeg2(units, pictures);
  r.psnr = MeanPsnr(d);
  double total = 0;
  for (const auto& u : units) total += static_cast<double>(u.size());
  // With no units the mean is 0, not a division by zero.
  r.bytes = units.empty() ? 0 : total / static_cast<double>(units.size());
  return r;
}

// Encodes the whole list `repeats` times but keeps the units of the first pass only, so that
// Quality gets one unit for each picture. With 12 frames and 4 repeats, 48 calls are timed and 12
// units are measured.
Run Ours(uint32_t fourcc, int w, int h, uint32_t num, uint32_t den, const std::vector<std::vector<uint8_t>>& frames,
         const std::vector<mvtest::Mpeg2Picture>& pictures, int repeats) {
  MvCodec* codec = mpgbench::OpenEncoder(fourcc, w, h, num, den);
  if (!codec) return {};
  // One 4 MiB buffer (4,194,304 bytes) takes the output of each call in turn, so a unit has to be
  // copied out before the next call writes over it.
  std::vector<uint8_t> out(4u << 20);
  std::vector<std::vector<uint8_t>> units;
  // `frames` is const while s.buffer is given a writable pointer, so the loop works on a copy,
  // made before the clock starts.
  std::vector<std::vector<uint8_t>> sources = frames;
  DFRAME s{}, d{};
  s.record_size = d.record_size = sizeof(DFRAME);
  d.buffer = out.data();
  d.buffer_size = static_cast<uint32_t>(out.size());
  int count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) {
    for (auto& f : sources) {
      s.buffer = f.data();
      s.buffer_size = s.data_length = static_cast<uint32_t>(f.size());
      // The number runs on across the repeats (0 to 47 for 12 frames and 4 passes) and ends as the
      // frame count for the fps.
      s.header.frame_number = static_cast<uint32_t>(count++);
      if (codecConvert(codec, &s, &d) != 0) {
        std::fprintf(stderr, "codecConvert failed\n");
        kqcodecClose(codec);
        return {};
      }
      // d.data_length is read after the call as the size of the coded unit; the rest of `out` is
      // not part of it.
      if (k == 0) units.emplace_back(out.begin(), out.begin() + d.data_length);
    }
  }
  // The clock stops before the codec is closed and before Quality decodes anything, so the fps
  // covers the encoding loop alone.
  const double t = Seconds(t0);
  kqcodecClose(codec);
  Run r = Quality(units, pictures);
  r.fps = count / t;
  return r;
}

// Encodes the same pictures with libavcodec. It starts with constant bit rate and, if packets are
// missing, calls itself once more with `cbr` false. A default Run comes back when the encoder does
// not open or the second try also falls short.
Run Peer(int w, int h, AVRational rate, int64_t bitRate, const std::vector<mvtest::Mpeg2Picture>& pictures,
         int repeats, bool cbr = true) {
  const AVCodec* c = avcodec_find_encoder_by_name("mpeg2video");
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P;
  // The time base is one frame (1/25 s at 25 Hz), so a pts can simply count frames.
  ctx->time_base = av_inv_q(rate);
  ctx->framerate = rate;
  ctx->thread_count = 1;
  // Each group holds a single picture, which makes them all intra pictures like ours.
  ctx->gop_size = 1;
  ctx->bit_rate = ctx->rc_max_rate = bitRate;
  // Equal minimum and maximum rates force constant bit rate, with stuffing where a picture is too
  // small. A minimum of 0 leaves only the ceiling.
  ctx->rc_min_rate = cbr ? bitRate : 0;
  av_log_set_level(AV_LOG_FATAL);
  // Bits for one picture: 50,000,000 at 25 Hz gives exactly 2,000,000, which is not below the
  // limit, so the buffer becomes 2,200,000. At 42,500,000 the share is 1,700,000 and the buffer
  // stays at 2,000,000.
  const double perPicture = std::ceil(static_cast<double>(bitRate) * rate.den / rate.num);
  // A 2 Mbit buffer; where a picture's share reaches it (50 Mbit/s at 25 Hz), a little more, without which
  // libavcodec fails on pictures that need stuffing.
  ctx->rc_buffer_size = static_cast<int>(perPicture < 2000000.0 ? 2000000.0 : perPicture * 1.1);
  ctx->rc_initial_buffer_occupancy = ctx->rc_buffer_size;
  ctx->qmin = 1;
  ctx->qmax = 12;
  ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_LOW_DELAY;
  ctx->field_order = AV_FIELD_TT;
  // These options have to be set before avcodec_open2, which reads them while it sets the encoder
  // up.
  av_opt_set_int(ctx->priv_data, "intra_vlc", 1, 0);
  av_opt_set_int(ctx->priv_data, "non_linear_quant", 1, 0);
  av_opt_set_int(ctx, "ps", 1, 0);  // a slice per macroblock
  av_opt_set_double(ctx->priv_data, "rc_buf_aggressivity", 0.25, 0);
  ctx->intra_dc_precision = 2;
  if (avcodec_open2(ctx, c, nullptr) < 0) {
    std::fprintf(stderr, "cannot open libavcodec's mpeg2video at %lld bit/s\n", static_cast<long long>(bitRate));
    avcodec_free_context(&ctx);
    return {};
  }
  std::vector<AVFrame*> frames = mpgbench::InterlacedFrames(pictures, w, h);
  AVPacket* pkt = av_packet_alloc();
  std::vector<std::vector<uint8_t>> units;
  int count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) {
    for (AVFrame* f : frames) {
      // Timestamps keep rising over the repeats; starting again at 0 would hand the encoder times
      // it has already seen.
      f->pts = count++;
      avcodec_send_frame(ctx, f);
      while (avcodec_receive_packet(ctx, pkt) == 0) {
        if (k == 0) units.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
      }
    }
  }
  // A null frame starts draining, which brings out packets the encoder still holds. They join
  // `units` only while it has fewer entries than there are pictures.
  avcodec_send_frame(ctx, nullptr);
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    if (units.size() < pictures.size()) units.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  const double t = Seconds(t0);
  av_packet_free(&pkt);
  for (AVFrame* f : frames) av_frame_free(&f);
  avcodec_free_context(&ctx);
  if (units.size() < pictures.size()) {
    // libavcodec cannot stuff pictures that come out far below their share (it fails them); its maximum
    // rate alone then holds the size.
    if (cbr) {
      std::printf("  (libavcodec fails CBR stuffing on these pictures: maximum rate only)\n");
      return Peer(w, h, rate, bitRate, pictures, repeats, false);
    }
    return {};
  }
  // Cuts the list to one unit for each picture, the pairing Quality needs.
  units.resize(pictures.size());
  Run r = Quality(units, pictures);
  r.fps = count / t;
  return r;
}

void Print(const char* who, const Run& r) {
  std::printf("  %-28s %7.1f fps  %8.0f bytes/frame  PSNR Y %.2f Cb %.2f Cr %.2f dB\n", who, r.fps, r.bytes, r.psnr.y,
              r.psnr.cb, r.psnr.cr);
}

// Runs both encoders on the same generated frames and prints their speed at equal rate. A peerRate
// of 0 means that libavcodec gets the rate our own output came to.
void Compare(const char* title, uint32_t fourcc, int w, int h, uint32_t num, uint32_t den, int64_t peerRate,
             int grain) {
  constexpr int kFrames = 12, kRepeats = 4;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<mvtest::Mpeg2Picture> pictures;
  for (int k = 0; k < kFrames; ++k) {
    frames.push_back(BgraToUyvy(NaturalBgra(w, h, 21, k), w, h));
    mpgbench::AddGrain(&frames.back(), 100 + k, grain);
    // Built after the grain is added, so the PSNR reference is the picture the encoders really
    // received.
    pictures.push_back(PlacedPicture(frames.back(), w, h, h, 0));
  }
  std::printf("%s\n", title);
  const Run ours = Ours(fourcc, w, h, num, den, frames, pictures, kRepeats);
  const AVRational rate{static_cast<int>(num), static_cast<int>(den)};
  // For example, 500,000 bytes a frame at 30000/1001 Hz gives 119,880,119 bit/s, the fraction
  // being cut off.
  const int64_t equalRate = peerRate ? peerRate : static_cast<int64_t>(ours.bytes * 8 * num / den);
  const Run peer = Peer(w, h, rate, equalRate, pictures, kRepeats);
  Print("ours (codecConvert)", ours);
  Print("libavcodec mpeg2video", peer);
  std::printf("  ratio at equal bit rate: %.2fx\n", peer.fps > 0 ? ours.fps / peer.fps : 0.0);
  // Each step takes 85% of the last rate, until libavcodec is within 0.1 dB of our luma PSNR or
  // eight steps are done. From 50 Mbit/s the steps are 42.5, 36.1 and so on, down to about 13.6.
  if (ours.psnr.y < peer.psnr.y - 0.5) {
    Run at = peer;
    int64_t r = equalRate;
    for (int step = 0; step < 8 && at.psnr.y > ours.psnr.y + 0.1; ++step) {
      r = r * 85 / 100;
      at = Peer(w, h, rate, r, pictures, kRepeats);
    }
    char who[64];
    std::snprintf(who, sizeof who, "libavcodec at %.1f Mbit/s", static_cast<double>(r) / 1e6);
    Print(who, at);
    std::printf("  ratio at equal PSNR: %.2fx\n", at.fps > 0 ? ours.fps / at.fps : 0.0);
  }
}

}  // namespace

int main() {
  std::printf("MPEG-2 intra encoding, one thread, natural-looking frames\n");
  Compare("IMX 50 'mx5p' 720x608 25 Hz, grainy", Fcc("mx5p"), 720, 608, 25, 1, 50000000, 6);
  Compare("I-frame 'xdv0' 1920x1080 29.97 Hz", Fcc("xdv0"), 1920, 1080, 30000, 1001, 0, 0);
  return 0;
}
