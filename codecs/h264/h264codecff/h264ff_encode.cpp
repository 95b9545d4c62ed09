// The compress side of Ch264ffCodec's conversion once the encoder is open: the host picture (8-bit U Y V Y,
// v210 or 32-bit RGB) into the encoder's planes, FFmpeg's send / receive cycle, and the packet into the
// destination: parameter sets taken out into the decoder configuration record (the SPS of XAVC streams
// rewritten), XAVC access units completed, start codes turned into lengths for the MP4-style codes, and
// the picture type and reorder delay of the packet.
#include <cstring>
#include <exception>

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/h264/h264codecff/h264ff_walkers.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
  for (uint32_t m : set)
    if (m == f) return true;
  return false;
}

constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130;
constexpr const char* kTag = "codecUh264f";

// Codec codes handled as HEVC by the packet writer; every other code takes the H.264 path.
const std::initializer_list<uint32_t> kHevcPacketCodes = {Fcc("hev1"), Fcc("hvc1"), Fcc("hvca"), Fcc("hvcr"),
                                                          Low("H265"), Fcc("dvh1"), Fcc("dvhe")};
// Stream codes whose packets carry 4-byte big-endian lengths instead of start codes.
const std::initializer_list<uint32_t> kLengthPrefixedStreams = {
    Fcc("I264"), Fcc("avc1"), Low("avc1"), Fcc("AVC1"), Low("ctrw"), Fcc("hev1"),
    Fcc("hvc1"), Fcc("hvca"), Low("H265"), Fcc("dvh1"), Fcc("dvhe")};

std::string ErrorText(int code) {
  char text[260] = {};
  if (Ffmpeg().av_strerror) Ffmpeg().av_strerror(code, text, sizeof(text));
  return text;
}

// A frame of the frame heap for one conversion, given back when the call ends.
class TemporaryFrame {
 public:
  ~TemporaryFrame() {
    if (frame_) DFrameMemTrace(11, 0, 0, &frame_, kTag, __LINE__);
  }
  uint8_t* Take(uint64_t bytes, uint32_t flags) {
    if (!frame_ && DFrameMemTrace(0x8000000Au, bytes, flags, &frame_, kTag, __LINE__) != 0) frame_ = nullptr;
    return frame_ ? frame_->buffer : nullptr;
  }

 private:
  DFRAME* frame_ = nullptr;
};

// Makes room for `bytes` in the destination: its own buffer when large enough, else a larger one from the
// frame heap (only for frames of the heap that do not ask to keep their buffer).
bool Reserve(DFRAME* d, uint64_t bytes) {
  if (d->buffer && d->buffer_size >= bytes) return true;
  if (!d->buffer || (d->flags & 0x1000) || bytes + 4096 > 0xFFFFFFFFull) return false;
  DFRAME* slot = d;
  return DFrameMemTrace(16, bytes + 4096, 1, &slot, kTag, __LINE__) == 0 && d->buffer_size >= bytes;
}

// Drops n bytes at position p of the destination's data: the buffer pointer moves forward over leading
// bytes when the frame heap allows it, else the bytes behind move down.
void DropBytes(DFRAME* d, uint32_t p, uint32_t n) {
  if (n == 0 || p > d->data_length || n > d->data_length - p) return;
  DFRAME* slot = d;
  if (p == 0 && DFrameMemTrace(9, 0, 0, &slot, kTag, __LINE__) == 0) {
    d->buffer += n;
    d->buffer_size -= n;
    d->data_length -= n;
    return;
  }
  std::memmove(d->buffer + p, d->buffer + p + n, d->data_length - p - n);
  d->data_length -= n;
}

// The VUI timing of an XAVC stream by its whole frames a second. H.264 counts a frame as two ticks.
void XavcTiming(uint32_t rate, uint32_t scale, uint32_t* units, uint32_t* time_scale) {
  switch (rate / scale) {
    case 23: *units = 1001; *time_scale = 24000; break;
    case 24: *units = 1; *time_scale = 24; break;
    case 25: *units = 1; *time_scale = 25; break;
    case 29: *units = 1001; *time_scale = 30000; break;
    case 30: *units = 1; *time_scale = 30; break;
    case 50: *units = 1; *time_scale = 50; break;
    case 59: *units = 1001; *time_scale = 60000; break;
    case 60: *units = 1; *time_scale = 60; break;
    default: *units = scale; *time_scale = rate; break;
  }
  *time_scale *= 2;
}

void SetXavcHrd(mvps::H264Hrd* h) {
  *h = mvps::H264Hrd{};
  h->cpbCountMinus1 = 0;
  h->bitRateScale = 6;
  h->cpbSizeScale = 4;
  h->bitRateValueMinus1[0] = 14647;
  h->cpbSizeValueMinus1[0] = 249999;
  h->cbrFlag[0] = 0;
  h->initialCpbRemovalDelayLengthMinus1 = 23;
  h->cpbRemovalDelayLengthMinus1 = 15;
  h->dpbOutputDelayLengthMinus1 = 5;
  h->timeOffsetLength = 24;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The host picture into the encoder's frame

uint32_t Ch264ffCodec::FillEncoderFrame(const DFRAME* s, uint32_t matrix, uint32_t pitch) {
  AVFrame* f = av_frame_;
  const int w = coded_width_;  // U Y V Y and v210 rows hold whole pixel pairs: an odd width's last pair
  const int h = height_;
  const int64_t uyvy_row = PixconvRowBytes422_8(width_);
  const uint32_t have = s->data_length;
  const uint32_t host = colour_space_;
  const int64_t need = host == k2vuy ? uyvy_row * h : host == kV210 ? int64_t(pitch) * h : int64_t(4) * width_ * h;
  if (need > int64_t(have)) {
    ErrOut("\nH264FF source frame too short: %u bytes for %lld", have, static_cast<long long>(need));
    return kCodecFail;
  }
  TemporaryFrame temporary;

  if (!TenBitInput()) {
    // 8-bit: the picture as U Y V Y (in place when it is), then split into the planes.
    const uint8_t* uyvy = s->buffer;
    if (host != k2vuy) {
      uint8_t* t = temporary.Take(uint64_t(width_ + 1) * h * 4, 0x4240);
      if (!t) return kCodecFail;
      const int r = host == kV210 ? cycbcr_012v_to_uyvy(t, s->buffer, w, h, int(uyvy_row), int(pitch))
                                  : cycbcr_RGB32_to_uyvy(t, s->buffer, width_, h, int(uyvy_row), 4 * width_, matrix, 0);
      if (r != 0) return kCodecFail;
      uyvy = t;
    }
    const PixconvChroma chroma = f->format == AV_PIX_FMT_YUV422P ? PixconvChroma::k422 : PixconvChroma::k420;
    PixconvPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
    const int even = h & ~1;
    if (even && cycbcr_uyvy_to_planar(planes, chroma, uyvy, w, even, int(uyvy_row)) != 0) return kCodecFail;
    if (h & 1) {
      // The last row once more below itself.
      std::vector<uint8_t> pair(size_t(uyvy_row) * 2);
      std::memcpy(pair.data(), uyvy + (h - 1) * uyvy_row, size_t(uyvy_row));
      std::memcpy(pair.data() + uyvy_row, uyvy + (h - 1) * uyvy_row, size_t(uyvy_row));
      const int chroma_row = chroma == PixconvChroma::k420 ? (h - 1) / 2 : h - 1;
      PixconvPlanes last{{f->data[0] + ptrdiff_t(h - 1) * f->linesize[0], f->data[1] + ptrdiff_t(chroma_row) * f->linesize[1],
                          f->data[2] + ptrdiff_t(chroma_row) * f->linesize[2]},
                         {f->linesize[0], f->linesize[1], f->linesize[2]}};
      if (cycbcr_uyvy_to_planar(last, chroma, pair.data(), w, 2, int(uyvy_row)) != 0) return kCodecFail;
    }
    return 0;
  }

  // 10-bit: the picture as v210 (in place when it is), then into 16-bit planes.
  const uint8_t* v210 = s->buffer;
  if (host != kV210) {
    uint8_t* t = temporary.Take(uint64_t(h + 21) * pitch, 0x2120);
    if (!t) return kCodecFail;
    const int r = host == k2vuy ? cycbcr_uyvy_to_012v(t, s->buffer, w, h, int(pitch), int(uyvy_row))
                                : cycbcr_RGB32_to_012v(t, s->buffer, width_, h, int(pitch), 4 * width_, matrix, 0);
    if (r != 0) return kCodecFail;
    v210 = t;
  }
  auto* y = reinterpret_cast<uint16_t*>(f->data[0]);
  auto* cb = reinterpret_cast<uint16_t*>(f->data[1]);
  auto* cr = reinterpret_cast<uint16_t*>(f->data[2]);
  const bool four20 = f->format == AV_PIX_FMT_YUV420P10LE;
  const int r = four20 ? cycbcr_012v_to_yuv420p10(y, cb, cr, v210, w, h, f->linesize[0], f->linesize[1], int(pitch))
                       : cycbcr_012v_to_yuv422p10(y, cb, cr, v210, w, h, f->linesize[0], f->linesize[1], int(pitch));
  if (r != 0) return kCodecFail;
  if (coded_height_ > h) {
    // An odd height: the last row once more (4:2:0 chroma already has its row).
    std::memcpy(f->data[0] + ptrdiff_t(h) * f->linesize[0], f->data[0] + ptrdiff_t(h - 1) * f->linesize[0], size_t(w) * 2);
    if (!four20)
      for (int p = 1; p < 3; ++p)
        std::memcpy(f->data[p] + ptrdiff_t(h) * f->linesize[p], f->data[p] + ptrdiff_t(h - 1) * f->linesize[p],
                    size_t((w + 1) / 2) * 2);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// XAVC sequence parameter set

void Ch264ffCodec::RewriteXavcSps() {
  mvps::ParameterSetBuffer& set = param_sets_.sps;
  mvps::H264Sps sps;
  if (set.length == 0 || !mvps::ReadH264Sps(set.data, set.length, &sps)) return;
  mvps::H264Vui& v = sps.vui;
  sps.vuiPresent = true;
  uint32_t scale = priv_video_.rate_denominator, rate = priv_video_.rate_numerator;
  if (scale == 0 || rate == 0) {
    scale = static_cast<uint32_t>(rate_denominator_);
    rate = rate_numerator_;
  }
  XavcTiming(rate, scale, &v.numUnitsInTick, &v.timeScale);
  v.timingInfoPresent = true;
  v.fixedFrameRate = true;
  v.nalHrdPresent = v.vclHrdPresent = true;
  SetXavcHrd(&v.nalHrd);
  SetXavcHrd(&v.vclHrd);
  v.aspectRatioInfoPresent = true;
  v.aspectRatioIdc = 1;
  v.picStructPresent = true;
  if (sps.frameCropping) {
    // The crop that leaves the codec's picture, in the units of the stream's chroma format and coding.
    const uint32_t chroma = sps.separateColourPlane ? 0 : sps.chromaFormatIdc;
    const uint32_t field = sps.frameMbsOnly ? 1 : 2;
    const uint32_t unit_x = (chroma == 1 || chroma == 2) ? 2 : 1;
    const uint32_t unit_y = (chroma == 1 ? 2 : 1) * field;
    const uint32_t coded_w = (sps.picWidthInMbsMinus1 + 1) * 16;
    const uint32_t coded_h = (sps.picHeightInMapUnitsMinus1 + 1) * 16 * field;
    const uint32_t want_w = static_cast<uint32_t>(coded_width_), want_h = static_cast<uint32_t>(coded_height_);
    sps.cropLeft = sps.cropTop = 0;
    sps.cropRight = coded_w > want_w ? (coded_w - want_w) / unit_x : 0;
    sps.cropBottom = coded_h > want_h ? (coded_h - want_h) / unit_y : 0;
    if (sps.cropRight == 0 && sps.cropBottom == 0) sps.frameCropping = false;
  }
  uint8_t written[mvps::ParameterSetBuffer::kCapacity];
  const size_t n = mvps::WriteH264Sps(sps, written, sizeof(written));
  if (n == 0) return;
  std::memcpy(set.data, written, n);
  set.length = static_cast<uint32_t>(n);
}

// ---------------------------------------------------------------------------------------------------------
// The packet into the destination

uint32_t Ch264ffCodec::WritePacket(const AVPacket* pkt, DFRAME* d) {
  const uint32_t size = static_cast<uint32_t>(pkt->size);
  if (!Reserve(d, size)) {
    ErrOut("\nH264FF destination too small: %u bytes for a packet of %u", d->buffer_size, size);
    d->data_length = 0;
    return kCodecFail;
  }
  std::memcpy(d->buffer, pkt->data, size);
  d->data_length = size;

  if (!In(fourcc_, kHevcPacketCodes)) {
    uint32_t param_start = 0, header_end = 0;
    if (!h264_header_ready_) {
      h264_header_ready_ = true;
      mvps::ExtractH264ParameterSets(&param_sets_, d->buffer, d->data_length, nullptr, &header_end);
      DropBytes(d, 0, std::min(header_end, d->data_length));
      if (IsXavcStream()) RewriteXavcSps();
      mvps::BuildAvcConfigRecord(param_sets_, &priv_video_);
    } else if (d->data_length > 4 && mvps::AnnexBScanner::BeginsWithStartCode(d->buffer, d->data_length)) {
      uint32_t at = 0, header = 0;
      mvps::AnnexBScanner scan(d->buffer, d->data_length);
      if (scan.Peek(&at, &header) && header < d->data_length && mvps::H264NalType(d->buffer[header]) == 7) {
        const int32_t r =
            mvps::ExtractH264ParameterSets(&param_sets_, d->buffer, d->data_length, &param_start, &header_end);
        if (r > 0 && header_end < d->data_length) DropBytes(d, param_start, header_end);
      }
    }
  } else {
    uint32_t param_start = 0, header_end = 0;
    if (!hevc_header_ready_) {
      uint32_t scratch = 0;
      mvps::ExtractHevcParameterSets(&param_sets_, d->buffer, d->data_length, &scratch, &header_end);
      DropBytes(d, 0, std::min(header_end, d->data_length));
      if (mvps::BuildHevcConfigRecord(param_sets_, &priv_video_) == 0) hevc_header_ready_ = true;
    } else {
      const int32_t r =
          mvps::ExtractHevcParameterSets(&param_sets_, d->buffer, d->data_length, &param_start, &header_end);
      if (r > 0 && header_end < d->data_length) DropBytes(d, param_start, header_end);
    }
  }

  // Reorder delay and picture type. Without B pictures (reference distance 0 or 1) every picture that is
  // not a key picture is a P picture.
  d->reorder_delay = pkt->pts - pkt->dts;
  const uint64_t b_below = ref_distance_ > 1 ? uint64_t(ref_distance_) - 1 : 0;
  if (pkt->flags & AV_PKT_FLAG_KEY) d->flags = MV_FRAME_PICTURE_I;
  else if (uint64_t(d->reorder_delay) < b_below) d->flags = MV_FRAME_PICTURE_B;
  else d->flags = MV_FRAME_PICTURE_P;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Compress side

uint32_t Ch264ffCodec::Compress(DFRAME* s, DFRAME* d, uint32_t matrix, uint32_t pitch) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  // The destination holds data only when a packet came out of this call.
  d->data_length = 0;
  const bool submit = s->buffer && s->data_length > 0;
  if (submit && encoder_drained_) {
    // The encoder was drained to its end: a new picture starts it afresh, with the settings of now.
    KQLock lock(&lock_);
    ReleaseEncoder();
    if (!EnsureContext()) return 0xFFFFFFE9u;
  }
  const uint32_t set_up = SetUpEncoder();
  if (set_up != 0) return set_up;
  if (!av_frame_) return kCodecFail;
  if (!packet_) packet_ = ff.av_packet_alloc();
  if (!packet_) return kCodecFail;
  AVPacket* pkt = packet_;
  bool ready = false;

  if (submit) {
    const int writable = ff.av_frame_make_writable(av_frame_);
    if (writable < 0) {
      ErrOut("H264FFMakeFrameWritable Failure(%d-%s) ", writable, ErrorText(writable).c_str());
      return 0xFFFFFFEAu;
    }
    const uint32_t filled = FillEncoderFrame(s, matrix, pitch);
    if (filled != 0) return filled;
    ++frames_in_codec_;
    if (!is_hevc_) {
      const uint32_t n = s->header.frame_number;
      // A GOP length of 0 asks for intra pictures only.
      if (n == 0 || gop_length_ == 0 || n % gop_length_ == 0) {
        av_frame_->key_frame = 1;
        av_frame_->pict_type = AV_PICTURE_TYPE_I;
      } else {
        av_frame_->key_frame = 0;
        av_frame_->pict_type = ref_distance_ < 2 ? AV_PICTURE_TYPE_P : AV_PICTURE_TYPE_NONE;
      }
    }
    av_frame_->pts = int64_t(s->header.frame_number);
    KQLock lock(&lock_);
    int sent = ff.avcodec_send_frame(av_ctx_, av_frame_);
    if (sent == 0) ++pictures_submitted_;
    if (sent == 0 || sent == AVERROR(EAGAIN)) {
      ready = ff.avcodec_receive_packet(av_ctx_, pkt) == 0;
      if (sent == AVERROR(EAGAIN) && ready) {
        // The encoder had a packet waiting; with it taken the picture goes in.
        sent = ff.avcodec_send_frame(av_ctx_, av_frame_);
        if (sent == 0) ++pictures_submitted_;
      }
    }
    if (sent != 0 && frames_in_codec_) --frames_in_codec_;
  } else if (pictures_submitted_ > 0) {
    // Flush: each call brings out at most one of the pictures still inside the encoder. Before any
    // picture there is nothing to drain, and the encoder stays open for the pictures to come.
    KQLock lock(&lock_);
    int sent = AVERROR_EOF;
    if (!encoder_drained_) {
      sent = ff.avcodec_send_frame(av_ctx_, nullptr);
      encoder_drained_ = true;
    }
    if (sent == 0 || sent == AVERROR(EAGAIN) || sent == AVERROR_EOF)
      ready = ff.avcodec_receive_packet(av_ctx_, pkt) == 0;
  }

  uint32_t result = 0;
  if (ready) {
    result = WritePacket(pkt, d);
    LogEncodedPacket(this, pkt);
  }
  if (result == 0 && ready && d->data_length > 0) {
    if (frames_in_codec_) --frames_in_codec_;
    if (IsXavcStream()) {
      const mvps::ParameterSetBuffer& sps = param_sets_.sps;
      if (mvps::AddNalUnits(d, sps.data, sps.length, 1, 1, 1, 1, 0, 0, 0, 0, 1) != 0) {
        ErrOut("\nH264FF access unit not completed: destination of %u bytes", d->buffer_size);
        d->data_length = 0;
        result = kCodecFail;
      }
    }
    if (result == 0 && (IsXavcStream() || In(stream_fourcc_, kLengthPrefixedStreams))) {
      uint32_t length = mvps::StartCodesToLengths(d->buffer, d->data_length, d->buffer_size);
      if (length == 0 && mvps::AnnexBScanner::BeginsWithStartCode(d->buffer, d->data_length)) {
        // Each 3-byte start code grows by a byte.
        uint64_t grow = 0;
        for (const mvps::NalUnit& u : mvps::ScanAnnexB(d->buffer, d->data_length)) grow += u.startCodeLength == 3;
        if (Reserve(d, uint64_t(d->data_length) + grow))
          length = mvps::StartCodesToLengths(d->buffer, d->data_length, d->buffer_size);
        if (length == 0) {
          ErrOut("\nH264FF lengths not written: destination of %u bytes", d->buffer_size);
          d->data_length = 0;
          result = kCodecFail;
        }
      }
      if (length) d->data_length = length;
    }
  }
  if (ready) ff.av_packet_unref(pkt);
  // Nothing came out and the encoder holds no picture: the headers queued for labelling belong to no
  // packet to come (a flush of an empty encoder, the calls past the end of a drain).
  if (d->data_length == 0 && !submit && frames_in_codec_ == 0) CCodecReset(this, 0);
  d->flags = (d->flags | 0x20000u) & ~0x10000u;
  return result;
}
