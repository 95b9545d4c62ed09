// CDV50Codec (DVCPRO50) and CDV25Codec (DV25 and DVCPRO): standard-definition DV frames from and to
// 8-bit U Y V Y or 32-bit BGRA host pictures of 720 x 480 (or 486) and 720 x 576, through the media
// classes' DV engines. After each decode a closed-caption pack found in the VAUX blocks goes into the
// destination frame's caption block.
#pragma once
#include <cstdint>
#include <memory>

#include "codecs/intra/dv/dif.h"
#include "framework/codec.h"
#include "platform/umc/dv_video.h"

// What tells the two codecs apart.
struct DVSDTraits {
  const char* kind;        // "DV50", "DVSD25": the Open line
  const char* module;      // "codecDV50": messages and frame tags
  const char* class_name;  // "CDV50Codec"
  const char* exception_word;  // "dv50": the compress warning
  uint32_t bit_rate;
  uint32_t stream_type;
  bool (*accepts)(uint32_t fourcc);
  UMC::DVFamily (*family)(uint32_t fourcc);
  int32_t (*pal_interlace)(uint32_t fourcc);
  uint32_t (*layout)(uint32_t fourcc, int32_t height);
};

class CDVSDCodec : public CCodec {
 public:
  CDVSDCodec(const DVSDTraits& traits, uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CDVSDCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;
  virtual uint32_t ResetEngines();

  const UMC::VideoEncoderParams& encoder_params() const { return enc_params_; }
  const UMC::VideoDecoderParams& decoder_params() const { return dec_params_; }

 private:
  uint32_t Compress(DFRAME* src, DFRAME* dst);
  uint32_t Decompress(DFRAME* src, DFRAME* dst);
  void SetLines(bool pal);
  UMC::DVVideoEncoder* NewEncoder() const;
  UMC::DVVideoDecoder* NewDecoder() const;

  const DVSDTraits& traits_;
  std::unique_ptr<UMC::DVVideoEncoder> encoder_;
  std::unique_ptr<UMC::DVVideoDecoder> decoder_;
  UMC::VideoEncoderParams enc_params_;
  UMC::VideoDecoderParams dec_params_;
  uint32_t engine_initialised_ = 0;
  std::unique_ptr<DVDifLayout> layout_;
  UMC::IppThreading ipp_;
};

class CDV50Codec : public CDVSDCodec {
 public:
  CDV50Codec(uint32_t fourcc, uint32_t flags, uint32_t* status);
};

class CDV25Codec : public CDVSDCodec {
 public:
  CDV25Codec(uint32_t fourcc, uint32_t flags, uint32_t* status);
};

uint32_t RegisterDV50Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
uint32_t RegisterDV25Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
