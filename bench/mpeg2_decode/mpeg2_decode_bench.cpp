// MPEG-2 decoding as a host runs it: codecConvert of CMPGCodecIPP (4 decoder threads) decoding 1080i 4:2:2
// at 50 Mbit/s into 'yuv2', v210 and BGRA, side by side in the same run with libavcodec's mpeg2video alone
// and libavcodec with libswscale into the same format (FFmpeg's v210 encoder for v210), on 4 slice threads.
// Prints frames per second, the ratio ours / peer, and our overhead over the bare decode.
//
//   mpeg2_decode_bench [frames] [pass rounds]
// With a pass (0 libavcodec alone, 1 ours 'yuv2', 2 libswscale UYVY, 3 ours v210, 4 v210 encoder, 5 ours
// BGRA, 6 libswscale BGRA) only that pass runs, `rounds` times, for profiling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/mpeg2_ipp/mpeg2_streams.h"

namespace {

constexpr uint32_t kYuv2 = 0x32767579, kV210 = 0x76323130, kXd5b = 0x78643562;
// kThreads is handed to libavcodec and printed, but Ours sets no thread count, so changing it
// alters only the peer's side.
constexpr int kW = 1920, kH = 1080, kThreads = 4;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Alternating rounds (the machine may be shared); the fastest round of each pass counts.
std::vector<double> Fps(int frames, int rounds, const std::vector<std::function<void()>>& passes) {
  std::vector<double> best(passes.size(), 1e30);
  // One untimed run of each pass first, so that first-use costs such as touching new memory stay
  // out of the results.
  for (const auto& p : passes) p();
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < passes.size(); ++i) best[i] = std::min(best[i], Seconds(passes[i]));
  // Turns the best seconds into a rate in place: 60 frames in 0.25 s become 240.
  for (double& b : best) b = frames / b;
  return best;
}

// The libavcodec side: one decoder shared by all modes, with a converter for each output format.
// Run feeds the stream and hands every decoded picture to Convert, which writes into host.
struct Peer {
  AVCodecContext* dec = nullptr;
  AVCodecContext* v210 = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVFrame* ten = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  AVPacket* out_pkt = av_packet_alloc();
  SwsContext* to_uyvy = nullptr;
  SwsContext* to_bgra = nullptr;
  SwsContext* to_10 = nullptr;
  // Sized for BGRA, the largest output, at 8,294,400 bytes plus 64. A v210 picture needs less:
  // 1920 / 6 * 16 = 5120 bytes a row, 5,529,600 in all.
  std::vector<uint8_t> host = std::vector<uint8_t>(size_t(kW) * kH * 4 + 64);
  Peer() {
    const AVCodec* d = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    dec = avcodec_alloc_context3(d);
    dec->thread_count = kThreads;
    // Slice threads split each picture among them, without the extra frames of delay that frame
    // threading brings.
    dec->thread_type = FF_THREAD_SLICE;
    avcodec_open2(dec, d, nullptr);
    const AVCodec* e = avcodec_find_encoder(AV_CODEC_ID_V210);
    v210 = avcodec_alloc_context3(e);
    v210->width = kW;
    v210->height = kH;
    v210->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // An encoder needs a time base to open; v210 data holds no timing, so the value does not
    // affect the bytes.
    v210->time_base = AVRational{1001, 30000};
    avcodec_open2(v210, e, nullptr);
    const int flags = SWS_POINT;
    // The contexts are fixed to 8-bit 4:2:2 at 1920x1080, so the stream spec in main must keep
    // matching them. Source and target sizes are equal, so only the format is converted.
    to_uyvy = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P, kW, kH, AV_PIX_FMT_UYVY422, flags, nullptr, nullptr, nullptr);
    to_bgra = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P, kW, kH, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    to_10 = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P, kW, kH, AV_PIX_FMT_YUV422P10LE, flags, nullptr, nullptr, nullptr);
    ten->format = AV_PIX_FMT_YUV422P10LE;
    ten->width = kW;
    ten->height = kH;
    // The format and size must be set before the buffer is allocated.
    av_frame_get_buffer(ten, 64);
  }
  ~Peer() {
    sws_freeContext(to_uyvy);
    sws_freeContext(to_bgra);
    sws_freeContext(to_10);
    av_frame_free(&frame);
    av_frame_free(&ten);
    av_packet_free(&pkt);
    av_packet_free(&out_pkt);
    avcodec_free_context(&dec);
    avcodec_free_context(&v210);
  }
  // host: 0 decode only, 1 UYVY, 2 v210, 3 BGRA.
  void Convert(int mode) {
    uint8_t* dst[1] = {host.data()};
    if (mode == 1) {
      const int ds[1] = {kW * 2};
      sws_scale(to_uyvy, frame->data, frame->linesize, 0, kH, dst, ds);
    } else if (mode == 3) {
      const int ds[1] = {kW * 4};
      sws_scale(to_bgra, frame->data, frame->linesize, 0, kH, dst, ds);
    } else if (mode == 2) {
      sws_scale(to_10, frame->data, frame->linesize, 0, kH, ten->data, ten->linesize);
      avcodec_send_frame(v210, ten);
      if (avcodec_receive_packet(v210, out_pkt) == 0) {
        // The copy puts the v210 result into the same host buffer as the other modes, and its cost
        // is part of the pass.
        std::memcpy(host.data(), out_pkt->data, std::min<size_t>(out_pkt->size, host.size()));
        av_packet_unref(out_pkt);
      }
    }
  }
  // Sends one unit per packet and takes out whatever pictures are ready, since B pictures make
  // output lag behind input.
  void Run(const std::vector<mvtest::Mpeg2Unit>& units, int mode) {
    for (const auto& u : units) {
      pkt->data = const_cast<uint8_t*>(u.bytes.data());
      pkt->size = int(u.bytes.size());
      avcodec_send_packet(dec, pkt);
      while (avcodec_receive_frame(dec, frame) == 0) Convert(mode);
    }
    // A null packet starts the drain, which releases the pictures still held for reordering.
    avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, frame) == 0) Convert(mode);
    // After a drain the decoder refuses new packets until it is flushed; without this the next
    // pass would decode nothing.
    avcodec_flush_buffers(dec);
  }
};

// Our side: one codec per output format, kept open across passes, with the frame records and
// output buffer reused.
struct Ours {
  MvCodec* codec = nullptr;
  std::unique_ptr<DFRAME> src = std::make_unique<DFRAME>(), dst = std::make_unique<DFRAME>();
  // Room for 16 rows more than the picture at 4 bytes a pixel: 1920 * 1096 * 4 = 8,417,280 bytes.
  std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kW) * (kH + 16) * 4);
  uint32_t number = 0;
  explicit Ours(uint32_t host) {
    codec = kqcodecOpen(0, kXd5b, 0, MV_SELECT_ANY);
    // A failed open leaves codec null, which main checks before any pass runs.
    if (!codec) return;
    codecSetColorSpace(codec, host);
    codecSetItem(codec, MV_ITEM_WIDTH, kW);
    codecSetItem(codec, MV_ITEM_HEIGHT, kH);
  }
  ~Ours() {
    if (codec) kqcodecClose(codec);
  }
  void Convert(const uint8_t* data, size_t size, char type) {
    // Both records are cleared so that nothing left from the previous call is passed back in.
    std::memset(src.get(), 0, sizeof(DFRAME));
    std::memset(dst.get(), 0, sizeof(DFRAME));
    src->record_size = dst->record_size = sizeof(DFRAME);
    src->buffer = const_cast<uint8_t*>(data);
    src->buffer_size = src->data_length = uint32_t(size);
    src->flags = type == 'B' ? 0x20000000u : type == 'P' ? 0x80000000u : 0x10000000u;
    src->header.frame_number = number++;
    dst->buffer = out.data();
    dst->buffer_size = uint32_t(out.size());
    codecConvert(codec, src.get(), dst.get());
  }
  void Run(const std::vector<mvtest::Mpeg2Unit>& units) {
    // With 60 units the first pass uses numbers 10 to 69 and its two drain calls 70 and 71; the
    // next pass starts at 82, so the numbering never runs on from one pass to the next.
    number += 10;  // each pass is a stream of its own
    for (const auto& u : units) Convert(u.bytes.data(), u.bytes.size(), u.type);
    // Calls without data ask for pictures the codec still holds, the counterpart of the null
    // packet in Peer::Run, and they are timed as well.
    Convert(nullptr, 0, 'I');
    Convert(nullptr, 0, 'I');
  }
};

}  // namespace

int main(int argc, char** argv) {
  // At least 12 frames, one full GOP: "5" and text that is not a number both give 12.
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : 60;
  mvtest::Mpeg2StreamSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.four22 = true;
  spec.gop = 12;
  spec.bframes = 2;
  spec.scan = 1;
  spec.kbps = 50000;
  spec.frames = frames;
  const std::vector<mvtest::Mpeg2Unit> units = mvtest::MakeMpeg2Stream(spec);
  // The rates divide this frame count by time, so the stream must hold exactly one unit per frame.
  if (int(units.size()) != frames) {
    std::fprintf(stderr, "could not make the stream (ffmpeg)\n");
    return 1;
  }
  Peer peer;
  Ours yuv2(kYuv2), v210(kV210), bgra(0);
  if (!yuv2.codec || !v210.codec || !bgra.codec) {
    std::fprintf(stderr, "kqcodecOpen failed\n");
    return 1;
  }
  // The order is relied on below and by the pass argument: the bare decode first, then a pair per
  // format, ours before the peer.
  const std::vector<std::function<void()>> passes = {
      [&] { peer.Run(units, 0); }, [&] { yuv2.Run(units); }, [&] { peer.Run(units, 1); }, [&] { v210.Run(units); },
      [&] { peer.Run(units, 2); }, [&] { bgra.Run(units); },  [&] { peer.Run(units, 3); }};
  if (argc > 2) {
    // A negative number wraps to a huge size_t and is turned away by the range check.
    const size_t pass = size_t(std::atoi(argv[2]));
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    if (pass >= passes.size()) return 1;
    const double fps = Fps(frames, rounds, {passes[pass]})[0];
    std::printf("pass %zu: %.1f fps\n", pass, fps);
    return 0;
  }
  const std::vector<double> fps = Fps(frames, 15, passes);
  std::printf("MPEG-2 1080i 4:2:2 50 Mbit/s, %d frames, %d decoder threads\n", frames, kThreads);
  std::printf("  libavcodec alone          %7.1f fps\n", fps[0]);
  const char* names[3] = {"yuv2", "v210", "BGRA"};
  for (int i = 0; i < 3; ++i) {
    // For v210, i = 1 picks entries 3 and 4.
    const double ours = fps[1 + 2 * i], peer_fps = fps[2 + 2 * i];
    // The overhead is measured against libavcodec's bare decode: 400 fps alone and 320 for ours
    // give 25%. It turns negative when ours is faster than that decode.
    std::printf("  %-5s ours %7.1f fps, libavcodec + %-10s %7.1f fps: ratio %.2f, overhead over the decode %.1f%%\n",
                names[i], ours, i == 1 ? "v210 enc" : "libswscale", peer_fps, ours / peer_fps,
                100.0 * (fps[0] / ours - 1.0));
  }
  return 0;
}
