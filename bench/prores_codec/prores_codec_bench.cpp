// The whole ProRes-format path as a host runs it: codecConvert encoding and decoding 1920x1080 HQ frames
// with UYVY and v210 hosts, on 1 and N threads, side by side with libavcodec doing the same conversions
// (libswscale or FFmpeg's own v210 packer for the host formats, prores_ks to encode, the prores decoder
// to decode) on the same frames in the same run. Prints frames per second and the ratios.
//
//   prores_codec_bench [frames] [threads]
#include <sched.h>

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
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
// The constants follow two byte orders. kApch and kV210 spell their names from the highest byte
// down, while kUYVY does so from the lowest up (0x55 is 'U', 0x59 is 'Y'), so it reads UYVY in
// little-endian memory. Rewriting one in the style of the other changes its value.
constexpr uint32_t kApch = 0x61706368, kUYVY = 0x59565955, kV210 = 0x76323130;
// v210 rows are padded to whole groups of 48 pixels, 128 bytes each. For 1920 that is (1920 + 47)
// / 48 = 40 groups and 5120 bytes; a width of 1921 would need 41 groups, 5248 bytes.
constexpr int kV210Pitch = ((kW + 47) / 48) * 128;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The fastest of `repeats` passes over the sequence (the machine may be shared), as frames per second.
double Fps(int frames, int repeats, const std::function<void()>& pass) {
  // The first pass is not timed. It warms up caches and buffers, and it also fills whatever the
  // pass produces, which the decode measurements in main need as their input. A best pass of 0.1 s
  // over 8 frames gives 80 frames per second.
  pass();
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) best = std::min(best, Seconds(pass));
  return frames / best;
}

// Limits the process to one processor (the engine counts the processors it may use when it starts).
struct Affinity {
  // The mask found on entry, put back by the destructor, so the limit lasts exactly as long as the
  // object's scope.
  cpu_set_t saved;
  explicit Affinity(bool one) {
    sched_getaffinity(0, sizeof saved, &saved);
    if (one) {
      cpu_set_t set;
      CPU_ZERO(&set);
      // Takes the first processor of the current mask, not processor 0, which the process may not
      // be allowed to use: with a mask of 4 to 7 it picks 4. The break keeps the new mask to one.
      for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &saved)) {
          CPU_SET(i, &set);
          break;
        }
      // Process id 0 means the calling thread, and threads created afterwards inherit its mask.
      // The object must therefore exist before the codec whose threads it is to limit.
      sched_setaffinity(0, sizeof set, &set);
    }
  }
  ~Affinity() { sched_setaffinity(0, sizeof saved, &saved); }
};

struct HostFrames {
  uint32_t fourcc;
  int row_bytes;
  std::vector<std::vector<uint8_t>> frames;
};

// The format and size must be set before av_frame_get_buffer, which computes the planes from them.
// Rows may be padded for the 64-byte alignment, so users have to step by linesize. The caller owns
// the frame.
AVFrame* NewFrame(AVPixelFormat fmt) {
  AVFrame* f = av_frame_alloc();
  f->format = fmt;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 64);
  return f;
}

// 10-bit 4:2:2 planar pictures of a moving natural-looking scene, and the same as UYVY and v210.
void MakeSequence(int count, std::vector<AVFrame*>* planar, HostFrames* uyvy, HostFrames* v210) {
  // The planar picture is the common source: UYVY and v210 are both made from it and not
  // separately from RGB, so the two host formats show the same scene.
  SwsContext* to_planar = sws_getContext(kW, kH, AV_PIX_FMT_RGB48LE, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
  SwsContext* to_uyvy = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P10LE, kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr,
                                       nullptr, nullptr);
  const AVCodec* v210_codec = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* v210_enc = avcodec_alloc_context3(v210_codec);
  v210_enc->width = kW;
  v210_enc->height = kH;
  v210_enc->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  // The encoder will not open without a time base. The rate itself has no effect on the packed
  // pixels.
  v210_enc->time_base = {1, 25};
  avcodec_open2(v210_enc, v210_codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < count; ++i) {
    auto rgb = mvtest::NaturalPictureRgb16(kW, kH, 21, i);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
    int src_stride[1] = {kW * 6};
    AVFrame* f = NewFrame(AV_PIX_FMT_YUV422P10LE);
    sws_scale(to_planar, src, src_stride, 0, kH, f->data, f->linesize);
    // The vector takes over ownership, and main frees the frames at the end. f stays valid for the
    // two conversions that follow.
    planar->push_back(f);
    std::vector<uint8_t> u(size_t(kW) * 2 * kH);
    uint8_t* d[1] = {u.data()};
    int ds[1] = {kW * 2};
    sws_scale(to_uyvy, f->data, f->linesize, 0, kH, d, ds);
    uyvy->frames.push_back(std::move(u));
    // The v210 encoder packs each picture independently and without delay, so one frame sent gives
    // one packet back and no flush is needed.
    avcodec_send_frame(v210_enc, f);
    avcodec_receive_packet(v210_enc, pkt);
    // The bytes are copied because the packet's buffer is released just below and pkt is reused
    // for the next frame.
    v210->frames.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avcodec_free_context(&v210_enc);
  sws_freeContext(to_planar);
  sws_freeContext(to_uyvy);
}

// Owns one codec handle, opened for encoding when compress is 1 and for decoding when it is 0. The
// size and the host pixel format are set in the constructor, before any Run. The destructor closes
// the handle, so an instance must not be copied.
struct OurCodec {
  MvCodec* codec;
  OurCodec(uint8_t compress, uint32_t host) {
    codec = kqcodecOpen(compress, kApch, 0, MV_SELECT_ANY);
    if (!codec) {
      std::fprintf(stderr, "cannot open the ProRes-format codec\n");
      std::exit(1);
    }
    codecSetItem(codec, MV_ITEM_WIDTH, kW);
    codecSetItem(codec, MV_ITEM_HEIGHT, kH);
    codecSetColorSpace(codec, host);
  }
  ~OurCodec() { kqcodecClose(codec); }
  // Converts `in` into `out` (capacity `capacity`); returns the output length.
  uint32_t Run(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t capacity) {
    // One pair of descriptors serves every instance, so Run must not be called from two threads at
    // once. Clearing both on each call keeps fields of the previous conversion from leaking into
    // this one, including the data_length returned below.
    static DFRAME src, dst;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.buffer = const_cast<uint8_t*>(in);
    src.buffer_size = src.data_length = in_size;
    dst.buffer = out;
    dst.buffer_size = capacity;
    if (codecConvert(codec, &src, &dst) != 0) {
      std::fprintf(stderr, "codecConvert failed\n");
      std::exit(1);
    }
    return dst.data_length;
  }
};

// Slice threading splits the work inside one frame, so threads add no frame delay. The loops in
// main rely on this when they expect one output right after each input. Size, format and threads
// are set before avcodec_open2, which reads them.
AVCodecContext* OpenFfmpeg(bool encoder, int threads) {
  const AVCodec* c = encoder ? avcodec_find_encoder_by_name("prores_ks") : avcodec_find_decoder(AV_CODEC_ID_PRORES);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->width = kW;
  ctx->height = kH;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  ctx->time_base = {1, 25};
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;
  if (encoder)
    av_opt_set(ctx->priv_data, "profile", "hq", 0);
  else
    ctx->codec_tag = MKTAG('a', 'p', 'c', 'h');  // the container's tag names the profile
  if (avcodec_open2(ctx, c, nullptr) < 0) {
    std::fprintf(stderr, "cannot open libavcodec's ProRes codec\n");
    std::exit(1);
  }
  return ctx;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument of 0, a negative one or text that atoi cannot read becomes 1, so a pass has at
  // least one frame to divide by time.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  const int repeats = 3;
  std::vector<AVFrame*> planar;
  HostFrames uyvy{kUYVY, kW * 2, {}}, v210{kV210, kV210Pitch, {}};
  MakeSequence(frames, &planar, &uyvy, &v210);
  std::printf("ProRes 422 HQ %dx%d, %d frames, best of %d passes; FFmpeg: prores_ks / prores + libswscale "
              "(UYVY) or FFmpeg's v210 packer\n\n", kW, kH, frames, repeats);
  std::printf("%-6s %-7s %8s %10s %10s %8s\n", "host", "threads", "", "ours fps", "ffmpeg fps", "ratio");

  // Room for one coded frame: 1920 * 1080 * 8 + 1,048,576 = 17,637,376 bytes. The used part is
  // copied to coded[i] after each frame.
  std::vector<uint8_t> coded_buffer(size_t(kW) * kH * 8 + 0x100000);
  std::vector<std::vector<uint8_t>> coded(frames);
  // Sized for v210, 5120 * 1080 = 5,529,600 bytes. UYVY needs only 4,147,200, so one buffer takes
  // the decoded frames of both hosts.
  std::vector<uint8_t> out_buffer(size_t(kV210Pitch) * kH);
  SwsContext* planar_to_uyvy = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P10LE, kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT,
                                              nullptr, nullptr, nullptr);
  SwsContext* uyvy_to_planar = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_POINT,
                                              nullptr, nullptr, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* work = NewFrame(AV_PIX_FMT_YUV422P10LE);
  AVFrame* decoded = av_frame_alloc();
  const AVCodec* v210_dec_codec = avcodec_find_decoder(AV_CODEC_ID_V210);
  const AVCodec* v210_enc_codec = avcodec_find_encoder(AV_CODEC_ID_V210);

  for (HostFrames* host : {&uyvy, &v210}) {
    // With threads = 1 both turns run the same single-threaded measurement and the rows appear
    // twice.
    for (int t : {1, threads}) {
      // Ours: host frames to ProRes-format frames and back.
      double enc_ours, dec_ours;
      {
        // Declared before the codecs so that they open under the mask and are closed before it is
        // lifted. Ours is not handed a thread count: at t == 1 the mask sets the limit, otherwise
        // the processors open to the process do.
        Affinity affinity(t == 1);
        OurCodec enc(1, host->fourcc), dec(0, host->fourcc);
        // Encoding must be measured first, since its passes fill coded, which the decode passes
        // below read. The copy into coded counts towards the time, as the matching copy into
        // ff_coded does on the FFmpeg side.
        enc_ours = Fps(frames, repeats, [&] {
          for (int i = 0; i < frames; ++i) {
            uint32_t n = enc.Run(host->frames[i].data(), uint32_t(host->frames[i].size()), coded_buffer.data(),
                                 uint32_t(coded_buffer.size()));
            coded[i].assign(coded_buffer.begin(), coded_buffer.begin() + n);
          }
        });
        dec_ours = Fps(frames, repeats, [&] {
          for (int i = 0; i < frames; ++i)
            dec.Run(coded[i].data(), uint32_t(coded[i].size()), out_buffer.data(), uint32_t(out_buffer.size()));
        });
      }
      // FFmpeg: host frames unpacked to planar, prores_ks; the prores decoder, packed to the host format.
      AVCodecContext* enc = OpenFfmpeg(true, t);
      AVCodecContext* dec = OpenFfmpeg(false, t);
      AVCodecContext* v210_dec = avcodec_alloc_context3(v210_dec_codec);
      v210_dec->width = kW, v210_dec->height = kH;
      avcodec_open2(v210_dec, v210_dec_codec, nullptr);
      AVCodecContext* v210_enc = avcodec_alloc_context3(v210_enc_codec);
      v210_enc->width = kW, v210_enc->height = kH, v210_enc->pix_fmt = AV_PIX_FMT_YUV422P10LE;
      v210_enc->time_base = {1, 25};
      avcodec_open2(v210_enc, v210_enc_codec, nullptr);
      std::vector<std::vector<uint8_t>> ff_coded(frames);
      const double enc_ff = Fps(frames, repeats, [&] {
        for (int i = 0; i < frames; ++i) {
          AVFrame* in = work;
          // The host format is told apart by the address of the sequence, so host must point at
          // uyvy or v210 themselves and not at a copy.
          if (host == &uyvy) {
            const uint8_t* s[1] = {host->frames[i].data()};
            int ss[1] = {kW * 2};
            sws_scale(uyvy_to_planar, s, ss, 0, kH, work->data, work->linesize);
          } else {
            // pkt still holds the coded output of the previous frame. av_new_packet overwrites the
            // fields without freeing what they refer to, so the old buffer has to be released
            // first.
            av_packet_unref(pkt);
            av_new_packet(pkt, int(host->frames[i].size()));
            std::memcpy(pkt->data, host->frames[i].data(), host->frames[i].size());
            avcodec_send_packet(v210_dec, pkt);
            avcodec_receive_frame(v210_dec, decoded);
            in = decoded;
          }
          in->pts = i;
          avcodec_send_frame(enc, in);
          av_packet_unref(pkt);
          if (avcodec_receive_packet(enc, pkt) == 0) ff_coded[i].assign(pkt->data, pkt->data + pkt->size);
          // Only the v210 decoder's frame is released. work keeps its buffer, because the next
          // UYVY frame is converted into it again.
          if (in == decoded) av_frame_unref(decoded);
        }
      });
      const double dec_ff = Fps(frames, repeats, [&] {
        for (int i = 0; i < frames; ++i) {
          av_packet_unref(pkt);
          av_new_packet(pkt, int(ff_coded[i].size()));
          std::memcpy(pkt->data, ff_coded[i].data(), ff_coded[i].size());
          avcodec_send_packet(dec, pkt);
          if (avcodec_receive_frame(dec, decoded) != 0) continue;
          if (host == &uyvy) {
            uint8_t* d[1] = {out_buffer.data()};
            int ds[1] = {kW * 2};
            sws_scale(planar_to_uyvy, decoded->data, decoded->linesize, 0, kH, d, ds);
          } else {
            // The v210 encoder serves as the packer here. Its packet is left in pkt and dropped on
            // the next turn, since only the time matters.
            avcodec_send_frame(v210_enc, decoded);
            av_packet_unref(pkt);
            avcodec_receive_packet(v210_enc, pkt);
          }
          av_frame_unref(decoded);
        }
      });
      const char* name = host == &uyvy ? "UYVY" : "v210";
      // Both figures are frames per second, so a ratio above 1 means ours is faster.
      std::printf("%-6s %-7d %8s %10.1f %10.1f %7.2fx\n", name, t, "encode", enc_ours, enc_ff, enc_ours / enc_ff);
      std::printf("%-6s %-7d %8s %10.1f %10.1f %7.2fx\n", name, t, "decode", dec_ours, dec_ff, dec_ours / dec_ff);
      // The contexts live for one pairing of host format and thread count, as the thread count is
      // fixed when a context is opened.
      avcodec_free_context(&enc);
      avcodec_free_context(&dec);
      avcodec_free_context(&v210_dec);
      avcodec_free_context(&v210_enc);
    }
  }
  for (AVFrame* f : planar) av_frame_free(&f);
  av_frame_free(&work);
  av_frame_free(&decoded);
  av_packet_free(&pkt);
  sws_freeContext(planar_to_uyvy);
  sws_freeContext(uyvy_to_planar);
  return 0;
}
