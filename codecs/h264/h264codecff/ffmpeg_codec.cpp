/*
 * Wraps FFmpeg's encoders and decoders, reached through entry points loaded at run time, as one
 * codec of the factory. The constructor settles whether FFmpeg has a codec for the FOURCC, and
 * Open looks up the encoder or decoder. The FFmpeg context is made only by the first Convert, from
 * the sizes, rates and private record gathered until then; later changes are written into the live
 * context as well. Convert then passes each frame to Decode or Encode. Close drops context, frame
 * and packet, and Open must come again before the next Convert.
 */
#include "codecs/h264/h264codecff/ffmpeg_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"

namespace {

constexpr const char* kModule = "codecFFMpeg";
constexpr uint32_t kCompressFlag = 0x1000;
constexpr uint32_t k2vuy = 0x32767579;
// SetColorSpace takes this spelling as another name for '2vuy'.
constexpr uint32_t kUyvyMemory = 0x59565955;  // 'UYVY' low byte first

// The bytes of the configuration area that a box (8-byte header, then its payload) may take.
constexpr uint32_t kConfigArea = sizeof(QLXVIDEO::config);
// Bounds both the bytes moved and the size read in TakeConfiguration, so that box + 8 plus the
// payload ends within the configuration area.
constexpr uint32_t kBoxPayloadMax = kConfigArea - 8;

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", text); }

uint32_t Be32(const uint8_t* p) {
  // Each byte is widened before its shift; a top byte of 0x80 or more would otherwise be shifted
  // into the sign of an int.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

CFFMpegCodec::CFFMpegCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  list_ = d_ListInit();
  *status = kCodecFail;
  // Status already says failure, so each early return refuses the FOURCC, and only the last line
  // accepts it. Compression is offered for the MPEG and HEVC codes alone.
  if ((flags & kCompressFlag) && !fccIsMpeg(fourcc) && !fccIsHEVC(fourcc)) return;
  // Has to succeed before any entry point is called; the later methods rely on it without checking
  // again.
  if (LoadFfmpegLibraries() != 0) return;
  if (IsFfmpegRefusedFourcc(fourcc)) return;
  const int32_t id = FfmpegCodecIdForFourcc(fourcc);
  if (id <= 0) return;
  codec_id_ = id;
  *status = 0;
}

CFFMpegCodec::~CFFMpegCodec() {
  // Queued items are released with free, so whatever is put on this list must come from malloc or
  // calloc.
  if (list_) {
    while (void* item = d_ListRemoveHead(list_)) std::free(item);
    d_ListClose(list_);
    list_ = nullptr;
  }
  Close();
}

uint32_t RegisterFfmpegCodec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out, uint32_t fourcc,
                             uint32_t flags) {
  if (!out) return kCodecFail;  // nothing listed
  return mvCreateCodec<CFFMpegCodec>(out, fourcc, flags);
}

// ---------------------------------------------------------------------------------------------------------
// Open and Close

uint32_t CFFMpegCodec::Open(uint8_t compress) {
  // The order matters to the host: Open sets the private record's header size back to 40, which
  // hides any configuration given earlier. SetPrivateData therefore has to come after Open, and
  // before the first Convert, which is when TakeConfiguration reads it.
  CCodec::Open(compress);
  KQLock lock(&lock_);
  const uint32_t f = fourcc_;
  try {
    priv_video_.header_size = 40;
    priv_video_.width = width_;
    priv_video_.height = height_;
    allowed_depth_mask_ = 224;
    depth_index_ = 7;
    audio_rate_index_ = 5;
    audio_bits_index_ = 1;
    priv_video_.bit_count = static_cast<uint16_t>(bit_count_);
    priv_video_.planes = 1;
    priv_video_.fourcc = k2vuy;
    // Four bytes a pixel at 24 bits, otherwise six: 1920 x 1080 gives 8294400 or 12441600. The
    // product is formed in 64 bits before it is cut to the field.
    priv_video_.image_size = static_cast<uint32_t>((bit_count_ == 24 ? 4 : 6) * int64_t(width_) * height_);
    priv_video_.x_pels_per_metre = priv_video_.y_pels_per_metre = 0;
    priv_video_.colours_used = priv_video_.colours_important = 0;
    priv_video_.line_pitch = 0;

    const FfmpegEntryPoints& ff = Ffmpeg();
    // The log level belongs to the whole FFmpeg library, not to one codec, so it is set by the
    // first Open only.
    if (!FfmpegLoggingConfigured()) {
      FfmpegLoggingConfigured() = true;
      ff.av_log_set_level(16);
    }
    av_codec_ = compress ? ff.avcodec_find_encoder(static_cast<AVCodecID>(codec_id_))
                         : ff.avcodec_find_decoder(static_cast<AVCodecID>(codec_id_));
    // Leaves av_codec_ null, which makes each later Convert fail before it touches a context.
    if (!av_codec_) return static_cast<uint32_t>(-22);
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", e.what());
    LogError("exception-CFFMpegCodec::Open()");
  }
  ErrOut("\nCodec:%c%c%c%c-%c-FFMPEG ", char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF),
         char(f >> 24), compress ? 'C' : 'D');
  return 0;
}

uint32_t CFFMpegCodec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  try {
    av_codec_ = nullptr;
    const FfmpegEntryPoints& ff = Ffmpeg();
    // The constructor may have given up before the libraries were loaded, and the destructor still
    // comes through here. Without the entry points there can be nothing to free.
    if (ff.av_frame_free) {
      if (av_frame_) ff.av_frame_free(&av_frame_);
      // FFmpeg's free functions also null the pointer they are given, and a null av_ctx_ is what
      // tells Convert to build a new context.
      if (av_ctx_) ff.avcodec_free_context(&av_ctx_);
      if (packet_) ff.av_packet_free(&packet_);
    }
    encoder_flushed_ = decoder_flushed_ = false;
    packet_counter_ = 0;
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", e.what());
    LogError("exception-CFFMpegCodec::Close()");
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Items, colour space, private data

uint32_t CFFMpegCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  if (item > 21) return kCodecFail;
  switch (item) {
    case 0:
      rate_denominator_ = v;
      // A time base is the length of a frame, the inverse of the rate: 30000/1001 frames a second
      // has num 1001 and den 30000.
      if (av_ctx_) av_ctx_->time_base.num = static_cast<int>(v);
      return v;
    case 1:
      rate_numerator_ = v;
      if (av_ctx_) av_ctx_->time_base.den = static_cast<int>(v);
      return v;
    case 2: {
      const int32_t h = static_cast<int32_t>(v);
      // Negated as unsigned, which is defined for all values: -1080 arrives as 4294966216 and
      // becomes 1080.
      const uint32_t magnitude = h < 0 ? 0u - v : v;
      height_ = static_cast<int32_t>(magnitude);
      priv_video_.height = height_;
      if (av_ctx_) av_ctx_->height = height_;
      return magnitude;
    }
    case 3:
      width_ = static_cast<int32_t>(v);
      priv_video_.width = width_;
      if (av_ctx_) av_ctx_->width = width_;
      return v;
    case 4:
      bit_count_ = v & 0xFFFF;
      priv_video_.bit_count = static_cast<uint16_t>(v);
      // Setting 0 withdraws the host's choice, and CreateContext goes back to picking 10 or 8
      // itself.
      coded_bits_given_ = bit_count_ != 0;
      return v & 0xFFFF;
    case 6:
      quality_ = v;
      priv_video_.quality = v;
      return v;
    case 7:
      // Given in thousands and kept in bits a second: 50000 is stored and returned as 50000000,
      // while GetItem divides by 1000 again. Zero keeps the old bit rate.
      if (v != 0) bit_rate_ = v * 1000u;
      priv_video_.data_rate = v;
      // A rate replaces a quality set before it; setting a quality leaves the rate alone.
      quality_ = 0;
      return bit_rate_;
    case 8:
      priv_video_.gop_length = v;
      return v;
    case 21:
      priv_video_.ip_distance = v;
      return v;
    default:
      return kCodecFail;
  }
}

uint64_t CFFMpegCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return static_cast<uint32_t>(height_);
    case 3: return static_cast<uint32_t>(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    case 7: return bit_rate_ / 1000u;
    case 10: return audio_rate_;
    case 11: return audio_bits_;
    default: return kCodecFail;
  }
}

uint32_t CFFMpegCodec::SetColorSpace(uint32_t fourcc) {
  if (fourcc == kUyvyMemory) fourcc = k2vuy;
  switch (fourcc) {
    case k2vuy: case 0x76323130: case 0x32595559: case 0x42473438: case 0x42473634: case 0x52473330:
      colour_space_ = fourcc;
      break;
    default:
      // An unlisted format is not an error code but clears the choice, and the zero returned tells
      // the host it was not taken.
      colour_space_ = 0;
      break;
  }
  return colour_space_;
}

uint32_t CFFMpegCodec::GetPrivateData(void* data, uint32_t* size) {
  // A null buffer asks only for the size; a second call with a buffer of at least that size gets
  // the record.
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x3000000;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  auto* r = static_cast<QLXVIDEO*>(data);
  // Changes the codec itself and not just the record: GetItem reports 24 bits from now on.
  bit_count_ = 24;
  if (r->header_size < 40) r->header_size = 40;
  r->bit_count = static_cast<uint16_t>(bit_count_);
  r->height = height_ < 0 ? -height_ : height_;
  r->width = width_;
  r->fourcc = fourcc_;
  // Rows are rounded up to whole 64-bit words: 1918 pixels at 24 bits are 46032 bits, 719.25
  // words, so 720 words or 5760 bytes.
  uint32_t pitch = static_cast<uint32_t>((int64_t(bit_count_) * width_ + 63) / 64 * 8);
  if (pitch == 0) pitch = static_cast<uint32_t>((int64_t(bit_count_) * width_ + 7) / 8);
  r->line_pitch = pitch;
  r->image_size = static_cast<uint32_t>(r->height) * pitch;
  r->picture_width = static_cast<uint32_t>(width_);
  r->picture_height = r->height;
  // A quarter more than the picture: 1080 rows count as 1350, which at a pitch of 5760 gives
  // 7776000 bytes.
  r->max_frame_size = static_cast<uint32_t>((r->height / 4 + r->height) * int64_t(pitch));
  r->quality = 0;
  return 0;
}

uint32_t CFFMpegCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  const uint32_t n = *size;
  // An empty or oversized record is ignored, yet reported as success. A shorter one is accepted
  // and overwrites only its first n bytes.
  if (n == 0 || n > sizeof(QLXVIDEO)) return 0;
  KQLock lock(&lock_);
  // Read before the copy overwrites it, so that the larger of the old and new pitch can be kept
  // below.
  const uint32_t old_pitch = priv_video_.line_pitch;
  std::memcpy(&priv_video_, data, n);
  // A header size that spans the whole record is taken as a plain header, so that
  // TakeConfiguration does not mistake the fields behind it for configuration bytes.
  if (priv_video_.header_size == sizeof(QLXVIDEO)) priv_video_.header_size = 40;
  // A record shorter than its rate and size words leaves what the codec had; zero words too (a rate or a
  // size of 0 cannot open any codec).
  if (priv_video_.rate_denominator) rate_denominator_ = priv_video_.rate_denominator;
  if (priv_video_.rate_numerator) rate_numerator_ = priv_video_.rate_numerator;
  if (priv_video_.height) height_ = priv_video_.height < 0 ? -priv_video_.height : priv_video_.height;
  if (priv_video_.width) width_ = priv_video_.width < 0 ? -priv_video_.width : priv_video_.width;
  if (priv_video_.bit_count) {
    bit_count_ = priv_video_.bit_count;
    coded_bits_given_ = true;
  }
  if (priv_video_.data_rate) bit_rate_ = priv_video_.data_rate * 1000u;
  priv_video_.line_pitch = std::max(old_pitch, priv_video_.line_pitch);
  if (av_ctx_) {
    av_ctx_->time_base = AVRational{static_cast<int>(rate_denominator_), static_cast<int>(rate_numerator_)};
    av_ctx_->width = width_;
    av_ctx_->height = height_;
    av_ctx_->bits_per_coded_sample = static_cast<int>(bit_count_);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The context

// The decoder configuration of the private record becomes the context's extradata. A record whose header
// runs past the bitmap header (40 bytes, or 86 for configuration class 2) carries it: as an "esds" box when
// one stands at byte 40, else as bare bytes at byte 40, which are boxed in place first. Both the bytes moved
// and the box's size word are bounded by the configuration area.
void CFFMpegCodec::TakeConfiguration() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  uint8_t* record = reinterpret_cast<uint8_t*>(&priv_video_);
  const uint32_t header = ((priv_video_.flags >> 24) & 0xF) == 2 ? 86 : 40;
  if (priv_video_.header_size <= header) return;
  // The box stands at the same offset for both header lengths; the class only decides from which
  // header size on there is something in it.
  uint8_t* box = record + offsetof(QLXVIDEO, config);
  if (std::memcmp(box + 4, "esds", 4) != 0) {
    const uint32_t n = std::min(priv_video_.header_size - header, kBoxPayloadMax);
    // Source and target overlap by all but 8 bytes, which memcpy does not allow. A header size of
    // 60 moves 20 bytes, and the box then says 20: its size word counts the payload without the
    // 8-byte header. Once boxed, the record passes the test above and is not boxed a second time.
    std::memmove(box + 8, box, n);
    priv_video_.header_size += 4;
    PutBe32(box, n);
    std::memcpy(box + 4, "esds", 4);
  }
  const uint32_t extradata_size = std::min(Be32(box), kBoxPayloadMax);
  if (av_ctx_->extradata) ff.av_free(av_ctx_->extradata);
  av_ctx_->extradata = nullptr;
  av_ctx_->extradata_size = 0;
  if (extradata_size == 0) return;
  // The 64 zeroed bytes behind the data are there because FFmpeg's bit readers may read past the
  // end. The memory must come from FFmpeg's allocator, since the context frees it with its own
  // function.
  av_ctx_->extradata = static_cast<uint8_t*>(ff.av_mallocz(extradata_size + 64));
  if (!av_ctx_->extradata) return;
  std::memcpy(av_ctx_->extradata, box + 8, extradata_size);
  av_ctx_->extradata_size = static_cast<int>(extradata_size);
}

bool CFFMpegCodec::CreateContext() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  av_ctx_ = ff.avcodec_alloc_context3(av_codec_);
  if (!av_ctx_) return false;
  av_ctx_->extradata_size = 0;
  av_ctx_->width = width_;
  av_ctx_->height = height_;
  // The stream's bit count matters to the bitmap decoders (qtrle, cinepak, msrle and their family read their
  // layout from it): the host's when it named one, else 10 or 8. The sample depth is the decoder's to find:
  // given 10, FFmpeg's 8-bit DCT decoders take 10-bit transforms that write past their 8-bit pictures. The
  // encoders here are fed 8-bit planes.
  av_ctx_->bits_per_coded_sample = coded_bits_given_ ? static_cast<int>(bit_count_) : bit_count_ == 10 ? 10 : 8;
  av_ctx_->bits_per_raw_sample = decompress_ ? 0 : 8;
  av_ctx_->codec_tag = fourcc_;
  try {
    TakeConfiguration();
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", e.what());
    LogError("exception-CFFMpegCodec::COnvert(initcontext)");
  }
  is_yuv420_ = true;
  // A starting value: a decoder replaces it with the stream's own format, while the encoder's
  // frame is allocated from it.
  av_ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
  av_ctx_->field_order = AV_FIELD_PROGRESSIVE;
  return true;
}

// avcodec_open2, and once more after 10 ms when it fails.
int32_t CFFMpegCodec::OpenContext() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (ff.avcodec_open2(av_ctx_, av_codec_, nullptr) >= 0) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ff.avcodec_open2(av_ctx_, av_codec_, nullptr) >= 0) return 0;
  return -23;
}

uint32_t CFFMpegCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!destination) return kCodecFail;
  const uint32_t start = vsyncGetCurMs();
  if (!av_codec_) return kCodecFail;  // not opened
  const FfmpegEntryPoints& ff = Ffmpeg();
  const uint32_t matrix = GetMatrixBySize(width_, height_, kMatrixBySizeUhdIs2020);
  uint32_t result = 0;
  try {
    // Waiting for the first frame lets the host set items and private data in any order after
    // Open. It also means that a wrong setting shows up here and not in Open.
    if (!av_ctx_) {
      if (!CreateContext()) return kCodecFail;
      if (decompress_) {
        if (OpenContext() != 0) {
          // Also nulls av_ctx_, so the next call starts afresh instead of sending frames to a
          // context that never opened.
          ff.avcodec_free_context(&av_ctx_);
          return static_cast<uint32_t>(-23);
        }
        if (av_ctx_->time_base.num >= 1001 && av_ctx_->time_base.den == 1) av_ctx_->time_base = AVRational{1, 30};
        av_frame_ = ff.av_frame_alloc();
      } else {
        av_ctx_->width = width_;
        av_ctx_->height = height_;
        av_ctx_->time_base = AVRational{static_cast<int>(rate_denominator_), static_cast<int>(rate_numerator_)};
        av_ctx_->framerate = AVRational{static_cast<int>(rate_numerator_), static_cast<int>(rate_denominator_)};
        if (fccIsHEVC(fourcc_)) {
          av_ctx_->bit_rate = 10000;
          av_ctx_->gop_size = 16;
          av_ctx_->max_b_frames = 1;
          // Private options have to be set before the context is opened, and the pointer is null
          // for an encoder that has none.
          if (av_ctx_->priv_data) ff.av_opt_set(av_ctx_->priv_data, "profile", "main", 0);
          av_ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
          is_yuv420_ = true;
        }
        if (OpenContext() != 0) {
          ff.avcodec_free_context(&av_ctx_);
          return static_cast<uint32_t>(-23);
        }
        ff.av_opt_set_int(av_ctx_, "strict_gop", 1, 0);
        ff.av_opt_set_int(av_ctx_, "strict", 1, 0);
        av_frame_ = ff.av_frame_alloc();
        if (!av_frame_) return static_cast<uint32_t>(-22);
        // av_frame_get_buffer sizes the planes from format, width and height, so all three come
        // first. They are read from the context after opening, so the frame matches what the
        // encoder accepted.
        av_frame_->format = av_ctx_->pix_fmt;
        av_frame_->width = av_ctx_->width;
        av_frame_->height = av_ctx_->height;
        if (ff.av_frame_get_buffer(av_frame_, 32) < 0) return static_cast<uint32_t>(-22);
      }
      if (!av_frame_) return static_cast<uint32_t>(-22);
    }
    result = decompress_ ? Decode(source, destination, matrix) : Encode(source, destination, matrix);
  } catch (const std::bad_alloc&) {
    result = kCodecFail;  // a temporary picture could not be had
  }
  // Reached whether Decode or Encode succeeded or not; only the early returns above leave the
  // destination's flags untouched.
  destination->flags = (destination->flags | 0x20000u) & ~0x10000u;
  // A forced time of zero or more stands in for the measured one; it affects only the message
  // below, not the result.
  const uint32_t took = forced_ms_ >= 0 ? static_cast<uint32_t>(forced_ms_) : vsyncGetCurMs() - start;
  if (took >= 26) ErrOut("Convert = %dms frame %d", static_cast<int>(took), static_cast<int>(destination->header.frame_number));
  return result;
}
