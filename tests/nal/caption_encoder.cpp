/*
 * Builds caption test data and encodes small synthetic H.264 streams that carry it, through
 * libavcodec and libx264. Each caption entry gives one picture, with its bytes attached as A53
 * side data for the encoder to write into the stream. The packets come back as separate byte
 * vectors, and an empty result means the encoder was missing or would not open.
 */
#include "tests/nal/caption_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace naltest {

// Yields 6 + 3 x dtvcc bytes: one triplet per 608 field, then the DTVCC ones, where 0xFF starts a
// packet and 0xFE continues it. TestTriplets(1, 2) is FC 95 2C FD 80 81 FF 11 20 FE 11 21.
std::vector<uint8_t> TestTriplets(int i, int dtvcc) {
  std::vector<uint8_t> t = {0xFC, uint8_t(0x94 ^ i), 0x2C, 0xFD, 0x80, uint8_t(0x80 | i)};
  for (int k = 0; k < dtvcc; ++k) {
    t.push_back(uint8_t(k == 0 ? 0xFF : 0xFE));
    t.push_back(uint8_t(0x10 + i));
    t.push_back(uint8_t(0x20 + k));
  }
  return t;
}

std::vector<std::vector<uint8_t>> EncodeX264WithCaptions(int width, int height,
                                                         const std::vector<std::vector<uint8_t>>& captions,
                                                         const std::string& x264Params) {
  std::vector<std::vector<uint8_t>> out;
  // libx264's notes (CPU, profile, statistics) are not what a test log is for.
  const int logLevel = av_log_get_level();
  // The level is global to the process, so every return path below restores it.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    av_log_set_level(logLevel);
    return out;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  // Without B pictures, packets leave in input order and line up with captions.
  ctx->max_b_frames = 0;
  ctx->gop_size = 3;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  // Private options take effect only when set before avcodec_open2.
  av_opt_set_int(ctx->priv_data, "a53cc", 1, 0);
  if (!x264Params.empty()) av_opt_set(ctx->priv_data, "x264-params", x264Params.c_str(), 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    av_log_set_level(logLevel);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  for (size_t i = 0; i < captions.size(); ++i) {
    // av_frame_unref at the end of each pass clears these fields, so they are set again every
    // time.
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    for (int p = 0; p < 3; ++p) {
      const int w = p ? width / 2 : width, h = p ? height / 2 : height;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          frame->data[p][y * frame->linesize[p] + x] = uint8_t(p ? 128 + ((x + int(i)) & 15) : (x * 3 + y * 2 + int(i) * 5));
    }
    frame->pts = int64_t(i);
    if (!captions[i].empty()) {
      AVFrameSideData* sd = av_frame_new_side_data(frame, AV_FRAME_DATA_A53_CC, captions[i].size());
      if (sd) std::memcpy(sd->data, captions[i].data(), captions[i].size());
    }
    avcodec_send_frame(ctx, frame);
    av_frame_unref(frame);
    drain();
  }
  // A null frame ends the input and releases packets the encoder still holds.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  av_log_set_level(logLevel);
  return out;
}

}  // namespace naltest
