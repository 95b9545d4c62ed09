// The AVC-Intra codec as a host runs it, on 1920x1080 AVC-Intra 100 at 25 frames a second: codecConvert
// decoding into v210 and 2vuy beside libavcodec's h264 decoder on the same slice threads plus FFmpeg's
// v210 encoder (for v210) or libswscale (for 2vuy), and encoding from v210 beside libx264 called
// directly with the same settings, on the same frames in the same run. Prints frames per second and the
// ratios (ours / theirs; above 1 is faster).
//
//   avcintra_bench [frames]
#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kV210 = 0x76323130, k2vuy = 0x32767579;
constexpr int kV210Row = (kW + 47) / 48 * 128;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The fastest of `repeats` passes (the machine may be shared), as frames per second.
double Fps(int frames, int repeats, const std::function<void()>& pass) {
  pass();
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) best = std::min(best, Seconds(pass));
  return frames / best;
}

// Natural pictures as v210 (through libswscale from 16-bit RGB, then FFmpeg's v210 encoder).
std::vector<std::vector<uint8_t>> Pictures(int n) {
  std::vector<std::vector<uint8_t>> out;
  SwsContext* s = sws_getContext(kW, kH, AV_PIX_FMT_RGB48LE, kW, kH, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
  const AVCodec* v = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* enc = avcodec_alloc_context3(v);
  enc->width = kW, enc->height = kH, enc->pix_fmt = AV_PIX_FMT_YUV422P10LE, enc->time_base = {1, 25};
  avcodec_open2(enc, v, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV422P10LE, f->width = kW, f->height = kH;
  av_frame_get_buffer(f, 64);
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < n; ++i) {
    const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(kW, kH, 3, i);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
    const int stride[1] = {kW * 6};
    sws_scale(s, src, stride, 0, kH, f->data, f->linesize);
    avcodec_send_frame(enc, f);
    avcodec_receive_packet(enc, pkt);
    out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&enc);
  sws_freeContext(s);
  return out;
}

MvCodec* Open(uint8_t compress, uint32_t fourcc, uint32_t host) {
  MvCodec* c = kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY);
  if (!c) {
    std::fprintf(stderr, "cannot open the AVC-Intra codec (are avcu_dec.dll and avcu_enc.dll beside libmirovane.so?)\n");
    std::exit(1);
  }
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, 25);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, 1);
  codecSetColorSpace(c, host);
  return c;
}

uint32_t Convert(MvCodec* c, const std::vector<uint8_t>& in, uint32_t number, std::vector<uint8_t>* out) {
  static DFRAME src, dst;
  src = DFRAME{};
  dst = DFRAME{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = const_cast<uint8_t*>(in.data());
  src.buffer_size = src.data_length = uint32_t(in.size());
  src.header.frame_number = number;
  dst.buffer = out->data();
  dst.buffer_size = uint32_t(out->size());
  if (codecConvert(c, &src, &dst) != 0) {
    std::fprintf(stderr, "conversion failed\n");
    std::exit(1);
  }
  return dst.data_length;
}

// libx264 with the encoder library's settings.
x264_t* OpenX264(int threads) {
  x264_param_t p;
  x264_param_default(&p);
  p.i_log_level = X264_LOG_NONE;
  p.i_width = kW, p.i_height = kH;
  p.i_csp = X264_CSP_V210;
  p.i_bitdepth = 10;
  p.i_fps_num = 25, p.i_fps_den = 1, p.i_timebase_num = 1, p.i_timebase_den = 25;
  p.i_avcintra_class = 100;
  p.vui.i_colorprim = p.vui.i_transfer = p.vui.i_colmatrix = 1;
  p.i_threads = threads;
  p.b_sliced_threads = 1;
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  return x264_encoder_open(&p);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int repeats = 3;
  const int threads = int(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
  std::printf("AVC-Intra 100 1920x1080p25, %d frames, best of %d passes; encoder threads 8, decoder %d\n", frames,
              repeats, threads);
  const auto pictures = Pictures(frames);

  // Encode: ours from v210, libx264 direct.
  std::vector<std::vector<uint8_t>> coded(size_t(frames), std::vector<uint8_t>(1 << 20));
  MvCodec* enc = Open(1, 0x61693132, kV210);  // 'ai12'
  uint32_t enc_number = 0;
  const double ours_enc = Fps(frames, repeats, [&] {
    for (int i = 0; i < frames; ++i) Convert(enc, pictures[size_t(i)], enc_number++, &coded[size_t(i)]);
  });
  for (int i = 0; i < frames; ++i) coded[size_t(i)].resize(Convert(enc, pictures[size_t(i)], enc_number++, &coded[size_t(i)]));
  kqcodecClose(enc);
  x264_t* x = OpenX264(8);
  const double x264_enc = Fps(frames, repeats, [&] {
    for (int i = 0; i < frames; ++i) {
      x264_picture_t pic, out;
      x264_picture_init(&pic);
      pic.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
      pic.img.i_plane = 1;
      pic.img.i_stride[0] = kV210Row;
      pic.img.plane[0] = const_cast<uint8_t*>(pictures[size_t(i)].data());
      pic.i_type = X264_TYPE_IDR;
      x264_nal_t* nals;
      int n;
      x264_encoder_encode(x, &nals, &n, &pic, &out);
    }
  });
  x264_encoder_close(x);
  std::printf("encode from v210: ours %.2f fps, libx264 %.2f fps, ratio %.3f\n", ours_enc, x264_enc, ours_enc / x264_enc);

  // Decode: ours into v210 and 2vuy; libavcodec h264 + FFmpeg's v210 encoder or libswscale.
  for (uint32_t host : {kV210, k2vuy}) {
    const size_t bytes = host == kV210 ? size_t(kV210Row) * kH : size_t(kW) * 2 * kH;
    std::vector<uint8_t> out(bytes);
    MvCodec* dec = Open(0, 0x61766334, host);  // 'avc4'
    uint32_t number = 0;
    const double ours = Fps(frames, repeats, [&] {
      for (int i = 0; i < frames; ++i) Convert(dec, coded[size_t(i)], number++, &out);
    });
    kqcodecClose(dec);
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(h264);
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, h264, nullptr);
    const AVCodec* v = avcodec_find_encoder(AV_CODEC_ID_V210);
    AVCodecContext* venc = avcodec_alloc_context3(v);
    venc->width = kW, venc->height = kH, venc->pix_fmt = AV_PIX_FMT_YUV422P10LE, venc->time_base = {1, 25};
    avcodec_open2(venc, v, nullptr);
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV422P10LE, kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVPacket* vpkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    const double theirs = Fps(frames, repeats, [&] {
      for (int i = 0; i < frames; ++i) {
        pkt->data = coded[size_t(i)].data();
        pkt->size = int(coded[size_t(i)].size());
        avcodec_send_packet(ctx, pkt);
        if (avcodec_receive_frame(ctx, f) != 0) continue;
        if (host == kV210) {
          avcodec_send_frame(venc, f);
          avcodec_receive_packet(venc, vpkt);
          std::memcpy(out.data(), vpkt->data, std::min(out.size(), size_t(vpkt->size)));
          av_packet_unref(vpkt);
        } else {
          uint8_t* dst[1] = {out.data()};
          const int stride[1] = {kW * 2};
          sws_scale(sws, f->data, f->linesize, 0, kH, dst, stride);
        }
        av_frame_unref(f);
      }
    });
    std::printf("decode into %s: ours %.2f fps, libavcodec h264 + %s %.2f fps, ratio %.3f\n",
                host == kV210 ? "v210" : "2vuy", ours, host == kV210 ? "v210 encoder" : "libswscale", theirs,
                ours / theirs);
    av_frame_free(&f);
    av_packet_free(&pkt);
    av_packet_free(&vpkt);
    sws_freeContext(sws);
    avcodec_free_context(&venc);
    avcodec_free_context(&ctx);
  }
  return 0;
}
