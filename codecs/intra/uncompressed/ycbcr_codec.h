// CYCbCrCodec: uncompressed Y'CbCr storage formats (8-bit 4:2:2 in its byte orders, planar 4:2:0, v210,
// 10-bit 4:4:4 words 'Y444', packed 10-bit 'Arby') to and from the host's 32-bit BGRA, 8-bit 4:2:2 and v210.
#pragma once
#include <cstdint>

#include "codecs/intra/uncompressed/uncompressed_base.h"

struct MvThreadedConverter;

class CYCbCrCodec : public uncompressed::CUncompressedCodec {
 public:
  CYCbCrCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CYCbCrCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

 private:
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t Matrix() const;
  // The threaded conversion service for 'Arby', started on first use (null: convert on this thread).
  MvThreadedConverter* ArbyThreads();
  int ArbyToV210(uint8_t* dst, const uint8_t* src, int w, int h, int packing);
  int64_t V210ToArby(uint8_t* dst, const uint8_t* v210, int w, int h, int v210_stride, int mode);

  MvThreadedConverter* threads_ = nullptr;
  bool may_start_threads_ = true;
};

uint32_t RegisterYCbCrCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                            uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
