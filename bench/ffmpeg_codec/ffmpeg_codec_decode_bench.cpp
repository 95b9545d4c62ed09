// The generic FFmpeg codec's decode of 1920 x 1080 frames (mpeg4, mjpeg, DV100, ffv1) into '2vuy' and
// 32-bit RGB through its conversion, beside libavcodec's decode with libswscale to the same format and
// libavcodec's decode alone: same packets, one decoding thread each (no conversion runs on threads either),
// same run.
//
// The three pipelines stay open side by side and take each packet in turn (plain decode, decode with
// libswscale, ours), each call timed on its own, so that a busy moment of the shared machine weighs on all
// three alike. A figure is the median over the packets of all rounds: frames per second from the median
// time a packet, the ratio against libswscale as the median of the packets' ratios, the overhead as the
// median of the packets' differences from the plain decode.
//   build/bench/ffmpeg_codec/ffmpeg_codec_decode_bench [rounds [format]]   (format: mpeg4, mjpeg, DV100, ffv1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "tests/ffmpeg_codec/ffmpeg_codec_streams.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579u;

// libavcodec alone (to = AV_PIX_FMT_NONE) or with libswscale into `to` (its default flags with nearest
// sampling: its fast path), a packet a call.
class Peer {
 public:
  Peer(const mvtest::DemuxedStream& s, AVPixelFormat to) : to_(to) {
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(s.codec_id));
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    ctx_->width = s.width;
    ctx_->height = s.height;
    ctx_->bits_per_coded_sample = s.bits_per_coded_sample;
    if (!s.extradata.empty()) {
      ctx_->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx_->extradata, s.extradata.data(), s.extradata.size());
      ctx_->extradata_size = static_cast<int>(s.extradata.size());
    }
    avcodec_open2(ctx_, codec, nullptr);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    out_.resize(size_t(s.width) * s.height * 4);
  }
  ~Peer() {
    sws_freeContext(sws_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  // One packet (null: drain); the number of pictures that came out.
  int Step(const std::vector<uint8_t>* p) {
    if (p) {
      av_new_packet(pkt_, static_cast<int>(p->size()));
      std::memcpy(pkt_->data, p->data(), p->size());
      avcodec_send_packet(ctx_, pkt_);
      av_packet_unref(pkt_);
    } else {
      avcodec_send_packet(ctx_, nullptr);
    }
    int pictures = 0;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      ++pictures;
      if (to_ == AV_PIX_FMT_NONE) continue;
      if (!sws_)
        sws_ = sws_getContext(frame_->width, frame_->height, AVPixelFormat(frame_->format), frame_->width,
                              frame_->height, to_, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {out_.data()};
      int stride[1] = {frame_->width * (to_ == AV_PIX_FMT_UYVY422 ? 2 : 4)};
      sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, stride);
    }
    return pictures;
  }

 private:
  AVPixelFormat to_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> out_;
};

// The codec's conversion into `host` (decode only: the picture left untranslated), a packet a call.
class Ours {
 public:
  Ours(const mvtest::DemuxedStream& s, uint32_t fourcc, uint32_t host, bool decode_only) : decode_only_(decode_only) {
    CCodec* raw = nullptr;
    RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &raw, fourcc, 0);
    codec_.reset(raw);
    if (!codec_) return;
    codec_->SetColorSpace(host);
    codec_->Open(0);
    QLXVIDEO record = mvtest::RecordFor(s);
    uint32_t size = sizeof record;
    codec_->SetPrivateData(&record, &size);
    out_.resize(size_t(s.width) * s.height * 4 + 4096);
  }
  ~Ours() {
    if (codec_) codec_->Close();
  }
  bool ok() const { return codec_ != nullptr; }
  int Step(const std::vector<uint8_t>* p) {
    DFRAME src{}, dst{};
    // The host's own buffer: the codec copies it into its packet, as the peer fills its packet.
    src.buffer = p ? const_cast<uint8_t*>(p->data()) : nullptr;
    src.buffer_size = src.data_length = p ? static_cast<uint32_t>(p->size()) : 0;
    src.header.frame_number = n_++;
    dst.buffer = out_.data();
    dst.buffer_size = static_cast<uint32_t>(out_.size());
    if (decode_only_) dst.flags = MV_FRAME_DECODE_ONLY;
    codec_->ConvertFrame(&src, &dst);
    return decode_only_ ? (p ? 1 : 0) : dst.data_length != 0;
  }

 private:
  bool decode_only_;
  std::unique_ptr<CCodec> codec_;
  std::vector<uint8_t> out_;
  uint32_t n_ = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of each packet call of each pipeline, the pipelines taking every packet in turn (the one that
// starts moves on each round); the first round warms up and is not counted.
using Step = std::function<int(const std::vector<uint8_t>*)>;

std::vector<std::vector<double>> Interleaved(const mvtest::DemuxedStream& s, int rounds, const std::vector<Step>& steps) {
  std::vector<std::vector<double>> times(steps.size());
  for (int r = 0; r <= rounds; ++r)
    for (const auto& p : s.packets)
      for (size_t j = 0; j < steps.size(); ++j) {
        const size_t k = (j + size_t(r)) % steps.size();
        const auto t0 = Clock::now();
        steps[k](&p);
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r > 0) times[k].push_back(dt);
      }
  for (const auto& step : steps)
    for (int i = 0; i < 8 && step(nullptr); ++i) {
    }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string only = argc > 2 ? argv[2] : "";
  setenv("MIROVANE_LOG", "off", 1);
  mvtest::ScratchDir dir;
  setenv("MIROVANE_CONFIG", dir.file("config.ini").c_str(), 1);
  struct Format {
    const char* name;
    uint32_t fourcc;
    const char* file;
    const char* args;
  };
  const Format formats[] = {
      {"mpeg4", Low("XVID"), "mpeg4.avi", "-c:v mpeg4 -vtag XVID -q:v 3"},
      {"mjpeg", Fcc("jpeg"), "mjpeg.mov", "-c:v mjpeg -pix_fmt yuvj422p -q:v 3"},
      {"DV100", Fcc("dvh6"), "dv100.dv", "-vf scale=1280:1080 -c:v dvvideo -pix_fmt yuv422p -r 30000/1001"},
      {"ffv1", Low("FFV1"), "ffv1.avi", "-c:v ffv1 -pix_fmt yuv420p"},
  };
  std::printf("one decoding thread each; %d rounds of the packets, each packet through every pipeline in turn;\n"
              "medians over the packets. vs sws: libswscale's time / ours (above 1: ours faster); over: ours\n"
              "beyond the plain decode, in ms and in %% of it\n",
              rounds);
  std::printf("%-6s %-6s %10s %10s %10s %9s %9s %9s\n", "format", "host", "ours fps", "lavc+sws", "lavc", "vs sws",
              "over ms", "over %");
  for (const Format& f : formats) {
    if (!only.empty() && only != f.name) continue;
    const mvtest::DemuxedStream s = mvtest::MakeStream(dir.path(), f.file, 1920, 1080, 4, f.args);
    if (s.packets.empty()) {
      std::printf("%-6s no stream\n", f.name);
      continue;
    }
    for (int host = -1; host < 2; ++host) {
      const bool decode_only = host < 0;
      Peer plain(s, AV_PIX_FMT_NONE);
      Peer peer(s, host == 0 ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA);
      Ours ours(s, f.fourcc, host == 1 ? 0u : k2vuy, decode_only);
      if (!ours.ok()) {
        std::printf("%-6s the codec did not open\n", f.name);
        break;
      }
      std::vector<Step> steps = {
          [&](const std::vector<uint8_t>* p) { return plain.Step(p); },
          [&](const std::vector<uint8_t>* p) { return ours.Step(p); }};
      if (!decode_only) steps.push_back([&](const std::vector<uint8_t>* p) { return peer.Step(p); });
      const auto t = Interleaved(s, rounds, steps);
      std::vector<double> over, ratio;
      for (size_t i = 0; i < t[0].size(); ++i) {
        over.push_back(t[1][i] - t[0][i]);
        if (!decode_only) ratio.push_back(t[2][i] / t[1][i]);
      }
      const double plain_s = Median(t[0]), ours_s = Median(t[1]), over_ms = Median(over) * 1000.0;
      if (decode_only) {
        std::printf("%-6s decode only through the codec: %.1f fps (libavcodec %.1f), over %.2f ms\n", f.name,
                    1.0 / ours_s, 1.0 / plain_s, over_ms);
        continue;
      }
      const double peer_s = Median(t[2]);
      std::printf("%-6s %-6s %10.1f %10.1f %10.1f %8.2fx %9.2f %8.1f%%\n", f.name, host == 0 ? "2vuy" : "RGB32",
                  1.0 / ours_s, 1.0 / peer_s, 1.0 / plain_s, Median(ratio), over_ms,
                  100.0 * over_ms / (plain_s * 1000.0));
    }
  }
  return 0;
}
