/*
 * Converts between raw bytes and the header structs of frames, pictures and slices. A reader
 * starts with ParseFrameLayout, goes to firstPicture for ParsePictureHeader, and then hands
 * ParseSliceHeader each slice with its size. The parsers reset their output first and may leave it
 * partly filled when they return false. The writers check no bounds, so the caller must supply a
 * large enough buffer.
 */
#include "prores/engine/frame_format.h"

#include <cstring>

#include "prores/pixel/pixel_format.h"

namespace mv::prores {
namespace {

// Source pixel-format codes 1..15; the writer also maps "yuvs" to 1 and "l302" to 9.
constexpr uint32_t kSourceFormats[16] = {
    0,
    fourcc::k2vuy,
    fourcc::kV210,
    fourcc::kV216,
    fourcc::kR408,
    fourcc::kV408,
    fourcc::kR4fl,
    fourcc::kArgb32,
    fourcc::kBgra,
    fourcc::kN302,
    fourcc::kB64a,
    fourcc::kR10k,
    fourcc::kB64v,
    fourcc::kY408,
    fourcc::kY416,
    fourcc::kR210,
};

// Does no size check of its own: the caller has established at least 21 bytes, and byte 20 is the
// last one read here. Fields this layout does not set, such as the alpha type and the matrix
// flags, keep their zero defaults.
bool ParseCompactHeader(const uint8_t* f, FrameLayout* layout) {
  FrameHeaderInfo& h = layout->header;
  layout->compactHeader = true;
  layout->headerOffset = 0;
  layout->firstPicture = kCompactFrameHeaderSize;
  h.headerSize = kCompactFrameHeaderSize;
  h.width = LoadBe16(f + 6);
  h.height = LoadBe16(f + 8);
  const uint8_t interlace = f[16];
  // Below 64 is progressive; otherwise the low four bits decide. 0x4E gives 14 and so bottom field
  // first, while 0x40 gives top field first.
  h.interlaceMode = interlace < 64 ? kProgressive : (interlace & 15) == 14 ? kBottomFieldFirst : kTopFieldFirst;
  h.chromaFormat = f[17] >> 6;
  h.primaries = f[18];
  h.transfer = f[19];
  h.matrix = f[20];
  return true;
}

}  // namespace

bool ParseFrameLayout(const uint8_t* frame, size_t size, FrameLayout* layout) {
  *layout = FrameLayout{};
  if (!frame || size < 4) return false;
  const uint32_t frameSize = LoadBe32(frame);
  // The minimum of 21 also makes the reads of bytes 4 and 5 below valid. Bytes after frameSize are
  // ignored, so the buffer may be longer than the frame.
  if (frameSize < kMinFrameSize || frameSize > size) return false;
  layout->frameSize = frameSize;
  // These two bytes select the compact layout. A tagged frame cannot match, since its byte 4 is
  // "i", 0x69.
  if (frame[4] == 1 && frame[5] == 18) return ParseCompactHeader(frame, layout);

  // The header (and each matrix it announces) must lie inside the frame and inside its own size.
  if (frameSize < kFrameHeaderOffset + kMinFrameHeaderSize) return false;
  const uint8_t* h = frame + kFrameHeaderOffset;
  FrameHeaderInfo& info = layout->header;
  info.headerSize = LoadBe16(h);
  info.version = h[3];
  if (info.headerSize < kMinFrameHeaderSize || info.version > 1) return false;
  if (kFrameHeaderOffset + static_cast<uint64_t>(info.headerSize) > frameSize) return false;
  info.width = LoadBe16(h + 8);
  info.height = LoadBe16(h + 10);
  // Byte 12 packs three fields: 0x84 gives chroma format 2, interlace mode 1 and no trailer.
  info.chromaFormat = h[12] >> 6;
  info.interlaceMode = (h[12] >> 2) & 3;
  info.metadataTrailer = h[12] & 1;
  info.aspectRatio = h[13] >> 4;
  info.frameRate = h[13] & 15;
  info.primaries = h[14];
  info.transfer = h[15];
  info.matrix = h[16];
  info.sourceFourcc = FourccForSourceFormatCode(h[17] >> 4);
  info.alphaType = h[17] & 15;
  info.hasLumaMatrix = (h[19] >> 1) & 1;
  info.hasChromaMatrix = h[19] & 1;
  // The matrices are packed without gaps, so a chroma matrix alone starts at byte 20 and one after
  // a luma matrix at byte 84. With both, the header must be at least 148 bytes. An absent matrix
  // stays all zero, and its flag tells the caller so.
  uint32_t at = 20;
  if (info.hasLumaMatrix) {
    if (at + 64 > info.headerSize) return false;
    std::memcpy(info.lumaMatrix, h + at, 64);
    at += 64;
  }
  if (info.hasChromaMatrix) {
    if (at + 64 > info.headerSize) return false;
    std::memcpy(info.chromaMatrix, h + at, 64);
  }
  layout->headerOffset = kFrameHeaderOffset;
  // Uses the size the header states rather than 148, so shorter headers and longer ones with extra
  // bytes both lead to the right place.
  layout->firstPicture = kFrameHeaderOffset + info.headerSize;
  return true;
}

void WriteFrameHeader(const FrameHeaderInfo& info, uint8_t* out) {
  const uint32_t version = (info.chromaFormat == 2 && info.alphaType == kNoAlpha) ? 0 : 1;
  WriteFrameHeader(info, kEncoderId, version, out);
}

void WriteFrameHeader(const FrameHeaderInfo& info, uint32_t encoderId, uint32_t version, uint8_t* out) {
  // Clearing first leaves bytes 2 and 18, which are not assigned below, at zero. The headerSize,
  // version and matrix flags in info are not used.
  std::memset(out, 0, kFrameHeaderSize);
  StoreBe16(out, kFrameHeaderSize);
  out[3] = static_cast<uint8_t>(version);
  StoreBe32(out + 4, encoderId);
  StoreBe16(out + 8, info.width);
  StoreBe16(out + 10, info.height);
  // The masks keep an oversized value from spilling into its neighbour. Chroma format 2, interlace
  // mode 1 and a trailer give 0x85.
  out[12] = static_cast<uint8_t>(((info.chromaFormat & 3) << 6) | ((info.interlaceMode & 3) << 2) |
                                 (info.metadataTrailer & 1));
  out[13] = static_cast<uint8_t>(((info.aspectRatio & 15) << 4) | (info.frameRate & 15));
  out[14] = static_cast<uint8_t>(info.primaries);
  out[15] = static_cast<uint8_t>(info.transfer);
  out[16] = static_cast<uint8_t>(info.matrix);
  out[17] = static_cast<uint8_t>((SourceFormatCodeForFourcc(info.sourceFourcc) << 4) | (info.alphaType & 15));
  out[19] = 3;  // both matrices present
  for (int i = 0; i < 64; ++i) {
    // Reading the header back yields 63, so the difference between 255 and 63 is lost in the file.
    out[20 + i] = info.lumaMatrix[i] == 255 ? 63 : info.lumaMatrix[i];
    out[84 + i] = info.chromaMatrix[i] == 255 ? 63 : info.chromaMatrix[i];
  }
}

void WriteFramePrefix(uint8_t* frame, uint32_t frameSize) {
  StoreBe32(frame, frameSize);
  StoreBe32(frame + 4, kFrameTag);
}

// Not fully reversible: "yuvs" and "l302" share codes with the table's entries 1 and 9, which are
// what the reverse lookup returns. An unknown format becomes 0, the same as none.
uint32_t SourceFormatCodeForFourcc(uint32_t code) {
  if (code == 0) return 0;
  if (code == fourcc::kYuvs) return 1;
  if (code == fourcc::kL302) return 9;
  for (uint32_t i = 1; i < 16; ++i) {
    if (kSourceFormats[i] == code) return i;
  }
  return 0;
}

uint32_t FourccForSourceFormatCode(uint32_t code) { return code < 16 ? kSourceFormats[code] : 0; }

bool ParsePictureHeader(const uint8_t* picture, size_t bytesLeft, PictureHeader* header) {
  *header = PictureHeader{};
  if (bytesLeft < 1) return false;
  // The size sits in the top five bits, so it is at most 31. It is checked against bytesLeft
  // before bytes 1 to 7 are read.
  header->headerSize = picture[0] >> 3;
  if (header->headerSize < kPictureHeaderSize || header->headerSize > bytesLeft) return false;
  // Not compared with bytesLeft here; that is left to the caller.
  header->pictureSize = LoadBe32(picture + 1);
  header->sliceCountField = LoadBe16(picture + 5);
  header->log2SliceWidth = (picture[7] >> 4) & 3;
  return true;
}

void WritePictureHeader(uint8_t* out, uint32_t pictureSize, uint32_t sliceCount, uint32_t log2SliceWidth) {
  out[0] = kPictureHeaderSize << 3;
  StoreBe32(out + 1, pictureSize);
  // The field has 16 bits. Without the test, 70000 slices would be stored as 4464, a plausible but
  // wrong count.
  StoreBe16(out + 5, sliceCount > 65535 ? 0 : sliceCount);
  out[7] = static_cast<uint8_t>((log2SliceWidth & 3) << 4);
}

bool ParseSliceHeader(const uint8_t* slice, size_t sliceSize, SliceHeader* header) {
  *header = SliceHeader{};
  if (sliceSize < 1) return false;
  // 0x7F is a special case that means 8 bytes; the shift alone would give 15.
  header->headerSize = slice[0] == 0x7F ? 8 : slice[0] >> 3;
  // Six bytes hold the quantiser and the Y and Cb sizes; a shorter header cannot be read.
  if (header->headerSize < 6 || header->headerSize >= sliceSize) return false;
  const uint32_t q = slice[1];
  // Keeps the index in 1..224, for which QuantScaleForIndex gives 1..512, the range
  // BuildQuantTables takes.
  header->quantIndex = q == 0 ? 1 : q > 224 ? 224 : q;
  header->ySize = LoadBe16(slice + 2);
  header->cbSize = LoadBe16(slice + 4);
  const uint64_t payload = sliceSize - header->headerSize;
  const uint64_t yCb = static_cast<uint64_t>(header->ySize) + header->cbSize;
  if (yCb > payload) return false;
  if (header->headerSize >= 8) {
    header->crSize = LoadBe16(slice + 6);
    if (yCb + header->crSize > payload) return false;
    // For a 100-byte slice with an 8-byte header, 92 bytes remain; Y 40, Cb 20 and Cr 16 leave 16
    // for alpha.
    header->alphaSize = static_cast<uint32_t>(payload - yCb - header->crSize);
  } else {
    // With a 6-byte header, 94 bytes remain, so Y 40 and Cb 20 make Cr 34. Padding at the end of
    // the slice would be counted as Cr.
    header->crSize = static_cast<uint32_t>(payload - yCb);
  }
  return true;
}

// The three sizes are stored in 16 bits each, so larger values would lose their high bits.
void WriteSliceHeader(uint8_t* out, uint32_t headerSize, uint32_t quantIndex, uint32_t ySize, uint32_t cbSize,
                      uint32_t crSize) {
  out[0] = static_cast<uint8_t>(headerSize << 3);
  out[1] = static_cast<uint8_t>(quantIndex);
  StoreBe16(out + 2, ySize);
  StoreBe16(out + 4, cbSize);
  // Without this field the reader derives the Cr size from the slice size, so crSize is ignored
  // for a 6-byte header.
  if (headerSize >= 8) StoreBe16(out + 6, crSize);
}

}  // namespace mv::prores
