// CDV100MCCodec: the DV100 FOURCCs of CDV100Codec through the second vendor's encoder and decoder
// libraries, loaded at run time. It exists only while the setting "forcemc" under
// "Sternfield\Codecs\dv100" is non-zero; otherwise its construction fails and the factory goes on to
// CDV100Codec.
#pragma once
#include <cstdint>
#include <memory>

#include "codecs/intra/dv/dif.h"
#include "framework/codec.h"

class CDV100MCCodec : public CCodec {
 public:
  CDV100MCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CDV100MCCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  uint32_t mc_flags() const { return mc_flags_; }

 private:
  void* handle_ = nullptr;
  uint32_t mc_flags_ = 0;
  std::unique_ptr<DVDifLayout> layout_;
};

// 1 when "forcemc" is non-zero (written back as 0 when missing).
uint32_t DV100MCForced();

uint32_t RegisterDV100MCCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                              uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
