// What the NVDEC codec does without the driver: reading decoder configuration records (avcC, hvcC) into
// start-code parameter sets, turning MP4-style samples (length-prefixed NAL units) into start-code form,
// and converting the decoder's host pictures (NV12, P016) into the host's formats. Every length is
// checked against the bytes given; damage gives a result code, never a read past the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class NvdecRecordResult {
  kOk,
  kNoRecord,     // no avcC / hvcC box where the record keeps it
  kTruncated,    // a size, count or length runs past the bytes given, or a length is zero
  kBadRecord,    // a version or length-size field no record has
  kIllegalType,  // an hvcC array of a NAL type that does not belong there
};

struct NvdecConfig {
  std::vector<uint8_t> annexb;  // every parameter set behind a 00 00 00 01 start code
  int length_size = 4;          // bytes of the samples' NAL length prefixes
  bool hevc = false;
};

// The payload of an avcC or hvcC box (after its 8-byte header).
NvdecRecordResult NvdecReadAvcc(const uint8_t* payload, size_t size, NvdecConfig* out);
NvdecRecordResult NvdecReadHvcc(const uint8_t* payload, size_t size, NvdecConfig* out);
// A video-format record as SetPrivateData receives it: the configuration box at byte 40, its box size
// (big-endian, counting its header) within the bytes given.
NvdecRecordResult NvdecReadPrivateData(const uint8_t* record, size_t size, NvdecConfig* out);

// A sample in start-code form: one that already starts with 00 00 01 or 00 00 00 01 is copied as it is,
// any other is read as NAL units behind big-endian lengths of length_size bytes. False for damage (a
// length past the sample, a zero length, bytes left over that cannot hold a length) or an empty sample.
bool NvdecSampleToAnnexB(const uint8_t* data, size_t size, int length_size, std::vector<uint8_t>* out);

// The host formats the decoder writes: 'UYVY' and '2vuy'/'yuv2' (8-bit 4:2:2), 'v210', 32-bit RGB.
enum class NvdecOutput { kNone, kUyvy, kV210, kRgb32 };
NvdecOutput NvdecOutputOf(uint32_t fourcc);
// Row bytes and picture bytes of an output (0 for kNone or an empty picture).
int64_t NvdecOutputRowBytes(NvdecOutput format, int width);
int64_t NvdecOutputBytes(NvdecOutput format, int width, int height);

// The matrix for RGB: the stream's matrix_coefficients code when it names one (1 BT.709, 5 and 6 BT.601,
// 9 and 10 BT.2020), else the one of the picture size; full range when the stream says so.
uint32_t NvdecMatrix(int matrix_coefficients, bool full_range, int width, int height);

// A host picture (rows of row_bytes: height luma rows, chroma rows from chroma_row) into dst, whose
// capacity is checked first. Returns the bytes written, or -1 (nothing written).
int64_t NvdecConvertPicture(NvdecOutput format, const uint8_t* picture, size_t picture_bytes, bool p016, int width,
                            int height, int row_bytes, int chroma_row, uint32_t matrix, uint8_t* dst, uint64_t capacity);
