// Ch264x264Codec: host frames into 8-bit H.264 through x264 (start-code or length-prefixed access units
// with an avcC record; the WebRTC, XAVC and intra-only families; captions). Compress only. The class and
// its settings are here and in x264_codec.cpp; the x264 parameters in x264_params.cpp; the conversion of
// a frame in x264_encode.cpp.
//
// The pieces that do not depend on the class (the level by frame size and rate, the VUI defaults by size,
// the caption queue, the picture filling with edge repeat) are free functions in namespace x264enc so that
// the 10-bit class can take them over.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "codecs/h264/x264/x264_common.h"
#include "framework/codec.h"
#include "platform/list.h"
#include "platform/os_sync.h"
#include "platform/paramsets/h264_sets.h"

static_assert(X264_BUILD == 164, "the x264 parameter set-up is written for x264 API build 164");

namespace x264enc {

// FOURCC values as the factory passes them (most significant byte first: 'avc1' = 0x61766331), and the
// AVI-style codes in memory order (H264 = 0x34363248).
constexpr uint32_t kH264 = 0x34363248u, kX264 = 0x34363258u, kh264 = 0x34363268u, kx264 = 0x34363278u;
constexpr uint32_t kA264 = 0x34363241u, kAvc1 = 0x61766331u, kWrtc = 0x77727463u, kXavs = 0x78617673u;
constexpr uint32_t kAivI = 0x61697649u, kAivx = 0x61697678u, kXavc = 0x78617663u;
constexpr uint32_t kAVC1 = 0x31435641u, kI264 = 0x34363249u, ki264 = 0x34363269u, kHvc1 = 0x68766331u;

// Host formats.
constexpr uint32_t kYuv2 = 0x32767579u, kUyvy = 0x59565955u, kYuy2 = 0x32595559u, kV210 = 0x76323130u;
constexpr uint32_t kI420 = 0x30323449u, kNv12 = 0x3231564Eu, kNv21 = 0x3132564Eu, kYv12 = 0x79763132u;

// The lowest H.264 level (level_idc) whose frame size and macroblock rate hold a picture of w x h at
// fps frames a second; 62 when none does.
int LowestLevel(int width, int height, double fps);
// Whether a level holds that picture.
bool LevelHolds(int level_idc, int width, int height, double fps);

// VUI defaults for a picture size: primaries and transfer (6 below 525 lines, 5 for 525 to 624, 2 from
// 625), and the matrix code (ISO/IEC 23091-2) of the matrix GetMatrixBySize(w, h, 4096) picks.
int DefaultPrimaries(int height);
int MatrixCodeBySize(int width, int height);

// Fills an x264 picture plane set of `pw` x `ph` luma samples from the source's w x h (w <= pw, h <= ph),
// repeating the last column and row into the padding. Planes are Y, Cb, Cr (4:2:0 or 4:2:2 chroma).
void RepeatEdges(x264_image_t* image, int w, int h, int pw, int ph, bool chroma422);

// Pending caption packets, keyed by the source frame they came with. Thread safe.
class CaptionQueue {
 public:
  static constexpr uint32_t kKeep = 256;
  static constexpr uint32_t kReorderWindow = 20;
  CaptionQueue();
  ~CaptionQueue();
  CaptionQueue(const CaptionQueue&) = delete;
  CaptionQueue& operator=(const CaptionQueue&) = delete;
  // Keeps up to kKeep bytes of a packet (more are cut, with the message). Returns the kept count.
  uint32_t Add(uint32_t frame, const uint8_t* data, uint32_t length);
  // Takes the packet of `frame` out (false when there is none); entries of frames more than
  // kReorderWindow before it are freed.
  bool Take(uint32_t frame, std::vector<uint8_t>* packet);
  uint32_t Count();
  void Clear();

 private:
  d_List* list_;
};

// Checks a caption packet (an ANC header 0x61 0x01, a CDP 0x96 0x69 whose count matches, the CDP inside
// the kept bytes), writes the running counter into its footer (most significant byte first, as the CDP
// header carries it) and its checksum. False (logged) for a bad packet.
bool RestripeCaptionPacket(std::vector<uint8_t>* packet, uint16_t counter);

}  // namespace x264enc

class Ch264x264Codec : public Ch264x264CodecBase {
 public:
  Ch264x264Codec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~Ch264x264Codec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The x264 parameters for the first frame (its colour description may be null); 0, or -1 when rate
  // or scale is 0 (the parameters then stay as they were).
  int SetX264Parameters(const DFRAME* source);
  bool webrtc() const { return fourcc_ == x264enc::kWrtc; }
  uint32_t requested_fourcc() const { return fourcc_; }
  uint32_t working_fourcc() const { return stream_fourcc_; }
  uint32_t profile_idc() const { return profile_idc_; }
  uint32_t level_idc() const { return level_idc_; }
  uint32_t gop_length() const { return gop_length_; }
  uint32_t caption_count() { return captions_ ? captions_->Count() : 0; }

  // Stores a parameter set from the encoder (NAL header byte included); false for a size outside 5 to
  // 5800 bytes (an SPS) or 2 to 5800 (a PPS). Rebuilds the avcC once both are known.
  bool StoreSps(const uint8_t* nal, uint32_t length);
  bool StorePps(const uint8_t* nal, uint32_t length);
  // The avcC record from the stored sets into the private record (bounded by its 1024-byte area).
  void BuildAvccFromParameterSets();

 private:
  void SetX264ParametersFromSps(const DFRAME* source, x264_param_t* p);
  void CompleteSpsRecord();
  uint32_t DrainAndClose();
  uint32_t Encode(DFRAME* source, DFRAME* destination);
  bool FillPicture(const DFRAME* source, x264_picture_t* picture, bool* allocated);
  uint32_t EmitAccessUnit(DFRAME* destination, const x264_nal_t* nals, int count, const x264_picture_t& out);
  bool SideUnitFamily() const;
  bool StartCodeOutput() const;

  std::unique_ptr<mvps::H264Sps> sps_record_, avcc_sps_;
  std::unique_ptr<mvps::H264Pps> pps_record_, avcc_pps_;
  bool params_built_ = false;
  std::unique_ptr<x264enc::CaptionQueue> captions_;
  uint16_t caption_counter_ = 0;
  // Frame numbering: the number given to x264 for the last frame, and the previous frame time.
  int64_t last_frame_number_fed_ = -1;
  uint32_t last_time_ms_ = 0;
  bool time_seen_ = false;
  uint32_t access_units_ = 0, nal_units_ = 0;
  // Buffering-period and picture-timing values of x264's own SEI (passed to the XAVC side units).
  x264common::HrdDelays hrd_;
};

// The factory's entry: creates the class for the H.264 compression codes it accepts; lists nothing.
uint32_t RegisterX264Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
