// CMPGCodec: the compress-only MPEG-2 video codec over the library's own encoder engine. IMX (D-10) frames,
// KLV-wrapped or padded to their fixed sizes, and general I-frame MPEG-2 pictures, from 8-bit 4:2:2 'yuv2'
// or 32-bit BGRA host frames.
#pragma once
#include <cstdint>
#include <vector>

#include "framework/codec.h"

namespace mv::mpeg2 {
struct MpgEncoder;
}

class CMPGCodec : public CCodec {
 public:
  CMPGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CMPGCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // How a FOURCC is coded.
  enum class Path { kImxPadded, kImxWrapped, kImxFree, kLongGop422, kLongGop420, kIFrame, kNone };
  struct Format {
    uint32_t fourcc;
    uint32_t bitRate;
    int32_t width, height;
    Path path;
  };
  // The FOURCC's row of the creation table, or null.
  static const Format* FindFormat(uint32_t fourcc);
  // Fixed frame size of an IMX FOURCC for the host's height (0 for the free size).
  static uint32_t ImxFrameSize(uint32_t fourcc, int32_t height);

  uint32_t compressed_fourcc() const { return stream_fourcc_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t bit_rate() const { return bit_rate_; }
  uint32_t rate_numerator() const { return rate_numerator_; }
  uint64_t rate_denominator() const { return rate_denominator_; }

 private:
  uint32_t EncodeIMX(DFRAME* source, DFRAME* destination);
  uint32_t EncodeIFrameMPEG(DFRAME* source, DFRAME* destination);
  // Loads the host frame's picture (`height` lines of it, placed from coded line `firstLine` with the
  // lines above it black) into the current planes and repeats its edges out to the macroblock grid.
  // False for a source too short for its lines or an input it cannot convert.
  bool LoadIntraPicture(const DFRAME* source, int32_t sourceLines, int32_t skipLines, int32_t blackLines,
                        int32_t codedLines);
  void DestroyEncoder();

  mv::mpeg2::MpgEncoder* encoder_ = nullptr;
  uint8_t encoder_ready_ = 0;
  int32_t held_temporal_reference_[2] = {-1, -1};
  int32_t held_display_index_[2] = {-1, -1};
  uint32_t held_type_[2] = {0, 0};
  int32_t gop_start_index_ = 0;
  uint32_t first_frame_number_ = 0;
  uint32_t coded_count_ = 0;
  uint32_t item8_value_ = 15;
  uint32_t item21_value_ = 2;
  std::vector<uint8_t> rgb_row_;  // one converted line of a BGRA source
};

uint32_t RegisterMpgCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
