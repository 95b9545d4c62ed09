// The transcoder's 4:2:2 repacks ('2vuy' to v210 and back) at 1920 x 1080 and 3840 x 2160, next to FFmpeg
// doing the same on the same frames in the same run: libswscale from uyvy422 to planar 10-bit 4:2:2 and
// libavcodec's v210 encoder, and libavcodec's v210 decoder and libswscale back to uyvy422. One thread each.
//
//   xcode_repack [frames]
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "mirovane/frame.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"
#include "xcode/repack.h"

namespace {

using mvtest::SwsConverter;
using mvtest::SwsPicture;

// Wall time on the steady clock, so a change of the system time during a run cannot bend a
// measurement.
double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median milliseconds a frame of each run, the runs alternating in blocks so that a busy moment of the
// machine weighs on both alike.
std::vector<double> Interleaved(int frames, const std::vector<std::function<void()>>& runs) {
  // With 60 frames each run gets 4 blocks of 15 timed calls, 60 samples in all. The count a block
  // is rounded down but never below one, so no sample list is empty when its median is taken.
  constexpr int kBlocks = 4;
  std::vector<std::vector<double>> times(runs.size());
  for (int b = 0; b < kBlocks; ++b)
    for (size_t k = 0; k < runs.size(); ++k) {
      // One untimed call opens each block: the run before it has filled the caches with its own
      // buffers, and the timed calls should not pay for that.
      runs[k]();
      for (int i = 0; i < std::max(1, frames / kBlocks); ++i) times[k].push_back(Ms(runs[k]));
    }
  std::vector<double> out;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    // With an even number of samples this is the upper of the two middle ones: of 60 sorted times,
    // the one at index 30.
    out.push_back(t[t.size() / 2]);
  }
  return out;
}

AVCodecContext* OpenCodec(const char* name, bool encoder, int w, int h) {
  const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(name) : avcodec_find_decoder_by_name(name);
  // An unknown name leaves the context null too, so a missing codec and a failed allocation end in
  // the same exit.
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) {
    std::fprintf(stderr, "no %s\n", name);
    std::exit(1);
  }
  // A v210 packet carries no picture size, so the decoder needs width and height from here just as
  // the encoder does.
  ctx->width = w;
  ctx->height = h;
  // Holds FFmpeg to a single thread, the terms on which the comparison is printed.
  ctx->thread_count = 1;
  ctx->time_base = AVRational{1, 25};
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    std::fprintf(stderr, "cannot open %s\n", name);
    std::exit(1);
  }
  return ctx;
}

QLXVIDEO Format(uint32_t fourcc, int w, int h) {
  QLXVIDEO r;
  // Fields not set below stay zero, bit count and image size among them; the repack gets only size
  // and fourcc to go by.
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.fourcc = fourcc;
  return r;
}

void RunSize(int w, int h, int frames) {
  // A natural-looking picture as FFmpeg's uyvy422.
  const std::vector<uint16_t> rgb16 = mvtest::NaturalPictureRgb16(w, h, 5);
  SwsPicture rgb(AV_PIX_FMT_RGB48LE, w, h);
  // The source rows are tight, three 16-bit samples or 6 bytes a pixel, while the picture's rows
  // follow its own stride, so they are copied one at a time.
  for (int y = 0; y < h; ++y)
    std::memcpy(rgb.plane[0].data() + size_t(y) * size_t(rgb.stride[0]), &rgb16[size_t(y) * size_t(w) * 3], size_t(w) * 6);
  SwsPicture uyvy(AV_PIX_FMT_UYVY422, w, h);
  SwsConverter(AV_PIX_FMT_RGB48LE, AV_PIX_FMT_UYVY422, w, h, kMatrixBT709).Run(rgb, uyvy);

  const size_t row8 = size_t(PixconvRowBytes422_8(w)), row10 = size_t(PixconvV210Pitch(w));
  std::vector<uint8_t> eight(row8 * size_t(h)), ten(row10 * size_t(h)), back(row8 * size_t(h));
  // Drops whatever padding the picture's stride has: the repack's 8-bit source is packed at
  // exactly row8 bytes a row.
  for (int y = 0; y < h; ++y) std::memcpy(&eight[size_t(y) * row8], uyvy.data(0) + size_t(y) * size_t(uyvy.stride[0]), row8);
  // The frame only points into the vector, which must outlive it and must not be resized
  // afterwards.
  auto frame = [](std::vector<uint8_t>& bytes, size_t length) {
    DFRAME f{};
    f.record_size = sizeof(DFRAME);
    f.buffer = bytes.data();
    f.buffer_size = uint32_t(bytes.size());
    f.data_length = uint32_t(length);
    return f;
  };
  // f10 is the output of ours_up and the input of ours_down, so the upward repack has to run
  // first; the order of the list given to Interleaved sees to that.
  DFRAME f8 = frame(eight, eight.size()), f10 = frame(ten, 0), fback = frame(back, 0);
  DFRAME *p8 = &f8, *p10 = &f10, *pback = &fback;
  const QLXVIDEO q8 = Format(0x32767579u, w, h), q10 = Format(0x76323130u, w, h);
  auto ours_up = [&] {
    // A failed repack ends the program, so the time of an early error return never enters the
    // medians.
    if (xcode::RepackYuv422(q8, q10, &p8, &p10) != 0) std::abort();
  };
  auto ours_down = [&] {
    if (xcode::RepackYuv422(q10, q8, &p10, &pback) != 0) std::abort();
  };

  // FFmpeg's way: libswscale to planar 10 bits, the v210 encoder; the v210 decoder, libswscale back.
  AVCodecContext* enc = OpenCodec("v210", true, w, h);
  AVCodecContext* dec = OpenCodec("v210", false, w, h);
  SwsConverter to_p10(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P10LE, w, h, kMatrixBT709);
  SwsConverter to_uyvy(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, w, h, kMatrixBT709);
  AVFrame* pic = av_frame_alloc();
  pic->format = AV_PIX_FMT_YUV422P10LE;
  pic->width = w;
  pic->height = h;
  av_frame_get_buffer(pic, 64);
  AVFrame* decoded = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<uint8_t> peer_v210;
  SwsPicture peer_uyvy(AV_PIX_FMT_UYVY422, w, h);
  // Counts on over warm-up and timed calls alike, so the encoder sees a rising time stamp with
  // each frame.
  int64_t pts = 0;
  auto peer_up = [&] {
    const uint8_t* in[4] = {uyvy.data(0), nullptr, nullptr, nullptr};
    to_p10.Run(in, uyvy.stride, pic->data, pic->linesize);
    pic->pts = pts++;
    // The v210 encoder holds no frames back: each frame sent gives its packet at once, and
    // anything else counts as a failure.
    if (avcodec_send_frame(enc, pic) < 0 || avcodec_receive_packet(enc, pkt) < 0) std::abort();
    // The bytes must outlive the packet: they feed the decoder below and are compared with our
    // v210 at the end.
    peer_v210.assign(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  };
  // Runs once before any timing because peer_v210 must be filled before the decoder's packet can
  // be built from it.
  peer_up();
  AVPacket* in_pkt = av_packet_alloc();
  // av_new_packet adds the zeroed padding FFmpeg's decoders may read past the data. The packet
  // stays ours after each send, so one serves all the calls.
  av_new_packet(in_pkt, int(peer_v210.size()));
  std::memcpy(in_pkt->data, peer_v210.data(), peer_v210.size());
  auto peer_down = [&] {
    if (avcodec_send_packet(dec, in_pkt) < 0 || avcodec_receive_frame(dec, decoded) < 0) std::abort();
    uint8_t* out[4] = {peer_uyvy.data(0), nullptr, nullptr, nullptr};
    to_uyvy.Run(decoded->data, decoded->linesize, out, peer_uyvy.stride);
    av_frame_unref(decoded);
  };

  // The medians come back in the order of this list, which the indices of the two rows below rely
  // on.
  const auto t = Interleaved(frames, {ours_up, peer_up, ours_down, peer_down});
  auto row = [&](const char* name, double ours, double peer) {
    // Arguments are milliseconds a frame: 0.5 for ours and 1.0 for the peer print 2000.0 fps,
    // 1000.0 fps and 2.00x, which holds the 1.5 target.
    std::printf("%4d x %4d  %-14s %9.1f fps %9.1f fps %7.2fx  %s\n", w, h, name, 1000.0 / ours, 1000.0 / peer,
                peer / ours, peer / ours >= 1.5 ? "holds" : "MISSES");
  };
  row("2vuy -> v210", t[0], t[1]);
  row("v210 -> 2vuy", t[2], t[3]);
  // Both sides agree on the pictures they made.
  std::printf("             v210 bytes equal to FFmpeg's: %s; 2vuy max difference %d\n",
              std::memcmp(ten.data(), peer_v210.data(), std::min(ten.size(), peer_v210.size())) == 0 ? "yes" : "no",
              mvtest::MaxAbsDiff(back.data(), peer_uyvy.data(0), back.size()));
  av_packet_free(&in_pkt);
  av_packet_free(&pkt);
  av_frame_free(&decoded);
  av_frame_free(&pic);
  avcodec_free_context(&enc);
  avcodec_free_context(&dec);
}

}  // namespace

int main(int argc, char** argv) {
  // At least 4 frames, so that each of the four blocks in Interleaved has a timed call of its own
  // to stand for.
  const int frames = argc > 1 ? std::max(4, std::atoi(argv[1])) : 60;
  std::printf("median frames per second of each, one thread; ratio = FFmpeg time / ours; target 1.5x\n");
  std::printf("FFmpeg: libswscale uyvy422 <-> yuv422p10le with libavcodec's v210 encoder / decoder\n");
  std::printf("%-11s  %-14s %13s %13s %8s\n", "size", "repack", "mirovane", "FFmpeg", "ratio");
  RunSize(1920, 1080, frames);
  // Four times the pixels, so a quarter of the frames keeps the run time similar: 60 becomes 15,
  // which Interleaved rounds to 3 timed calls in each of 4 blocks.
  RunSize(3840, 2160, std::max(4, frames / 4));
  return 0;
}
