/*
 * Serves as the compression side of an MPEG-2 codec: it settles a stream FOURCC's size, rate and
 * bit rate, then hands each picture to the encode routine for that FOURCC. The constructor seeds
 * the fields from a format table, SetItem adjusts them within the FOURCC's limits, GetPrivateData
 * writes them into a format record, and Convert dispatches. stream_fourcc_ steers nearly all of
 * this and is not constant, since both setting a width and converting a picture can rewrite it.
 * Height should be set before width and rate, because both are worked out from the height already
 * stored.
 */
#include "codecs/mpeg2/mpg_codec.h"

#include <cstdlib>
#include <cstring>

#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "platform/log.h"

using namespace mv::mpeg2;

namespace {

constexpr uint32_t kYuv2 = 0x32767579, kUyvy = 0x59565955;
// FOURCCs of the class beside the engine's (mpg_fourcc.h).
constexpr uint32_t kFccXd60 = 0x78643630, kFccXd5O = 0x7864354F;
// The character order differs between these constants. The 'xd' and 'xdv' ones hold their first
// character in the high byte, so 0x7864764F reads x, d, v, O from the top down. The last character
// is the letter O, not a zero.
constexpr uint32_t kFccXdv0 = 0x78647630, kFccXdvO = 0x7864764F;
// These hold their first character in the low byte, the reverse of the 'xd' constants: 0x6765706D
// is m, p, e, g from the bottom up.
constexpr uint32_t kFccMpeg = 0x6765706D, kFccMMES = 0x53454D4D, kFccMmes = 0x73656D6D, kFccMg02 = 0x3230676D;
// Both orders meet on this line: kFccM701 has its M in the low byte, kFccm701 its m in the high
// byte. They are separate FOURCCs, not one value in two letter cases.
constexpr uint32_t kFccM701 = 0x3130374D, kFccm701 = 0x6D373031, kFccMpgv = 0x7667706D;

using Path = CMPGCodec::Path;
using Format = CMPGCodec::Format;

// Columns are FOURCC, bits per second, starting width, starting height and path. The constructor
// takes only rate and size from a row. Convert picks its routine with the predicates below, so a
// new FOURCC needs a row here and, unless it belongs on the I-frame route, a place in a predicate
// too. The sizes are only starting values: the 4:2:2 long-GOP rows begin at 720x480 and depend on
// SetItem for their HD size.
const Format kFormats[] = {
    {kFccMD10, 50000000, 720, 480, Path::kImxPadded}, {kFccMD40, 40000000, 720, 480, Path::kImxPadded},
    {kFccMD30, 30000000, 720, 480, Path::kImxPadded}, {kFccMx5n, 50000000, 720, 480, Path::kImxWrapped},
    {kFccMx5p, 50000000, 720, 480, Path::kImxWrapped}, {kFccMx4n, 40000000, 720, 480, Path::kImxWrapped},
    {kFccMx4p, 40000000, 720, 480, Path::kImxWrapped}, {kFccMx3n, 30000000, 720, 480, Path::kImxWrapped},
    {kFccMx3p, 30000000, 720, 480, Path::kImxWrapped}, {kFccMg01, 50000000, 720, 480, Path::kImxFree},
    {kFccXd59, 46500000, 720, 480, Path::kLongGop422}, {kFccXd5a, 46500000, 720, 480, Path::kLongGop422},
    {kFccXd5b, 46500000, 720, 480, Path::kLongGop422}, {kFccXd5c, 46500000, 720, 480, Path::kLongGop422},
    {kFccXd5d, 46500000, 720, 480, Path::kLongGop422}, {kFccXd5e, 46500000, 720, 480, Path::kLongGop422},
    {kFccXd5f, 46500000, 720, 480, Path::kLongGop422}, {kFccXd60, 100000000, 720, 480, Path::kLongGop422},
    {kFccXd5O, 100000000, 720, 480, Path::kLongGop422}, {kFccXdv9, 35000000, 1920, 1080, Path::kLongGop420},
    {kFccXdva, 35000000, 1920, 1080, Path::kLongGop420}, {kFccXdvb, 35000000, 1920, 1080, Path::kLongGop420},
    {kFccXdvc, 35000000, 1920, 1080, Path::kLongGop420}, {kFccXdvd, 35000000, 1920, 1080, Path::kLongGop420},
    {kFccXdve, 35000000, 1920, 1080, Path::kLongGop420}, {kFccXdvf, 35000000, 1920, 1080, Path::kLongGop420},
    {kFccXdv0, 35000000, 1920, 1080, Path::kIFrame},      {kFccXdvO, 35000000, 1920, 1080, Path::kIFrame},
    {0x78647631, 50000000, 720, 480, Path::kIFrame},       {0x78647632, 50000000, 720, 480, Path::kIFrame},
    {0x78647633, 50000000, 720, 480, Path::kIFrame},       {0x78647634, 50000000, 720, 480, Path::kIFrame},
    {0x78647635, 50000000, 720, 480, Path::kIFrame},       {0x78647636, 50000000, 720, 480, Path::kIFrame},
    {0x78647637, 50000000, 720, 480, Path::kIFrame},       {0x78647638, 50000000, 720, 480, Path::kIFrame},
    {0x68647631, 50000000, 720, 480, Path::kIFrame},       {0x68647632, 50000000, 720, 480, Path::kIFrame},
    {0x68647633, 50000000, 720, 480, Path::kIFrame},       {0x68647634, 50000000, 720, 480, Path::kIFrame},
    {0x68647635, 50000000, 720, 480, Path::kIFrame},       {0x68647636, 50000000, 720, 480, Path::kIFrame},
    {0x68647637, 50000000, 720, 480, Path::kIFrame},       {0x68647638, 50000000, 720, 480, Path::kIFrame},
    {0x68647639, 50000000, 720, 480, Path::kIFrame},       {0x68647661, 50000000, 720, 480, Path::kIFrame},
    {kFccMpeg, 50000000, 720, 480, Path::kIFrame},         {kFccMpg2, 50000000, 720, 480, Path::kIFrame},
    {kFccMMES, 50000000, 720, 480, Path::kIFrame},         {kFccMmes, 50000000, 720, 480, Path::kIFrame},
    {kFccMg02, 50000000, 720, 480, Path::kIFrame},         {kFccAVmp, 50000000, 720, 480, Path::kIFrame},
    {kFccM701, 80000000, 720, 480, Path::kIFrame},         {kFccm701, 80000000, 720, 480, Path::kIFrame},
    {kFccMpgv, 80000000, 720, 480, Path::kIFrame},         {kFccMgc1, 25000000, 1440, 1080, Path::kNone},
    {kFccMgc2, 25000000, 1440, 1080, Path::kNone},         {kFccMc25, 25000000, 1440, 1080, Path::kNone},
    {kFccMv25, 25000000, 1440, 1080, Path::kNone},         {kFccMc35, 35000000, 1440, 1080, Path::kNone},
    {kFccMv35, 35000000, 1440, 1080, Path::kNone},         {kFccMc17, 16000000, 1440, 1080, Path::kNone},
    {kFccMv17, 16000000, 1440, 1080, Path::kNone},
};

// IMX whose height and frame rate stay adjustable: SetItem picks between the 525-line and 625-line
// heights and derives the rate from them.
bool IsPadded(uint32_t f) { return f == kFccMD10 || f == kFccMD30 || f == kFccMD40; }
// The wrapped kinds have one fixed height each, 512 here and 608 for the PAL group, whatever
// height the caller asks for.
bool IsWrappedNtsc(uint32_t f) { return f == kFccMx3n || f == kFccMx4n || f == kFccMx5n; }
bool IsWrappedPal(uint32_t f) { return f == kFccMx3p || f == kFccMx4p || f == kFccMx5p; }
bool IsHd1440(uint32_t f) {
  return f == kFccMgc1 || f == kFccMgc2 || f == kFccMc25 || f == kFccMv25 || f == kFccMc35 || f == kFccMv35 ||
         f == kFccMc17 || f == kFccMv17;
}
// Includes the double-rate pair kFccXd60 and kFccXd5O, which Convert replaces with single-rate
// FOURCCs that are also in this set, so the test gives the same answer before and after.
bool IsHd422(uint32_t f) {
  return f == kFccXd59 || f == kFccXd5a || f == kFccXd5b || f == kFccXd5c || f == kFccXd5d || f == kFccXd5e ||
         f == kFccXd5f || f == kFccXd60 || f == kFccXd5O;
}
bool IsHd420(uint32_t f) {
  return f == kFccXdv9 || f == kFccXdva || f == kFccXdvb || f == kFccXdvc || f == kFccXdvd || f == kFccXdve ||
         f == kFccXdvf;
}
// Members get the long 252-byte header with a media type in GetPrivateData, and they are the only
// FOURCCs whose width SetItem takes from the caller.
bool HasMediaType(uint32_t f) { return f == kFccM701 || f == kFccMpeg || f == kFccm701; }

// Rate that SetItem item 7 installs in place of the caller's value. FOURCCs without a case of
// their own, among them the 50 Mbps IMX ones, get 50 Mbps.
uint32_t PresetBitRate(uint32_t f) {
  switch (f) {
    case kFccMD40: case kFccMx4n: case kFccMx4p: return 40000000;
    case kFccMD30: case kFccMx3n: case kFccMx3p: return 30000000;
    case kFccXd59: case kFccXd5a: case kFccXd5b: case kFccXd5c: case kFccXd5d: case kFccXd5e: case kFccXd5f:
      return 46500000;
    case kFccMgc1: case kFccMgc2: case kFccMc25: case kFccMv25: return 25000000;
    case kFccMc35: case kFccMv35: return 35000000;
    case kFccMc17: case kFccMv17: return 16000000;
    default: return 50000000;
  }
}

// The three listings of the registration function.
const CodecListEntry kImxPaddedList[] = {
    {kFccMD10, "XDCAM(IMX) 50Mbps", "Sony XDCAM IMX - 50 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021, 0},
    {kFccMD40, "XDCAM(IMX) 40Mbps", "Sony XDCAM IMX - 40 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021, 0},
    {kFccMD30, "XDCAM(IMX) 30Mbps", "Sony XDCAM IMX - 30 Mbs MPEG2 4:2:2 I-Frame Only format", 0x10000021, 0},
};
const CodecListEntry kHdList[] = {
    {kFccMgc1, "Sony XDCAM(MPEG CBR HD Interlaced)", "XDCAM MPEG2 CBR HD 4:2:0 Interlaced format", 0x10000021, 0},
    {kFccMgc2, "Sony XDCAM(MPEG CBR HD Progressive)", "XDCAM MPEG2 CBR HD 4:2:0 Progressive format", 0x10000021, 0},
    {kFccMc25, "Sony XDCAM(MPEG VBR HD 25Mbps Interlaced)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Interlaced format",
     0x10000021, 0},
    {kFccMv25, "Sony XDCAM(MPEG VBR HD 25Mbps Progressive)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Progressive format",
     0x10000021, 0},
};
const CodecListEntry kImxList[] = {
    {kFccMx5n, "NTSC MPEG IMX 50 Mb/s", "NTSC MPEG IMX 50 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMx4n, "NTSC MPEG IMX 40 Mb/s", "NTSC MPEG IMX 40 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMx3n, "NTSC MPEG IMX 30 Mb/s", "NTSC MPEG IMX 30 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMx5p, "PAL MPEG IMX 50 Mb/s", "PAL MPEG IMX 50 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMx4p, "PAL MPEG IMX 40 Mb/s", "PAL MPEG IMX 40 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMx3p, "PAL MPEG IMX 30 Mb/s", "PAL MPEG IMX 30 Mb/s for FinalCut Pro", 0x10000023, 0},
    {kFccMg01, "MPEG2 4:2:2 IFrame ", "MPEG2 4:2:2 I-Frame Only format", 0x10000023, 0},
};

// Copies bytes instead of storing through a cast pointer because some fields are not aligned to
// their size, such as the 64-bit value at offset 1116. T decides how many bytes are written, so
// callers name it where a literal would deduce another width.
template <typename T>
void Put(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

// The first three fields go out as integers in the machine's byte order and the last eight bytes
// verbatim, which is the memory layout of a Windows GUID.
void PutGuid(uint8_t* record, size_t offset, uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]) {
  Put(record, offset, d1);
  Put(record, offset + 4, d2);
  Put(record, offset + 6, d3);
  std::memcpy(record + offset + 8, d4, 8);
}

}  // namespace

// Linear search; the result points into the static table, so it stays valid and the caller must
// not free it. Null means the FOURCC is unknown.
const CMPGCodec::Format* CMPGCodec::FindFormat(uint32_t fourcc) {
  for (const Format& f : kFormats) {
    if (f.fourcc == fourcc) return &f;
  }
  return nullptr;
}

// Bytes in one fixed-size IMX frame, or 0 for a FOURCC that has none. The wrapped sizes ignore
// height and are whole multiples of 512, for instance 208896 = 408 * 512.
uint32_t CMPGCodec::ImxFrameSize(uint32_t fourcc, int32_t height) {
  switch (fourcc) {
    case kFccMx3n: return 125440;
    case kFccMx3p: return 150528;
    case kFccMx4n: case kFccMx4p: return 166912;
    case kFccMx5n: return 208896;
    case kFccMx5p: return 250368;
    // Heights below 526 count as 29.97 Hz, the rest as 25 Hz, and the size is one frame's share of
    // the bit rate, rounded down. At 50 Mbps that is 6250000 bytes a second: times 1001 / 30000
    // gives 208541, divided by 25 gives 250000. The 30 and 40 Mbps cases follow the same sum.
    case kFccMD10: return height < 526 ? 208541 : 250000;
    case kFccMD30: return height < 526 ? 125125 : 150000;
    case kFccMD40: return height < 526 ? 166833 : 200000;
    default: return 0;
  }
}

// status must not be null. It is set to 0 first and becomes kCodecFail only when the FOURCC has no
// table row; the object then still exists with the 720x480, 30000/1001 defaults, so the caller has
// to check status.
CMPGCodec::CMPGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = 0;
  width_ = 720;
  height_ = 480;
  rate_numerator_ = 30000;
  rate_denominator_ = 1001;
  audio_rate_ = 48000;
  audio_bits_ = 16;
  stream_fourcc_ = fourcc;
  const Format* f = FindFormat(fourcc);
  if (!f) {
    *status = kCodecFail;
    return;
  }
  bit_rate_ = f->bitRate;
  width_ = f->width;
  height_ = f->height;
}

CMPGCodec::~CMPGCodec() {
  // Destructors are noexcept by default, so an exception leaving this one would end the process;
  // it is swallowed instead.
  try {
    DestroyEncoder();
  } catch (...) {
  }
}

// Returns the encode state to its starting point and can be called repeatedly, as the pointer is
// nulled after release. It takes no lock itself; Close holds lock_ around the call. Held pictures
// and counters go together with the encoder, so nothing from one run carries into the next.
void CMPGCodec::DestroyEncoder() {
  if (encoder_) DestroyMpgEncoder(encoder_);
  encoder_ = nullptr;
  encoder_ready_ = 0;
  held_.clear();
  spare_bytes_.clear();
  arrivals_ = 0;
  coded_count_ = 0;
  gop_start_index_ = 0;
  last_anchor_gop_ = -1;
  reinit_pending_ = drained_ = false;
}

// The base class is opened even when decompression is asked for, and only then is the request
// refused. No encoder is created here.
uint32_t CMPGCodec::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  if (compress == 0) return kCodecFail;
  if (base != 0) return base;
  const uint32_t f = stream_fourcc_;
  // Prints the FOURCC from the low byte up, so kFccM701 appears as M701 while the constants stored
  // the other way round, such as kFccXd60, appear reversed as 06dx.
  ErrOut("\nCodec:%c%c%c%c-%c-MPEG2 ", static_cast<char>(f), static_cast<char>(f >> 8), static_cast<char>(f >> 16),
         static_cast<char>(f >> 24), 'C');
  return 0;
}

uint32_t CMPGCodec::Close() {
  CCodec::Close();
  // Taken after the base class has closed, so it covers only the encoder teardown.
  KQLock lock(&lock_);
  DestroyEncoder();
  return 0;
}

// Either accepted FOURCC is stored and reported as 'yuv2', so callers should use the returned
// value, not the one they passed. A refusal returns 0 and also clears an earlier choice.
uint32_t CMPGCodec::SetColorSpace(uint32_t fourcc) {
  if (fourcc == kYuv2 || fourcc == kUyvy) {
    colour_space_ = kYuv2;
    return kYuv2;
  }
  colour_space_ = 0;
  return 0;
}

uint64_t CMPGCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return static_cast<uint64_t>(static_cast<int64_t>(height_));
    case 3: return static_cast<uint64_t>(static_cast<int64_t>(width_));
    case 4: return 24;
    // Reported in kilobits, so 46500000 reads back as 46500, whereas SetItem item 7 returns bits
    // per second.
    case 7: return bit_rate_ / 1000;
    case 10: return 48000;
    case 11: return 16;
    // All bits set is also the answer for an unknown item, so a decompressing object looks as if
    // it lacks this one.
    case 39: return decompress_ ? ~uint64_t{0} : 1;
    default: return ~uint64_t{0};
  }
}

// Returns the value actually in force, which may differ from the one requested, or kCodecFail. f
// is read once at entry, so a FOURCC change made by the width case affects later calls only.
uint32_t CMPGCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t f = stream_fourcc_;
  const auto v = static_cast<int32_t>(value);
  switch (item) {
    case 0: {
      // Items 0 and 1 are the two halves of the frame rate. For padded IMX each also resets the
      // other half from the height, so 480 lines gives 30000 over 1001 and 576 lines gives 25 over
      // 1, provided the height was set beforehand.
      rate_denominator_ = static_cast<uint32_t>(value);
      if (IsPadded(f)) {
        if (height_ == 576 || height_ == 608) {
          rate_numerator_ = 25;
        } else if (height_ == 480 || height_ == 486 || height_ == 508 || height_ == 512) {
          rate_numerator_ = 30000;  // the 29.97 Hz rate that item 1 pairs with denominator 1001
        } else {
          rate_numerator_ = static_cast<uint32_t>(value);
        }
      }
      return static_cast<uint32_t>(value);
    }
    case 1: {
      rate_numerator_ = static_cast<uint32_t>(value);
      if (IsPadded(f)) {
        if (height_ == 480 || height_ == 486 || height_ == 508 || height_ == 512) rate_denominator_ = 1001;
        if (height_ == 576 || height_ == 608) rate_denominator_ = 1;
      }
      return static_cast<uint32_t>(value);
    }
    case 2: {
      int32_t h = height_;
      const int32_t cur = height_;
      if (IsWrappedNtsc(f)) {
        h = 512;
      } else if (IsWrappedPal(f)) {
        h = 608;
      } else if (IsHd1440(f)) {
        h = 1080;
      } else if (IsPadded(f)) {
        if (v == 480 || v == 486 || v == 508 || v == 512 || v == 576 || v == 608) {
          h = v;
        } else if (v > cur) {
          // An unlisted height is read as a step from the current one. Going up from 512, 513
          // selects 608; from 608, 609 wraps round to 512. Values that stay at or below 512 are
          // refused.
          if (v <= 512) return kCodecFail;
          h = v <= 608 ? 608 : 512;
        } else {
          // Stepping down mirrors this: from 608, 607 selects 512, and from 512, 511 wraps round
          // to 608.
          if (v > 608) return kCodecFail;
          h = v < 512 ? 608 : 512;
        }
      } else if (v == 480 || v == 486 || v == 512) {
        h = 512;
      } else if (v == 576 || v == 608) {
        h = 608;
      } else if (v == 720 || v == 740 || v == 1080 || v == 1088) {
        h = v;
      } else if (v > cur) {
        // Rounds up to the next supported height and wraps to 512 beyond 1088. From 720, a request
        // for 721 gives 740.
        h = v <= 512 ? 512 : v <= 608 ? 608 : v <= 720 ? 720 : v <= 740 ? 740 : v <= 1088 ? 1088 : 512;
      } else {
        // Rounds down to the next lower height and wraps to 1088 below 512. From 720, 719 gives
        // 608; from 1088, 1087 gives 740, because 1080 is reached only by asking for it exactly.
        h = v < 512 ? 1088 : v < 608 ? 512 : v < 720 ? 608 : v < 740 ? 720 : v < 1088 ? 740 : 1088;
      }
      height_ = h;
      return static_cast<uint32_t>(h);
    }
    case 3: {
      if (IsPadded(f) || IsWrappedNtsc(f) || IsWrappedPal(f)) {
        width_ = 720;
      } else if (IsHd1440(f)) {
        width_ = 1440;
      } else if (IsHd422(f)) {
        // At SD heights the stream turns into padded 50 Mbps IMX, and from then on SetItem and
        // Convert treat it as such. These FOURCCs start at 480 lines, so setting the width before
        // an HD height triggers the switch, and nothing here reverses it.
        if (height_ <= 608) {
          stream_fourcc_ = kFccMD10;
          width_ = 720;
        } else {
          width_ = (f == kFccXd59 || f == kFccXd5a) ? 1280 : 1920;
        }
      } else if (IsHd420(f)) {
        width_ = height_ == 720 ? 1280 : 1920;
      } else if (HasMediaType(f)) {
        if (v == width_) return static_cast<uint32_t>(v);
        // A 1280 width cannot go with 1080 or 1088 lines, so it is widened to 1920; other widths
        // are taken unchanged.
        width_ = (v == 1280 && (height_ == 1080 || height_ == 1088)) ? 1920 : v;
      } else if (f == kFccMg01) {
        return static_cast<uint32_t>(width_);
      } else {
        return kCodecFail;
      }
      return static_cast<uint32_t>(width_);
    }
    case 4:
      bit_count_ = 24;
      return 24;
    case 6:
      quality_ = 0xFFFFFFFFu;
      return kCodecFail;
    case 7:
      // The caller's rate is ignored for the other FOURCCs, and this one keeps the rate it already
      // has.
      if (f == kFccMpeg) return kCodecFail;
      bit_rate_ = PresetBitRate(f);
      return bit_rate_;
    case 8:
      item8_value_ = static_cast<uint32_t>(value);
      return item8_value_;
    case 10:
      audio_rate_ = 48000;
      return 48000;
    case 11:
      audio_bits_ = 16;
      return 16;
    case 21:
      item21_value_ = static_cast<uint32_t>(value);
      return item21_value_;
    default:
      return kCodecFail;
  }
}

// With null data it only reports the record size and returns 0x1000000. Otherwise it fills the
// record without consulting size, so the buffer must reach at least 1400 bytes, the end of the
// field at offset 1396. Bytes that are not written keep the caller's contents.
uint32_t CMPGCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x1000000;
  }
  auto* r = static_cast<uint8_t*>(data);
  const uint32_t f = stream_fourcc_;
  const int32_t h = std::abs(height_);
  const uint32_t bits = bit_count_;
  // Bytes per line, rounded up to a multiple of 8. At 24 bits, 720 pixels give 17280 bits and
  // exactly 2160 bytes; 722 pixels need 2166 and get 2168.
  uint32_t line = (bits * static_cast<uint32_t>(width_) + 63) / 64 * 8;
  if (line == 0) line = (bits * static_cast<uint32_t>(width_) + 7) / 8;
  const uint32_t lines = static_cast<uint32_t>(h);
  Put<uint32_t>(r, 0, HasMediaType(f) ? 252 : 40);
  Put<int32_t>(r, 4, width_);
  Put<int32_t>(r, 8, h);
  Put<uint16_t>(r, 14, static_cast<uint16_t>(bits));
  Put<uint32_t>(r, 16, f);
  Put<uint32_t>(r, 20, lines * line);
  Put<uint32_t>(r, 1084, static_cast<uint32_t>(rate_denominator_));
  Put<uint32_t>(r, 1088, rate_numerator_);
  Put<uint32_t>(r, 1096, 0);
  // Picture size plus a quarter more lines: 480 lines of 2160 bytes are counted as 600 lines,
  // 1296000 bytes.
  Put<uint32_t>(r, 1104, (lines + lines / 4) * line);
  Put<uint64_t>(r, 1116, 0);
  Put<uint32_t>(r, 1124, static_cast<uint32_t>(width_));
  Put<int32_t>(r, 1128, h);
  r[1140] = 0;
  Put<uint32_t>(r, 1396, line);
  if (HasMediaType(f)) {
    // A DirectShow media type of MPEG-2 video: major type, subtype, format type and the format block.
    std::memset(r + 40, 0, 216);
    // The clearing above spans offsets 40 to 255 and all writes of this block stay inside it, so
    // skipped fields read as zero. The values are constants: the 1280 and 720 below do not follow
    // width_ and height_, which are stored at offsets 4 and 8.
    Put<uint32_t>(r, 40, 44);
    PutGuid(r, 44, 0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    PutGuid(r, 60, 0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA});
    PutGuid(r, 88, 0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA});
    Put<uint32_t>(r, 104, 0);
    Put<uint64_t>(r, 108, 136);
    Put<uint64_t>(r, 156, 23667);
    Put<uint32_t>(r, 188, 40);
    Put<uint32_t>(r, 192, 1280);
    Put<uint32_t>(r, 196, 720);
    Put<uint16_t>(r, 200, 1);
    Put<uint16_t>(r, 202, 24);
    Put<uint32_t>(r, 204, kFccM701);
    Put<uint64_t>(r, 208, 167424);
    Put<uint32_t>(r, 236, 6);
    Put<uint64_t>(r, 240, 4);
    Put<uint64_t>(r, 248, 0);
  }
  return 0;
}

// Nothing is read or kept from the data. The call fails only when data is null and size is null or
// zero.
uint32_t CMPGCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data && (!size || *size == 0)) return kCodecFail;
  return 0;
}

uint32_t CMPGCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (decompress_) return kCodecFail;
  const uint32_t f = stream_fourcc_;
  if (IsPadded(f) || IsWrappedNtsc(f) || IsWrappedPal(f) || f == kFccMg01) return EncodeIMX(source, destination);
  if (IsHd1440(f)) return EncodeLongGop(source, destination, true);
  if (IsHd420(f) || IsHd422(f)) {
    if (f == kFccXd60) {
      // The rewrite happens on the first picture and lasts: later calls see the new FOURCC and
      // skip this branch, so the rate is halved once. Integer division identifies the rate: 60000
      // / 1001 gives 59 and becomes 30000 / 1001, while 60 / 1 becomes 30 / 1. Other rates are
      // left alone, and a zero denominator counts as no match.
      stream_fourcc_ = kFccXd5f;
      const uint64_t q = rate_denominator_ ? rate_numerator_ / rate_denominator_ : 0;
      if (q == 59) rate_numerator_ = 30000, rate_denominator_ = 1001;
      if (q == 60) rate_numerator_ = 30, rate_denominator_ = 1;
    } else if (f == kFccXd5O) {
      stream_fourcc_ = kFccXd5e;
      const uint64_t q = rate_denominator_ ? rate_numerator_ / rate_denominator_ : 0;
      if (q == 50) rate_numerator_ = 25, rate_denominator_ = 1;
    }
    // Tests the member and not f, since the branches above may have replaced the FOURCC. The flag
    // is true for the 4:2:0 group and false for 4:2:2.
    return EncodeLongGop(source, destination, IsHd420(stream_fourcc_));
  }
  return EncodeIFrameMPEG(source, destination);
}

uint32_t RegisterMpgCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // A non-null out means create, and selector and index are then ignored. Otherwise the call lists
  // entry index of the table chosen by selector, with kImxList for every selector not named. The
  // counts passed along are literals and must be changed together with the tables.
  if (out) return mvCreateCodec<CMPGCodec>(out, fourcc, flags);
  if (selector == 110 || selector == 135 || selector == 207)
    return mvListCodecEntry(kImxPaddedList, 3, index, name, description, caps, caps2);
  if (selector == 127) return mvListCodecEntry(kHdList, 4, index, name, description, caps, caps2);
  return mvListCodecEntry(kImxList, 7, index, name, description, caps, caps2);
}
