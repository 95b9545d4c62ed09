/*
 * Converts DV100 frames to and from host pictures by steering one encoder or decoder engine, a
 * resizer and the pixel packers. The setters store values in the engine records and base class
 * fields; engines are created and initialised by the first conversion that needs them, from the
 * records as they then stand. ResetEngines clears engine_initialised_, the one mark both engines
 * share, so a changed size or colour space takes effect at the next conversion. Convert then goes
 * to Compress (host to planar 4:2:2 to engine) or Decompress (engine, then resizer or packer where
 * needed, then captions).
 */
#include "codecs/intra/dv/dv100_codec.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "codecs/intra/dv/dv_common.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

using namespace dv;

namespace {

// The first character lands in the top byte, so Fcc('d', 'v', 'h', '5') is 0x64766835. Going
// through uint8_t keeps a char with its top bit set from spreading ones into the other bytes.
constexpr uint32_t Fcc(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kDvh2 = Fcc('d', 'v', 'h', '2'), kDvh3 = Fcc('d', 'v', 'h', '3'), kDvh5 = Fcc('d', 'v', 'h', '5'),
                   kDvh6 = Fcc('d', 'v', 'h', '6'), kDvhp = Fcc('d', 'v', 'h', 'p'), kDvhq = Fcc('d', 'v', 'h', 'q'),
                   kDv1p = Fcc('d', 'v', '1', 'p'), kDv1n = Fcc('d', 'v', '1', 'n'), kAVd1 = Fcc('A', 'V', 'd', '1'),
                   kDvhd = Fcc('d', 'v', 'h', 'd');
// Here the first character sits in the low byte, the reverse of Fcc. The lookups compare whole
// numbers, so a code in this order has to be listed on its own.
constexpr uint32_t kCdvhMem = 0x48564443, kDvh1Mem = 0x31485644, kDvhdMem = 0x44485644;
constexpr uint32_t kAccepted[] = {kDvh2, kDvh3, kDvh5, kDvh6, kDvhp, kDvhq, kDv1p,
                                  kDv1n, kAVd1, kDvhd, kCdvhMem, kDvh1Mem, kDvhdMem};

constexpr double k2997 = 30000.0 / 1001.0, k5994 = 60000.0 / 1001.0;

bool Near(double a, double b) { return std::fabs(a - b) < 0.005; }
bool IsRate(double r, double v) { return v == 29.97 ? Near(r, k2997) || Near(r, 29.97) : v == 59.94 ? Near(r, k5994) || Near(r, 59.94) : Near(r, v); }

constexpr char kTag[] = "codecDV100";

void LogError(const char* what) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDV100): %s\n", what); }

// The picture size the engine works at for a YCbCr host (format 2): the DV raster, unless the host is
// at the full raster (1920 wide at 1080 lines, 1280 at 720), which the layer scales.
struct EngineSize {
  int32_t width, height;
};

}  // namespace

// Reduces a codec FOURCC to one that InitDVDifLayout can lay out. Codes that name their raster map
// directly; the general ones need height and rate. An unknown code gives 0, which yields a layout
// with no channels.
uint32_t DV100LayoutFourcc(uint32_t fourcc, int32_t height, uint32_t rate_numerator) {
  if (fourcc == kDvh2 || fourcc == kDvh5 || fourcc == kDv1p) return kDvh5;
  if (fourcc == kDvh3 || fourcc == kDvh6 || fourcc == kDv1n) return kDvh6;
  // 720-line 50 Hz frames are 2 x 12 sequences ('dvhq'), not 'dvhp''s 2 x 10.
  if (fourcc == kDvhp) return kDvhp;
  if (fourcc == kDvhq) return Fcc('d', 'v', 'h', 'q');
  // These codes say nothing of the raster. 'dvhd' at 1080 lines with numerator 50 becomes 'dvh5';
  // at 720 lines with 60000 it becomes 'dvhp'. A height below 1080 takes a 720-line layout,
  // whatever it is.
  if (fourcc == kCdvhMem || fourcc == kDvh1Mem || fourcc == kAVd1 || fourcc == kDvhdMem || fourcc == kDvhd) {
    const bool fifty = rate_numerator == 50 || rate_numerator == 25 || rate_numerator == 50000 || rate_numerator == 25000;
    if (height < 1080) return fifty ? Fcc('d', 'v', 'h', 'q') : kDvhp;
    return fifty ? kDvh5 : kDvh6;
  }
  return 0;
}

bool CDV100Codec::Accepts(uint32_t fourcc) {
  for (uint32_t f : kAccepted)
    if (f == fourcc) return true;
  return false;
}

// Gives both records the same defaults, so either direction can start without a setter call. An
// unaccepted FOURCC is reported through *status alone; the object is still fully built and can be
// destroyed normally.
CDV100Codec::CDV100Codec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  for (UMC::VideoCodecParams* p : {static_cast<UMC::VideoCodecParams*>(&enc_params_),
                                   static_cast<UMC::VideoCodecParams*>(&dec_params_)}) {
    p->width = 1920;
    p->height = 1080;
    p->color_format = UMC::YUY2;
    p->bit_rate = 100000;
    p->aspect_x = p->aspect_y = 1;
    p->frame_rate = 29.97;
    p->duration = 0;
    p->interlace_type = 0;
    p->stream_type = UMC::DIGITAL_VIDEO_HD;
    p->num_threads = ipp_.ippGetNumThreads();
  }
  // The host size starts equal to the engine size. The two can part later: width_ and height_
  // describe the host picture, the records what the engine is told.
  width_ = enc_params_.width;
  height_ = enc_params_.height;
  resizer_params_.mode = 4;
  resizer_.Init(resizer_params_);
  *status = Accepts(fourcc) ? 0 : kCodecFail;
}

CDV100Codec::~CDV100Codec() { CDV100Codec::Close(); }

// Each engine is closed in its own try block, so an exception from the decoder does not stop the
// encoder from being closed and released. The layout goes too, and the next Convert computes it
// again. engine_initialised_ is left as it is: Open clears it through ResetEngines, so reopen
// before converting again.
uint32_t CDV100Codec::Close() {
  CCodec::Close();
  uint32_t result = 0;
  if (decoder_) {
    try {
      decoder_->Close();
    } catch (const std::exception&) {
      LogError("exception-CDV100Codec::Close(Dec)");
      result = kCodecFail;
    }
    decoder_.reset();
  }
  if (encoder_) {
    try {
      encoder_->Close();
    } catch (const std::exception&) {
      LogError("exception-CDV100Codec::Close(Enc)");
      result = kCodecFail;
    }
    encoder_.reset();
  }
  layout_.reset();
  return result;
}

// The engines are reset even when the base class reports a failure, and that failure is returned
// afterwards. No engine is created here, so an engine that cannot start shows up in Convert, not
// in Open.
uint32_t CDV100Codec::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  if (!Accepts(fourcc_)) return kCodecFail;
  ResetEngines();
  bit_count_ = 24;
  direction_ = compress;
  if (base != 0) return base;
  uncompressed::LogOpened(fourcc_, compress != 0, "DV100");
  return 0;
}

uint64_t CDV100Codec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    case 18: return uint32_t(enc_params_.num_threads);
    default: return ~uint64_t{0};
  }
}

// Replaces only the engines that exist; one never used stays null until a conversion asks for it.
// A fresh engine has not seen Init, so the shared mark must drop with it, or the next frame would
// go to an uninitialised engine.
uint32_t CDV100Codec::ResetEngines() {
  CCodecReset(this, 1);
  if (decoder_) {
    decoder_.reset(UMC::CreateDV100VideoDecoder());
    if (decoder_) {
      const double r = dec_params_.frame_rate;
      // A decoder rate outside the five known ones falls back to 29.97; 23.976, for example,
      // matches none of them.
      if (!(IsRate(r, 29.97) || Near(r, 25.0) || Near(r, 60.0) || IsRate(r, 59.94) || Near(r, 50.0)))
        dec_params_.frame_rate = 29.97;
    }
  }
  if (encoder_) encoder_.reset(UMC::CreateDV100VideoEncoder());
  engine_initialised_ = false;
  return 0;
}

// SetHeight and SetWidth edit the decoder record alone and rely on this copy to keep the encoder
// in step.
void CDV100Codec::SyncEncoderRecord() {
  enc_params_.width = dec_params_.width;
  enc_params_.height = dec_params_.height;
  enc_params_.frame_rate = dec_params_.frame_rate;
  enc_params_.interlace_type = dec_params_.interlace_type;
  ResetEngines();
}

// Snaps the request to 480, 576, 720 or 1080 and returns the height taken, which may differ from
// the one asked for. The rate is moved to one that suits the new height. width_ is not touched.
uint32_t CDV100Codec::SetHeight(int64_t value) {
  for (int step = 0; step < 8; ++step) {
    switch (value) {
      case 480:
      case 486:
        dec_params_.width = 720;
        dec_params_.height = 480;
        dec_params_.frame_rate = 29.97;
        break;
      case 576:
        dec_params_.width = 720;
        dec_params_.height = 576;
        dec_params_.frame_rate = 25.0;
        break;
      case 720: {
        if (dec_params_.width != 1280 && dec_params_.width != 960) dec_params_.width = 960;
        dec_params_.height = 720;
        const int whole = int(dec_params_.frame_rate);
        // The rate is cut to a whole number before the tests, so 59.94 counts as 59 and stays. A
        // 1080-line rate is doubled on the way: 25 becomes 50, and 29.97 (29) ends at 59.94.
        if (whole == 24) dec_params_.frame_rate = 60.0;
        else if (whole == 25) dec_params_.frame_rate = 50.0;
        else if (whole != 50 && whole != 59 && whole != 60) dec_params_.frame_rate = 59.94;
        break;
      }
      case 1080: {
        dec_params_.width = 1920;
        dec_params_.height = 1080;
        const int whole = int(dec_params_.frame_rate);
        // The reverse of the 720-line step: 50 becomes 25, and 59.94 or 60 becomes 29.97, while 23
        // to 25, 29 and 30 are kept.
        if (whole == 50) dec_params_.frame_rate = 25.0;
        else if (whole != 23 && whole != 24 && whole != 25 && whole != 29 && whole != 30) dec_params_.frame_rate = 29.97;
        break;
      }
      default:
        // An unlisted height moves one step up or down from the current one: from 1080, a request
        // for 900 becomes 720; from 480, one for 500 becomes 576. The substitutes are all listed
        // cases, so the second pass settles it.
        if (value >= height_) {
          value = height_ == 480 ? 576 : height_ == 576 ? 720 : 1080;
        } else {
          value = height_ == 720 ? 576 : height_ < 1080 ? 480 : 720;
        }
        // Inside the switch, continue belongs to the for loop: it runs the switch again with the
        // new value and skips the commit below.
        continue;
    }
    dec_params_.interlace_type = 0;
    height_ = dec_params_.height;
    SyncEncoderRecord();
    return uint32_t(height_);
  }
  return uint32_t(height_);
}

// Works like SetHeight, with the height following the width: 1920 forces 1080 lines in the
// records, 720 keeps only 480 or 576, and the widths between keep 720 or 1080.
uint32_t CDV100Codec::SetWidth(int64_t value) {
  for (int step = 0; step < 8; ++step) {
    switch (value) {
      case 720:
        dec_params_.width = 720;
        if (dec_params_.height != 480 && dec_params_.height != 576) dec_params_.height = 480;
        break;
      case 960:
      case 1280:
      case 1440:
        dec_params_.width = int32_t(value);
        if (dec_params_.height != 720 && dec_params_.height != 1080) dec_params_.height = 720;
        // At 1080 lines the DV width implies the rate, 1280 for 29.97 and 1440 for 25. Decompress
        // makes the same link the other way round, so the two places must agree.
        if (value == 1280 && dec_params_.height == 1080) dec_params_.frame_rate = 29.97;
        if (value == 1440 && dec_params_.height == 1080) dec_params_.frame_rate = 25.0;
        break;
      case 1920:
        dec_params_.width = 1920;
        dec_params_.height = 1080;
        break;
      default:
        if (value >= width_) value = width_ > 720 ? 1920 : 1280;
        else value = width_ == 1920 ? 1280 : width_ == 1280 ? 720 : 1920;
        continue;
    }
    dec_params_.interlace_type = 0;
    width_ = int32_t(value);
    SyncEncoderRecord();
    return uint32_t(width_);
  }
  return uint32_t(width_);
}

// Returns the value taken, or kCodecFail for an item or rate it does not know. For the sizes the
// result is the snapped value, so callers should read it back.
uint32_t CDV100Codec::SetItem(uint32_t item, int64_t value) {
  if (item < 1 || item > 18) return kCodecFail;
  switch (item) {
    case 1: {
      switch (value) {
        case 23: case 24: case 29: case 30: case 2398: case 2997: case 24000: case 30000:
          enc_params_.frame_rate = dec_params_.frame_rate = 29.97;
          break;
        case 25:
          enc_params_.frame_rate = dec_params_.frame_rate = 25.0;
          break;
        case 50:
          // A 1080-line record holds 25.0 for both 25 and 50; only smaller heights keep the full
          // 50.
          enc_params_.frame_rate = dec_params_.frame_rate = height_ == 1080 ? 25.0 : 50.0;
          break;
        case 59: case 60: case 5994: case 60000:
          if (height_ != 1080) enc_params_.frame_rate = dec_params_.frame_rate = 60.0;
          else dec_params_.frame_rate = 29.97;
          break;
        default:
          return kCodecFail;
      }
      // Puts the host size back into both records. No engine is reset here, so a running engine
      // keeps the rate it was initialised with until its next Init.
      enc_params_.width = dec_params_.width = width_;
      enc_params_.height = dec_params_.height = height_;
      return uint32_t(value);
    }
    case 2: return SetHeight(value);
    case 3: return SetWidth(value);
    case 4: return bit_count_ = uint32_t(value);
    case 6: return quality_ = 10000;
    case 7: bit_rate_ = kCodecFail; return kCodecFail;
    case 10: audio_rate_ = kCodecFail; return kCodecFail;
    case 11: audio_bits_ = kCodecFail; return kCodecFail;
    case 18:
      // Compress puts the encoder's count back to 1 on each call, so for encoding this value does
      // not last.
      enc_params_.num_threads = dec_params_.num_threads = int32_t(value);
      return uint32_t(value);
    default: return kCodecFail;
  }
}

// An unlisted code changes nothing, resets nothing and returns the colour space in force. The two
// U Y V Y codes are stored as one, so later tests need to look for kHostYuv2 only.
uint32_t CDV100Codec::SetColorSpace(uint32_t fourcc) {
  switch (fourcc) {
    case kHostYuy2: colour_space_ = kHostYuy2; break;
    case kHostYuv2:
    case kHostUyvy: colour_space_ = kHostYuv2; break;
    case kHostV210: colour_space_ = kHostV210; break;
    case 0: colour_space_ = 0; break;
    default: return colour_space_;
  }
  // The record only tells Y'CbCr from BGRA: it says YUY2 even for a UYVY or v210 host. The real
  // order of the host comes from colour_space_ through HostPictureOf.
  enc_params_.color_format = dec_params_.color_format = colour_space_ ? UMC::YUY2 : UMC::RGB32;
  ResetEngines();
  return colour_space_;
}

uint32_t CDV100Codec::GetPrivateData(void* data, uint32_t* size) { return NoPrivateData(data, size); }

uint32_t CDV100Codec::SetPrivateData(void* data, uint32_t* size) {
  bool take = false;
  const uint32_t checked = CheckRecord(data, size, &take);
  if (!take) return checked;
  QLXVIDEO v;
  std::memcpy(&v, data, sizeof v);
  // The rate goes first because SetHeight then corrects it. With 1080 lines in force, 50 is stored
  // as 25.0; if the record asks for 720 lines, SetHeight turns that back into 50.0.
  SetItem(1, v.rate_numerator);
  SetItem(0, v.rate_denominator);
  // Height before width: SetHeight overwrites the record's width, so a 1440 set earlier would be
  // lost to 1920 at 1080 lines.
  SetItem(2, v.height);
  SetItem(3, v.width);
  SetItem(4, v.bit_count);
  return 0;
}

// Wraps both directions with the shared work: layout, thread count and timing. Compress lowers the
// IPP thread count to 1, so the count found on entry is saved and put back after the call.
uint32_t CDV100Codec::Convert(DFRAME* src, DFRAME* dst) {
  if (!src || !dst) return kCodecFail;
  const int32_t saved_threads = ipp_.ippGetNumThreads();
  const uint32_t start = vsyncGetCurMs();
  if (!layout_) {
    layout_ = std::make_unique<DVDifLayout>();
    // This class keeps its rate in the engine records, not in the rate numerator.
    const double rate = decompress_ ? dec_params_.frame_rate : enc_params_.frame_rate;
    // Both 25 and 50 are passed as 50, which DV100LayoutFourcc reads as 50 Hz: 'dvhd' at 720 lines
    // and 50.0 gets the 'dvhq' layout. The layout is then kept until Close.
    const uint32_t numerator = (Near(rate, 25.0) || Near(rate, 50.0)) ? 50 : rate_numerator_;
    InitDVDifLayout(layout_.get(), DV100LayoutFourcc(fourcc_, height_, numerator));
  }
  uint32_t result;
  if (!decompress_) {
    result = Compress(src, dst);
  } else if (src->data_length == 0) {
    // An empty source gives the host's black, without an engine.
    const HostPicture host = HostPictureOf(colour_space_, width_, height_);
    // FillBlack returns the bytes it wrote, and 0 is reported as a failure. This path returns
    // early, so black frames are not marked as converted and do not count in the average time.
    const uint64_t bytes = FillBlack(host, dst->buffer, dst->buffer_size);
    dst->data_length = uint32_t(bytes);
    dec_params_.num_threads = saved_threads;
    ipp_.ippSetNumThreads(saved_threads);
    return bytes ? 0 : kCodecFail;
  } else {
    result = Decompress(src, dst);
  }
  ipp_.ippSetNumThreads(saved_threads);
  MarkConverted(dst);
  // Unsigned arithmetic keeps the elapsed time right when the millisecond counter wraps. Failed
  // conversions are counted as well.
  total_ms_ += vsyncGetCurMs() - start;
  ++conversions_;
  average_ms_ = double(total_ms_) / conversions_;
  return result;
}

// Encodes one frame on a single thread. The length is zeroed first and set only after the engine
// succeeds, so a failed call leaves the destination empty.
uint32_t CDV100Codec::Compress(DFRAME* src, DFRAME* dst) {
  enc_params_.num_threads = 1;
  ipp_.ippSetNumThreads(1);
  dst->data_length = 0;
  if (!engine_initialised_) {
    if (!encoder_) encoder_.reset(UMC::CreateDV100VideoEncoder());
    if (!encoder_) return kCodecFail;
    // A 720-line engine gets the full frame rate, while SetItem may have stored half of it: 30 is
    // kept as 29.97 and becomes 59.94 here, and 25.0 becomes 50.0.
    if (enc_params_.height == 720) {
      if (IsRate(enc_params_.frame_rate, 29.97)) enc_params_.frame_rate = 59.94;
      else if (Near(enc_params_.frame_rate, 25.0)) enc_params_.frame_rate = 50.0;
    }
    const UMC::Status s = encoder_->Init(enc_params_);
    if (s != UMC::UMC_OK) return uint32_t(s);
    engine_initialised_ = true;
  }
  // The host picture in its own layout, checked against the source before anything is read.
  const HostPicture host = HostPictureOf(colour_space_, width_, height_);
  // Both the buffer and the data in it must cover a whole host picture, since HostToPlanar reads
  // all of it. A picture of zero bytes is refused too.
  if (!src->buffer || host.bytes() == 0 || src->buffer_size < host.bytes() || src->data_length < host.bytes())
    return kCodecFail;
  // Planar 4:2:2 takes two bytes a pixel; the buffer has 32 lines more than the picture. For
  // 1920x1080 that is 1112 x 1920 x 2 = 4270080 bytes against 4147200. The cast makes the product
  // 64-bit.
  TempFrame temp(uint64_t(height_ + 32) * width_ * 2, kTag);
  if (!temp) return kCodecFail;
  UMC::VideoData planar;
  planar.Place(temp.data(), temp.size(), width_, height_, UMC::YUV422);
  planar.picture_structure = UMC::PictureStructureOf(enc_params_.interlace_type);
  uint32_t result = 0;
  try {
    if (HostToPlanar(host, src->buffer, &planar, kMatrixBT709) != 0) return kCodecFail;
    UMC::MediaData out;
    out.buffer = dst->buffer;
    out.buffer_size = dst->buffer_size;
    const UMC::Status s = encoder_->GetFrame(&planar, &out);
    if (s != UMC::UMC_OK) return kCodecFail;
    dst->data_length = uint32_t(out.data_size);
  } catch (const std::exception&) {
    LogError("exception-CDV100Codec::Convert(encode)");
    result = kCodecFail;
  }
  return result;
}

// Decodes one frame into the host picture. The engine writes straight into the destination where
// it can; otherwise its picture passes through a temporary one to the resizer, the v210 packer or
// both. The source's data_length may be changed by the clamp.
uint32_t CDV100Codec::Decompress(DFRAME* src, DFRAME* dst) {
  if (!src->buffer || src->data_length > src->buffer_size) {
    dst->data_length = 0;
    return kCodecFail;
  }
  if (!engine_initialised_ || !decoder_) {
    if (!decoder_) decoder_.reset(UMC::CreateDV100VideoDecoder());
    if (!decoder_) return kCodecFail;
    if (dec_params_.height == 720) {
      if (IsRate(dec_params_.frame_rate, 29.97)) dec_params_.frame_rate = 59.94;
      else if (Near(dec_params_.frame_rate, 25.0)) dec_params_.frame_rate = 50.0;
    }
    const UMC::Status s = decoder_->Init(dec_params_);
    if (s != UMC::UMC_OK) return uint32_t(s);
    engine_initialised_ = true;
  }
  // The destination picture, checked against its buffer before anything is written.
  const HostPicture host = HostPictureOf(colour_space_, width_, height_);
  int host_pitch = host.pitch;
  // Here data_length is input from the host. For 1920x1080, a length of 4423680 gives 4423680 /
  // 1080 = 4096 bytes a line. The pitch is used only if it is no shorter than the host's own and
  // the whole picture still fits the buffer.
  if (host.format == HostFormat::kUyvy && dst->data_length > uint64_t(dec_params_.width) * dec_params_.height * 2) {
    // A host that gives a longer length asks for that line pitch.
    const uint32_t pitch = dst->data_length / uint32_t(height_);
    if (pitch >= uint32_t(host.pitch) && uint64_t(pitch) * height_ <= dst->buffer_size) host_pitch = int(pitch);
  }
  if (!dst->buffer || uint64_t(host_pitch) * height_ > dst->buffer_size) {
    dst->data_length = 0;
    return kCodecFail;
  }
  // The size the engine decodes at.
  int32_t dec_w = dec_params_.width;
  const int32_t dec_h = dec_params_.height;
  const bool ycbcr = dec_params_.color_format != UMC::RGB32;
  // In Y'CbCr the engine works at the DV width: 960 at 720 lines, 1440 or 1280 at 1080. A
  // 1920-wide host at 29.97 is therefore decoded at 1280 and scaled, while a 1280-wide one needs
  // no scaling. BGRA skips this and is never resized here.
  if (ycbcr) {
    if (dec_h == 720) dec_w = 960;
    else if (dec_h == 1080) dec_w = (Near(dec_params_.frame_rate, 25.0) || Near(dec_params_.frame_rate, 50.0)) ? 1440 : 1280;
  }
  const bool resize = ycbcr && width_ != dec_w;
  src->data_length = ClampDv100Length(src->data_length);

  UMC::MediaData in;
  in.buffer = src->buffer;
  in.buffer_size = src->buffer_size;
  in.data_size = src->data_length;
  // Not a clock value: the engine is told only whether the frame number is odd (1.0) or even
  // (0.0).
  in.time = (src->header.frame_number & 1) ? 1.0 : 0.0;

  // Where the engine's picture goes: straight into the destination when it is the host's own format and
  // size, else into a temporary picture.
  const bool direct = !resize && host.format != HostFormat::kV210;
  std::unique_ptr<TempFrame> temp;
  UMC::VideoData decoded;
  if (!direct) {
    temp = std::make_unique<TempFrame>(uint64_t(dec_h + 32) * dec_w * 4, kTag);
    if (!*temp) {
      ErrOut("No memory available local");
      dst->data_length = 0;
      return kCodecFail;
    }
    // Planar for the resizer (it scales straight into the host's order), U Y V Y for the v210 packer.
    decoded.Place(temp->data(), temp->size(), resize ? dec_w : width_, resize ? dec_h : height_,
                  resize ? UMC::YUV422 : UMC::UYVY);
  } else {
    const UMC::ColorFormat f = host.format == HostFormat::kBgra   ? UMC::RGB32
                               : host.format == HostFormat::kYuy2 ? UMC::YUY2
                                                                  : UMC::UYVY;
    decoded.Place(dst->buffer, dst->buffer_size, width_, height_, f, host_pitch);
  }
  decoded.picture_structure = UMC::PictureStructureOf(dec_params_.interlace_type);
  UMC::Status s;
  try {
    s = decoder_->GetFrame(&in, &decoded);
  } catch (const std::exception&) {
    LogError("exception-CDV100Codec::Convert(decode)");
    dst->data_length = 0;
    return kCodecFail;
  }
  if (s != UMC::UMC_OK) {
    dst->data_length = 0;
    return uint32_t(s) | 0x80000000u;
  }
  uint32_t result = 0;
  try {
    if (direct) {
      dst->data_length = uint32_t(uint64_t(host_pitch) * height_);
    } else if (resize) {
      // The resizer scales the engine's picture to the host raster; the v210 host is packed after it.
      std::unique_ptr<TempFrame> packed;
      UMC::VideoData target;
      if (host.format == HostFormat::kV210) {
        packed = std::make_unique<TempFrame>(uint64_t(width_) * height_ * 2, kTag);
        // Caught by the handler at the end of this block, so running out of memory becomes
        // kCodecFail like other failures.
        if (!*packed) throw std::bad_alloc();
        target.Place(packed->data(), packed->size(), width_, height_, UMC::UYVY);
      } else {
        target.Place(dst->buffer, dst->buffer_size, width_, height_,
                     host.format == HostFormat::kYuy2 ? UMC::YUY2 : UMC::UYVY, host_pitch);
      }
      const UMC::Status r = resizer_.GetFrame(&decoded, &target);
      if (r == UMC::UMC_ERR_UNSUPPORTED) {
        // Unscaled, in the host's order, when it fits in the host's picture.
        const uint64_t bytes = uint64_t(dec_w) * dec_h * 2;
        // The fallback writes tightly packed lines of dec_w pixels, so it must fit the host
        // picture: 1280x1080 needs 2764800 bytes and fits in 1920x1080, while 960x720 does not fit
        // a 720x720 host. The shorter data_length shows that the picture was not scaled.
        if (host.format == HostFormat::kV210 || bytes > host.bytes()) {
          result = kCodecFail;
          dst->data_length = 0;
        } else {
          const PixconvConstPlanes planes{{decoded.plane[0], decoded.plane[1], decoded.plane[2]},
                                          {decoded.pitch[0], decoded.pitch[1], decoded.pitch[2]}};
          if (host.format == HostFormat::kYuy2) {
            cycbcr_planar_to_yuy2(dst->buffer, dec_w * 2, planes, PixconvChroma::k422, dec_w, dec_h);
          } else {
            cycbcr_planar_to_uyvy(dst->buffer, dec_w * 2, planes, PixconvChroma::k422, dec_w, dec_h);
          }
          dst->data_length = uint32_t(bytes);
        }
      } else if (r != UMC::UMC_OK) {
        result = kCodecFail;
        dst->data_length = 0;
      } else if (host.format == HostFormat::kV210) {
        cycbcr_uyvy_to_012v(dst->buffer, target.plane[0], width_, height_, host.pitch, width_ * 2);
        dst->data_length = uint32_t(host.bytes());
      } else {
        dst->data_length = uint32_t(uint64_t(host_pitch) * height_);
      }
    } else {
      // v210 at the DV raster.
      cycbcr_uyvy_to_012v(dst->buffer, decoded.plane[0], width_, height_, host.pitch, width_ * 2);
      dst->data_length = uint32_t(host.bytes());
    }
    // Runs only once the picture is in place, so a failed decode copies no captions.
    if (result == 0 && layout_) CopyAncillary(*layout_, src, dst, AncRule::kDv100);
  } catch (const std::exception&) {
    LogError("exception-CDV100Codec::Convert(decode-conv)");
    result = kCodecFail;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------

namespace {

const CodecListEntry kDv100Entries[] = {
    {kDvhd, "DVCPro100", "DVCPro100", 0x10000023u, 0},
    {kDv1n, "DVCPro100 NTSC", "DVCPro100 NTSC", 0x10000023u, 0},
    {kDv1p, "DVCPro100 PAL", "DVCPro100 PAL", 0x10000023u, 0},
    {kDvhp, "DVCPro100 720p 59/23", "DVCPro100 720p 59/23", 0x10000023u, 0},
    {kDvhq, "DVCPro100 720p 50", "DVCPro100 720p 50", 0x10000023u, 0},
    {kDvh6, "DVCPro100 1080i60", "DVCPro100 1080i60", 0x10000023u, 0},
    {kDvh5, "DVCPro100 1080i50", "DVCPro100 1080i50", 0x10000023u, 0},
    {kAVd1, "DVCPro100 Avid", "DVCPro100 Avid", 0x10000023u, 0},
};
const CodecListEntry kDv100ShortEntries[] = {
    {kDvhd, "DVCPro100", "DVCPro100", 0x10000023u, 0},
    {kAVd1, "DVCPro100 Avid", "DVCPro100 Avid", 0x10000023u, 0},
};

}  // namespace

uint32_t ListDV100Entries(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2) {
  // The counts 8 and 2 are written by hand and must change together with the tables.
  if (selector == 2) return mvListCodecEntry(kDv100Entries, 8, index, name, description, caps, caps2);
  return mvListCodecEntry(kDv100ShortEntries, 2, index, name, description, caps, caps2);
}

// One entry point for two uses: with out set it creates a codec, and with out null it describes
// the entry at index.
uint32_t RegisterDV100Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                            uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CDV100Codec>(out, fourcc, flags);
  return ListDV100Entries(selector, index, name, description, caps, caps2);
}
