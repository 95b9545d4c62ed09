// DV test fixtures: the geometries the codecs handle, FFmpeg's own DV frames of natural pictures (made
// with libavcodec's dvvideo encoder), and FFmpeg's decode of a frame as planar 8-bit samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dvtest {

// A FOURCC label read most significant byte first ("dvh5" -> 0x64766835).
constexpr uint32_t Fcc(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint8_t(s[3]);
}
// In memory order ("UYVY" -> 0x59565955).
constexpr uint32_t Mem(const char* s) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

struct Geometry {
  const char* name;
  const char* layout;      // frame FOURCC of its DIF layout
  int width, height;       // the DV raster
  int rate_num, rate_den;  // frame rate
  const char* pix_fmt;     // chroma FFmpeg codes it with
  uint32_t frame_bytes;
};

inline constexpr Geometry k1080i60{"1080i60", "dvh6", 1280, 1080, 30000, 1001, "yuv422p", 480000};
inline constexpr Geometry k1080i50{"1080i50", "dvh5", 1440, 1080, 25, 1, "yuv422p", 576000};
inline constexpr Geometry k720p60{"720p60", "dvhp", 960, 720, 60000, 1001, "yuv422p", 240000};
inline constexpr Geometry k720p50{"720p50", "dvhq", 960, 720, 50, 1, "yuv422p", 288000};
inline constexpr Geometry kDv100Geometries[] = {k1080i60, k1080i50, k720p60, k720p50};
inline constexpr Geometry kDv50Ntsc{"dv50 525", "dv5n", 720, 480, 30000, 1001, "yuv422p", 240000};
inline constexpr Geometry kDv50Pal{"dv50 625", "dv5p", 720, 576, 25, 1, "yuv422p", 288000};
inline constexpr Geometry kDv25Ntsc{"dv25 525", "dvc ", 720, 480, 30000, 1001, "yuv411p", 120000};
inline constexpr Geometry kDv25Pal{"dv25 625", "dvcp", 720, 576, 25, 1, "yuv420p", 144000};
inline constexpr Geometry kDvcpro25Pal{"dvcpro25 625", "dvcp", 720, 576, 25, 1, "yuv411p", 144000};

// A planar 8-bit picture.
struct Planar {
  int width = 0, height = 0;
  int chroma_shift_w = 0, chroma_shift_h = 0;
  std::vector<uint8_t> plane[3];
  int plane_width(int p) const { return p ? width >> chroma_shift_w : width; }
  int plane_height(int p) const { return p ? height >> chroma_shift_h : height; }
};

// A natural picture in the geometry's chroma (BT.709 for HD, BT.601 for SD, video range, via libswscale).
Planar NaturalPlanar(const Geometry& g, uint32_t seed = 7, int frame = 0);
// The same picture at 4:2:2 of any size, packed as U Y V Y.
std::vector<uint8_t> NaturalUyvy(int width, int height, bool hd_matrix, uint32_t seed = 7);
// FFmpeg's DV frames of `count` natural pictures.
std::vector<std::vector<uint8_t>> FfmpegDvFrames(const Geometry& g, int count, uint32_t seed = 7);
// FFmpeg's encode of a given planar picture.
std::vector<uint8_t> FfmpegEncode(const Geometry& g, const Planar& picture);
// FFmpeg's decode of one frame (empty width on failure); `clean` tells no error flags or messages.
Planar FfmpegDecode(const std::vector<uint8_t>& frame, bool* clean = nullptr);
// The picture converted to planar 4:2:2 (chroma repeated: FFmpeg's decode repacked).
Planar To422(const Planar& p);
// Planar 4:2:2 packed as U Y V Y / Y U Y V.
std::vector<uint8_t> PackUyvy(const Planar& p422);
std::vector<uint8_t> PackYuy2(const Planar& p422);
// libswscale conversions with the given filter (SWS_* flags): planar 4:2:2 scaled; to BGRA with BT.709
// or BT.601 video-range coefficients.
Planar Scale422(const Planar& p422, int width, int height, int sws_flags);
std::vector<uint8_t> ToBgra(const Planar& p422, bool hd_matrix);
// PSNR of the luma and chroma planes of two pictures of one geometry.
double PlanarPsnr(const Planar& a, const Planar& b);

}  // namespace dvtest
