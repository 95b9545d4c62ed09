// One baseline JPEG image to and from 8-bit Y'CbCr planes, with no colour conversion: the samples are
// coded as they stand. Encoding goes through libjpeg (our own quantisation tables), decoding through
// turbojpeg. Errors come back as codes; nothing exits and no jump leaves these functions.
#pragma once
#include <cstddef>
#include <cstdint>

// Chroma sampling of the planes.
enum class JpegChroma : int { k422 = 0, k420 = 1, k444 = 2 };

struct JpegPlanesIn {
  const uint8_t* plane[3];  // Y, Cb, Cr
  ptrdiff_t stride[3];      // bytes between rows (may be twice a frame row, for fields)
  int width, height;        // of the luma plane
  JpegChroma chroma;
  // Every row must be readable up to JpegPaddedWidth of its plane (the encoder reads whole blocks); the
  // caller repeats the last sample there. Rows below `height` are never read.
};

// Samples a row of plane `component` must hold for the encoder.
int JpegPaddedWidth(int width, JpegChroma chroma, int component);
// Width and height of a chroma plane.
int JpegChromaWidth(int width, JpegChroma chroma);
int JpegChromaHeight(int height, JpegChroma chroma);

// How the quantisation tables are made: from a quality 1..100 of the standard's scale, or from two base
// tables (natural order) scaled by `scale_percent` (libjpeg's rule: entry * scale / 100, held to 1..255).
struct JpegQuantiser {
  int quality = 75;
  const uint16_t* luma = nullptr;
  const uint16_t* chroma = nullptr;
  int scale_percent = 100;
};

// A growable output buffer (malloc'd); its owner frees `data` with std::free.
struct JpegBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;      // bytes written
  size_t capacity = 0;
};

// Codes of these functions and of the layer above (0 = success).
enum : int32_t {
  kJpegOk = 0,
  kJpegErrArgument = -2,
  kJpegErrDestination = -3,  // the destination frame cannot hold the result and cannot grow
  kJpegErrCorrupt = -4,      // damaged or truncated data
  kJpegErrUnsupported = -5,  // a valid JPEG this layer does not decode (colour model, precision)
  kJpegErrMemory = -6,
  kJpegErrBudget = -7,       // the byte budget cannot be met
  kJpegErrMissingField = -8, // a two-field frame without its second field
  kJpegErrTooLarge = -9,     // the picture is larger than the destination geometry
  kJpegErrSource = -10,      // the source frame holds fewer bytes than the picture needs
  kJpegErrLibrary = -11,     // the JPEG library failed for another reason
};

// Encodes the planes as one JFIF image appended to `out` (out->size grows by the image's bytes).
int32_t JpegEncodePlanes(const JpegPlanesIn& in, const JpegQuantiser& quant, JpegBuffer* out);

// Header of a JPEG image.
struct JpegHeader {
  int width = 0, height = 0;
  int chroma_width = 0, chroma_height = 0;  // 0 for a grey image
  bool grey = false;
};
int32_t JpegReadHeader(const uint8_t* data, size_t size, JpegHeader* header);

// Decodes into planes of the image's own sampling (chroma planes of chroma_width x chroma_height; none for
// grey). Any warning of the library (corrupt data) fails the call.
int32_t JpegDecodePlanes(const uint8_t* data, size_t size, const JpegHeader& header, uint8_t* planes[3],
                         const int strides[3]);

// Writes the image at `data` again from its DCT coefficients, unchanged, as one baseline JFIF image appended
// to `out` (the standard's Huffman tables, the image's own quantisation tables and sampling; markers other
// than those are dropped). An image larger than max_width x max_height is refused before its coefficients
// are read; any warning of the library (corrupt data) fails the call.
int32_t JpegRewriteCoefficients(const uint8_t* data, size_t size, int max_width, int max_height, JpegBuffer* out);
