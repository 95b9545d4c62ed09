/*
 * Compresses host frames to HEVC through the Kvazaar library behind the CCodec interface. Settings
 * from the configuration store, SetItem and SetPrivateData are only gathered until the first
 * Convert, where Setup turns them into an encoder and CaptureParameterSets fills the format record
 * that GetPrivateData hands out. Each frame then becomes one picture, or two half-height field
 * pictures, which FillPicture converts and CollectOutput appends to the destination. Dolby Vision
 * codes take a side path: FillDolbyVision prepares the picture and PushDolbyVision sends the coded
 * unit through an external packetiser whose callback shares the dv_ members under dv_lock_. Close
 * frees all of this and restarts the frame count.
 */
#include "codecs/h264/hevc/hevc_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\NVENC";
constexpr const char* kTag = "codecHEVCENC_10";
// Upper bound for each captured parameter set, its 4-byte start code included.
constexpr uint32_t kSetBytes = 5800;
// These codes hold the first character in the most significant byte, the opposite of what Mem()
// builds, so the two kinds can't be compared directly.
constexpr uint32_t kHvcA = 0x68766341u, kHvca = 0x68766361u, kHvc1 = 0x68766331u;
constexpr uint32_t kDv00 = 0x64763030u, kDv04 = 0x64763034u;
constexpr const char* kPresets = "ultrafast superfast veryfast faster fast medium slow slower veryslow placebo ";

// Puts the first character in the lowest byte, so "v210" gives 0x30313276. The array reference
// makes the compiler insist on exactly four characters and a terminator.
constexpr uint32_t Mem(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// Host formats in memory order (as SetColorSpace receives them) and most significant byte first.
bool Is(uint32_t f, const char (&s)[5]) { return f == Mem(s) || f == __builtin_bswap32(Mem(s)); }

void Error(const char* what) { ErrFmtOut(0xC0000000u, 0, 0, "ERROR(codecHEVCENC_10): %s\n", what); }

// Reads a value; a missing one takes its default and, when `write_back`, is written with creation.
uint32_t ReadDword(const char* name, uint32_t fallback, bool write_back, bool* wrote) {
  // All ones stands for "not set", both before the read and as a stored value, so an entry holding
  // 0xFFFFFFFF takes the default as well.
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 && v != 0xFFFFFFFFu) return v;
  // The flag is set here and never cleared, so one variable can gather many reads and the caller
  // saves the store once.
  if (write_back) {
    kqCFGValueDword(kKQConfigRoot, kKey, name, &fallback, 1);
    *wrote = true;
  }
  return fallback;
}

bool DolbyVision(uint32_t f) { return fccIsDolbyVision(f) != 0; }
// The Dolby Vision codes of the packetiser (dv00 .. dv04), by number 0-4; -1 for others.
int DvIndex(uint32_t f) {
  // A leading 'd' in the top byte means the code is already most significant byte first; otherwise
  // it is swapped. Both 0x64763032 and 0x32307664 give 2.
  const uint32_t msb = (f >> 24) == 'd' ? f : __builtin_bswap32(f);
  return msb >= kDv00 && msb <= kDv04 ? int(msb - kDv00) : -1;
}

// HEVC level limits (general_level_idc / 3): picture size, sample rate, main and high tier bit rates.
struct Limits {
  // Ten times the level number: 31 is level 3.1.
  int level;
  uint64_t ps, sr;
};
// Kept in ascending order, because LowestLevelHolding returns the first row that fits. 1920x1080
// at 60 is 2073600 samples a picture and 124416000 a second: too fast for level 40, so level 41 is
// the answer.
constexpr Limits kLimits[] = {{30, 552960, 16588800},      {31, 983040, 33177600},      {40, 2228224, 66846720},
                              {41, 2228224, 133693440},    {50, 8912896, 267386880},    {51, 8912896, 534773760},
                              {52, 8912896, 1069547520},   {60, 35651584, 1069547520},  {61, 35651584, 2139095040},
                              {62, 35651584, 4278190080ull}};

// Bits a second. 0 means no figure for that level and tier, and Setup then leaves the rate
// unclamped; the high tier has none below level 40.
uint64_t LevelMaxBitRate(int level, bool high) {
  if (high) {
    switch (level) {
      case 40: return 30000000;
      case 41: return 50000000;
      case 50: return 100000000;
      case 51: return 160000000;
      case 52: case 60: return 240000000;
      case 61: return 480000000;
      case 62: return 800000000;
      default: return 0;
    }
  }
  switch (level) {
    case 30: return 6000000;
    case 31: return 10000000;
    case 40: return 12000000;
    case 41: return 20000000;
    case 50: return 25000000;
    case 51: return 40000000;
    case 52: case 60: return 60000000;
    case 61: return 120000000;
    case 62: return 240000000;
    default: return 0;
  }
}

// The lowest level from `from` up that holds the picture size and sample rate.
int LowestLevelHolding(int from, uint64_t ps, double sr) {
  for (const Limits& l : kLimits)
    if (l.level >= from && ps <= l.ps && sr <= double(l.sr)) return l.level;
  // Nothing in the table holds the stream, so the highest level is the answer.
  return 62;
}

// Grows a frame-heap destination to hold `need` bytes (keeping its contents); false for a host buffer
// that is too small.
bool Reserve(DFRAME* d, uint64_t need) {
  if (need <= d->buffer_size) return true;
  // The need is worked out in 64 bits so that a sum past 32 bits is refused here and does not wrap
  // to a small number.
  if (need > 0xFFFFFFFFull) return false;
  DFRAME* slot = d;
  // The extra 4096 bytes spare a reallocation for each small chunk that follows. Success needs
  // both a zero result and a frame that really reports the new size.
  return DFrameMemTrace(16, need + 4096, 1, &slot, kTag, __LINE__) == 0 && d->buffer_size >= need;
}

// Appends after what the frame already holds, so the chunks of both fields end up in one buffer.
// Convert must have zeroed data_length first, and d->buffer is read only after Reserve because
// growing may move it.
bool AppendOut(DFRAME* d, const uint8_t* data, uint32_t length) {
  if (!Reserve(d, uint64_t(d->data_length) + length)) return false;
  std::memcpy(d->buffer + d->data_length, data, length);
  d->data_length += length;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

CHEVCENCCodec::CHEVCENCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  // Failure is the starting answer; it turns to 0 only at the end, when the encoder's bit depth
  // suits the requested code.
  if (status) *status = 0xFFFFFFFFu;
  // Without this flag no settings are read, the encoder layer is not probed and the status stays
  // at failure.
  if (!(flags & 0x1000u)) return;
  bool wrote = false;
  use_crf_ = ReadDword("HEVCUseCRF", 1, true, &wrote);
  crf_ = ReadDword("HEVCCRF", 23, true, &wrote);
  use_cqp_ = ReadDword("HEVCUseCQP", 1, true, &wrote);
  cqp_ = ReadDword("HEVCCQP", 23, true, &wrote);
  rc_mode_ = ReadDword("HEVCRCMODE", 0, true, &wrote);
  kbit_rate_ = ReadDword("HEVCKiloBitRate", 5000, true, &wrote);
  gop_size_ = ReadDword("GOPSize", 30, true, &wrote);
  ip_distance_ = ReadDword("IPDistance", 2, true, &wrote);
  disable_b_frames_ = ReadDword("HEVCDisableBFrames", 0, true, &wrote);
  // With B-frames disabled a non-zero distance becomes 1. Zero is kept, since Setup reads it as
  // "no GOP structure at all". SetItem 21 applies the same rule.
  if (disable_b_frames_ && ip_distance_) ip_distance_ = 1;
  char name[64] = {};
  if (kqCFGValueString(kKQConfigRoot, kKey, "HEVCPreset", name, sizeof name, 0) != 0) {
    name[0] = 0;
    kqCFGValueString(kKQConfigRoot, kKey, "HEVCPreset", name, sizeof name, 1);
    wrote = true;
  }
  // 1 codes interlaced, 2 codes the two fields as separate pictures, other values code whole
  // frames. Setup may still lower it to 0 for the raster or file type.
  uint32_t mode = 0xFFFFFFFFu;
  const bool mode_missing = kqCFGValueDword(kKQConfigRoot, kKey, "EncodeMode", &mode, 0) != 0 || mode == 0xFFFFFFFFu;
  if (mode_missing) {
    mode = 2;
    kqCFGValueDword(kKQConfigRoot, kKey, "EncodeMode", &mode, 1);
  }
  encode_mode_ = mode;
  // Read without write-back, so a missing entry is not created and does not cause a save.
  allow_mov_2field_ = ReadDword("AllowMov2Field", 0, false, &wrote);
  // One save covers the entries created above; when all were present the store is left untouched.
  if (wrote || mode_missing) kqCFGSave(kKQConfigRoot, 0, 0);

  preset_ = name;
  if (!preset_.empty()) {
    std::string lower;
    // Only ASCII capitals are folded, so the result does not depend on the locale.
    for (char c : preset_) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (std::strstr(kPresets, lower.c_str())) {
      preset_ = lower;
    } else {
      ErrOut("\nProfile does not exist %s use one of %s. using medium", preset_.c_str(), kPresets);
      preset_ = "medium";
    }
  }

  // Probe the encoder layer for the depth it codes.
  const kvz_api* api = kvz_api_get(0);
  kvz_config* cfg = api ? api->config_alloc() : nullptr;
  // A throw-away configuration is enough to learn the sample depth the library was built for,
  // which decides the codes this object can serve.
  if (cfg && api->config_init(cfg)) {
    depth_ = cfg->input_bitdepth;
    bool ok;
    // A 10-bit library serves hvcA, hvca and the Dolby Vision codes; any other depth serves hvc1
    // alone.
    if (depth_ == 10) ok = fourcc == kHvcA || fourcc == kHvca || DolbyVision(fourcc);
    else ok = fourcc == kHvc1;
    if (ok && status) *status = 0;
  }
  if (cfg) api->config_destroy(cfg);
  std::memset(&video_, 0, sizeof video_);
}

CHEVCENCCodec::~CHEVCENCCodec() { Close(); }

// Closes the encoder before destroying the configuration it was opened with. Clearing the pointers
// makes a second call harmless, and clearing opened_ makes the next Convert run Setup again.
void CHEVCENCCodec::ReleaseEncoder() {
  if (api_) {
    if (encoder_) api_->encoder_close(encoder_);
    if (config_) api_->config_destroy(config_);
  }
  encoder_ = nullptr;
  config_ = nullptr;
  opened_ = false;
}

// Opens only the base class and logs the code. The encoder itself waits for the first Convert,
// because size, rate and level may still be set after this call.
uint32_t CHEVCENCCodec::Open(uint8_t compress) {
  const uint32_t r = CCodec::Open(compress);
  const uint32_t f = fourcc_;
  ErrOut("\nCodec:%c%c%c%c-%c-HEVCEnc ", char(f >> 24), char(f >> 16 & 0xFF), char(f >> 8 & 0xFF), char(f & 0xFF),
         compress ? 'C' : 'D');
  return r;
}

uint32_t CHEVCENCCodec::Close() {
  ReleaseEncoder();
  if (exporter_ && ambrin_) {
    // A late callback must find nothing to write into.
    {
      // The lock covers just this assignment. It must be free again before export_destroy, so that
      // a callback arriving during the destruction can take it, find no destination and return.
      std::lock_guard<std::mutex> hold(dv_lock_);
      dv_out_ = nullptr;
    }
    ambrin_->export_destroy(exporter_);
  }
  exporter_ = nullptr;
  if (work_) DFrameMemTrace(11, 0, 0, &work_, kTag, __LINE__);
  // Timestamps are computed from this counter, so the next stream starts again at its first time.
  frame_counter_ = 0;
  return CCodec::Close();
}

// Returns the value actually kept, or 0xFFFFFFFF for an item not handled here. Several items are
// mirrored into video_ so the format record agrees with the members. Bit rate, GOP and level are
// read by Setup alone, so changing them while the encoder is open has no effect on it.
uint32_t CHEVCENCCodec::SetItem(uint32_t item, int64_t value) {
  CCodec::SetItem(item, value);
  const uint32_t v = uint32_t(value);
  switch (item) {
    case 0: rate_denominator_ = v; video_.rate_denominator = v; return v;
    case 1: rate_numerator_ = v; video_.rate_numerator = v; return v;
    // A negative height is stored as its magnitude: -1080 becomes 1080.
    case 2: height_ = int32_t(value < 0 ? -value : value); video_.height = height_; return uint32_t(height_);
    case 3: width_ = int32_t(value); video_.width = width_; return v;
    // The requested depth is ignored here; GetItem answers from the encoder's depth instead.
    case 4: bit_count_ = 24; video_.bit_count = 24; return 24;
    case 6: quality_ = v; return v;
    // Zero keeps the present rate, and the return value tells the caller which rate that is.
    case 7: if (v) kbit_rate_ = v; return kbit_rate_;
    case 8: gop_size_ = v; return v;
    case 21: ip_distance_ = disable_b_frames_ && v ? 1 : v; return ip_distance_;
    case 34: profile_level_ = v; video_.word_1096 = v; return v;
    case 37: file_type_ = v; video_.file_type = v; return v;
    default: return 0xFFFFFFFFu;
  }
}

uint64_t CHEVCENCCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 0: return rate_denominator_;
    case 1: return rate_numerator_;
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    // Reports three components of 10 bits for a deep encoder and of 8 bits otherwise, whatever was
    // set.
    case 4: return uint32_t(depth_ > 8 ? 30 : 24);
    case 7: return kbit_rate_;
    case 8: return gop_size_;
    case 21: return ip_distance_;
    case 34: return profile_level_;
    case 37: return file_type_;
    default: return 0xFFFFFFFFu;
  }
}

// Only records the format; FillPicture does the conversion. The YUV names are matched in memory
// order, the RGB ones in either byte order. Every RGB form is stored as 0, which FillPicture
// treats as 32-bit RGB because it matches none of its names.
uint32_t CHEVCENCCodec::SetColorSpace(uint32_t f) {
  static const char* const kTaken[] = {"UYVY", "yuv2", "YUY2", "v210", "I420", "NV12", "NV21", "yv12"};
  for (const char* n : kTaken) {
    // The table holds pointers, while Mem() wants an array of five, hence the local copy and the
    // cast.
    char s[5] = {n[0], n[1], n[2], n[3], 0};
    if (f == Mem(reinterpret_cast<const char(&)[5]>(s))) {
      colour_space_ = f;
      return 0;
    }
  }
  if (f == 0 || f == 32 || Is(f, "BGRA") || Is(f, "RGBA")) {
    colour_space_ = 0;
    return 0;
  }
  return 0xFFFFFFFFu;
}

// Call it with no data to learn the size, then with a buffer. The result separates a buffer that
// is too small (0xFFFFFFFE) from a record that is not ready (0xFFFFFFFF).
uint32_t CHEVCENCCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return 0xFFFFFFFFu;
  if (!data) {
    *size = sizeof(QLXVIDEO);
    return 0x3000000u;
  }
  if (*size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  // The record's configuration comes from the encoder's own parameter sets, so there is nothing to
  // give before the first Convert has captured them.
  if (!sets_captured_) return 0xFFFFFFFFu;
  // Works on a copy: the current size, rate and depth replace the stored fields in the answer
  // without altering video_.
  QLXVIDEO out = video_;
  out.width = width_;
  out.height = height_;
  out.bit_count = uint16_t(depth_ > 8 ? 30 : 24);
  out.fourcc = fourcc_;
  out.rate_numerator = rate_numerator_;
  out.rate_denominator = uint32_t(rate_denominator_);
  std::memcpy(data, &out, sizeof out);
  *size = sizeof out;
  return 0;
}

uint32_t CHEVCENCCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size || *size < 40) return 0xFFFFFFFFu;
  // The open encoder was configured from these values, so they may not change under it.
  if (opened_) return 0xFFFFFFFFu;
  // Only the record's own bytes: a short block leaves the rest as it was.
  const uint32_t n = std::min<uint32_t>(*size, sizeof(QLXVIDEO));
  std::memcpy(&video_, data, n);
  // A zero size in the record leaves the member alone, and a negative height loses its sign.
  if (video_.width > 0) width_ = video_.width;
  if (video_.height) height_ = std::abs(video_.height);
  // A field is taken over only when the block was long enough to contain it. A 40-byte block
  // therefore changes the picture size at most, while the rate needs 1092 bytes, the profile and
  // level 1100 and the file type 1408.
  if (n >= 1092 && video_.rate_numerator && video_.rate_denominator) {
    rate_numerator_ = video_.rate_numerator;
    rate_denominator_ = video_.rate_denominator;
  }
  if (n >= 1100) profile_level_ = video_.word_1096;
  if (n >= 1408) file_type_ = video_.file_type;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Encoder set-up on the first frame

uint32_t CHEVCENCCodec::Setup(const DFRAME* source) {
  (void)source;
  // Runs from Convert while no encoder is open, and returns 0 only with one open. The steps depend
  // on their order: field mode fixes height and rate, these give the level, the level limits the
  // bit rate, and the preset must come before the options that refine it.
  const uint32_t f = fourcc_;
  const bool dv = DolbyVision(f);
  const int width = width_, height = std::abs(height_);
  // 1. Field mode.
  uint32_t mode = encode_mode_;
  if (mode && !fccIsh264(f)) {
    const bool raster = (width == 1920 && height == 1080) ||
                        (width == 720 && (height == 486 || height == 480 || height == 512 || height == 576 || height == 608));
    // Field coding survives only for the listed rasters and file types. 1920x1080 with type 78
    // keeps its mode, 1280x720 drops to 0, and type 3 keeps it only when AllowMov2Field is set.
    const uint32_t t = file_type_;
    const bool code = t == 78 || (allow_mov_2field_ && (t == 3 || t == 197 || t == 231 || t == 164));
    if (!raster || !code) mode = 0;
  }
  const bool two_field_source = (video_.flags & 0x300u) == 0x100u;
  if (mode == 1) ErrOut("\nNVEnc Hevc Encoding as interlaced.");
  else if (mode == 2 && two_field_source) ErrOut("\nNVEnc Hevc Encoding as progressive two fields.");
  else if (mode == 2) ErrOut("\nNVEnc Hevc Encoding as progressive (signal is not interlaced).");
  else ErrOut("\nNVEnc Hevc Encoding as progressive.");
  // Clears bits 24 to 27; CaptureParameterSets sets its own mark there once the configuration
  // record is built.
  video_.flags &= ~0x0F000000u;
  // The lowered mode replaces the setting, so EncodeSource tests the mode really in use.
  encode_mode_ = mode;
  two_fields_ = mode == 2 && two_field_source;

  // 4:4:4 pictures cannot be given to this encoder: refuse the set-up.
  uint32_t profile = profile_level_ >> 16;
  // The upper 16 bits of profile_level_ are the profile and the lower 16 the level. With no
  // profile given, hvcA means 4:2:2.
  if (profile == 0 && f == kHvcA) profile = 122;
  if (profile == 144 || profile == 166 || profile == 188) {
    Error("4:4:4 coding is not supported");
    return 0xFFFFFFFFu;
  }
  chroma422_ = profile == 122;
  // FillDolbyVision delivers 4:2:0 planes only, so this overrides any profile.
  if (dv) chroma422_ = false;

  // 2. The encoder configuration.
  api_ = kvz_api_get(0);
  if (!api_ || !(config_ = api_->config_alloc())) return 0xFFFFFFFFu;
  kvz_config* c = config_;
  api_->config_init(c);
  // Read again from the configuration in use, since FillPicture picks its 8-bit or 16-bit path by
  // it.
  depth_ = c->input_bitdepth;
  c->source_scan_type = 0;
  c->width = width;
  c->height = height;
  c->framerate_num = int32_t(rate_numerator_);
  c->framerate_denom = int32_t(rate_denominator_);
  // Frame duration and level both come from this rate, so a missing one stops the set-up before
  // any division.
  if (c->framerate_num <= 0 || c->framerate_denom <= 0) {
    Error("no frame rate");
    ReleaseEncoder();
    return 0xFFFFFFFFu;
  }
  uint32_t gop = gop_size_;
  if (two_fields_) {
    // Each field is a picture of its own: 1920x1080 at 30000/1001 is coded as 1920x540 at
    // 60000/1001. The GOP length is made even (31 becomes 30) so that both fields of a frame fall
    // in the same group.
    c->height = height / 2;
    c->framerate_num *= 2;
    gop &= ~1u;
  }
  // The encoder layer pads to its block size and crops itself: the true height goes in.
  frame_rate_ = double(c->framerate_num) / c->framerate_denom;
  // Picture duration in 90 kHz ticks. It may be fractional: 60000/1001 pictures a second give
  // 1501.5.
  duration_ = 90000.0 / frame_rate_;
  // Mode 1 codes the frame as fields in the field order of the record (bottom first when it says so).
  if (mode == 1) c->source_scan_type = (video_.flags & 0x4u) || !(video_.flags & 0x300u) ? 1 : 2;

  // 3. Preset first (it sets the GOP as a preset does), then the rate.
  auto parse = [&](const char* name, const char* value) {
    // A refused option is logged and set-up goes on with the value the configuration had before.
    if (!api_->config_parse(c, name, value)) ErrOut("\nHEVC encoder refused %s %s", name, value);
  };
  // Dolby Vision uses "fast" whatever the setting says; otherwise an unset preset means "faster".
  parse("preset", dv ? "fast" : preset_.empty() ? "faster" : preset_.c_str());
  uint64_t bit_rate = uint64_t(kbit_rate_) * 1000;  // the setting is in kilobits a second

  // 4. Chroma and the requested level.
  c->input_format = chroma422_ ? KVZ_CSP_422 : KVZ_CSP_420;
  // On the same scale as kLimits, ten times the level number; 0 leaves the choice to the rules
  // below.
  int level = int(profile_level_ & 0xFFFF);
  const bool level_set = level != 0;

  // 5. Level and tier.
  const int fps = int(double(rate_numerator_) / double(rate_denominator_));
  // Takes the height and rate of the pictures really coded, so in two-field mode a half-height
  // picture at twice the frame rate.
  const uint64_t ps = uint64_t(width) * uint64_t(c->height);
  const double sr = double(ps) * frame_rate_;
  bool high = false;
  int cap = 62;
  if (width < 1920) {
    // Level 3.1 where it holds the stream; pictures it does not hold (1440 x 1080, 720p50/60) take the
    // lowest level that does.
    const int need = LowestLevelHolding(31, ps, sr);
    // 1280x720 at 60 has 55296000 samples a second, over the 33177600 of level 31, so 40 is
    // needed. The cap becomes 40 too, which brings a higher requested level down, while a lower
    // request is kept.
    if (!level_set) level = need;
    cap = std::max(31, need);
  } else if (width >= 3840 && width < 7680) {
    if (!level_set) level = 50;
    // A requested level may raise this minimum but not lower it. The rate was cut to a whole
    // number, so 59.94 counts as 59 and gives 51; above 60 it is 52. The cap then turns a request
    // for 62 into 60.
    level = std::max(level, fps < 31 ? 50 : fps > 60 ? 52 : 51);
    high = true;
    cap = 60;
  } else if (width >= 7680) {
    if (!level_set) level = 60;
    // Same scheme one step up: 60, 61 or 62 by frame rate, in the high tier.
    level = std::max(level, fps < 31 ? 60 : fps > 60 ? 62 : 61);
    high = true;
    cap = 62;
  } else if (!level_set) {
    // Widths from 1920 to 3839 without a requested level. The limit is 59 because 59.94 has been
    // cut to 59.
    if (fps >= 59) {
      high = true;
      level = 51;
    } else {
      // The steps are the main tier maxima, so the chosen level holds the rate: 5 Mbit/s gives 41,
      // and exactly 20 Mbit/s already gives 50.
      level = bit_rate < 20000000 ? 41 : bit_rate < 25000000 ? 50 : bit_rate < 40000000 ? 51
              : bit_rate < 60000000 ? 52 : bit_rate < 120000000 ? 61 : 62;
    }
  }
  level = std::min(level, cap);
  // 6. The bit rate within the level's maximum.
  const uint64_t max_br = LevelMaxBitRate(level, high);
  // At level 41 in the main tier a request for 30 Mbit/s comes down to 20. A maximum of 0 means
  // unknown and changes nothing.
  if (!c->force_level && max_br && bit_rate > max_br) bit_rate = max_br;

  // 7. Group of pictures.
  char text[64];
  uint32_t ipd = ip_distance_;
  if (ipd == 0 || gop < 2) {
    // The even-length rounding above can turn a GOP of 1 into 0, so at least 1 is restored. The
    // result is a stream without inter-picture structure, with an intra picture at each period.
    gop = std::max<uint32_t>(gop, 1);
    std::snprintf(text, sizeof text, "%u", gop);
    // Kvazaar's "gop" takes 0, 8, 16 or a low-delay structure: no B-prediction is "0".
    parse("gop", "0");
    parse("period", text);
    c->intra_period = int32_t(gop);
  } else {
    // Only the structure length is bounded by the library; the intra period below still uses the
    // full GOP. A GOP of 8 with distance 2 gives "lp-g8d2t1", and "lp-g8d1t1" when B-frames are
    // disabled.
    const uint32_t g = std::min<uint32_t>(gop, kKvzMaxGopLength);  // the longest low-delay structure
    if (disable_b_frames_ || ipd == 1) std::snprintf(text, sizeof text, "lp-g%ud1t1", g);
    else std::snprintf(text, sizeof text, "lp-g%ud%ut%d", g, std::min<uint32_t>(ipd, 8), 1);
    parse("gop", text);
    std::snprintf(text, sizeof text, "%u", gop);
    parse("period", text);
    c->ref_frames = int32_t(std::min<uint32_t>(gop, 15));
  }

  // 8. Dolby Vision.
  if (dv) {
    // Replaces the structure chosen in step 7 with the 8-picture random-access one, whatever the
    // GOP settings were.
    parse("gop", "8");
    ipd = 2;
    // Applied after the clamp to the level's maximum, so this floor has the last word on the rate.
    if (bit_rate < 4000000) bit_rate = 4000000;
    c->intra_period = 32;  // a multiple of the random-access GOP
    // Codes 0 and 2 differ from 1 and 3 only in the transfer value; code 4 alone turns on full
    // range.
    const int i = DvIndex(f);
    if (i == 0 || i == 2) {
      c->vui.colorprim = 9;
      c->vui.transfer = 16;
      c->vui.colormatrix = 9;
    } else if (i == 1 || i == 3) {
      c->vui.colorprim = 9;
      c->vui.transfer = 18;
      c->vui.colormatrix = 9;
    } else if (i == 4) {
      c->vui.fullrange = 1;
      c->vui.colorprim = c->vui.transfer = c->vui.colormatrix = 2;
    }
    // Chosen by width and by the rate cut to a whole number: 1920 wide at 23.98 is level 3, and
    // 3840 wide at 59.94 counts as 59 and is level 8. FillDolbyVision writes it into the format
    // record.
    const int w = width;
    const int fr = int(frame_rate_);
    if (w < 1920) dv_level_ = fr < 30 ? 1 : 2;
    else if (w < 3840) dv_level_ = fr < 30 ? 3 : fr < 60 ? 4 : fr < 120 ? 5 : 7;
    else if (w < 7680) dv_level_ = fr < 30 ? 6 : fr < 48 ? 7 : fr < 60 ? 8 : fr < 120 ? 9 : 10;
    else dv_level_ = fr < 60 ? 11 : fr < 120 ? 12 : 13;
  }
  // Passed on only now, because the level clamp and the Dolby Vision floor may both have changed
  // it.
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(bit_rate));
  parse("bitrate", text);
  c->level = int8_t(level);
  c->high_tier = high ? 1 : 0;
  level_ = level;
  high_tier_ = high;

  // 9. Tiles.
  if (!two_fields_) {
    // Three columns by four rows, each tile its own slice, with motion vectors held inside their
    // tile, so tiles do not depend on each other within a stream. Half-height field pictures are
    // left untiled.
    parse("tiles", "3x4");
    parse("slices", "tiles");
    parse("mv-constraint", "frametilemargin");
  }

  // 10. Open; once more at half the level's rate when the rate was unset.
  encoder_ = api_->encoder_open(c);
  // The retry is only for a configuration that ended up without a target rate, and needs a known
  // maximum to take half of.
  if (!encoder_ && c->target_bitrate == 0 && max_br) {
    c->target_bitrate = int32_t(max_br / 2);
    encoder_ = api_->encoder_open(c);
  }
  if (!encoder_) {
    ErrOut("Encoder not created : HEVC (%d bit) %dx%d@%.2f", depth_, width, c->height, frame_rate_);
    // Leaves no half-built state: opened_ stays false and the next Convert starts the set-up from
    // the beginning.
    ReleaseEncoder();
    return 0xFFFFFFFFu;
  }
  ErrOut("HEVC (%d bit) %dx%d@%.2f", depth_, width, c->height, frame_rate_);
  opened_ = true;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Frames

// Converts the source (field 0 or 1 of a two-field frame, or -1 for the whole picture) into the picture.
bool CHEVCENCCodec::FillPicture(kvz_picture* pic, const DFRAME* src, int field) {
  // fh is the height of the source frame and h that of the picture, which is half of it when one
  // field is coded.
  const int w = width_, fh = std::abs(height_);
  const int h = pic->height;
  const uint32_t cs = colour_space_;
  const uint8_t* data = src->buffer;
  // The smaller of the claimed length and the real buffer size; the size checks below measure
  // against this, so a wrong length cannot lead to reads past the buffer.
  const uint64_t have = std::min<uint64_t>(src->data_length, src->buffer_size);
  // Field 1 starts on source row 1 and takes every second row; a whole picture starts on row 0 and
  // takes each one.
  const int first = field < 0 ? 0 : field, step = field < 0 ? 1 : 2;
  // "yuv2" is handled as UYVY order; only "YUY2" takes the other byte order.
  const bool packed = Is(cs, "UYVY") || Is(cs, "yuv2") || Is(cs, "YUY2");
  const bool yuy2 = Is(cs, "YUY2");
  const bool v210 = Is(cs, "v210");
  const bool planar = Is(cs, "I420") || Is(cs, "NV12") || Is(cs, "NV21") || Is(cs, "yv12");
  auto stride_of = [&](int64_t natural) {
    // A row size that is zero, negative or smaller than a packed row is not believed, and rows are
    // then taken as tightly packed.
    return src->row_bytes >= natural ? int64_t(src->row_bytes) : natural;
  };
  if (depth_ > 8) {
    // Everything goes through a v210 working frame of (height + 21) rows.
    const int64_t pitch = PixconvV210Pitch(w);
    const uint8_t* v = nullptr;
    int64_t vpitch = pitch;
    if (v210) {
      vpitch = stride_of(pitch);
      // The last row needs only its own bytes and not a full stride, so a buffer without trailing
      // padding passes. The other size checks follow the same form.
      if (have < uint64_t(vpitch) * (fh - 1) + uint64_t(pitch)) return false;
      v = data;
    } else {
      // Allocated on the first frame that needs it and kept until Close, so the size is checked
      // again on each use.
      if (!work_ && DFrameMemTrace(10, uint64_t(pitch) * (fh + 21), 0, &work_, kTag, __LINE__) != 0) return false;
      if (work_->buffer_size < uint64_t(pitch) * (fh + 21)) return false;
      uint8_t* d = work_->buffer;
      int r;
      if (packed) {
        const int64_t ss = stride_of(int64_t(w) * 2);
        if (have < uint64_t(ss) * (fh - 1) + uint64_t(w) * 2) return false;
        r = yuy2 ? cycbcr_yuy2_to_012v(d, data, w, fh, int(pitch), int(ss))
                 : cycbcr_uyvy_to_012v(d, data, w, fh, int(pitch), int(ss));
        if (!yuy2) {
          // The spare rows hold black.
          for (int row = fh; row < fh + 21; ++row) {
            uint32_t* p = reinterpret_cast<uint32_t*>(d + row * pitch);
            // Each word packs three 10-bit samples: 0x20010200 is 512, 64, 512 and 0x04080040 is
            // 64, 512, 64. That is neutral chroma 512 and black luma 64 in v210 order.
            for (int64_t i = 0; i < pitch / 4; ++i) p[i] = i & 1 ? 0x04080040u : 0x20010200u;
          }
        }
      } else if (planar) {
        return false;  // the 10-bit encoder takes packed and RGB hosts only
      } else {
        const int64_t ss = stride_of(int64_t(w) * 4);
        if (have < uint64_t(ss) * (fh - 1) + uint64_t(w) * 4) return false;
        r = cycbcr_RGB32_to_012v(d, data, w, fh, int(pitch), int(ss), GetMatrixBySize(w, fh, kMatrixBySizeUhdIs2020), 0);
      }
      if (r != 0) return false;
      v = d;
    }
    const uint8_t* rows = v + first * vpitch;
    // The picture's stride counts samples while the converters want bytes. With a stride of 1920,
    // luma rows are 3840 bytes apart and chroma rows 1920.
    const int ys = pic->stride * 2, cstride = (pic->stride / 2) * 2;
    uint16_t* y = reinterpret_cast<uint16_t*>(pic->y);
    uint16_t* u = reinterpret_cast<uint16_t*>(pic->u);
    uint16_t* vv = reinterpret_cast<uint16_t*>(pic->v);
    // Multiplying the pitch by step skips the rows of the other field.
    const int r = pic->chroma_format == KVZ_CSP_422
                      ? cycbcr_012v_to_yuv422p10(y, u, vv, rows, w, h, ys, cstride, int(vpitch * step))
                      : cycbcr_012v_to_yuv420p10(y, u, vv, rows, w, h, ys, cstride, int(vpitch * step));
    return r == 0;
  }

  // 8-bit: planar hosts go in as planes; others through packed 4:2:2.
  const PixconvChroma chroma = pic->chroma_format == KVZ_CSP_422 ? PixconvChroma::k422 : PixconvChroma::k420;
  PixconvPlanes planes{{pic->y, pic->u, pic->v}, {pic->stride, pic->stride / 2, pic->stride / 2}};
  if (planar) {
    // Planes are copied as they are, so only a whole 4:2:0 picture fits; no chroma is resampled
    // and no field is picked out here.
    if (chroma != PixconvChroma::k420 || field >= 0) return false;
    // Chroma sizes round up for odd dimensions. 1920x1080 needs 2073600 + 2 * 960 * 540 = 3110400
    // bytes. The source rows are taken as tightly packed, without looking at row_bytes.
    const uint64_t luma = uint64_t(w) * fh, cw = uint64_t(w + 1) / 2, ch = uint64_t(fh + 1) / 2;
    if (have < luma + 2 * cw * ch) return false;
    // Row by row, because the picture's stride may be wider than the image.
    for (int row = 0; row < fh; ++row) std::memcpy(pic->y + row * pic->stride, data + row * uint64_t(w), w);
    const uint8_t* c0 = data + luma;
    for (uint64_t row = 0; row < ch; ++row) {
      uint8_t* u = pic->u + row * (pic->stride / 2);
      uint8_t* v = pic->v + row * (pic->stride / 2);
      if (Is(cs, "NV12") || Is(cs, "NV21")) {
        // Interleaved chroma: Cb Cr pairs (NV12) or Cr Cb (NV21), w bytes a row.
        const uint8_t* s = c0 + row * (cw * 2);
        const bool swap = Is(cs, "NV21");
        for (uint64_t i = 0; i < cw; ++i) {
          u[i] = s[2 * i + (swap ? 1 : 0)];
          v[i] = s[2 * i + (swap ? 0 : 1)];
        }
      } else {
        const uint8_t* first_plane = c0 + row * cw;
        const uint8_t* second_plane = c0 + cw * ch + row * cw;
        const bool yv12 = Is(cs, "yv12");  // Y, Cr, Cb
        std::memcpy(yv12 ? v : u, first_plane, cw);
        std::memcpy(yv12 ? u : v, second_plane, cw);
      }
    }
    return true;
  }
  const uint8_t* p = data;
  int64_t ps = 0;
  if (packed) {
    ps = stride_of(int64_t(w) * 2);
    if (have < uint64_t(ps) * (fh - 1) + uint64_t(w) * 2) return false;
  } else {
    const int64_t pitch = int64_t(w) * 2;
    // Kept until Close like the deep path's frame, but holds 8-bit packed 4:2:2 at two bytes a
    // pixel.
    if (!work_ && DFrameMemTrace(10, uint64_t(pitch) * fh, 0, &work_, kTag, __LINE__) != 0) return false;
    int r;
    if (v210) {
      const int64_t ss = stride_of(PixconvV210Pitch(w));
      if (have < uint64_t(ss) * (fh - 1) + uint64_t(PixconvV210Pitch(w))) return false;
      r = cycbcr_012v_to_uyvy(work_->buffer, data, w, fh, int(pitch), int(ss));
    } else {
      const int64_t ss = stride_of(int64_t(w) * 4);
      if (have < uint64_t(ss) * (fh - 1) + uint64_t(w) * 4) return false;
      r = cycbcr_RGB32_to_uyvy(work_->buffer, data, w, fh, int(pitch), int(ss), GetMatrixBySize(w, fh, 0), 0);
    }
    if (r != 0) return false;
    p = work_->buffer;
    ps = pitch;
  }
  const uint8_t* rows = p + first * ps;
  // yuy2 is true only when the host data is read directly; the working frame is in UYVY order.
  const int r = yuy2 ? cycbcr_yuy2_to_planar(planes, chroma, rows, w, h, int(ps * step))
                     : cycbcr_uyvy_to_planar(planes, chroma, rows, w, h, int(ps * step));
  return r == 0;
}

// Returns true with the picture's planes filled. The packetiser is bound and its exporter started
// on the first frame, and both are kept for the following ones.
bool CHEVCENCCodec::FillDolbyVision(kvz_picture* pic, const DFRAME* src) {
  const int w = width_, h = std::abs(height_);
  // Eight bytes a pixel, and the length must match exactly: 1920x1080 needs 16588800.
  const uint64_t need = uint64_t(w) * h * 8;
  if (std::min<uint64_t>(src->data_length, src->buffer_size) != need) {
    Error("Dolby Vision source is not 16-bit RGBA of the frame's size");
    return false;
  }
  if (!ambrin_ && !(ambrin_ = AmbrinBind())) {
    Error("Dolby Vision needs the packetiser, which is not installed");
    return false;
  }
  const int i = DvIndex(fourcc_);
  if (!exporter_) {
    exporter_ = ambrin_->export_create(fourcc_);
    AmbrinExportParams p{};
    p.rate_numerator = rate_numerator_;
    p.rate_denominator = uint32_t(rate_denominator_);
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    p.callback = PacketiserOutput;
    p.user = this;
    p.output_file = nullptr;
    p.mode0 = i == 0 || i == 2 ? 2 : i == 4 ? 1 : 3;
    p.mode1 = 3;
    p.mode2 = 1;
    if (!exporter_ || ambrin_->export_init(exporter_, &p) != 0) {
      Error("Dolby Vision packetiser did not start");
      // The exporter is dropped again so that the next frame makes a fresh attempt and never uses
      // one that was not initialised.
      if (exporter_) ambrin_->export_destroy(exporter_);
      exporter_ = nullptr;
      return false;
    }
    // The record's Dolby Vision configuration bits.
    video_.word_1136 = (dv_level_ << 7) | (i == 4 ? 0xA005u : 0xA008u);
    video_.byte_1140 = uint8_t(i == 0 || i == 2 ? 1 : i == 1 || i == 3 ? 4 : 0);
  }
  // Both images last for this frame only and are destroyed at the end on success and failure
  // alike; ok carries the first failure past the remaining steps.
  AmbrinImage* in = ambrin_->image_create(i == 0 || i == 1 ? 2 : 3, uint32_t(w), uint32_t(h));
  AmbrinImage* out = ambrin_->image_create(i == 0 || i == 1 ? 4 : i == 4 ? 6 : 5, uint32_t(w), uint32_t(h));
  bool ok = in && out;
  if (ok) {
    // 16-bit RGBA rows stored bottom-up become packed 16-bit RGB, top row first, each component doubled.
    uint8_t* d = ambrin_->image_get_data(in);
    ok = d && ambrin_->image_get_num_bytes(in) >= uint64_t(w) * h * 6;
    for (int row = 0; ok && row < h; ++row) {
      // Output row 0 is read from source row h - 1, which turns the picture upright. The fourth
      // component of each pixel is dropped. Doubling is clipped: 20000 becomes 40000, and 32768
      // would be 65536 and becomes 65534.
      const uint16_t* s = reinterpret_cast<const uint16_t*>(src->buffer + uint64_t(h - 1 - row) * w * 8);
      uint16_t* o = reinterpret_cast<uint16_t*>(d + uint64_t(row) * w * 6);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) o[3 * x + c] = uint16_t(std::min<uint32_t>(uint32_t(s[4 * x + c]) * 2, 65534));
    }
  }
  if (ok) {
    ambrin_->image_set_pts(in, pic->pts);
    ambrin_->image_set_dts(in, int64_t(0x8000000000000000ull));
    ok = ambrin_->export_analyze(exporter_, in, out) == 0;
  }
  if (ok) {
    // Y (w x h x 2 bytes), then Cb and Cr a quarter of that each: the picture's 4:2:0 planes.
    const uint8_t* o = ambrin_->image_get_data(out);
    // For 1920x1080 luma is 4147200 bytes and each chroma plane 1036800. Each plane is copied in
    // one block, which is why the picture's stride must equal the width.
    const uint64_t y = uint64_t(w) * h * 2;
    ok = o && ambrin_->image_get_num_bytes(out) >= y + y / 2 && pic->chroma_format == KVZ_CSP_420 &&
         pic->bytes_per_sample == 2 && pic->stride == w;
    if (ok) {
      std::memcpy(pic->y, o, y);
      std::memcpy(pic->u, o + y, y / 4);
      std::memcpy(pic->v, o + y + y / 4, y / 4);
    }
  }
  if (!ok) Error("Dolby Vision analysis failed");
  if (in) ambrin_->image_destroy(in);
  if (out) ambrin_->image_destroy(out);
  return ok;
}

// Called by the packetiser, possibly on another thread, so it touches the dv_ members only under
// the lock. The first call for an access unit sets dv_done_ and later ones are ignored.
void CHEVCENCCodec::PacketiserOutput(void* user, const uint8_t* data, uint32_t length) {
  auto* self = static_cast<CHEVCENCCodec*>(user);
  std::lock_guard<std::mutex> hold(self->dv_lock_);
  // After the wait has given up, the destination is no longer ours to write.
  if (!self->dv_out_ || self->dv_done_) return;
  // Copies no more than the room left; the inner minimum keeps the subtraction from wrapping below
  // zero.
  const uint32_t n = std::min(length, self->dv_capacity_ - std::min(self->dv_length_, self->dv_capacity_));
  std::memcpy(self->dv_out_ + self->dv_length_, data, n);
  self->dv_length_ += n;
  self->dv_done_ = true;
  self->dv_ready_.notify_all();
}

uint32_t CHEVCENCCodec::PushDolbyVision(const uint8_t* unit, uint32_t length, int64_t pts, int64_t dts,
                                         DFRAME* d) {
  // dv00 and dv02 carry the parameter sets before each access unit.
  std::vector<uint8_t> with_sets;
  // with_sets is declared outside this block because unit points into it until the push below has
  // returned.
  const int i = DvIndex(fourcc_);
  if (i == 0 || i == 2) {
    with_sets.assign(vps_, vps_ + vps_length_);
    with_sets.insert(with_sets.end(), sps_, sps_ + sps_length_);
    with_sets.insert(with_sets.end(), pps_, pps_ + pps_length_);
    with_sets.insert(with_sets.end(), unit, unit + length);
    unit = with_sets.data();
    length = uint32_t(with_sets.size());
  }
  // Must come before the buffer is handed to the callback, since growing the frame may move it.
  if (!Reserve(d, uint64_t(length) + 256)) return 0xFFFFFFFFu;
  {
    // The destination is set up before the push because the callback may already run inside it.
    std::lock_guard<std::mutex> hold(dv_lock_);
    dv_out_ = d->buffer;
    dv_capacity_ = d->buffer_size;
    dv_length_ = 0;
    dv_done_ = false;
  }
  // Made without the lock: a callback on this same thread would otherwise wait for itself.
  const int r = ambrin_->export_push_au(exporter_, unit, length, pts, dts);
  std::unique_lock<std::mutex> hold(dv_lock_);
  // Result 23 counts as accepted, like 0. On any other result the destination is withdrawn before
  // leaving.
  if (r != 0 && r != 23) {
    dv_out_ = nullptr;
    return 0xFFFFFFFFu;
  }
  // The condition is tested before sleeping, so a unit delivered during the push is not missed.
  // Running out of time is not an error: the frame is returned with a length of 0.
  dv_ready_.wait_for(hold, std::chrono::milliseconds(5 * dv_wait_steps_), [&] { return dv_done_; });
  // Revoked under the lock: a late unit writes nothing.
  d->data_length = dv_done_ ? dv_length_ : 0;
  dv_out_ = nullptr;
  dv_done_ = true;
  return 0;
}

// Appends the chunks, then describes the picture they belong to. A null src means the encoder
// returned no picture yet, so the frame's flags stay as they were. Dolby Vision passes null chunks
// to have the description alone, as its bytes come from the packetiser.
uint32_t CHEVCENCCodec::CollectOutput(kvz_data_chunk* chunks, uint32_t length, kvz_picture* src,
                                      const kvz_frame_info& info, DFRAME* d, bool second_field) {
  (void)length;
  uint32_t r = 0;
  for (kvz_data_chunk* c = chunks; c && r == 0; c = c->next)
    if (!AppendOut(d, c->data, c->len)) r = 0xFFFFFFFFu;
  if (src && r == 0) {
    // The distance between presentation and decoding time in pictures, plus one: 3003 ticks at
    // 1501.5 a picture give 3.
    d->reorder_delay = int64_t(double(src->pts - src->dts) / duration_) + 1;
    const uint32_t type = info.slice_type == KVZ_SLICE_B ? 0x20020000u : info.slice_type == KVZ_SLICE_P ? 0x80020000u
                                                                                                          : 0x10020000u;
    // The mask clears bits 28, 29 and 31, the three that tell I, B and P apart, and leaves bit 30
    // alone.
    d->flags = (d->flags & 0x4FFFFFFFu) | type;
    if (second_field) {
      // Marks the frame as holding both fields. Convert looks for two of these bits before it adds
      // the interlace information; the first field sets only one of them.
      d->flags |= 0xE0000u;
      d->field2_type = type;
    }
  }
  return r;
}

// Fills vps_, sps_ and pps_ from the encoder's headers and builds the hvcC box in video_. Convert
// calls it while sets_captured_ is false, so a failed header request is tried again with the next
// frame.
void CHEVCENCCodec::CaptureParameterSets() {
  kvz_data_chunk* chunks = nullptr;
  uint32_t len = 0;
  if (!api_->encoder_headers(encoder_, &chunks, &len)) return;
  // Joined into one buffer first, so that a start code split between two chunks is still found.
  std::vector<uint8_t> h;
  for (kvz_data_chunk* c = chunks; c; c = c->next) h.insert(h.end(), c->data, c->data + c->len);
  api_->chunk_free(chunks);
  // Bytes from each 4-byte start code go to the set their NAL type names.
  uint8_t* target = nullptr;
  uint32_t* fill = nullptr;
  const char* what = nullptr;
  bool reported = false;
  for (size_t i = 0; i < h.size(); ++i) {
    if (i + 4 < h.size() && h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 0 && h[i + 3] == 1) {
      // The type is bits 1 to 6 of the byte after the start code: 0x40 gives 32 (VPS), 0x42 gives
      // 33 (SPS), 0x44 gives 34 (PPS). Any other type leaves target null and its bytes are
      // dropped.
      const int t = (h[i + 4] >> 1) & 63;
      target = nullptr;
      reported = false;
      if (t == 32 || t == 50) target = vps_, fill = &vps_length_, what = "HEVC-VPS- Too large";
      if (t == 33 || t == 51) target = sps_, fill = &sps_length_, what = "HEVC-SPS- Too large";
      if (t == 34 || t == 52) target = pps_, fill = &pps_length_, what = "HEVC-PPS- Too large";
    }
    if (!target) continue;
    // Too long a set is cut at the limit and reported once, not once a byte.
    if (*fill >= kSetBytes) {  // Dolby Vision sets are bounded too
      if (!reported) Error(what);
      reported = true;
      continue;
    }
    // The start code is stored too, which is why later readers skip 4 bytes.
    target[(*fill)++] = h[i];
  }
  // More than 4 bytes means that something follows the start code.
  sets_captured_ = vps_length_ > 4 && sps_length_ > 4 && pps_length_ > 4;
  if (!sets_captured_) return;

  // The record, from the parsed sets (field-coded streams mark theirs first).
  mvps::HevcVps vps;
  mvps::HevcSps sps;
  mvps::HevcPps pps;
  if (!mvps::ReadHevcVps(vps_ + 4, vps_length_ - 4, &vps) || !mvps::ReadHevcSps(sps_ + 4, sps_length_ - 4, &sps) ||
      !mvps::ReadHevcPps(pps_ + 4, pps_length_ - 4, &pps)) {
    Error("parameter sets do not read");
    return;
  }
  // The marked sets are written back over the captured ones behind their start codes, so the
  // record below and the Dolby Vision prefix both use the marked form. A length changes only when
  // its writer returned one.
  if (two_fields_) {
    mvps::MarkHevcFieldCoded(&vps, &sps);
    const size_t v = mvps::WriteHevcVps(vps, vps_ + 4, kSetBytes - 4);
    const size_t s = mvps::WriteHevcSps(sps, sps_ + 4, kSetBytes - 4);
    const size_t p = mvps::WriteHevcPps(pps, pps_ + 4, kSetBytes - 4);
    if (v) vps_length_ = uint32_t(v + 4);
    if (s) sps_length_ = uint32_t(s + 4);
    if (p) pps_length_ = uint32_t(p + 4);
  }
  mvps::HvccParams params = mvps::HvccForEncoder(vps, sps);
  uint8_t record[sizeof video_.config];
  // Eight bytes are held back for the box size and name put in front of the record.
  const size_t n = mvps::WriteHvcc(params, vps_ + 4, vps_length_ - 4, sps_ + 4, sps_length_ - 4, pps_ + 4,
                                   pps_length_ - 4, record, sizeof record - 8);
  if (n == 0) {
    Error("hvcC record does not fit the format record");
    return;
  }
  // The size is big-endian and counts its own 8-byte header: a 100-byte record gives 108, and
  // header_size becomes 148.
  const uint32_t box = uint32_t(n + 8);
  video_.config[0] = uint8_t(box >> 24);
  video_.config[1] = uint8_t(box >> 16);
  video_.config[2] = uint8_t(box >> 8);
  video_.config[3] = uint8_t(box);
  std::memcpy(video_.config + 4, "hvcC", 4);
  std::memcpy(video_.config + 8, record, n);
  video_.header_size = box + 40;
  video_.flags = (video_.flags & ~0x0D000000u) | 0x02000000u;
}

// Codes one source frame as one picture, or as two in field order. The encoder may hold pictures
// back, so success with no output bytes is normal.
uint32_t CHEVCENCCodec::EncodeSource(DFRAME* src, DFRAME* d) {
  const kvz_chroma_format csp = chroma422_ ? KVZ_CSP_422 : KVZ_CSP_420;
  const bool dv = DolbyVision(fourcc_);
  const int pictures = two_fields_ ? 2 : 1;
  uint32_t r = 0;
  std::vector<uint8_t> joined;  // Dolby Vision: the access unit before the packetiser
  int64_t dv_pts = 0, dv_dts = 0;
  for (int k = 0; k < pictures && r == 0; ++k) {
    kvz_picture* pic = api_->picture_alloc_csp(csp, config_->width, config_->height);
    if (!pic) return 0xFFFFFFFFu;
    const uint32_t index = two_fields_ ? 2 * frame_counter_ + uint32_t(k) : frame_counter_;
    // Computed from the index and not by adding durations, so fractional durations do not drift.
    // Times start one second in: picture 3 at 30 a second gets 3 * 3000 + 90000 = 99000.
    pic->pts = pic->dts = int64_t(double(index) * duration_ + 90000.0);
    if (encode_mode_ == 1) pic->interlacing = KVZ_INTERLACING_TFF;
    const bool filled = dv ? FillDolbyVision(pic, src) : FillPicture(pic, src, two_fields_ ? k : -1);
    if (!filled) {
      api_->picture_free(pic);
      return 0xFFFFFFFFu;
    }
    kvz_data_chunk* chunks = nullptr;
    uint32_t len = 0;
    kvz_picture *recon = nullptr, *source = nullptr;
    kvz_frame_info info;
    const int ok = api_->encoder_encode(encoder_, pic, &chunks, &len, &recon, &source, &info);
    // Gives up only this function's reference; Kvazaar counts references and keeps its own for as
    // long as it needs the picture.
    api_->picture_free(pic);
    if (!ok) return 0xFFFFFFFFu;
    if (dv) {
      for (kvz_data_chunk* c = chunks; c; c = c->next) joined.insert(joined.end(), c->data, c->data + c->len);
      // The returned source may be an earlier picture than the one just given, so the times must
      // come from it and not from pic.
      if (source) dv_pts = source->pts, dv_dts = source->dts;
      if (source) r = CollectOutput(nullptr, 0, source, info, d, false);
    } else {
      r = CollectOutput(chunks, len, source, info, d, k == 1);
    }
    api_->chunk_free(chunks);
    api_->picture_free(recon);
    api_->picture_free(source);
  }
  // Nothing is pushed while the encoder is still holding pictures back.
  if (r == 0 && dv && !joined.empty()) {
    r = PushDolbyVision(joined.data(), uint32_t(joined.size()), dv_pts, dv_dts, d);
  }
  return r;
}

// Encodes src into d, or drains held pictures when src is null or empty. Success with data_length
// 0 means no output this time; on failure the length is left at 0 unless the start code conversion
// at the end fails.
uint32_t CHEVCENCCodec::Convert(DFRAME* src, DFRAME* d) {
  // AppendOut adds to the present length, so old contents must be dropped first.
  d->data_length = 0;
  if (!opened_ && Setup(src) != 0) return 0xFFFFFFFFu;
  if (!sets_captured_) CaptureParameterSets();
  uint32_t r = 0;
  const bool flush = !src || !src->buffer || !src->data_length;
  if (flush) {
    kvz_data_chunk* chunks = nullptr;
    uint32_t len = 0;
    kvz_picture *recon = nullptr, *source = nullptr;
    kvz_frame_info info;
    // A null picture asks the encoder for one it still holds, so each flush call yields one
    // picture, or both fields of one frame.
    if (!api_->encoder_encode(encoder_, nullptr, &chunks, &len, &recon, &source, &info)) return 0xFFFFFFFFu;
    if (DolbyVision(fourcc_) && chunks && exporter_) {
      // Held pictures of a Dolby Vision stream go through the packetiser like the others.
      std::vector<uint8_t> unit;
      for (kvz_data_chunk* c = chunks; c; c = c->next) unit.insert(unit.end(), c->data, c->data + c->len);
      r = CollectOutput(nullptr, 0, source, info, d, false);
      if (r == 0) r = PushDolbyVision(unit.data(), uint32_t(unit.size()), source ? source->pts : 0,
                                      source ? source->dts : 0, d);
    } else {
      r = CollectOutput(chunks, len, source, info, d, false);
    }
    api_->chunk_free(chunks);
    api_->picture_free(recon);
    api_->picture_free(source);
    // Field pictures come out one by one, so a second request completes the frame. It is skipped
    // when the first returned no picture.
    if (two_fields_ && r == 0 && source) {
      // The second field of the last frame.
      chunks = nullptr;
      recon = source = nullptr;
      if (api_->encoder_encode(encoder_, nullptr, &chunks, &len, &recon, &source, &info))
        r = CollectOutput(chunks, len, source, info, d, true);
      api_->chunk_free(chunks);
      api_->picture_free(recon);
      api_->picture_free(source);
    }
  } else {
    r = EncodeSource(src, d);
    // Counts only frames that were coded, so a failed one leaves no gap in the timestamps.
    if (r == 0) ++frame_counter_;
  }
  if (r != 0) {
    d->data_length = 0;
    return 0xFFFFFFFFu;
  }
  if (d->data_length && !DolbyVision(fourcc_)) {
    // The MP4-style codes carry 4-byte lengths instead of start codes.
    if (fourcc_ == kHvc1 || fourcc_ == kHvcA || fourcc_ == kHvca || Is(fourcc_, "hev1")) {
      // Works inside the frame's own buffer and is given its full size as the limit; a result of 0
      // is treated as failure.
      const uint32_t n = mvps::StartCodesToLengths(d->buffer, d->data_length, d->buffer_size);
      if (n == 0) return 0xFFFFFFFFu;
      d->data_length = n;
    }
    // Both bits are present only after CollectOutput has seen a second field, so a lone field is
    // left out.
    if (two_fields_ && (d->flags & 0x60000u) == 0x60000u) {
      mvps::HevcSps sps;
      if (sets_captured_ && mvps::ReadHevcSps(sps_ + 4, sps_length_ - 4, &sps)) {
        // The bytes are handed over as a separate copy, so the input does not overlap the frame
        // passed for changing.
        const std::vector<uint8_t> unit(d->buffer, d->buffer + d->data_length);
        mvps::SetFrameInterlaced(d, unit.data(), uint32_t(unit.size()), sps);
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------

uint32_t RegisterHevcCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                           CCodec** out, uint32_t fourcc, uint32_t flags) {
  // Only two codes are listed, though the constructor also takes the Dolby Vision ones, and hvc1
  // with an 8-bit library.
  static const CodecListEntry kEntries[] = {{kHvcA, "HEVC 4:2:2 10 Bit", "HEVC 4:2:2 10 Bit", 0x10000021u, 0},
                                            {kHvca, "HEVC 4:2:0 10 Bit", "HEVC 4:2:0 10 Bit", 0x10000021u, 0}};
  // Without a place for the object the call is a listing request: index picks the entry whose name
  // and capabilities are returned.
  if (!out) return mvListCodecEntry(kEntries, 2, index, name, description, caps, caps2);
  return mvCreateCodec<CHEVCENCCodec>(out, fourcc, flags);
}
