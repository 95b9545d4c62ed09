// FFmpeg's dnxhd encoder as the independent implementation the DNxHR tests compare with, and the pictures
// they feed both: natural-looking host pictures in 2vuy, v210 and 32-bit RGB, and their samples as planes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/avcodec_decode.h"

namespace dnxtest {

// A FOURCC from the top byte ("AVd2" = 0x41566432).
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kHost2vuy = 0x32767579, kHostV210 = 0x76323130, kHostRgb = 0;

// Bytes of a host row.
int64_t HostRow(uint32_t host, int w);

// A natural picture in a host format (rows of HostRow bytes), and the same picture as samples: Y, Cb, Cr
// 4:2:2 planes (8 bits for 2vuy, 10 for v210) or R, G, B planes (8 bits) for 32-bit RGB.
struct HostPicture {
  int w = 0, h = 0;
  uint32_t host = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> plane[3];
  int depth = 8;
};
HostPicture MakeHostPicture(uint32_t host, int w, int h, uint32_t seed = 7);

// Our host output back into planes as HostPicture holds them.
void HostToPlanes(uint32_t host, const uint8_t* bytes, int w, int h, std::vector<uint16_t> plane[3]);

// FFmpeg's encode of planes: pixel format "yuv422p", "yuv422p10le", "yuv444p10le" or "gbrp10le" (planes in
// Y, Cb, Cr or G, B, R order, samples at the format's depth); the ID chosen by rate (DNxHD, bits/s) or
// profile (DNxHR); interlaced DNxHD with two fields.
std::vector<uint8_t> FfmpegEncode(const std::string& pix_fmt, int w, int h, const std::vector<uint16_t> plane[3],
                                  int64_t bit_rate, const std::string& profile, bool interlaced);

// PSNR of planes against planes at a depth (all samples of the three planes).
double PlanesPsnr(const std::vector<uint16_t> a[3], const std::vector<uint16_t> b[3], int depth);

uint32_t CompressionIdOf(const std::vector<uint8_t>& frame);

}  // namespace dnxtest
