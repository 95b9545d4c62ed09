// The marker structure of JPEG images, and the two QuickTime Motion-JPEG field layouts built from it:
// Motion JPEG A (a JPEG image with an APP1 "mjpg" record of the field's offsets after its SOI) and Motion
// JPEG B (no markers at all: a 40-byte header of offsets, the table and header segments without their
// marker codes, and the entropy-coded data without byte stuffing). Every reader is bounded by its input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the parts of one JPEG image lie, as byte offsets from its SOI.
struct JpegSegment {
  size_t offset;  // of the segment's length field (the marker code stands two bytes before)
  size_t length;  // the length field's value (itself included)
};

struct JpegLayout {
  std::vector<JpegSegment> dqt, dht;
  size_t first_dqt = 0, first_dht = 0;  // of the marker codes
  size_t sof = 0, sos = 0;              // of the marker codes
  uint8_t sof_marker = 0;
  JpegSegment sof_segment{0, 0}, sos_segment{0, 0};
  size_t data = 0;  // first byte of entropy-coded data (of the first scan)
  size_t end = 0;   // one past the EOI marker
};

// Walks the image at `data`; true when it is a complete image (SOI ... EOI, one frame header, at least one
// scan) that lies inside `size` bytes.
bool JpegWalk(const uint8_t* data, size_t size, JpegLayout* layout);

// Bytes of the Motion JPEG A APP1 record (marker, length and the 40 bytes of the record).
constexpr size_t kMjpaApp1Bytes = 44;
// Bytes of a Motion JPEG B field header.
constexpr size_t kMjpbHeaderBytes = 40;

// Appends the image as a Motion JPEG A field: its SOI, the APP1 record, the rest of the image. The record
// gives `next_field_offset` (0 for the last field). `layout` is the image's own.
void MjpaAppendField(const uint8_t* image, const JpegLayout& layout, uint32_t next_field_offset,
                     std::vector<uint8_t>* out);

// Bytes the image takes as a Motion JPEG B field.
size_t MjpbFieldBytes(const uint8_t* image, const JpegLayout& layout);
// Appends the image as a Motion JPEG B field whose header gives `second_field_offset` (from the start of
// the frame; 0 in the second field). false when the image is not one baseline scan.
bool MjpbAppendField(const uint8_t* image, const JpegLayout& layout, uint32_t second_field_offset,
                     std::vector<uint8_t>* out);

// Reads the Motion JPEG B field at `field` (inside frame[0, frame_size)) and rebuilds it as a JPEG image in
// *image; *second_field_offset gets the header's offset of the second field (from the frame's start; 0
// when it has none). false for a damaged header or offsets outside the frame.
bool MjpbReadField(const uint8_t* frame, size_t frame_size, size_t field, std::vector<uint8_t>* image,
                   uint32_t* second_field_offset);
