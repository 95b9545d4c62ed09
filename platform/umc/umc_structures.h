// The media classes' shared records: status codes, colour formats, stream parameters, and the picture
// and buffer records engines take and fill. Every engine of this layer (DV now; MPEG-2 and H.264 later)
// has the shape Init(params) / GetFrame(in, out) / Close(), with these records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace UMC {

using Status = int32_t;
constexpr Status UMC_OK = 0;
constexpr Status UMC_ERR_FAILED = -999;
constexpr Status UMC_ERR_NOT_INITIALIZED = -998;
constexpr Status UMC_ERR_NOT_ENOUGH_DATA = -996;
constexpr Status UMC_ERR_NULL_PTR = -995;
constexpr Status UMC_ERR_ALLOC = -883;
constexpr Status UMC_ERR_INVALID_STREAM = -881;
constexpr Status UMC_ERR_NOT_ENOUGH_BUFFER = -880;
constexpr Status UMC_ERR_INVALID_PARAMS = -885;
constexpr Status UMC_ERR_UNSUPPORTED = -876;  // a conversion the object does not do

// Colour formats of pictures (the codes are the media classes' own).
enum ColorFormat : int32_t {
  NONE = -1,
  YUY2 = 2,     // packed 4:2:2, Y0 Cb Y1 Cr
  UYVY = 3,     // packed 4:2:2, Cb Y0 Cr Y1
  YUV420 = 5,   // planar 4:2:0
  YUV422 = 6,   // planar 4:2:2
  YUV411 = 7,   // planar 4:1:1
  RGB32 = 13,   // 32-bit B, G, R, A
  RGB24 = 14,   // 24-bit B, G, R
  V210 = 50,    // 10-bit packed 4:2:2 in 'v210' rows (6 pixels in 16 bytes, rows of whole 48-pixel blocks);
                // this layer's own code
};

// Picture structure of a picture.
enum PictureStructure : int32_t {
  PS_PROGRESSIVE = 3,
  PS_TOP_FIELD_FIRST = 7,
  PS_BOTTOM_FIELD_FIRST = 11,
};

// Stream types of the parameter records.
enum StreamType : uint32_t {
  DIGITAL_VIDEO_SD = 4608,   // DV25
  DIGITAL_VIDEO_50 = 5120,   // DV50
  DIGITAL_VIDEO_HD = 6144,   // DV100
  MPEG2_VIDEO = 18,
};

// The stream description engines are initialised with.
struct VideoCodecParams {
  int32_t width = 0, height = 0;
  ColorFormat color_format = NONE;
  uint32_t bit_rate = 0;  // kbit/s
  int32_t aspect_x = 1, aspect_y = 1;
  double frame_rate = 0;
  double duration = 0;
  int32_t interlace_type = 0;  // 2 top field first, 3 bottom field first, else progressive
  uint32_t stream_type = 0;
  int32_t num_threads = 1;
};
struct VideoEncoderParams : VideoCodecParams {};
struct VideoDecoderParams : VideoCodecParams {};

// A buffer of compressed data.
struct MediaData {
  uint8_t* buffer = nullptr;
  size_t buffer_size = 0;
  size_t data_size = 0;
  double time = 0;
};

// A picture: packed formats use plane 0; planar ones three planes, each with its own pitch.
struct VideoData {
  int32_t width = 0, height = 0;
  ColorFormat color_format = NONE;
  PictureStructure picture_structure = PS_PROGRESSIVE;
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int32_t pitch[3] = {0, 0, 0};
  size_t data_size = 0;  // bytes written by the engine that filled it
  double time = 0;
  int32_t picture_type = 0;  // coding type an encoder is asked for (1 I, 2 P, 3 B), 0 for its own choice
  // Sets format and size and lays the planes over one buffer of `bytes` (pitch: the bytes of a packed
  // row, or of a luma row); false when the buffer is too small.
  bool Place(uint8_t* buffer, size_t bytes, int32_t w, int32_t h, ColorFormat format, int32_t row_pitch = 0);
  size_t Bytes() const;  // bytes the planes cover
};

// The thread count the media classes' primitives use. One per object of the layer's users, never
// process-wide, so codecs in parallel do not change each other's.
class IppThreading {
 public:
  IppThreading();
  int32_t ippGetNumThreads() const { return threads_; }
  void ippSetNumThreads(int32_t n) { threads_ = n > 0 ? n : 1; }

 private:
  int32_t threads_;
};

// Picture-structure code of an interlace type (2: top field first, 3: bottom field first).
PictureStructure PictureStructureOf(int32_t interlace_type);

}  // namespace UMC
