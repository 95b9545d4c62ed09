// Ch264ffCodec: H.264, HEVC and AV1 access units decoded and encoded through FFmpeg's libraries, bound at
// run time by the FFmpeg loader. This file holds the class frame: registration, construction with its
// FOURCC rules and configuration values, Open and Close, items, colour space, private data, the decoder
// flush, the bit-rate cap by H.264 level and profile, and FFmpeg's log callback.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_bands.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}
#include "framework/codec.h"
#include "mirovane/mirovane.h"
#include "platform/list.h"
#include "platform/paramsets/stream_sets.h"

// The H.264 stream parser state of the NAL and caption walkers: made on their first use, freed in Close.
struct H264StreamParser;
H264StreamParser* NewH264StreamParser();
void FreeH264StreamParser(H264StreamParser* parser);

// Configuration keys.
inline constexpr const char* kH264ConfigKey = "Sternfield\\Codecs\\H264";
inline constexpr const char* kAvci4kConfigKey = "Sternfield\\Codecs\\AVCi4K";

class Ch264ffCodec : public CCodec {
 public:
  Ch264ffCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~Ch264ffCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // Drains and resets the FFmpeg context (item 36 and the conversion). Returns 0.
  uint32_t FlushFfmpegDecoder();
  // Clamps the context's bit rate by its H.264 level and profile; returns the rate's low 32 bits.
  int32_t CapH264BitRate();
  // Creates the codec context for the found codec when there is none, with the pixel format and flags the
  // stream FOURCC asks for. False when FFmpeg gives no context.
  bool EnsureContext();

  uint32_t stream_fourcc() const { return stream_fourcc_; }
  bool is_hevc() const { return is_hevc_; }
  bool is_chroma420() const { return is_chroma420_; }
  const AVCodec* av_codec() const { return av_codec_; }
  AVCodecContext* av_context() const { return av_ctx_; }
  AVDictionary* av_options() const { return av_options_; }
  uint32_t show_nal_units() const { return show_nal_units_; }
  double frame_duration_ms() const { return frame_duration_ms_; }
  const QLXVIDEO& private_video() const { return priv_video_; }
  // What the NAL / SEI walkers and the caption extraction work on (h264ff_walkers.cpp).
  mvps::StreamParameterSets& param_sets() { return param_sets_; }
  d_List* caption_list() const { return caption_list_; }
  const AVFrame* decoded_frame() const { return av_frame_; }
  uint32_t rate_numerator() const { return rate_numerator_; }
  uint64_t rate_denominator() const { return rate_denominator_; }

 protected:
  uint32_t caption_counter_ = 0;
  uint32_t show_nal_units_ = 0;
  QLXVIDEO priv_video_{};        // the compressed side; its configuration area holds the decoder record box
  double frame_duration_ms_ = 0;
  const AVCodec* av_codec_ = nullptr;
  AVCodecContext* av_ctx_ = nullptr;
  uint8_t state_blocks_[2][104] = {};
  AVFrame* av_frame_ = nullptr;
  AVFrame* av_frame2_ = nullptr;
  AVFrame* av_frame3_ = nullptr;
  bool is_chroma420_ = false;
  uint8_t nal_scratch_[1024] = {};
  AVDictionary* av_options_ = nullptr;
  bool is_hevc_ = false;
  MvThreadedConverter* threaded_converter_ = nullptr;
  bool h264_header_ready_ = false;
  mvps::StreamParameterSets param_sets_;  // captured VPS, SPS and PPS and their flag
  bool hevc_header_ready_ = false;
  uint32_t gop_length_ = 20;
  uint32_t ref_distance_ = 2;
  uint32_t item33_value_ = 1;
  void* work_buffers_[5] = {};
  uint32_t work_word_ = 0;
  d_List* caption_list_ = nullptr;  // caption packets waiting for output
  uint8_t open_state_[257] = {};
  uint32_t open_word_ = 0;
  H264StreamParser* h264_parser_ = nullptr;
  uint8_t flush_state_[5] = {};
  uint32_t first_timecode_frame_ = 0;
  uint32_t frame_counter_ = 0;
  int32_t state_word_ = -1;
  uint8_t found_state_[12] = {};
  uint32_t use_x64_ = 1;
  uint32_t disable_intel_ = 1;

  // Decoding state.
  struct SavedPacket {  // time stamps of the last packet sent, for the labels of drained pictures
    int64_t pts = 0, dts = 0, duration = 0;
    AVRational time_base{0, 1};
    int flags = 0;
  };
  SavedPacket last_packet_, last_field_packet_;
  uint32_t frames_in_codec_ = 0;  // packets accepted and not yet answered by a picture
  bool drain_sent_ = false;
  AVMasteringDisplayMetadata mastering_display_{};
  bool has_mastering_display_ = false;
  AVContentLightMetadata content_light_{};
  bool has_content_light_ = false;
  uint32_t last_timecode_frame_ = 0;
  uint32_t open_state_length_ = 0;
  uint32_t first_field_offset_ = 0, second_field_offset_ = 0;
  bool sps_seen_ = false;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> packet_buffer_;  // the packet sent: the host's bytes are never rewritten
  std::vector<uint8_t> temp_buffer_;    // intermediate pictures of the translation
  // Two-field source frames: the woven pictures being composed, by source frame number.
  struct WovenFrame {
    std::vector<uint8_t> bytes;  // the host's picture of the codec's size
    bool have[2] = {false, false};
  };
  std::map<int64_t, WovenFrame> woven_;
  std::vector<uint8_t> field_buffer_;
  bool field_mode_ = false;  // two-field frames came: empty frames drain through the field path
  std::unique_ptr<H264ffBands> bands_;  // the translation's row bands, made on first use

  // Encoding state.
  int32_t coded_width_ = 0, coded_height_ = 0;  // the encoder's picture: the codec's size made even
  bool encoder_drained_ = false;  // the null frame was sent: the next picture starts the encoder afresh
  uint32_t pictures_submitted_ = 0;  // pictures the open encoder took

 private:
  void FreeFfmpegObjects();
  uint32_t Decompress(DFRAME* source, DFRAME* destination, uint32_t matrix, uint32_t pitch);
  int32_t OpenDecoder(const DFRAME* source);
  void SendParameterSets();
  void SendKeyPacket(const uint8_t* data, size_t size);
  uint32_t Translate(const AVFrame* picture, DFRAME* destination, uint32_t matrix, uint32_t pitch);
  uint32_t TranslatePlanes(const AVFrame* picture, DFRAME* destination);
  uint32_t TranslateDeep(const AVFrame* picture, DFRAME* destination, uint32_t matrix, uint32_t pitch);
  uint32_t DecompressFields(DFRAME* source, DFRAME* destination, uint32_t matrix, uint32_t pitch);
  uint32_t PlaceField(const AVFrame* picture, uint32_t matrix, uint32_t pitch);
  int64_t HostRowBytes(uint32_t pitch) const;
  H264ffBands& Bands();
  uint32_t PlanarToRgb(const AVFrame* picture, DFRAME* destination, uint32_t matrix, int chroma_shift_y);
  // Compress side (h264ff_encoder_setup.cpp, h264ff_encode.cpp).
  uint32_t SetUpEncoder();
  void ReleaseEncoder();
  uint32_t Compress(DFRAME* source, DFRAME* destination, uint32_t matrix, uint32_t pitch);
  uint32_t FillEncoderFrame(const DFRAME* source, uint32_t matrix, uint32_t pitch);
  uint32_t WritePacket(const AVPacket* packet, DFRAME* destination);
  void RewriteXavcSps();
  bool IsXavcStream() const;
  bool TenBitInput() const;
};

uint32_t RegisterFfmpegH264Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                                 uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// FFmpeg's log callback of the FFmpeg codecs: drops "no frame" and "Invalid NAL" lines, passes the others
// within the configured level to the log.
void FfmpegLogCallback(void* context, int level, const char* format, va_list arguments);
// Installs the callback, level and flags once per process (under the calling codec's lock), when the
// configured level is above 0.
void ConfigureFfmpegLogging();
