// What the 8-bit x264 codec tests share: host pictures of the natural-looking moving picture in each
// host format, a codec opened through the exported interface that encodes a sequence and drains, and
// FFmpeg's decoder over the result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/support/avcodec_decode.h"

namespace x264test {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Mem(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }

// One picture of the sequence in the 8-bit planes a 4:2:0 (or 4:2:2) encoder sees, and as a host frame.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> bgra;  // top-down B G R A
  std::vector<uint8_t> uyvy;  // U Y V Y, rows of w pixels
  std::vector<uint8_t> y, cb420, cr420, cb422, cr422;
};
// Frame `frame` of the moving picture (cached).
const Picture& MovingPicture(int w, int h, int frame);

// The host frame bytes of a picture in a format ('yuv2'/UYVY, YUY2, v210, I420, yv12, NV12, NV21, 0 for
// bottom-up RGB32). `padded` lays packed rows over the width rounded up to 16 pixels (and planar rows
// always so, as the codec reads them).
std::vector<uint8_t> HostFrame(const Picture& p, uint32_t format, bool padded);

struct EncodeSettings {
  uint32_t fourcc = Fcc("avc1");
  uint32_t format = Mem("UYVY");
  int w = 1280, h = 720;
  uint32_t rate = 30000, scale = 1001;
  uint32_t kbps = 5000;
  uint32_t gop = 30, ip = 2, speed = 1;
  int frames = 30;
  bool padded = true;
  bool interlaced = false;
  uint32_t file_type = 0xFFFFFFFFu;
  int64_t profile_level = -1;
  // Captions: per frame index, the caption block to send (empty for none).
  std::vector<std::vector<uint8_t>> captions;
};

struct EncodeResult {
  bool opened = false;
  uint32_t failed_calls = 0;
  std::vector<std::vector<uint8_t>> units;  // every non-empty output, in order
  std::vector<uint32_t> flags;              // destination flags of each
  std::vector<int64_t> reorder;             // decode-order delta of each
  QLXVIDEO record{};                        // GetPrivateData after the stream
  uint32_t private_result = 0xFFFFFFFFu;
  std::vector<uint8_t> avcc;                // the record's avcC box payload (after its 8-byte header)
  std::vector<uint8_t> stream() const;      // all units joined
};

// Encodes the sequence through kqcodecOpen / codecConvert, draining with empty sources at the end.
EncodeResult Encode(const EncodeSettings& s);

// Decodes the units with FFmpeg's h264 decoder (with the avcC as extradata when given).
mvtest::AvDecodeResult Decode(const EncodeResult& r, bool with_avcc);

// Mean luma PSNR of decoded frames against the moving picture (frame i of the output = frame i).
double LumaPsnr(const mvtest::AvDecodeResult& d, int w, int h);

// A CEA-708 caption block (the frame record's caption layout) with `n` triplets derived from `seed`.
std::vector<uint8_t> CaptionBlock(int n, uint8_t seed);
std::vector<uint8_t> CaptionTriplets(const std::vector<uint8_t>& block);

}  // namespace x264test
