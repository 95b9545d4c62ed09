// The 10-bit RGB frame layouts of the LOG codec, and their conversion to and from 8-bit B, G, R, A.
//
// Every layout carries 10-bit codes R, G, B (and A in the 40-bit one) from the most significant bit of its
// unit down; a unit is read with its bytes reversed (big-endian) unless the FOURCC is of the little-endian
// group ('R01L', 'RF1L', 'R04L', 'RF4L'), whose units are read as stored.
//   word     one 32-bit word a pixel: R in bits 22-31, G 12-21, B 2-11 (FFmpeg's r10k and 10-bit DPX).
//   filled   'L1F?' FOURCCs: two pixels in a 64-bit unit, R0 G0 B0 R1 G1 B1 from the top, 4 low bits 0.
//   wide     'L4F?' FOURCCs or depth (item 4) 40: two pixels in a 10-byte unit, R0 G0 B0 A0 R1 G1 B1 A1.
//   r210     big-endian words R << 20 | G << 10 | B, rows padded to a multiple of 64 pixels (FFmpeg's r210).
//   rg30     little-endian words R << 20 | G << 10 | B, rows of `width` words (FFmpeg's x2rgb10le).
// The two-pixel layouts pack each row on its own; an odd width leaves the unit's second pixel 0.
#pragma once
#include <cstddef>
#include <cstdint>

namespace logcodec {

enum class Packing { kWord, kFilled, kWide, kR210, kRG30 };

struct Layout {
  Packing packing = Packing::kWord;
  bool little_endian = false;
};

// Is this one of the codec's 18 FOURCCs?
bool IsLogFourcc(uint32_t fourcc);
bool IsLittleEndianGroup(uint32_t fourcc);
Layout LayoutFor(uint32_t fourcc, uint32_t depth);

// Bytes of one row and of a frame in the layout (64-bit, so any geometry is representable).
uint64_t RowBytes(Layout layout, uint32_t width);
inline uint64_t FrameBytes(Layout layout, uint32_t width, uint32_t height) {
  return RowBytes(layout, width) * height;
}

// Tables built from the LUT record (3 x 1024 entries). Decoding: one word an input code, OR-ing the three
// gives a B, G, R, A pixel with alpha 255. Encoding: one word an 8-bit value, OR-ing the three gives the
// 10-bit word in its stored byte order. Entries are masked to 8 bits (decoding) or 10 bits (encoding), so
// an out-of-range table value never reaches another channel.
struct DecodeTables {
  uint32_t red[1024], green[1024], blue[1024];
};
struct EncodeTables {
  uint32_t red[256], green[256], blue[256];
};
void BuildDecodeTables(const uint32_t* lut, DecodeTables* tables);
void BuildEncodeTables(const uint32_t* lut, bool little_endian, EncodeTables* tables);

// Decodes a frame of FrameBytes() bytes into width x height B, G, R, A pixels (rows of width * 4 bytes).
// Output row y comes from source row y, or height-1-y when `mirror`. The word layouts go through `tables`
// when given, else through the LUT record itself; 'r210' and 'RG30' take code >> 2 without a table.
void DecodeFrame(Layout layout, const uint8_t* source, uint32_t width, uint32_t height, bool mirror,
                 const uint32_t* lut, const DecodeTables* tables, uint8_t* destination);

// Encodes width x height B, G, R, A pixels into a frame of FrameBytes() bytes, through the LUT record's
// first 256 entries of each channel ('r210' and 'RG30': 4 x v clamped to 4..1020); the word layout uses
// `tables` when given (built for the layout's byte order). Row y of the frame comes from picture row y, or
// height-1-y when `mirror`.
void EncodeFrame(Layout layout, const uint8_t* source, uint32_t width, uint32_t height, bool mirror,
                 const uint32_t* lut, const EncodeTables* tables, uint8_t* destination);

}  // namespace logcodec
