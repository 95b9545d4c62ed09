// Ch264ffCodec's compression of 1080p 'UYVY' frames ('avc1' and 'hvc1', the default item 33: "ultrafast")
// beside libavcodec's libx264 / libx265 opened with the same options, fed planar frames directly, and fed
// the same U Y V Y frames through libswscale. Same frames, same run.
//   build/bench/h264ff/h264ff_encode_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both dimensions are even, so the 4:2:0 planes below come out whole: 960 x 540 samples for each
// chroma plane.
constexpr int kW = 1920, kH = 1080;

// Packs the first character into the top byte, so Fcc("avc1") is 0x61766331. The char[5] parameter
// admits four characters plus the terminator, and the uint8_t casts keep a negative char from
// spreading its sign over the higher bytes.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Builds the whole input before any clock runs, so picture generation is in no figure. A frame
// takes 1920 * 1080 * 2 = 4,147,200 bytes, so the default 60 frames hold about 249 MB for the
// length of the run.
std::vector<std::vector<uint8_t>> UyvyFrames(int count) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(kW, kH, 3, i));
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (size_t p = 0; p < size_t(kW) * kH; ++p) {
      // The source pixel is R G B and the converter wants B G R plus a fourth byte, so bytes 0 and
      // 2 change places.
      bgra[4 * p] = rgb[3 * p + 2];
      bgra[4 * p + 1] = rgb[3 * p + 1];
      bgra[4 * p + 2] = rgb[3 * p];
      bgra[4 * p + 3] = 255;
    }
    std::vector<uint8_t> uyvy(size_t(kW) * kH * 2);
    // The pitches are in bytes, destination first: 3840 for two bytes a pixel, then 7680 for four.
    cycbcr_RGB32_to_uyvy(uyvy.data(), bgra.data(), kW, kH, 2 * kW, 4 * kW, kMatrixBT709, 0);
    out.push_back(std::move(uyvy));
  }
  return out;
}

// The zero defaults stand for a run that measured nothing: both routes return them when their
// encoder cannot be made or opened, and main's keep takes zero seconds as an empty slot.
struct Result {
  double seconds = 0;
  int packets = 0;
  size_t bytes = 0;
};

// Our class, made through its registration function.
Result Ours(uint32_t fourcc, const std::vector<std::vector<uint8_t>>& frames, AVCodecContext** settings) {
  CCodec* c = nullptr;
  RegisterFfmpegH264Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0x1000);
  std::unique_ptr<Ch264ffCodec> codec(static_cast<Ch264ffCodec*>(c));
  Result r;
  // Returns before *settings is written, so the caller's null pointer stays null and main can tell
  // that this codec is not available.
  if (!codec) return r;
  codec->SetItem(3, kW);
  codec->SetItem(2, kH);
  codec->SetItem(0, 1);
  codec->SetItem(1, 25);
  codec->SetItem(7, 8000);
  // The first character sits in the lowest byte here, 0x55 for 'U', the reverse of the order Fcc
  // produces for the codec type.
  codec->SetColorSpace(0x59565955);  // 'UYVY'
  codec->Open(1);
  // One output buffer serves the whole run. Each packet overwrites the one before, since only its
  // size is counted.
  std::vector<uint8_t> buffer(size_t(kW) * kH * 2);
  auto src = std::make_unique<DFRAME>();
  auto dst = std::make_unique<DFRAME>();
  const auto start = Clock::now();
  // Runs one ConvertFrame call. A null frame passes no input, which asks for packets still held
  // back. data_length is cleared first, so a nonzero value afterwards means this call produced a
  // packet; that is also the return value.
  auto convert = [&](const std::vector<uint8_t>* frame, uint32_t n) {
    src->buffer = frame ? const_cast<uint8_t*>(frame->data()) : nullptr;
    src->data_length = src->buffer_size = frame ? uint32_t(frame->size()) : 0;
    src->header.frame_number = n;
    dst->buffer = buffer.data();
    dst->buffer_size = uint32_t(buffer.size());
    dst->data_length = 0;
    codec->ConvertFrame(src.get(), dst.get());
    if (dst->data_length) {
      ++r.packets;
      r.bytes += dst->data_length;
    }
    return dst->data_length != 0;
  };
  uint32_t n = 0;
  // The return value is dropped here because an encoder may hold pictures back and give nothing
  // for the first calls; convert does its own counting.
  for (const auto& f : frames) convert(&f, n++);
  // Drains the delayed packets inside the timed span, until a call without input yields nothing.
  // Stopping earlier would leave work out of the time and packets out of the count.
  while (convert(nullptr, n)) {
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The settings of the opened context, for the peer.
  AVCodecContext* ctx = codec->av_context();
  // A context allocated without a codec serves purely as a holder of values and is not opened.
  // Ownership passes to the caller, who frees it with avcodec_free_context.
  AVCodecContext* copy = avcodec_alloc_context3(nullptr);
  // This list and the one in Peer go together: a field reaches the peer encoder only if it is
  // copied in both places. Encoder-private options are not among these fields, which is why Peer
  // sets the preset itself.
  copy->profile = ctx->profile;
  copy->level = ctx->level;
  copy->pix_fmt = ctx->pix_fmt;
  copy->me_cmp = ctx->me_cmp;
  copy->me_range = ctx->me_range;
  copy->max_qdiff = ctx->max_qdiff;
  copy->flags = ctx->flags;
  copy->me_subpel_quality = ctx->me_subpel_quality;
  copy->i_quant_factor = ctx->i_quant_factor;
  copy->qcompress = ctx->qcompress;
  copy->trellis = ctx->trellis;
  copy->bit_rate = ctx->bit_rate;
  copy->rc_max_rate = ctx->rc_max_rate;
  copy->rc_min_rate = ctx->rc_min_rate;
  copy->rc_buffer_size = ctx->rc_buffer_size;
  copy->bit_rate_tolerance = ctx->bit_rate_tolerance;
  copy->qmin = ctx->qmin;
  copy->qmax = ctx->qmax;
  copy->keyint_min = ctx->keyint_min;
  copy->gop_size = ctx->gop_size;
  copy->max_b_frames = ctx->max_b_frames;
  copy->time_base = ctx->time_base;
  copy->refs = ctx->refs;
  copy->thread_type = ctx->thread_type;
  copy->thread_count = ctx->thread_count;
  *settings = copy;
  // The settings have to be read before this call, while the context the frames were encoded with
  // is still open.
  codec->Close();
  return r;
}

// libavcodec's encoder with the same settings, fed planar pictures, or U Y V Y through libswscale.
Result Peer(AVCodecID id, const AVCodecContext* settings, const std::vector<std::vector<uint8_t>>& frames,
            bool through_swscale) {
  Result r;
  const AVCodec* codec = avcodec_find_encoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->profile = settings->profile;
  ctx->level = settings->level;
  // Fixed rather than taken from settings, because both of Peer's routes fill 8-bit planar 4:2:0
  // frames.
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->me_cmp = settings->me_cmp;
  ctx->me_range = settings->me_range;
  ctx->max_qdiff = settings->max_qdiff;
  ctx->flags = settings->flags;
  ctx->me_subpel_quality = settings->me_subpel_quality;
  ctx->i_quant_factor = settings->i_quant_factor;
  ctx->qcompress = settings->qcompress;
  ctx->trellis = settings->trellis;
  ctx->bit_rate = settings->bit_rate;
  ctx->rc_max_rate = settings->rc_max_rate;
  ctx->rc_min_rate = settings->rc_min_rate;
  ctx->rc_buffer_size = settings->rc_buffer_size;
  ctx->bit_rate_tolerance = settings->bit_rate_tolerance;
  ctx->qmin = settings->qmin;
  ctx->qmax = settings->qmax;
  ctx->keyint_min = settings->keyint_min;
  ctx->gop_size = settings->gop_size;
  ctx->max_b_frames = settings->max_b_frames;
  ctx->time_base = settings->time_base;
  ctx->width = kW;
  ctx->height = kH;
  ctx->refs = settings->refs;
  ctx->thread_type = settings->thread_type;
  // The HEVC peer runs with 16 threads whatever the copied context says; the H.264 peer takes the
  // copied count.
  ctx->thread_count = id == AV_CODEC_ID_HEVC ? 16 : settings->thread_count;
  // The preset is a private option of the encoder, so it goes through priv_data, and it has to be
  // set before avcodec_open2 to take effect.
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return r;
  }
  // The planar pictures of the direct route, made before the clock starts.
  std::vector<AVFrame*> planar;
  SwsContext* sws = nullptr;
  if (through_swscale) {
    sws = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  }
  // The direct route needs one finished picture per input, 60 frames of at least 3,110,400 bytes
  // by default. The libswscale route converts inside the timed loop and gets by with a single
  // frame that it refills.
  for (size_t i = 0; i < (through_swscale ? 1 : frames.size()); ++i) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    // Needs format, width and height set first. The 32 is an alignment, so rows may be padded;
    // code that writes the planes uses linesize and not kW.
    av_frame_get_buffer(f, 32);
    if (!through_swscale) {
      const PixconvPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
      cycbcr_uyvy_to_planar(planes, PixconvChroma::k420, frames[i].data(), kW, kH, 2 * kW);
    }
    planar.push_back(f);
  }
  AVPacket* pkt = av_packet_alloc();
  // Collects packets until the encoder reports that it wants more input or, after the flush, that
  // the stream has ended. Emptying it after each send leaves it ready to accept the next frame.
  auto take = [&]() {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      ++r.packets;
      r.bytes += pkt->size;
      av_packet_unref(pkt);
    }
  };
  const auto start = Clock::now();
  for (size_t i = 0; i < frames.size(); ++i) {
    AVFrame* f = planar[through_swscale ? 0 : i];
    if (through_swscale) {
      // The encoder may still hold a reference to the one shared frame. This call then gives the
      // frame buffers of its own, so the conversion does not overwrite a picture waiting to be
      // coded. Its cost belongs to this route's time.
      av_frame_make_writable(f);
      const uint8_t* in[1] = {frames[i].data()};
      const int in_stride[1] = {2 * kW};
      sws_scale(sws, in, in_stride, 0, kH, f->data, f->linesize);
    }
    // Timestamps count pictures in time_base units and have to rise from frame to frame.
    f->pts = int64_t(i);
    avcodec_send_frame(ctx, f);
    take();
  }
  // A null frame starts the flush; the take after it collects what lookahead and threading held
  // back, matching the drain loop in Ours.
  avcodec_send_frame(ctx, nullptr);
  take();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  av_packet_free(&pkt);
  for (AVFrame* f : planar) av_frame_free(&f);
  if (sws) sws_freeContext(sws);
  avcodec_free_context(&ctx);
  return r;
}

void Report(const char* name, const Result& r, int frames, const Result& direct) {
  const double ms = r.seconds * 1000.0 / frames, direct_ms = direct.seconds * 1000.0 / frames;
  std::printf("  %-28s %7.1f fps  %6.2f ms/frame  %+6.2f ms over direct  ratio %.3f  (%d packets, %zu bytes)\n", name,
              frames / r.seconds, ms, ms - direct_ms, r.seconds / direct.seconds, r.packets, r.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already in the environment, so a caller can still point the
  // benchmark at a configuration.
  setenv("MIROVANE_CONFIG", "/dev/null", 0);
  // atoi gives 0 for text that is no number; raising it to 1 keeps the per-frame divisions
  // defined.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const auto frames = UyvyFrames(count);
  for (auto [fourcc, id, label] : {std::tuple{Fcc("avc1"), AV_CODEC_ID_H264, "avc1 / libx264"},
                                   std::tuple{Fcc("hvc1"), AV_CODEC_ID_HEVC, "hvc1 / libx265"}}) {
    AVCodecContext* settings = nullptr;
    // A warm-up of each route, then rounds of the three in turn; each route's fastest round counts (the
    // machine is shared).
    Ours(fourcc, frames, &settings);
    if (!settings) continue;
    Peer(id, settings, frames, false);
    Result ours, direct, swscale;
    // Keeps the faster run as a whole, so the packets and bytes reported belong to the same round
    // as the time.
    auto keep = [](Result* best, const Result& r) {
      if (best->seconds == 0 || r.seconds < best->seconds) *best = r;
    };
    for (int round = 0; round < 5; ++round) {
      // Ours allocates a settings copy on each call. These are freed at once, while the warm-up's
      // copy configures the peer in all the rounds.
      AVCodecContext* again = nullptr;
      keep(&ours, Ours(fourcc, frames, &again));
      avcodec_free_context(&again);
      keep(&direct, Peer(id, settings, frames, false));
      keep(&swscale, Peer(id, settings, frames, true));
    }
    std::printf("%s, %d frames of %dx%d UYVY, %lld bit/s, preset ultrafast:\n", label, count, kW, kH,
                static_cast<long long>(settings->bit_rate));
    Report("Ch264ffCodec (UYVY)", ours, count, direct);
    Report("libavcodec, planar frames", direct, count, direct);
    Report("libavcodec + libswscale", swscale, count, direct);
    std::printf("  ours / libswscale route: %.3f\n", ours.seconds / swscale.seconds);
    {
      // The U Y V Y split alone, per frame.
      std::vector<uint8_t> y(size_t(kW) * kH), cb(size_t(kW) * kH / 4), cr(size_t(kW) * kH / 4);
      // The planes are unpadded: the chroma strides are 960 and each chroma plane is 518,400
      // bytes. Both converters overwrite the same buffers.
      const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {kW, kW / 2, kW / 2}};
      const auto start = Clock::now();
      for (const auto& f : frames) cycbcr_uyvy_to_planar(planes, PixconvChroma::k420, f.data(), kW, kH, 2 * kW);
      const double split = std::chrono::duration<double>(Clock::now() - start).count() * 1000.0 / count;
      // The scaler is created before its clock starts and freed after it stops, so the figure
      // covers conversion alone.
      SwsContext* sws =
          sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* out[3] = {y.data(), cb.data(), cr.data()};
      const int out_stride[3] = {kW, kW / 2, kW / 2};
      const int in_stride[1] = {2 * kW};
      const auto sws_start = Clock::now();
      for (const auto& f : frames) {
        const uint8_t* in[1] = {f.data()};
        sws_scale(sws, in, in_stride, 0, kH, out, out_stride);
      }
      const double sws_ms = std::chrono::duration<double>(Clock::now() - sws_start).count() * 1000.0 / count;
      sws_freeContext(sws);
      std::printf("  the U Y V Y to 4:2:0 split alone: ours %.2f ms/frame, libswscale %.2f ms/frame (ratio %.2f)\n",
                  split, sws_ms, split / sws_ms);
    }
    avcodec_free_context(&settings);
  }
  return 0;
}
