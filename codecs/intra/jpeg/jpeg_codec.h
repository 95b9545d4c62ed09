// CJpegCodec: Motion-JPEG frames of the capture and editing formats, and the numbered capture formats
// (FOURCC 0x88000000 + n) whose geometry and tables come from the format table (platform/omf), coded
// through the JPEG library layer (platform/jpeg) from and into 'yuv2' (UYVY order) and 32-bit RGB hosts.
#pragma once
#include <cstdint>

#include "framework/codec.h"

class CJpegCodec : public CCodec {
 public:
  CJpegCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CJpegCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // A numbered capture format's code: 0x88000000 or more, the format number in the low byte.
  static bool IsAvidCode(uint32_t fourcc) { return fourcc >= 0x88000000u; }

 private:
  bool avid() const { return IsAvidCode(fourcc_); }
  uint32_t avid_format() const { return fourcc_ & 255; }
  int32_t StepHeight(int32_t value);
  int32_t StepWidth(int32_t value);
  void WriteSize();

  QLXVIDEO record_{};  // the picture settings as exchanged through private data
};

// The frame-buffer resize of the codec: a frame of at least `size` buffer bytes in *frame, replacing a
// smaller one; 0, or -1 with *frame cleared when no frame could be had.
int32_t JpegResizeFrame(DFRAME** frame, uint32_t size);

// Entries a listing category holds: N + 2 in category 2, N + 3 in categories 4 and 5, 6 in any other, N
// being the count of numbered formats.
uint32_t JpegFormatCount(uint32_t category);

// The registration function. Listing by category (2 to 5) and index; indices past a category's entries,
// and other categories, give 0.
uint32_t RegisterJpegCodec(uint32_t category, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// The factory table's entry: RegisterJpegCodec with the factory's end of list (0xFFFFFFFF) after each
// category's last entry, so the factory walks past it to the codecs below. Category 3 it leaves to the
// driver bridge's registration, whose listing holds those entries.
uint32_t RegisterJpegCodecInFactory(uint32_t category, uint32_t index, char* name, char* description, uint32_t* caps,
                                    uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
