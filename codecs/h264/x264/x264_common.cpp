/*
 * Turns codec settings into x264 parameters and handles what surrounds an encode: the avcC atom in
 * the private record, timing SEI, picture flags and encoder errors. The free functions keep no
 * state and write through the pointers they are given, mostly a few fields of an x264_param_t, so
 * the order in which a caller applies them decides which value stays. The base class methods hold
 * the settings. TakePrivateRecord stores the host's record, TakeRecordSettings then copies
 * settings out of it into the same members that SetCommonItem writes, and GetPrivateData hands the
 * atom back once a PPS exists.
 */
#include "codecs/h264/x264/x264_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/side_units.h"

namespace x264common {

namespace {

// Copies the bytes instead of casting the pointer, so alignment and aliasing rules hold at any
// offset. The offset must leave four bytes inside the record.
uint32_t RecordWord(const QLXVIDEO& r, size_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
  return v;
}

// Indexed by bit number of the processor mask, so the order must follow x264's CPU flag bits.
const char* const kCpuNames[24] = {"MMX ",  "MMX2 ",    "SSE ",         "SSE2 ",        "LZCNT ",     "SSE3 ",
                                   "SSSE3 ", "SSE4 ",   "SSE42 ",       "AVX ",         "XOP ",       "FMA4 ",
                                   "FMA3 ", "BMI1 ",    "BM12 ",        "AVX2 ",        "AVX512 ",    "Cacheline32 ",
                                   "Cacheline64 ", "SSE2isslow ", "SSE2isflast ", "MMX ", "MOD4 ", "SLOW_ATOM "};

}  // namespace

void Error(const char* what) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codech264x264): %s\n", what); }

// The three colour readers depend on fixed byte offsets: a change to the QLXVIDEO layout before
// byte 1424 must be matched here.
uint32_t RecordPrimaries(const QLXVIDEO& r) { return RecordWord(r, 1412); }
uint32_t RecordTransfer(const QLXVIDEO& r) { return RecordWord(r, 1416); }
uint32_t RecordMatrix(const QLXVIDEO& r) { return RecordWord(r, 1420); }
// Profile in the upper 16 bits and level in the lower, the packing SetProfileLevel takes apart.
uint32_t RecordProfileLevel(const QLXVIDEO& r) { return r.word_1096; }
bool RecordInterlaced(const QLXVIDEO& r) { return (r.flags & 0x100u) != 0; }

// The result indexes ProfileName. Profile 100 and unlisted values give 2, "high"; 166 and 188 give
// 6, past the name table, so ProfileName returns null and ApplyProfile then does nothing.
int ProfileIndexOf(uint32_t profile_idc) {
  switch (profile_idc) {
    case 66: return 0;
    case 77: return 1;
    case 110: return 3;
    case 122: return 4;
    case 144: return 5;
    case 166:
    case 188: return 6;
    default: return 2;
  }
}

const char* ProfileName(int index) {
  static const char* const kNames[6] = {"baseline", "main", "high", "high10", "high422", "high444"};
  return index >= 0 && index < 6 ? kNames[index] : nullptr;
}

// Leaves the parameters untouched when the profile cannot carry the chroma format or bit depth.
// 10-bit 4:2:2 input with "high10" returns early, while "high422" goes on to x264.
void ApplyProfile(x264_param_t* p, const char* name) {
  if (!name) return;
  // The mask strips modifier bits such as the high-depth flag, which would make the comparisons
  // below fail.
  const int csp = p->i_csp & X264_CSP_MASK;
  const bool chroma422 = csp == X264_CSP_I422 || csp == X264_CSP_YV16 || csp == X264_CSP_NV16 ||
                         csp == X264_CSP_YUYV || csp == X264_CSP_UYVY || csp == X264_CSP_V210;
  const bool eight_bit_only = !std::strcmp(name, "baseline") || !std::strcmp(name, "main") || !std::strcmp(name, "high");
  if ((chroma422 && (eight_bit_only || !std::strcmp(name, "high10"))) || (p->i_bitdepth > 8 && eight_bit_only)) return;
  x264_param_apply_profile(p, name);
}

// Modes are compared as whole values, not as bit sets: 16 and 32 both select slow/film, but 48
// falls to the default.
void PresetByMode(uint32_t mode, const char** preset, const char** tune) {
  switch (mode) {
    case 1: *preset = "ultrafast", *tune = "fastdecode"; return;
    case 16:
    case 32: *preset = "slow", *tune = "film"; return;
    case 0x8000: *preset = "ultrafast", *tune = "zerolatency"; return;
    case 0x10000: *preset = "veryslow", *tune = "film"; return;
    default: *preset = "medium", *tune = "fastdecode";
  }
}

// Differs from PresetByMode in two places: 0x10000 gives "fast" instead of "veryslow", and
// unlisted modes give slow/film instead of medium/fastdecode.
void PresetForParameterSets(uint32_t mode, const char** preset, const char** tune) {
  switch (mode) {
    case 1: *preset = "ultrafast", *tune = "fastdecode"; return;
    case 0x8000: *preset = "ultrafast", *tune = "zerolatency"; return;
    case 0x10000: *preset = "fast", *tune = "film"; return;
    default: *preset = "slow", *tune = "film";  // modes 16 and 32 too
  }
}

// The mask can only take instruction sets away from p->cpu, so the detected flags must already be
// there. Bits above 23 are not printed but still take part in the AND.
void ApplyProcessorMask(x264_param_t* p, uint32_t mask) {
  // The line is built as in a 4096-byte buffer.
  std::string line = "x264 Allowed processor instructions : ";
  for (int bit = 0; bit < 24; ++bit)
    if (mask & (1u << bit)) line += kCpuNames[bit];
  ErrOut("%s", line.substr(0, 4095).c_str());
  p->cpu &= mask;
}

// Results are level_idc values, ten times the level. The 1125 limit lets the 1088 coded lines of
// an HD picture share level 4.0 with 1080.
int LevelByHeight(int lines) {
  if (lines < 577) return 31;
  if (lines < 1080) return 41;
  return lines <= 1125 ? 40 : lines <= 2160 ? 51 : 61;
}

// The frame rate matters only for widths 1921 to 4096: 3840 at 29.97 gives 51, at 59.94 it gives
// 52.
int IntraLevelByWidth(int width, double fps) { return width <= 1920 ? 50 : width <= 4096 ? (fps < 31 ? 51 : 52) : 61; }

// Takes the rate cut to a whole number, so 23.976 arrives as 23 and gives 12, while a true 24
// gives 10.
int XavcKeyint(int n) { return n == 23 ? 12 : n == 29 ? 15 : n == 119 ? 20 : n == 239 ? 40 : 10; }

int A264Gop(int n) { return n == 24 || n == 25 || n == 50 ? 12 : 15; }

// Below 1.5 Mbit/s the result is 800000 even for a lower request, so 500000 is raised; above that
// the rate drops to its band, 1.6 Mbit/s becoming 1500000.
uint32_t A264BitRate(uint32_t bit_rate) { return bit_rate < 1500000 ? 800000 : bit_rate < 2000000 ? 1500000 : 2000000; }

// Switches off the tools that need later pictures. The keyframe interval is not touched, so the
// caller has to set it.
void SetIntraOnly(x264_param_t* p) {
  p->b_sliced_threads = 1;
  p->i_sync_lookahead = 0;
  p->i_bframe = 0;
  p->rc.b_mb_tree = 0;
  p->rc.i_lookahead = 0;
  p->b_vfr_input = 0;
}

// x264 lifts a keyframe interval of 0 to 1, which makes every picture intra. The HRD mode 1 is
// VBR, and x264 drops it unless VBV limits are set as well.
void SetAvcIntraFamily(x264_param_t* p, int width, double fps, int kbps) {
  p->i_keyint_max = p->i_keyint_min = 0;
  p->i_bframe = 0;
  p->i_bframe_pyramid = 0;
  p->rc.f_rate_tolerance = 0.25f;
  p->i_nal_hrd = 1;
  p->b_vfr_input = 0;
  p->i_slice_count = p->i_slice_count_max = 8;
  p->i_slice_max_size = kbps;
  p->i_level_idc = IntraLevelByWidth(width, fps);
  p->i_cqm_preset = 1;
  p->analyse.b_transform_8x8 = 1;
}

int SetXavcFamily(x264_param_t* p, int width, double fps, uint32_t gop_length, uint32_t ip_distance) {
  p->i_nal_hrd = 1;
  p->b_vfr_input = 0;
  p->i_level_idc = IntraLevelByWidth(width, fps);
  p->i_slice_count = p->i_slice_count_max = p->i_threads = width > 4096 ? 16 : 8;
  p->i_cqm_preset = 1;
  p->analyse.b_transform_8x8 = 1;
  const int keyint = XavcKeyint(int(fps));
  p->i_keyint_max = p->i_keyint_min = keyint;
  p->i_bframe = int(std::min<uint32_t>(ip_distance, 2));
  // A gop_length shorter than the rate's interval changes only the B-frame limit. At 29.97 the
  // interval is 15: with ip_distance 3, a gop_length of 30 gives 2 B-frames and a gop_length of 12
  // gives 3.
  if (gop_length < uint32_t(keyint)) {
    p->i_keyint_min = keyint;
    p->i_bframe = int(std::min<uint32_t>(uint32_t(keyint), ip_distance));
  }
  return p->i_level_idc;
}

void SetStreamFamily(x264_param_t* p, bool single_slice, int lines, bool matrices, int kbps, uint32_t scene_detection) {
  p->b_repeat_headers = 1;
  p->i_avcintra_class = 0;
  if (single_slice) {
    p->b_sliced_threads = 0;
    p->i_threads = 1;
    p->i_slice_count = p->i_slice_count_max = 1;
  } else {
    p->i_slice_count = 0;
    // One slice per macroblock row at most, capped at 32: 480 lines allow 30, while 1080 lines
    // make 68 rows and are cut to 32.
    p->i_slice_count_max = std::clamp((lines + 15) / 16, 1, 32);
    p->i_threads = std::min(p->i_threads, 32);
  }
  if (matrices) {
    p->i_cqm_preset = 1;
    p->analyse.b_transform_8x8 = 1;
  }
  p->i_bframe_pyramid = 0;
  p->i_slice_max_size = kbps;
  p->i_scenecut_threshold = int(scene_detection);
}

// Interlacing must be cleared before the profile is applied, because x264 refuses baseline for
// interlaced input. The explicit settings also hold when ApplyProfile returns early for 4:2:2 or
// more than 8 bits.
void SetWebRtcBaseline(x264_param_t* p) {
  p->analyse.b_transform_8x8 = 0;
  p->b_cabac = 0;
  p->i_cqm_preset = 0;
  p->psz_cqm_file = nullptr;
  p->i_bframe = 0;
  p->b_interlaced = 0;
  p->b_fake_interlaced = 0;
  ApplyProfile(p, "baseline");
}

// num/den is the frame rate itself. `whole` counts only for unlisted rates: 119 gives 120000/1001
// when it is false and 119000/1000 when true.
void TimeBaseByRate(int n, bool whole, int* num, int* den) {
  switch (n) {
    case 23: *num = 24000, *den = 1001; return;
    case 24: *num = 24000, *den = 1000; return;
    case 25: *num = 25000, *den = 1000; return;
    case 29: *num = 30000, *den = 1001; return;
    case 30: *num = 30000, *den = 1000; return;
    case 50: *num = 50000, *den = 1000; return;
    case 59: *num = 60000, *den = 1001; return;
    case 60: *num = 60000, *den = 1000; return;
    default:
      if (whole) *num = n * 1000, *den = 1000;
      else *num = n * 1000 + 1000, *den = 1001;
  }
}

// H.264 counts two ticks per frame, so time_scale/units is twice the rate: 25 gives 50/1. An
// unlisted 47 that is not whole gives 96000/1001, or 47.95 frames per second.
void FrameTickByRate(int n, bool whole, uint32_t* units, uint32_t* time_scale) {
  struct Tick {
    int n;
    uint32_t units, scale;
  };
  static const Tick kTicks[] = {{23, 1001, 48000}, {24, 1, 48},     {25, 1, 50},       {29, 1001, 60000},
                                {30, 1, 60},       {50, 1, 100},    {59, 1001, 120000}, {60, 1000, 120000},
                                {100, 1, 200},     {119, 1001, 240000}, {120, 1, 240}};
  for (const Tick& t : kTicks)
    if (t.n == n) {
      *units = t.units, *time_scale = t.scale;
      return;
    }
  if (whole) *units = 1000, *time_scale = uint32_t(n) * 2000;
  else *units = 1001, *time_scale = uint32_t(n) * 2000 + 2000;
}

// H.264 reads the stored rate as (value + 1) << (6 + bitRateScale), so a `bitrate` of 1000
// describes 4,096,000 bit/s. It must be at least 1, since 0 would wrap. The delay lengths are also
// stored less one: 24, 16 and 6 bits.
void DefaultHrd(mvps::H264Hrd* h, uint32_t bitrate, uint32_t cpb_size_minus1) {
  h->cpbCountMinus1 = 0;
  h->bitRateScale = 6;
  h->cpbSizeScale = 4;
  h->bitRateValueMinus1[0] = bitrate - 1;
  h->cpbSizeValueMinus1[0] = cpb_size_minus1;
  h->cbrFlag[0] = 0;
  h->initialCpbRemovalDelayLengthMinus1 = 23;
  h->cpbRemovalDelayLengthMinus1 = 15;
  h->dpbOutputDelayLengthMinus1 = 5;
  h->timeOffsetLength = 24;
}

void CopySetTools(const mvps::H264Sps& sps, const mvps::H264Pps& pps, int index, x264_param_t* p) {
  p->analyse.b_weighted_bipred = pps.weightedBipredIdc ? 1 : 0;
  p->analyse.i_weighted_pred = pps.weightedPred ? X264_WEIGHTP_SMART : X264_WEIGHTP_NONE;
  if (sps.vuiPresent && sps.vui.aspectRatioInfoPresent && sps.vui.aspectRatioIdc == 1)
    p->vui.i_sar_width = p->vui.i_sar_height = 1;
  // H.264 carries no pyramid mark: a stream whose VUI allows reordering of more than one frame has one.
  const int pyramid = sps.vuiPresent && sps.vui.bitstreamRestriction && sps.vui.maxNumReorderFrames > 1 ? 2 : 0;
  p->i_bframe_pyramid = pyramid;
  // One reference when the PPS defaults to a single list 0 entry and there is no pyramid, three
  // with a pyramid, otherwise two.
  p->i_frame_reference = pps.numRefIdxL0DefaultActiveMinus1 == 0 && !pyramid ? 1 : pyramid ? 3 : 2;
  p->analyse.i_chroma_qp_offset = pps.chromaQpIndexOffset;
  p->i_dpb_size = int(sps.maxNumRefFrames);
  // The 8x8 flag sits in the optional end of a PPS; a PPS without that part means the transform is
  // off.
  p->analyse.b_transform_8x8 = pps.hasTail && pps.transform8x8Mode ? 1 : 0;
  p->rc.i_rc_method = X264_RC_ABR;
  // Indexes above 1 are the high profiles; baseline and main have no scaling matrices.
  if (index > 1) p->i_cqm_preset = X264_CQM_JVT;
}

// A 13-byte box: 8 bytes of header and 5 of configuration, with no parameter sets yet. The 0xFF
// holds six reserved one bits and the code for 4-byte NAL lengths. 53 is the 40-byte base plus the
// box.
void WriteProvisionalAvcc(QLXVIDEO* r, uint8_t profile, uint8_t compatibility, uint8_t level) {
  uint8_t* atom = r->config;
  atom[0] = 0, atom[1] = 0, atom[2] = 0, atom[3] = 13;
  std::memcpy(atom + 4, "avcC", 4);
  atom[8] = 1;
  atom[9] = profile;
  atom[10] = compatibility;
  atom[11] = level;
  atom[12] = 0xFF;
  r->header_size = 53;
}

// `box` is the whole size including the 8 header bytes. Only size, tag and flags are written here;
// the contents from byte 8 on are the caller's job.
void FinishAvccBox(QLXVIDEO* r, uint32_t box) {
  uint8_t* atom = r->config;
  atom[0] = uint8_t(box >> 24), atom[1] = uint8_t(box >> 16), atom[2] = uint8_t(box >> 8), atom[3] = uint8_t(box);
  std::memcpy(atom + 4, "avcC", 4);
  r->header_size = 40 + box;
  r->flags = (r->flags & ~0x0D000000u) | 0x02000000u;
}

// A header_size of 40 means no atom follows. The cleared flags include the 0x02000000 that
// FinishAvccBox sets.
void ReleaseHostRecord(QLXVIDEO* r) {
  std::memset(r->config, 0, 32);
  r->header_size = 40;
  r->flags &= ~0x0F000000u;
}

// The field widths exist only in the HRD of the SPS, so this must be the SPS the SEI was written
// for. Without an HRD the delays keep their earlier values.
void ReadTimingSei(const uint8_t* nal, size_t length, const mvps::H264Sps& sps, HrdDelays* delays) {
  const mvps::H264Vui& v = sps.vui;
  const bool nal_hrd = sps.vuiPresent && v.nalHrdPresent, vcl_hrd = sps.vuiPresent && v.vclHrdPresent;
  if (!nal_hrd && !vcl_hrd) return;
  // The first CPB's values: the NAL HRD's when there is one.
  const mvps::H264Hrd& hrd = nal_hrd ? v.nalHrd : v.vclHrd;
  std::vector<uint8_t> rbsp;
  for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(nal, length, 1, &rbsp)) {
    if (m.rbspOffset + m.size > rbsp.size()) continue;
    mvps::BitReader r(rbsp.data() + m.rbspOffset, m.size);
    if (m.type == 0) {
      r.Ue();  // seq_parameter_set_id
      const int bits = hrd.initialCpbRemovalDelayLengthMinus1 + 1;
      const uint32_t d = r.Bits(bits), o = r.Bits(bits);
      // Both values are stored together or not at all, so a truncated message leaves the previous
      // pair in place.
      if (!r.Failed()) delays->initial_cpb_removal_delay = d, delays->initial_cpb_removal_delay_offset = o;
    } else if (m.type == 1) {
      const uint32_t c = r.Bits(hrd.cpbRemovalDelayLengthMinus1 + 1);
      const uint32_t d = r.Bits(hrd.dpbOutputDelayLengthMinus1 + 1);
      if (!r.Failed()) delays->cpb_removal_delay = c, delays->dpb_output_delay = d;
    }
  }
}

// Type 5, unregistered user data, is not listed; x264 puts its own settings text in that type.
bool KeptSei(uint32_t type) { return OneOf(type, {0, 1, 2, 3, 6, 7, 45}); }

bool KeepsEverySei(uint32_t file_type) {
  return OneOf(file_type, {73, 78, 82, 110, 127, 134, 135, 163, 167, 172, 186, 192, 207, 208, 213, 214});
}

bool MarkPictureType(DFRAME* d, int type) {
  d->flags &= ~0xB0000000u;
  if (type == X264_TYPE_IDR || type == X264_TYPE_I || type == X264_TYPE_KEYFRAME) {
    d->flags |= 0x10000000u;
    return true;
  }
  d->flags |= type == X264_TYPE_BREF || type == X264_TYPE_B ? 0x20000000u : 0x80000000u;
  return false;
}

void LogOpenFailure(const x264_param_t& p) {
  Error("No x264 Encoder Exists to Support this setup");
  ErrOut("No x264 Encoder Exists to Support this setup %dx%d Level %d Gop size %d ip distance %d", p.i_width,
         p.i_height, p.i_level_idc, p.i_keyint_max, p.i_bframe);
}

uint32_t EncodeFailure(x264_t* encoder, int result) {
  // With room left in the encoder the result passes through as the error code. A count equal to
  // the maximum is already full here, whereas DelayExceeded still accepts it.
  if (x264_encoder_delayed_frames(encoder) < x264_encoder_maximum_delayed_frames(encoder)) {
    ErrOut("x264 encoder error 0x%08X", uint32_t(result));
    return uint32_t(result);
  }
  Error("Too many frames in encoder.  Encoder not working, Aborting. ");
  return 0xFFFFFFFFu;
}

bool DelayExceeded(x264_t* encoder) {
  const int delayed = x264_encoder_delayed_frames(encoder), most = x264_encoder_maximum_delayed_frames(encoder);
  if (delayed <= most) return false;
  ErrOut("264 encode failure! Maximum encode delay reached (%d >= %d-max) ", delayed, most);
  return true;
}

}  // namespace x264common

using namespace x264common;

// x264 levels rise with verbosity, so info and debug text is dropped, as is anything logged before
// the encoder is open. The cast needs the log pointer to have been stored as a pointer to this
// base class.
void Ch264x264CodecBase::LogCallback(void* codec, int level, const char* format, va_list args) {
  auto* c = static_cast<Ch264x264CodecBase*>(codec);
  if (level > X264_LOG_WARNING || !c || !c->encoder_open()) return;
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  ErrOut("%s", text);
}

// Takes the pair only when both halves are listed and returns the pair in force, so a caller can
// tell a refusal. 0x00640029 sets profile 100 and level 41.
uint32_t Ch264x264CodecBase::SetProfileLevel(uint32_t word) {
  const uint32_t profile = word >> 16, level = word & 0xFFFF;
  if (OneOf(profile, {66, 77, 88, 100, 110, 122, 144, 166, 188}) &&
      OneOf(level, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62})) {
    profile_idc_ = profile;
    level_idc_ = level;
  }
  return profile_idc_ << 16 | (level_idc_ & 0xFFFF);
}

// Covers GOP length, IP distance, preset and profile/level. SetCommonItem does not ask this
// itself, so the check belongs before that call.
bool Ch264x264CodecBase::WebRtcRefuses(uint32_t item) const {
  return fourcc_ == kWebRtc && OneOf(item, {8, 21, 33, 34});
}

// False means the item is not handled here and *result is untouched. Item 34 reports the pair in
// force, which may differ from `v`.
bool Ch264x264CodecBase::SetCommonItem(uint32_t item, uint32_t v, uint32_t* result) {
  switch (item) {
    case 6: quality_ = v; break;
    case 8: gop_length_ = v; break;
    case 18: thread_count_ = v; break;
    case 21: ip_distance_ = v; break;
    case 33: preset_mode_ = v; break;
    case 34: *result = SetProfileLevel(v); return true;
    case 37: file_type_ = v; break;
    case 38:
      ErrOut("Scene detection %d", int(v));
      scene_detection_ = v;
      break;
    default: return false;
  }
  *result = v;
  return true;
}

// An unknown item gives 0xFFFFFFFF, not 64 one bits. The casts keep a negative height from being
// sign-extended, and the bit rate is cut to whole kbit/s.
uint64_t Ch264x264CodecBase::CommonGetItem(uint32_t item, uint64_t bit_count) const {
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count;
    case 6: return quality_;
    case 7: return bit_rate_ / 1000;
    case 8: return gop_length_;
    case 10: return audio_rate_;
    case 11: return audio_bits_;
    case 21: return ip_distance_;
    case 33: return preset_mode_;
    default: return 0xFFFFFFFFu;
  }
}

// A null `data` asks for the size and works at any time. The record itself needs a stored PPS; the
// codes tell a missing PPS (0xFFFFFFFF) from a short buffer (0xFFFFFFFE).
uint32_t Ch264x264CodecBase::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return 0xFFFFFFFFu;
  if (!data) {
    *size = kRecordBytes;
    return 0x3000000u;
  }
  if (pps_length_ == 0) return 0xFFFFFFFFu;
  if (*size < kRecordBytes) return 0xFFFFFFFEu;
  auto* out = static_cast<QLXVIDEO*>(data);
  out->fourcc = fourcc_;
  out->fourcc2 = fourcc_;
  out->width = width_;
  out->height = height_;
  out->bit_count = 24;
  std::memcpy(out->config, private_.config, sizeof out->config);
  out->header_size = private_.header_size;
  // Flag bits outside these masks, like the fields not assigned above, stay as the caller left
  // them in the buffer.
  out->flags = (out->flags & ~0x0D000000u) | 0x02000000u;
  return 0;
}

// Refused once the encoder exists. A short record replaces only its first n bytes; a size of 0 or
// above kRecordBytes copies nothing, yet the adjustments below still run and the result is true.
bool Ch264x264CodecBase::TakePrivateRecord(const void* data, const uint32_t* size) {
  if (!data || !size || encoder_) return false;
  const uint32_t n = *size;
  // Read before the copy overwrites it, so that the larger of the two frame sizes can be kept.
  const uint32_t max_before = private_.max_frame_size;
  if (n >= 1 && n <= kRecordBytes) std::memcpy(&private_, data, n);
  ErrOut("\nCodec-SettingPrivateData=%02x%02x%02x ", private_.config[9], private_.config[10], private_.config[11]);
  if (private_.header_size == kRecordBytes) private_.header_size = 40;
  if (max_before > private_.max_frame_size) private_.max_frame_size = max_before;
  // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
  // counterpart.
  const int64_t h = private_.height < 0 ? -int64_t(private_.height) : private_.height;
  // Below 400 lines the interlaced mark and its neighbour bit are dropped: 240 lines become
  // progressive, 480 stay as marked.
  if ((private_.flags & 0x100u) && h < 400) private_.flags &= ~0x300u;
  return true;
}

// A gop_length of 0 means the record brings no settings, and none of the others is read. Each
// remaining value is taken only within its range, so an unset or unlisted one leaves the member as
// it was.
void Ch264x264CodecBase::TakeRecordSettings() {
  if (fccIsXAVC(fourcc_) || fourcc_ == kWebRtc || private_.gop_length == 0) return;
  gop_length_ = private_.gop_length;
  if (private_.ip_distance < 128) ip_distance_ = private_.ip_distance;
  const uint32_t pl = RecordProfileLevel(private_);
  if (pl != 0 && pl != 0xFFFFFFFFu) SetProfileLevel(pl);
  if (private_.setting >= 1 && private_.setting <= 0x10000) preset_mode_ = private_.setting;
}
