// Encodes a 1920x1080 10-bit 4:2:2 HQ sequence with the engine's encoder (from "v210", on 1 and N
// threads) and with FFmpeg's prores_aw and prores_ks (from the same pictures as yuv422p10le, in the same
// run), and prints frames per second, frame size, PSNR against the source and the ratios. prores_ks is
// also run at the engine's own frame size, so that quality is compared at equal size.
//
//   prores_encode_bench [frames] [threads] [engine]   ("engine": the engine alone on one thread, for profiling)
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
#include <libavutil/opt.h>
}

#include "prores/engine/prores_encoder.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

using namespace mv::prores;
using mvtest::prores::DecodeWithFfmpeg;
using mvtest::prores::PicturePsnr;
using mvtest::prores::YccPicture;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Result {
  std::string name;
  double fps = 0;
  double meanBytes = 0;
  double psnr = 0;
};

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using Sequence = std::vector<std::vector<uint8_t>>;

// Runs `encode` (the whole sequence, one packet a frame) `repeats` times and keeps the fastest pass (the
// machine may be shared); the last pass's frames are kept for size and quality.
Result Measure(const std::string& name, int frames, int repeats, const std::vector<YccPicture>& refs,
               const std::function<Sequence()>& encode) {
  Result r;
  r.name = name;
  Sequence out = encode();  // warm-up
  double best = 1e30;
  for (int rep = 0; rep < repeats; ++rep) best = std::min(best, Seconds([&] { out = encode(); }));
  if (static_cast<int>(out.size()) != frames) {
    std::fprintf(stderr, "%s returned %zu of %d frames\n", name.c_str(), out.size(), frames);
    std::exit(1);
  }
  r.fps = frames / best;
  double psnr = 0, bytes = 0;
  for (int i = 0; i < frames; ++i) {
    const auto& f = out[static_cast<size_t>(i)];
    bytes += static_cast<double>(f.size());
    const auto d = DecodeWithFfmpeg(f.data(), f.size());
    if (!d.ok) std::printf("  %s frame %d: FFmpeg reports %s\n", name.c_str(), i, d.error.c_str());
    psnr += PicturePsnr(d, refs[static_cast<size_t>(i)]);
  }
  r.meanBytes = bytes / frames;
  r.psnr = psnr / frames;
  return r;
}

// One of FFmpeg's ProRes encoders, HQ profile, on yuv422p10le frames; frame-threaded encoders hold frames
// back, so a sequence is sent whole and the encoder drained at its end.
class FfmpegEncoder {
 public:
  FfmpegEncoder(const char* name, int threads, int bitsPerMb) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->width = kWidth;
    ctx_->height = kHeight;
    ctx_->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    ctx_->time_base = {1, 60};
    ctx_->thread_count = threads;
    ctx_->profile = 3;  // HQ
    if (bitsPerMb > 0) av_opt_set_int(ctx_->priv_data, "bits_per_mb", bitsPerMb, 0);
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
      std::fprintf(stderr, "cannot open %s\n", name);
      std::exit(1);
    }
    pkt_ = av_packet_alloc();
  }
  ~FfmpegEncoder() {
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  Sequence EncodeAll(const std::vector<AVFrame*>& frames) {
    Sequence out;
    auto drain = [&] {
      while (avcodec_receive_packet(ctx_, pkt_) == 0) {
        out.emplace_back(pkt_->data, pkt_->data + pkt_->size);
        av_packet_unref(pkt_);
      }
    };
    for (AVFrame* f : frames) {
      f->pts = pts_++;
      avcodec_send_frame(ctx_, f);
      drain();
    }
    avcodec_send_frame(ctx_, nullptr);
    drain();
    return out;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int64_t pts_ = 0;
};

// The picture as yuv422p10le, from the same 10-bit codes the "v210" source holds.
AVFrame* ToAvFrame(const mvtest::prores::SourcePicture& v210) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV422P10LE;
  f->width = kWidth;
  f->height = kHeight;
  av_frame_get_buffer(f, 32);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = v210.bytes.data() + static_cast<size_t>(y) * v210.rowBytes;
    uint16_t* py = reinterpret_cast<uint16_t*>(f->data[0] + y * f->linesize[0]);
    uint16_t* pu = reinterpret_cast<uint16_t*>(f->data[1] + y * f->linesize[1]);
    uint16_t* pv = reinterpret_cast<uint16_t*>(f->data[2] + y * f->linesize[2]);
    for (int g = 0; g < kWidth / 6; ++g) {
      uint16_t s[12];
      for (int w = 0; w < 4; ++w) {
        uint32_t word;
        std::memcpy(&word, row + g * 16 + w * 4, 4);
        for (int k = 0; k < 3; ++k) s[3 * w + k] = static_cast<uint16_t>((word >> (10 * k)) & 1023);
      }
      for (int p = 0; p < 3; ++p) {
        pu[g * 3 + p] = s[4 * p];
        py[g * 6 + 2 * p] = s[4 * p + 1];
        pv[g * 3 + p] = s[4 * p + 2];
        py[g * 6 + 2 * p + 1] = s[4 * p + 3];
      }
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 6;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const int repeats = 5;
  std::printf("ProRes HQ encode, %dx%d 10-bit 4:2:2, %d frames, best of %d passes, natural pictures with grain\n", kWidth,
              kHeight, frames, repeats);

  std::vector<mvtest::prores::SourcePicture> sources;
  std::vector<YccPicture> refs;
  std::vector<AVFrame*> avFrames;
  for (int i = 0; i < frames; ++i) {
    auto rgb = mvtest::NaturalPictureRgb16(kWidth, kHeight, 21, i);
    mvtest::Rng rng(static_cast<uint64_t>(i) + 5);
    for (auto& v : rgb) v = static_cast<uint16_t>(std::clamp<int>(v + static_cast<int>(rng.Below(1025)) - 512, 0, 65535));
    sources.push_back(mvtest::prores::MakeSource(fourcc::kV210, rgb, kWidth, kHeight, 3));
    refs.push_back(mvtest::prores::ReferenceYcc(rgb, kWidth, kHeight, true));
    avFrames.push_back(ToAvFrame(sources.back()));
  }

  int64_t maximum = 0;
  ProResMaxFrameSize(codec_type::kAp4x, 0, kWidth, kHeight, &maximum, nullptr);
  std::vector<uint8_t> buffer(static_cast<size_t>(maximum));
  // The engine at HQ, and at the XQ type's budget (a 4:2:2 source still codes 4:2:2) for a frame size near
  // prores_aw's.
  auto ours = [&](int nThreads, uint32_t type = codec_type::kApch, const std::string& label = "") {
    ProResEncoderHandle* h = ProResEncoderCreate(nThreads, nullptr);
    const int32_t bt709 = 1;
    ProResEncoderSetProperty(h, encoder_property::kMatrix, 4, &bt709);
    Result r = Measure("engine, " + std::to_string(nThreads) + " thread(s)" + label, frames, repeats, refs, [&] {
      Sequence out;
      for (const auto& s : sources) {
        PixelBufferDesc d{const_cast<uint8_t*>(s.bytes.data()), s.rowBytes, fourcc::kV210, kWidth, kHeight};
        EncodeParams p{type, 0, 0};
        int32_t size = 0;
        if (ProResEncodeFrame(h, &p, &d, buffer.data(), static_cast<int32_t>(buffer.size()), &size, nullptr) != 0) {
          std::fprintf(stderr, "encode failed\n");
          std::exit(1);
        }
        out.emplace_back(buffer.begin(), buffer.begin() + size);
      }
      return out;
    });
    ProResEncoderDestroy(&h);
    return r;
  };
  auto ffmpeg = [&](const char* name, int nThreads, int bitsPerMb) {
    std::string label = std::string(name) + ", " + std::to_string(nThreads) + " thread(s)";
    if (bitsPerMb > 0) label += ", " + std::to_string(bitsPerMb) + " bits/MB";
    return Measure(label, frames, repeats, refs, [&] {
      FfmpegEncoder enc(name, nThreads, bitsPerMb);
      return enc.EncodeAll(avFrames);
    });
  };

  if (argc > 3 && std::string(argv[3]) == "engine") {  // the engine alone on one thread, for profiling
    const Result r = ours(1);
    std::printf("%-42s %10.1f %12.0f %10.2f\n", r.name.c_str(), r.fps, r.meanBytes, r.psnr);
    return 0;
  }
  const Result ours1 = ours(1), oursN = ours(threads);
  const Result aw1 = ffmpeg("prores_aw", 1, 0), awN = ffmpeg("prores_aw", threads, 0);
  const Result ks1 = ffmpeg("prores_ks", 1, 0), ksN = ffmpeg("prores_ks", threads, 0);
  const int macroblocks = ((kWidth + 15) / 16) * ((kHeight + 15) / 16);
  const int oursBitsPerMb = static_cast<int>(ours1.meanBytes * 8 / macroblocks);
  const Result ksSame = ffmpeg("prores_ks", threads, oursBitsPerMb);
  const Result oursXq = ours(threads, codec_type::kAp4x, ", XQ budget");

  std::printf("\n%-42s %10s %12s %10s\n", "encoder", "fps", "bytes/frame", "PSNR dB");
  for (const Result& r : {ours1, oursN, oursXq, aw1, awN, ks1, ksN, ksSame})
    std::printf("%-42s %10.1f %12.0f %10.2f\n", r.name.c_str(), r.fps, r.meanBytes, r.psnr);
  std::printf("\nspeed, 1 thread:   engine / prores_aw = %.2fx, engine / prores_ks = %.2fx\n", ours1.fps / aw1.fps,
              ours1.fps / ks1.fps);
  std::printf("speed, %d threads:  engine / prores_aw = %.2fx, engine / prores_ks = %.2fx (1080p60 real time: %s)\n",
              threads, oursN.fps / awN.fps, oursN.fps / ksN.fps, oursN.fps >= 60 ? "yes" : "no");
  std::printf("quality: engine - prores_ks at the same size = %+.2f dB (%.0f vs %.0f bytes)\n", ours1.psnr - ksSame.psnr,
              ours1.meanBytes, ksSame.meanBytes);
  std::printf("quality: engine - prores_aw = %+.2f dB at %.2fx its size (HQ budget), %+.2f dB at %.2fx (XQ budget)\n",
              ours1.psnr - aw1.psnr, ours1.meanBytes / aw1.meanBytes, oursXq.psnr - aw1.psnr,
              oursXq.meanBytes / aw1.meanBytes);
  for (AVFrame* f : avFrames) av_frame_free(&f);
  return 0;
}
