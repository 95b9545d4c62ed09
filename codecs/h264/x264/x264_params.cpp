// The x264 parameters of Ch264x264Codec, built before the first frame: from the codec's FOURCC family,
// geometry, rate and settings, or from the parameter sets of a host's avcC so that the new stream matches
// that one; and the avcC record built from the sets the encoder produced.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "codecs/h264/x264/x264_codec.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/paramsets/records.h"

using namespace x264enc;
using namespace x264common;

namespace {

// The magnitude of a host's size field, within what the set-up's arithmetic holds (the 10-bit class
// allows larger values: its AVC-Intra classes code the picture at its own size).
int Lines(int32_t v) { return SizeMagnitude(v); }
int RoundUp16(int32_t v) { return (Lines(v) + 15) & ~15; }

// The time base by the codec's whole frames a second (the 10-bit class takes its private record's rate).
// ApplyProfile is the shared one: this class's pictures are 8-bit 4:2:0 or 4:2:2 planes.
void TimeBase(uint32_t rate, uint64_t scale, x264_param_t* p) {
  const uint64_t n64 = scale ? rate / scale : 0;
  int num, den;
  TimeBaseByRate(int(std::min<uint64_t>(n64, 1000000)), scale && rate % scale == 0, &num, &den);
  p->i_timebase_num = uint32_t(num);
  p->i_timebase_den = uint32_t(den);
}

}  // namespace

int Ch264x264Codec::SetX264Parameters(const DFRAME* source) {
  ErrOut("Setting x264 Parameters");
  x264_param_t p;
  const uint32_t cf = fourcc_;
  const bool wrtc = webrtc();
  // 1.
  x264_param_default(&p);
  if (avcc_sps_ && avcc_pps_ && !wrtc) {
    SetX264ParametersFromSps(source, &p);
    params_ = p;
    params_built_ = true;
    ErrOut("Setting x264 Parameters Complete");
    return 0;
  }
  // 2. Preset and tune.
  const char* preset;
  const char* tune;
  uint8_t compatibility = 0;
  if (wrtc) {
    preset = "ultrafast", tune = "zerolatency";
    profile_idc_ = 66;
    level_idc_ = 31;
    preset_mode_ = 0x8000;
    if (gop_length_ < 12) gop_length_ = 15;
    ip_distance_ = 0;
    private_.config[9] = 0x42, private_.config[10] = 0xE0, private_.config[11] = 0x1F;
    if (sps_length_ >= 4) sps_[1] = 0x42, sps_[2] = 0xE0, sps_[3] = 0x1F;
    ErrOut("\nCodec-SetWebRTC=%02x%02x%02x ", 66, 224, 31);
    compatibility = 0xE0;
  } else {
    PresetByMode(preset_mode_, &preset, &tune);
  }
  x264_param_default_preset(&p, preset, tune);
  // 3. Processor mask: a stored 0 allows every instruction here (the 10-bit class masks them all).
  uint32_t mask = 0;
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, "processorflags", &mask, 0) != 0 || mask == 0) mask = 0xFFFFFFFFu;
  if (mask != 0xFFFFFFFFu) ApplyProcessorMask(&p, mask);
  // 4. Logging.
  p.pf_log = Ch264x264CodecBase::LogCallback;
  p.p_log_private = static_cast<Ch264x264CodecBase*>(this);
  p.i_log_level = -1;
  // 5. Picture.
  const int lines = Lines(height_);
  const int width = Lines(width_);
  const bool interlaced = (private_.flags & 0x100u) != 0;
  const double fps = rate_denominator_ ? double(rate_numerator_) / double(rate_denominator_) : 0;
  // The derived set-ups of the two classes stay apart: their bit depth, QP range, field order, level
  // raising, FOURCC families and rate fields differ.
  p.i_bitdepth = 8;
  p.i_width = RoundUp16(width_);
  p.i_height = RoundUp16(height_);
  p.i_keyint_max = p.i_keyint_min = int(std::min<uint32_t>(gop_length_, X264_KEYINT_MAX_INFINITE));
  p.i_bframe = int(std::min<uint32_t>(std::min(gop_length_, ip_distance_), 16u));
  p.i_frame_reference = int(std::min<uint32_t>(ip_distance_, 2));
  if (ip_distance_ == 0) p.i_bframe = p.i_frame_reference = 0;
  p.i_bframe_pyramid = 0;
  p.b_open_gop = 0;
  if (gop_length_ == 1) SetIntraOnly(&p);
  // 6. Delimiters and VUI defaults (the matrix the codec's own RGB conversion uses; the 10-bit class
  // writes 4, not 5, for 525 to 624 lines, and BT.709's matrix).
  p.b_aud = cf == kX264 || cf == kA264 ? 0 : 1;
  p.vui.i_overscan = 0;
  p.vui.i_vidformat = 5;
  p.vui.b_fullrange = 0;
  p.vui.i_colorprim = p.vui.i_transfer = DefaultPrimaries(lines);
  p.vui.i_colmatrix = MatrixCodeBySize(width, lines);
  // 7.
  if (cf == kA264) bit_rate_ = A264BitRate(bit_rate_);
  // 8. Rate control.
  uint32_t rate = bit_rate_;
  if (quality_) {
    // A quality (1 to 10000) sets the rate as a share of the picture's 8 bits a pixel.
    const double kbit = double(width) * lines * fps * 8 / 1000 * std::min(quality_, 10000u) / 10000;
    rate = uint32_t(std::clamp(kbit, 1.0, 4000000.0) * 1000);
  }
  const int kbps = rate / 1000 ? int(std::min<uint32_t>(rate / 1000, 2000000)) : 10240;
  p.i_threads = int(thread_count_);
  p.rc.f_rate_tolerance = 0.05f;
  p.rc.i_qp_min = 0;
  p.rc.i_qp_max = 51;
  p.rc.i_qp_step = 15;
  p.b_pic_struct = 0;
  // 9. Scan.
  if (interlaced) {
    p.analyse.i_weighted_pred = 2;
    p.b_interlaced = 1;
    p.b_tff = 1;
  } else {
    p.b_interlaced = 0;
    p.b_fake_interlaced = 0;
  }
  // 10. Profile and level. Without a requested level the level follows the picture, and is raised to
  // the lowest one that holds its size and macroblock rate.
  p.i_level_idc = level_idc_ == 0xFFFFFFFFu ? -1 : int(level_idc_);
  int index = ProfileIndexOf(profile_idc_);
  if (!wrtc) {
    const int by_height = LevelByHeight(lines);
    if (lines >= 577 && lines < 1080) private_.flags &= ~0x300u;
    if (level_idc_ == 0xFFFFFFFFu)
      p.i_level_idc = LevelHolds(by_height, width, lines, fps) ? by_height : LowestLevel(width, lines, fps);
  }
  // 11. By FOURCC family (the requested one).
  const bool xavc = cf == kXavc || cf == kXavs;
  if (cf == kAivI) {
    SetAvcIntraFamily(&p, width, fps, kbps);
    index = 2;
  } else if (xavc) {
    SetXavcFamily(&p, width, fps, gop_length_, ip_distance_);
    if (cf == kXavs) {
      p.i_csp = X264_CSP_I422;
      index = 4;
      p.i_level_idc = 52;
    }
  } else {
    // By the requested FOURCC and the picture's lines, with the matrices unless the encoder's own SPS
    // is below Main (the 10-bit class asks the codec FOURCC, the record's lines and the host's SPS).
    SetStreamFamily(&p, cf == kX264, lines, (!sps_record_ || sps_record_->profileIdc >= 78) && !wrtc, kbps,
                    scene_detection_);
  }
  // 12. Common rate control (the target rounded; the 10-bit class truncates it).
  p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_vbv_buffer_size = kbps / 4;
  p.rc.i_bitrate = int(std::lround(kbps * (1.0 - double(p.rc.f_rate_tolerance) / 2.0)));
  p.rc.f_vbv_buffer_init = 1.0f;
  p.rc.i_rc_method = X264_RC_ABR;
  p.analyse.intra = X264_ANALYSE_I8x8;
  p.analyse.inter = 0x112;
  if (!xavc && !wrtc && cf != kAivI) {
    if (profile_idc_ != 0xFFFFFFFFu) index = ProfileIndexOf(profile_idc_);
    if (level_idc_ != 0xFFFFFFFFu) p.i_level_idc = int(level_idc_);
  }
  // 13. Frame rate.
  p.b_vfr_input = 0;
  p.b_cabac = 1;
  if (rate_numerator_ == 0 || rate_denominator_ == 0) return -1;
  TimeBase(rate_numerator_, rate_denominator_, &p);
  if (interlaced) p.i_timebase_num = rate_numerator_ * 2;
  p.i_fps_num = rate_numerator_;
  p.i_fps_den = uint32_t(std::min<uint64_t>(rate_denominator_, 0xFFFFFFFFu));
  // 14. By FOURCC.
  if (cf == kx264 || cf == kh264 || cf == kH264 || cf == kX264) {
    p.b_pic_struct = 1;
    p.i_nal_hrd = 1;
  } else if (wrtc) {
    profile_idc_ = 66;
    index = 0;
    p.i_nal_hrd = 1;
  } else if (cf == kA264) {
    p.i_nal_hrd = 1;
    p.b_pic_struct = 0;
    p.i_bframe = 0;
    const int gop = A264Gop(int(fps));
    gop_length_ = uint32_t(gop);
    p.i_keyint_max = p.i_keyint_min = gop;
  }
  ApplyProfile(&p, ProfileName(index));
  if (wrtc) SetWebRtcBaseline(&p);
  // 15. Colour: the record's codes, then the frame's (as the bytes the VUI holds; the 10-bit class passes
  // the whole words).
  const uint32_t codes[3] = {RecordPrimaries(private_), RecordTransfer(private_), RecordMatrix(private_)};
  if (codes[0]) p.vui.i_colorprim = int(codes[0] & 0xFF);
  if (codes[1]) p.vui.i_transfer = int(codes[1] & 0xFF);
  if (codes[2]) p.vui.i_colmatrix = int(codes[2] & 0xFF);
  if (source) {
    const DFRAME_COLOUR& c = source->header.colour;
    if ((c.flags & MV_COLOUR_PRIMARIES) && c.primaries != 0xFFFFFFFFu) p.vui.i_colorprim = int(c.primaries & 0xFF);
    if ((c.flags & MV_COLOUR_TRANSFER) && c.transfer != 0xFFFFFFFFu) p.vui.i_transfer = int(c.transfer & 0xFF);
    else if ((c.flags & MV_COLOUR_HDR_TRANSFER) && c.hdr_transfer != 0xFFFFFFFFu)
      p.vui.i_transfer = int(c.hdr_transfer & 0xFF);
    if ((c.flags & MV_COLOUR_MATRIX) && c.matrix != 0xFFFFFFFFu) p.vui.i_colmatrix = int(c.matrix & 0xFF);
    p.vui.b_fullrange = int(c.range & 1);
  }
  // 16. A provisional avcC header until the encoder's sets arrive.
  params_ = p;
  params_built_ = true;
  if (!sps_length_)
    WriteProvisionalAvcc(&private_, index == 0 ? 0x42 : index == 1 ? 0x4D : index == 4 ? 0x7A : 0x64, compatibility,
                         uint8_t(p.i_level_idc > 0 ? p.i_level_idc : 0));
  ErrOut("Setting x264 Parameters Complete");
  return 0;
}

void Ch264x264Codec::SetX264ParametersFromSps(const DFRAME* source, x264_param_t* params) {
  const mvps::H264Sps& sps = *avcc_sps_;
  const mvps::H264Pps& pps = *avcc_pps_;
  x264_param_t& p = *params;
  const char* preset;
  const char* tune;
  PresetForParameterSets(preset_mode_, &preset, &tune);
  x264_param_default_preset(&p, preset, tune);
  p.cpu &= ~uint32_t(X264_CPU_AVX512);
  p.pf_log = Ch264x264CodecBase::LogCallback;
  p.p_log_private = static_cast<Ch264x264CodecBase*>(this);
  p.i_log_level = -1;
  p.i_bitdepth = 8;
  // The coded size holds the whole picture (rounded up, as on the derived path; rounding to the nearest
  // 16 would drop up to 8 rows and columns).
  p.i_width = RoundUp16(width_);
  p.i_height = RoundUp16(height_);
  p.i_keyint_max = p.i_keyint_min = int(std::min<uint32_t>(gop_length_, X264_KEYINT_MAX_INFINITE));
  p.i_level_idc = sps.levelIdc;
  const int index = ProfileIndexOf(sps.profileIdc);
  profile_idc_ = sps.profileIdc;
  level_idc_ = sps.levelIdc;
  // An 8-bit encoder: 4:2:2 profiles take 4:2:2 planes, the others 4:2:0.
  p.i_csp = index == 4 ? X264_CSP_I422 : X264_CSP_I420;
  p.i_nal_hrd = sps.vuiPresent && sps.vui.nalHrdPresent ? 1 : 0;
  p.analyse.intra = 3;
  p.analyse.inter = 0x113;
  p.b_cabac = pps.entropyCodingMode ? 1 : 0;
  p.b_vfr_input = 0;
  if (rate_numerator_ && rate_denominator_) {
    TimeBase(rate_numerator_, rate_denominator_, &p);
    p.i_fps_num = rate_numerator_;
    p.i_fps_den = uint32_t(std::min<uint64_t>(rate_denominator_, 0xFFFFFFFFu));
  }
  if (private_.flags & 0x100u) {
    p.analyse.i_weighted_pred = 2;
    p.b_interlaced = 1;
    p.b_tff = 1;
    p.i_timebase_num *= 2;
  } else {
    p.b_interlaced = 0;
    p.b_fake_interlaced = 0;
  }
  const int kbps = private_.data_rate ? int(std::min<uint32_t>(private_.data_rate, 2000000)) : 5000;
  p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_vbv_buffer_size = kbps / 4;
  p.rc.i_bitrate = int(0.9625 * kbps);
  p.rc.f_rate_tolerance = 0.075f;
  p.rc.f_vbv_buffer_init = 0.9f;
  // The tools both classes copy alike; the 10-bit class applies the profile first, so that its copied
  // tools win, where this class lets the profile restrict them.
  CopySetTools(sps, pps, index, &p);
  p.i_bframe = int(std::min<uint32_t>(std::min(gop_length_, ip_distance_), 16u));
  if (index == 0) p.i_bframe = 0;
  // A motion-vector range of at least 32 (the 10-bit class copies the set's as it is).
  if (sps.vuiPresent && sps.vui.bitstreamRestriction)
    p.analyse.i_mv_range = std::max(32, (1 << std::min<uint32_t>(sps.vui.log2MaxMvLengthVertical, 16)) / 4 - 1);
  p.i_scenecut_threshold = int(scene_detection_);
  p.rc.i_qp_constant = pps.picInitQpMinus26 + 26;
  p.rc.f_rf_constant = float(pps.picInitQpMinus26 + 26);
  if (pps.picInitQpMinus26 < 0) p.rc.i_qp_min = -pps.picInitQpMinus26;
  p.b_pic_struct = sps.vuiPresent && sps.vui.picStructPresent ? 1 : 0;
  ApplyProfile(&p, ProfileName(index));
  // The profile's own restrictions win over the copied tools (baseline: no CABAC, no 8x8 transform).
  if (index == 0) p.b_cabac = 0, p.analyse.b_transform_8x8 = 0;
  if (index < 2) p.analyse.b_transform_8x8 = 0, p.i_cqm_preset = 0;
  if (source) {
    const DFRAME_COLOUR& c = source->header.colour;
    if ((c.flags & MV_COLOUR_PRIMARIES) && c.primaries != 0xFFFFFFFFu) p.vui.i_colorprim = int(c.primaries & 0xFF);
    if ((c.flags & MV_COLOUR_TRANSFER) && c.transfer != 0xFFFFFFFFu) p.vui.i_transfer = int(c.transfer & 0xFF);
    if ((c.flags & MV_COLOUR_MATRIX) && c.matrix != 0xFFFFFFFFu) p.vui.i_colmatrix = int(c.matrix & 0xFF);
  }
}

// Fills what the encoder's SPS left out with the defaults the side units need (timing, colour, aspect
// ratio, reference count, HRD); the XAVC families carry the same HRD for the VCL too.
void Ch264x264Codec::CompleteSpsRecord() {
  mvps::H264Sps& s = *sps_record_;
  mvps::H264Vui& v = s.vui;
  const bool had_vui = s.vuiPresent;
  s.vuiPresent = true;
  const uint64_t scale = rate_denominator_ ? rate_denominator_ : 1;
  const int n = int(std::min<uint64_t>(rate_numerator_ / scale, 100000));
  if (!v.timingInfoPresent) {
    v.timingInfoPresent = true;
    // A whole rate below 1 is timed as 1 frame a second (the 10-bit class leaves the timing as it was).
    const bool whole = rate_numerator_ % scale == 0;
    uint32_t units, time_scale;
    FrameTickByRate(whole ? std::max(n, 1) : n, whole, &units, &time_scale);
    v.numUnitsInTick = units;
    v.timeScale = time_scale;
    v.fixedFrameRate = true;
  }
  // The colour defaults by size differ from the 10-bit class's (primaries 5, not 4, for 525 to 624 lines;
  // the matrix of this class's own RGB conversion).
  if (s.profileIdc >= 100 && !v.videoSignalTypePresent) {
    const int lines = Lines(height_);
    v.videoSignalTypePresent = v.colourDescriptionPresent = true;
    v.videoFormat = 5;
    v.videoFullRange = false;
    const int c = lines < 525 ? 6 : lines < 625 ? 5 : lines < 1125 ? 2 : 1;
    v.colourPrimaries = uint8_t(c);
    v.transferCharacteristics = uint8_t(c == 1 ? 1 : c);
    v.matrixCoefficients = uint8_t(MatrixCodeBySize(Lines(width_), lines));
  }
  if (!v.aspectRatioInfoPresent) {
    v.aspectRatioInfoPresent = true;
    v.aspectRatioIdc = 1;
  }
  if (s.maxNumRefFrames < uint32_t(std::max(encoder_params_.i_frame_reference, 0)))
    s.maxNumRefFrames = uint32_t(encoder_params_.i_frame_reference);
  if (!v.nalHrdPresent) {
    v.nalHrdPresent = true;
    // The CPB holds a second of the encoder's rate, by whole frames a second.
    const uint32_t bitrate = uint32_t(std::max(encoder_params_.rc.i_bitrate, 1));
    DefaultHrd(&v.nalHrd, bitrate, uint32_t(std::min<uint64_t>(uint64_t(std::max(n, 1)) * bitrate - 1, 0xFFFFFFFEu)));
  }
  if (fccIsXAVC(fourcc_)) {
    v.vclHrdPresent = true;
    v.vclHrd = v.nalHrd;
  }
  (void)had_vui;
}

void Ch264x264Codec::BuildAvccFromParameterSets() {
  auto sps = std::make_unique<mvps::H264Sps>();
  auto pps = std::make_unique<mvps::H264Pps>();
  if (!mvps::ReadH264Sps(sps_, sps_length_, sps.get()) ||
      !mvps::ReadH264Pps(pps_, pps_length_, pps.get(), sps->chromaFormatIdc)) {
    Error("x264 parameter sets do not read");
    return;
  }
  sps_record_ = std::move(sps);
  pps_record_ = std::move(pps);
  if (SideUnitFamily()) {
    // The completed set is the one the stream carries: the side units write it, the record holds it.
    CompleteSpsRecord();
    uint8_t rewritten[sizeof sps_];
    const size_t n = mvps::WriteH264Sps(*sps_record_, rewritten, sizeof rewritten);
    if (n >= 5) {
      std::memcpy(sps_, rewritten, n);
      sps_length_ = uint32_t(n);
    }
  }
  uint8_t* atom = private_.config;
  const size_t record = mvps::WriteAvcc(sps_, sps_length_, pps_, pps_length_, true, atom + 8, sizeof private_.config - 8);
  if (record == 0) {
    Error("x264 parameter sets do not fit the configuration record");
    return;
  }
  FinishAvccBox(&private_, uint32_t(record + 8));
}
