// The x264 parameters of Ch264x264Codec10, built before the first frame: derived from the codec's
// FOURCCs, geometry, rate and settings, or copied from the parameter sets of an existing stream so that
// the new stream matches it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codecs/h264/x264/x264_codec10.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"

namespace x264codec {

using namespace x264common;

namespace {

// The magnitude of a host's size field, within what the set-up's arithmetic holds (the 8-bit class
// bounds it at 65536).
int Lines(int32_t v) { return int(std::min<int64_t>(v < 0 ? -int64_t(v) : int64_t(v), 1 << 20)); }
int RoundUp16(int32_t v) { return (Lines(v) + 15) & ~15; }

// The whole rate of the private record (0 when it has none).
bool RecordRate(const QLXVIDEO& r, double* rate) {
  if (r.rate_numerator == 0 || r.rate_denominator == 0) return false;
  *rate = double(r.rate_numerator) / double(r.rate_denominator);
  return true;
}

// Step 16's and the parameter-set path's table: the time base (or rate) by the record's rate (the 8-bit
// class takes its codec's rate).
void RateByRecord(double rate, int* num, int* den) {
  // A record's rate is the host's: beyond what the table's arithmetic holds it saturates.
  if (!(rate < 2000000.0)) rate = 2000000.0;
  const int n = int(rate);
  TimeBaseByRate(n, rate == double(n), num, den);
}

void CommonLog(x264_param_t* p, void* codec) {
  p->i_log_level = -1;
  p->pf_log = Ch264x264CodecBase::LogCallback;
  p->p_log_private = codec;
}

// Step 19: VUI colours from the private record, then from the source's colour description (the whole
// words; the 8-bit class keeps their low bytes).
void Colours(const SetupInputs& in, x264_param_t* p) {
  const QLXVIDEO& r = *in.record;
  if (RecordPrimaries(r)) p->vui.i_colorprim = int(RecordPrimaries(r));
  if (RecordTransfer(r)) p->vui.i_transfer = int(RecordTransfer(r));
  if (RecordMatrix(r)) p->vui.i_colmatrix = int(RecordMatrix(r));
  if (!in.source) return;
  const auto& c = in.source->header.colour;
  if ((c.flags & MV_COLOUR_PRIMARIES) && c.primaries != 0xFFFFFFFFu) p->vui.i_colorprim = int(c.primaries);
  if ((c.flags & MV_COLOUR_TRANSFER) && c.transfer != 0xFFFFFFFFu) p->vui.i_transfer = int(c.transfer);
  else if ((c.flags & MV_COLOUR_HDR_TRANSFER) && c.hdr_transfer != 0xFFFFFFFFu) p->vui.i_transfer = int(c.hdr_transfer);
  if ((c.flags & MV_COLOUR_MATRIX) && c.matrix != 0xFFFFFFFFu) p->vui.i_colmatrix = int(c.matrix);
  p->vui.b_fullrange = int(c.range & 1);
}

}  // namespace

int SetupX264Parameters(SetupInputs* in, x264_param_t* params) {
  QLXVIDEO& rec = *in->record;
  const uint32_t cf = in->creation_fourcc, codec = in->codec_fourcc;
  const bool webrtc = cf == kWebRtc;
  x264_param_t p;
  // 1.
  x264_param_default(&p);
  if (in->private_sps && in->private_pps && !webrtc) return SetupX264FromParameterSets(in, params);
  // 2. Preset and tune.
  const char* preset;
  const char* tune;
  uint8_t compatibility = 0;
  if (webrtc) {
    preset = "ultrafast", tune = "zerolatency";
    in->profile_idc = 66;
    in->level_idc = 31;
    in->preset_mode = 32768;
    if (in->gop_length < 12) in->gop_length = 15;
    in->ip_distance = 0;
    rec.config[9] = 0x42, rec.config[10] = 0xE0, rec.config[11] = 0x1F;
    if (in->sps_payload) in->sps_payload[1] = 0x42, in->sps_payload[2] = 0xE0, in->sps_payload[3] = 0x1F;
    ErrOut("\nCodec-SetWebRTC=%02x%02x%02x ", 66, 224, 31);
    compatibility = 0xE0;
  } else {
    PresetByMode(in->preset_mode, &preset, &tune);
  }
  x264_param_default_preset(&p, preset, tune);
  // 3. Processor mask: a stored 0 masks every instruction here (the 8-bit class reads it as all).
  uint32_t mask = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, "processorflags", &mask, 0) != 0) mask = 0xFFFFFFFFu;
  if (mask != 0xFFFFFFFFu) ApplyProcessorMask(&p, mask);
  // 4. Common fields. The derived set-ups of the two classes stay apart: their bit depth, QP range,
  // field order, level raising, FOURCC families and rate fields differ.
  CommonLog(&p, in->log_private);
  p.i_bitdepth = 10;
  p.i_width = RoundUp16(in->width);
  p.i_height = RoundUp16(in->height);
  p.i_keyint_max = p.i_keyint_min = int(in->gop_length);
  p.i_bframe = int(std::min(in->gop_length, in->ip_distance));
  if (in->gop_length == 1) SetIntraOnly(&p);
  p.b_aud = codec == 0x34363258u || codec == 0x34363241u ? 0 : 1;
  p.i_fps_num = in->rate_numerator;
  p.i_fps_den = uint32_t(in->rate_denominator);
  p.b_stitchable = 1;
  p.i_frame_reference = int(std::min<uint32_t>(in->ip_distance, 2));
  if (in->ip_distance == 0) p.i_frame_reference = 0, p.i_bframe = 0;
  p.i_bframe_pyramid = 0;
  p.b_deblocking_filter = 0;
  if (RecordInterlaced(rec)) p.analyse.i_weighted_pred = 2;
  p.vui.i_overscan = 0;
  p.vui.i_vidformat = 5;
  // Primaries 4 for 525 to 624 lines and BT.709's matrix (the 8-bit class writes 5 and the matrix of its
  // own RGB conversion).
  const int32_t rec_lines = Lines(rec.height);
  const int colours = rec_lines < 525 ? 6 : rec_lines < 625 ? 4 : 2;
  p.vui.i_colorprim = p.vui.i_transfer = colours;
  p.vui.i_colmatrix = 1;
  // 5. Bit rate.
  if (cf == 0x34363241u) in->bit_rate = A264BitRate(in->bit_rate);
  const int kbps = in->bit_rate / 1000 ? int(in->bit_rate / 1000) : 10240;
  p.rc.i_bitrate = kbps;
  p.i_threads = int(in->threads);
  p.rc.f_rate_tolerance = 0.05f;
  p.rc.i_qp_min = 0;
  p.rc.i_qp_max = 63;
  p.rc.i_qp_step = 15;
  p.b_pic_struct = 0;
  // 6. Scan.
  if (RecordInterlaced(rec)) {
    p.analyse.i_weighted_pred = 2;
    p.b_interlaced = 1;
    p.b_tff = rec_lines == 720 && rec.width < 513 ? 5 : 4;
  } else {
    p.b_interlaced = 0;
    p.b_fake_interlaced = 0;
  }
  // 7. Level.
  p.i_level_idc = int(in->level_idc);
  const int32_t lines = Lines(in->height);
  // The level by height is not raised to one that holds the picture's macroblock rate (the 8-bit class
  // raises it).
  if (!webrtc) {
    if (in->level_idc == 0xFFFFFFFFu) p.i_level_idc = LevelByHeight(lines);
    if (lines >= 577 && lines < 1080) rec.flags &= ~0x300u;
  }
  // 8. By creation FOURCC.
  int profile_index = 2;
  double fps = in->rate_numerator && in->rate_denominator ? double(in->rate_numerator) / double(in->rate_denominator) : 0;
  fps = std::min(fps, 1000000.0);
  int xavc_level = 0;
  if (!webrtc && (cf == 0x61697649u || cf == 0x6169765Fu)) {
    SetAvcIntraFamily(&p, in->width, fps, kbps);
    profile_index = 2;
  } else if (!webrtc && cf == 0x78617634u) {
    p.i_keyint_max = p.i_keyint_min = 0;
    p.i_bframe = 0;
  } else if (cf == 0x78617663u || cf == 0x78617673u) {
    xavc_level = SetXavcFamily(&p, in->width, fps, in->gop_length, in->ip_distance);
    if (cf == 0x78617673u) {
      p.i_csp = 6;
      profile_index = 4;
      xavc_level = 52;
      p.i_level_idc = 52;
    }
  } else {
    SetStreamFamily(&p, codec == 0x34363258u, rec_lines,
                    (!in->private_sps || in->private_sps->profileIdc >= 78) && !webrtc, kbps, in->scene_detection);
  }
  // 9. Rate control (the target truncated; the 8-bit class rounds it).
  p.rc.i_vbv_buffer_size = kbps / 4;
  p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_bitrate = int((1.0 - p.rc.f_rate_tolerance / 2.0) * kbps);
  p.rc.f_vbv_buffer_init = 1.0f;
  p.rc.i_rc_method = X264_RC_ABR;
  p.analyse.inter = 0x112;
  p.analyse.intra = 2;
  // 10. Profile index by request.
  if (!fccIsXAVC(cf) && !webrtc) {
    profile_index = in->profile_idc == 0xFFFFFFFFu ? 2 : ProfileIndexOf(in->profile_idc);
    if (in->level_idc != 0xFFFFFFFFu) p.i_level_idc = int(in->level_idc);
  }
  // 11.
  p.rc.i_lookahead = 0;
  if (codec != Code("a264") && cf != 0x78617673u) p.i_bframe = 0;
  if (cf != 0x78617673u) p.i_sync_lookahead = 0, p.b_sliced_threads = 1;
  p.rc.b_mb_tree = 0;
  p.b_repeat_headers = 1;
  // 12.
  if (in->profile_idc == 0xFFFFFFFFu) {
    if (OneOf(cf, {0x78617673u, Code("xi30"), Code("xi48")})) {
      in->profile_idc = 110;
      profile_index = 4;
    } else {
      in->profile_idc = 100;
      if (fccIsXAVC(cf) || webrtc) {
        // the index kept in step 10
      } else {
        profile_index = 2;
      }
    }
  }
  if (in->level_idc == 0xFFFFFFFFu) in->level_idc = cf == 0x78617673u ? uint32_t(xavc_level) : 42;
  // 13.
  if (codec != Code("a264") && cf != 0x78617673u) p.i_avcintra_class = 100;
  p.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  // 14. By codec FOURCC. `sized` marks the rows that fix the picture size.
  bool sized = false;
  auto intra_row = [&](int w, int h, int profile_idc, int index, int level, uint32_t kbit, int cls) {
    if (w) p.i_width = w, p.i_height = h, sized = true;
    in->profile_idc = uint32_t(profile_idc);
    profile_index = index;
    p.i_level_idc = level;
    in->bit_rate = kbit;
    p.rc.i_bitrate = int(kbit);
    p.i_keyint_max = p.i_keyint_min = 1;
    p.i_avcintra_class = cls;
    p.b_deblocking_filter = 0;
    p.analyse.i_weighted_pred = 0;
    p.i_csp = 6;
  };
  if (OneOf(codec, {0x61693270u, Code("ai2q"), Code("ai22"), Code("ai23"), Code("ai25"), Code("ai26"), 0x4156696Eu})) {
    intra_row(0, 0, 110, 4, 50, 200000, 200);
  } else if (OneOf(codec, {Code("ai52"), Code("ai53"), Code("ai55"), Code("ai56")})) {
    intra_row(1920, 1080, 110, 3, 40, 50000, 100);
  } else if (OneOf(codec, {Code("ai5p"), Code("ai5q")})) {
    intra_row(1280, 720, 110, 3, 32, 50000, 100);
    p.b_interlaced = 0;
  } else if (OneOf(codec, {Code("ai1p"), Code("ai1q")})) {
    intra_row(1280, 720, 110, 4, 41, 100000, 100);
    p.b_interlaced = 0;
  } else if (OneOf(codec, {Code("ai12"), Code("ai13"), Code("ai15"), Code("ai16")})) {
    intra_row(1920, 1080, 110, 4, 41, 100000, 100);
  } else if (codec == Code("avca")) {
    p.i_avcintra_class = 0;
    profile_index = 4;
    p.i_csp = 6;
  } else if (codec == Code("xi30") || codec == Code("xi48")) {
    if (rec.width <= 1920) {
      intra_row(1920, 1080, 110, 4, 41, 100000, 100);
    } else {
      p.i_width = rec.width >= 4096 ? 4096 : 3840;
      p.i_height = 2160;
      sized = true;
      // The codec's rate in kbit/s against the class's 480000.
      const bool class300 = codec == Code("xi30") || in->bit_rate / 1000 < 480000;
      in->bit_rate = class300 ? 300000 : 480000;
      p.rc.i_bitrate = int(in->bit_rate);
      p.i_avcintra_class = class300 ? 300 : 480;
      p.i_avcintra_flavor = 1;
      in->profile_idc = 110;
      profile_index = 4;
      p.i_level_idc = fps >= 31 ? 52 : 51;
      if (in->gop_length > 1) {
        p.i_keyint_max = p.i_keyint_min = int(in->gop_length);
        p.i_bframe = int(std::min(in->gop_length, in->ip_distance));
      } else {
        p.i_keyint_max = p.i_keyint_min = 1;
        p.i_bframe = 0;
      }
      p.b_deblocking_filter = 0;
      p.analyse.i_weighted_pred = 0;
      p.i_csp = 6;
    }
  }
  p.b_interlaced = RecordInterlaced(rec) ? 1 : 0;
  if (p.i_width == 1280 && p.i_height == 720) p.b_interlaced = 0;
  // x264 takes an AVC-Intra class only at the class's own size: a class without a sized row codes the
  // picture as it is, without the 16-line rounding.
  if (p.i_avcintra_class && !sized) p.i_width = Lines(in->width), p.i_height = Lines(in->height);
  // x264 164 crashes coding an AVC-Intra 1280x720 picture on two to four sliced threads (five and more,
  // and one, code it): such a count becomes five.
  if (p.i_avcintra_class && p.i_width == 1280 && p.b_sliced_threads && p.i_threads >= 2 && p.i_threads <= 4)
    p.i_threads = 5;
  // 15. Rates by the codec's integer rate (24, 30 and 60 stay whole).
  switch (int(fps)) {
    case 23: p.i_fps_num = 24000, p.i_fps_den = 1001; break;
    case 24: p.i_fps_num = 24, p.i_fps_den = 1; break;
    case 25: p.i_fps_num = 25, p.i_fps_den = 1; break;
    case 29: p.i_fps_num = 30000, p.i_fps_den = 1001; break;
    case 30: p.i_fps_num = 30, p.i_fps_den = 1; break;
    case 50: p.i_fps_num = 50, p.i_fps_den = 1; break;
    case 59: p.i_fps_num = 60000, p.i_fps_den = 1001; break;
    case 60: p.i_fps_num = 60, p.i_fps_den = 1; break;
    default: break;
  }
  p.b_vfr_input = 0;
  p.b_cabac = 1;
  // 16. Time base from the private record's rate; without one the codec's parameters stay.
  double rate = 0;
  if (!RecordRate(rec, &rate)) return 0;
  int tb_num, tb_den;
  RateByRecord(rate, &tb_num, &tb_den);
  p.i_timebase_num = uint32_t(tb_num);
  p.i_timebase_den = uint32_t(tb_den);
  if (RecordInterlaced(rec)) p.i_timebase_num = 2 * in->rate_numerator;
  // 17.
  if (OneOf(codec, {0x34363278u, 0x34363268u, 0x34363248u, 0x34363258u})) {
    p.b_pic_struct = 1;
    p.i_nal_hrd = 1;
  } else if (codec == 0x34363241u) {
    p.i_nal_hrd = 1;
    p.b_pic_struct = 0;
    const int gop = A264Gop(int(fps));
    in->gop_length = uint32_t(gop);
    p.i_keyint_max = p.i_keyint_min = gop;
    p.i_bframe = 0;
  } else if (codec == kWebRtc) {
    in->profile_idc = 66;
    profile_index = 0;
    p.i_nal_hrd = 1;
  }
  // 18. Profile.
  if (!in->private_sps || !in->private_pps) ApplyProfile(&p, ProfileName(profile_index));
  if (webrtc) {
    p.analyse.i_weighted_pred = 0;  // the 8-bit class keeps the interlaced scan's weighted prediction
    SetWebRtcBaseline(&p);
  }
  // 19. Colour.
  Colours(*in, &p);
  // 20.
  if (in->private_sps && in->private_pps) return 0;
  *params = p;
  // The provisional header takes a stored SPS's profile bytes; without one only High and Main have their
  // own profile byte here (the 8-bit class also writes High 4:2:2's).
  const uint8_t* sps = in->sps_payload;
  if (sps && in->sps_payload_length >= 4 && sps[1] && sps[2] && sps[3]) {
    WriteProvisionalAvcc(&rec, sps[1], sps[2], sps[3]);
    ErrOut("\nCodec-SettingFromSPS=%02x%02x%02x ", sps[1], sps[2], sps[3]);
  } else {
    WriteProvisionalAvcc(&rec, profile_index == 2 ? 0x64 : profile_index == 1 ? 0x4D : 0x42, compatibility,
                         uint8_t(p.i_level_idc));
  }
  return 0;
}

int SetupX264FromParameterSets(SetupInputs* in, x264_param_t* params) {
  if (in->creation_fourcc == kWebRtc || !in->private_sps || !in->private_pps) return 0;
  const mvps::H264Sps& sps = *in->private_sps;
  const mvps::H264Pps& pps = *in->private_pps;
  const QLXVIDEO& rec = *in->record;
  x264_param_t& p = *params;
  // 1.
  x264_param_default(&p);
  const char* preset;
  const char* tune;
  PresetForParameterSets(in->preset_mode, &preset, &tune);
  x264_param_default_preset(&p, preset, tune);
  // 2.
  p.cpu &= ~uint32_t(X264_CPU_AVX512);
  CommonLog(&p, in->log_private);
  // 3. The class codes 10-bit pictures on this path too (x264's default of 8 bits refuses v210 input).
  p.i_bitdepth = 10;
  p.i_width = RoundUp16(in->width);
  p.i_height = RoundUp16(in->height);
  p.i_bframe = 0;
  p.i_keyint_max = p.i_keyint_min = int(in->gop_length);
  p.i_level_idc = sps.levelIdc;
  p.i_fps_num = in->rate_numerator;
  p.i_fps_den = uint32_t(in->rate_denominator);
  p.b_stitchable = 0;
  p.i_bframe_pyramid = 0;
  p.b_deblocking_filter = 0;
  // 4.
  const int index = ProfileIndexOf(sps.profileIdc);
  in->profile_idc = sps.profileIdc;
  in->level_idc = sps.levelIdc;
  ApplyProfile(&p, ProfileName(index));
  // 5.
  p.b_vfr_input = 0;
  p.analyse.inter = 0x113;
  p.analyse.intra = 3;
  p.i_nal_hrd = sps.vuiPresent && sps.vui.nalHrdPresent ? 1 : 0;
  p.i_fps_num = p.i_timebase_num = in->rate_numerator;
  p.i_fps_den = p.i_timebase_den = uint32_t(in->rate_denominator);
  p.b_cabac = pps.entropyCodingMode ? 1 : 0;
  p.b_pic_struct = sps.vuiPresent && sps.vui.picStructPresent ? 1 : 0;
  // 6.
  double rate = 0;
  if (!RecordRate(rec, &rate)) return 0;
  int num, den;
  RateByRecord(rate, &num, &den);
  p.i_fps_num = p.i_timebase_num = uint32_t(num);
  p.i_fps_den = p.i_timebase_den = uint32_t(den);
  if (RecordInterlaced(rec)) {
    p.analyse.i_weighted_pred = 2;
    p.i_timebase_num *= 2;
    p.b_interlaced = 1;
  } else {
    p.b_fake_interlaced = 0;
    p.b_interlaced = 0;
  }
  // 7. Rate control and coding tools from the sets.
  const int kbps = rec.data_rate ? int(rec.data_rate) : 5000;
  p.rc.f_rate_tolerance = 0.075f;
  p.rc.i_vbv_max_bitrate = kbps;
  p.rc.i_vbv_buffer_size = kbps / 4;
  p.rc.f_vbv_buffer_init = 0.9f;
  p.rc.i_bitrate = int(0.9625 * kbps);
  // The tools both classes copy alike (the profile was applied above, so they win over it here).
  CopySetTools(sps, pps, index, &p);
  p.b_intra_refresh = 0;
  // The set's motion-vector range as it is (the 8-bit class keeps at least 32).
  if (sps.vuiPresent && sps.vui.bitstreamRestriction)
    p.analyse.i_mv_range = (1 << std::min<uint32_t>(sps.vui.log2MaxMvLengthVertical, 16)) / 4 - 1;
  p.i_scenecut_threshold = int(in->scene_detection);
  const int qp = pps.picInitQpMinus26 == -26 ? 0 : pps.picInitQpMinus26 + 26;
  p.rc.i_qp_constant = qp;
  p.rc.f_rf_constant = float(qp);
  if (pps.picInitQpMinus26 < 0) p.rc.i_qp_min = -pps.picInitQpMinus26;
  // Field pictures (field coding without frame/field macroblock pairs) are not what x264 codes: without
  // weighted prediction such a stream is followed as progressive.
  if (!sps.frameMbsOnly && !sps.mbAdaptiveFrameField && !pps.weightedPred) p.b_interlaced = p.b_fake_interlaced = 0;
  p.i_sps_id = 0;
  p.b_open_gop = 0;
  p.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  // 8. The codec's own rate unless the record says to keep the sets' one.
  if (!(rec.flags & (1u << 27))) {
    int r;
    if (in->quality) {
      const double kbit = double(in->width) * Lines(in->height) * in->rate_numerator /
                          double(in->rate_denominator ? in->rate_denominator : 1) * 8 / 1000 * in->quality / 10000;
      r = int(std::clamp(kbit, 0.0, 2000000000.0));
    } else {
      r = int(in->bit_rate / 1000);
      if (r == 0) r = 50000;
    }
    p.rc.i_vbv_max_bitrate = r;
    p.rc.i_vbv_buffer_size = r / 4;
    p.rc.i_bitrate = int(0.9625 * r);
  }
  return 0;
}

}  // namespace x264codec
