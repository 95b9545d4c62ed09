// The "icpf" frame layout: frame header, picture headers and slice headers, read and written.
//
//   frame:   size (32) | "icpf" | frame header (148 bytes as written) | picture 1 [| picture 2] | zero stuffing
//   picture: header (8 bytes) | slice index (16 bits a slice) | slices in raster order
//   slice:   header (6 bytes, 8 with alpha) | Y | Cb | Cr [| alpha]
// All fields are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::prores {

inline constexpr uint32_t kFrameTag = 0x69637066;  // "icpf"
inline constexpr uint32_t kEncoderId = 0x6B6F7276;  // "korv"
inline constexpr int kFrameHeaderSize = 148;        // as written
inline constexpr int kFrameHeaderOffset = 8;        // after the frame size and the tag
inline constexpr int kCompactFrameHeaderSize = 24;  // the tagless layout, accepted on input only
inline constexpr int kPictureHeaderSize = 8;
inline constexpr uint32_t kMinFrameSize = 21;
inline constexpr uint32_t kMinFrameHeaderSize = 20;

enum InterlaceMode : uint32_t { kProgressive = 0, kTopFieldFirst = 1, kBottomFieldFirst = 2 };
enum AlphaType : uint32_t { kNoAlpha = 0, kAlpha8 = 1, kAlpha16 = 2 };

struct FrameHeaderInfo {
  uint32_t headerSize = 0;
  uint32_t version = 0;
  uint32_t width = 0;
  uint32_t height = 0;          // lines of the whole frame
  uint32_t chromaFormat = 0;    // 2 = 4:2:2, 3 = 4:4:4
  uint32_t interlaceMode = 0;   // InterlaceMode
  uint32_t aspectRatio = 0;     // written only
  uint32_t frameRate = 0;       // written only
  uint32_t primaries = 0;
  uint32_t transfer = 0;
  uint32_t matrix = 0;
  uint32_t sourceFourcc = 0;    // from the source pixel-format code
  uint32_t alphaType = 0;       // AlphaType
  uint8_t metadataTrailer = 0;  // byte 12 bit 0: a metadata trailer follows the pictures (written only)
  uint8_t hasLumaMatrix = 0;
  uint8_t hasChromaMatrix = 0;
  uint8_t lumaMatrix[64] = {};  // raster order of the 8 x 8 block
  uint8_t chromaMatrix[64] = {};
};

// A parsed frame: its size field, header and where the first picture starts (frame offsets).
struct FrameLayout {
  uint32_t frameSize = 0;
  uint32_t headerOffset = 0;   // 8, or 0 for the compact header
  uint32_t firstPicture = 0;   // header offset + header size
  bool compactHeader = false;
  FrameHeaderInfo header;
};

// Reads the frame size and frame header. False for bad data: a size field below 21 or beyond `size`, a
// header that does not fit the frame, a header size below 20 or a version above 1, a quantisation matrix
// past the header's end.
bool ParseFrameLayout(const uint8_t* frame, size_t size, FrameLayout* layout);

// Writes the 148-byte frame header (from frame byte 8): version 0 for 4:2:2 without alpha, else 1;
// encoder "korv"; both matrices present, each weight of 255 written as 63.
void WriteFrameHeader(const FrameHeaderInfo& info, uint8_t* out);
// The same header for a writer that states its own encoder identifier and bitstream version.
void WriteFrameHeader(const FrameHeaderInfo& info, uint32_t encoderId, uint32_t version, uint8_t* out);
// Frame bytes 0-7: the frame size and the tag.
void WriteFramePrefix(uint8_t* frame, uint32_t frameSize);

// Source pixel-format code of the frame header (byte 17, high four bits) and back.
uint32_t SourceFormatCodeForFourcc(uint32_t fourcc);
uint32_t FourccForSourceFormatCode(uint32_t code);

struct PictureHeader {
  uint32_t headerSize = 0;
  uint32_t pictureSize = 0;      // from the picture's first byte to the end of its last slice
  uint32_t sliceCountField = 0;  // as written: 0 when the count is above 65 535
  uint32_t log2SliceWidth = 0;   // slices of 2^log2 macroblocks (0..3)
};
// False when fewer than one byte is left, the header size is below 8 or more than `bytesLeft`.
bool ParsePictureHeader(const uint8_t* picture, size_t bytesLeft, PictureHeader* header);
void WritePictureHeader(uint8_t* out, uint32_t pictureSize, uint32_t sliceCount, uint32_t log2SliceWidth);

struct SliceHeader {
  uint32_t headerSize = 0;
  uint32_t quantIndex = 0;  // 1..224
  uint32_t ySize = 0, cbSize = 0, crSize = 0, alphaSize = 0;
};
// Reads a slice header within the slice's `sliceSize` bytes. The Cr size is read when the header is at
// least 8 bytes long, else it is what is left after Y and Cb; the alpha size is what is left after Cr.
// False when the header is shorter than 6 bytes or not shorter than the slice, or the sizes overrun it.
bool ParseSliceHeader(const uint8_t* slice, size_t sliceSize, SliceHeader* header);
// headerSize 6 (no alpha) or 8 (with alpha: the Cr size is written too).
void WriteSliceHeader(uint8_t* out, uint32_t headerSize, uint32_t quantIndex, uint32_t ySize, uint32_t cbSize,
                      uint32_t crSize);

// Quantiser scale of an index: i up to 128, 4i - 384 above (129..224 give 132..512).
constexpr uint32_t QuantScaleForIndex(uint32_t index) { return index <= 128 ? index : 4 * index - 384; }

inline uint32_t LoadBe16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void StoreBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace mv::prores
