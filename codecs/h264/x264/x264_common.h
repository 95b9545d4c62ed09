// What the 8-bit (Ch264x264Codec) and the 10-bit (Ch264x264Codec10) x264 classes share: their common base
// (the stream settings, the item handling, the private record), and the tables and steps their parameter
// set-ups and conversions take alike. Where the two classes treat a thing apart on purpose, the class
// keeps its own code and says why there.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <initializer_list>

extern "C" {
#include <x264.h>
}

#include "framework/codec.h"
#include "platform/paramsets/h264_sets.h"

namespace x264common {

// The configuration store key of both classes.
constexpr const char* kConfigKey = "Sternfield\\Codecs\\H264";
constexpr uint32_t kRecordBytes = sizeof(QLXVIDEO);  // 1428
constexpr uint32_t kWebRtc = 0x77727463u;            // 'wrtc': the low-latency WebRTC mode
constexpr uint32_t kMaxParameterSet = 5800;          // the largest SPS or PPS either class stores

inline bool OneOf(uint32_t f, std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes)
    if (f == c) return true;
  return false;
}
// The magnitude of a host's size field, bounded at 65536 for the arithmetic that follows.
inline int SizeMagnitude(int32_t v) { return int(std::min<int64_t>(v < 0 ? -int64_t(v) : int64_t(v), 1 << 16)); }
inline uint32_t ReadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The error line of both classes: "ERROR(codech264x264): <what>".
void Error(const char* what);

// The words of the private QLXVIDEO record that have no named field: the colour codes (ISO/IEC 23091-2)
// at bytes 1412, 1416 and 1420, the profile-and-level word (item 34's form) at byte 1096.
uint32_t RecordPrimaries(const QLXVIDEO& r);
uint32_t RecordTransfer(const QLXVIDEO& r);
uint32_t RecordMatrix(const QLXVIDEO& r);
uint32_t RecordProfileLevel(const QLXVIDEO& r);
bool RecordInterlaced(const QLXVIDEO& r);

// Profile index (0 "baseline" .. 5 "high444", 6 none) from a profile_idc, and the names.
int ProfileIndexOf(uint32_t profile_idc);
const char* ProfileName(int index);  // null for index 6

// x264_param_apply_profile, except where x264 would refuse the profile for a 4:2:2 picture or for the
// bit depth and change nothing (baseline up to High 10 take no 4:2:2, the 8-bit profiles no 10 bits),
// which it would also report on the standard error.
void ApplyProfile(x264_param_t* p, const char* name);

// x264's preset and tune by the preset mode (item 33) on the derived set-up, and on the set-up that
// follows a host's parameter sets.
void PresetByMode(uint32_t mode, const char** preset, const char** tune);
void PresetForParameterSets(uint32_t mode, const char** preset, const char** tune);

// Masks x264's processor flags with `mask` (not all ones) and logs the instructions left allowed.
void ApplyProcessorMask(x264_param_t* p, uint32_t mask);

// The derived level by picture height: 31 below 577 lines, 41 below 1080, then 40, 51 (to 2160), 61.
int LevelByHeight(int lines);
// The level of the AVC-Intra and XAVC families by picture width and rate: 50 to 1920, 51 (52 from 31
// frames a second) to 4096, 61 beyond.
int IntraLevelByWidth(int width, double fps);
// The XAVC GOP length by whole frame rate.
int XavcKeyint(int whole_fps);
// The 'A264' family: its GOP length by whole frame rate, and its bit rate bands (0.8, 1.5, 2 Mbit/s).
int A264Gop(int whole_fps);
uint32_t A264BitRate(uint32_t bit_rate);

// The steps both derived set-ups take alike. A GOP of 1: no lookahead, no B-frames, sliced threads.
void SetIntraOnly(x264_param_t* p);
// The AVC-Intra family: intra only, HRD, 8 slices of at most `kbps` bytes, the level by width, the JVT
// matrices and the 8x8 transform (the caller takes the High profile).
void SetAvcIntraFamily(x264_param_t* p, int width, double fps, int kbps);
// The XAVC family: HRD, the level by width (returned), 8 slices on as many threads (16 beyond 4096
// columns), the JVT matrices, the 8x8 transform, the GOP by rate and up to 2 B-frames (more when the
// codec's GOP is shorter than the family's).
int SetXavcFamily(x264_param_t* p, int width, double fps, uint32_t gop_length, uint32_t ip_distance);
// The other codes: headers with every key picture, no AVC-Intra class, one slice (`single_slice`) or up
// to one a macroblock row on at most 32 threads, the JVT matrices and 8x8 transform (`matrices`), slices
// of at most `kbps` bytes and the scene-cut threshold.
void SetStreamFamily(x264_param_t* p, bool single_slice, int lines, bool matrices, int kbps, uint32_t scene_detection);
// The WebRTC mode's Baseline: no 8x8 transform, CABAC, matrices, B-frames or interlace.
void SetWebRtcBaseline(x264_param_t* p);

// x264's time base for a rate of `whole_fps` whole frames a second (`whole`: no fraction): the broadcast
// rates by their table, others as n / 1 or (n + 1) / 1.001, in thousandths.
void TimeBaseByRate(int whole_fps, bool whole, int* num, int* den);
// The VUI tick (num_units_in_tick, time_scale: two ticks a frame) for such a rate.
void FrameTickByRate(int whole_fps, bool whole, uint32_t* units, uint32_t* time_scale);
// The NAL HRD a completed SPS carries when the encoder's has none: one CPB at `bitrate` (x264's kbit/s
// with scale 6) and a CPB size value, with x264's delay field lengths.
void DefaultHrd(mvps::H264Hrd* h, uint32_t bitrate, uint32_t cpb_size_minus1);

// The coding tools of a host's SPS and PPS copied onto x264's parameters (weighted prediction, aspect
// ratio, pyramid and references, chroma QP offset, DPB size, 8x8 transform, ABR rate control and the
// JVT matrices above Main), for a profile index `index`.
void CopySetTools(const mvps::H264Sps& sps, const mvps::H264Pps& pps, int index, x264_param_t* p);

// The provisional avcC header (13 bytes: version 1, profile, compatibility, level, 0xFF) in the record's
// configuration area until the encoder's sets arrive; the record's header size becomes 53.
void WriteProvisionalAvcc(QLXVIDEO* r, uint8_t profile, uint8_t compatibility, uint8_t level);
// The avcC box header (size, "avcC") in front of a configuration record of `box` - 8 bytes written at
// byte 8 of the configuration area; the record's header size and flags say it holds one.
void FinishAvccBox(QLXVIDEO* r, uint32_t box);
// After an empty conversion: a host's record (or the provisional one) is let go.
void ReleaseHostRecord(QLXVIDEO* r);

// The delays of x264's buffering-period and picture-timing SEI (the first CPB's), which the XAVC and
// AVC-Intra side units are written with.
struct HrdDelays {
  uint32_t initial_cpb_removal_delay = 0, initial_cpb_removal_delay_offset = 0;
  uint32_t cpb_removal_delay = 0, dpb_output_delay = 0;
};
// Reads them from an SEI unit (its NAL header byte first) with the SPS's HRD delay lengths; values that
// do not read are left as they were, and nothing is read without an HRD.
void ReadTimingSei(const uint8_t* nal, size_t length, const mvps::H264Sps& sps, HrdDelays* delays);
// SEI payload types kept outside the XAVC codes, and the file types that keep every SEI.
bool KeptSei(uint32_t type);
bool KeepsEverySei(uint32_t file_type);

// The picture-type bits of the destination by x264's picture type (0x10000000 intra, 0x20000000 B,
// 0x80000000 other); true for an intra picture.
bool MarkPictureType(DFRAME* d, int type);
// The log lines of an encoder that does not open, of a failed encode (the error code while the encoder
// still takes pictures, else 0xFFFFFFFF) and of an encoder past its delay.
void LogOpenFailure(const x264_param_t& p);
uint32_t EncodeFailure(x264_t* encoder, int result);
bool DelayExceeded(x264_t* encoder);

}  // namespace x264common

// The base of both x264 classes: the settings the host sets by item or by the private record, the
// private record itself, the parameter sets the encoder produced, and the encoder.
class Ch264x264CodecBase : public CCodec {
 public:
  Ch264x264CodecBase(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {}

  uint32_t GetPrivateData(void* data, uint32_t* size) override;

  const x264_param_t& parameters() const { return params_; }
  const x264_param_t& encoder_parameters() const { return encoder_params_; }
  bool encoder_open() const { return encoder_ != nullptr; }
  const QLXVIDEO& private_record() const { return private_; }

  // x264's log callback (the log private is the codec as this base): errors and warnings of an open
  // encoder go to the log.
  static void LogCallback(void* codec, int level, const char* format, va_list args);

 protected:
  // Item 34's word (profile_idc << 16 | level_idc): taken when both are H.264 values; returns the word
  // held.
  uint32_t SetProfileLevel(uint32_t word);
  // The WebRTC mode fixes its GOP, B-frames, preset and profile: items 8, 21, 33 and 34 are refused.
  bool WebRtcRefuses(uint32_t item) const;
  // The items both classes take alike (6, 8, 18, 21, 33, 34, 37, 38): true with the item's result.
  bool SetCommonItem(uint32_t item, uint32_t v, uint32_t* result);
  // GetItem after its prologue, item 4 (bits per pixel) as the class reports it.
  uint64_t CommonGetItem(uint32_t item, uint64_t bit_count) const;
  // SetPrivateData's first part: refuses (false) without data or size or once the encoder is open;
  // else copies up to a whole record (*size bytes) over the private one and keeps its interlace,
  // header size and maximum frame size sound.
  bool TakePrivateRecord(const void* data, const uint32_t* size);
  // The stream settings of a whole host record (GOP, I/P distance, profile and level, preset), outside
  // the XAVC codes and the WebRTC mode and when the record has a GOP length.
  void TakeRecordSettings();

  QLXVIDEO private_{};
  uint8_t sps_[x264common::kMaxParameterSet] = {};
  uint32_t sps_length_ = 0;
  uint8_t pps_[x264common::kMaxParameterSet] = {};
  uint32_t pps_length_ = 0;
  uint32_t gop_length_ = 30, ip_distance_ = 2, scene_detection_ = 0, thread_count_ = 1, preset_mode_ = 1;
  uint32_t profile_idc_ = 0xFFFFFFFFu, level_idc_ = 0xFFFFFFFFu;
  uint32_t enable_cc_insert_ = 1;
  double frame_ms_ = 1001.0 / 30.0;
  x264_param_t params_{};
  x264_param_t encoder_params_{};
  x264_t* encoder_ = nullptr;
};
