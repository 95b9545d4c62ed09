// The stored AVC-Intra parameter-set headers: one 512-byte header (access unit delimiter, SPS padded to
// byte 256, PPS padded to byte 512) for each AVC-Intra format, as libx264 writes them in front of every
// frame, with a BT.709 colour description. The table is made by tools/avci_headers/avci_header_gen.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mvavci {

constexpr size_t kHeaderSize = 512;

struct HeaderEntry {
  uint16_t avcClass;  // 50, 100, 200, 300, 480
  uint16_t width, height;
  uint8_t interlaced;  // 1: fields, top first; the rate is then the frame rate (25 or 29.97)
  uint32_t rateNumerator, rateDenominator;
  uint8_t header[kHeaderSize];
};

const HeaderEntry* HeaderTable(size_t* count);
const HeaderEntry* FindHeader(int avcClass, int width, int height, bool interlaced, uint32_t rateNumerator,
                              uint32_t rateDenominator);

// The format a FOURCC, an integer rate (frames or fields a second, as hosts give numerator / scale) and
// a picture size name: 'ai5x' class 50, 'ai1x' and 'AVin' 100, 'ai2x' 200, 'xi30' 300, 'xi48' 480,
// 'avc4' 100 at 2K and 300 at 4K; 'ai15', 'ai16', 'ai25', 'ai26', 'ai55', 'ai56' are interlaced (as is
// 'AVin' at 1080 lines and 29.97). Rates 23/24, 25, 29/30, 50, 59/60 name 23.976, 25, 29.97, 50 and 59.94.
const HeaderEntry* FindHeaderFor(uint32_t fourcc, uint32_t rate, uint32_t height, uint32_t width);

}  // namespace mvavci
