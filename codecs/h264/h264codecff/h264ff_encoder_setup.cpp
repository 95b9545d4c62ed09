// The compress side of Ch264ffCodec's conversion, first call: the FFmpeg encoder opened on the codec
// context with profile, level and pixel format by stream code, the speed preset of item 33, the bit rate
// from the quality or the bit-rate item, the quantiser ceiling, GOP, B-frames, time base, slices and field
// order, and the frame the host pictures are written into.
#include <unistd.h>

#include <cstring>
#include <exception>

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/os_sync.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kFieldOrderMask = 0x300, kFieldBased = 0x100;
constexpr int kOpenRetries = 10;

// The quantiser ceiling by bit rate, before the allowance for large pictures.
int QmaxForBitRate(int64_t bit_rate) {
  static const struct {
    int64_t up_to;
    int qmax;
  } kRows[] = {{0x80000, 45},  {0x100000, 38}, {0x200000, 35}, {0x300000, 32}, {0x400000, 29},
               {0x500000, 27}, {0x600000, 26}, {0x700000, 24}, {0x800000, 23}, {0xA00000, 22},
               {0xC00000, 21}, {0xF00000, 20}};
  for (const auto& row : kRows)
    if (bit_rate <= row.up_to) return row.qmax;
  return 10;
}

const char* PresetFor(uint32_t item33) {
  switch (item33) {
    case 1:
    case 0x8000: return "ultrafast";
    case 0x10:
    case 0x20: return "slow";
    case 0x10000: return "fast";
    default: return "superfast";
  }
}

}  // namespace

bool Ch264ffCodec::IsXavcStream() const {
  return stream_fourcc_ == Fcc("xavc") || stream_fourcc_ == Fcc("xavs");
}

// 'hvca' is HEVC Main 10 and 'xavs' 10-bit 4:2:2: both take the host picture through the 10-bit path.
bool Ch264ffCodec::TenBitInput() const { return fourcc_ == Fcc("hvca") || stream_fourcc_ == Fcc("xavs"); }

void Ch264ffCodec::ReleaseEncoder() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (av_frame_) ff.av_frame_free(&av_frame_);
  if (av_ctx_) ff.avcodec_free_context(&av_ctx_);
  encoder_drained_ = false;
  pictures_submitted_ = 0;
}

// 0 once the encoder is open; -23 without a context, with an unusable frame rate or when the encoder does
// not open; -22 when its frame has no buffer; -1 when FFmpeg gives no frame.
uint32_t Ch264ffCodec::SetUpEncoder() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  KQLock lock(&lock_);
  if (av_frame_) return 0;
  if (!av_ctx_) return 0xFFFFFFE9u;
  if (rate_numerator_ == 0 || rate_denominator_ == 0) {
    // The bit rate and the time base divide by both.
    ErrOut("\nH264FF encoder refused: frame rate %u / %u", rate_numerator_, static_cast<uint32_t>(rate_denominator_));
    return 0xFFFFFFE9u;
  }
  if (width_ <= 0 || height_ <= 0) return 0xFFFFFFE9u;
  AVCodecContext* c = av_ctx_;
  const uint32_t s = stream_fourcc_;
  const bool h264 = fccIsh264(s) != 0;

  // Profile, level and pixel format.
  if (h264) {
    if (height_ <= 625) {
      c->profile = FF_PROFILE_H264_MAIN;
      c->level = 31;
    } else {
      c->profile = FF_PROFILE_H264_HIGH;
      c->level = height_ <= 1080 ? 41 : 51;
    }
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (s == Fcc("xavs")) {
      c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
      c->profile = FF_PROFILE_H264_HIGH_422;
      c->level = 52;
    } else if (s == Fcc("xavc")) {
      c->profile = FF_PROFILE_H264_HIGH;
      c->level = 42;
    }
    c->me_cmp = FF_CMP_SSE;
    c->me_range = 16;
    c->max_qdiff = 4;
    c->flags |= AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_CLOSED_GOP;
    c->me_subpel_quality = 5;
    c->i_quant_factor = 0.71f;
    c->qcompress = 0.6f;
    c->trellis = 1;
  } else if (fourcc_ == Fcc("hvca")) {
    c->pix_fmt = AV_PIX_FMT_YUV420P10LE;
    c->profile = FF_PROFILE_HEVC_MAIN_10;
  } else {
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // AV1 pictures here are 4:2:0, which only the Main profile (0) carries.
    c->profile = fourcc_ == Fcc("av01") ? FF_PROFILE_AV1_MAIN : 100;
  }

  // Speed preset.
  if (fccIsHEVC(s) && item33_value_ == 0x8000) item33_value_ = 1;
  if (c->priv_data) ff.av_opt_set(c->priv_data, "preset", PresetFor(item33_value_), 0);

  // Bit rate: from the quality as a share of the uncompressed 16-bit 4:2:2 rate, or the bit-rate item.
  const double raw = double(static_cast<uint32_t>(width_ * height_)) * double(rate_numerator_) /
                     double(rate_denominator_) * 8.0 * 2.0;
  c->bit_rate = int64_t(bit_rate_);
  if (quality_ != 0) {
    c->bit_rate = static_cast<int64_t>(double(quality_) / 10000.0 * raw * (1.0 / 1024.0));
  } else if (bit_rate_ == 0) {
    c->bit_rate = static_cast<int64_t>(raw * 0.5 * (1.0 / 1024.0));
  }
  if (IsXavcStream()) CapH264BitRate();

  // Rate control.
  c->rc_max_rate = static_cast<int64_t>(double(c->bit_rate) * 1.01);
  c->rc_min_rate = static_cast<int64_t>(double(c->bit_rate) * 0.99);
  c->qmin = 1;
  c->qmax = QmaxForBitRate(c->bit_rate);
  if (height_ >= 1080) c->qmax += 15;
  else if (height_ >= 720) c->qmax += 10;
  ErrOut("\nBit Rate %d Mbps", static_cast<int>(c->bit_rate / 1048576));
  c->rc_buffer_size = static_cast<int>(static_cast<uint32_t>(c->rc_max_rate & 0xFFFFFFFF));
  c->bit_rate_tolerance = static_cast<int>(double(c->bit_rate) * 0.02);

  // GOP, B-frames, time base, size, slices. A GOP length of 0 asks for intra pictures only.
  c->keyint_min = static_cast<int>(gop_length_);
  c->gop_size = c->keyint_min;
  c->max_b_frames = static_cast<int>(ref_distance_);
  c->time_base = AVRational{static_cast<int>(rate_denominator_), static_cast<int>(rate_numerator_)};
  // 4:2:0 and 4:2:2 pictures have whole chroma samples only: an odd size is coded one line or column
  // larger, the last one repeated.
  coded_width_ = (width_ + 1) & ~1;
  coded_height_ = (height_ + 1) & ~1;
  c->width = coded_width_;
  c->height = coded_height_;
  c->refs = 1;
  if (IsXavcStream()) {
    c->thread_type = FF_THREAD_SLICE;
    c->slice_count = 2;
    c->slices = 2;
    c->thread_count = 2;
  }
  const bool field_based = (priv_video_.flags & kFieldOrderMask) == kFieldBased;
  AVFieldOrder field_order = AV_FIELD_PROGRESSIVE;
  if (field_based) field_order = priv_video_.width > 720 ? AV_FIELD_TT : (priv_video_.height < 576 ? AV_FIELD_BB : AV_FIELD_TT);
  // libx264 takes its interlaced coding from the flags when it opens: field-based H.264 pictures are
  // coded as such.
  if (field_based && h264) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = field_order;
  }

  // Open, with a few retries for encoders that are briefly unavailable.
  int opened = ff.avcodec_open2(c, av_codec_, &av_options_);
  for (int retry = 0; opened < 0 && retry < kOpenRetries; ++retry) {
    usleep(100 * 1000);
    opened = ff.avcodec_open2(c, av_codec_, &av_options_);
  }
  if (opened < 0) {
    char text[260] = {};
    if (ff.av_strerror) ff.av_strerror(opened, text, sizeof(text));
    ErrOut("H264FFOpenEncoder Failure(%d-%s) ", opened, text);
    return 0xFFFFFFE9u;
  }

  // After opening: the values the host reads back from the context.
  c->time_base = AVRational{static_cast<int>(rate_denominator_), static_cast<int>(rate_numerator_)};
  c->width = coded_width_;
  c->height = coded_height_;
  if (field_based) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  c->field_order = field_order;

  // The encoder's frame.
  av_frame_ = ff.av_frame_alloc();
  if (!av_frame_) return kCodecFail;  // nothing can be submitted: a failure, not an empty result
  av_frame_->format = c->pix_fmt != AV_PIX_FMT_NONE ? c->pix_fmt
                                                   : (fourcc_ == Fcc("hvca") ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P);
  av_frame_->width = coded_width_;
  av_frame_->height = coded_height_;
  const int got = ff.av_frame_get_buffer(av_frame_, 32);
  if (got < 0) {
    char text[260] = {};
    if (ff.av_strerror) ff.av_strerror(got, text, sizeof(text));
    ErrOut("H264FFGetFrameBuffer Failure(%d-%s) ", got, text);
    ff.av_frame_free(&av_frame_);
    return 0xFFFFFFEAu;
  }
  if (field_based) {
    av_frame_->interlaced_frame = 1;
    av_frame_->top_field_first = field_order == AV_FIELD_TT ? 1 : 0;
  }
  pictures_submitted_ = 0;
  encoder_drained_ = false;
  return 0;
}
