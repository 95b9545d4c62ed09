// Ch264x264Codec10: uncompressed frames into 10-bit 4:2:2 H.264 through x264 (AVC-Intra 50 / class
// streams, XAVC-style long-GOP and intra streams, the 4K intra classes, and a low-latency WebRTC mode).
// Compress only. The class frame lives here; the x264 parameters are built in x264_setup.cpp.
#pragma once
#include <cstdint>
#include <memory>

extern "C" {
#include <x264.h>
}

#include "framework/codec.h"
#include "platform/list.h"
#include "platform/paramsets/h264_sets.h"

static_assert(X264_BUILD == 164, "the x264 parameter set-up is written for x264 API build 164");
static_assert(sizeof(x264_param_t) == 1024, "x264_param_t of API build 164 is 1024 bytes");

namespace x264codec {

// The creation FOURCCs the class accepts (most significant byte first: 'ai52' is 0x61693532).
constexpr uint32_t Code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kWebRtc = 0x77727463u;  // the byte string "ctrw"

// The words of the private QLXVIDEO record that have no named field: the colour codes (ISO/IEC 23091-2)
// at bytes 1412, 1416 and 1420, the profile-and-level word (item 34's form) at byte 1096, the preset
// (item 33) at 1092, the bit rate in kbit/s at 1112.
uint32_t RecordPrimaries(const QLXVIDEO& r);
uint32_t RecordTransfer(const QLXVIDEO& r);
uint32_t RecordMatrix(const QLXVIDEO& r);
uint32_t RecordProfileLevel(const QLXVIDEO& r);
bool RecordInterlaced(const QLXVIDEO& r);

// Profile index (0 "baseline" .. 5 "high444", 6 none) from a profile_idc, and the names.
int ProfileIndexOf(uint32_t profile_idc);
const char* ProfileName(int index);  // null for index 6

// What the set-up reads of the codec: the inputs of SetupX264Parameters and SetupX264FromParameterSets.
struct SetupInputs {
  uint32_t creation_fourcc = 0, codec_fourcc = 0;
  int32_t width = 0, height = 0;
  uint32_t rate_numerator = 0;
  uint64_t rate_denominator = 1;
  uint32_t bit_rate = 0;  // bit/s; may be changed by the set-up ('A264' bands, the class rows)
  uint32_t quality = 0;
  uint32_t gop_length = 30, ip_distance = 2, scene_detection = 0, threads = 1;
  uint32_t preset_mode = 1;
  uint32_t profile_idc = 0xFFFFFFFFu, level_idc = 0xFFFFFFFFu;
  QLXVIDEO* record = nullptr;  // the private record (its scan, rate, colour and atom are read and written)
  uint8_t* sps_payload = nullptr;  // the stored SPS payload (bytes 1-3 are profile, compatibility, level)
  uint32_t sps_payload_length = 0;
  const mvps::H264Sps* private_sps = nullptr;  // parsed from the private data, or null
  const mvps::H264Pps* private_pps = nullptr;
  const DFRAME* source = nullptr;  // the first source frame (its colour description), or null
  void* log_private = nullptr;     // the codec, for the log callback
};

// Fills `params` (the codec's parameters) as the derived set-up does; returns 0. With both parsed sets
// and outside the WebRTC mode it hands over to SetupX264FromParameterSets. Without a private-record rate
// the parameters are left as they were. May change in->bit_rate, in->gop_length, in->ip_distance,
// in->preset_mode, in->profile_idc and in->level_idc as the codec's own fields.
int SetupX264Parameters(SetupInputs* in, x264_param_t* params);
// Copies the coding tools of the parsed SPS and PPS into `params`; returns 0.
int SetupX264FromParameterSets(SetupInputs* in, x264_param_t* params);

// The x264 log callback: errors and warnings of an open encoder go to the log.
void X264LogCallback(void* codec, int level, const char* format, va_list args);

}  // namespace x264codec

class Ch264x264Codec10 : public CCodec {
 public:
  Ch264x264Codec10(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~Ch264x264Codec10() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The parameter set-up on this codec's state (the conversion runs it before the first frame).
  int SetupParameters(const DFRAME* source);
  const x264_param_t& parameters() const { return params_; }
  bool encoder_open() const { return encoder_ != nullptr; }
  // For the conversion (and tests): the encoder's PPS payload, as the first frame produced it.
  void StorePps(const uint8_t* payload, uint32_t length);
  void StoreSps(const uint8_t* payload, uint32_t length);
  const QLXVIDEO& private_record() const { return private_; }
  bool has_private_sets() const { return private_sps_ && private_pps_; }
  uint32_t thread_count() const { return thread_count_; }
  d_List* caption_list() const { return captions_; }
  // Opens the encoder with the parameters (the conversion's first step; tests call it directly).
  bool OpenEncoder();

 private:
  uint32_t ProfileLevelRequest(uint32_t word);
  uint32_t DrainAndClose();
  x264codec::SetupInputs Inputs(const DFRAME* source);

  QLXVIDEO private_{};
  uint32_t pps_length_ = 0;
  uint8_t pps_[5800] = {};
  uint32_t sps_length_ = 0;
  uint8_t sps_[5800] = {};
  uint32_t gop_length_ = 30, ip_distance_ = 2, scene_detection_ = 0, thread_count_ = 1, preset_mode_ = 1;
  uint32_t profile_idc_ = 0xFFFFFFFFu, level_idc_ = 0xFFFFFFFFu;
  x264_param_t params_{};
  x264_param_t encoder_params_{};
  x264_t* encoder_ = nullptr;
  std::unique_ptr<mvps::H264Sps> own_sps_, private_sps_;
  std::unique_ptr<mvps::H264Pps> own_pps_, private_pps_;
  d_List* captions_ = nullptr;
  uint16_t cdp_counter_ = 0;
  int64_t last_pts_ = 0, pts_delta_ = 0, first_pts_ = 0;
  bool first_pts_seen_ = false;
  uint32_t enable_cc_insert_ = 1;
  bool caption_offset_taken_ = false;
  uint32_t caption_offset_ = 0;
  double frame_ms_ = 1001.0 / 30.0;
  uint32_t last_convert_ms_ = 0;
  uint32_t format_choice_ = 0;
};

uint32_t RegisterAvcIntraCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                               uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
