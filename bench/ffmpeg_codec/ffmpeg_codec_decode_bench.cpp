// The generic FFmpeg codec's decode of 1920 x 1080 frames (mpeg4, mjpeg, DV100, ffv1) into '2vuy' and
// 32-bit RGB through its conversion, beside libavcodec's decode with libswscale to the same format and
// libavcodec's decode alone: same packets, one decoding thread each, same run.
//   build/bench/ffmpeg_codec/ffmpeg_codec_decode_bench [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// libavcodec alone (to = AV_PIX_FMT_NONE) or with libswscale into `to`; seconds for every packet `repeats`
// times.
double Peer(const mvtest::DemuxedStream& s, AVPixelFormat to, int repeats, int* pictures) {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(s.codec_id));
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->bits_per_coded_sample = s.bits_per_coded_sample;
  if (!s.extradata.empty()) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, s.extradata.data(), s.extradata.size());
    ctx->extradata_size = static_cast<int>(s.extradata.size());
  }
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> out(size_t(s.width) * s.height * 4);
  *pictures = 0;
  const auto start = Clock::now();
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++*pictures;
      if (to == AV_PIX_FMT_NONE) continue;
      if (!sws)
        sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                             to, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {out.data()};
      int stride[1] = {frame->width * (to == AV_PIX_FMT_UYVY422 ? 2 : 4)};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    }
  };
  for (int r = 0; r < repeats; ++r)
    for (const auto& p : s.packets) {
      av_new_packet(pkt, static_cast<int>(p.size()));
      std::memcpy(pkt->data, p.data(), p.size());
      avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      take();
    }
  avcodec_send_packet(ctx, nullptr);
  take();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return seconds;
}

// The codec's conversion into `host`.
double Ours(const mvtest::DemuxedStream& s, uint32_t fourcc, uint32_t host, int repeats, int* pictures,
            bool decode_only = false) {
  CCodec* raw = nullptr;
  RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &raw, fourcc, 0);
  std::unique_ptr<CCodec> codec(raw);
  if (!codec) return 0;
  codec->SetColorSpace(host);
  codec->Open(0);
  QLXVIDEO record = mvtest::RecordFor(s);
  uint32_t size = sizeof record;
  codec->SetPrivateData(&record, &size);
  std::vector<uint8_t> out(size_t(s.width) * s.height * 4 + 4096);
  *pictures = 0;
  uint32_t n = 0;
  std::vector<uint8_t> data;
  auto convert = [&](const std::vector<uint8_t>* p) {
    DFRAME src{}, dst{};
    if (p) data = *p;
    src.buffer = p ? data.data() : nullptr;
    src.buffer_size = src.data_length = p ? static_cast<uint32_t>(data.size()) : 0;
    src.header.frame_number = n++;
    dst.buffer = out.data();
    dst.buffer_size = static_cast<uint32_t>(out.size());
    if (decode_only) dst.flags = MV_FRAME_DECODE_ONLY;
    codec->ConvertFrame(&src, &dst);
    const bool got = decode_only ? codec->GetItem(3, 0) && n <= s.packets.size() * repeats : dst.data_length != 0;
    if (got) ++*pictures;
    return got;
  };
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (const auto& p : s.packets) convert(&p);
  for (int i = 0; i < 8 && convert(nullptr); ++i) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  codec->Close();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
  std::printf("%-6s %-6s %10s %10s %10s %9s %9s %9s\n", "format", "host", "ours fps", "lavc+sws", "lavc",
              "vs sws", "over ms", "over %");
  for (const Format& f : formats) {
    const mvtest::DemuxedStream s = mvtest::MakeStream(dir.path(), f.file, 1920, 1080, 4, f.args);
    if (s.packets.empty()) {
      std::printf("%-6s no stream\n", f.name);
      continue;
    }
    // Each figure is the best of three rounds: the machine may be shared.
    auto best = [](auto run) {
      double t = 1e30;
      for (int round = 0; round < 3; ++round) t = std::min(t, run());
      return t;
    };
    int plain_n = 0, bare_n = 0;
    const double plain = best([&] { return Peer(s, AV_PIX_FMT_NONE, repeats, &plain_n); });
    const double bare = best([&] { return Ours(s, f.fourcc, 0x32767579u, repeats, &bare_n, true); });
    std::printf("%-6s decode only through the codec: %.1f fps (libavcodec %.1f)\n", f.name, bare_n / bare,
                plain_n / plain);
    for (int host = 0; host < 2; ++host) {
      int peer_n = 0, ours_n = 0;
      const double peer = best([&] { return Peer(s, host == 0 ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA, repeats, &peer_n); });
      const double ours = best([&] { return Ours(s, f.fourcc, host == 0 ? 0x32767579u : 0u, repeats, &ours_n); });
      const double ours_fps = ours_n / ours, peer_fps = peer_n / peer, plain_fps = plain_n / plain;
      const double over_ms = (ours / ours_n - plain / plain_n) * 1000.0;
      std::printf("%-6s %-6s %10.1f %10.1f %10.1f %8.2fx %9.2f %8.1f%%\n", f.name, host == 0 ? "2vuy" : "RGB32",
                  ours_fps, peer_fps, plain_fps, ours_fps / peer_fps, over_ms,
                  100.0 * over_ms / (plain / plain_n * 1000.0));
    }
  }
  return 0;
}
