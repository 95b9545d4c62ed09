// Host pixel formats exchanged with the ProRes-format engine: their FOURCC codes, the pixel buffer
// descriptor both directions take, and the byte widths the decoder's output plan counts with.
#pragma once
#include <cstdint>

namespace mv::prores {

// FOURCC codes read with the first character in the most significant byte ("2vuy" = 0x32767579).
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

namespace fourcc {
inline constexpr uint32_t k2vuy = MakeFourcc('2', 'v', 'u', 'y');
inline constexpr uint32_t kYuvs = MakeFourcc('y', 'u', 'v', 's');
inline constexpr uint32_t kV210 = MakeFourcc('v', '2', '1', '0');
inline constexpr uint32_t kV216 = MakeFourcc('v', '2', '1', '6');
inline constexpr uint32_t kW216 = MakeFourcc('w', '2', '1', '6');
inline constexpr uint32_t kR408 = MakeFourcc('r', '4', '0', '8');
inline constexpr uint32_t kY408 = MakeFourcc('y', '4', '0', '8');
inline constexpr uint32_t kV408 = MakeFourcc('v', '4', '0', '8');
inline constexpr uint32_t kY416 = MakeFourcc('y', '4', '1', '6');
inline constexpr uint32_t kR4fl = MakeFourcc('r', '4', 'f', 'l');
// Format code 32: 8-bit A, R, G, B bytes; the FOURCC field holds the plain number 32.
inline constexpr uint32_t kArgb32 = 32;
inline constexpr uint32_t kBgra = MakeFourcc('B', 'G', 'R', 'A');
inline constexpr uint32_t kR10k = MakeFourcc('R', '1', '0', 'k');
inline constexpr uint32_t kR210 = MakeFourcc('r', '2', '1', '0');
inline constexpr uint32_t kN302 = MakeFourcc('n', '3', '0', '2');
inline constexpr uint32_t kL302 = MakeFourcc('l', '3', '0', '2');
inline constexpr uint32_t kB64a = MakeFourcc('b', '6', '4', 'a');
inline constexpr uint32_t kB64v = MakeFourcc('b', '6', '4', 'v');
}  // namespace fourcc

// A picture in host memory. Rows run top to bottom `rowBytes` apart; a negative distance addresses rows
// upward from `base`. The engine's entry points fill `picture422` and `lookupTable` themselves.
struct PixelBufferDesc {
  uint8_t* base = nullptr;
  int32_t rowBytes = 0;
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t picture422 = 0;              // encoder: the picture is coded 4:2:2
  const void* lookupTable = nullptr;   // handed to the kernels; always null from the entry points
};

// Bytes of one pixel of a format as the decoder's output plan counts them: 2 for "2vuy" and "yuvs"; 4 for
// "w216", "v216", "r408", "v408", "y408", 32, "BGRA", "R10k", "r210", "l302", "n302"; 8 for "y416", "b64a",
// "b64v"; 16 for "r4fl"; 0 for anything else ("v210" packs 6 pixels in 16 bytes and is not counted here).
constexpr uint32_t PlanBytesPerPixel(uint32_t code) {
  switch (code) {
    case fourcc::k2vuy:
    case fourcc::kYuvs:
      return 2;
    case fourcc::kW216:
    case fourcc::kV216:
    case fourcc::kR408:
    case fourcc::kV408:
    case fourcc::kY408:
    case fourcc::kArgb32:
    case fourcc::kBgra:
    case fourcc::kR10k:
    case fourcc::kR210:
    case fourcc::kL302:
    case fourcc::kN302:
      return 4;
    case fourcc::kY416:
    case fourcc::kB64a:
    case fourcc::kB64v:
      return 8;
    case fourcc::kR4fl:
      return 16;
    default:
      return 0;
  }
}

// Bytes of one "v210" row: groups of six pixels in 16 bytes, the last group completed with filler.
constexpr int64_t V210RowBytes(int64_t width) { return 16 * ((width + 5) / 6); }

}  // namespace mv::prores
