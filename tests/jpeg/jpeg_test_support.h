// What the JPEG codec tests share: codecs opened through the exported interface at an exact picture size,
// host pictures made from natural-looking test pictures, and one-call compress and decompress.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"

namespace jpegtest {

constexpr uint32_t kSingle = 0x6A706567;  // "jpeg"
constexpr uint32_t kMjpg = 0x67706A6D, kMJPG = 0x47504A4D, kTVMJ = 0x4A4D5654, kDmb1 = 0x646D6231;
constexpr uint32_t kMjpa = 0x6D6A7061, kMjpaMem = 0x61706A6D, kMjpb = 0x6D6A7062;
constexpr uint32_t kYuv2 = 0x32767579, kUyvy = 0x59565955, kRgb = 0;

// A codec handle closed on destruction.
struct Handle {
  MvCodec* c = nullptr;
  Handle(uint8_t compress, uint32_t fourcc, uint32_t flags = 0);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return c != nullptr; }
  // Sets width and height through the private record (the item steppers would round them).
  void Size(int w, int h);
};

// Host pictures: 32-bit B, G, R, A, and 4:2:2 in Cb Y0 Cr Y1 order converted from it with our matrix.
std::vector<uint8_t> HostBgra(int w, int h, uint32_t seed = 5);
std::vector<uint8_t> HostUyvy(const std::vector<uint8_t>& bgra, int w, int h);
// The luma of a Cb Y0 Cr Y1 picture.
std::vector<uint8_t> LumaOf(const std::vector<uint8_t>& uyvy, int w, int h);
size_t HostBytes(uint32_t space, int w, int h);

// One frame through codecConvert; returns the result, the output in *out.
uint32_t Run(MvCodec* codec, const std::vector<uint8_t>& in, std::vector<uint8_t>* out, size_t capacity);
// Compresses the host picture into the FOURCC at w x h (0 on failure leaves *out empty).
uint32_t Compress(uint32_t fourcc, uint32_t space, int w, int h, const std::vector<uint8_t>& host,
                  std::vector<uint8_t>* out, uint32_t flags = 0);
uint32_t Decompress(uint32_t fourcc, uint32_t space, int w, int h, const std::vector<uint8_t>& coded,
                    std::vector<uint8_t>* out, uint32_t flags = 0);

// Number of JPEG images (SOI markers at image starts) in a frame of consecutive images.
int CountImages(const std::vector<uint8_t>& frame);

}  // namespace jpegtest
