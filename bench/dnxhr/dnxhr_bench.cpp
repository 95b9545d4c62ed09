// The DNxHR codec as a host runs it: codecConvert encoding and decoding 1920x1080 DNxHR HQX (10-bit) and
// HQ (8-bit) and 3840x2160 HQX frames, from and to v210 and 2vuy hosts, on 1 and N threads, side by side
// with libavcodec's dnxhd encoder and decoder doing the same conversions on the same frames in the same
// run (libavcodec's v210 packer and unpacker, or libswscale, for the host formats). Prints frames per
// second and the ratios (ours / theirs; above 1 is faster).
//
//   dnxhr_bench [frames] [threads]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kHost2vuy = 0x32767579, kHostV210 = 0x76323130;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The fastest of `repeats` passes (the machine may be shared), as frames per second.
double Fps(int frames, int repeats, const std::function<void()>& pass) {
  // An untimed first pass warms the caches and codec state, so the pass runs repeats + 1 times.
  // Passes must therefore be repeatable: the encode passes overwrite the same output buffers each
  // time.
  pass();
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) best = std::min(best, Seconds(pass));
  return frames / best;
}

// Limits the process to `count` processors.
struct Affinity {
  // The mask found on entry, put back by the destructor. Since threads inherit the mask of the
  // thread that creates them, an Affinity has to exist before the codecs whose workers it is meant
  // to confine.
  cpu_set_t saved;
  explicit Affinity(int count) {
    sched_getaffinity(0, sizeof saved, &saved);
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    // Takes the lowest-numbered processors among those already allowed. If fewer than count are
    // allowed, it takes them all.
    for (int i = 0; i < CPU_SETSIZE && n < count; ++i)
      if (CPU_ISSET(i, &saved)) CPU_SET(i, &set), ++n;
    sched_setaffinity(0, sizeof set, &set);
  }
  ~Affinity() { sched_setaffinity(0, sizeof saved, &saved); }
};

// One raster and profile, named for both sides: fourcc opens our codec, while fmt and ff_profile
// set up libavcodec's. The two must describe the same profile or the ratios compare different
// work.
struct Profile {
  const char* name;
  uint32_t fourcc;
  int w, h;
  AVPixelFormat fmt;
  const char* ff_profile;
};

// Bytes in one host row. v210 packs 48 pixels into 128 bytes and pads to a whole group: 1920 gives
// 40 groups, 5120 bytes. 2vuy takes 4 bytes for each pair of pixels, so 1920 gives 3840 and an odd
// width rounds up to a pair.
int64_t HostRow(uint32_t host, int w) {
  return host == kHostV210 ? (int64_t{w} + 47) / 48 * 128 : (int64_t{w} + 1) / 2 * 4;
}

// The format and size must be set before av_frame_get_buffer, which works out the planes from
// them. The caller frees the frame.
AVFrame* NewFrame(AVPixelFormat fmt, int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = fmt, f->width = w, f->height = h;
  av_frame_get_buffer(f, 64);
  return f;
}

// libavcodec's v210 packer / unpacker for one raster.
struct V210 {
  AVCodecContext* enc = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  // v210 data has no header, so the decoder has to be told the raster. The encoder also needs a
  // time base to open, though no timestamps are used here.
  V210(int w, int h) {
    const AVCodec* e = avcodec_find_encoder(AV_CODEC_ID_V210);
    enc = avcodec_alloc_context3(e);
    enc->width = w, enc->height = h, enc->pix_fmt = AV_PIX_FMT_YUV422P10LE, enc->time_base = {1, 25};
    avcodec_open2(enc, e, nullptr);
    const AVCodec* d = avcodec_find_decoder(AV_CODEC_ID_V210);
    dec = avcodec_alloc_context3(d);
    dec->width = w, dec->height = h;
    avcodec_open2(dec, d, nullptr);
  }
  ~V210() {
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
    av_packet_free(&pkt);
  }
  // One frame in gives one packet out. The whole packet is copied without a bound, so out must
  // hold HostRow(kHostV210, w) * h bytes.
  void Pack(AVFrame* f, uint8_t* out) {
    avcodec_send_frame(enc, f);
    avcodec_receive_packet(enc, pkt);
    std::memcpy(out, pkt->data, size_t(pkt->size));
    av_packet_unref(pkt);
  }
  // Leaves f referring to buffers from the decoder, so the caller can pass a bare frame without
  // planes of its own; whatever f held before is released.
  void Unpack(const std::vector<uint8_t>& in, AVFrame* f) {
    pkt->data = const_cast<uint8_t*>(in.data());
    pkt->size = int(in.size());
    avcodec_send_packet(dec, pkt);
    av_frame_unref(f);
    avcodec_receive_frame(dec, f);
    // pkt only borrowed the vector's bytes; clearing it keeps it from pointing at memory the
    // caller may free.
    pkt->data = nullptr, pkt->size = 0;
  }
};

struct Ours {
  MvCodec* codec;
  // The codec works in one direction, set by compress, with host as the uncompressed side's
  // format. A failed open ends the program, so the other methods can rely on codec being set.
  Ours(uint8_t compress, const Profile& p, uint32_t host) {
    codec = kqcodecOpen(compress, p.fourcc, 0, MV_SELECT_ANY);
    if (!codec) {
      std::fprintf(stderr, "cannot open the DNxHR codec (is libdnxhrcodec.so beside libmirovane.so?)\n");
      std::exit(1);
    }
    codecSetItem(codec, MV_ITEM_WIDTH, p.w);
    codecSetItem(codec, MV_ITEM_HEIGHT, p.h);
    codecSetColorSpace(codec, host);
  }
  ~Ours() { kqcodecClose(codec); }
  uint32_t Run(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t capacity) {
    // These records are static and so shared by all Ours objects, and are cleared on each call.
    // Run must not be called from two threads at once.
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
    // When encoding, this is the coded frame's size, which the decode pass needs as its input
    // length.
    return dst.data_length;
  }
};

// Slice threads split the work within a frame, so they add no frame delay. The callers depend on
// that: they send one frame or packet and take its result at once. The caller frees the context.
AVCodecContext* Dnxhd(bool encode, const Profile& p, int threads) {
  const AVCodec* c = encode ? avcodec_find_encoder_by_name("dnxhd") : avcodec_find_decoder_by_name("dnxhd");
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->thread_count = threads;
  ctx->thread_type = FF_THREAD_SLICE;
  if (encode) {
    ctx->width = p.w, ctx->height = p.h, ctx->pix_fmt = p.fmt, ctx->time_base = {1, 25};
    // The profile is a private option of the encoder and takes effect only if set before
    // avcodec_open2. The decoder reads its raster and profile from the stream.
    av_opt_set(ctx->priv_data, "profile", p.ff_profile, 0);
  }
  if (avcodec_open2(ctx, c, nullptr) < 0) {
    std::fprintf(stderr, "cannot open libavcodec's dnxhd\n");
    std::exit(1);
  }
  return ctx;
}

// Prepares the host frames once, then for each thread count and host format times our encode and
// decode, followed by libavcodec's on the same input. Each decoder reads the stream its own side
// has just encoded.
void RunProfile(const Profile& p, int frames, int threads) {
  const int w = p.w, h = p.h;
  const bool ten = p.fmt == AV_PIX_FMT_YUV422P10LE;
  // Host frames of a moving natural scene, in both host formats, from one 10-bit planar sequence.
  std::vector<AVFrame*> planar;
  // The outer index is the same as hi in the loops below.
  std::vector<std::vector<uint8_t>> host_frames[2];  // 0 v210, 1 2vuy
  {
    SwsContext* to_planar = sws_getContext(w, h, AV_PIX_FMT_RGB48LE, w, h, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC,
                                           nullptr, nullptr, nullptr);
    SwsContext* to_uyvy = sws_getContext(w, h, AV_PIX_FMT_YUV422P10LE, w, h, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr,
                                         nullptr, nullptr);
    V210 v210(w, h);
    for (int i = 0; i < frames; ++i) {
      auto rgb = mvtest::NaturalPictureRgb16(w, h, 31, i);
      const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
      int ss[1] = {w * 6};
      AVFrame* f = NewFrame(AV_PIX_FMT_YUV422P10LE, w, h);
      sws_scale(to_planar, src, ss, 0, h, f->data, f->linesize);
      planar.push_back(f);
      // Both host copies come from the same 10-bit planar frame: v210 keeps all 10 bits, 2vuy is
      // reduced to 8.
      std::vector<uint8_t> v(size_t(HostRow(kHostV210, w)) * h), u(size_t(HostRow(kHost2vuy, w)) * h);
      v210.Pack(f, v.data());
      uint8_t* d[1] = {u.data()};
      int ds[1] = {int(HostRow(kHost2vuy, w))};
      sws_scale(to_uyvy, f->data, f->linesize, 0, h, d, ds);
      host_frames[0].push_back(std::move(v));
      host_frames[1].push_back(std::move(u));
    }
    sws_freeContext(to_planar);
    sws_freeContext(to_uyvy);
  }
  // Four bytes a pixel plus 1 MiB, 9,342,976 bytes at 1920x1080, is more than the 5,529,600 of the
  // uncompressed v210 frame.
  const uint32_t capacity = uint32_t(int64_t{w} * h * 4 + (1 << 20));
  std::vector<std::vector<uint8_t>> coded(frames, std::vector<uint8_t>(capacity));
  // The coded buffers keep their full capacity between passes, so the real lengths are held here.
  std::vector<uint32_t> coded_len(frames);
  // Sized for v210, the larger of the two host formats, so it takes 2vuy as well.
  std::vector<uint8_t> out(size_t(HostRow(kHostV210, w)) * h + 4096);
  for (int t : {1, threads}) {
    for (int hi = 0; hi < 2; ++hi) {
      const uint32_t host = hi == 0 ? kHostV210 : kHost2vuy;
      const char* host_name = hi == 0 ? "v210" : "2vuy";
      // v210 is 10-bit and 2vuy 8-bit, so v210 with HQX is direct and 2vuy with HQX is a
      // conversion. Only the printed label depends on it.
      const bool needs_conversion = (hi == 0) != ten;  // host depth differs from the profile's
      const auto& hosts = host_frames[hi];
      const int64_t row = HostRow(host, w);
      double ours_enc, ours_dec, theirs_enc, theirs_dec;
      // Both run on the same processors (the codec counts those it may use when it is made).
      Affinity a(t);
      {
        // Made after the affinity is set, and closed at the end of this block before libavcodec's
        // contexts open, so the two sides' codecs do not coexist.
        Ours enc(1, p, host), dec(0, p, host);
        ours_enc = Fps(frames, 3, [&] {
          for (int i = 0; i < frames; ++i)
            coded_len[i] = enc.Run(hosts[i].data(), uint32_t(hosts[i].size()), coded[i].data(), capacity);
        });
        // Decodes what the last encode pass left in coded, so it must follow the encode timing.
        ours_dec = Fps(frames, 3, [&] {
          for (int i = 0; i < frames; ++i) dec.Run(coded[i].data(), coded_len[i], out.data(), uint32_t(out.size()));
        });
      }
      {
        // libavcodec: host -> planar (v210 unpacker, or libswscale) -> dnxhd, and back.
        AVCodecContext* enc = Dnxhd(true, p, t);
        AVCodecContext* dec = Dnxhd(false, p, t);
        V210 v210(w, h);
        // in and ten_bit own planes for libswscale to write into; tmp and decoded start bare and
        // receive the decoders' buffers.
        AVFrame* in = NewFrame(p.fmt, w, h);
        AVFrame* tmp = av_frame_alloc();
        AVFrame* decoded = av_frame_alloc();
        AVFrame* ten_bit = NewFrame(AV_PIX_FMT_YUV422P10LE, w, h);
        AVPacket* pkt = av_packet_alloc();
        // Source and destination sizes are equal in all four scalers, so they only change the
        // layout or bit depth. down and up are used when an 8-bit profile meets v210.
        SwsContext* from_uyvy = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, p.fmt, SWS_POINT, nullptr, nullptr, nullptr);
        SwsContext* to_uyvy = sws_getContext(w, h, p.fmt, w, h, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
        SwsContext* down = sws_getContext(w, h, AV_PIX_FMT_YUV422P10LE, w, h, AV_PIX_FMT_YUV422P, SWS_POINT, nullptr, nullptr, nullptr);
        SwsContext* up = sws_getContext(w, h, AV_PIX_FMT_YUV422P, w, h, AV_PIX_FMT_YUV422P10LE, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<std::vector<uint8_t>> packets(frames);
        theirs_enc = Fps(frames, 3, [&] {
          for (int i = 0; i < frames; ++i) {
            AVFrame* f = in;
            // The encoder takes the unpacked frame directly when the profile is 10-bit; otherwise
            // the frame is first reduced to 8 bits in in. A 2vuy host goes to the profile's format
            // in one step.
            if (hi == 0) {
              v210.Unpack(hosts[i], tmp);
              if (ten) f = tmp;
              else sws_scale(down, tmp->data, tmp->linesize, 0, h, in->data, in->linesize);
            } else {
              const uint8_t* s[1] = {hosts[i].data()};
              int ss[1] = {int(row)};
              sws_scale(from_uyvy, s, ss, 0, h, in->data, in->linesize);
            }
            avcodec_send_frame(enc, f);
            avcodec_receive_packet(enc, pkt);
            packets[i].assign(pkt->data, pkt->data + pkt->size);
            // libavcodec may read past the end of its input, so zeroed padding is added. The
            // decode pass subtracts it again from the packet size.
            packets[i].resize(packets[i].size() + AV_INPUT_BUFFER_PADDING_SIZE);
            av_packet_unref(pkt);
          }
        });
        theirs_dec = Fps(frames, 3, [&] {
          for (int i = 0; i < frames; ++i) {
            pkt->data = packets[i].data();
            pkt->size = int(packets[i].size() - AV_INPUT_BUFFER_PADDING_SIZE);
            avcodec_send_packet(dec, pkt);
            av_frame_unref(decoded);
            avcodec_receive_frame(dec, decoded);
            if (hi == 0) {
              AVFrame* f = decoded;
              // The v210 packer takes only 10-bit planes, so 8-bit pictures are widened first.
              if (!ten) {
                sws_scale(up, decoded->data, decoded->linesize, 0, h, ten_bit->data, ten_bit->linesize);
                f = ten_bit;
              }
              v210.Pack(f, out.data());
            } else {
              uint8_t* d[1] = {out.data()};
              int ds[1] = {int(row)};
              sws_scale(to_uyvy, decoded->data, decoded->linesize, 0, h, d, ds);
            }
          }
          // The packet borrowed its data from packets and must not keep pointing there.
          pkt->data = nullptr, pkt->size = 0;
        });
        sws_freeContext(from_uyvy);
        sws_freeContext(to_uyvy);
        sws_freeContext(down);
        sws_freeContext(up);
        av_packet_free(&pkt);
        av_frame_free(&in);
        av_frame_free(&tmp);
        av_frame_free(&decoded);
        av_frame_free(&ten_bit);
        avcodec_free_context(&enc);
        avcodec_free_context(&dec);
      }
      std::printf("%-10s %4dx%-4d %s %2d thread%s %s  encode %7.1f / %7.1f fps  %.2fx   decode %7.1f / %7.1f fps  %.2fx\n",
                  p.name, w, h, host_name, t, t == 1 ? " " : "s", needs_conversion ? "(conversion)" : "(direct)    ",
                  ours_enc, theirs_enc, ours_enc / theirs_enc, ours_dec, theirs_dec, ours_dec / theirs_dec);
      // Each configuration takes a while, so its row is pushed out at once, even when the output
      // is a pipe or a file.
      std::fflush(stdout);
    }
  }
  for (AVFrame* f : planar) av_frame_free(&f);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : int(std::min(16u, std::thread::hardware_concurrency()));
  // The last argument, 0, keeps a MIROVANE_LOG already set by the user.
  setenv("MIROVANE_LOG", "off", 0);
  std::printf("DNxHR codec through codecConvert (ours) beside libavcodec's dnxhd (+ v210 packer / libswscale),\n"
              "fps ours / theirs and the ratio; best of 3 passes over %d frames\n", frames);
  const Profile profiles[] = {
      {"HQX 10bit", 0x646E7271, 1920, 1080, AV_PIX_FMT_YUV422P10LE, "dnxhr_hqx"},
      {"HQ 8bit", 0x646E7268, 1920, 1080, AV_PIX_FMT_YUV422P, "dnxhr_hq"},
      {"HQX 10bit", 0x646E7271, 3840, 2160, AV_PIX_FMT_YUV422P10LE, "dnxhr_hqx"},
  };
  // The larger raster gets half the frames but no fewer than 2: the default 6 becomes 3, and a
  // request for 1 becomes 2.
  for (const Profile& p : profiles) RunProfile(p, p.w > 1920 ? std::max(2, frames / 2) : frames, threads);
  return 0;
}
