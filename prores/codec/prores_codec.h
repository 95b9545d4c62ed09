// CProResCodec: a pass-through class for frames that are already ProRes-format frames. It codes no
// pixels: compressing, it inserts the input frame's metadata record into the output frame as the
// user-data trailer; decompressing, it takes the trailer out into the output frame's metadata. The factory
// does not create it; code that wants it constructs it directly.
#pragma once
#include <cstdint>

#include "framework/codec.h"

class CProResCodec : public CCodec {
 public:
  CProResCodec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status);

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

 private:
  uint32_t InsertTrailer(DFRAME* source, DFRAME* destination);
  uint32_t ExtractTrailer(DFRAME* source, DFRAME* destination);

  uint32_t engine_fourcc_ = 0;
};

// Lists the six formats and creates CProResCodec objects; not in the factory's table.
uint32_t RegisterProResPassThroughCodec(uint32_t selector, uint32_t index, char* name, char* description,
                                        uint32_t* caps, uint32_t* caps2, CCodec** out, uint32_t fourcc,
                                        uint32_t flags);
