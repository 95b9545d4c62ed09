// CHEVCENCCodec: uncompressed frames into HEVC access units through the HEVC encoder layer
// (platform/kvazaar, Kvazaar's API over libx265), with two-field coding, an hvcC record, and the Dolby
// Vision codes through the packetiser interface (platform/ambrin). Compress only.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/codec.h"
#include "platform/ambrin/ambrin.h"
#include "platform/kvazaar/kvazaar.h"

class CHEVCENCCodec : public CCodec {
 public:
  CHEVCENCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CHEVCENCCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // For tests: what the set-up chose.
  uint32_t encode_mode() const { return encode_mode_; }
  uint32_t ip_distance() const { return ip_distance_; }
  const std::string& preset() const { return preset_; }
  int level() const { return level_; }
  bool high_tier() const { return high_tier_; }
  uint32_t dolby_vision_level() const { return dv_level_; }
  const QLXVIDEO& record() const { return video_; }
  // The packetiser's wait: how long a push waits for its unit (5 ms steps, 256 of them by default).
  void set_packetiser_wait_steps(int steps) { dv_wait_steps_ = steps; }

 private:
  uint32_t Setup(const DFRAME* source);
  void ReleaseEncoder();
  uint32_t EncodeSource(DFRAME* source, DFRAME* destination);
  uint32_t CollectOutput(kvz_data_chunk* chunks, uint32_t length, kvz_picture* src, const kvz_frame_info& info,
                         DFRAME* destination, bool second_field);
  bool FillPicture(kvz_picture* picture, const DFRAME* source, int field);
  bool FillDolbyVision(kvz_picture* picture, const DFRAME* source);
  uint32_t PushDolbyVision(const uint8_t* unit, uint32_t length, int64_t pts, int64_t dts, DFRAME* destination);
  void CaptureParameterSets();
  static void PacketiserOutput(void* user, const uint8_t* data, uint32_t length);

  // Configuration ("Sternfield\Codecs\NVENC").
  uint32_t use_crf_ = 1, crf_ = 23, use_cqp_ = 1, cqp_ = 23, rc_mode_ = 0, kbit_rate_ = 5000;
  uint32_t gop_size_ = 30, ip_distance_ = 2, encode_mode_ = 2, allow_mov_2field_ = 0, disable_b_frames_ = 0;
  std::string preset_;

  const kvz_api* api_ = nullptr;
  kvz_config* config_ = nullptr;
  kvz_encoder* encoder_ = nullptr;
  bool opened_ = false;
  bool two_fields_ = false;  // mode 2 on a source marked as two fields: each frame coded as two pictures
  bool chroma422_ = false;
  int depth_ = 10;
  int level_ = 0;
  bool high_tier_ = false;
  double frame_rate_ = 30.0;
  double duration_ = 3003.0;  // 90 kHz ticks a picture
  uint32_t frame_counter_ = 0;
  uint32_t profile_level_ = 0;  // item 34: profile << 16 | level

  // Parameter sets as the first frame gave them (with start codes).
  uint8_t vps_[5800] = {}, sps_[5800] = {}, pps_[5800] = {};
  uint32_t vps_length_ = 0, sps_length_ = 0, pps_length_ = 0;
  bool sets_captured_ = false;

  DFRAME* work_ = nullptr;  // the v210 / UYVY working frame (frame heap)

  // Dolby Vision.
  uint32_t dv_level_ = 6;
  const AmbrinApi* ambrin_ = nullptr;
  AmbrinExporter* exporter_ = nullptr;
  std::mutex dv_lock_;
  std::condition_variable dv_ready_;
  uint8_t* dv_out_ = nullptr;     // where the callback writes; null when no push waits
  uint32_t dv_capacity_ = 0, dv_length_ = 0;
  bool dv_done_ = false;
  int dv_wait_steps_ = 256;
};

uint32_t RegisterHevcCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
