/*
 * Carries an FFmpeg codec through its life around the conversion itself. The constructor sorts the
 * FOURCC and checks that FFmpeg has a codec for it, Open picks that codec and gathers its options,
 * EnsureContext allocates the context later, and Close drains and releases it all. Two codes steer
 * the choices, fourcc_ and stream_fourcc_, and they differ once the constructor has renamed the
 * first. Settings arrive through SetItem or SetPrivateData and rest in members and in priv_video_,
 * so those meant for the context must be in place before it is made.
 */
#include "codecs/h264/h264codecff/h264ff_codec.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_sync.h"

namespace {

static_assert(AV_CODEC_ID_H264 == 27 && AV_CODEC_ID_HEVC == 173 && AV_CODEC_ID_AV1 == 226,
              "the codec ids the stream codes select");

// A code read from its most significant byte ("avc1" = 0x61766331).
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// A code stored low byte first, as AVI files hold it ("H264" = 0x34363248).
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
  for (uint32_t m : set)
    if (m == f) return true;
  return false;
}

const std::initializer_list<uint32_t> kHevcCodes = {Low("H265"), Fcc("dvh1"), Fcc("dvhe"), Fcc("hev1"),
                                                    Fcc("hvc1"), Fcc("hvcA"), Fcc("hvca"), Fcc("hvcr")};
const std::initializer_list<uint32_t> kRenamedToAvc1 = {Low("i264"), Fcc("AVC1"), Fcc("I264")};
const std::initializer_list<uint32_t> kAcceptedAsIs = {Low("avc1"), Fcc("avc1"), Fcc("4264"), Low("A264"),
                                                       Low("H264"), Low("X264"), Low("h264"), Low("x264"),
                                                       Fcc("AVx5"), Fcc("av01"), Fcc("xavc")};
// Codes taken for decoding alone: the constructor returns with its failure status when flag 0x1000
// asks for compression.
const std::initializer_list<uint32_t> kDecodeOnly = {Low("FMP4"), Fcc("a264"), Fcc("avLT"),
                                                     Fcc("avc4"), Fcc("avcU"), Fcc("avcV"),
                                                     Fcc("avca"), Low("ctrw"), Fcc("xav4")};
// Open: the H.264 family (4:2:0 pictures) and the others coded at bit count 24.
const std::initializer_list<uint32_t> kOpenH264 = {0x31637661, 0x34363241, 0x34363248, 0x34363258,
                                                   0x34363268, 0x34363269, 0x34363278, 0x41564331,
                                                   0x41567835, 0x49323634, 0x61766331};
const std::initializer_list<uint32_t> kOpenOther24 = {0x34504d46, 0x35363248, 0x41567861, 0x61763031,
                                                      0x61766355, 0x64766831, 0x64766865, 0x68657631,
                                                      0x68766331, 0x68766361, 0x68766372, 0x78617663};

bool IsHevcStream(uint32_t f) { return In(f, kHevcCodes); }

uint32_t ConfigDword(const char* key, const char* name, uint32_t default_value) {
  return mvConfigDword(key, name, default_value);
}

void Log(const char* text) { ErrOut("%s", text); }

bool DictHas(AVDictionary* dict, const char* key) {
  return Ffmpeg().av_dict_get(dict, key, nullptr, 0) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

Ch264ffCodec::Ch264ffCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  caption_list_ = d_ListInit();
  quality_ = 5000;
  bit_rate_ = 0;
  *status = kCodecFail;

  // The status stays at kCodecFail through each early return below and turns 0 on the last line,
  // so a refused code or a missing library needs no handling of its own.
  uint32_t level = ConfigDword(kH264ConfigKey, "SetDebugOutLevel", 16);
  // A configured 0 becomes -8, FFmpeg's quiet level, because 0 itself is FFmpeg's panic level and
  // would still let messages out.
  FfmpegDebugOutLevel() = level == 0 ? -8 : static_cast<int32_t>(level);

  if (fourcc == Fcc("avLT") || fourcc == Fcc("avc4")) {
    if (ConfigDword(kAvci4kConfigKey, "UseKorvathM", 1) == 0) return;
  }
  disable_intel_ = ConfigDword(kH264ConfigKey, "DisableIntel", 1);
  // A 0 here rules out H.264 encoding further down; H.264 decoding, HEVC and AV1 are chosen
  // without looking at it.
  use_x64_ = ConfigDword(kH264ConfigKey, "UseX64", 1);
  if (use_x64_ == 0) Log("fast264-disabled in config");

  const bool compress = (flags & 0x1000u) != 0;
  if (IsHevcStream(fourcc)) {
    is_hevc_ = true;
  } else if (In(fourcc, kRenamedToAvc1)) {
    fourcc_ = Fcc("avc1");  // the stream code stays the one given
  } else if (In(fourcc, kAcceptedAsIs)) {
  } else if (fourcc == Fcc("xavs")) {
    if (disable_intel_ == 0) return;
  } else if (In(fourcc, kDecodeOnly)) {
    if (compress) return;
  } else {
    return;
  }

  // The table's pointers can be null until this returns 0, so it has to come before the first call
  // through ff.
  if (LoadFfmpegLibraries() != 0) return;
  const FfmpegEntryPoints& ff = Ffmpeg();

  // The codec must exist in this FFmpeg build; Open looks it up again.
  if (IsHevcStream(stream_fourcc_)) {
    if (!compress) {
      if (!ff.avcodec_find_decoder(AV_CODEC_ID_HEVC)) return;
      Log("advHEVCdec");
    } else if (ff.avcodec_find_encoder(AV_CODEC_ID_HEVC) || ff.avcodec_find_encoder(AV_CODEC_ID_H264)) {
      Log("advHEVCenc");
    } else {
      Log("fast265-unable to instantiate codec");
      return;
    }
  } else if (stream_fourcc_ == Fcc("av01")) {
    if (!compress && ff.avcodec_find_decoder(AV_CODEC_ID_AV1)) {
      Log("AV1dec");
    } else if (compress && ff.avcodec_find_encoder(AV_CODEC_ID_AV1)) {
      Log("av1enc");
    } else {
      Log("av1-unable to instantiate codec");
      return;
    }
  } else if (!compress) {
    if (!ff.avcodec_find_decoder(AV_CODEC_ID_H264)) return;
    Log("adv264dec");
  } else if (use_x64_ != 0 && ff.avcodec_find_encoder(AV_CODEC_ID_H264)) {
    Log("adv264enc");
  } else {
    Log("fast264-unable to instantiate codec");
    return;
  }

  caption_counter_ = 0;
  show_nal_units_ = ConfigDword(kH264ConfigKey, "ShowNALUnits", 0);
  *status = 0;
}

Ch264ffCodec::~Ch264ffCodec() {
  // This class's Close leaves caption_list_ alone, so records still queued outlast a close and
  // reopen. The destructor is where the remaining ones are freed, each before the list that holds
  // it.
  Close();
  if (caption_list_) {
    while (void* record = d_ListRemoveHead(caption_list_)) std::free(record);
    d_ListClose(caption_list_);
  }
}

uint32_t RegisterFfmpegH264Codec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out,
                                 uint32_t fourcc, uint32_t flags) {
  // The codec is made from the FOURCC and flags alone. The selector, name, description and
  // capability arguments are neither read nor filled in, so a caller gets nothing back through
  // them.
  if (ConfigDword(kH264ConfigKey, "DisableBasic", 0) != 0 || !out) return kCodecFail;
  return mvCreateCodec<Ch264ffCodec>(out, fourcc, flags);
}

// ---------------------------------------------------------------------------------------------------------
// Open and Close

uint32_t Ch264ffCodec::Open(uint8_t compress) {
  // No context is allocated during Open: it selects av_codec_ and fills av_options_, and
  // EnsureContext builds on the former. A failed lookup returns kCodecFail with the options still
  // in the dictionary, where they stay until Close frees them.
  CCodec::Open(compress);
  KQLock lock(&lock_);
  try {
    std::memset(open_state_, 0, sizeof(open_state_));
    open_word_ = 0;
    // A reopened codec captures its new stream's parameter sets and publishes no earlier record.
    param_sets_.Reset();
    h264_header_ready_ = hevc_header_ready_ = false;

    priv_video_.header_size = 40;
    priv_video_.width = width_;
    priv_video_.height = height_;
    allowed_depth_mask_ = 224;
    depth_index_ = 7;
    audio_rate_index_ = 5;  // the base's 0x10005: audio rate index 5, audio bits index 1
    audio_bits_index_ = 1;

    if (In(fourcc_, kOpenH264)) {
      is_chroma420_ = true;
      bit_count_ = 24;
    } else if (In(fourcc_, kOpenOther24)) {
      bit_count_ = 24;
    }
    priv_video_.bit_count = static_cast<uint16_t>(bit_count_);
    priv_video_.planes = 1;
    // A provisional code: GetPrivateData puts the stream's own code here once a header is ready.
    priv_video_.fourcc = 0x32767579;  // '2vuy'
    // A code in neither list above keeps the bit count it had. At 24 a pixel counts 4 bytes, so
    // 1920x1080 gives 8294400; at other counts it takes 6. The product is formed in 64 bits before
    // it is narrowed.
    priv_video_.image_size = static_cast<uint32_t>((bit_count_ == 24 ? 4 : 6) * int64_t(width_) * height_);
    priv_video_.x_pels_per_metre = 0;
    priv_video_.y_pels_per_metre = 0;
    priv_video_.line_pitch = 0;

    ConfigureFfmpegLogging();
    const FfmpegEntryPoints& ff = Ffmpeg();
    if (In(stream_fourcc_, {Fcc("xavs"), Fcc("xavc"), Fcc("aivI"), Fcc("aiv_")})) {
      ff.av_dict_set(&av_options_, "threads", "2", 0);
      ff.av_dict_set(&av_options_, "slice_count", "2", 0);
      ff.av_dict_set(&av_options_, "slices", "2", 0);
    }
    if (IsHevcStream(stream_fourcc_)) {
      // av_dict_set replaces an existing entry, so each default is guarded by DictHas and an
      // option already in the dictionary wins.
      if (!DictHas(av_options_, "threads")) ff.av_dict_set(&av_options_, "threads", "16", 0);
      av_codec_ = compress ? ff.avcodec_find_encoder(AV_CODEC_ID_HEVC) : ff.avcodec_find_decoder(AV_CODEC_ID_HEVC);
    } else if (stream_fourcc_ == Fcc("av01")) {
      av_codec_ = compress ? ff.avcodec_find_encoder(AV_CODEC_ID_AV1) : ff.avcodec_find_decoder(AV_CODEC_ID_AV1);
    } else if (compress) {
      av_codec_ = ff.avcodec_find_encoder(AV_CODEC_ID_H264);
      // FFmpeg 5.1 knows "thread_type" rather than "threads_type" and has no "low_delay" option; the names
      // are passed as the encoder set-up gives them and avcodec_open2 leaves the unknown ones unused.
      if (!DictHas(av_options_, "threads_type")) ff.av_dict_set(&av_options_, "threads_type", "slice", 0);
      if (!DictHas(av_options_, "delay")) ff.av_dict_set(&av_options_, "delay", "3", 0);
      // The constructor renames I264 to avc1 in fourcc_, so for such a stream it is the comparison
      // with stream_fourcc_ that matches.
      if (fourcc_ == Fcc("I264") || stream_fourcc_ == Fcc("I264"))
        if (!DictHas(av_options_, "low_delay")) ff.av_dict_set(&av_options_, "low_delay", "1", 0);
    } else {
      av_codec_ = ff.avcodec_find_decoder(AV_CODEC_ID_H264);
      if (fourcc_ == Fcc("I264") || stream_fourcc_ == Fcc("I264"))
        if (!DictHas(av_options_, "low_delay")) ff.av_dict_set(&av_options_, "low_delay", "1", 0);
    }
    if (!av_codec_) return kCodecFail;
    std::memset(found_state_, 0, sizeof(found_state_));
    const uint32_t f = fourcc_;
    // Printed from the low byte up: a code held as 0x34363248 reads "H264", while avc1 held as
    // 0x61766331 reads "1cva".
    ErrOut("\nCodec:%c%c%c%c-%c-h264F ", char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF),
           char(f >> 24), compress ? 'C' : 'D');
    return kCodecOk;
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", e.what());
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", "exception-Ch264fCodec::Open()");
    return kCodecFail;
  }
}

void Ch264ffCodec::FreeFfmpegObjects() {
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (!ff.av_frame_free) return;  // nothing of FFmpeg's was ever made
  // The codec description is FFmpeg's own static data, so the pointer is dropped and not freed.
  // The free functions below take the address of each member and null it, which lets a second
  // Close pass through here harmlessly.
  av_codec_ = nullptr;
  if (av_frame_) ff.av_frame_free(&av_frame_);
  if (av_ctx_) ff.avcodec_free_context(&av_ctx_);
  if (av_options_) ff.av_dict_free(&av_options_);
  if (av_frame2_) ff.av_frame_free(&av_frame2_);
  if (av_frame3_) ff.av_frame_free(&av_frame3_);
  if (packet_) ff.av_packet_free(&packet_);
  // These counters and flags describe the context just freed; the next context has to start from a
  // clean count.
  frames_in_codec_ = 0;
  drain_sent_ = false;
  encoder_drained_ = false;
  pictures_submitted_ = 0;
  woven_.clear();
  field_mode_ = false;
}

uint32_t Ch264ffCodec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  uint32_t result = kCodecOk;
  try {
    const FfmpegEntryPoints& ff = Ffmpeg();
    // A null packet puts the decoder into draining, and the loop discards the pictures it still
    // holds until a negative code ends it. Encoders skip this step.
    if (decompress_ && av_frame_ && av_ctx_) {
      ff.avcodec_send_packet(av_ctx_, nullptr);
      while (ff.avcodec_receive_frame(av_ctx_, av_frame_) >= 0) {
      }
    }
    FreeFfmpegObjects();
    if (threaded_converter_) {
      ThreadedCodecClose(threaded_converter_);
      threaded_converter_ = nullptr;
    }
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", e.what());
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", "exception-Ch264fCodec::Close()");
    result = kCodecFail;
  }
  // This stands outside the try block, so the buffers and the parser are released even when the
  // FFmpeg part above threw.
  for (void*& buffer : work_buffers_) {
    std::free(buffer);
    buffer = nullptr;
  }
  if (h264_parser_) {
    FreeH264StreamParser(h264_parser_);
    h264_parser_ = nullptr;
  }
  return result;
}

// Open must have set av_codec_ first, as the context is allocated with that codec's defaults. A
// repeated call returns at once, and a failed allocation leaves av_ctx_ null, so a later call
// tries again. The fields are set here because FFmpeg reads the threading choice when the context
// is opened.
bool Ch264ffCodec::EnsureContext() {
  if (av_ctx_) return true;
  if (LoadFfmpegLibraries() != 0) return false;
  const FfmpegEntryPoints& ff = Ffmpeg();
  {
    KQLock lock(&lock_);
    av_ctx_ = ff.avcodec_alloc_context3(av_codec_);
  }
  if (!av_ctx_) return false;
  const uint32_t s = stream_fourcc_;
  // Open does not set is_chroma420_ for codes such as avLT or avc4, so they get the 4:2:2 format.
  const AVPixelFormat ten_bit = is_chroma420_ ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV422P10LE;
  if (In(s, {Fcc("a264"), Fcc("avLT"), Fcc("avcU"), Fcc("avcV"), Fcc("avca")})) {
    av_ctx_->pix_fmt = ten_bit;
  } else if (s == Fcc("avc4")) {
    av_ctx_->gop_size = 0;
    av_ctx_->max_b_frames = 0;
    av_ctx_->pix_fmt = ten_bit;
  } else {
    av_ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  // Item 33 is read only while the context is being made; setting it to 0x8000 afterwards does not
  // reach a context that already exists through this method.
  if (!fccIsHEVC(s) && (s == Fcc("I264") || s == Low("ctrw") || item33_value_ == 0x8000))
    av_ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Slice threads share the work inside one picture, whereas frame threads would delay output by a
  // picture for each extra thread.
  if (In(s, {Fcc("avc1"), Low("avc1"), Low("ctrw")})) av_ctx_->thread_type = FF_THREAD_SLICE;
  return true;
}

// Pictures still inside the decoder are received and thrown away, not delivered. Each goes into a
// temporary frame, so the picture in av_frame_ is left untouched.
uint32_t Ch264ffCodec::FlushFfmpegDecoder() {
  std::memset(flush_state_, 0, sizeof(flush_state_));
  if (!av_ctx_) return 0;
  const FfmpegEntryPoints& ff = Ffmpeg();
  ff.avcodec_send_packet(av_ctx_, nullptr);
  for (;;) {
    AVFrame* frame = ff.av_frame_alloc();
    if (!frame) break;
    const int result = ff.avcodec_receive_frame(av_ctx_, frame);
    ff.av_frame_free(&frame);
    if (result < 0) break;  // AVERROR_EOF once drained, or any other failure
    ff.avcodec_send_packet(av_ctx_, nullptr);
  }
  // After draining, the decoder stays at end of stream and refuses packets; this reset lets the
  // same context decode again.
  ff.avcodec_flush_buffers(av_ctx_);
  return 0;
}


// ---------------------------------------------------------------------------------------------------------
// Items, colour space, private data

uint32_t Ch264ffCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  switch (item) {
    case 0:
      rate_denominator_ = v;
      // Milliseconds per frame: 1001 over 30000 gives about 33.37. The division is done in double,
      // so a numerator of 0 yields infinity or NaN and does not trap.
      frame_duration_ms_ = double(v) * 1000.0 / double(rate_numerator_);
      priv_video_.rate_denominator = v;
      return v;
    case 1:
      rate_numerator_ = v;
      frame_duration_ms_ = double(rate_denominator_) * 1000.0 / double(v);
      priv_video_.rate_numerator = v;
      return v;
    case 2: {
      const int32_t h = static_cast<int32_t>(v);
      // A negative height is stored as its magnitude, -1080 as 1080. Negating the unsigned value
      // avoids signed overflow for the lowest 32-bit number.
      const int32_t magnitude = h < 0 ? static_cast<int32_t>(0u - v) : h;
      height_ = magnitude;
      priv_video_.height = magnitude;
      return static_cast<uint32_t>(magnitude);
    }
    case 3:
      width_ = static_cast<int32_t>(v);
      priv_video_.width = static_cast<int32_t>(v);
      return v;
    case 4:
      // The value passed in is ignored: the count is fixed at 24, and the return value tells the
      // caller so.
      bit_count_ = 24;
      priv_video_.bit_count = 24;
      return 24;
    case 6:
      quality_ = v;
      return v;
    case 7:
      // Choosing a bit rate clears the quality, while item 6 leaves the bit rate as it is. The
      // value counts thousands, so 8000 is stored and returned as 8000000; above 4294967 the
      // product wraps in 32 bits.
      quality_ = 0;
      bit_rate_ = v * 1000u;
      return bit_rate_;
    case 8:
      gop_length_ = v;
      return v;
    case 21:
      ref_distance_ = v;
      return v;
    case 33:
      item33_value_ = v;
      return v;
    case 36:
      // Item 36 is a command and its value is not used. The table entry is tested before the call
      // because it is null until the libraries are loaded, and a context not yet opened has
      // nothing to flush.
      if (av_ctx_ && Ffmpeg().avcodec_is_open && Ffmpeg().avcodec_is_open(av_ctx_)) {
        ErrOut("User flushed Codec");
        FlushFfmpegDecoder();
      }
      return kCodecFail;
    case 37:
      file_type_ = v;
      ErrOut("Set Codec FileType %d", static_cast<int>(v));
      return v;
    default:
      return kCodecFail;
  }
}

uint64_t Ch264ffCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  // The frame rate (items 0 and 1) and the file type (37) can be set but not read back here.
  switch (item) {
    case 2: return static_cast<uint32_t>(height_);
    case 3: return static_cast<uint32_t>(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    // Given back in thousands, the unit item 7 is set in; a remainder is cut off.
    case 7: return bit_rate_ / 1000u;
    case 8: return gop_length_;
    case 10: return audio_rate_;
    case 11: return audio_bits_;
    case 21: return ref_distance_;
    case 33: return item33_value_;
    default: return kCodecFail;
  }
}

// A code outside the list clears the earlier colour space instead of keeping it, and the 0
// returned reports that.
uint32_t Ch264ffCodec::SetColorSpace(uint32_t fourcc) {
  static const std::initializer_list<uint32_t> kTaken = {0x46343230, 0x3136564e, 0x3631564e, 0x42473438,
                                                         0x42473634, 0x46563230, 0x52473330, 0x50504159,
                                                         0x32767579, 0x76323130};
  if (fourcc == 0x59565955) fourcc = 0x32767579;  // 'UYVY' in memory order is '2vuy'
  colour_space_ = In(fourcc, kTaken) ? fourcc : 0;
  return colour_space_;
}

// With null data this is a size query. Otherwise a header must be ready and the buffer must hold a
// whole QLXVIDEO; the two failures return different codes. The caller's record works both ways:
// its fields are filled in, and its frame rate is read.
uint32_t Ch264ffCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x3000000;
  }
  if (!h264_header_ready_ && !hevc_header_ready_) return kCodecFail;
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  auto* record = static_cast<QLXVIDEO*>(data);
  priv_video_.fourcc = stream_fourcc_;
  priv_video_.fourcc2 = stream_fourcc_;
  priv_video_.width = width_;
  priv_video_.height = height_;
  bit_count_ = 24;
  priv_video_.bit_count = 24;
  // Copying field by field leaves the rest of the caller's record intact, above all the frame rate
  // that is read further down.
  std::memcpy(record->config, priv_video_.config, sizeof(record->config));
  record->fourcc = stream_fourcc_;
  record->fourcc2 = stream_fourcc_;
  record->header_size = priv_video_.header_size;
  record->width = width_;
  record->height = height_;
  record->bit_count = 24;
  // Clears bits 24, 26 and 27 and sets bit 25, leaving the others: 0x0D000001 becomes 0x02000001.
  record->flags = (record->flags & ~0x0D000000u) | 0x02000000u;
  // The caller's frame rate becomes the codec's; a record without one (zero words) leaves the codec's
  // as it is, which an encoder still to be set up divides by.
  if (record->rate_denominator != 0 && record->rate_numerator != 0) {
    rate_denominator_ = record->rate_denominator;
    rate_numerator_ = record->rate_numerator;
    frame_duration_ms_ = double(rate_denominator_) * 1000.0 / double(rate_numerator_);
  }
  return 0;
}

// Size and frame rate from the record land in priv_video_ alone; width_, height_ and the rate
// members keep their values. A size of 0 or beyond the record is ignored, yet still answered with
// 0.
uint32_t Ch264ffCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  const uint32_t n = *size;
  if (n == 0 || n > sizeof(QLXVIDEO)) return 0;
  const uint32_t old_pitch = priv_video_.line_pitch;
  // A shorter record replaces just its first n bytes; the fields behind them keep what they held.
  std::memcpy(&priv_video_, data, n);
  if (priv_video_.header_size == sizeof(QLXVIDEO)) priv_video_.header_size = 40;
  // The pitch can grow but not shrink: with 7680 stored, a record carrying 0 leaves 7680 in place.
  if (priv_video_.line_pitch < old_pitch) priv_video_.line_pitch = old_pitch;
  const auto* record = static_cast<const QLXVIDEO*>(data);
  // Only a full record reaches these fields. Out-of-range values leave the current setting alone,
  // so a zeroed record keeps the GOP length and item 33 but sets the reference distance to 0. The
  // upper bound of 65536 lets through 0x8000, which EnsureContext tests for.
  if (n == sizeof(QLXVIDEO)) {
    if (record->gop_length != 0) gop_length_ = record->gop_length;
    if (record->ip_distance < 128) ref_distance_ = record->ip_distance;
    if (record->setting >= 1 && record->setting <= 65536) item33_value_ = record->setting;
  }
  // The file-type word, when the record given reaches it.
  if (n >= offsetof(QLXVIDEO, file_type) + sizeof(uint32_t)) file_type_ = record->file_type;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Bit-rate cap

int32_t Ch264ffCodec::CapH264BitRate() {
  if (!av_ctx_) return static_cast<int32_t>(bit_rate_);
  // MaxBR of the level in kbit/s.
  int64_t max_br = 0;
  // Levels are written as ten times their number, 41 being 4.1. One not listed leaves max_br at 0,
  // which means no cap.
  switch (av_ctx_->level) {
    case 10: max_br = 64; break;
    case 11: max_br = 192; break;
    case 12: max_br = 384; break;
    case 13: max_br = 768; break;
    case 20: max_br = 2000; break;
    case 21: case 22: max_br = 4000; break;
    case 30: max_br = 10000; break;
    case 31: max_br = 14000; break;
    case 32: case 40: max_br = 20000; break;
    case 41: case 42: max_br = 50000; break;
    case 50: max_br = 135000; break;
    case 51: max_br = 240000; break;
    default: break;
  }
  // The class factor in quarters: B 1, H 1.25 (1 at levels 2.0, 4.1 and 4.2), H10 3, X4 4.
  int64_t quarters = 0;
  const int profile = av_ctx_->profile;
  const int level = av_ctx_->level;
  // 2158, 2170 and 2292 are profiles 110, 122 and 244 with FFmpeg's intra bit, 2048, added. An
  // unlisted profile leaves quarters at 0 and so escapes the cap.
  if (profile == 66 || profile == 77 || profile == 88) quarters = 4;
  else if (profile == 100) quarters = (level == 20 || level == 41 || level == 42) ? 4 : 5;
  else if (profile == 110 || profile == 2158) quarters = 12;
  else if (profile == 44 || profile == 122 || profile == 144 || profile == 244 || profile == 2170 || profile == 2292)
    quarters = 16;
  if (max_br != 0 && quarters != 0) {
    // Level 4.0 with profile 100 gives 20000 * 1048576 * 5 / 4000 = 26214400 bit/s. Multiplying
    // first keeps the quarter steps exact, and the product needs the 64 bits.
    const int64_t cap = max_br * 1048576 * quarters / 4000;
    if (av_ctx_->bit_rate > cap) av_ctx_->bit_rate = cap;
  }
  // The context keeps its full 64-bit rate; a rate of 2^31 or more can come back negative.
  return static_cast<int32_t>(static_cast<uint32_t>(av_ctx_->bit_rate & 0xFFFFFFFF));
}
