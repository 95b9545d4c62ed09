// CFFMpegCodec's encode: a host frame split into the encoder's planes, sent with its picture type by the GOP
// rule, and at most one packet a call taken back into the destination; empty frames drain the encoder.
#include <algorithm>
#include <cstring>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

namespace {

// Each Encode call first hands the encoder a picture or the end signal, then asks it for output,
// so the packet returned may code an earlier picture. FillEncoderFrame writes straight into the
// planes of av_frame_, which Encode makes writable beforehand. A call that yields no packet
// returns 0 with data_length 0, so callers tell it from success by the length. Two counters run
// apart: frames_sent_ picks picture types, packet_counter_ numbers the output.
constexpr const char* kTag = "codecFFMpeg";
// The byte order differs between these codes: '2vuy' and 'v210' read from the high byte down,
// 'YUY2' from the low byte up.
constexpr uint32_t k2vuy = 0x32767579;
constexpr uint32_t kV210 = 0x76323130;
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kRG30 = 0x52473330;
constexpr uint32_t kBG48 = 0x42473438;
constexpr uint32_t kBG64 = 0x42473634;

}  // namespace

// The source picture into the encoder's frame. False (nothing sent) when the source holds less than one
// picture of the codec's size or its layout cannot be split at that size.
bool CFFMpegCodec::FillEncoderFrame(const DFRAME* s, uint32_t matrix) {
  const int W = av_ctx_->width, H = av_ctx_->height;
  if (W <= 0 || H <= 0 || !s->buffer) return false;
  // A buffer_size of 0 counts as unknown, and data_length is then taken as it stands.
  const uint32_t length = s->buffer_size ? std::min(s->data_length, s->buffer_size) : s->data_length;
  const uint32_t host = colour_space_;
  int64_t row = 0;
  switch (host) {
    case k2vuy: case kYuy2: row = PixconvRowBytes422_8(W); break;
    case kV210: row = PixconvV210Pitch(W); break;
    case kBG48: row = int64_t(W) * 6; break;
    case kBG64: row = int64_t(W) * 8; break;
    // Four bytes a pixel covers kRG30 and every code not listed above.
    default: row = int64_t(W) * 4; break;
  }
  // The host's line pitch: the format's own, or a larger one the data length shows.
  int64_t pitch = row;
  // With W = 1920 at four bytes a pixel, row is 7680; 1080 lines in 8294400 bytes give exactly
  // that, while 8570880 bytes give a pitch of 7936.
  if (int64_t(length) / H > pitch) pitch = int64_t(length) / H;
  // The last line needs only row bytes, not a full pitch. The upper bound keeps the cast to int
  // below from overflowing.
  if (int64_t(length) < pitch * (H - 1) + row || pitch > 0x7FFFFFFF) return false;
  const PixconvPlanes planes{{av_frame_->data[0], av_frame_->data[1], av_frame_->data[2]},
                             {av_frame_->linesize[0], av_frame_->linesize[1], av_frame_->linesize[2]}};
  const PixconvChroma chroma = is_yuv420_ ? PixconvChroma::k420 : PixconvChroma::k422;
  const int p = static_cast<int>(pitch);
  switch (host) {
    case k2vuy: return cycbcr_uyvy_to_planar(planes, chroma, s->buffer, W, H, p) == 0;
    case kYuy2: return cycbcr_yuy2_to_planar(planes, chroma, s->buffer, W, H, p) == 0;
    case kV210: return cycbcr_012v_to_planar(planes, chroma, s->buffer, W, H, p) == 0;
    case kBG48: case kBG64: case kRG30: {
      // These layouts have no direct split here, so they pass through a tightly packed RGB32
      // picture in temp_, which is kept between calls.
      temp_.resize(size_t(W) * 4 * size_t(H));
      int r = -1;
      if (host == kBG48) r = ccnvt_bgr48_rgba32(temp_.data(), W * 4, s->buffer, p, W, H, 16);
      if (host == kBG64) r = ccnvt_bgra64_rgba32(temp_.data(), W * 4, s->buffer, p, W, H, 16);
      if (host == kRG30) r = ccnvt_rgb30_rgba32(temp_.data(), W * 4, s->buffer, p, W, H);
      return r == 0 && cycbcr_RGB32_to_planar(planes, chroma, temp_.data(), W, H, W * 4, matrix) == 0;
    }
    default: return cycbcr_RGB32_to_planar(planes, chroma, s->buffer, W, H, p, matrix) == 0;
  }
}

uint32_t CFFMpegCodec::Encode(DFRAME* source, DFRAME* destination, uint32_t matrix) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  int r = 0;
  destination->data_length = 0;
  if (source && source->buffer && source->data_length) {
    encoder_flushed_ = false;
    // The encoder may still hold references to the last picture's buffers. This can replace the
    // data pointers, so it must run before FillEncoderFrame reads them.
    if (ff.av_frame_make_writable(av_frame_) < 0) return static_cast<uint32_t>(-22);
    if (!FillEncoderFrame(source, matrix)) {
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", "source frame smaller than the picture");
      return kCodecFail;
    }
    AVFrame* f = av_frame_;
    f->pts = source->header.frame_number;
    f->format = av_ctx_->pix_fmt;
    f->width = av_ctx_->width;
    f->height = av_ctx_->height;
    const DFRAME_COLOUR& c = source->header.colour;
    // A field whose flag is clear keeps the context's value, so colour set by one picture carries
    // over to later ones that give none.
    if (c.flags & MV_COLOUR_PRIMARIES) av_ctx_->color_primaries = static_cast<AVColorPrimaries>(c.primaries);
    if (c.flags & MV_COLOUR_TRANSFER) av_ctx_->color_trc = static_cast<AVColorTransferCharacteristic>(c.transfer);
    else if (c.flags & MV_COLOUR_HDR_TRANSFER)
      av_ctx_->color_trc = static_cast<AVColorTransferCharacteristic>(c.hdr_transfer);
    if (c.flags & MV_COLOUR_MATRIX) av_ctx_->colorspace = static_cast<AVColorSpace>(c.matrix);
    if (c.flags & (MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_HDR_TRANSFER | MV_COLOUR_MATRIX))
      av_ctx_->color_range = static_cast<AVColorRange>(1 + (c.range & 1));
    f->color_range = av_ctx_->color_range;
    f->color_primaries = av_ctx_->color_primaries;
    f->color_trc = av_ctx_->color_trc;
    f->colorspace = av_ctx_->colorspace;
    f->chroma_location = av_ctx_->chroma_sample_location;
    const bool interlaced = IsFfmpegMpeg2Fourcc(fourcc_) || (priv_video_.flags & 0x300) == 0x100;
    f->interlaced_frame = interlaced ? 1 : 0;
    f->top_field_first = interlaced ? 1 : 0;
    // The GOP rule: I at each GOP start, B between the references, P on them.
    const uint32_t gop = av_ctx_->gop_size > 0 ? static_cast<uint32_t>(av_ctx_->gop_size) : 1;
    // With a gop of 12 and max_b_frames 2, period is 3: place 0 is I, places 3, 6 and 9 are P, the
    // rest B, and frame 12 starts over with I.
    const uint32_t place = frames_sent_ % gop;
    const uint32_t period = static_cast<uint32_t>(std::max(av_ctx_->max_b_frames, 0)) + 1;
    f->pict_type = place == 0 ? AV_PICTURE_TYPE_I : (place % period) ? AV_PICTURE_TYPE_B : AV_PICTURE_TYPE_P;
    r = ff.avcodec_send_frame(av_ctx_, f);
    ++frames_sent_;
  } else if (!encoder_flushed_) {
    // A null frame starts the drain. It is sent once; later empty calls leave r at 0 and only
    // collect remaining packets.
    r = ff.avcodec_send_frame(av_ctx_, nullptr);
    if (r == 0 || r == AVERROR_EOF) encoder_flushed_ = true;
  }
  // EAGAIN and EOF are states of the encoder rather than failures, and output may still be
  // waiting.
  if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return kCodecFail;
  return static_cast<uint32_t>(ReceivePacket(source, destination));
}

int32_t CFFMpegCodec::ReceivePacket(const DFRAME* source, DFRAME* destination) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (!packet_) packet_ = ff.av_packet_alloc();
  if (!packet_) return -1;
  const int r = ff.avcodec_receive_packet(av_ctx_, packet_);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
  if (r < 0) return -1;
  int32_t result = 0;
  if (packet_->size > 0) {
    if (source) std::memcpy(&destination->header, &source->header, sizeof destination->header);
    destination->header.span = 0;
    destination->header.frame_number = destination->header.frame_word = destination->header.timecode_frame =
        packet_counter_++;
    const int64_t delay = packet_->pts - packet_->dts;
    destination->reorder_delay = delay;
    uint32_t type = 0x80000000u;
    if (packet_->flags & AV_PKT_FLAG_KEY) type = 0x10000000u;
    else if (delay < int64_t(av_ctx_->max_b_frames) - 1) type = 0x20000000u;
    // The mask clears all three type bits (8 + 2 + 1 = B in the top digit), so a reused
    // destination keeps no old type. With max_b_frames 3, a non-key packet with delay 0 or 1 gets
    // 0x20000000, and one with delay 2 keeps 0x80000000.
    destination->flags = (destination->flags & ~0xB0000000u) | type;
    const uint32_t size = static_cast<uint32_t>(packet_->size);
    // The sum is made in 64 bits so it cannot wrap. On failure data_length stays 0, though header
    // and flags are already written.
    if (size > destination->buffer_size &&
        !uncompressed::EnsureCapacity(destination, uint64_t(size) + 4096, false, kTag, __LINE__)) {
      result = -1;
    } else {
      std::memcpy(destination->buffer, packet_->data, size);
      destination->data_length = size;
    }
  }
  // Reached on the failed-capacity path too, so packet_ is empty for its next use.
  ff.av_packet_unref(packet_);
  return result;
}
