// CRgbCodec: uncompressed RGB storage formats (Windows bitmaps of 8 to 64 bits a pixel, RLE bitmaps, 48-
// and 64-bit RGB, packed 12-bit RGB, half-float RGBA, 16-bit grey) to and from the host's working pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "codecs/intra/uncompressed/uncompressed_base.h"

class CRgbCodec : public uncompressed::CUncompressedCodec {
 public:
  CRgbCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CRgbCodec() override;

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
  uint32_t DecompressBitmap(DFRAME* source, DFRAME* destination);
  uint32_t DecompressHalfFloat(DFRAME* source, DFRAME* destination);
  uint32_t DecompressRle(DFRAME* source, DFRAME* destination, bool four_bit);
  // Returns the result; *touch_flags is cleared for the in-place 32-bit pass-through.
  uint32_t Compress(DFRAME* source, DFRAME* destination, bool* touch_flags);
  uint32_t CompressPassThrough(DFRAME* source, DFRAME* destination, bool* touch_flags);
  bool FlipApplies(const DFRAME* destination) const;

  std::vector<uint8_t> reference_;  // the last decoded RLE8 picture (RLE frames code only changes)
};

uint32_t RegisterRgbCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
