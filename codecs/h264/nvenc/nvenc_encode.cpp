// CNVENCCodec's conversion: the encoder made on the first frame (field mode, input format, preset,
// rate control, GOP and slices), the host picture converted to the encoder's layout, submitted, and
// the coded pictures handed back one a call, the drain included.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/h264/nvenc/nvenc_codec.h"
#include "codecs/h264/nvenc/nvenc_internal.h"
#include "platform/ambrin/ambrin.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/nvidia/nv_loader.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/p010.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

using namespace nvenc;

namespace {

// The deprecated preset GUIDs of API 11 the low-latency HEVC form still names.
constexpr GUID kPresetLowLatencyDefault = {0x49df21c5, 0x6dfa, 0x4feb, {0x97, 0x87, 0x6a, 0xcc, 0x9e, 0xff, 0xb7, 0x26}};
constexpr GUID kH264ProfileBaseline = {0x0727bcaa, 0x78c4, 0x4c83, {0x8c, 0x2f, 0xef, 0x3d, 0xff, 0x26, 0x7c, 0x6a}};

// Grows a frame-heap frame to hold `need` bytes (keeping its contents); false for a host buffer that is
// too small.
bool Reserve(DFRAME* d, uint64_t need) {
  // The grown request carries 4096 spare bytes, so a slightly larger picture next time may fit
  // without another allocation. Success needs both a zero return and a buffer_size on d itself
  // that has reached the need.
  if (need <= d->buffer_size) return true;
  if (need > 0xFFFFFFFFull) return false;
  DFRAME* slot = d;
  return DFrameMemTrace(16, need + 4096, 1, &slot, kTag, __LINE__) == 0 && d->buffer_size >= need;
}

// The rate-control block after the preset's defaults, by its mode: the peak-rate filler for the CBR
// modes (2, 8, 16), the general one otherwise.
void FillRateControl(NV_ENC_RC_PARAMS* rc, uint32_t average, uint32_t vbv, uint32_t delay, uint32_t num, uint32_t den) {
  const uint32_t mode = rc->rateControlMode;
  if (mode == 2 || mode == 8 || mode == 16) {
    // The rate comes from the caller first, then from the preset, then falls back to 1 Mbit/s, so
    // the divisions and products below always start from a non-zero average. The peak is 5% above
    // it: 20,000,000 gives 21,000,000.
    const uint64_t avg = average ? average : rc->averageBitRate ? rc->averageBitRate : 1000000u;
    const uint64_t max = uint64_t(double(avg) * 1.05);
    // A missing frame rate counts as 30/1, since num is a divisor just below.
    if (!num || !den) num = 30, den = 1;
    if (!vbv) {
      // The default buffer is the larger of one second at the average rate and five average
      // frames, and at least one frame at the peak rate. With 20 Mbit/s at 30/1 a frame is 666,667
      // bits and five are 3,333,335, so the full second, 20,000,000, wins. Five frames win once
      // the rate drops below 5 frames a second.
      const uint64_t frame = std::max<uint64_t>(1, (avg * den + num - 1) / num);
      vbv = uint32_t(std::min<uint64_t>(std::max<uint64_t>(avg, 5 * frame), 0xFFFFFFFFu));
      const uint64_t at_max = (max * den + num - 1) / num;
      if (vbv < at_max) vbv = uint32_t(std::min<uint64_t>(at_max, 0xFFFFFFFFu));
    }
    rc->averageBitRate = uint32_t(std::min<uint64_t>(avg, 0xFFFFFFFFu));
    rc->maxBitRate = uint32_t(std::min<uint64_t>(max, 0xFFFFFFFFu));
    rc->vbvBufferSize = vbv;
    // A delay of 0, or one longer than the buffer, starts with the delay equal to the whole
    // buffer. FillParameters passes 0, so it gets that case.
    rc->vbvInitialDelay = (delay && delay <= vbv) ? delay : vbv;
    // Modes 8 and 16 leave here as plain CBR; code that reads the mode after this call no longer
    // sees the configured number.
    rc->rateControlMode = NV_ENC_PARAMS_RC_CBR;
    NV_ENC_QP* qp[2] = {&rc->minQP, &rc->maxQP};
    for (NV_ENC_QP* q : qp) {
      q->qpIntra = std::min(q->qpIntra, 51u);
      q->qpInterP = std::min(q->qpInterP, 51u);
      q->qpInterB = std::min(q->qpInterB, 51u);
    }
    // The enable flags follow the values: a bound is switched on when at least one of its three
    // QPs is non-zero. The maximum is then lifted to the minimum for each picture type, so the
    // range cannot be inverted.
    rc->enableMinQP = (rc->minQP.qpIntra | rc->minQP.qpInterP | rc->minQP.qpInterB) != 0;
    rc->enableMaxQP = (rc->maxQP.qpIntra | rc->maxQP.qpInterP | rc->maxQP.qpInterB) != 0;
    if (rc->enableMaxQP) {
      rc->maxQP.qpIntra = std::max(rc->maxQP.qpIntra, rc->minQP.qpIntra);
      rc->maxQP.qpInterP = std::max(rc->maxQP.qpInterP, rc->minQP.qpInterP);
      rc->maxQP.qpInterB = std::max(rc->maxQP.qpInterB, rc->minQP.qpInterB);
    }
    return;
  }
  // Constant QP has no rate to fill in, so the block stays as the caller set it.
  if (mode == NV_ENC_PARAMS_RC_CONSTQP) return;
  // The general filler: the given rate and buffer, a maximum never below the average.
  if (average) rc->averageBitRate = average;
  // A maximum of 0 is left alone, which the constant-quality setup relies on. A preset maximum of
  // 40 Mbit/s under a requested average of 50 Mbit/s becomes 50.
  if (rc->maxBitRate && rc->maxBitRate < rc->averageBitRate) rc->maxBitRate = rc->averageBitRate;
  if (vbv) {
    rc->vbvBufferSize = vbv;
    rc->vbvInitialDelay = (delay && delay <= vbv) ? delay : vbv;
  }
}

// Source rows of a host picture and their number of bytes, or false when the buffer does not hold them.
bool SourceLayout(const DFRAME* s, uint32_t colour_space, int w, int h, int64_t* stride) {
  // These are the bytes a row needs without padding. A larger row_bytes from the host becomes the
  // stride; a smaller one, zero included, is replaced by this minimum. 16-bit RGBA does not pass
  // through here, as AnalyseDolbyVision has its own size test.
  int64_t row;
  if (Is(colour_space, "UYVY") || Is(colour_space, "yuv2")) row = PixconvRowBytes422_8(w);
  else if (colour_space == kV210) row = PixconvV210Pitch(w);
  else row = int64_t{4} * w;
  *stride = s->row_bytes > row ? s->row_bytes : row;
  // The smaller of filled length and capacity counts, and the last row needs no padding. For
  // 32-bit RGB at 1920x1080 with a stride of 8192 that is 8192 * 1079 + 7680 = 8,846,848 bytes.
  const uint64_t have = std::min(s->data_length, s->buffer_size);
  return have >= uint64_t(*stride) * uint64_t(h - 1) + uint64_t(row);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Encoder creation

void CNVENCCodec::ChooseFieldMode() {
  // The height can be negative, so sizes are worked out from its magnitude here and in the other
  // methods.
  const int w = width_, h = height_ < 0 ? -height_ : height_;
  uint32_t mode = field_mode_;
  const bool raster = (w == 1920 && h == 1080) ||
                      (w == 720 && (h == 608 || h == 576 || h == 512 || h == 486 || h == 480));
  const uint32_t t = video_.file_type;
  // Type 78 qualifies by itself; the other four need allow_mov_2field as well. If codec, raster,
  // type or colour space does not fit, the requested mode drops to 0 without an error.
  const bool type = t == 78 || (cfg_.allow_mov_2field && (t == 3 || t == 197 || t == 231 || t == 164));
  // The Dolby Vision export analyses whole frames.
  if (IsH264() || !raster || !type || colour_space_ == kAR64) mode = 0;
  // Both bits of the mask are compared: 0x100 alone means interlaced, while 0x300 does not.
  const bool interlaced_signal = (video_.flags & 0x300u) == 0x100u;
  if (mode == 1) ErrOut("\nHevc Encoding as interlaced.");
  else if (mode == 2 && interlaced_signal) ErrOut("\nHevc Encoding as progressive two fields.");
  else if (mode == 2) ErrOut("\nHevc Encoding as progressive (signal is not interlaced).");
  else ErrOut("\nHevc Encoding as progressive.");
  // The reduced mode is stored back, so a later encoder starts from it unless field_mode_ was set
  // anew. Mode 1 splits into fields whatever the signal says; mode 2 does so just for an
  // interlaced signal.
  field_mode_ = mode;
  // Interlaced HEVC codes each field as a half-height picture, as the two-field form does.
  two_fields_ = mode == 1 || (mode == 2 && interlaced_signal);
}

// Fills init_ and config_ for the encoder object that CreateEncoder has just constructed; encoder_
// must exist, as it supplies the preset defaults and the coded size. The order matters: defaults
// first, then the overrides from the settings, and the rate block last, because it depends on the
// chosen mode and frame rate.
void CNVENCCodec::FillParameters(NV_ENC_BUFFER_FORMAT format) {
  const bool h264 = IsH264();
  const uint32_t mode = encoder_mode_;
  GUID preset = NV_ENC_PRESET_P5_GUID;
  NV_ENC_TUNING_INFO tuning = NV_ENC_TUNING_INFO_HIGH_QUALITY;
  if (mode == 1) {
    preset = NV_ENC_PRESET_P3_GUID;
    tuning = NV_ENC_TUNING_INFO_LOW_LATENCY;
  } else if (mode == 32768) {
    preset = h264 ? NV_ENC_PRESET_P1_GUID : kPresetLowLatencyDefault;
    tuning = NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
  }
  init_.encodeConfig = &config_;
  // This loads the preset's values into init_ and config_, so settings made before it could be
  // overwritten. Whatever is not assigned below keeps the preset's value.
  encoder_->CreateDefaultEncoderParams(&init_, h264 ? NV_ENC_CODEC_H264_GUID : NV_ENC_CODEC_HEVC_GUID, preset, tuning);
  init_.bufferFormat = format;
  // Two field pictures per frame double the picture rate: 30000/1001 becomes 60000/1001.
  init_.frameRateNum = rate_numerator_ * (two_fields_ ? 2 : 1);
  init_.frameRateDen = uint32_t(rate_denominator_);
  // This is the distance between anchor pictures: 1 means no B pictures, 2 means one between
  // anchors. A GOP of 1 is all intra, so it forces 1 whatever the B setting says.
  const uint32_t ip = gop_ == 1 ? 1 : ((h264 ? cfg_.h264_disable_b : cfg_.hevc_disable_b) ? 1 : ip_distance_);
  config_.gopLength = gop_;
  config_.frameIntervalP = int32_t(ip);
  NV_ENC_RC_PARAMS& rc = config_.rcParams;
  uint32_t average = 0, vbv = 0;
  const uint32_t w = encoder_->GetEncodeWidth(), h = encoder_->GetEncodeHeight();
  if (h264) {
    NV_ENC_CONFIG_H264& c = config_.encodeCodecConfig.h264Config;
    c.idrPeriod = gop_;
    // A configured slice count is capped at 32. With 0 the count follows rate and width: below
    // 5000 kbps one slice, otherwise 6 up to 1920 pixels and 12 beyond. The default 20000 kbps at
    // 3840 wide gives 12.
    uint32_t slices = cfg_.h264_num_slices ? std::min(cfg_.h264_num_slices, 32u)
                                           : cfg_.h264_kbps < 5000 ? 1u : width_ <= 1920 ? 6u : 12u;
    // Mode 1 overrides the GOP, B-picture and slice choices made above: intra refresh replaces
    // periodic IDR pictures, and the picture is a single slice.
    if (mode == 1) {
      config_.gopLength = 30;
      config_.frameIntervalP = 1;
      c.enableIntraRefresh = 1;
      c.idrPeriod = 0xFFFFFFFFu;
      slices = 1;
    } else if (mode == 32768) {
      c.enableIntraRefresh = 1;
    }
    // In slice mode 3 the data field is the number of slices in a picture.
    c.sliceMode = 3;
    c.sliceModeData = slices;
    // The product is formed in 64 bits and capped, because a large kbps value times 1000 would
    // overflow 32 bits. Zero kbps means 1 Mbit/s.
    average = uint32_t(std::min<uint64_t>(cfg_.h264_kbps ? uint64_t(cfg_.h264_kbps) * 1000 : 1000000u, 0xFFFFFFFFu));
    // At 20000 kbps this gives a maximum of 40,000,000 and a buffer of 36,000,000 bits. If the
    // mode is one of the CBR ones, FillRateControl keeps the buffer but replaces the maximum with
    // 1.05 times the average.
    if (mode == 32768) {
      const uint64_t max = std::min<uint64_t>(uint64_t(average) * 2, 0xFFFFFFFFu);
      rc.maxBitRate = uint32_t(max);
      vbv = uint32_t(double(max) * 0.9);
    }
    config_.profileGUID = Is(fourcc_, "wrtc") ? kH264ProfileBaseline : NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID;
    // Constant quality is VBR steered by targetQuality with no rate limits. It takes precedence
    // over h264_rc_mode. The locals average and vbv must be cleared too, or FillRateControl would
    // put the rates back.
    if (cfg_.force_h264_crf || cfg_.h264_use_crf) {
      rc.rateControlMode = NV_ENC_PARAMS_RC_VBR;
      rc.averageBitRate = 0;
      rc.maxBitRate = 0;
      rc.targetQuality = uint8_t(std::min(cfg_.h264_crf, 51u));
      average = vbv = 0;
    } else if (cfg_.h264_rc_mode) {
      rc.rateControlMode = NV_ENC_PARAMS_RC_MODE(cfg_.h264_rc_mode);
    }
  } else {
    NV_ENC_CONFIG_HEVC& c = config_.encodeCodecConfig.hevcConfig;
    c.idrPeriod = gop_;
    bool crf = cfg_.force_hevc_crf || cfg_.hevc_use_crf, cqp = cfg_.hevc_use_cqp != 0;
    // This mode runs by bit rate with an endless GOP, so both constant-quality forms are switched
    // off even when they are forced in the settings.
    if (mode == 32768) {
      crf = cqp = false;
      config_.gopLength = NVENC_INFINITE_GOPLENGTH;
      c.idrPeriod = NVENC_INFINITE_GOPLENGTH;
    }
    // Main for 8-bit input, Main 10 for the 10-bit formats.
    config_.profileGUID = NvIsTenBit(format) ? NV_ENC_HEVC_PROFILE_MAIN10_GUID : NV_ENC_HEVC_PROFILE_MAIN_GUID;
    // The order sets the precedence: quality target, constant QP, then the configured mode. With
    // none of them the preset's own mode stays.
    if (crf) {
      ErrOut("\nNVEncHEVC10-UsingCRF ");
      rc.rateControlMode = NV_ENC_PARAMS_RC_VBR;
      rc.averageBitRate = rc.maxBitRate = 0;
      rc.targetQuality = uint8_t(std::min(cfg_.hevc_crf, 51u));
    } else if (cqp) {
      ErrOut("\nNVEncHEVC10-UsingQCP ");
      rc.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
      const uint32_t q = std::min(cfg_.hevc_cqp, 51u);
      rc.constQP = {q, q, q};
    } else if (cfg_.hevc_rc_mode) {
      ErrOut("\nNVEncHEVC10-UsingRCMode ");
      rc.rateControlMode = NV_ENC_PARAMS_RC_MODE(cfg_.hevc_rc_mode);
      // Below 0.05 bits a pixel the pictures will show it.
      const double fps = init_.frameRateDen ? double(init_.frameRateNum) / init_.frameRateDen : 30.0;
      const double rate = double(cfg_.hevc_kbps) * 1000.0;
      // At 3840x2160 and 30 frames a second the limit is 12,441,600 bit/s. Two-field coding gives
      // the same limit, since half the height is offset by twice the rate. This prints a hint and
      // leaves the rate unchanged.
      if (rate < 0.05 * double(w) * double(h) * fps)
        ErrOut("%dx%d@%dfps is using %d mpbs consider increasing the bit rate", int(w), int(h), int(fps),
               int(rate / 1000000.0));
    }
    if (!crf && !cqp) {
      average = uint32_t(std::min<uint64_t>(cfg_.hevc_kbps ? uint64_t(cfg_.hevc_kbps) * 1000 : 1000000u, 0xFFFFFFFFu));
      ErrOut("\nNVEncHEVC10-SettingRate(%d kbs) ", int(average / 1000));
    }
    if (cfg_.hevc_single_slice) {
      c.sliceMode = 3;
      c.sliceModeData = 1;
    }
    // DvIndex is negative for codes outside the Dolby Vision group, which then get no colour
    // description here.
    const int dv = DvIndex(fourcc_);
    if (dv >= 0) {
      NV_ENC_CONFIG_HEVC_VUI_PARAMETERS& vui = c.hevcVUIParameters;
      vui.videoSignalTypePresentFlag = 1;
      vui.videoFormat = 5;  // unspecified
      vui.colourDescriptionPresentFlag = 1;
      if (dv == 4) {
        vui.videoFullRangeFlag = 1;
        vui.colourPrimaries = uint32_t(2);
        vui.transferCharacteristics = uint32_t(2);
        vui.colourMatrix = uint32_t(2);
      } else {
        vui.colourPrimaries = uint32_t(9);
        // Indexes 0 and 2 signal transfer 16, the value Submit treats as PQ; the same two indexes
        // make it attach the mastering display data.
        vui.transferCharacteristics = uint32_t(dv == 0 || dv == 2 ? 16 : 18);
        vui.colourMatrix = uint32_t(9);
      }
    }
  }
  FillRateControl(&rc, average, vbv, 0, init_.frameRateNum, init_.frameRateDen);
  if (h264)
    ErrOut("\nNVEnc264-SettingRate(%d kbs max %d kbs) ", int(rc.averageBitRate / 1000), int(rc.maxBitRate / 1000));
  else
    ErrOut("\nNVEncHEVC10-SettingRate(%d kbs max %d kbs) ", int(rc.averageBitRate / 1000), int(rc.maxBitRate / 1000));
}

// Builds the encoder on the existing CUDA context. A missing context or driver returns an error
// code, whereas NVENC failures leave as exceptions that Convert catches. The field mode has to be
// settled first, because it decides the coded height.
uint32_t CNVENCCodec::CreateEncoder(const DFRAME*) {
  if (!context_ || !driver_) return 0xFFFFFFFFu;
  ChooseFieldMode();
  const bool ten = Is(fourcc_, "hvca") || IsDolbyVision();
  NV_ENC_BUFFER_FORMAT format = ten ? NV_ENC_BUFFER_FORMAT_YUV420_10BIT : NV_ENC_BUFFER_FORMAT_YV12;
  const uint32_t delay = (encoder_mode_ == 32768 && !IsDolbyVision()) ? 0 : 3;
  // Two-field coding halves the height: 1920x1080 becomes 1920x540, and 720x486 becomes 720x243,
  // an odd height that ConvertPicture has to handle.
  const uint32_t w = uint32_t(width_), h = uint32_t(height_ < 0 ? -height_ : height_) / (two_fields_ ? 2 : 1);
  for (;;) {
    try {
      encoder_ = std::make_unique<NvEncoderCuda>(driver_, context_, w, h, format, delay);
      FillParameters(format);
      encoder_->CreateEncoder(&init_);
      break;
    } catch (const NVENCException&) {
      // The failed encoder is dropped before a retry. 'hvca' gets one second attempt in 8 bits,
      // and FillParameters runs again so the profile follows the new format. After that the format
      // no longer matches the test, so a second failure is rethrown. The Dolby Vision codes get no
      // fallback, as their analysis requires the 10-bit format.
      encoder_.reset();
      if (format == NV_ENC_BUFFER_FORMAT_YUV420_10BIT && Is(fourcc_, "hvca")) {
        ErrOut("NVEnc Failed to open NV_ENC_BUFFER_FORMAT_YUV420_10BIT using NV_ENC_BUFFER_FORMAT_YV12");
        format = NV_ENC_BUFFER_FORMAT_YV12;
        continue;
      }
      throw;
    }
  }
  // Recorded after success, so it holds the format really opened, fallback included.
  // ConvertPicture and Submit derive their layout from it.
  format_ = format;
  started_ = ended_ = false;
  OpenDump();
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Frames

bool CNVENCCodec::ConvertPicture(const DFRAME* s, int field, std::vector<uint8_t>* out) {
  const int w = width_, full = height_ < 0 ? -height_ : height_;
  int64_t stride = 0;
  // The whole frame is checked even when one field is wanted, so the field offsets below stay
  // inside the buffer.
  if (!SourceLayout(s, colour_space_, w, full, &stride)) return false;
  const uint8_t* src = s->buffer;
  int h = full;
  int64_t ss = stride;
  // A negative field means the whole frame. For field 1 of a 1080-row picture with a stride of
  // 7680, reading starts at byte 7680 and steps 15360 bytes through 540 rows.
  if (field >= 0) {
    // One field: every second row from the field's first.
    src += field * stride;
    ss = 2 * stride;
    h = full / 2;
  }
  const bool uyvy = Is(colour_space_, "UYVY") || Is(colour_space_, "yuv2");
  const bool v210 = colour_space_ == kV210;
  if (format_ == NV_ENC_BUFFER_FORMAT_YUV420_10BIT) {
    const int pitch = 2 * w;
    out->resize(size_t(PixconvP010Bytes(pitch, h)));
    if (uyvy) return cycbcr_uyvy_to_p010(out->data(), src, w, h, pitch, int(ss)) == 0;
    if (v210) return cycbcr_012v_to_p010(out->data(), src, w, h, pitch, int(ss)) == 0;
    // 32-bit RGB through v210, with the matrix of the picture's size.
    const int64_t vp = PixconvV210Pitch(w);
    // The v210 image is a temporary step between RGB and P010, holding just the rows of this field
    // or frame.
    std::vector<uint8_t> v(size_t(vp) * size_t(h));
    if (cycbcr_RGB32_to_012v(v.data(), src, w, h, int(vp), int(ss), GetMatrixBySize(w, full, kMatrixBySizeUhdIs2020),
                             0) != 0)
      return false;
    return cycbcr_012v_to_p010(out->data(), v.data(), w, h, pitch, int(vp)) == 0;
  }
  out->resize(size_t(PixconvPlanar420Bytes(w, h)));
  // The matrix is chosen from the full height, not from h: a 540-row field of a 1080-row picture
  // must get the colours of the 1080-row size.
  const uint32_t matrix = GetMatrixBySize(w, full, 0);
  if (!(w & 1) && !(h & 1)) {
    // YV12 as three planes (Y, Cr, Cb) for the SIMD splits.
    const int cw = w / 2;
    uint8_t* y = out->data();
    uint8_t* cr = y + size_t(w) * h;
    uint8_t* cb = cr + size_t(cw) * (h / 2);
    // The struct takes Cb before Cr, while the buffer stores Cr first, so the pointers are crossed
    // on purpose. Swapping them would exchange the two chroma planes.
    const PixconvPlanes planes{{y, cb, cr}, {w, cw, cw}};
    if (uyvy) return cycbcr_uyvy_to_planar(planes, PixconvChroma::k420, src, w, h, int(ss)) == 0;
    if (v210) return cycbcr_012v_to_planar(planes, PixconvChroma::k420, src, w, h, int(ss)) == 0;
    return cycbcr_RGB32_to_planar(planes, PixconvChroma::k420, src, w, h, int(ss), matrix) == 0;
  }
  // Odd sizes come here, such as the 243-row fields of a 486-row picture, which the plane split
  // above does not accept.
  if (uyvy) return cycbcr_uyvy_to_yv12(out->data(), src, w, h, w, int(ss)) == 0;
  if (v210) return cycbcr_012v_to_yv12(out->data(), src, w, h, w, int(ss)) == 0;
  return cycbcr_RGB32_to_yv12(out->data(), src, w, h, w, int(ss), matrix, 0) == 0;
}

// Moves the coded pictures into the codec's queue. packets_ and records_ must stay the same
// length, because EmitOne takes from both together; a packet without a record gets the template.
void CNVENCCodec::Queue(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>& records) {
  for (size_t i = 0; i < packets.size(); ++i) {
    packets_.push_back(std::move(packets[i]));
    records_.push_back(i < records.size() ? records[i] : picture_template_);
  }
  // Tried after each delivery until a PPS has been found. Convert clears pps_ when it replaces the
  // encoder, which makes this run again for the new stream.
  if (!packets.empty() && pps_.empty()) ExtractParameterSets();
  if (!packets.empty() && !display_size_kept_) {
    display_size_kept_ = true;
    display_width_ = uint32_t(width_);
    display_height_ = uint32_t(height_ < 0 ? -height_ : height_);
  }
}

// Hands one picture to the encoder and queues whatever comes back, which may be nothing while the
// encoder holds pictures. Both fields of a frame carry the same index and timestamp, as
// EncodeSource advances the counter after the second.
void CNVENCCodec::Submit(const DFRAME* s, const uint8_t* picture, bool first_field) {
  const uint32_t pitch = encoder_->GetEncodeWidth() * NvBytesPerSample(format_);
  encoder_->CopyToDeviceFrame(picture, pitch);
  NV_ENC_PIC_PARAMS pic{};
  pic.frameIdx = frame_counter_;
  // With a duration of 3003, frame 2 is stamped 6006.
  pic.inputTimeStamp = uint64_t(frame_counter_) * frame_duration_;
  pic.inputDuration = frame_duration_;
  // The mastering display goes with each IDR picture of a PQ stream.
  std::vector<uint8_t> mastering;
  NV_ENC_SEI_PAYLOAD payload{};
  const int dv = DvIndex(fourcc_);
  const bool pq = dv == 0 || dv == 2 ||
                  (format_ == NV_ENC_BUFFER_FORMAT_YUV420_10BIT && !IsH264() &&
                   (s->header.colour.flags & MV_COLOUR_TRANSFER) && s->header.colour.transfer == 16);
  const uint32_t idr = IsH264() ? config_.encodeCodecConfig.h264Config.idrPeriod
                                : config_.encodeCodecConfig.hevcConfig.idrPeriod;
  // The position is worked out from the counter, not read from the encoder: a period of 30 gives
  // frames 0, 30 and 60, and an infinite one just frame 0.
  const bool at_idr = frame_counter_ == 0 || (idr && idr != NVENC_INFINITE_GOPLENGTH && frame_counter_ % idr == 0);
  if (pq && first_field && at_idr && !IsH264()) {
    // Values are written high byte first, so 13250 becomes 33 C2 in hex. Eight 16-bit and two
    // 32-bit values make a payload of 24 bytes.
    auto u16 = [&](uint32_t v) {
      mastering.push_back(uint8_t(v >> 8));
      mastering.push_back(uint8_t(v));
    };
    for (uint32_t v : {13250u, 34500u, 7500u, 3000u, 34000u, 16000u, 15635u, 16450u}) u16(v);
    for (uint32_t v : {40000000u, 50u}) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
    payload.payloadSize = uint32_t(mastering.size());
    payload.payloadType = 137;
    // The encoder parameters hold pointers to payload and mastering, so both are declared outside
    // this block and live until EncodeFrame has returned.
    payload.payload = mastering.data();
    pic.codecPicParams.hevcPicParams.seiPayloadArrayCnt = 1;
    pic.codecPicParams.hevcPicParams.seiPayloadArray = &payload;
  }
  std::vector<std::vector<uint8_t>> packets;
  std::vector<NV_ENC_LOCK_BITSTREAM> records;
  encoder_->EncodeFrame(packets, &pic, &records);
  started_ = true;
  Queue(packets, records);
}

bool CNVENCCodec::AnalyseDolbyVision(const DFRAME* s, std::vector<uint8_t>* out) {
  const int w = width_, h = height_ < 0 ? -height_ : height_;
  // The size must match exactly, which rules out row padding: 3840x2160 needs 66,355,200 bytes.
  if (std::min(s->data_length, s->buffer_size) != uint64_t(w) * h * 8) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "Dolby Vision source is not 16-bit RGBA of the frame's size");
    return false;
  }
  if (!ambrin_ && !(ambrin_ = AmbrinBind())) return false;
  const int dv = DvIndex(fourcc_);
  // The exporter is made on the first frame and reused for later ones. If its start fails it is
  // destroyed and set back to null, so the next frame tries again.
  if (!exporter_) {
    exporter_ = ambrin_->export_create(fourcc_);
    AmbrinExportParams p{};
    p.rate_numerator = rate_numerator_;
    p.rate_denominator = uint32_t(rate_denominator_);
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    p.callback = [](void*, const uint8_t*, uint32_t) {};  // the analysis alone is used here
    p.user = this;
    p.mode0 = dv == 0 || dv == 2 ? 2 : dv == 4 ? 1 : 3;
    p.mode1 = 3;
    p.mode2 = 1;
    if (!exporter_ || ambrin_->export_init(exporter_, &p) != 0) {
      if (exporter_) ambrin_->export_destroy(exporter_);
      exporter_ = nullptr;
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "Dolby Vision export did not start");
      return false;
    }
  }
  AmbrinImage* in = ambrin_->image_create(dv == 0 || dv == 1 ? 2 : 3, uint32_t(w), uint32_t(h));
  AmbrinImage* res = ambrin_->image_create(dv == 0 || dv == 1 ? 4 : dv == 4 ? 6 : 5, uint32_t(w), uint32_t(h));
  bool ok = in && res && ambrin_->image_get_num_bytes(in) >= uint64_t(w) * h * 6;
  if (ok) {
    // 16-bit RGBA rows stored bottom-up become packed RGB, top row first, each component doubled.
    uint8_t* d = ambrin_->image_get_data(in);
    for (int row = 0; row < h; ++row) {
      // Output row 0 reads the last stored row, 1079 of a 1080-row picture. The fourth component
      // is skipped. Doubling turns 20000 into 40000, and the cap at 65534 keeps inputs above 32767
      // from wrapping around.
      const uint16_t* src = reinterpret_cast<const uint16_t*>(s->buffer + uint64_t(h - 1 - row) * w * 8);
      uint16_t* o = reinterpret_cast<uint16_t*>(d + uint64_t(row) * w * 6);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) o[3 * x + c] = uint16_t(std::min<uint32_t>(uint32_t(src[4 * x + c]) * 2, 65534));
    }
    ambrin_->image_set_pts(in, int64_t(frame_counter_) * frame_duration_);
    ambrin_->image_set_dts(in, int64_t(0x8000000000000000ull));
    ok = ambrin_->export_analyze(exporter_, in, res) == 0;
  }
  const uint64_t luma = uint64_t(w) * h;
  // The result must hold one luma and half a chroma sample per pixel at two bytes each before its
  // planes are read.
  if (ok) ok = ambrin_->image_get_num_bytes(res) >= 2 * (luma + luma / 2) && format_ == NV_ENC_BUFFER_FORMAT_YUV420_10BIT;
  if (ok) {
    // Its 10-bit planes (Y, then Cb and Cr a quarter each) into P010.
    const uint16_t* y = reinterpret_cast<const uint16_t*>(ambrin_->image_get_data(res));
    const uint16_t* cb = y + luma;
    const uint16_t* cr = cb + luma / 4;
    out->resize(size_t(PixconvP010Bytes(2 * w, h)));
    uint16_t* p = reinterpret_cast<uint16_t*>(out->data());
    // P010 keeps its ten bits at the top of each 16-bit word, so 64 becomes 4096 and 1023 becomes
    // 65472. Chroma is interleaved with Cb first.
    for (uint64_t i = 0; i < luma; ++i) p[i] = uint16_t(y[i] << 6);
    for (uint64_t i = 0; i < luma / 4; ++i) {
      p[luma + 2 * i] = uint16_t(cb[i] << 6);
      p[luma + 2 * i + 1] = uint16_t(cr[i] << 6);
    }
  } else {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "Dolby Vision analysis failed");
  }
  // Both images are made anew for each frame and released here on success and failure alike.
  if (in) ambrin_->image_destroy(in);
  if (res) ambrin_->image_destroy(res);
  return ok;
}

uint32_t CNVENCCodec::EncodeSource(DFRAME* s) {
  std::vector<uint8_t> picture;
  // 16-bit RGBA makes a single pass, because ChooseFieldMode turns field coding off for it.
  for (int k = 0; k < (two_fields_ ? 2 : 1); ++k) {
    const bool converted = colour_space_ == kAR64 ? AnalyseDolbyVision(s, &picture)
                                                  : ConvertPicture(s, two_fields_ ? k : -1, &picture);
    if (!converted) {
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "source frame does not hold the picture");
      return 0xFFFFFFFFu;
    }
    Submit(s, picture.data(), k == 0);
  }
  // Captions wait for the coded picture of their frame.
  if (IsH264() && (s->flags & MV_FRAME_METADATA) && s->header.caption_length) {
    const uint32_t n = std::min<uint32_t>(s->header.caption_length, sizeof s->header.caption);
    // Captions are keyed by frame number because the coded picture may come out several calls
    // later. Storing them after Submit is early enough, since EmitOne runs once this method has
    // returned.
    captions_[frame_counter_].assign(s->header.caption, s->header.caption + n);
  }
  ++frame_counter_;
  return 0;
}

// Hands over at most one access unit. Success with data_length still 0 means no picture is ready
// yet. The pictures are copied out of the queue first and removed at the very end, so an early
// error return leaves them queued.
uint32_t CNVENCCodec::EmitOne(DFRAME* d) {
  const size_t per = two_fields_ ? 2 : 1;
  // A lone field waits for its partner, unless the stream has ended and no partner can come.
  if (packets_.empty() || (packets_.size() < per && !ended_)) return 0;
  const size_t take = std::min(per, packets_.size());
  const NV_ENC_LOCK_BITSTREAM record = records_.front();
  std::vector<uint8_t> unit;
  for (size_t i = 0; i < take; ++i) unit.insert(unit.end(), packets_[i].begin(), packets_[i].end());
  if (!out_ && DFrameMemTrace(10, unit.size() + 4096, 0, &out_, kTag, __LINE__) != 0) return 0xFFFFFFFFu;
  if (!mvps::StoreFrameData(out_, unit.data(), unit.size())) return 0xFFFFFFFFu;
  if (IsH264()) {
    auto c = captions_.find(record.frameIdx);
    if (c != captions_.end()) {
      if (mvps::AddAvcCaptions(out_, c->second.data(), uint32_t(c->second.size()), 0) != 0)
        ErrOut("Caption packet of frame %u not inserted", record.frameIdx);
      captions_.erase(c);
    }
  } else if (two_fields_ && take == 2) {
    // The two coded fields become one access unit with their field timing.
    mvps::HevcSps sps;
    if (!sps_.empty() && mvps::ReadHevcSps(sps_.data(), sps_.size(), &sps)) {
      // The marking changes the local parse of the SPS, with a scratch VPS; the stored sps_ bytes
      // stay as they are.
      if (!sps.FieldCoding()) {
        mvps::HevcVps vps;
        mvps::MarkHevcFieldCoded(&vps, &sps);
      }
      // out_ is both source and destination of the rewrite, so the input is a separate copy.
      const std::vector<uint8_t> copy(out_->buffer, out_->buffer + out_->data_length);
      mvps::SetFrameInterlaced(out_, copy.data(), uint32_t(copy.size()), sps);
    }
  }
  // The dump is taken before the length-prefix conversion, so it contains the start-code form even
  // for codes that deliver prefixed units.
  Dump(out_->buffer, out_->data_length);
  std::vector<uint8_t> prefixed;
  const uint8_t* data = out_->buffer;
  size_t length = out_->data_length;
  if (LengthPrefixed()) {
    prefixed = mvps::AnnexBToLengthPrefixed(out_->buffer, out_->data_length);
    if (prefixed.empty()) return 0xFFFFFFFFu;
    data = prefixed.data();
    length = prefixed.size();
  }
  // The host's buffer is never passed: a frame-heap frame grows, a host buffer that is too small fails
  // the call with nothing written and the picture kept for the next call.
  if (!Reserve(d, length)) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "destination buffer too small for the access unit");
    return 0xFFFFFFFFu;
  }
  std::memcpy(d->buffer, data, length);
  d->data_length = uint32_t(length);
  const uint32_t type = record.pictureType == NV_ENC_PIC_TYPE_B   ? 0x20020000u
                        : record.pictureType == NV_ENC_PIC_TYPE_P ? 0x80020000u
                                                                  : 0x10020000u;
  // The mask clears the three picture-type bits left from an earlier use of the frame and keeps
  // the others. A key frame's 0x10020000 reused for a P picture becomes 0x80020000.
  d->flags = (d->flags & 0x4FFFFFFFu) | type;
  for (size_t i = 0; i < take; ++i) {
    packets_.pop_front();
    records_.pop_front();
  }
  return 0;
}

uint32_t CNVENCCodec::Convert(DFRAME* s, DFRAME* d) {
  // Cleared first, so a call that yields no picture reports an empty destination.
  d->data_length = 0;
  const bool empty = !s || !s->buffer || !s->data_length;
  try {
    if (empty) {
      // The end of the stream: everything the encoder holds, then one picture a call.
      if (encoder_ && started_ && !ended_) {
        std::vector<std::vector<uint8_t>> packets;
        std::vector<NV_ENC_LOCK_BITSTREAM> records;
        // Set before the call, so an exception in EndEncode does not send the end twice, and
        // EmitOne may release a last unpaired field.
        ended_ = true;
        encoder_->EndEncode(packets, &records);
        Queue(packets, records);
      }
      // Further empty calls skip the drain and return one queued access unit each, until the
      // length stays 0.
      return EmitOne(d);
    }
    if (encoder_ && ended_) {
      // A new stream after a drain: a new encoder on the same context.
      encoder_.reset();
      pps_.clear();
    }
    // The encoder is made on the first real frame, because the field mode depends on stream
    // properties known by then.
    if (!encoder_ && CreateEncoder(s) != 0) return 0xFFFFFFFFu;
    if (EncodeSource(s) != 0) return 0xFFFFFFFFu;
    return EmitOne(d);
  } catch (const NVENCException& e) {
    ErrOut("NVException %d %s ", e.getErrorCode(), e.what());
  } catch (const std::exception& e) {
    ErrOut("Exception: %s ", e.what());
  }
  // Both handlers end here: an exception reaches the host as a failed call with an empty
  // destination.
  d->data_length = 0;
  return 0xFFFFFFFFu;
}
