// Decoding 1920 x 1080 ProRes-format frames into each 4:4:4, RGB, 16-bit and float output, on 1 and N
// threads, next to libavcodec's decoder plus libswscale's conversion to the same format (or the nearest
// one it has) on the same frames in the same run.
//
//   prores_output_bench [--kernels] [--threads N] [--only OUTPUT] [repeats]
//
// --kernels also times each output kernel alone at every processor level; --only limits the table to one
// output (for profiling).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "bench/prores_output/kernel_timing.h"
#include "prores/engine/prores_decoder.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/prores_real_frames.h"

namespace {

using namespace mv::prores;

// Frame rates are computed from kFrames rather than from the size of the sequence, so each
// sequence must hold exactly this many frames.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 6;

struct Output {
  const char* name;
  uint32_t fourcc;
  AVPixelFormat peer;  // what libswscale converts to in its place
  const char* peerName;
};

// Some outputs share a peer: R10k, r210 and n302 are all set against x2rgb10le, and the three 408
// formats against yuva444p. Their peer columns therefore repeat the same conversion.
const Output kOutputs[] = {
    {"BGRA", fourcc::kBgra, AV_PIX_FMT_BGRA, "bgra"},
    {"32", fourcc::kArgb32, AV_PIX_FMT_ARGB, "argb"},
    {"b64a", fourcc::kB64a, AV_PIX_FMT_RGBA64BE, "rgba64be"},
    {"R10k", fourcc::kR10k, AV_PIX_FMT_X2RGB10LE, "x2rgb10le"},
    {"r210", fourcc::kR210, AV_PIX_FMT_X2RGB10LE, "x2rgb10le"},
    {"n302", fourcc::kN302, AV_PIX_FMT_X2RGB10LE, "x2rgb10le"},
    {"y408", fourcc::kY408, AV_PIX_FMT_YUVA444P, "yuva444p"},
    {"r408", fourcc::kR408, AV_PIX_FMT_YUVA444P, "yuva444p"},
    {"v408", fourcc::kV408, AV_PIX_FMT_YUVA444P, "yuva444p"},
    {"y416", fourcc::kY416, AV_PIX_FMT_AYUV64LE, "ayuv64le"},
    {"r4fl", fourcc::kR4fl, AV_PIX_FMT_YUVA444P16LE, "yuva444p16le"},
};

// frames is the number handled by one call of run, not by both: 3 repeats of 6 frames in 0.15 s
// give 18 / 0.15 = 120.
template <class F>
double FramesPerSecond(int frames, F&& run) {
  run();  // warm up: first-touch of buffers, worker start
  const auto t0 = std::chrono::steady_clock::now();
  run();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return frames / s;
}

// Decodes the whole sequence into one reused buffer. Returns 0 instead of a rate if any frame
// failed, in the warm-up pass too.
double OursFps(const mvtest::RealFrame& f, uint32_t fourcc, int threads, int repeats) {
  ProResDecoderHandle* decoder = ProResDecoderCreate(threads, nullptr);
  const int32_t rowBytes = LineBytesForFourcc(kWidth, fourcc, 0);
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * kHeight + 64);
  PixelBufferDesc dst;
  // Aligns the base to 64 bytes; the 64 bytes added to the buffer's size make room for the shift.
  dst.base = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64;
  dst.rowBytes = rowBytes;
  dst.fourcc = fourcc;
  dst.width = kWidth;
  dst.height = kHeight;
  bool ok = true;
  const double fps = FramesPerSecond(repeats * kFrames, [&] {
    for (int r = 0; r < repeats; ++r) {
      for (const std::vector<uint8_t>& frame : f.frames) {
        ok &= ProResDecodeFrame(decoder, frame.data(), static_cast<int32_t>(frame.size()), &dst, 0, 0) > 0;
      }
    }
  });
  ProResDecoderDestroy(&decoder);
  return ok ? fps : 0;
}

// Measures decoding plus conversion with the peer libraries, with the same thread count given to
// both. As in OursFps, 0 means failure.
double PeerFps(const mvtest::RealFrame& f, AVPixelFormat to, int threads, int repeats) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;  // one frame at a time, as ours
  // The frames come without a container, so the tag is what tells the decoder which ProRes type
  // they are.
  ctx->codec_tag = f.spec.chroma444 ? MKTAG('a', 'p', '4', 'h') : MKTAG('a', 'p', 'c', 'h');
  if (avcodec_open2(ctx, codec, nullptr) < 0) return 0;
  // Packets are filled before timing, so the copy is not measured. av_new_packet also adds the
  // zeroed padding that libavcodec requires after the data.
  std::vector<AVPacket*> packets;
  for (const std::vector<uint8_t>& frame : f.frames) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(frame.size()));
    std::memcpy(pkt->data, frame.data(), frame.size());
    packets.push_back(pkt);
  }
  AVFrame* decoded = av_frame_alloc();
  AVFrame* converted = av_frame_alloc();
  // Format and size must be set before av_frame_get_buffer, which works out the planes from them.
  // The same frame then receives every conversion.
  converted->format = to;
  converted->width = kWidth;
  converted->height = kHeight;
  av_frame_get_buffer(converted, 64);
  SwsContext* sws = nullptr;
  bool ok = true;
  const double fps = FramesPerSecond(repeats * kFrames, [&] {
    for (int r = 0; r < repeats; ++r) {
      for (AVPacket* pkt : packets) {
        // One packet in and one frame out works because slice threading adds no frame delay; frame
        // threading would hold the first frames back.
        if (avcodec_send_packet(ctx, pkt) < 0 || avcodec_receive_frame(ctx, decoded) < 0) {
          ok = false;
          continue;
        }
        // Created after the first decoded frame, since the source format is known only then. That
        // happens in the warm-up pass, so the setup is not timed. The options have to be set
        // before sws_init_context.
        if (!sws) {
          sws = sws_alloc_context();
          av_opt_set_int(sws, "srcw", kWidth, 0);
          av_opt_set_int(sws, "srch", kHeight, 0);
          av_opt_set_int(sws, "src_format", decoded->format, 0);
          av_opt_set_int(sws, "dstw", kWidth, 0);
          av_opt_set_int(sws, "dsth", kHeight, 0);
          av_opt_set_int(sws, "dst_format", to, 0);
          av_opt_set_int(sws, "sws_flags", SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
          av_opt_set_int(sws, "threads", threads, 0);
          if (sws_init_context(sws, nullptr, nullptr) < 0) ok = false;
          const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
          // BT.709 coefficients on both sides, video range in (0) and full range out (1).
          // Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and
          // saturation leave the picture unadjusted.
          sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        ok &= sws_scale_frame(sws, converted, decoded) >= 0;
        av_frame_unref(decoded);
      }
    }
  });
  // Still null if no frame was ever decoded, which sws_freeContext accepts.
  sws_freeContext(sws);
  av_frame_free(&converted);
  av_frame_free(&decoded);
  for (AVPacket*& pkt : packets) av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return ok ? fps : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool kernels = false;
  const char* only = nullptr;
  int repeats = 3;
  // hardware_concurrency may return 0 when the count is unknown, so it is raised to at least 1 and
  // then capped at 8: 0 gives 1, and 16 gives 8.
  int threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kernels") == 0) {
      kernels = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else {
      // Anything not matched above is read as the repeat count; text that is not a number becomes
      // 0 and is raised to 1.
      repeats = std::max(1, std::atoi(argv[i]));
    }
  }
  // The kernel timings use a fixed 20 repeats, whatever repeat count was given on the command
  // line.
  if (kernels) mvbench::PrintKernelTimings(20);

  mvtest::ScratchDir dir;
  const mvtest::RealFrameSpec specs[] = {{"4444_alpha", kWidth, kHeight, true, 16, 1, 21},
                                         {"hq_422", kWidth, kHeight, false, 0, 1, 22}};
  std::printf("\n%d x %d, %d frames x %d, frames per second; peer = libavcodec prores (slice threads) + libswscale\n"
              "(bilinear, full chroma, accurate rounding) into the named format; ratio = ours / peer\n",
              kWidth, kHeight, kFrames, repeats);
  std::printf("%-6s %-11s %-13s %9s %9s %7s %9s %9s %7s\n", "output", "frames", "peer format", "ours 1T", "peer 1T",
              "ratio", "ours NT", "peer NT", "ratio");
  for (const mvtest::RealFrameSpec& spec : specs) {
    // Made once per spec and outside all timing, so every output and both decoders work on
    // identical frames.
    const mvtest::RealFrame f = mvtest::MakeRealFrame(dir, spec, kFrames);
    if (f.frames.empty()) {
      std::fprintf(stderr, "prores_ks could not make the %s frames\n", spec.name);
      return 1;
    }
    for (const Output& o : kOutputs) {
      // The match is exact and case-sensitive, as in "R10k"; a name not in the table leaves only
      // the headings.
      if (only && std::strcmp(only, o.name) != 0) continue;
      // Engine and peer run one after the other, never together, so they do not compete for cores.
      // Each call creates and destroys its own decoder.
      const double ours1 = OursFps(f, o.fourcc, 1, repeats), peer1 = PeerFps(f, o.peer, 1, repeats);
      const double oursN = OursFps(f, o.fourcc, threads, repeats), peerN = PeerFps(f, o.peer, threads, repeats);
      // A failed peer has a rate of 0, so its ratio is printed as 0 instead of dividing by it.
      std::printf("%-6s %-11s %-13s %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f\n", o.name, spec.name, o.peerName, ours1, peer1,
                  peer1 > 0 ? ours1 / peer1 : 0, oursN, peerN, peerN > 0 ? oursN / peerN : 0);
    }
  }
  std::printf("N = %d threads\n", threads);
  return 0;
}
