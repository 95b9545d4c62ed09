// Ch264x264Codec10: uncompressed frames into 10-bit 4:2:2 H.264 through x264 (AVC-Intra 50 / class
// streams, XAVC-style long-GOP and intra streams, the 4K intra classes, and a low-latency WebRTC mode).
// Compress only. The class frame lives here; the x264 parameters are built in x264_setup.cpp.
#pragma once
#include <cstdint>
#include <memory>

extern "C" {
#include <x264.h>
}

#include "codecs/h264/x264/x264_common.h"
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
constexpr uint32_t kWebRtc = x264common::kWebRtc;  // the byte string "ctrw"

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

// A host picture (v210, YUY2, UYVY / 2vuy, else 32-bit RGB with the size's matrix) of w x h pixels into
// v210 rows of `pitch` bytes, in `bands` bands of rows on as many threads (the last on the caller's).
// The host's rows are HostRowBytes apart. 0, or -1 when a conversion refuses its arguments.
int HostToV210(uint32_t host, const uint8_t* source, int w, int h, uint8_t* v210, int pitch, int bands);
int HostRowBytes(uint32_t host, int w);

// The delays of x264's buffering-period and picture-timing SEI, as the XAVC filter reads them before it
// drops the units (the access-unit completion writes its own with them).
using x264common::HrdDelays;

// One queued caption packet: the caption block of a source frame (at most 256 bytes), by frame number.
constexpr uint32_t kCaptionDataBytes = 256;
struct CaptionEntry {
  d_ListLink link;
  uint8_t data[kCaptionDataBytes];
  uint32_t size;
  uint32_t frame_number;
};
static_assert(sizeof(CaptionEntry) == 288, "caption entries are 288 bytes");

}  // namespace x264codec

class Ch264x264Codec10 : public Ch264x264CodecBase {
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
  // For the conversion (and tests): the encoder's PPS payload, as the first frame produced it.
  void StorePps(const uint8_t* payload, uint32_t length);
  void StoreSps(const uint8_t* payload, uint32_t length);
  bool has_private_sets() const { return private_sps_ && private_pps_; }
  uint32_t thread_count() const { return thread_count_; }
  d_List* caption_list() const { return captions_; }
  // Opens the encoder with the parameters (the conversion's first step; tests call it directly).
  bool OpenEncoder();

  // The conversion's parts, public for the tests and the caption fuzz harness.
  //
  // Checks a caption block (its 4-byte prefix, 0x61 0x01 and the data count c, then the CDP: 0x96 0x69
  // and c) and renumbers its CDP with the running counter and a new checksum. 0 with *new_size = c + 7;
  // a block that is not of that layout, or whose count runs past `size` or a caption entry, gives
  // 0xFFFFFFFF and is left as it was. Size 0 gives 0.
  uint32_t CheckCaptionPacket(uint8_t* packet, uint32_t size, uint32_t* new_size);
  // Queues the source's caption block (when it has one) and inserts the queued block of the picture
  // submitted as `output_frame_number` into the destination's access unit (when it has data). 0, or
  // 0xFFFFFFFF when the destination cannot grow for it.
  uint32_t QueueAndInsertCaptions(const DFRAME* source, DFRAME* destination, uint32_t output_frame_number);
  // Appends the encoder's NAL units to the destination as the format wants them (`xavc`: the filter of
  // the XAVC codes), capturing the first SPS and PPS and building the avcC atom from them. 0, or
  // 0xFFFFFFFF for a parameter set of impossible size or a destination that cannot grow.
  uint32_t AppendNalUnits(const x264_nal_t* nals, int count, DFRAME* destination, bool xavc);
  // The avcC atom of the captured SPS and PPS into the private record (and the SPS record completed
  // for the access-unit completion).
  void BuildAvccAtom();
  const x264codec::HrdDelays& hrd_delays() const { return hrd_; }
  const mvps::H264Sps* output_sps() const { return own_sps_.get(); }
  x264_t* encoder() const { return encoder_; }
  // Calls of x264_encoder_encode the last flush made.
  int last_flush_calls() const { return flush_calls_; }

 private:
  uint32_t DrainAndClose();
  uint32_t ConvertPicture(DFRAME* source, DFRAME* destination, uint32_t* output_frame_number);
  uint32_t FirstFrame(const DFRAME* source);
  void CompleteSpsRecord(mvps::H264Sps* sps);
  void ReleaseTemporaryFrame();
  x264codec::SetupInputs Inputs(const DFRAME* source);

  std::unique_ptr<mvps::H264Sps> own_sps_, private_sps_;
  std::unique_ptr<mvps::H264Pps> own_pps_, private_pps_;
  d_List* captions_ = nullptr;
  uint16_t cdp_counter_ = 0;
  int64_t last_pts_ = 0, pts_delta_ = 0, first_pts_ = 0;
  bool first_pts_seen_ = false;
  bool caption_offset_taken_ = false;
  uint32_t caption_offset_ = 0;
  uint32_t last_convert_ms_ = 0;
  uint32_t format_choice_ = 0;
  // Conversion state.
  bool have_last_pts_ = false;     // a previous presentation time exists
  bool atom_from_encoder_ = false;  // the avcC atom holds the encoder's own parameter sets
  uint32_t sps_nal_length_ = 0, pps_nal_length_ = 0;
  uint8_t sps_nal_[5800] = {};  // the units as the encoder produced them, start code included
  uint8_t pps_nal_[5800] = {};
  x264codec::HrdDelays hrd_;
  uint32_t delimiter_mark_ = 1;  // 1 while no delimiter was written into this access unit
  int flush_calls_ = 0;
  DFRAME* temp_ = nullptr;  // the v210 picture of hosts x264 cannot read directly (frame heap)
};

uint32_t RegisterAvcIntraCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                               uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
