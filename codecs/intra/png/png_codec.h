// CPNGCodec: PNG pictures decoded (through LodePNG) into the host's 32-bit B, G, R, A frame. Decode only.
#pragma once
#include <cstdint>

#include "codecs/intra/uncompressed/uncompressed_base.h"

class CPNGCodec : public uncompressed::CUncompressedCodec {
 public:
  CPNGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CPNGCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

 private:
  uint8_t* buffer_ = nullptr;  // owned; freed by Close
};

uint32_t RegisterPngCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
