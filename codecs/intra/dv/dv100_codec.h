// CDV100Codec: DVCPRO HD (DV100) frames from and to 4:2:2 Y'CbCr ('yuv2'/'UYVY', 'YUY2', 'v210') and
// 32-bit BGRA host pictures, through the media classes' DV100 engines. Host rasters other than the DV
// raster (1920x1080, 1280x720) are scaled on the way. After each decode, closed captions or SMPTE 291
// packets found in the VAUX blocks go into the destination frame's caption block.
#pragma once
#include <cstdint>
#include <memory>

#include "codecs/intra/dv/dif.h"
#include "framework/codec.h"
#include "platform/umc/dv_video.h"
#include "platform/umc/video_processing.h"

class CDV100Codec : public CCodec {
 public:
  CDV100Codec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CDV100Codec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;
  virtual uint32_t ResetEngines();

  static bool Accepts(uint32_t fourcc);
  // For tests: the engine records and the IPP thread count.
  const UMC::VideoEncoderParams& encoder_params() const { return enc_params_; }
  const UMC::VideoDecoderParams& decoder_params() const { return dec_params_; }
  bool has_decoder() const { return decoder_ != nullptr; }
  UMC::IppThreading& ipp() { return ipp_; }
  double average_convert_ms() const { return average_ms_; }

 private:
  uint32_t Compress(DFRAME* src, DFRAME* dst);
  uint32_t Decompress(DFRAME* src, DFRAME* dst);
  uint32_t SetHeight(int64_t value);
  uint32_t SetWidth(int64_t value);
  void SyncEncoderRecord();

  std::unique_ptr<UMC::DVVideoEncoder> encoder_;
  std::unique_ptr<UMC::DVVideoDecoder> decoder_;
  UMC::VideoEncoderParams enc_params_;
  UMC::VideoDecoderParams dec_params_;
  UMC::VideoProcessing resizer_;
  UMC::VideoProcessingParams resizer_params_;
  bool engine_initialised_ = false;
  uint8_t direction_ = 0;
  double average_ms_ = 0;
  uint32_t total_ms_ = 0;
  uint32_t conversions_ = 0;
  std::unique_ptr<DVDifLayout> layout_;
  UMC::IppThreading ipp_;
};

uint32_t RegisterDV100Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                            uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// The eight DV100 listing entries (mode 2), shared with the second engine's registration.
uint32_t ListDV100Entries(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2);
// The layout FOURCC of a DV100 codec FOURCC at a height and rate numerator (0 when none).
uint32_t DV100LayoutFourcc(uint32_t fourcc, int32_t height, uint32_t rate_numerator);
