// The DV codecs as a host runs them: codecConvert compressing and decompressing DV100 1080i60 (at the DV
// raster 1280x1080 and at the full raster 1920x1080) and DV50 525-line frames from and to UYVY, side by
// side with libavcodec's dvvideo plus libswscale doing the same conversions on the same frames in the
// same run, with the same thread counts. Also the bare dvvideo call, to state our overhead over it.
// Prints frames per second and the ratios.
//
//   dv_bench [frames]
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
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

// The value spells 'UYVY' with its first letter in the lowest byte: 0x55 'U', 0x59 'Y', 0x56 'V',
// 0x59 'Y'.
constexpr uint32_t kUYVY = 0x59565955;

// The steady clock cannot jump when the system time is adjusted, so a difference of two readings
// is a true duration.
double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The passes run in alternating rounds (the machine may be shared, so each side sees the same load); the
// fastest round of each gives its frames per second.
std::vector<double> Fps(int frames, int rounds, const std::vector<std::function<void()>>& passes) {
  // Starts far above any real duration, so the first timed round always replaces it.
  std::vector<double> best(passes.size(), 1e30);
  // An untimed warm-up, so that first-use costs stay out of the figures. It also runs the passes
  // once in list order, which matters to passes that use what an earlier one left behind.
  for (const auto& p : passes) p();
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < passes.size(); ++i) best[i] = std::min(best[i], Seconds(passes[i]));
  // Turns seconds per pass into frames per second: 20 frames in a best pass of 0.1 s give 200.
  for (double& b : best) b = frames / b;
  return best;
}

// The table in main fills this by position, so a field added or moved here must be added or moved
// in each row there.
struct Case {
  const char* name;
  uint32_t fourcc;
  int host_w, host_h;     // host raster
  int dv_w, dv_h;         // DV raster
  // The nominal rate, 30, handed to our codec as its rate numerator, whereas the peer gets the
  // exact fraction 30000/1001.
  int rate_item;          // item 1
  int rate_num, rate_den;
  // Applied to the peer alone; Open passes no thread count to our codec. These numbers therefore
  // have to be kept in step with the codec by hand for the comparison to stay even.
  int enc_threads, dec_threads;  // what our codec gives its engines
};

// Builds the source pictures before any timing starts. Each is packed UYVY without row padding,
// two bytes a pixel, so 1920x1080 takes 4147200 bytes.
std::vector<std::vector<uint8_t>> HostFrames(int w, int h, int count) {
  std::vector<std::vector<uint8_t>> out;
  // Source and destination sizes are equal, so this context changes the pixel format without
  // resizing, and one context serves all the pictures.
  SwsContext* s = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 11, i));
    std::vector<uint8_t> uyvy(size_t(w) * h * 2);
    const uint8_t* src[1] = {rgb.data()};
    const int ss[1] = {w * 3};
    uint8_t* dst[1] = {uyvy.data()};
    const int ds[1] = {w * 2};
    sws_scale(s, src, ss, 0, h, dst, ds);
    out.push_back(std::move(uyvy));
  }
  sws_freeContext(s);
  return out;
}

// Wraps memory the caller owns, which must outlive the record. A source passes its byte count as
// length; a destination passes 0 and the caller reads data_length after the conversion.
DFRAME Frame(uint8_t* data, uint32_t size, uint32_t length) {
  DFRAME f;
  std::memset(&f, 0, sizeof f);
  f.record_size = sizeof f;
  f.buffer = data;
  f.buffer_size = size;
  f.data_length = length;
  return f;
}

// Returns null when the codec cannot be opened; otherwise the caller owns the handle and releases
// it with kqcodecClose. The size set here is the host raster, not the DV raster.
MvCodec* Open(const Case& c, bool compress) {
  MvCodec* k = kqcodecOpen(compress ? 1 : 0, c.fourcc, 0, MV_SELECT_ANY);
  if (!k) return nullptr;
  codecSetColorSpace(k, kUYVY);
  codecSetItem(k, MV_ITEM_WIDTH, c.host_w);
  codecSetItem(k, MV_ITEM_HEIGHT, c.host_h);
  codecSetItem(k, MV_ITEM_RATE_NUMERATOR, c.rate_item);
  return k;
}

// The peer: libavcodec's dvvideo with libswscale between UYVY at the host raster and planar 4:2:2 at the
// DV raster.
struct Peer {
  // The struct owns everything behind these pointers and frees it in the destructor, so it must
  // not be copied.
  AVCodecContext* enc = nullptr;
  AVCodecContext* dec = nullptr;
  SwsContext* to_planar = nullptr;
  SwsContext* to_host = nullptr;
  AVFrame* planar = nullptr;
  AVFrame* decoded = nullptr;
  AVPacket* pkt = nullptr;
  explicit Peer(const Case& c) {
    const AVCodec* e = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    enc = avcodec_alloc_context3(e);
    enc->width = c.dv_w;
    enc->height = c.dv_h;
    enc->pix_fmt = AV_PIX_FMT_YUV422P;
    // A time base is the length of one tick, hence the fraction turned over: 1001/30000 s, about
    // 33.4 ms a frame.
    enc->time_base = AVRational{c.rate_den, c.rate_num};
    enc->thread_count = c.enc_threads;
    // Slice threads split the work inside one picture and add no delay, unlike frame threads.
    // Encode and Decode depend on this, since they expect one output straight after each input.
    enc->thread_type = FF_THREAD_SLICE;
    avcodec_open2(enc, e, nullptr);
    const AVCodec* d = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    dec = avcodec_alloc_context3(d);
    dec->thread_count = c.dec_threads;
    dec->thread_type = FF_THREAD_SLICE;
    avcodec_open2(dec, d, nullptr);
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    // The two contexts mirror each other. With equal rasters they just repack between UYVY and
    // planar; for the full raster they also scale the width, 1920 to 1280 here and back in
    // to_host.
    to_planar = sws_getContext(c.host_w, c.host_h, AV_PIX_FMT_UYVY422, c.dv_w, c.dv_h, AV_PIX_FMT_YUV422P, flags,
                               nullptr, nullptr, nullptr);
    to_host = sws_getContext(c.dv_w, c.dv_h, AV_PIX_FMT_YUV422P, c.host_w, c.host_h, AV_PIX_FMT_UYVY422, flags,
                             nullptr, nullptr, nullptr);
    planar = av_frame_alloc();
    // Size and format must be set before av_frame_get_buffer, which works out the plane sizes from
    // them.
    planar->width = c.dv_w;
    planar->height = c.dv_h;
    planar->format = AV_PIX_FMT_YUV422P;
    av_frame_get_buffer(planar, 0);
    decoded = av_frame_alloc();
    pkt = av_packet_alloc();
  }
  ~Peer() {
    av_packet_free(&pkt);
    av_frame_free(&decoded);
    av_frame_free(&planar);
    sws_freeContext(to_planar);
    sws_freeContext(to_host);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
  }
  // Returns the compressed size and copies the frame to out, which must have room for it. Without
  // convert, uyvy is not read: the encoder gets whatever planar still holds, so a converting call
  // has to come first.
  size_t Encode(const uint8_t* uyvy, int w, int h, uint8_t* out, bool convert) {
    // The encoder may still hold a reference to the previous buffer. If so this moves planar to a
    // fresh buffer and copies the picture over, so the call without conversion still finds its
    // content.
    av_frame_make_writable(planar);
    if (convert) {
      const uint8_t* src[1] = {uyvy};
      const int ss[1] = {w * 2};
      sws_scale(to_planar, src, ss, 0, h, planar->data, planar->linesize);
    }
    avcodec_send_frame(enc, planar);
    avcodec_receive_packet(enc, pkt);
    // Size and bytes have to be taken before the unref, which releases the packet's data.
    const size_t n = size_t(pkt->size);
    std::memcpy(out, pkt->data, n);
    av_packet_unref(pkt);
    return n;
  }
  void Decode(const std::vector<uint8_t>& frame, uint8_t* uyvy, int w, bool convert) {
    // av_new_packet adds the zeroed padding that libavcodec's readers require behind the data,
    // which the vector does not provide.
    av_new_packet(pkt, int(frame.size()));
    std::memcpy(pkt->data, frame.data(), frame.size());
    avcodec_send_packet(dec, pkt);
    // The decoder keeps its own reference to the data, so the packet can be released here and
    // reused for the next frame.
    av_packet_unref(pkt);
    avcodec_receive_frame(dec, decoded);
    if (convert) {
      uint8_t* dst[1] = {uyvy};
      const int ds[1] = {w * 2};
      sws_scale(to_host, decoded->data, decoded->linesize, 0, decoded->height, dst, ds);
    }
    av_frame_unref(decoded);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already set in the environment, so logging can still be turned on
  // from outside.
  setenv("MIROVANE_LOG", "off", 0);
  // Text that is not a number reads as 0 and is raised to 1, which keeps the divisions by frame
  // count and time meaningful.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int repeats = 7;
  // hardware_concurrency may return 0 when the count is unknown.
  const int cpus = int(std::max(1u, std::thread::hardware_concurrency()));
  const Case cases[] = {
      {"DV100 1080i60 DV raster", 0x64766836, 1280, 1080, 1280, 1080, 30, 30000, 1001, 1, cpus},
      {"DV100 1080i60 full raster", 0x64766836, 1920, 1080, 1280, 1080, 30, 30000, 1001, 1, cpus},
      {"DV50 525", 0x6476356E, 720, 480, 720, 480, 30, 30000, 1001, 4, 4},
  };
  std::printf("%-28s %-10s %10s %10s %8s %12s %10s\n", "case", "direction", "ours fps", "peer fps", "ratio",
              "bare fps", "overhead");
  for (const Case& c : cases) {
    const auto host = HostFrames(c.host_w, c.host_h, frames);
    // Both sides write into these same two buffers, so neither gains from a different memory
    // layout.
    std::vector<uint8_t> out(600000), picture(size_t(c.host_w) * c.host_h * 2);
    // Filled by our compress pass and read by the decompress passes of both sides, which therefore
    // decode identical frames. The compress measurement has to run first.
    std::vector<std::vector<uint8_t>> dv(frames);
    MvCodec* enc = Open(c, true);
    MvCodec* dec = Open(c, false);
    if (!enc || !dec) {
      std::printf("%-28s cannot be opened\n", c.name);
      return 1;
    }
    Peer peer(c);
    // The order is ours, peer with conversion, bare encoder, and the rows below index the results
    // by it. The bare pass encodes the picture that the peer pass before it left in planar, the
    // last host frame, over and over.
    const auto c_fps = Fps(frames, repeats, {
        [&] {
          for (int i = 0; i < frames; ++i) {
            DFRAME s = Frame(const_cast<uint8_t*>(host[i].data()), uint32_t(host[i].size()), uint32_t(host[i].size()));
            DFRAME d = Frame(out.data(), uint32_t(out.size()), 0);
            codecConvert(enc, &s, &d);
            // This copy is inside the timed part; the peer's copy out of its packet is its
            // counterpart.
            dv[i].assign(out.begin(), out.begin() + d.data_length);
          }
        },
        [&] {
          for (int i = 0; i < frames; ++i) peer.Encode(host[i].data(), c.host_w, c.host_h, out.data(), true);
        },
        [&] {
          for (int i = 0; i < frames; ++i) peer.Encode(host[i].data(), c.host_w, c.host_h, out.data(), false);
        }});
    // Same order as for compression: ours, peer with conversion, bare decoder. The bare pass
    // leaves picture untouched.
    const auto d_fps = Fps(frames, repeats, {
        [&] {
          for (int i = 0; i < frames; ++i) {
            DFRAME s = Frame(dv[i].data(), uint32_t(dv[i].size()), uint32_t(dv[i].size()));
            DFRAME d = Frame(picture.data(), uint32_t(picture.size()), 0);
            codecConvert(dec, &s, &d);
          }
        },
        [&] {
          for (int i = 0; i < frames; ++i) peer.Decode(dv[i], picture.data(), c.host_w, true);
        },
        [&] {
          for (int i = 0; i < frames; ++i) peer.Decode(dv[i], picture.data(), c.host_w, false);
        }});
    // The overhead is printed just where host and DV widths agree. At the full raster our time
    // includes scaling that the bare call does not do, so dashes stand there. With bare at 120 fps
    // and ours at 100, the overhead is 20.0%.
    const bool dv_raster = c.host_w == c.dv_w;
    auto row = [&](const char* dir, double ours, double theirs, double bare) {
      if (dv_raster)
        std::printf("%-28s %-10s %10.1f %10.1f %8.2f %12.1f %9.1f%%\n", c.name, dir, ours, theirs, ours / theirs, bare,
                    100.0 * (bare / ours - 1.0));
      else
        std::printf("%-28s %-10s %10.1f %10.1f %8.2f %12s %10s\n", c.name, dir, ours, theirs, ours / theirs, "-", "-");
    };
    row("compress", c_fps[0], c_fps[1], c_fps[2]);
    row("decompress", d_fps[0], d_fps[1], d_fps[2]);
    kqcodecClose(enc);
    kqcodecClose(dec);
  }
  return 0;
}
