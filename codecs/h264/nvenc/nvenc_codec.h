// CNVENCCodec: uncompressed frames into H.264 ('avc1' and the AVI-style codes) or HEVC ('hvc1', 10-bit
// 'hvca', start-code 'hvcr', the Dolby Vision codes) on an NVIDIA GPU, through our NvEncoder layer
// (platform/nvidia). Compress only. Without NVIDIA's driver or a device the constructor refuses, so the
// factory walks on to the software encoders.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/codec.h"
#include "platform/ambrin/ambrin.h"
#include "platform/nvidia/nv_encoder.h"

// The configuration values (key "Sternfield\Codecs\NVENC"), in the order the constructor reads them.
struct NvencSettings {
  uint32_t use_h264 = 1, force_h264_crf = 0, h264_use_crf = 0, h264_crf = 23, h264_rc_mode = 0;
  uint32_t h264_disable_b = 0, h264_kbps = 20000;
  uint32_t use_hevc = 1, force_hevc_crf = 0, hevc_use_crf = 0, hevc_crf = 23, hevc_use_cqp = 0, hevc_cqp = 23;
  uint32_t hevc_rc_mode = 1, hevc_disable_b = 0, hevc_kbps = 50000;
  uint32_t gop = 30, hevc_single_slice = 0, h264_num_slices = 0, hevc_disable_repack = 0, dump_es = 0;
  uint32_t encode_mode = 0, allow_mov_2field = 0;
};

class CNVENCCodec : public CCodec {
 public:
  CNVENCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CNVENCCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // For tests: what the codec chose.
  const NvencSettings& settings() const { return cfg_; }
  uint32_t encoder_mode() const { return encoder_mode_; }
  uint32_t ip_distance() const { return ip_distance_; }
  uint32_t gop() const { return gop_; }
  uint32_t frame_duration() const { return frame_duration_; }
  bool two_fields() const { return two_fields_; }
  NV_ENC_BUFFER_FORMAT input_format() const { return format_; }
  const QLXVIDEO& record() const { return video_; }
  // The folder "DumpES" writes into (beside the configuration store), "" when the store has no file.
  static std::string DumpFolder();
  // CUDA contexts this process holds through the codec.
  static int LiveContexts();

 private:
  bool IsH264() const;
  bool IsDolbyVision() const;
  bool LengthPrefixed() const;
  uint32_t& BitRateKbps();
  void ReleaseEncoder();
  uint32_t CreateEncoder(const DFRAME* source);
  void ChooseFieldMode();
  void FillParameters(NV_ENC_BUFFER_FORMAT format);
  uint32_t EncodeSource(DFRAME* source);
  bool ConvertPicture(const DFRAME* source, int field, std::vector<uint8_t>* out);
  bool AnalyseDolbyVision(const DFRAME* source, std::vector<uint8_t>* out);
  void Submit(const DFRAME* source, const uint8_t* picture, bool first_field);
  void Queue(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>& records);
  uint32_t EmitOne(DFRAME* destination);
  void ExtractParameterSets();
  bool BuildRecord();
  void OpenDump();
  void Dump(const uint8_t* data, size_t size);

  NvencSettings cfg_;
  uint32_t ip_distance_ = 2;
  uint32_t encoder_mode_ = 16;
  uint32_t gop_ = 30;
  uint32_t frame_counter_ = 0;
  int dump_fd_ = -1;
  uint32_t profile_level_ = 0;  // item 34
  uint32_t frame_duration_ = 3003;

  std::shared_ptr<NvDriver> driver_;
  CUdevice device_ = 0;
  CUcontext context_ = nullptr;
  std::unique_ptr<NvEncoderCuda> encoder_;
  bool started_ = false;  // frames were submitted since the encoder was created
  bool ended_ = false;    // the end of the stream was sent
  NV_ENC_INITIALIZE_PARAMS init_{};
  NV_ENC_CONFIG config_{};
  NV_ENC_LOCK_BITSTREAM picture_template_{};
  NV_ENC_BUFFER_FORMAT format_ = NV_ENC_BUFFER_FORMAT_UNDEFINED;
  bool two_fields_ = false;  // each frame coded as two half-height field pictures
  uint32_t field_mode_ = 0;  // "EncodeMode" as the first frame left it

  // Coded pictures waiting for the host, with their lock records, and the caption blocks waiting for
  // the picture of their frame.
  std::deque<std::vector<uint8_t>> packets_;
  std::deque<NV_ENC_LOCK_BITSTREAM> records_;
  std::map<uint32_t, std::vector<uint8_t>> captions_;
  DFRAME* out_ = nullptr;  // the codec's output frame (frame heap)

  // The Dolby Vision export (RGB input of the Dolby Vision codes).
  const AmbrinApi* ambrin_ = nullptr;
  AmbrinExporter* exporter_ = nullptr;

  // Parameter sets as the encoder gave them (NAL units without start codes).
  std::vector<uint8_t> vps_, sps_, pps_;
  bool display_size_kept_ = false;
  uint32_t display_width_ = 0, display_height_ = 0;
};

uint32_t RegisterNvencCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                            uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
