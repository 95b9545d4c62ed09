// What the DV codecs share: host picture layouts, the planar pictures the engines take, the temporary
// frames, the black picture of an empty source, and the copy of VAUX ancillary data into a decoded frame.
#pragma once
#include <cstdint>

#include "codecs/intra/dv/dif.h"
#include "mirovane/frame.h"
#include "platform/pixconv/split.h"
#include "platform/umc/umc_structures.h"

namespace dv {

// Host colour spaces the DV codecs take (memory-order FOURCCs; 0 is 32-bit B, G, R, A).
constexpr uint32_t kHostYuv2 = 0x32767579;  // stored for 'yuv2' and 'UYVY': U Y V Y
constexpr uint32_t kHostUyvy = 0x59565955;
constexpr uint32_t kHostYuy2 = 0x32595559;  // Y U Y V
constexpr uint32_t kHostV210 = 0x76323130;  // 'v210' as hosts pass it
constexpr uint32_t kHostBgra = 0;

enum class HostFormat { kUyvy, kYuy2, kV210, kBgra };
HostFormat HostFormatOf(uint32_t colour_space);

// A host picture: its row pitch and bytes.
struct HostPicture {
  HostFormat format;
  int width, height;
  int pitch;
  uint64_t bytes() const { return uint64_t(pitch) * height; }
};
HostPicture HostPictureOf(uint32_t colour_space, int width, int height);

// A frame from the frame heap, freed on scope exit. Allocation tries the two allocation codes.
class TempFrame {
 public:
  TempFrame(uint64_t bytes, const char* tag);
  ~TempFrame();
  TempFrame(const TempFrame&) = delete;
  TempFrame& operator=(const TempFrame&) = delete;
  uint8_t* data() const { return frame_ ? frame_->buffer : nullptr; }
  uint64_t size() const { return frame_ ? frame_->buffer_size : 0; }
  explicit operator bool() const { return frame_ != nullptr && frame_->buffer != nullptr; }

 private:
  DFRAME* frame_ = nullptr;
  const char* tag_;
};

// Converts a host picture into a planar picture of the given chroma laid over `planar` (which must hold
// it); `matrix` for RGB hosts. Returns 0, or -1.
int HostToPlanar(const HostPicture& host, const uint8_t* src, UMC::VideoData* planar, uint32_t matrix);

// The black picture of each host format over w x h, within the buffer; returns the bytes written, 0 when
// the buffer is too small.
uint64_t FillBlack(const HostPicture& host, uint8_t* buffer, uint64_t buffer_size);

// Source data lengths beyond a DV frame size come down to it (576000, 480000, 288000, 240000).
uint32_t ClampDv100Length(uint32_t length);

// The closed-caption / SMPTE 291 copy after a decode. `maximum` bytes are read from the frame's VAUX
// blocks (nothing unless the source holds the layout's bytes); a pair of caption bytes becomes kind 256
// length 4; a caption distribution packet behind a SMPTE 291 header (bytes 13, 14 = 0x96 0x69) is moved
// to byte 4 behind four 0x80 bytes as kind 4096, its length `fixed_291_length` when given, else the
// packet's data count + 7, never more than the bytes read. Returns the bytes read.
enum class AncRule { kDv100, kDv100Mc, kSd };
uint32_t CopyAncillary(const DVDifLayout& layout, const DFRAME* src, DFRAME* dst, AncRule rule);

// The DV codecs have no private data: GetPrivateData's answers.
uint32_t NoPrivateData(void* data, uint32_t* size);
// SetPrivateData's checks of a video-format record: without a record its size (1428) is written and
// 0x03000000 returned; a size below or above it gives 0xFFFFFFFE / 0xFFFFFFFD. *take is set when the
// record is to be read (the result is then 0).
uint32_t CheckRecord(const void* data, uint32_t* size, bool* take);

// The flags every conversion leaves on its destination.
void MarkConverted(DFRAME* frame);

}  // namespace dv
