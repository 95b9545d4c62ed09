/*
 * Decodes MPEG-2 into host frames and encodes host frames to MPEG-2, driving a UMC decoder and
 * encoder. A FOURCC table sets size, rate, profile and GOP; setters change these values and mostly
 * reset the codecs, which clears initialised_, so the next conversion sets the decoder or encoder
 * up again. Convert sends a frame to DecodeMPEG, to the long-GOP encoder or to the CBR encoder.
 * Decoding queues captions found in user data and attaches one to a delivered picture. Long-GOP
 * encoding holds up to two source frames so that reference pictures can be coded before the B
 * pictures shown ahead of them; calls without data then drain what is held.
 */
#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "mirovane/frame_fill.h"
#include "platform/captions/cc_update.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "platform/timecode/timecode.h"

namespace {

constexpr char kTag[] = "codecMpgIpp";

void LogError(const char* what) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecMpgIpp): %s\n", what); }
void LogWarning(const char* what) { ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecMpgIpp): %s\n", what); }

// FOURCCs as the 32-bit values the class compares.
enum : uint32_t {
  // These codes carry their first character in the lowest byte: 0x3163676D is 'mgc1' in memory
  // order on a little-endian machine.
  kMgc1 = 0x3163676D, kMgc2 = 0x3263676D, kMc25 = 0x3532636D, kMv25 = 0x3532766D,
  kMc35 = 0x3533636D, kMv35 = 0x3533766D, kMc17 = 0x3731636D, kMv17 = 0x3731766D,
  kMg01 = 0x3130676D, kMg02 = 0x3230676D, kMPGP = 0x5047504D, kMPGI = 0x4947504D,
  // Some codes are listed in both byte orders, because comparisons are exact: 0x6D706732 has the
  // 'm' of 'mpg2' in its top byte, 0x3267706D has it in the lowest.
  kMpg2 = 0x6D706732, kMpg2r = 0x3267706D, kM701 = 0x6D373031, kM701r = 0x3130374D, kMpgv = 0x7667706D,
  kMMES = 0x53454D4D, kMmes = 0x73656D6D, kMpeg = 0x6765706D,
  kM2v1 = 0x6D327631, kMp2v = 0x6D703276,
  kMD10 = 0x3031446D, kMD30 = 0x3033446D, kMD40 = 0x3034446D,
  kYuv2 = 0x32767579, kUYVY = 0x59565955, kYUY2 = 0x32595559, kV210 = 0x76323130,
};
constexpr uint32_t kImx[] = {0x6D78336E, 0x6D783370, 0x6D78346E, 0x6D783470, 0x6D78356E, 0x6D783570,
                             0x41566D70, kMD10,      kMD30,      kMD40};
constexpr uint32_t kXdcam1440[] = {kMgc1, kMgc2, kMc25, kMv25, kMc35, kMv35, kMc17, kMv17};

// Here the first character is in the top byte, the reverse of kMgc1: Xd('9') is 0x78643539.
constexpr uint32_t Xd(char c) { return 0x78643500u | uint8_t(c); }   // 'xd5?'
constexpr uint32_t Xv(char c) { return 0x78647600u | uint8_t(c); }   // 'xdv?'
constexpr uint32_t kXd60 = 0x78643630, kXdv0 = 0x78647630;

bool In(uint32_t f, std::initializer_list<uint32_t> set) { return std::find(set.begin(), set.end(), f) != set.end(); }
template <size_t N>
bool In(uint32_t f, const uint32_t (&set)[N]) {
  return std::find(set, set + N, f) != set + N;
}

// The format table also writes these combined as plain hex: 0x1100000 is kMpegSet with
// kProgressive, 0x1200000 is k422 with kProgressive, 0x2100000 and 0x2200000 are the same two with
// kInterlaced.
constexpr uint32_t kMpegSet = 0x100000, k422 = 0x200000, kProgressive = 0x1000000, kInterlaced = 0x2000000;

// The listing.
const CodecListEntry kEntries127[] = {
    {kMgc1, "Sony XDCAM (MPEG CBR HD Interlaced)", "XDCAM MPEG2 CBR HD 4:2:0 Interlaced format", 0x10000023, 0},
    {kMgc2, "Sony XDCAM (MPEG CBR HD Progressive)", "XDCAM MPEG2 CBR HD 4:2:0 Progressive format", 0x10000023, 0},
    {kMc25, "Sony XDCAM (MPEG VBR HD 25Mbps Interlaced)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Interlaced format",
     0x10000023, 0},
    {kMv25, "Sony XDCAM (MPEG VBR HD 25Mbps Progressive)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Progressive format",
     0x10000023, 0},
};
const CodecListEntry kEntries[] = {
    {kMg01, "MPEG2 4:2:2 I-Frame ", "MPEG2 4:2:2 I-Frame Only format", 0x10000023, 0},
    {kMPGP, "MPEG2 4:2:2 I-Frame Progressive", "MPEG2 4:2:2 I-Frame Only format Progressive", 0x10000023, 0},
    {kMPGI, "MPEG2 4:2:2 I-Frame Interlaced", "MPEG2 4:2:2 I-Frame Only format Interlaced", 0x10000023, 0},
};

// Item 1's rate table.
double RateOf(uint32_t numerator, uint64_t denominator) {
  // A listed numerator decides alone and the denominator is ignored, so 30000 gives 29.97 over any
  // denominator. Others are divided: 25000 over 1000 gives 25.0. A zero denominator gives 0.0.
  switch (numerator) {
    case 23: case 23000: return 23.98;
    case 24: case 24000: return 24.0;
    case 25: return 25.0;
    case 29: case 30: case 2997: case 30000: return 29.97;
    case 50: return 50.0;
    case 59: case 60000: return 59.94;
    case 60: return 60.0;
    default: return denominator ? double(numerator) / double(denominator) : 0.0;
  }
}

// The frame-rate byte of a caption distribution packet; a rate outside the table takes the nearest one's.
uint8_t CdpRateByte(uint32_t numerator, uint64_t denominator) {
  switch (numerator) {
    case 23: case 2397: case 2398: case 24000: return 0x1F;
    case 24: return 0x2F;
    case 25: return 0x3F;
    case 29: case 2997: case 30000: return 0x4F;
    case 30: return 0x5F;
    case 50: return 0x6F;
    case 59: case 5994: case 60000: return 0x7F;
    case 60: return 0x8F;
    default: break;
  }
  // The order of this table must follow the byte codes, which rise by 0x10 per entry. 25000 over
  // 1000 is nearest to entry 2 and gives 0x1F + 0x20 = 0x3F, the same byte as numerator 25. A zero
  // denominator gives rate 0 and so entry 0, 0x1F.
  static const double kRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  const double r = denominator ? double(numerator) / double(denominator) : 0.0;
  int best = 0;
  for (int i = 1; i < 8; ++i)
    if (std::abs(kRates[i] - r) < std::abs(kRates[best] - r)) best = i;
  return uint8_t(0x1F + 0x10 * best);
}

// Returns null for a code without a text; the caller then logs nothing.
const char* AfdText(uint8_t code) {
  switch (code) {
    case 0: return "AFD:Undefined";
    case 4: return "AFD:0100 Aspect ratio greater than 16:9 (see below) Aspect ratio greater than 16:9";
    case 8: return "AFD:1000 4:3 full frame image 16:9 full frame image";
    case 9: return "AFD:1001 4:3 full frame image 4:3 pillarbox image";
    case 10: return "AFD:1010 16:9 letterbox image 16:9 full frame image";
    case 11: return "AFD:1011 14:9 letterbox image 14:9 pillarbox image";
    case 13: return "AFD:1101 4:3 full frame image, alternative 14:9 center 4:3 pillarbox image, alternative 14:9 center";
    case 14:
      return "AFD:1110 16:9 letterbox image, alternative 14:9 center 16:9 full frame image, alternative 14:9 center";
    case 15:
      return "AFD:1111 16:9 letterbox image, alternative 4:3 center  16:9 full frame image, alternative 4:3 center";
    default: return nullptr;
  }
}

// The XDCAM FOURCCs of the long-GOP encode path.
bool IsLongGopFourcc(uint32_t f) {
  // This list alone decides which encode path Convert takes. Codes such as Xv('1') to Xv('8') are
  // in the format table but not here, so they go through the CBR path.
  return In(f, {Xd('9'), Xd('O'), Xd('a'), Xd('b'), Xd('c'), Xd('d'), Xd('e'), Xd('f'), kXd60, kXdv0, Xv('9'),
                Xv('a'), Xv('b'), Xv('c'), Xv('d'), Xv('e'), Xv('f')});
}

// The encoder's frame rate by the rate numerator: the CBR path codes 50 and 60 Hz material at half rate.
double EncoderRate(uint32_t numerator, uint64_t denominator, bool long_gop) {
  switch (numerator) {
    case 23: case 23000: return 23.98;
    // 24000 over 1001 is film rate, not 24.
    case 24: case 24000: return numerator == 24000 && denominator == 1001 ? 23.98 : 24.0;
    case 25: return 25.0;
    case 29: case 30: case 2997: case 30000: return 29.97;
    // Numerator 50 gives 50.0 for long GOP and 25.0 for CBR, where frame_duration_ then becomes
    // 1/25 second.
    case 50: return long_gop ? 50.0 : 25.0;
    case 59: case 60000: return long_gop ? 59.94 : 29.97;
    case 60: return long_gop ? 60.0 : 29.97;
    default: return denominator ? double(numerator) / double(denominator) : 0.0;
  }
}

uint32_t TypeBit(uint32_t type) {
  return type == 2 ? MV_FRAME_PICTURE_P : type == 3 ? MV_FRAME_PICTURE_B : MV_FRAME_PICTURE_I;
}

}  // namespace

// One queued caption, owned by the captions_ list from AddCaption on and deleted by whoever
// removes it. It is cleared with memset after allocation, so it must stay a plain structure
// without constructors.
struct CMPGCodecIPP::CaptionRecord {
  d_ListLink link;
  // The longest record is a distribution packet with 31 constructs: 4 lead bytes, 12 of header, 93
  // of data and 4 of tail, 113 in all.
  uint8_t data[256];
  uint32_t length;
  uint32_t kind;
  double time;
};

// ---------------------------------------------------------------------------------------------------------
// Construction, registration, lifecycle.

CMPGCodecIPP::CMPGCodecIPP(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  for (UMC::VideoCodecParams* p :
       {static_cast<UMC::VideoCodecParams*>(&enc_params_), static_cast<UMC::VideoCodecParams*>(&dec_params_)}) {
    p->width = 1920;
    p->height = 1080;
    p->color_format = UMC::RGB24;
    p->bit_rate = 50000000;
    p->aspect_x = p->aspect_y = 1;
    p->frame_rate = 29.97;
    p->stream_type = UMC::MPEG2_VIDEO;
  }
  enc_params_.num_threads = int32_t(kqOSGetNumCpu(1));
  dec_params_.num_threads = 4;
  width_ = enc_params_.width;
  height_ = enc_params_.height;
  rate_numerator_ = 30000;
  rate_denominator_ = 1001;
  audio_rate_ = 48000;
  audio_bits_ = 16;
  gop_length_ = 1;
  ip_distance_ = 3;
  captions_ = d_ListInit();
  // A nonzero result means the value was not obtained: field_based_encode_ then falls back to 0
  // and the key is passed again with 1 as the last argument.
  if (kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs\\MPGCodec", "UseFieldBasedEncode", &field_based_encode_, 0) !=
      0) {
    field_based_encode_ = 0;
    kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs\\MPGCodec", "UseFieldBasedEncode", &field_based_encode_, 1);
  }
  if (flags & 0x1000) {
    *status = kCodecFail;
    return;
  }
  // The incoming rate matters: for some FOURCCs the table fills in a rate only when it is 0. An
  // unknown FOURCC reports kCodecFail through status, though the defaults set above stay in place.
  uint32_t rate = bit_rate_;
  *status = SetFormatParameters(fourcc, &width_, &height_, &rate, &rate_numerator_, &rate_denominator_, &flags_);
  bit_rate_ = rate;
}

CMPGCodecIPP::~CMPGCodecIPP() {
  // Close does not touch the caption list, so its records are deleted here, before the list itself
  // goes.
  CMPGCodecIPP::Close();
  EmptyCaptions();
  d_ListClose(captions_);
}

uint32_t RegisterMpgIppCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // One function serves two purposes: with out set it creates a codec, without it it describes
  // entry number index of a listing.
  if (out) return mvCreateCodec<CMPGCodecIPP>(out, fourcc, flags);
  // The counts 4 and 3 are written by hand and must follow the lengths of the two arrays.
  if (selector == 127) return mvListCodecEntry(kEntries127, 4, index, name, description, caps, caps2);
  return mvListCodecEntry(kEntries, 3, index, name, description, caps, caps2);
}

uint32_t CMPGCodecIPP::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  ResetCodecs();
  if (base == 0)
    ErrOut("\nCodec:%c%c%c%c-%c-MPEG2i ", char(fourcc_), char(fourcc_ >> 8), char(fourcc_ >> 16), char(fourcc_ >> 24),
           compress == 1 ? 'C' : 'D');
  return base;
}

uint32_t CMPGCodecIPP::Close() {
  CCodec::Close();
  const char* warnings[2] = {"Unable to free MPEG B-frame 1 during close", "Unable to free MPEG B-frame 2 during close"};
  // Held and spare frames are this codec's own heap copies. Each pointer is nulled after the
  // release, so this part can run again when the destructor calls Close after the host already
  // has.
  for (int i = 0; i < 2; ++i) {
    if (b_frame_[i] && DFrameMemTrace(11, 0, 0, &b_frame_[i], kTag, __LINE__) != 0) LogWarning(warnings[i]);
    b_frame_[i] = nullptr;
    b_frame_index_[i] = 0xFFFFFFFFu;
    if (spare_[i]) DFrameMemTrace(11, 0, 0, &spare_[i], kTag, __LINE__);
    spare_[i] = nullptr;
  }
  if (encoder_) {
    encoder_->Close();
    encoder_.reset();
  }
  if (decoder_) {
    decoder_->Close();
    decoder_.reset();
  }
  initialised_ = false;
  return 0;
}

uint32_t CMPGCodecIPP::ResetCodecs() {
  if (decoder_) decoder_->Reset();
  uint32_t result = 0;
  if (encoder_) {
    try {
      // The decoder is reset in place, but the encoder is replaced by a new object. If the
      // construction throws, encoder_ is left null and SetUpEncoder creates one at the next frame.
      encoder_.reset();
      encoder_ = std::make_unique<UMC::MPEG2VideoEncoder>();
    } catch (...) {
      LogError("exception-CMPGCodecIPP::ResetCodecs(enc)");
      result = kCodecFail;
    }
  }
  // This is what makes new parameters take effect: the next conversion sees false and runs Init
  // with the current values.
  initialised_ = false;
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// The format table.

uint32_t CMPGCodecIPP::SetFormatParameters(uint32_t f, int32_t* width, int32_t* height, uint32_t* bit_rate,
                                           uint32_t*, uint64_t*, uint32_t* flags) {
  struct Row {
    uint32_t rate;
    int32_t w, h;
    uint32_t profile, level, gop, vbv, flags;
  };
  // Copies a table row to the caller's variables and, for profile, level, GOP and buffer size,
  // straight into the members. A call therefore changes the codec whatever the pointers refer to.
  auto apply = [&](const Row& r) {
    *bit_rate = r.rate;
    // A zero width in a row means that the format has no fixed size, and the caller's width and
    // height are kept.
    if (r.w) {
      *width = r.w;
      *height = r.h;
    }
    profile_ = r.profile;
    level_ = r.level;
    gop_length_ = r.gop;
    vbv_size_code_ = r.vbv;
    *flags = r.flags;
  };
  bool known = true;
  if (In(f, {kMpg2, kMpg2r, kM701, kM701r, kMpgv})) {
    // The rate is a default here, not a rule: a nonzero rate from the caller stays.
    if (*bit_rate == 0) *bit_rate = 80000000;
    *flags = kMpegSet;
  } else if (In(f, kImx)) {
    // These formats are for decoding alone. The return comes before any value has been changed.
    if ((*flags & 0x1000) || !decompress_) return kCodecFail;
    if (*bit_rate == 0) *bit_rate = 80000000;
    *flags = kMpegSet;
  } else if (In(f, {kMMES, kMmes, kMpeg, kMg01})) {
    *bit_rate = 50000000;
    profile_ = 8;
    level_ = 4;
    // Both 0 and 0xFFFFFFFF count as unset. Any other length stays, such as the 1 given by the
    // constructor.
    if (gop_length_ == 0 || gop_length_ == 0xFFFFFFFFu) gop_length_ = 12;
    vbv_size_code_ = 597;
    *flags = k422;
  } else if (f == kMg02) {
    apply({50000000, 0, 0, 4, 4, 12, 597, kMpegSet});
  } else if (f == kMPGP || f == kMPGI) {
    apply({f == kMPGP ? 100000000u : 200000000u, 0, 0, 8, 2, 1, 2176, f == kMPGP ? 0x1200000u : 0x200000u});
    ip_distance_ = 1;
  } else if (In(f, {0x68647631, 0x68647634, 0x68647635, 0x68647639, 0x68647661})) {
    apply({25000000, 1280, 720, 4, 4, 12, 597, 0x1100000});
  } else if (In(f, {0x68647632, 0x68647633, 0x68647636, 0x68647637})) {
    apply({25000000, 1440, 1080, 4, 4, 12, 597, kMpegSet});
  } else if (f == 0x68647638) {
    *bit_rate = 25000000;
    *width = 1440;
    *height = 1080;
    *flags = kMpegSet;
  } else if (f == kM2v1 || f == kMp2v) {
    // Sets profile and level alone: size, rate, GOP and flags stay as the caller has them.
    // SetPrivateData uses kM2v1 for heights that have no format of their own.
    profile_ = 4;
    level_ = 2;
  } else if (f == kMgc1 || f == kMc25) {
    apply({25000000, 1440, 1080, 4, 4, 12, 597, kMpegSet});
  } else if (f == kMgc2 || f == kMv25) {
    apply({25000000, 1440, 1080, 4, 4, 12, 597, 0x1100000});
  } else if (f == kMc35 || f == kMv35) {
    apply({35000000, 1440, 1080, 4, 4, 12, 597, f == kMc35 ? kMpegSet : 0x1100000u});
  } else if (f == kMc17 || f == kMv17) {
    apply({17000000, 1440, 1080, 4, 4, 12, 597, f == kMc17 ? kMpegSet : 0x1100000u});
  } else if (f == Xd('9') || f == Xd('a')) {
    apply({50000000, 1280, 720, 8, 2, 12, 1088, 0x1200000});
  } else if (f == Xd('b')) {
    apply({50000000, 1920, 1080, 8, 2, 15, 1088, 0x2200000});
  } else if (f == Xd('c')) {
    apply({50000000, 1920, 1080, 8, 2, 12, 1088, 0x2200000});
  } else if (f == Xd('d') || f == Xd('e')) {
    apply({50000000, 1920, 1080, 8, 2, 12, 1088, 0x1200000});
  } else if (f == Xd('f')) {
    apply({50000000, 1920, 1080, 8, 2, 15, 1088, 0x1200000});
  } else if (f == Xd('O')) {
    apply({100000000, 1920, 1080, 8, 2, 12, 1088, 0x1200000});
  } else if (f == kXd60) {
    apply({100000000, 1920, 1080, 8, 2, 15, 1088, 0x1200000});
  } else if (In(f, {Xv('1'), Xv('4'), Xv('5')})) {
    apply({25000000, 1280, 720, 4, 4, 12, 597, 0x1100000});
  } else if (In(f, {Xv('2'), Xv('3'), Xv('6'), Xv('7'), Xv('8')})) {
    apply({25000000, 1440, 1080, 4, 4, 12, 597, kMpegSet});
  } else if (f == Xv('9') || f == Xv('a')) {
    apply({35000000, 1280, 720, 4, 4, 12, 597, 0x1100000});
  } else if (f == Xv('b')) {
    apply({35000000, 1920, 1080, 4, 4, 15, 597, 0x2100000});
  } else if (f == Xv('c')) {
    apply({35000000, 1920, 1080, 4, 4, 12, 597, 0x2100000});
  } else if (f == Xv('d') || f == Xv('e')) {
    apply({35000000, 1920, 1080, 4, 2, 12, 597, 0x1100000});
  } else if (f == Xv('f')) {
    apply({35000000, 1920, 1080, 4, 2, 15, 597, 0x1100000});
  } else if (f == kXdv0) {
    apply({70000000, 1920, 1080, 4, 2, 15, 597, 0x1100000});
  } else {
    known = false;
  }
  if (known) {
    if (fccIsXDCam(f)) ip_distance_ = std::min(ip_distance_, 3u);
    return 0;
  }
  // An unknown FOURCC still returns kCodecFail, but values are filled in so that the codec has a
  // usable profile and level. Values already set survive; the 50 Mbit/s rate and GOP of 12 are set
  // just when both profile and level were 0.
  if (profile_ == 0) {
    if (level_ == 0) {
      *bit_rate = 50000000;
      gop_length_ = 12;
      vbv_size_code_ = 1194;
      ip_distance_ = std::min(ip_distance_, 3u);
    }
    profile_ = 4;
    *flags = kMpegSet;
  }
  if (level_ == 0) level_ = 2;
  return kCodecFail;
}

// ---------------------------------------------------------------------------------------------------------
// Items, colour space, private data.

void CMPGCodecIPP::EncoderFollowsDecoder() {
  // The decoder's parameters are the master copy for size, frame rate and interlace type. Setters
  // write there first and then call this, so a size set for encoding also travels through
  // dec_params_.
  enc_params_.height = dec_params_.height;
  enc_params_.width = dec_params_.width;
  enc_params_.frame_rate = dec_params_.frame_rate;
  enc_params_.interlace_type = dec_params_.interlace_type;
}

uint32_t CMPGCodecIPP::SetHeight(int64_t v) {
  int32_t set;
  // Heights around the 480- and 576-line standards imply the interlace type: 500 gives 3, 600
  // gives 2. A height outside both ranges, such as 540, leaves the type as it was.
  auto range_rule = [&](int32_t h) {
    if (h >= 480 && h <= 525) dec_params_.interlace_type = 3;
    else if (h >= 576 && h <= 625) dec_params_.interlace_type = 2;
  };
  // The height is snapped to a supported one and the height actually set is returned. A request of
  // 700 gives 720, 1000 gives 1080, and zero or a negative value gives 480. FOURCCs with a fixed
  // 1440-wide raster get 1080 whatever is asked.
  if (In(fourcc_, kXdcam1440) || v >= 1126) {
    set = 1080;
  } else if (v <= 480) {
    set = 480;
    dec_params_.interlace_type = 3;
  } else if (v <= 486) {
    set = decompress_ ? 486 : 496;
    range_rule(set);
  } else if (v <= 512) {
    set = int32_t(v);
    range_rule(set);
  } else if (v <= 540) {
    set = 540;
  } else if (v <= 608) {
    set = int32_t(v);
    range_rule(set);
  } else if (v <= 720) {
    set = 720;
  } else if (v <= 740) {
    set = 740;
  } else if (v <= 1080) {
    set = 1080;
  } else if (v <= 1088) {
    set = 1088;
  } else {
    if (v > height_) {
      set = 512;
      dec_params_.interlace_type = 3;
    } else {
      set = 1088;
    }
  }
  height_ = set;
  dec_params_.height = set;
  EncoderFollowsDecoder();
  ResetCodecs();
  return uint32_t(set);
}

uint32_t CMPGCodecIPP::SetWidth(int64_t v) {
  int32_t set;
  // The tests run in order: fixed widths by FOURCC, then the width already set, then the limits. A
  // new width of 1280 becomes 1920 when the height is already 1080 or 1088, so the result depends
  // on whether height or width is set first.
  if (In(fourcc_, {kMc25, kMv25, kMc35, kMv35, kMc17, kMv17, kMgc1, kMgc2})) set = 1440;
  else if (In(fourcc_, {kMD10, kMD30, kMD40})) set = 720;
  else if (v == width_) set = width_;
  else if (v >= 1920) set = 1920;
  else if (v == 1280) set = (height_ == 1080 || height_ == 1088) ? 1920 : 1280;
  else set = int32_t(v);
  width_ = set;
  dec_params_.width = set;
  EncoderFollowsDecoder();
  ResetCodecs();
  return uint32_t(set);
}

uint32_t CMPGCodecIPP::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  switch (item) {
    case 0:
      // Only stored: the frame rate is worked out when item 1 arrives, so the denominator has to
      // be set before the numerator.
      rate_denominator_ = uint64_t(value);
      return uint32_t(value);
    case 1:
      rate_numerator_ = uint32_t(value);
      dec_params_.frame_rate = enc_params_.frame_rate = RateOf(rate_numerator_, rate_denominator_);
      ResetCodecs();
      return uint32_t(value);
    case 2: return SetHeight(value);
    case 3: return SetWidth(value);
    case 4: bit_count_ = 24; return 24;
    case 5:
      // Maps the host's value to the interlace type: 0 to 2, 1 to 3, and 3 to 0, the type
      // SetUpEncoder uses for progressive long GOP. Other values change nothing and leave the
      // codecs running.
      if (value == 0) dec_params_.interlace_type = 2;
      else if (value == 1) dec_params_.interlace_type = 3;
      else if (value == 3) dec_params_.interlace_type = 0;
      else return kCodecFail;
      ResetCodecs();
      return kCodecFail;
    case 6: quality_ = kCodecFail; return kCodecFail;
    case 7:
      // The requested rate is ignored; the FOURCC alone decides. The value returned is in
      // thousands of bits per second, 25000 for kMgc1.
      bit_rate_ = In(fourcc_, {kMc35, kMv35}) ? 35000000u
                  : In(fourcc_, {kMgc1, kMgc2, kMc25, kMv25}) ? 25000000u
                  : In(fourcc_, {kMc17, kMv17}) ? 17000000u
                  : In(fourcc_, {kMPGI, kMPGP}) ? 80000000u : 50000000u;
      enc_params_.bit_rate = bit_rate_;
      ResetCodecs();
      return bit_rate_ / 1000;
    case 8:
    case 21:
      // XDCAM formats have prescribed GOP settings, so the host's value is dropped and the table's
      // row is applied again.
      if (fccIsXDCam(fourcc_)) {
        uint32_t rate = bit_rate_;
        SetFormatParameters(fourcc_, &width_, &height_, &rate, &rate_numerator_, &rate_denominator_, &flags_);
        bit_rate_ = rate;
      } else if (item == 8) {
        gop_length_ = uint32_t(value);
      } else {
        ip_distance_ = uint32_t(value);
      }
      return kCodecFail;
    case 10: audio_rate_ = 48000; return 48000;
    case 11: audio_bits_ = value == 24 ? 24 : 16; return audio_bits_;
    default: return kCodecFail;
  }
}

uint64_t CMPGCodecIPP::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return 24;
    case 7: return bit_rate_ / 1000;
    case 10: return 48000;
    case 11: return 16;
    default: return 0xFFFFFFFFu;
  }
}

uint32_t CMPGCodecIPP::SetColorSpace(uint32_t f) {
  KQLock lock(&lock_);
  if (f == kYUY2 || f == kV210 || f == kYuv2 || f == kUYVY) {
    // 'UYVY' is stored as 'yuv2', so later code has one value to test for the U Y V Y byte order.
    colour_space_ = f == kUYVY ? kYuv2 : f;
    dec_params_.color_format = enc_params_.color_format = UMC::YUY2;
  } else if (f == 0) {
    colour_space_ = 0;
    dec_params_.color_format = enc_params_.color_format = UMC::RGB24;
  } else {
    // An unsupported colour space changes nothing. The caller learns this from the return value,
    // which is the space still in use.
    return colour_space_;
  }
  ResetCodecs();
  return colour_space_;
}

uint32_t CMPGCodecIPP::GetPrivateData(void* data, uint32_t* size) {
  // With no data pointer this is a size query: it fills in *size and returns 0x1000000 instead of
  // 0.
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x1000000;
  }
  // The record is written whole: a smaller one given with its size is refused.
  if (size && *size < sizeof(QLXVIDEO)) return kCodecFail;
  QLXVIDEO v{};
  const uint32_t h = uint32_t(std::abs(height_));
  // Rows are rounded up to a multiple of 8 bytes. At 24 bits, 1438 pixels take 4314 bytes and give
  // a pitch of 4320; 1920 pixels take exactly 5760.
  uint32_t pitch = ((bit_count_ * uint32_t(width_) + 63) / 64) * 8;
  if (pitch == 0) pitch = (bit_count_ * uint32_t(width_) + 7) / 8;
  v.header_size = 40;
  v.bit_count = uint16_t(bit_count_);
  v.width = width_;
  v.height = int32_t(h);
  v.fourcc = fourcc_;
  v.line_pitch = pitch;
  v.image_size = h * pitch;
  // Allows a quarter more than the picture itself: 1350 rows for a height of 1080.
  v.max_frame_size = (h / 4 + h) * pitch;
  v.rate_numerator = rate_numerator_;
  v.rate_denominator = uint32_t(rate_denominator_);
  v.picture_width = uint32_t(width_);
  v.picture_height = int32_t(h);
  if (In(fourcc_, {kMpg2, kMpg2r, kM701, kM701r, kMpeg})) {
    // A media-type block of the MPEG-2 video format.
    v.header_size = 252;
    uint8_t* b = reinterpret_cast<uint8_t*>(&v);
    // The block is written by byte offset over the record before it is copied out. Offsets such as
    // 108 and 156 are not multiples of 8, so memcpy is used rather than a 64-bit store.
    auto put32 = [&](size_t at, uint32_t x) { std::memcpy(b + at, &x, 4); };
    auto put64 = [&](size_t at, uint64_t x) { std::memcpy(b + at, &x, 8); };
    static const uint8_t kVideo[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    static const uint8_t kMpeg2Video[16] = {0x26, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                            0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    static const uint8_t kMpeg2Format[16] = {0xE3, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                             0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    put32(40, 44);
    std::memcpy(b + 44, kVideo, 16);
    std::memcpy(b + 60, kMpeg2Video, 16);
    std::memcpy(b + 88, kMpeg2Format, 16);
    put64(108, 136);
    put64(156, 23667);
    put32(188, 40);
    put32(192, 1280);
    put32(196, 720);
    b[200] = 1;
    b[202] = 24;
    put32(204, kM701r);
    put32(208, 167424);
    put32(236, 6);
    put64(240, 4);
  }
  std::memcpy(data, &v, sizeof v);
  return 0;
}

uint32_t CMPGCodecIPP::SetPrivateData(void* data, uint32_t* size) {
  if (!data) return kCodecFail;
  // Every field read below lies before the record's last 28 bytes: shorter records are refused.
  if (size && *size < offsetof(QLXVIDEO, flags) + 4) return kCodecFail;
  KQLock lock(&lock_);
  QLXVIDEO v;
  // A record shorter than the full size is accepted, and clearing first makes the fields it lacks
  // read as 0.
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, data, size ? std::min<size_t>(*size, sizeof v) : sizeof v);
  const int32_t rw = std::abs(v.width), rh = std::abs(v.height);
  if (decompress_) {
    dec_params_.width = width_ = rw;
    dec_params_.height = height_ = rh;
  } else {
    EncoderFollowsDecoder();
  }
  ResetCodecs();
  uint32_t rate = bit_rate_;
  SetFormatParameters(fourcc_, &width_, &height_, &rate, &rate_numerator_, &rate_denominator_, &flags_);
  bit_rate_ = rate;
  video_flags_ = v.flags;
  const uint32_t scan = (v.flags & 0x100) ? kInterlaced : kProgressive;
  // No FOURCC is chosen for pictures above 1920x1088; they keep the present one and take over just
  // the scan type.
  if (rw > 1920 || rh > 1088) {
    flags_ = (flags_ & ~(kInterlaced | kProgressive)) | scan;
    return 0;
  }
  // If the record already agrees with the format set above, the FOURCC stays. Height may differ by
  // up to 16 lines, so a 1088-line record matches a 1080-line format.
  if (rw == width_ && v.rate_numerator == rate_numerator_ && v.rate_denominator == rate_denominator_ &&
      std::abs(rh - height_) < 17 && ((v.flags & 0x100) != 0) == ((flags_ & kInterlaced) != 0))
    return 0;
  width_ = rw;
  height_ = rh;
  rate_numerator_ = v.rate_numerator;
  rate_denominator_ = v.rate_denominator;
  dec_params_.frame_rate = RateOf(rate_numerator_, rate_denominator_);
  flags_ = (flags_ & ~(kInterlaced | kProgressive)) | scan;
  const bool interlaced = scan == kInterlaced, four22 = (flags_ & k422) != 0;
  // Integer division drops the fraction: 30000/1001 gives 29, 24000/1001 gives 23 and 60000/1001
  // gives 59. That is why the tests below pair 29 with 30 and so on. A zero denominator gives 0,
  // which matches no rate.
  const uint32_t whole = v.rate_denominator ? uint32_t(v.rate_numerator / v.rate_denominator) : 0;
  uint32_t f = fourcc_;
  if (rh >= 1080 && rh <= 1088) {
    height_ = 1080;
    const bool r24 = whole == 23 || whole == 24, r25 = whole == 25, r30 = whole == 29 || whole == 30,
               r50 = whole == 50, r60 = whole == 59 || whole == 60;
    // Scan type, chroma and rate pick the FOURCC. Progressive 4:2:2 at 30000/1001 gives 29 and so
    // Xd('f'), whose table row has a GOP of 15. A rate without a match keeps the present FOURCC.
    if (!interlaced && four22) {
      f = r24 ? Xd('d') : r25 ? Xd('e') : r30 ? Xd('f') : r50 ? Xd('O') : r60 ? kXd60 : f;
    } else if (!interlaced) {
      f = r24 ? Xd('d') : r25 ? Xv('e') : r30 ? Xv('f') : r60 ? kXdv0 : f;
    } else if (four22) {
      f = r24 ? Xd('d') : r25 ? Xd('c') : r30 ? Xd('b') : f;
    } else {
      f = r24 ? Xv('d') : r25 ? Xv('c') : r30 ? Xv('b') : f;
    }
  } else if (rh == 720) {
    const bool r24 = whole == 23 || whole == 24, r25 = whole == 25, r30 = whole == 29 || whole == 30,
               r50 = whole == 50, r60 = whole == 59 || whole == 60;
    f = (r24 || r25 || r50) ? Xd('a') : (r30 || r60) ? Xd('9') : f;
  } else {
    f = kM2v1;
  }
  fourcc_ = f;
  if (!decompress_ && In(f, kImx)) return 0;
  rate = bit_rate_;
  // The chosen FOURCC's row now replaces size, rate, GOP and flags. The codecs were reset earlier
  // in this method and nothing has set them up since, so the next conversion starts with these
  // values.
  SetFormatParameters(f, &width_, &height_, &rate, &rate_numerator_, &rate_denominator_, &flags_);
  bit_rate_ = rate;
  dec_params_.width = width_;
  dec_params_.height = height_;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Conversion.

uint32_t CMPGCodecIPP::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  if (decompress_) return DecodeMPEG(source, destination);
  // Blanking the host asks for, in the host's own black.
  if (source->flags2 & 0xFFFFFF80u) {
    // The length is capped at the buffer's capacity, and the black is written into the source
    // frame itself before it is encoded.
    const uint32_t bytes = source->buffer ? std::min(source->data_length, source->buffer_size) : 0;
    if (bytes) {
      if (colour_space_ == 0) std::memset(source->buffer, 0, bytes);
      else if (colour_space_ == kYuv2) kqBlack(source->buffer, 0x10801080u, bytes);
      else if (colour_space_ == kV210) kqBlackYCbCr10(source->buffer, bytes);
    }
  }
  if (IsLongGopFourcc(fourcc_)) return EncodeXDCAM422MPEG(source, destination);
  return EncodeCBRMPEG(source, destination);
}

void CMPGCodecIPP::EmptyCaptions() {
  if (!captions_) return;
  while (auto* r = static_cast<CaptionRecord*>(d_ListRemoveHead(captions_))) delete r;
}

void CMPGCodecIPP::AddCaption(CaptionRecord* r, uint32_t picture_type) {
  // A stream that brings captions without pictures must not grow the list without end: the earliest
  // records go first.
  constexpr uint32_t kMaxCaptions = 64;
  while (d_ListCount(captions_) >= kMaxCaptions) delete static_cast<CaptionRecord*>(d_ListRemoveTail(captions_));
  if (r->time == 0.0) {
    if (picture_type == 1 || picture_type == 2) {
      d_ListAddHead(captions_, r);
    } else if (picture_type == 3) {
      void* head = d_ListHead(captions_);
      if (head) d_ListInsert(captions_, head, r);
      else d_ListAddHead(captions_, r);
    } else {
      d_ListAddTail(captions_, r);
    }
    return;
  }
  // Times fall from head to tail. The walk stops at the first record that is not later than the
  // new one: with 5 and 3 queued, a caption at 4 is inserted at 3. An equal time stops the walk
  // too.
  for (void* at = d_ListHead(captions_); at; at = d_ListNext(captions_, at)) {
    if (!(static_cast<CaptionRecord*>(at)->time > r->time)) {
      d_ListInsertAt(captions_, at, r);
      return;
    }
  }
  d_ListAddTail(captions_, r);
}

void CMPGCodecIPP::ParseUserDataBlock(const uint8_t* b, size_t size, double time, uint32_t picture_type) {
  auto next_prefix = [&](size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
      if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    return size;
  };
  size_t p = 0;
  // Scans byte by byte for the two known identifiers. Each branch moves p forward by at least 1,
  // so damaged data cannot stall the loop.
  while (p < size) {
    if (p + 4 <= size && std::memcmp(b + p, "GA94", 4) == 0) {
      auto* r = new (std::nothrow) CaptionRecord;
      if (!r) return;
      std::memset(static_cast<void*>(r), 0, sizeof *r);
      std::memset(r->data, 0x80, 4);
      r->length = 4;
      const uint8_t t = p + 5 <= size ? b[p + 4] : 0;
      const uint8_t f = p + 6 <= size ? b[p + 5] : 0;
      size_t next = size;
      if (t == 3 && p + 6 <= size) {
        // Only whole constructs inside the block are read.
        const size_t available = p + 7 <= size ? (size - (p + 7)) / 3 : 0;
        // The low five bits announce up to 31 three-byte constructs, but only those that are
        // wholly present count: 20 announced with 30 bytes left gives 10.
        const size_t n = std::min<size_t>(f & 31, available);
        if ((f & 31) == 1 && n == 1) {
          // A single construct is kept as a plain byte pair; the low two bits of its first byte
          // select the field.
          r->data[0] = b[p + 8];
          r->data[1] = b[p + 9];
          r->kind = (b[p + 7] & 3) == 0 ? kCaptionPairField1 : kCaptionPairField2;
        } else if ((f & 31) != 1) {
          uint8_t* d = r->data + 4;
          // Wraps the constructs in a caption distribution packet. The two zero bytes, at d + 2
          // and d + 5, are placeholders for the length, which is filled in once the tail is on.
          const uint8_t head[12] = {0x61, 0x01, 0, 0x96, 0x69, 0, CdpRateByte(rate_numerator_, rate_denominator_),
                                    0x43, 0x01, 0x02, 0x72, uint8_t(0xE0 | n)};
          std::memcpy(d, head, 12);
          std::memcpy(d + 12, b + p + 7, 3 * n);
          r->length = uint32_t(4 + 12 + 3 * n);
          r->kind = kCaptionCdp;
        }
        // With bit 0x20 clear the block ends right after its constructs. With it set more data
        // follows, and parsing resumes at the next 00 00 01 prefix or at the end of the block.
        next = (f & 0x20) ? next_prefix(p + 6) : p + 7 + 3 * n;
      } else if (t == 6) {
        // Each of the top four flag bits stands for two more bytes: 0xC0 skips 4 bytes past the
        // flags.
        next = p + 6 + 2 * (((f & 0x80) != 0) + ((f & 0x40) != 0) + ((f & 0x20) != 0) + ((f & 0x10) != 0));
      } else {
        next = next_prefix(p + 4);
      }
      if (r->kind == kCaptionCdp) {
        const uint8_t tail[4] = {0x74, 0x01, 0x02, 0x44};
        std::memcpy(r->data + r->length, tail, 4);
        r->length += 4;
        // Counts the bytes that follow data[6]. With 20 constructs the record is 4 + 12 + 60 + 4 =
        // 80 bytes long, and bytes 7 to 79 make 73.
        r->data[6] = r->data[9] = uint8_t(r->length - 7);
      } else {
        // A pair, and also a block with no captions at all, becomes a 7-byte record. The latter
        // has kind 0 but is still queued, so it uses up its turn in AttachCaption.
        r->data[4] = r->data[5] = 0;
        r->length = 7;
      }
      r->time = time;
      AddCaption(r, picture_type);
      p = std::max(next, p + 1);
    } else if (p + 4 <= size && std::memcmp(b + p, "DTG1", 4) == 0) {
      if (p + 5 <= size && (b[p + 4] & 0x40) && p + 6 <= size) {
        const uint8_t code = b[p + 5] & 15;
        // Logged on a change only, or a constant code would produce a line for each picture.
        if (code != last_afd_) {
          last_afd_ = code;
          if (const char* text = AfdText(code)) ErrOut("%s", text);
        }
        p += 6;
      } else {
        p += 5;
      }
    } else {
      ++p;
    }
  }
}

void CMPGCodecIPP::ReadUserData(uint32_t picture_type) {
  UMC::MediaData block;
  // Takes all the blocks the decoder has waiting. An empty block ends the loop, while one of 8192
  // bytes or more is skipped and the next is tried.
  while (decoder_->GetUserData(&block) == UMC::UMC_OK) {
    if (block.data_size == 0) break;
    if (block.data_size >= 8192) continue;
    ParseUserDataBlock(block.buffer, block.data_size, block.time, picture_type);
  }
}

void CMPGCodecIPP::AttachCaption(DFRAME* dst) {
  // The tail holds the earliest caption. The record is deleted below even when the frame already
  // carries a longer caption and nothing is copied.
  auto* r = static_cast<CaptionRecord*>(d_ListRemoveTail(captions_));
  if (!r) return;
  if (dst->header.caption_length <= 4 && r->length >= 4) {
    std::memcpy(dst->header.caption, r->data, r->length);
    dst->header.caption_length = kqccUpdateCC(dst->header.caption, r->kind, r->length, caption_counter_);
    ++caption_counter_;
    dst->header.caption_kind = r->kind;
  }
  delete r;
}

uint32_t CMPGCodecIPP::DecodeMPEG(DFRAME* src, DFRAME* dst) {
  const bool has_data = src->buffer && src->data_length > 0;
  const size_t in_bytes =
      has_data ? (src->buffer_size && src->data_length > src->buffer_size ? src->buffer_size : src->data_length) : 0;
  // This call's captions start from none: a block left from an earlier frame must not label this one.
  dst->header.caption_length = 0;

  // 2. A gap in the frame numbers starts the stream afresh.
  if (initialised_ && has_data && (last_frame_ == 0xFFFFFFFFu || last_frame_ + 1 != src->header.frame_number)) {
    // After frame 10, any number but 11 counts as a gap, a repeated 10 included. Queued captions
    // belong to the abandoned stream and are dropped as well.
    ResetCodecs();
    EmptyCaptions();
    CCodecReset(this, 1);
  }
  // 3.
  if (!initialised_) {
    if (!decoder_) decoder_ = std::make_unique<UMC::MPEG2VideoDecoder>();
    decoding_flags_ = 4;
    // On failure initialised_ stays false, so the next call tries Init again.
    const UMC::Status s = decoder_->Init(dec_params_, decoding_flags_);
    if (s != UMC::UMC_OK) return uint32_t(s);
    initialised_ = true;
  }
  // The decoder's picture size follows the stream's sequence headers.
  int32_t sw = 0, sh = 0;
  if (has_data && UMC::MPEG2VideoDecoder::PeekSequenceSize(src->buffer, in_bytes, &sw, &sh) && sw <= 4096 &&
      sh <= 4096) {
    // Taken from the stream before any buffer size is worked out. height_ is left alone: it
    // remains the height the host expects, called H below, and the placement reconciles the two.
    dec_params_.width = sw;
    dec_params_.height = sh;
  }
  // 4.
  const uint32_t type_bits = src->flags & 0xB0000000u;
  // The host's flag bits give B as 3 and P as 2; anything else counts as I.
  const uint32_t picture_type = type_bits == 0x20000000u ? 3 : type_bits == 0x80000000u ? 2 : 1;
  // 5.
  const int32_t fmt = dec_params_.color_format;
  if (fmt != 2 && (fmt < 11 || fmt > 14)) {
    ErrOut("Unsupported Colour Format");
    return kCodecFail;
  }
  const bool rgb = fmt != 2;
  const int32_t w = dec_params_.width, h = dec_params_.height, H = height_;
  const size_t row2 = size_t(w) * 2, row4 = size_t(w) * 4;

  // 1. Working size and where the picture decodes.
  size_t work = size_t(h + 33) * w * 4;
  // Generous working sizes for small pictures: 2100 bytes per column holds 1050 rows of 4:2:2, far
  // above the 512 rows that go through the work buffer.
  if (h < 526) work = size_t(w) * 2100;
  else if (h <= 625) work = size_t(w) * 2500;
  const bool via_temp = h <= 512 || h == 608;
  // The kit writes the host's own order: 'yuv2' rows as U Y V Y, 'YUY2' as Y U Y V (no byte swap after
  // it); a picture decoded straight into the host's frame also comes as v210 or 32-bit BGRA (no repacking
  // or widening after it). Pictures placed from a work buffer take U Y V Y (repacked to v210 after the
  // placement) or 24-bit RGB (widened as they are placed).
  const bool yuy2 = colour_space_ == kYUY2;
  UMC::ColorFormat kit_format = rgb ? UMC::RGB24 : yuy2 ? UMC::YUY2 : UMC::UYVY;
  if (!via_temp) kit_format = rgb ? UMC::RGB32 : colour_space_ == kV210 ? UMC::V210 : kit_format;
  const bool v210_after = !rgb && colour_space_ == kV210 && via_temp;
  int32_t interlace = dec_params_.interlace_type;
  if (h <= 512) interlace = (video_flags_ & 0x300) == 0x100 ? ((video_flags_ & 4) ? 2 : 3) : 3;
  else if (h == 608) interlace = 2;

  // What the delivered frame needs, checked before anything is decoded: the placement's length, and the
  // host format's.
  size_t placed = 0;
  // In this case the picture is set one line down in a frame of H lines, so H and not h decides
  // the length.
  if (h == 480 || h == 486) {
    if (H < 512) placed = size_t(H) * (rgb ? row4 : row2);
  }
  if (!placed) {
    if (h <= 512) {
      // The factors are rows times bytes per pixel: 960 is 480 rows of 4:2:2, 1016 is 508 rows,
      // and 1196 below is 598 rows.
      placed = rgb ? row4 * 508
               : (H == 480) ? size_t(w) * 960 : (H == 486) ? size_t(w) * 972
               : (H == 496 || H == 508) ? size_t(w) * 1016 : size_t(w) * h * 2;
    } else if (h == 608) {
      placed = rgb ? row4 * 598 : (H == 598) ? size_t(w) * 1196 : size_t(w) * h * 2;
    } else {
      placed = rgb ? size_t(w) * h * 4 : size_t(w) * h * 2;
    }
  }
  const size_t rows = rgb ? placed / row4 : placed / row2;
  const size_t v210_pitch = size_t(PixconvV210Pitch(w));
  size_t need = placed;
  // v210 stores six pixels in 16 bytes, so its rows are longer than 8-bit ones: 1920 pixels need
  // 5120 bytes against 3840. The frame must have room for the final form, not just for the placed
  // picture.
  if (!rgb && colour_space_ == kV210) need = std::max(need, v210_pitch * rows);
  if (kit_format == UMC::V210) need = std::max(need, v210_pitch * size_t(h));
  if (!via_temp) need = std::max(need, rgb ? size_t(w) * h * 4 : size_t(w) * h * 2);
  if (dst->buffer_size < need) {
    // Only a frame of the heap can grow; a host's buffer that is too small fails the frame.
    DFRAME* slot = dst;
    if (!dst->buffer || DFrameMemTrace(16, need, 1, &slot, kTag, __LINE__) != 0 || dst->buffer_size < need) {
      LogError("destination frame too small for the picture");
      dst->data_length = 0;
      return kCodecFail;
    }
  }

  // 6.
  std::vector<uint8_t> temp;
  // Read after the growth above, which may have given the frame another buffer.
  uint8_t* out_buffer = dst->buffer;
  size_t out_bytes = dst->buffer_size;
  if (via_temp) {
    try {
      temp.resize(rgb ? work * 2 : work);
    } catch (const std::bad_alloc&) {
      LogError("Unable to allocate temp frame");
      return kCodecFail;
    }
    out_buffer = temp.data();
    out_bytes = temp.size();
  }
  UMC::VideoData out;
  const bool placed_ok = out.Place(out_buffer, out_bytes, w, h, kit_format);
  out.picture_structure = UMC::PictureStructureOf(interlace);
  UMC::MediaData in;
  in.buffer = has_data ? src->buffer : nullptr;
  in.buffer_size = in.data_size = in_bytes;
  in.time = 0.0;
  decoder_->input_picture_type = int32_t(picture_type);

  // 7.
  UMC::Status result = UMC::UMC_ERR_FAILED;
  try {
    if (!placed_ok) {
      result = UMC::UMC_ERR_NOT_ENOUGH_BUFFER;
    } else if (has_data) {
      result = decoder_->GetFrame(&in, &out);
      // A reference picture may leave input unread while the decoder asks for more; a second call
      // goes on with the rest. B pictures are not retried.
      if (result == UMC::UMC_ERR_NOT_ENOUGH_DATA && in.data_size > 0 && picture_type != 3)
        result = decoder_->GetFrame(&in, &out);
    } else {
      // A null input asks the decoder for pictures it still holds back.
      result = decoder_->GetFrame(nullptr, &out);
      if (result == UMC::UMC_ERR_NOT_ENOUGH_DATA) result = decoder_->GetFrame(nullptr, &out);
    }
  } catch (...) {
    LogError("exception-CMPGCodecIPP::DecodeMPEG()");
    return kCodecFail;
  }
  if (result != UMC::UMC_OK && result != UMC::UMC_ERR_NOT_ENOUGH_DATA) ErrOut("\nMPEG2-DecodeError=%d ", result);
  // A picture with concealed parts is delivered, and reported as damaged.
  if (result == UMC::UMC_OK && decoder_->last_picture_errors() != 0)
    ErrOut("\nMPEG2-DecodeError=%d ", int(UMC::UMC_ERR_INVALID_STREAM));
  // 8.
  if (src->flags & 0x40000000u) {
    // A marked source passes its mark to the destination only if a picture came out; otherwise
    // both lose it. The length is zeroed here, before the placement below sets the real one.
    dst->data_length = 0;
    if (result == UMC::UMC_OK) {
      src->flags |= 0x40000000u;
      dst->flags |= 0x40000000u;
    } else {
      src->flags &= ~0x40000000u;
      dst->flags &= ~0x40000000u;
    }
  }
  // 9.
  if (result != UMC::UMC_OK && result != UMC::UMC_ERR_NOT_ENOUGH_DATA) {
    char text[64];
    std::snprintf(text, sizeof text, "Error m_pDec->GetFrame %08X", uint32_t(result));
    LogError(text);
  }
  if (result == UMC::UMC_OK) {
    // 10. Placement; every range was checked against both buffers above.
    uint8_t* d = dst->buffer;
    const uint8_t* t = temp.data();
    // The two patterns put luma 0x10 and chroma 0x80 in the host's byte order: 0x80108010 is
    // stored as 10 80 10 80, luma first, for 'YUY2', and 0x10801080 is luma second.
    auto black = [&](uint8_t* at, size_t bytes) {
      if (rgb) std::memset(at, 0, bytes);
      else SetMemoryFast(at, yuy2 ? 0x80108010u : 0x10801080u, bytes);
    };
    if ((h == 480 || h == 486) && H < 512) {
      // One line of black, then the picture one line down, up to the nominal height.
      const size_t row = rgb ? row4 : row2;
      // One line of H goes to the black row. With h = 480 and H = 480, 479 picture lines fit and
      // the last is dropped; with H = 486 all 480 fit and 5 black lines follow.
      const size_t lines = std::min<size_t>(size_t(h), size_t(H) - 1);
      black(d, row);
      if (rgb) ccnvt_rgb24_rgba32(d + row, int(row4), t, w * 3, w, int(lines));
      else std::memcpy(d + row, t, lines * row2);
      if (lines + 1 < size_t(H)) black(d + (lines + 1) * row, (size_t(H) - lines - 1) * row);
      dst->data_length = uint32_t(placed);
    } else if (h <= 512) {
      if (rgb) {
        // Skips the first 4 rows, 12 bytes per pixel column at 3 bytes a pixel. A 512-line picture
        // then fills all 508 rows; a shorter one is completed with black.
        const size_t n = std::min<size_t>(508, h > 4 ? size_t(h) - 4 : 0);
        ccnvt_rgb24_rgba32(d, int(row4), t + size_t(w) * 12, w * 3, w, int(n));
        if (n < 508) std::memset(d + n * row4, 0, (508 - n) * row4);
      } else if (H == 480 || H == 486 || H == 496 || H == 508) {
        const size_t from = 3 * row2, avail = size_t(h) * row2 > from ? size_t(h) * row2 - from : 0;
        const size_t n = std::min(placed, avail);
        std::memcpy(d, t + from, n);
        if (n < placed) black(d + n, placed - n);
      } else {
        std::memcpy(d, t, placed);
      }
      dst->data_length = uint32_t(placed);
    } else if (h == 608) {
      // Both forms drop the top 10 rows of 608 and keep 598: 30 bytes per column in RGB, 20 in
      // 4:2:2. If H is not 598, the 4:2:2 picture is copied whole.
      if (rgb) ccnvt_rgb24_rgba32(d, int(row4), t + size_t(w) * 30, w * 3, w, 598);
      else std::memcpy(d, t + (H == 598 ? size_t(w) * 20 : 0), placed);
      dst->data_length = uint32_t(placed);
    } else if (kit_format == UMC::V210) {
      dst->data_length = uint32_t(v210_pitch * size_t(h));
    } else {
      dst->data_length = uint32_t(placed);
      // When the buffer has room, 8 more rows (16 bytes per column at 2 bytes a pixel) are
      // blackened below the picture. They are not counted in data_length.
      if (!rgb && h >= 1080 && placed + size_t(w) * 16 <= dst->buffer_size) black(d + placed, size_t(w) * 16);
    }
    temp.clear();
  }
  // 11. Every frame handed to the decoder counts, also one it holds back for reordering: otherwise the
  // frame after a held one would look like a gap.
  if (has_data) last_frame_ = src->header.frame_number;
  // 12.
  ReadUserData(picture_type);
  // 13.
  if (result != UMC::UMC_ERR_NOT_ENOUGH_DATA) {
    // A failed picture uses up its caption too, or every later caption would sit one picture late.
    // When the decoder merely wants more data, the queue is left alone.
    if (result == UMC::UMC_OK) AttachCaption(dst);
    else delete static_cast<CaptionRecord*>(d_ListRemoveTail(captions_));
    dst->flags = (dst->flags | 0x10020000u) & ~0x20010000u;
  }
  // 14. The host format.
  if (result == UMC::UMC_OK && v210_after) {
    // The repacked rows are longer than the 8-bit ones, so writing them in place would overwrite
    // rows not yet read; the conversion reads from a copy.
    std::vector<uint8_t> copy(dst->buffer, dst->buffer + rows * row2);
    cycbcr_uyvy_to_012v(dst->buffer, copy.data(), w, int(rows), int(v210_pitch), int(row2));
    dst->data_length = uint32_t(v210_pitch * rows);
  }
  // 15.
  if (result != UMC::UMC_OK) {
    // Without input, failure tells the caller that no further picture came out. With input, a
    // missing picture is reported as success with an empty frame.
    if (!has_data) return kCodecFail;
    dst->data_length = 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Compression.

uint32_t CMPGCodecIPP::LongGopTypeAt(uint32_t r) {
  // The argument is the display position within the GOP. The pattern B B I B B P B B P and so on
  // is fixed and assumes a reference every third picture.
  if (r == 2) return 1;
  if (r == 5 || r == 8 || r == 11 || r == 14) return 2;
  return 3;
}

void CMPGCodecIPP::SetFrameDisplayOffset(DFRAME* f, uint32_t n, uint32_t m) {
  f->flags &= ~MV_FRAME_DISPLAY_OFFSET;
  if (m <= 1) {
    f->reorder_delay = 0;
    return;
  }
  const uint32_t type = f->flags & MV_FRAME_PICTURE_MASK;
  if (type == MV_FRAME_PICTURE_I || type == MV_FRAME_PICTURE_P) {
    f->reorder_delay = 1;
  } else if (type == MV_FRAME_PICTURE_B) {
    const uint32_t r = n % m;
    // With m = 3 the remainders 0, 1 and 2 give delays 0, 1 and -2. The casts turn the unsigned 1
    // - 3 into the byte 254 and then into -2.
    f->reorder_delay = r == 0 ? 0 : r >= m - 1 ? int64_t(int8_t(uint8_t(1 - m))) : 1;
  } else {
    f->reorder_delay = 0;
    return;
  }
  f->flags |= MV_FRAME_DISPLAY_OFFSET;
}

size_t CMPGCodecIPP::HostPictureBytes(const DFRAME* frame) const {
  const size_t w = size_t(width_), h = size_t(std::abs(height_));
  const size_t need = colour_space_ == kYuv2  ? w * 2 * h
                      : colour_space_ == kV210 ? size_t(PixconvV210Pitch(int(w))) * h
                                               : w * 4 * h;
  // Zero tells callers to refuse the frame. Both the stated length and the real capacity must
  // cover the whole picture, so the conversion cannot read past the buffer.
  if (!frame->buffer || std::min(frame->data_length, frame->buffer_size) < need) return 0;
  return need;
}

uint32_t CMPGCodecIPP::SetUpEncoder(const DFRAME* src, bool long_gop) {
  if (!encoder_) encoder_ = std::make_unique<UMC::MPEG2VideoEncoder>();
  MpgIppEncoderParams& p = enc_params_;
  const bool four22 = (flags_ & k422) != 0;
  p.color_format = four22 ? UMC::YUV422 : UMC::YUV420;
  if (long_gop) {
    p.width = p.display_width = width_;
    p.height = p.display_height = height_;
    // Long GOP uses a fixed rate by chroma format; bit_rate_ plays no part here.
    p.bit_rate = four22 ? 50000000u : 35000000u;
  } else {
    // Coded size is rounded up to multiples of 8 across and 16 down, so 1080 lines become 1088,
    // while the display size keeps the true one. ConvertSource fills the added rows.
    p.width = (width_ + 7) & ~7;
    p.height = (height_ + 15) & ~15;
    p.display_width = width_;
    p.display_height = height_;
    // CBR asks the encoder for four fifths of the nominal rate: 50 Mbit/s becomes 40.
    p.bit_rate = uint32_t(0.8 * double(bit_rate_));
  }
  p.aspect_x = 16;
  p.aspect_y = 9;
  p.duration = 0;
  p.stream_type = UMC::MPEG2_VIDEO;
  p.frame_rate = EncoderRate(rate_numerator_, rate_denominator_, long_gop);
  if (!long_gop) frame_duration_ = p.frame_rate > 0 ? 1.0 / p.frame_rate : 0.0;
  p.field_pictures = 0;
  if (long_gop) {
    if (flags_ & kProgressive) {
      p.interlace_type = 0;
    } else {
      p.interlace_type = width_ >= 1080 ? 2 : height_ > 512 ? 3 : 2;
      p.field_pictures = field_based_encode_ != 0 ? 1 : 0;
    }
  } else {
    p.interlace_type = (flags_ & kInterlaced) ? 2 : (flags_ & 0x4000000u) ? 3 : 0;
  }
  p.profile = profile_;
  p.level = level_;
  p.gop_length = gop_length_;
  p.ip_distance = ip_distance_;
  if (!long_gop && gop_length_ == 1) p.ip_distance = 1;
  p.vbv_size_code = vbv_size_code_;
  p.control = long_gop ? 0 : 4;
  const DFRAME_COLOUR& c = src->header.colour;
  // A colour value counts only if its flag is set and it is not 0xFFFFFFFF; otherwise 0 is passed
  // on. For the transfer function the HDR value is the second choice.
  auto valid = [&](uint32_t bit, uint32_t v) { return (c.flags & bit) && v != 0xFFFFFFFFu; };
  p.colour_primaries = valid(MV_COLOUR_PRIMARIES, c.primaries) ? c.primaries : 0;
  p.transfer_characteristics = valid(MV_COLOUR_TRANSFER, c.transfer)           ? c.transfer
                               : valid(MV_COLOUR_HDR_TRANSFER, c.hdr_transfer) ? c.hdr_transfer
                                                                               : 0;
  p.matrix_coefficients = valid(MV_COLOUR_MATRIX, c.matrix) ? c.matrix : 0;
  const UMC::Status s = encoder_->Init(p);
  if (s != UMC::UMC_OK) return uint32_t(s);
  // Display positions of a long-GOP run are counted from here, so a set-up in mid-stream starts
  // again at position 0 while frame_counter_ keeps running.
  run_start_ = frame_counter_;
  if (long_gop) {
    output_counter_ = 0;
    // A new run drains again at its own end.
    drain_pending_ = 1;
    drain_known_ = 0;
  } else {
    uint32_t num = 0, den = 1;
    UMC::MPEG2VideoEncoder::RateFraction(p.frame_rate, &num, &den);
    const bool drop = timecode_mode_ == 4 || timecode_mode_ == 32;
    mvtc::TimecodeParts t{};
    // The stream's time code starts from that of the first frame. If the frame number cannot be
    // converted, no time code is set and encoding goes on.
    if (mvtc::TimecodeFields(src->header.timecode_frame, num, den, drop, &t)) {
      UMC::Mpeg2TimeCode tc;
      tc.hours = uint8_t(t.hours);
      tc.minutes = uint8_t(t.minutes);
      tc.seconds = uint8_t(t.seconds);
      tc.frames = uint8_t(t.frames);
      tc.drop_frame = drop;
      const UMC::Status r = encoder_->SetTimeCode(tc);
      if (r != UMC::UMC_OK) return uint32_t(r);
    }
  }
  // Set last, so that an early return above leaves the encoder to be set up again at the next
  // frame.
  initialised_ = true;
  return 0;
}

namespace {

// A host picture's conversion into the encoder's planes, in bands of 16 lines (an even count: the 4:2:0
// line pairs stay whole) that the encoder may run side by side.
struct SourceConversion {
  const uint8_t* source;
  uint32_t host;  // colour space
  int w, h;
  bool four22;
  UMC::VideoData* picture;
  // Bands may run at the same time and each can only raise this flag. ConvertSource reads it once
  // RunBands has returned.
  std::atomic<bool> failed{false};
};

constexpr int kBandLines = 16;

void ConvertBand(void* context, int32_t band) {
  auto* c = static_cast<SourceConversion*>(context);
  const int first = band * kBandLines, lines = std::min(kBandLines, c->h - first);
  if (lines <= 0) return;
  const int chromaFirst = c->four22 ? first : first / 2;
  const UMC::VideoData& p = *c->picture;
  const PixconvPlanes to{{p.plane[0] + size_t(first) * p.pitch[0], p.plane[1] + size_t(chromaFirst) * p.pitch[1],
                          p.plane[2] + size_t(chromaFirst) * p.pitch[2]},
                         {p.pitch[0], p.pitch[1], p.pitch[2]}};
  const PixconvChroma chroma = c->four22 ? PixconvChroma::k422 : PixconvChroma::k420;
  const int w = c->w;
  int r;
  if (c->host == kYuv2) {
    r = cycbcr_uyvy_to_planar(to, chroma, c->source + size_t(first) * w * 2, w, lines, w * 2);
  } else if (c->host == kV210) {
    const int pitch = int(PixconvV210Pitch(w));
    r = cycbcr_012v_to_planar(to, chroma, c->source + size_t(first) * pitch, w, lines, pitch);
  } else {
    // The matrix is chosen from the height of the whole picture, not of the band; otherwise bands
    // of one picture could be converted with different matrices.
    r = cycbcr_RGB32_to_planar(to, chroma, c->source + size_t(first) * w * 4, w, lines, w * 4,
                               GetMatrixBySize(w, c->h, 0));
  }
  if (r != 0) c->failed.store(true, std::memory_order_relaxed);
}

}  // namespace

bool CMPGCodecIPP::ConvertSource(const DFRAME* frame) {
  const size_t bytes = HostPictureBytes(frame);
  if (!bytes || !encoder_->AllocPicture(&input_)) return false;
  const int w = width_, h = std::abs(height_);
  const bool four22 = input_.color_format == UMC::YUV422;
  SourceConversion conversion;
  conversion.source = frame->buffer;
  conversion.host = colour_space_;
  conversion.w = w;
  conversion.h = h;
  conversion.four22 = four22;
  conversion.picture = &input_;
  encoder_->RunBands(ConvertBand, &conversion, (h + kBandLines - 1) / kBandLines);
  if (conversion.failed.load()) return false;
  // Only the source's rows are read: the encoder's rows below them repeat the last one.
  const int rows = enc_params_.height, crow = four22 ? h : h / 2, crows = four22 ? rows : rows / 2;
  for (int y = h; y < rows; ++y)
    std::memcpy(input_.plane[0] + size_t(y) * input_.pitch[0], input_.plane[0] + size_t(h - 1) * input_.pitch[0],
                size_t(input_.pitch[0]));
  for (int c = 1; c < 3; ++c)
    for (int y = crow; y < crows; ++y)
      std::memcpy(input_.plane[c] + size_t(y) * input_.pitch[c], input_.plane[c] + size_t(crow - 1) * input_.pitch[c],
                  size_t(input_.pitch[c]));
  return true;
}

int32_t CMPGCodecIPP::Deliver(DFRAME* dst, bool with_input, uint32_t type, double time, bool long_gop) {
  UMC::MediaData out;
  out.buffer = dst->buffer;
  out.buffer_size = dst->buffer ? dst->buffer_size : 0;
  UMC::VideoData in = input_;
  in.height = enc_params_.height;
  in.picture_structure = UMC::PictureStructureOf(enc_params_.interlace_type);
  in.picture_type = int32_t(type);
  in.time = time;
  vsyncGetCurMs();
  const UMC::Status r = encoder_->GetFrame(with_input ? &in : nullptr, &out);
  vsyncGetCurMs();
  // The encoder has kept the picture and has no output yet. Both encode paths accept this status
  // as success with an empty frame.
  if (r == UMC::UMC_ERR_NOT_ENOUGH_DATA) {
    dst->data_length = 0;
    dst->flags = (dst->flags & 0xF0000000u) | MV_FRAME_PICTURE_B;
    return r;
  }
  if (r != UMC::UMC_OK) {
    dst->data_length = 0;
    char text[64];
    std::snprintf(text, sizeof text, "Error m_pEnc->GetFrame %08X", uint32_t(r));
    LogError(text);
    return r;
  }
  dst->data_length = uint32_t(out.data_size);
  // The encoder's own account of the type is used, since output may belong to an earlier picture
  // than the one just passed in.
  const int32_t t = encoder_->picture_type();
  dst->flags = (dst->flags & ~0xF0000000u) | TypeBit(uint32_t(t == 2 || t == 3 ? t : 1));
  if (long_gop && t == 1) closed_gop_ = 1;
  // Relies on output_counter_ still being the position of this output; callers raise it after
  // Deliver returns.
  SetFrameDisplayOffset(dst, output_counter_, ip_distance_);
  return r;
}

uint32_t CMPGCodecIPP::EncodeCBRMPEG(DFRAME* src, DFRAME* dst) {
  if (!initialised_) {
    const uint32_t s = SetUpEncoder(src, false);
    if (s != 0) return s;
  }
  uint32_t result = 0;
  const bool has_data = src->buffer && src->data_length > 0;
  dst->data_length = 0;
  try {
    if (has_data && !ConvertSource(src)) {
      LogError("source frame too small for the picture");
      result = kCodecFail;
    } else {
      const int32_t r = Deliver(dst, has_data, 0, double(src->header.frame_number), false);
      if (r != UMC::UMC_OK && r != UMC::UMC_ERR_NOT_ENOUGH_DATA) result = kCodecFail;
    }
  } catch (...) {
    LogError("exception-CMPGCodecIPP::EncodeCBRMPEG()");
    result = kCodecFail;
  }
  // Only calls that produced bytes count as output, so pictures held back in the encoder do not
  // shift the display offsets.
  if (dst->data_length > 0) ++output_counter_;
  ++frame_counter_;
  return result;
}

void CMPGCodecIPP::ReleaseHeld(int i) {
  // The frame is kept for a later picture (the heap's allocation of a whole picture each time costs more
  // than the copy).
  if (b_frame_[i]) {
    DFRAME** spare = !spare_[0] ? &spare_[0] : !spare_[1] ? &spare_[1] : nullptr;
    if (spare) *spare = b_frame_[i];
    else DFrameMemTrace(11, 0, 0, &b_frame_[i], kTag, __LINE__);
  }
  b_frame_[i] = nullptr;
  b_frame_index_[i] = 0xFFFFFFFFu;
}

uint32_t CMPGCodecIPP::HoldSource(const DFRAME* src, const DFRAME* dst, uint32_t index) {
  const int i = !b_frame_[0] ? 0 : !b_frame_[1] ? 1 : -1;
  if (i < 0) return 0;
  const size_t bytes = HostPictureBytes(src);
  DFRAME* copy = nullptr;
  for (DFRAME*& spare : spare_) {
    // Takes the first spare copy that is large enough; the heap is asked only when there is none.
    if (!copy && spare && spare->buffer_size >= bytes) {
      copy = spare;
      spare = nullptr;
    }
  }
  // The codec's own copy of the whole host picture: the host's frame and buffer stay the host's.
  if (!bytes || (!copy && DFrameMemTrace(10, bytes, 8480, &copy, kTag, __LINE__) != 0) || !copy ||
      copy->buffer_size < bytes) {
    if (copy) DFrameMemTrace(11, 0, 0, &copy, kTag, __LINE__);
    LogWarning(i == 0 ? "Unable to copy MPEG buffer1" : "Unable to copy MPEG buffer2");
    return kCodecFail;
  }
  uint8_t* const buffer = copy->buffer;
  const uint32_t capacity = copy->buffer_size;
  // Copying the whole header also overwrites the buffer pointer and capacity, so both were saved
  // above and are put back. Without that the copy would point at the host's memory and later
  // release it.
  std::memcpy(static_cast<void*>(copy), src, sizeof(DFRAME));
  copy->buffer = buffer;
  copy->buffer_size = capacity;
  std::memcpy(buffer, src->buffer, bytes);
  copy->data_length = uint32_t(bytes);
  copy->flags = dst->flags;
  b_frame_[i] = copy;
  b_frame_index_[i] = index;
  return 0;
}

uint32_t CMPGCodecIPP::EncodeXDCAM422MPEG(DFRAME* src, DFRAME* dst) {
  if (!initialised_) {
    const uint32_t s = SetUpEncoder(src, true);
    if (s != 0) return s;
  }
  uint32_t result = 0;
  dst->data_length = 0;
  const bool has_data = src->buffer && src->data_length > 0;
  // At least 1 each, because both are used as divisors below.
  const uint32_t n = std::max(gop_length_, 1u), m = std::max(ip_distance_, 1u);
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t f = frame_counter_ - run_start_;
  const uint32_t frame_index = f;
  // Coding type by display position.
  const uint32_t r = f % n;
  uint32_t type = LongGopTypeAt(r);
  if (r == 0 && has_data) {
    gop_start_ = f;
    closed_gop_ = 0;
  }
  dst->flags |= TypeBit(type);
  if (type == 3) dst->flags2 &= ~MV_FRAME2_END_OF_STREAM;
  // The display index due next.
  const uint32_t k = output_counter_;
  // Turns the output count into the display index to code next. With m = 3, counts 0 to 5 give 2,
  // 0, 1, 5, 3, 4: each reference comes before the two B pictures shown ahead of it. Frames 0 and
  // 1 are therefore held, frame 2 is coded on arrival, and frame 3 brings out frame 0 and takes
  // its slot.
  uint32_t t = k % m == 0 ? k - 1 + m : k - 1;
  // Draining at the end of the stream.
  if (!has_data && drain_pending_) {
    if (!drain_known_) {
      // Fixed at the first empty call, because frame_counter_ keeps rising during the drain while
      // the choice below depends on where the stream ended.
      drain_position_ = f % n;
      drain_known_ = 1;
    }
    const uint32_t p = drain_position_;
    // The stream ended on a complete group of three, so the held frames are the two B pictures
    // that the normal order brings out.
    if (p % 3 == 0) {
      drain_pending_ = 0;
    } else {
      const bool full0 = b_frame_[0] != nullptr, full1 = b_frame_[1] != nullptr;
      const bool both = full0 && full1;
      uint32_t earlier = kNone, later = kNone, only = kNone;
      if (both) {
        earlier = std::min(b_frame_index_[0], b_frame_index_[1]);
        later = std::max(b_frame_index_[0], b_frame_index_[1]);
      } else if (full0 || full1) {
        only = full0 ? b_frame_index_[0] : b_frame_index_[1];
      }
      // Carries the source's end-of-stream bit over to the destination. It is applied when a
      // single held frame is left, so the mark lands on the last picture.
      const uint32_t copy4 = (dst->flags2 & ~MV_FRAME2_END_OF_STREAM) | (src->flags2 & MV_FRAME2_END_OF_STREAM);
      uint32_t chosen = kNone;
      if (p == 1) {
        encoder_->RequestValue(3);
        // One frame past the last reference at the start of a GOP: after 13 frames with a GOP of
        // 12, frames 10 and 12 are held. Frame 10 goes out as B, then 12 closes the stream as I.
        if (both) { dst->flags |= 0x2; type = 3; chosen = earlier; }
        else if (only != kNone) { type = 1; chosen = only; dst->flags2 = copy4; }
      } else if (p == 2) {
        // Two frames past it: after 14 frames, 12 and 13 are held. The later one is coded first,
        // as I, so that 12 can follow as B.
        if (both) { type = 1; chosen = later; dst->flags2 &= ~MV_FRAME2_END_OF_STREAM; }
        else if (only != kNone) { dst->flags |= 0x2; type = 3; chosen = only; dst->flags2 = copy4; }
      } else if (p == 4 || p == 7 || p == 10 || p == 13) {
        encoder_->RequestNoArgument();
        encoder_->RequestValue(3);
        // The same as position 1 but inside the GOP: after 4 frames, 1 and 3 are held; 1 goes out
        // as B and 3 as P.
        if (both) { dst->flags |= 0x2; type = 3; chosen = earlier; }
        else if (only != kNone) { dst->flags |= 0x1; type = 2; chosen = only; dst->flags2 = copy4; }
      } else {
        encoder_->RequestNoArgument();
        encoder_->RequestValue(2);
        // Positions 5, 8, 11 and 14: after 5 frames, 3 and 4 are held. Frame 4 is coded as P first
        // and 3 follows as B.
        if (both) { dst->flags |= 0x1; type = 2; chosen = later; dst->flags2 &= ~MV_FRAME2_END_OF_STREAM; }
        else if (only != kNone) { dst->flags |= 0x2; type = 3; chosen = only; dst->flags2 = copy4; }
      }
      // No frame has arrived, so the direct branch below is ruled out and the chosen index is
      // looked up among the held frames.
      f = kNone;
      if (chosen != kNone) t = chosen;
    }
  }
  if (f != kNone && f == t) {
    try {
      if (has_data && !ConvertSource(src)) {
        LogError("source frame too small for the picture");
        result = kCodecFail;
      } else {
        const int32_t rr = Deliver(dst, has_data, type, double(f), true);
        if (rr != UMC::UMC_OK && rr != UMC::UMC_ERR_NOT_ENOUGH_DATA) result = kCodecFail;
      }
    } catch (...) {
      LogError("exception-CMPGCodecIPP::EncodeXDCAM422MPEG(conv)");
      result = kCodecFail;
    }
    // Counted even after a failure, so that the coding order moves on with the incoming frames.
    ++output_counter_;
  } else {
    bool delivered = false;
    for (int i = 0; i < 2 && !delivered; ++i) {
      if (b_frame_[i] == nullptr || t != b_frame_index_[i]) continue;
      delivered = true;
      // True for the first two frames of a run: index 0 in slot 0 and index 1 in slot 1. Later
      // indices are larger than any slot number.
      if (b_frame_index_[i] == uint32_t(i)) encoder_->RequestNoArgument();
      try {
        if (!ConvertSource(b_frame_[i])) {
          result = kCodecFail;
        } else {
          const int32_t rr = Deliver(dst, true, type, double(b_frame_index_[i]), true);
          if (rr != UMC::UMC_OK && rr != UMC::UMC_ERR_NOT_ENOUGH_DATA) result = kCodecFail;
        }
      } catch (...) {
        LogError(i == 0 ? "exception-CMPGCodecIPP::EncodeXDCAM422MPEG(comp)"
                        : "exception-CMPGCodecIPP::EncodeXDCAM422MPEG(conv)");
        if (i == 1) LogWarning("Exception compressing mpeg");
        result = kCodecFail;
      }
      // Must come before HoldSource below, which needs the freed slot for the frame that has just
      // arrived.
      ReleaseHeld(i);
      ++output_counter_;
    }
    if (!delivered && !has_data) {
      // Nothing held is due: the encoder is flushed.
      Deliver(dst, false, type, 0.0, true);
    }
    // Runs after the delivery above. A frame that is not yet due waits under its own display index
    // until the order reaches it.
    if (src != dst && has_data) {
      if (!HostPictureBytes(src)) {
        LogError("source frame too small for the picture");
        result = kCodecFail;
      } else if (HoldSource(src, dst, frame_index) != 0) {
        result = kCodecFail;
      }
    }
  }
  ++frame_counter_;
  return result;
}
