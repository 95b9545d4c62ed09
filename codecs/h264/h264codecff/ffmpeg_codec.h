// CFFMpegCodec: the AVI and QuickTime formats FFmpeg's decoders read, named by their FOURCCs, decoded into
// '2vuy' (UYVY order), 'v210' and the RGB host formats; the MPEG and HEVC codes also compress, from
// '2vuy', 'YUY2', 'v210' and RGB frames. FFmpeg is reached only through the loader's table.
//
// Files: ffmpeg_codec.cpp (construction, Open / Close, items, colour space, private data, the context),
// ffmpeg_codec_tables.cpp (the FOURCC tables), ffmpeg_codec_decode.cpp (packets in, pictures out),
// ffmpeg_codec_encode.cpp (pictures in, packets out).
#pragma once
#include <cstdint>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "framework/codec.h"
#include "mirovane/mirovane.h"
#include "platform/list.h"

// The FFmpeg codec id of a FOURCC by the constructor's own table, then by FfmpegFourccToCodecId; -1 for
// codes neither knows.
int32_t FfmpegCodecIdForFourcc(uint32_t fourcc);
// The codec id of the FOURCCs of the second table; -1 for all others ('b64a' among them).
int32_t FfmpegFourccToCodecId(uint32_t fourcc);
// The MPEG-2 codes coded as interlaced pictures, top field first.
bool IsFfmpegMpeg2Fourcc(uint32_t fourcc);
// Codes refused in both directions (served by the MPEG-2 classes, or not FFmpeg's).
bool IsFfmpegRefusedFourcc(uint32_t fourcc);

// The tables, for tests that walk them: each entry a FOURCC and the codec id it selects.
struct FfmpegFourccEntry {
  uint32_t fourcc;
  int32_t codec_id;
};
const std::vector<FfmpegFourccEntry>& FfmpegConstructorTable();
const std::vector<FfmpegFourccEntry>& FfmpegSecondTable();
const std::vector<uint32_t>& FfmpegRefusedFourccs();

class CFFMpegCodec : public CCodec {
 public:
  CFFMpegCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CFFMpegCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  int32_t codec_id() const { return codec_id_; }
  const AVCodecContext* av_context() const { return av_ctx_; }
  const QLXVIDEO& private_video() const { return priv_video_; }
  uint32_t packet_counter() const { return packet_counter_; }
  uint32_t frames_sent() const { return frames_sent_; }
  // The time a conversion is taken to have lasted (tests of the slow-conversion line); < 0: the clock.
  void SetConversionMsForTests(int32_t ms) { forced_ms_ = ms; }

 private:
  // The context on the first conversion, with the decoder configuration of the private record.
  bool CreateContext();
  void TakeConfiguration();
  int32_t OpenContext();
  uint32_t Decode(DFRAME* source, DFRAME* destination, uint32_t matrix);
  uint32_t Encode(DFRAME* source, DFRAME* destination, uint32_t matrix);
  int32_t ReceivePacket(const DFRAME* source, DFRAME* destination);
  bool FillEncoderFrame(const DFRAME* source, uint32_t matrix);
  void TakeColourDescription(const AVFrame* picture, DFRAME* destination);
  // The decoded picture in the host's format; -1 with nothing written for a layout it cannot convert.
  uint32_t Translate(const AVFrame* picture, DFRAME* destination, uint32_t matrix);

  QLXVIDEO priv_video_{};
  uint32_t frames_sent_ = 0;
  const AVCodec* av_codec_ = nullptr;
  AVCodecContext* av_ctx_ = nullptr;
  AVFrame* av_frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool is_yuv420_ = true;
  bool encoder_flushed_ = false;
  bool decoder_flushed_ = false;
  uint32_t packet_counter_ = 0;
  int32_t codec_id_ = 0;
  d_List* list_ = nullptr;
  bool coded_bits_given_ = false;  // the host named the stream's bit count (item 4 or the private record)
  int32_t forced_ms_ = -1;
  std::vector<uint8_t> temp_;      // intermediate pictures
  std::vector<uint8_t> temp2_;
};

uint32_t RegisterFfmpegCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
