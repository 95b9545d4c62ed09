// Finding NAL units in H.264 / HEVC access units, and moving between the two ways of delimiting them:
// Annex B start codes (00 00 01, or 00 00 00 01) and big-endian length prefixes (ISO/IEC 14496-15).
//
// Every routine stays inside [data, data + size); lengths that run past the data are errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvps {

// A NAL unit of an Annex B stream: where its start code begins, how long that start code is (3 or 4),
// and the unit itself (header byte included, trailing zero bytes of the byte stream excluded).
struct NalUnit {
  uint32_t startCode = 0;
  uint32_t startCodeLength = 0;
  uint32_t offset = 0;  // first byte of the NAL unit (its header byte)
  uint32_t length = 0;
  // Up to where the unit's bytes run before the next start code (the padding zeros included).
  uint32_t end = 0;
};

// The offset of the first 00 00 01 at or after `from` (memchr-based), or `size` when there is none.
size_t FindStartCode3(const uint8_t* data, size_t size, size_t from);
// Its scalar reference, and the SSE2 form the x86 builds use (tested equal).
size_t FindStartCode3Scalar(const uint8_t* data, size_t size, size_t from);
#if defined(__SSE2__)
size_t FindStartCode3Sse2(const uint8_t* data, size_t size, size_t from);
#endif

// Walks the NAL units of an Annex B access unit in order.
class AnnexBScanner {
 public:
  AnnexBScanner(const uint8_t* data, size_t size) : data_(data), size_(size) { next_ = Locate(0); }
  // The next unit; false at the end.
  bool Next(NalUnit* unit);
  // Where the next unit's start code and header byte are, without looking for its end; false at the end.
  bool Peek(uint32_t* startCode, uint32_t* offset) const;
  // Whether the data begins with a start code (leading zero bytes allowed).
  static bool BeginsWithStartCode(const uint8_t* data, size_t size);

 private:
  size_t Locate(size_t from) const;  // offset of the next 00 00 01, or size_
  const uint8_t* data_;
  size_t size_;
  size_t next_;
};

// Every unit of an Annex B access unit.
std::vector<NalUnit> ScanAnnexB(const uint8_t* data, size_t size);

// The units of a length-prefixed access unit (prefix of `lengthSize` bytes: 1, 2 or 4). False when a
// length runs past the data or is zero-sized space for a prefix is left over.
bool ScanLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>* units);

// H.264 nal_unit_type and HEVC nal_unit_type of a header byte.
inline int H264NalType(uint8_t header) { return header & 0x1F; }
inline int HevcNalType(uint8_t header) { return (header >> 1) & 0x3F; }

// Start codes to 4-byte big-endian lengths in place. Every unit keeps its bytes up to the next start code
// (padding zeros included), so 3-byte start codes grow the data by a byte each. Returns the new length, or
// 0 (the data untouched) when it does not begin with a start code or the result would not fit `capacity`.
uint32_t StartCodesToLengths(uint8_t* data, uint32_t length, uint32_t capacity);
// 4-byte big-endian lengths to 4-byte start codes in place (the length does not change). Returns it, or 0
// (the data untouched) when a length runs past the data.
uint32_t LengthsToStartCodes(uint8_t* data, uint32_t length);

// Copies of the above into a new buffer: start codes from lengths of `lengthSize` bytes, or lengths from
// start codes (each unit without its padding). Empty on malformed input.
std::vector<uint8_t> LengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize = 4);
std::vector<uint8_t> AnnexBToLengthPrefixed(const uint8_t* data, size_t size);

}  // namespace mvps
