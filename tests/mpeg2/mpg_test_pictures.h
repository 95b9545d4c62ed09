// What the MPEG-2 codec tests share: host pictures (UYVY and BGRA from the natural test pictures), their
// planes, encoding through the exported interface, and libavcodec's own MPEG-2 encoder run as the peer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/support/mpeg2_oracle.h"

namespace mpgtest {

// A FOURCC read from the most significant byte ('mx5n' = 0x6D78356E), and one read in memory order
// ('mD10' = 0x3031446D).
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Mem(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}
constexpr uint32_t kYuv2 = 0x32767579;

// A natural-looking BGRA picture (frame moves the content) and its UYVY form by the colour layer.
std::vector<uint8_t> NaturalBgra(int w, int h, uint32_t seed, int frame);
std::vector<uint8_t> BgraToUyvy(const std::vector<uint8_t>& bgra, int w, int h);
// Uniform noise in UYVY.
std::vector<uint8_t> NoiseUyvy(int w, int h, uint32_t seed);
// The planes of a UYVY picture placed into a `codedLines`-line 4:2:2 picture: source line s at coded line
// s + offset; coded lines without a source line are black.
mvtest::Mpeg2Picture PlacedPicture(const std::vector<uint8_t>& uyvy, int w, int h, int codedLines, int offset);

// One conversion through the exported interface into a destination of `capacity` bytes; the result code,
// the frame's bytes and its flags.
struct Encoded {
  uint32_t result = 0;
  std::vector<uint8_t> data;
  uint32_t flags = 0;
};
Encoded EncodeFrame(MvCodec* codec, const std::vector<uint8_t>& picture, uint32_t frameNumber, size_t capacity,
                    uint32_t flags2 = 0);

// libavcodec's mpeg2video over the same 4:2:2 frames (the ffmpeg tool, rawvideo uyvy422 in), with the given
// encoder arguments; the elementary stream split into pictures. Empty when ffmpeg cannot run.
std::vector<std::vector<uint8_t>> FfmpegMpeg2(const std::vector<std::vector<uint8_t>>& uyvyFrames, int w, int h,
                                              const std::string& rate, const std::string& args);
// FFmpeg's IMX settings at a bit rate (intra only, CBR, 2 Mbit buffer, intra VLC, non-linear quantiser,
// 10-bit DC, a slice per macroblock, interlaced DCT, top field first).
// The buffer is 2 Mbit or one picture's share of the rate where that is less; the intra matrices are the
// ones the stream of ours announces (raster order), so that the comparison is of coding, not of weights.
std::string FfmpegImxArgs(int64_t bitRate, double frameRate, const int16_t* lumaMatrix, const int16_t* chromaMatrix);

// Mean PSNR per plane of a decode against its pictures.
struct PlanePsnr {
  double y = 0, cb = 0, cr = 0;
};
PlanePsnr MeanPsnr(const mvtest::Mpeg2OracleResult& r);

// err_recognition bits of -err_detect crccheck+buffer+explode.
int StrictErrDetect();

// Value of the first "name = value" line of a trace_headers text after position `from` (-1 when absent),
// and how many lines carry the name.
long TraceValue(const std::string& trace, const std::string& name, size_t from = 0);
int TraceCount(const std::string& trace, const std::string& name);

}  // namespace mpgtest
