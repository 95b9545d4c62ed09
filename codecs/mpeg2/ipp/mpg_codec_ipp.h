// CMPGCodecIPP: MPEG-2 elementary-stream frames (XDCAM HD and HD422, IMX and D-10, HDV, I-frame and generic
// streams) decoded through the media classes' MPEG-2 decoder into 'yuv2', 'YUY2', 'v210' or 32-bit BGRA
// host pictures, with the closed captions of each picture attached to its output frame as a caption
// block and active format description changes logged.
//
// The factory creates it for decompression only; the encode paths run when such an object is opened for
// compression.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/codec.h"
#include "platform/list.h"
#include "platform/umc/mpeg2_encoder.h"
#include "platform/umc/mpeg2_video.h"
#include "platform/umc/umc_structures.h"

// Encoder parameters of the media classes' MPEG-2 encoder: the stream information and the encoder's own
// fields the class sets.
using MpgIppEncoderParams = UMC::MPEG2EncoderParams;

class CMPGCodecIPP : public CCodec {
 public:
  CMPGCodecIPP(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CMPGCodecIPP() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  uint32_t ResetCodecs();
  // Applies the format table's row for `fourcc` through the pointers and to the object's format fields;
  // 0 for a FOURCC of the table, 0xFFFFFFFF otherwise (and for an IMX FOURCC with `flags` 0x1000).
  uint32_t SetFormatParameters(uint32_t fourcc, int32_t* width, int32_t* height, uint32_t* bit_rate,
                               uint32_t* rate_numerator, uint64_t* rate_denominator, uint32_t* flags);

  // For tests.
  uint32_t profile() const { return profile_; }
  uint32_t level() const { return level_; }
  uint32_t gop_length() const { return gop_length_; }
  uint32_t ip_distance() const { return ip_distance_; }
  uint32_t vbv_size_code() const { return vbv_size_code_; }
  uint32_t bit_rate() const { return bit_rate_; }
  uint32_t codec_fourcc() const { return fourcc_; }
  uint32_t host_fourcc() const { return colour_space_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t rate_numerator() const { return rate_numerator_; }
  uint32_t field_based_encode() const { return field_based_encode_; }
  const UMC::VideoDecoderParams& decoder_params() const { return dec_params_; }
  const MpgIppEncoderParams& encoder_params() const { return enc_params_; }
  uint32_t caption_count() { return d_ListCount(captions_); }
  const UMC::MPEG2VideoEncoder* encoder() const { return encoder_.get(); }
  uint32_t held_index(int i) const { return b_frame_index_[i]; }
  const DFRAME* held_frame(int i) const { return b_frame_[i]; }
  uint32_t output_counter() const { return output_counter_; }
  uint32_t frame_counter() const { return frame_counter_; }
  uint8_t drain_pending() const { return drain_pending_; }
  uint32_t closed_gop() const { return closed_gop_; }
  double frame_duration() const { return frame_duration_; }
  void set_timecode_mode(uint32_t mode) { timecode_mode_ = mode; }

  // Marks a delivered picture with its display offset from output counter n and IP distance m.
  static void SetFrameDisplayOffset(DFRAME* frame, uint32_t n, uint32_t m);
  // The coding type of display position r of a long-GOP GOP: 1 I, 2 P, 3 B.
  static uint32_t LongGopTypeAt(uint32_t r);

 private:
  struct CaptionRecord;

  uint32_t DecodeMPEG(DFRAME* source, DFRAME* destination);
  uint32_t EncodeCBRMPEG(DFRAME* source, DFRAME* destination);
  uint32_t EncodeXDCAM422MPEG(DFRAME* source, DFRAME* destination);
  uint32_t SetUpEncoder(const DFRAME* source, bool long_gop);
  // Bytes of one host picture of the codec's size; 0 when the source holds less.
  size_t HostPictureBytes(const DFRAME* frame) const;
  // Converts the host picture into the encoder's input picture; false when the frame is short.
  bool ConvertSource(const DFRAME* frame);
  // GetFrame into the destination (null input flushes) and the delivery bookkeeping; the kit's result.
  int32_t Deliver(DFRAME* destination, bool with_input, uint32_t type, double time, bool long_gop);
  uint32_t HoldSource(const DFRAME* source, const DFRAME* destination, uint32_t index);
  void ReleaseHeld(int i);
  void ReadUserData(uint32_t picture_type);
  void ParseUserDataBlock(const uint8_t* block, size_t size, double time, uint32_t picture_type);
  void AddCaption(CaptionRecord* record, uint32_t picture_type);
  void AttachCaption(DFRAME* destination);
  void EmptyCaptions();
  uint32_t SetHeight(int64_t value);
  uint32_t SetWidth(int64_t value);
  void EncoderFollowsDecoder();

  bool initialised_ = false;
  uint32_t last_frame_ = 0xFFFFFFFFu;
  std::unique_ptr<UMC::MPEG2VideoDecoder> decoder_;
  std::unique_ptr<UMC::MPEG2VideoEncoder> encoder_;
  UMC::VideoData input_;  // the encoder's input picture, over planes the encoder gives
  DFRAME* spare_[2] = {nullptr, nullptr};  // held-picture frames kept for the next pictures
  MpgIppEncoderParams enc_params_;
  UMC::VideoDecoderParams dec_params_;
  uint32_t decoding_flags_ = 0;
  uint32_t profile_ = 0, level_ = 0, gop_length_ = 1, ip_distance_ = 3, vbv_size_code_ = 0;
  // The compress side's state (frame counters, the two held B pictures and the drain marks).
  uint32_t frame_counter_ = 0, run_start_ = 0;
  DFRAME* b_frame_[2] = {nullptr, nullptr};
  uint32_t b_frame_index_[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t gop_start_ = 0, output_counter_ = 0;
  uint8_t drain_pending_ = 1, drain_known_ = 0;
  uint32_t drain_position_ = 0, closed_gop_ = 0;
  uint32_t video_flags_ = 0;
  double frame_duration_ = 0;
  d_List* captions_ = nullptr;
  uint8_t last_afd_ = 0;
  uint16_t caption_counter_ = 0;
  uint32_t field_based_encode_ = 0;
};

uint32_t RegisterMpgIppCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
