// Encodes a 1920x1080 sequence with the legacy encoder (16-bit planes; HQ 4:2:2 and 4444, on 1 and N
// threads) and with FFmpeg's prores_ks at the same profile (from the same pictures as yuv422p10le /
// yuv444p10le, in the same run), and prints frames per second, frame size, PSNR against the source and
// the speed ratios.
//
//   prores_legacy_bench [frames] [threads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "prores/engine/legacy_encoder.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

using namespace mv::prores;
using mvtest::prores::DecodeWithFfmpeg;
using mvtest::prores::PicturePsnr;
using mvtest::prores::YccPicture;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

using Sequence = std::vector<std::vector<uint8_t>>;

// Once Measure returns, all three fields are per-frame figures for one encoder: fps from the
// fastest pass, the other two averaged over the last pass's frames.
struct Result {
  double fps = 0, meanBytes = 0, psnr = 0;
};

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of `repeats` passes over the sequence (the machine may be shared); size and quality from the
// last pass.
Result Measure(const char* name, int repeats, const std::vector<YccPicture>& refs, const std::function<Sequence()>& encode) {
  // Untimed, so allocation, thread start and cold caches stay out of the figures. Its output is
  // replaced by the timed passes.
  Sequence out = encode();  // warm-up
  // Larger than any real pass, so the first timed pass always replaces it.
  double best = 1e30;
  for (int rep = 0; rep < repeats; ++rep) best = std::min(best, Seconds([&] { out = encode(); }));
  // Must come before the loop below, which uses one index for both out and refs. A missing packet
  // would also pair later frames with the wrong reference.
  if (out.size() != refs.size()) {
    std::fprintf(stderr, "%s returned %zu of %zu frames\n", name, out.size(), refs.size());
    std::exit(1);
  }
  Result r;
  r.fps = static_cast<double>(out.size()) / best;
  // Decoding and PSNR run after the clock has stopped, so they cost the encoder nothing. Each
  // frame adds its value divided by the frame count, which makes the sums means already. A frame
  // that FFmpeg complains about is reported but still counted.
  for (size_t i = 0; i < out.size(); ++i) {
    const auto d = DecodeWithFfmpeg(out[i].data(), out[i].size());
    if (!d.ok) std::printf("  %s frame %zu: FFmpeg reports %s\n", name, i, d.error.c_str());
    r.meanBytes += static_cast<double>(out[i].size()) / static_cast<double>(out.size());
    r.psnr += PicturePsnr(d, refs[i]) / static_cast<double>(out.size());
  }
  std::printf("  %-34s %7.1f fps  %8.0f bytes  %6.2f dB\n", name, r.fps, r.meanBytes, r.psnr);
  return r;
}

// One picture in the three forms the benchmark needs, all holding the same codes. The struct has
// no destructor: frame is a plain pointer that main frees, and a copied Picture shares it.
struct Picture {
  YccPicture codes;                  // 10-bit codes
  std::vector<uint16_t> y, cb, cr;   // the legacy encoder's 16-bit planes
  AVFrame* frame = nullptr;          // FFmpeg's yuv422p10le / yuv444p10le
};

// Both random seeds depend only on index, so a given index yields the same RGB picture for 4:2:2
// and 4:4:4.
Picture MakePicture(int index, bool chroma444) {
  Picture p;
  auto rgb = mvtest::NaturalPictureRgb16(kWidth, kHeight, 21, index);
  mvtest::Rng rng(static_cast<uint64_t>(index) + 5);
  // The grain is added as int because the sum can leave the 16-bit range. For example, 200 - 512 =
  // -312 is clamped to 0; narrowed directly it would wrap to 65224.
  for (auto& v : rgb) v = static_cast<uint16_t>(std::clamp<int>(v + static_cast<int>(rng.Below(1025)) - 512, 0, 65535));
  p.codes = mvtest::prores::ReferenceYcc(rgb, kWidth, kHeight, !chroma444);
  const int cw = chroma444 ? kWidth : kWidth / 2;
  p.frame = av_frame_alloc();
  p.frame->format = chroma444 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
  p.frame->width = kWidth;
  p.frame->height = kHeight;
  av_frame_get_buffer(p.frame, 32);
  p.y.resize(static_cast<size_t>(kWidth) * kHeight);
  p.cb.resize(static_cast<size_t>(cw) * kHeight);
  p.cr.resize(static_cast<size_t>(cw) * kHeight);
  // Rounds the reference itself, in place, so PSNR is taken against exactly the codes the encoders
  // receive and rounding does not count as coding loss. The limits 4 and 1019 keep out the lowest
  // and highest four 10-bit codes, which video interfaces reserve.
  for (auto* plane : {&p.codes.y, &p.codes.cb, &p.codes.cr}) {
    for (double& v : *plane) v = std::clamp(std::round(v), 4.0, 1019.0);
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? cw : kWidth;
      const std::vector<double>& src = plane == 0 ? p.codes.y : plane == 1 ? p.codes.cb : p.codes.cr;
      std::vector<uint16_t>& dst = plane == 0 ? p.y : plane == 1 ? p.cb : p.cr;
      // linesize is in bytes and may include padding, so the row offset is applied to the byte
      // pointer before the cast. The vectors on the legacy side are packed with no gap between
      // rows.
      uint16_t* av = reinterpret_cast<uint16_t*>(p.frame->data[plane] + y * p.frame->linesize[plane]);
      for (int x = 0; x < w; ++x) {
        const auto code = static_cast<uint16_t>(src[static_cast<size_t>(y) * w + x]);
        av[x] = code;
        // FFmpeg's format keeps the 10-bit code in the low bits, while the legacy planes carry it
        // in the top bits: 512 becomes 32768 and 1019 becomes 65216.
        dst[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(code << 6);
      }
    }
  }
  return p;
}

// Encodes the pictures in order with an encoder that must already be prepared for the same size
// and chroma format. Every frame is written to the one caller-owned buffer and copied out before
// the next overwrites it.
Sequence EncodeLegacy(LegacyProResEncoder& enc, const std::vector<Picture>& pictures, bool chroma444,
                      std::vector<uint8_t>& buffer) {
  Sequence out;
  for (const Picture& p : pictures) {
    LegacySourcePlanes planes;
    planes.y = p.y.data();
    planes.cb = p.cb.data();
    planes.cr = p.cr.data();
    // Pitches are in bytes, two per sample: 3840 for luma, and 1920 for 4:2:2 chroma or 3840 for
    // 4:4:4.
    planes.yPitch = 2 * kWidth;
    planes.chromaPitch = 2 * (chroma444 ? kWidth : kWidth / 2);
    const int64_t size = enc.EncodeFrame(planes, buffer.data(), buffer.size());
    if (size <= 0) {
      std::fprintf(stderr, "legacy encode failed: %lld\n", static_cast<long long>(size));
      std::exit(1);
    }
    out.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  return out;
}

// Opens a new context on every call, so each timed pass includes opening and closing it. A context
// that has been drained is at end of stream and would not accept another sequence.
Sequence EncodeFfmpeg(const std::vector<Picture>& pictures, bool chroma444, int threads) {
  const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = chroma444 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
  ctx->time_base = {1, 60};
  ctx->thread_count = threads;
  // The profile is set by name on the encoder's private options, which has to happen before
  // avcodec_open2 reads them.
  av_opt_set(ctx->priv_data, "profile", chroma444 ? "4444" : "hq", 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    std::fprintf(stderr, "cannot open prores_ks\n");
    std::exit(1);
  }
  AVPacket* pkt = av_packet_alloc();
  Sequence out;
  // Takes every packet that is ready. The loop ends both when the encoder wants more input and
  // when it has reached its end, so the same lambda serves during and after sending.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  int64_t pts = 0;
  for (const Picture& p : pictures) {
    p.frame->pts = pts++;
    avcodec_send_frame(ctx, p.frame);
    drain();
  }
  // A null frame signals the end of input; without it, frames still held by a threaded encoder
  // would never come out.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 6;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const int repeats = 5;
  av_log_set_level(AV_LOG_ERROR);
  std::printf("Legacy ProRes-format encoder against prores_ks, %dx%d, %d frames, best of %d passes, natural pictures with grain\n",
              kWidth, kHeight, frames, repeats);
  for (const bool chroma444 : {false, true}) {
    // These are the legacy encoder's numbers for the profiles EncodeFfmpeg selects as "hq" and
    // "4444".
    const int profile = chroma444 ? 4 : 3;
    std::printf("%s\n", chroma444 ? "4444 (10-bit 4:4:4)" : "HQ (10-bit 4:2:2)");
    std::vector<Picture> pictures;
    std::vector<YccPicture> refs;
    for (int i = 0; i < frames; ++i) {
      pictures.push_back(MakePicture(i, chroma444));
      refs.push_back(pictures.back().codes);
    }
    // 12 bytes per pixel, 24,883,200 in all, is twice the size of a raw 16-bit 4:4:4 picture.
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 12);
    for (const int n : {1, threads}) {
      LegacyEncoderSettings settings;
      settings.width = kWidth;
      settings.height = kHeight;
      settings.profile = profile;
      settings.threads = n;
      // Prepared once per thread count and outside Measure, so its setup is not timed; all passes
      // then reuse it.
      LegacyProResEncoder enc;
      if (enc.Prepare(settings) != kLegacyOk) return 1;
      const std::string ours = "legacy, " + std::to_string(n) + " thread(s)";
      const std::string peer = "prores_ks, " + std::to_string(n) + " thread(s)";
      const Result a = Measure(ours.c_str(), repeats, refs, [&] { return EncodeLegacy(enc, pictures, chroma444, buffer); });
      const Result b = Measure(peer.c_str(), repeats, refs, [&] { return EncodeFfmpeg(pictures, chroma444, n); });
      std::printf("  speed ratio legacy / prores_ks at %d thread(s): %.2f\n", n, a.fps / b.fps);
    }
    // The frames are shared by every pass at both thread counts, so they can be freed only here.
    for (Picture& p : pictures) av_frame_free(&p.frame);
  }
  return 0;
}
