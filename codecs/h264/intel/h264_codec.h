// CH264Codec: the H.264 codec over the media classes' engines. The factory lists it (when "DisableIntel"
// is 0) but never hands it out: its constructor always refuses, so every request moves on to the FFmpeg
// bridge or the x264 encoder.
#pragma once
#include <cstdint>

#include "framework/codec.h"
#include "platform/umc/h264_video.h"
#include "platform/umc/video_processing.h"

class CH264Codec : public CCodec {
 public:
  CH264Codec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CH264Codec() override;
  uint64_t GetItem(uint32_t, int64_t) override { return 0xFFFFFFFFu; }
  uint32_t Convert(DFRAME*, DFRAME*) override { return 0xFFFFFFFFu; }

  // Objects alive (tests: a refusal leaves none behind).
  static int live_count();

 private:
  UMC::H264EncoderParams encoder_params_;
  UMC::VideoDecoderParams decoder_params_;
  UMC::VideoProcessing processing_;
  UMC::BaseCodecParams codec_params_;
  UMC::VideoData picture_;
  UMC::H264VideoDecoder* decoder_ = nullptr;
  UMC::H264VideoEncoder* encoder_ = nullptr;
  UMC::MediaData* media_ = nullptr;
  d_List* list_ = nullptr;
};

uint32_t RegisterIntelH264Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                                uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
