/*
 * Codes MPEG-2 pictures through one of two backings chosen in Init: libavcodec when control is 4,
 * the library's own long-GOP engine otherwise. The public methods check their arguments and hand
 * the work to the backing, so Init must succeed before a picture is taken. The libavcodec path
 * takes pictures in display order, may hold some back and is drained with null input. The engine
 * path takes them in coded order, with type and display index set by the caller, and returns each
 * one at once. A caller may have AllocPicture supply the planes and RunBands convert into them
 * before GetFrame codes the picture.
 */
#include "platform/umc/mpeg2_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "codecs/mpeg2/engine/bit_writer.h"
#include "codecs/mpeg2/engine/intra_picture.h"
#include "codecs/mpeg2/engine/long_gop_picture.h"
#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/picture_loader.h"
#include "codecs/mpeg2/engine/slice_threads.h"
#include "platform/log.h"

namespace UMC {

// What both backings offer the public class. The defaults here run bands in turn on the calling
// thread and lend a picture from own_; the engine backing replaces both.
class Mpeg2EncoderBacking {
 public:
  virtual ~Mpeg2EncoderBacking() = default;
  virtual Status GetFrame(VideoData* in, MediaData* out, int32_t* type) = 0;
  virtual void RunBands(MPEG2VideoEncoder::BandJob job, void* context, int32_t count) {
    for (int32_t b = 0; b < count; ++b) job(context, b);
  }
  virtual bool AllocPicture(VideoData* picture, const MPEG2EncoderParams& p) {
    const ColorFormat format = p.color_format;
    const int32_t rows = p.height + (p.control == 0 ? 32 : 0);
    picture->width = p.width;
    picture->height = rows;
    picture->color_format = format;
    // Three bytes a pixel is enough for three full-size 8-bit planes, so it covers the subsampled
    // formats too: 1920x1080 takes 6220800 bytes where 4:2:2 needs 4147200.
    const size_t bytes = size_t(p.width) * rows * 3;
    own_.assign(bytes, 0);
    return picture->Place(own_.data(), own_.size(), p.width, rows, format);
  }

 private:
  // Memory behind the picture lent by AllocPicture. The next call refills it, so only the latest
  // picture may be in use, and it goes away with the backing.
  std::vector<uint8_t> own_;
};

namespace {

// The tolerance is tighter than the gap between a rounded rate and its exact fraction (29.97 and
// 30000/1001 differ by about 0.00003), so RateFraction tests both spellings.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }

// Copies `rows` rows of `bytes` each.
void CopyRows(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int bytes, int rows) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + size_t(y) * dst_pitch, src + size_t(y) * src_pitch, size_t(bytes));
}

// Display order, constant bit rate: libavcodec's mpeg2video encoder.
class AvcodecBacking final : public Mpeg2EncoderBacking {
 public:
  ~AvcodecBacking() override {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }

  // Sets up the context, then opens it. A failure part way leaves the allocated objects to the
  // destructor, whose free calls accept null pointers.
  Status Open(const MPEG2EncoderParams& p, const Mpeg2TimeCode& tc, bool have_tc) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) return UMC_ERR_FAILED;
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) return UMC_ERR_ALLOC;
    four22_ = p.color_format == YUV422;
    // This path codes the display size, not the coded width and height; Init has filled in a
    // display size that was not given.
    width_ = p.display_width;
    height_ = p.display_height;
    uint32_t num = 0, den = 1;
    MPEG2VideoEncoder::RateFraction(p.frame_rate, &num, &den);
    ctx_->width = width_;
    ctx_->height = height_;
    ctx_->pix_fmt = four22_ ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    ctx_->time_base = AVRational{int(den), int(num)};
    ctx_->framerate = AVRational{int(num), int(den)};
    ctx_->bit_rate = int64_t(p.bit_rate);
    // Equal minimum and maximum rates are what make the stream constant bit rate.
    ctx_->rc_min_rate = ctx_->rc_max_rate = int64_t(p.bit_rate);
    ctx_->bit_rate_tolerance = int(std::min<uint64_t>(p.bit_rate, 0x7FFFFFFF));
    ctx_->rc_buffer_size = int(std::min<uint64_t>(uint64_t(p.vbv_size_code) * 16384u, 0x3FFFFu * 16384ull));
    ctx_->rc_initial_buffer_occupancy = ctx_->rc_buffer_size * 3 / 4;
    ctx_->gop_size = int(std::max(p.gop_length, 1u));
    // The anchor distance counts the step from one anchor to the next, so 3 allows two B pictures
    // between them. A GOP of one picture has no room for any.
    ctx_->max_b_frames = ctx_->gop_size > 1 && p.ip_distance > 1 ? int(p.ip_distance - 1) : 0;
    ctx_->thread_count = std::clamp(p.num_threads, 1, 16);
    ctx_->thread_type = FF_THREAD_SLICE;
    // Derives the pixel shape that makes the picture 16:9 on display: 1440x1080 gives 17280/12960,
    // reduced to 4:3, and 1920x1080 gives 1:1.
    int sn = 16 * height_, sd = 9 * width_;
    av_reduce(&sn, &sd, sn, sd, 255);
    ctx_->sample_aspect_ratio = AVRational{sn, sd};
    // A zero in these three colour fields means not given and leaves the context's default in
    // place.
    if (p.colour_primaries) ctx_->color_primaries = AVColorPrimaries(p.colour_primaries);
    if (p.transfer_characteristics) ctx_->color_trc = AVColorTransferCharacteristic(p.transfer_characteristics);
    if (p.matrix_coefficients) ctx_->colorspace = AVColorSpace(p.matrix_coefficients);
    interlace_ = p.interlace_type;
    if (interlace_ == 2 || interlace_ == 3) ctx_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    const uint8_t pl = MPEG2VideoEncoder::ProfileAndLevel(four22_, width_, height_, double(num) / den, p.bit_rate);
    if (!pl) return UMC_ERR_INVALID_PARAMS;
    // The middle bits of the code are the profile and the low four the level: 0x48 gives profile 4
    // and level 8. For 4:2:2 those bits do not hold the profile, so libavcodec's own number for
    // it, 0, is used.
    ctx_->profile = four22_ ? 0 : (pl >> 4) & 7;
    ctx_->level = pl & 15;
    if (have_tc) {
      // The first GOP's time code; drop-frame labels only exist at 29.97 and 59.94.
      const bool drop = tc.drop_frame && den == 1001 && (num == 30000 || num == 60000);
      char text[16];
      std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", tc.hours, tc.minutes, tc.seconds, drop ? ';' : ':',
                    tc.frames);
      av_opt_set(ctx_->priv_data, "gop_timecode", text, 0);
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) return UMC_ERR_FAILED;
    frame_->format = ctx_->pix_fmt;
    frame_->width = width_;
    frame_->height = height_;
    if (av_frame_get_buffer(frame_, 0) < 0) return UMC_ERR_ALLOC;
    return UMC_OK;
  }

  // Sends at most one picture and takes at most one packet. With B pictures the packet may belong
  // to an earlier input, so the type is read from the packet and not from the picture just sent.
  Status GetFrame(VideoData* in, MediaData* out, int32_t* type) override {
    if (in) {
      if (flushed_ || !in->plane[0] || in->width < width_ || in->height < height_ ||
          in->color_format != (four22_ ? YUV422 : YUV420))
        return UMC_ERR_FAILED;
      // A frame the encoder still holds is left to it: a fresh buffer, nothing copied into it.
      if (!av_frame_is_writable(frame_)) {
        av_frame_unref(frame_);
        frame_->format = ctx_->pix_fmt;
        frame_->width = width_;
        frame_->height = height_;
        if (av_frame_get_buffer(frame_, 0) < 0) return UMC_ERR_ALLOC;
      }
      const int cw = width_ / 2, ch = four22_ ? height_ : height_ / 2;
      CopyRows(frame_->data[0], frame_->linesize[0], in->plane[0], in->pitch[0], width_, height_);
      CopyRows(frame_->data[1], frame_->linesize[1], in->plane[1], in->pitch[1], cw, ch);
      CopyRows(frame_->data[2], frame_->linesize[2], in->plane[2], in->pitch[2], cw, ch);
      // The time base is one frame period, so a plain count of pictures is a valid time stamp.
      frame_->pts = pts_++;
      frame_->interlaced_frame = interlace_ == 2 || interlace_ == 3;
      frame_->top_field_first = interlace_ == 2;
      if (avcodec_send_frame(ctx_, frame_) < 0) return UMC_ERR_FAILED;
    } else if (!flushed_) {
      flushed_ = true;
      if (avcodec_send_frame(ctx_, nullptr) < 0) return UMC_ERR_FAILED;
    }
    const int r = avcodec_receive_packet(ctx_, packet_);
    // Both cases give the same status: while pictures are still going in it means send more, and
    // during the drain it means nothing is left.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return UMC_ERR_NOT_ENOUGH_DATA;
    if (r < 0) return UMC_ERR_FAILED;
    Status s = UMC_OK;
    if (!out->buffer || size_t(packet_->size) > out->buffer_size) {
      s = UMC_ERR_NOT_ENOUGH_BUFFER;
    } else {
      std::memcpy(out->buffer, packet_->data, size_t(packet_->size));
      out->data_size = size_t(packet_->size);
      size_t n = 0;
      const uint8_t* stats = av_packet_get_side_data(packet_, AV_PKT_DATA_QUALITY_STATS, &n);
      // The fifth byte of this side data is the picture type. Without it the picture is reported
      // as I; the codes given back are 1 for I, 2 for P and 3 for B.
      const int pt = stats && n >= 5 ? int(stats[4]) : int(AV_PICTURE_TYPE_I);
      *type = pt == AV_PICTURE_TYPE_P ? 2 : pt == AV_PICTURE_TYPE_B ? 3 : 1;
    }
    av_packet_unref(packet_);
    return s;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool four22_ = false, flushed_ = false;
  int width_ = 0, height_ = 0, interlace_ = 0;
  int64_t pts_ = 0;
};

// Coded order with given types: the library's own engine.
class EngineBacking final : public Mpeg2EncoderBacking {
 public:
  ~EngineBacking() override {
    if (e_) mv::mpeg2::DestroyMpgEncoder(e_);
  }

  Status Open(const MPEG2EncoderParams& p) {
    using namespace mv::mpeg2;
    four22_ = p.color_format == YUV422;
    width_ = p.width;
    height_ = p.height;
    uint32_t num = 0, den = 1;
    MPEG2VideoEncoder::RateFraction(p.frame_rate, &num, &den);
    const bool interlaced = p.interlace_type == 2 || p.interlace_type == 3;
    // The engine's long-GOP set-ups by chroma and scan (1080-line interlaced or progressive families).
    const uint32_t fourcc = four22_ ? (interlaced ? 0x78643562u : 0x78643565u) : (interlaced ? 0x78647662u : 0x78647666u);
    // Both sizes must be even because the chroma planes are taken as half the width and, in 4:2:0,
    // half the height.
    if (width_ <= 0 || height_ <= 0 || width_ > 4096 || height_ > 4096 || (width_ & 1) || (height_ & 1))
      return UMC_ERR_INVALID_PARAMS;
    e_ = CreateMpgEncoder(fourcc, uint32_t(height_), uint32_t(width_), p.bit_rate, num, den);
    if (!e_) return UMC_ERR_INVALID_PARAMS;
    MpgCodingState* s = CurrentState(e_);
    s->ownsBuffers = 1;
    // A zero GOP length or anchor distance keeps the value the engine chose when it was created.
    if (p.gop_length) s->gopSize = int32_t(p.gop_length);
    if (p.ip_distance) s->anchorDistance = int32_t(p.ip_distance);
    s->bitRate = double(p.bit_rate);
    if (interlaced) s->top_field_first = p.interlace_type == 2 ? 1 : 0;
    if (p.colour_primaries) s->colour_primaries = p.colour_primaries;
    if (p.transfer_characteristics) s->transfer_characteristics = p.transfer_characteristics;
    if (p.matrix_coefficients) s->matrix_coefficients = p.matrix_coefficients;
    RcInitSequenceLongGop(e_);
    return UMC_OK;
  }

  // The picture's conversion runs on the workers its slices will run on (a pool that cannot be had
  // converts in turn).
  void RunBands(MPEG2VideoEncoder::BandJob job, void* context, int32_t count) override {
    mv::mpeg2::MpgCodingState* s = mv::mpeg2::CurrentState(e_);
    // One slice row is 16 luma lines, so 1088 rows ask for 68.
    if (mv::mpeg2::SetupSliceThreads(e_, s->lumaRows / 16)) {
      mv::mpeg2::RunRowJobs(e_, job, context, count);
    } else {
      Mpeg2EncoderBacking::RunBands(job, context, count);
    }
  }

  // The coding planes themselves: the picture converted into them is coded without a copy. The
  // current planes move with the reference rotation, so each picture asks again.
  bool AllocPicture(VideoData* picture, const MPEG2EncoderParams& p) override {
    // The planes lent belong to the engine and must not be freed by the caller. The result is
    // false when the engine's planes have fewer rows than the picture.
    mv::mpeg2::MpgCodingState* s = mv::mpeg2::CurrentState(e_);
    picture->width = width_;
    picture->height = height_;
    picture->color_format = p.color_format;
    for (int c = 0; c < 3; ++c) picture->plane[c] = s->current[c];
    picture->pitch[0] = s->lumaStride;
    picture->pitch[1] = picture->pitch[2] = s->chromaStride;
    return s->lumaRows >= height_;
  }

  Status GetFrame(VideoData* in, MediaData* out, int32_t* type) override {
    using namespace mv::mpeg2;
    if (!in) return UMC_ERR_NOT_ENOUGH_DATA;  // nothing is held here: the host keeps the B pictures
    if (!in->plane[0] || in->width < width_ || in->height < height_ ||
        in->color_format != (four22_ ? YUV422 : YUV420) || !out->buffer)
      return UMC_ERR_FAILED;
    MpgCodingState* s = CurrentState(e_);
    const int cw = width_ / 2, ch = four22_ ? height_ : height_ / 2;
    // Planes from AllocPicture are already the coding planes and skip the copy; a picture held
    // elsewhere is copied into them. Padding follows in both cases, since neither way fills the
    // area past the picture.
    if (in->plane[0] != s->current[0] || in->plane[1] != s->current[1] || in->plane[2] != s->current[2]) {
      CopyRows(s->current[0], s->lumaStride, in->plane[0], in->pitch[0], width_, height_);
      CopyRows(s->current[1], s->chromaStride, in->plane[1], in->pitch[1], cw, ch);
      CopyRows(s->current[2], s->chromaStride, in->plane[2], in->pitch[2], cw, ch);
    }
    if (four22_) PadPlanesToGrid422(s, s->current, width_, height_);
    else PadPlanesToGrid420(s, s->current, width_, height_);
    const int32_t t = in->picture_type == 2 ? 2 : in->picture_type == 3 ? 3 : 1;
    // The time field carries the picture's display index here, not seconds.
    const int32_t d = int32_t(in->time);
    // A GOP's first shown picture follows the anchor before its I picture.
    if (t == 1) gop_start_ = last_anchor_ + 1;
    if (d < gop_start_) return UMC_ERR_FAILED;
    s->temporal_reference = uint32_t(d - gop_start_) & 1023u;
    // The writer must point at the caller's buffer before coding starts, as the picture is written
    // straight into it. Overflow is checked once, after the picture is finished.
    SetBitArea(&s->writer, out->buffer, out->buffer_size);
    const LongGopType lt = t == 1 ? LongGopType::kI : t == 2 ? LongGopType::kP : LongGopType::kB;
    if (!CodeLongGopPicture(e_, d, lt, gop_start_)) return UMC_ERR_FAILED;
    FinishPicture(e_);
    if (s->writer.overflow) return UMC_ERR_NOT_ENOUGH_BUFFER;
    out->data_size = s->writer.bytesOut;
    s->writer.bytesOut = 0;
    // B pictures are not anchors, so they leave the mark from which the next GOP's start is worked
    // out.
    if (t != 3) last_anchor_ = d;
    *type = t;
    return UMC_OK;
  }

 private:
  mv::mpeg2::MpgEncoder* e_ = nullptr;
  bool four22_ = false;
  int32_t width_ = 0, height_ = 0;
  // Starting at -1 puts the first GOP's start at display index 0.
  int32_t last_anchor_ = -1, gop_start_ = 0;
};

}  // namespace

// Turns a rate into a fraction by trying the usual 1001 rates, then whole numbers, then the
// nearest multiple of 1/1001. For example 25 gives 25/1, while 23.976 matches no test and still
// ends as 24000/1001 by rounding 23999.976.
void MPEG2VideoEncoder::RateFraction(double rate, uint32_t* num, uint32_t* den) {
  if (Near(rate, 23.98) || Near(rate, 24000.0 / 1001)) { *num = 24000; *den = 1001; return; }
  if (Near(rate, 29.97) || Near(rate, 30000.0 / 1001)) { *num = 30000; *den = 1001; return; }
  if (Near(rate, 59.94) || Near(rate, 60000.0 / 1001)) { *num = 60000; *den = 1001; return; }
  if (Near(rate, std::round(rate))) { *num = uint32_t(std::lround(rate)); *den = 1; return; }
  *num = uint32_t(std::lround(rate * 1001));
  *den = 1001;
}

// Returns the code of the first row whose bounds all hold, or 0 when none does, which makes the
// libavcodec path refuse to open. Rows run from the lowest level up, so the lowest that fits wins:
// 4:2:0 at 1440x1080, 29.97 Hz and 25 Mbit/s is too wide for the first two and takes 0x46.
uint8_t MPEG2VideoEncoder::ProfileAndLevel(bool four22, int32_t w, int32_t h, double rate, uint32_t bits) {
  // The standard's bounds per level: samples per line, lines, frames per second, luma samples per second
  // (a 720x608 picture at 29.97 Hz passes the first three of 4:2:2 main level but not the fourth), bit rate.
  struct Level {
    uint8_t code;
    int32_t w, h;
    double rate;
    double samples;
    uint32_t bits;
  };
  // 4:2:2 profile: main and high levels; main profile: low, main, high-1440 and high levels.
  static const Level k422[] = {{0x85, 720, 608, 30.0, 11059200.0, 50000000u},
                               {0x82, 1920, 1088, 60.0, 62668800.0, 300000000u}};
  static const Level k420[] = {{0x4A, 352, 288, 30.0, 3041280.0, 4000000u},
                               {0x48, 720, 576, 30.0, 10368000.0, 15000000u},
                               {0x46, 1440, 1152, 60.0, 47001600.0, 60000000u},
                               {0x44, 1920, 1152, 60.0, 62668800.0, 80000000u}};
  const Level* rows = four22 ? k422 : k420;
  // These counts must follow the tables above when a row is added or removed.
  const size_t n = four22 ? 2 : 4;
  // Some formats sit exactly on a bound: 720x576 at 25 Hz gives 10368000. The small tolerance in
  // the comparison keeps rounding from pushing them over.
  const double samples = double(w) * h * rate;
  for (size_t i = 0; i < n; ++i)
    if (w <= rows[i].w && h <= rows[i].h && rate <= rows[i].rate + 1e-6 && samples <= rows[i].samples * (1 + 1e-9) &&
        bits <= rows[i].bits)
      return rows[i].code;
  return 0;
}

MPEG2VideoEncoder::MPEG2VideoEncoder() = default;
// Defined in this file because deleting the backing needs its complete class.
MPEG2VideoEncoder::~MPEG2VideoEncoder() = default;

// Drops the old backing first, so after a failure there is none and GetFrame reports not
// initialized. A time code set earlier is kept and used again.
Status MPEG2VideoEncoder::Init(const MPEG2EncoderParams& params) {
  backing_.reset();
  pictures_in_ = false;
  params_ = params;
  if (params.color_format != YUV420 && params.color_format != YUV422) return UMC_ERR_INVALID_PARAMS;
  if (params.field_pictures && !field_refused_) {
    // Keeps the notice to one per encoder object, however often Init runs.
    field_refused_ = true;
    ErrOut("MPEG2 encoder: field pictures are coded as frame pictures");
  }
  if (params.control == 4) {
    auto b = std::make_unique<AvcodecBacking>();
    if (params_.display_width <= 0) params_.display_width = params.width;
    if (params_.display_height <= 0) params_.display_height = params.height;
    const Status s = b->Open(params_, time_code_, have_time_code_);
    if (s != UMC_OK) return s;
    backing_ = std::move(b);
  } else {
    auto b = std::make_unique<EngineBacking>();
    const Status s = b->Open(params_);
    if (s != UMC_OK) return s;
    backing_ = std::move(b);
  }
  return UMC_OK;
}

Status MPEG2VideoEncoder::GetFrame(VideoData* in, MediaData* out) {
  if (!backing_) return UMC_ERR_NOT_INITIALIZED;
  if (!out) return UMC_ERR_NULL_PTR;
  out->data_size = 0;
  int32_t type = 0;
  // Set before coding, so even a failed or null-input call stops SetTimeCode from reopening the
  // encoder.
  pictures_in_ = true;
  const Status s = backing_->GetFrame(in, out, &type);
  if (s == UMC_OK) picture_type_ = type;
  return s;
}

// Calls the job for bands 0 to count - 1. It also works before Init, in turn on the calling
// thread.
void MPEG2VideoEncoder::RunBands(BandJob job, void* context, int32_t count) {
  if (backing_) {
    backing_->RunBands(job, context, count);
  } else {
    for (int32_t b = 0; b < count; ++b) job(context, b);
  }
}

bool MPEG2VideoEncoder::AllocPicture(VideoData* picture) {
  return backing_ && picture && backing_->AllocPicture(picture, params_);
}

// Before Init, or once a picture has been taken, the code is only stored and applies at the next
// Init with control 4. The engine path does not use it.
Status MPEG2VideoEncoder::SetTimeCode(const Mpeg2TimeCode& tc) {
  time_code_ = tc;
  have_time_code_ = true;
  // libavcodec takes the GOP time code when it opens: an encoder that has taken no picture yet opens
  // again with it.
  if (backing_ && params_.control == 4 && !pictures_in_) {
    // Init writes to params_ while reading its argument, so it is given a separate copy.
    const MPEG2EncoderParams p = params_;
    return Init(p);
  }
  return UMC_OK;
}

// Pictures still held by libavcodec are lost here unless drained first. The parameters and time
// code stay, but coding again needs Init.
Status MPEG2VideoEncoder::Close() {
  backing_.reset();
  return UMC_OK;
}

}  // namespace UMC
