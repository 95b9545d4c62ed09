// CNVDECCodec: H.264, HEVC, MPEG-2/XDCAM, VP8, VP9 and AV1 frames decoded on an NVIDIA GPU through our
// NvDecoder (platform/nvidia), into UYVY, '2vuy', v210 or 32-bit RGB. Decompress only, and only when
// "UseNVDec" is set; without NVIDIA's driver it refuses every request.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/h264/nvdec/nvdec_stream.h"
#include "framework/codec.h"
#include "platform/nvidia/nv_decoder.h"

class CNVDECCodec : public CCodec {
 public:
  CNVDECCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CNVDECCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // For tests: the stream's codec code (cudaVideoCodec: 4 H.264, 8 HEVC, ...) and the decoder.
  int codec_code() const { return codec_code_; }
  const NvDecoder* decoder() const { return decoder_.get(); }

 private:
  void Release();
  bool FeedConfiguration();
  bool ParameterSetCodec() const { return codec_code_ == cudaVideoCodec_H264 || codec_code_ == cudaVideoCodec_HEVC; }

  // Configuration ("Sternfield\Codecs\NVDEC").
  uint32_t use_nvdec_ = 0, use_avci_ = 1, use_h264_ = 1, use_hevc_ = 1, use_mpeg2_ = 0, use_vp8_ = 1, use_vp9_ = 1,
           use_av1_ = 1, use_xdcam_ = 0;

  int codec_code_ = -1;
  uint32_t data_rate_ = 5000;
  std::shared_ptr<NvDecodeDriver> driver_;
  CUdevice device_ = 0;
  CUcontext context_ = nullptr;
  std::unique_ptr<NvDecoder> decoder_;
  NvdecConfig config_;             // the parameter sets of the private data, in start-code form
  bool config_pending_ = false;    // not yet given to the decoder
  bool info_printed_ = false;
  bool drained_ = false;           // the decoder was told the stream ended
  std::vector<uint8_t> sample_;    // the source in start-code form
};

uint32_t CreateNvdecCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
