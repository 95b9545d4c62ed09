// CXAVCIPPCodec: the XAVC decoder over the media classes' H.264 decoder (CXAVCVideoDecoder). Registered
// with the factory but never handed out: it lists nothing and refuses every request.
#pragma once
#include <cstdint>

#include "framework/codec.h"
#include "platform/umc/h264_video.h"
#include "platform/umc/video_processing.h"

class CXAVCVideoDecoder : public UMC::H264VideoDecoder {
 public:
  bool IsTypeOf(const char* name) const override;
  const char* ClassName() const override { return "CXAVCVideoDecoder"; }
};

class CXAVCIPPCodec : public CCodec {
 public:
  CXAVCIPPCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CXAVCIPPCodec() override;
  uint64_t GetItem(uint32_t, int64_t) override { return 0xFFFFFFFFu; }
  uint32_t Convert(DFRAME*, DFRAME*) override { return 0xFFFFFFFFu; }

  static int live_count();

 private:
  UMC::VideoDecoderParams decoder_params_;
  UMC::VideoProcessing processing_;
  UMC::BaseCodecParams processing_params_;
  UMC::MediaData* input_ = nullptr;
  CXAVCVideoDecoder* decoder_ = nullptr;
  int32_t picture_width_ = 1920, picture_height_ = 1080;
  int32_t threads_ = 1;
  int32_t aspect_[2] = {1, 1};
  bool decoder_created_ = false;
  bool opencl_held_ = false;  // this object's own kqOpenCLInit succeeded
  void* kernel_ = nullptr;
};

uint32_t RegisterXavcCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
