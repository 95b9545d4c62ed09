/*
 * Runs a named libavcodec decoder over a list of packets and returns the pictures as plain sample
 * arrays, along with the decoder's warnings and the number of refused packets. Each packet is sent
 * and the finished pictures are drained at once; an optional flush then fetches those the decoder
 * held back. Every picture is copied out before its AVFrame is reused, so the result does not
 * depend on libavcodec's buffers. Since the log callback is shared by the whole process, a decode
 * holds a mutex from installing it until the default is back.
 */
#include "tests/support/avcodec_decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace mvtest {

namespace {

// libavcodec's log callback is process-wide: one decode at a time owns it.
std::mutex gDecodeMutex;
// Points at the log of the decode in progress and is null between decodes; set and cleared under
// gDecodeMutex.
std::vector<std::string>* gLogSink = nullptr;

void CaptureWarnings(void* avcl, int level, const char* fmt, va_list args) {
  (void)avcl;
  // libavutil's levels grow as messages get less important, so this drops information and debug
  // output.
  if (level > AV_LOG_WARNING || !gLogSink) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, args);
  gLogSink->emplace_back(text);
}

AvDecodedFrame TakeFrame(const AVFrame* pic) {
  AvDecodedFrame f;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
  f.width = pic->width;
  f.height = pic->height;
  f.pixelFormat = desc ? desc->name : "?";
  f.errorFlags = pic->decode_error_flags;
  f.keyFrame = pic->key_frame != 0;
  f.pictureType = static_cast<char>(av_get_picture_type_char(pic->pict_type));
  f.interlaced = pic->interlaced_frame != 0;
  f.topFieldFirst = pic->top_field_first != 0;
  f.pts = pic->pts;
  if (const AVFrameSideData* sd = av_frame_get_side_data(pic, AV_FRAME_DATA_A53_CC)) {
    f.a53Captions.assign(sd->data, sd->data + sd->size);
  }
  if (const AVFrameSideData* sd = av_frame_get_side_data(pic, AV_FRAME_DATA_AFD)) {
    if (sd->size >= 1) f.afd = sd->data[0];
  }
  // Hardware and bitstream formats have no samples that can be read here; such a frame keeps its
  // properties and has empty planes.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return f;
  f.depth = desc->comp[0].depth;
  f.log2ChromaW = desc->log2_chroma_w;
  f.log2ChromaH = desc->log2_chroma_h;
  f.components = desc->nb_components;
  f.rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool pal = (desc->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  for (int c = 0; c < f.components && c < 4; ++c) {
    const bool chroma = !f.rgb && (c == 1 || c == 2);
    // Negating before and after the shift rounds up: a width of 1921 with halved chroma gives 961,
    // not 960.
    const int w = chroma ? -((-f.width) >> f.log2ChromaW) : f.width;
    const int h = chroma ? -((-f.height) >> f.log2ChromaH) : f.height;
    f.planeWidth[c] = w;
    f.planeHeight[c] = h;
    f.plane[c].resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      // Unpacks one component into 16-bit samples, so packed, planar and palette formats all end
      // up as separate planes.
      av_read_image_line2(f.plane[c].data() + static_cast<size_t>(y) * w, const_cast<const uint8_t**>(pic->data),
                          pic->linesize, desc, 0, y, c, w, pal ? 1 : 0, 2);
    }
  }
  return f;
}

}  // namespace

// A single captured warning is enough to fail this. The number of frames is not looked at.
bool AvDecodeResult::clean() const {
  if (!opened || failedPackets || !log.empty()) return false;
  for (const auto& f : frames) {
    if (f.errorFlags) return false;
  }
  return true;
}

AvDecodeResult DecodeWithLibavcodec(const std::string& decoderName, const std::vector<std::vector<uint8_t>>& frames,
                                    const AvDecodeOptions& options) {
  AvDecodeResult out;
  std::lock_guard lock(gDecodeMutex);
  gLogSink = &out.log;
  av_log_set_callback(CaptureWarnings);
  const AVCodec* codec = avcodec_find_decoder_by_name(decoderName.c_str());
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* pic = av_frame_alloc();
  if (!ctx) {
    out.error = "no decoder named " + decoderName;
  } else {
    ctx->thread_count = options.threads;
    ctx->codec_tag = options.codecTag;
    if (options.width > 0) ctx->width = options.width;
    if (options.errDetect) ctx->err_recognition = options.errDetect;
    if (options.height > 0) ctx->height = options.height;
    if (!options.extradata.empty()) {
      // libavcodec requires zeroed padding after the extradata and frees the block with the
      // context, so it has to come from its own allocator.
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(options.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx->extradata, options.extradata.data(), options.extradata.size());
      ctx->extradata_size = static_cast<int>(options.extradata.size());
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      out.error = "cannot open " + decoderName;
    } else {
      out.opened = true;
      auto drain = [&] {
        // Stops on any negative result, which includes the normal cases of needing more input and
        // having reached the end.
        while (avcodec_receive_frame(ctx, pic) >= 0) {
          out.frames.push_back(TakeFrame(pic));
          av_frame_unref(pic);
        }
      };
      int64_t pts = 0;
      for (const auto& data : frames) {
        if (av_new_packet(pkt, static_cast<int>(data.size())) < 0) {
          ++out.failedPackets;
          continue;
        }
        if (!data.empty()) std::memcpy(pkt->data, data.data(), data.size());
        pkt->pts = pts++;
        if (avcodec_send_packet(ctx, pkt) < 0) ++out.failedPackets;
        av_packet_unref(pkt);
        drain();
      }
      if (options.flush) {
        // A null packet tells the decoder that the input is over, which releases pictures delayed
        // by reordering or frame threads.
        avcodec_send_packet(ctx, nullptr);
        drain();
      }
      if (out.failedPackets) out.error = std::to_string(out.failedPackets) + " packets refused";
    }
  }
  // The free functions accept null, so the path without a decoder shares this cleanup.
  av_frame_free(&pic);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_log_set_callback(av_log_default_callback);
  gLogSink = nullptr;
  return out;
}

AvDecodeResult DecodeOneWithLibavcodec(const std::string& decoderName, const uint8_t* data, size_t size,
                                       const AvDecodeOptions& options) {
  AvDecodeResult r = DecodeWithLibavcodec(decoderName, {std::vector<uint8_t>(data, data + size)}, options);
  // Fills in a reason only when none was recorded, so refused packets keep their own message.
  if (r.opened && r.frames.empty() && r.error.empty()) r.error = "no picture came out";
  if (r.frames.size() > 1) r.frames.resize(1);
  return r;
}

}  // namespace mvtest
