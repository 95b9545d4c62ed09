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
  // The XDCAM long-GOP paths (4:2:0 or 4:2:2): I, P and B pictures in coded order, two frames behind the
  // input, drained by calls without data.
  uint32_t EncodeLongGop(DFRAME* source, DFRAME* destination, bool chroma420);
  // Loads the host frame's picture (`height` lines of it, placed from coded line `firstLine` with the
  // lines above it black) into the current planes and repeats its edges out to the macroblock grid.
  // False for a source too short for its lines or an input it cannot convert.
  bool LoadIntraPicture(const DFRAME* source, int32_t sourceLines, int32_t skipLines, int32_t blackLines,
                        int32_t codedLines);
  void DestroyEncoder();

  // A frame held back for coded order: its bytes, display index and temporal_reference by arrival, the
  // first display index of its GOP, and the sequence (restart) it belongs to.
  struct HeldFrame {
    std::vector<uint8_t> bytes;
    int32_t display = 0, temporalReference = 0, gopStart = 0;
    int32_t type = 2;          // 0 I, 1 P, 2 B by its GOP position
    uint32_t sequence = 0;
    int32_t lastAnchorGop = -1;  // of its sequence, taken when that sequence ended
    bool anchored = false;       // the drain of its sequence already coded the closing anchor
  };
  struct PictureToCode {
    const uint8_t* bytes;
    size_t size;
    int32_t display, temporalReference, gopStart, type;
  };
  bool LoadLongGopPicture(const uint8_t* bytes, size_t size, bool chroma420);
  uint32_t CodeLongGop(const PictureToCode& p, bool chroma420, DFRAME* destination);
  // The next held frame to drain for the oldest sequence that has any: the last one as the closing
  // anchor, then the others in display order as B pictures. Index into held_, or -1.
  int32_t NextToDrain(int32_t* type);
  void StartNewSequence();

  mv::mpeg2::MpgEncoder* encoder_ = nullptr;
  uint8_t encoder_ready_ = 0;
  std::vector<HeldFrame> held_;
  std::vector<std::vector<uint8_t>> spare_bytes_;  // buffers of coded held frames, for the next ones
  uint32_t sequence_ = 0;         // restarts so far
  int32_t arrivals_ = 0;          // frames of the current sequence seen
  int32_t gop_start_index_ = 0;
  int32_t last_anchor_gop_ = -1;  // GOP of the current sequence's last coded anchor
  bool reinit_pending_ = false;   // the current sequence's first picture re-initialises the encoder
  bool drained_ = false;          // a drain ended the current sequence; the next frame starts another
  uint32_t coded_count_ = 0;
  uint32_t item8_value_ = 15;
  uint32_t item21_value_ = 2;
  std::vector<uint8_t> rgb_row_;  // one converted line of a BGRA source
};

uint32_t RegisterMpgCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
