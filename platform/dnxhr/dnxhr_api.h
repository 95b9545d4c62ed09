// The DNxHD / DNxHR codec library's interface: the thirteen DNX_* entry points of libdnxhrcodec.so and the
// records they exchange. The codec class loads the library at run time (platform/os_module) and resolves
// the entry points by these names; the library itself (dnxhr_library.cpp) codes frames through
// libavcodec's "dnxhd" encoder and decoder.
//
// Every entry point returns 0 for success or one of the DNX_ERR_* codes. A record opens with its size
// field, which the caller sets (DNX_*_RECORD_SIZE) and the library checks.
#pragma once
#include <cstdint>

extern "C" {

// Version of this library: 2.7.5, build 0, release type 'R'.
enum : int32_t {
  DNX_VERSION_MAJOR = 2,
  DNX_VERSION_MINOR = 7,
  DNX_VERSION_PATCH = 5,
};

// Result codes. -1013 .. -1000 and 4096 are the library's own; the library's DNX_GetErrorString has a
// text for each of them.
enum : int32_t {
  DNX_OK = 0,
  DNX_ERR_GENERAL = -1000,
  DNX_ERR_INVALID_FRAME = -1001,        // not a frame header of a known compression ID
  DNX_ERR_NOT_INITIALIZED = -1002,
  DNX_ERR_INVALID_ARGUMENT = -1003,     // null pointer, bad record size
  DNX_ERR_UNSUPPORTED_ID = -1004,
  DNX_ERR_UNSUPPORTED_RASTER = -1005,   // width / height the compression ID cannot code
  DNX_ERR_UNSUPPORTED_FORMAT = -1006,   // uncompressed component type / colour format refused
  DNX_ERR_BUFFER_TOO_SMALL = -1007,
  DNX_ERR_OUT_OF_MEMORY = -1008,
  DNX_ERR_ENCODE = -1009,
  DNX_ERR_DECODE = -1010,
  DNX_ERR_TRUNCATED = -1011,            // data shorter than the frame its header describes
  DNX_ERR_RASTER_MISMATCH = -1012,      // frame raster differs from the decoder's
  DNX_ERR_BACKEND = -1013,              // the coding engine could not be set up
  DNX_ERR_ALPHA = 4096,                 // alpha requested: not supported
};

// Component types (uncompressed sample layout).
enum : uint32_t {
  DNX_CT_UCHAR = 1,        // 8-bit samples
  DNX_CT_10BIT = 4,
  DNX_CT_FIXED = 8,
  DNX_CT_SHORT = 16,
  DNX_CT_10BIT_422 = 64,
  DNX_CT_V210 = 1024,      // v210 packing
  DNX_CT_RGB64 = 4096,     // 16-bit R, G, B, A little-endian words (the 4:4:4 IDs)
  DNX_CT_12BIT = 0x20000,
};

// Colour formats.
enum : uint32_t {
  DNX_CF_YCBCR422 = 2,     // 8-bit "2vuy" (Cb Y0 Cr Y1) or v210, per the component type
  DNX_CF_RGB32 = 8,        // B, G, R, A bytes
  DNX_CF_RGB32_ALT = 128,  // the host's bit-field RGB: B, G, R, A bytes as well
  DNX_CF_RGB444 = 4096,    // with DNX_CT_RGB64
};

// Sampling, field layout.
enum : uint32_t {
  DNX_SAMPLING_422 = 1,
  DNX_SAMPLING_444 = 2,
  DNX_LAYOUT_INTERLACED = 1,
  DNX_LAYOUT_PROGRESSIVE = 64,
};

#pragma pack(push, 2)

// What a compressed frame holds (size field 64).
struct DNX_CompressedInfo {
  uint32_t size;            // DNX_INFO_RECORD_SIZE
  uint32_t compression_id;  // in: the caller's guess; out: read from the frame
  int32_t width;            // in / out
  int32_t height;           // in / out: picture lines (both fields)
  uint32_t field_layout;    // out: DNX_LAYOUT_*
  uint32_t bit_depth;       // out: 8, 10 or 12
  uint32_t sampling;        // out: DNX_SAMPLING_*
  uint32_t rgb;             // out: 1 for R, G, B 4:4:4 frames
  uint32_t frame_bytes;     // out: bytes of the whole frame (both fields)
  uint8_t reserved[28];
};

// The uncompressed side of an encoder or a decoder (size field 50).
struct DNX_UncompressedParams {
  uint32_t size;            // DNX_UNCOMPRESSED_RECORD_SIZE
  uint32_t component_type;  // DNX_CT_*
  uint32_t colour_format;   // DNX_CF_*
  uint32_t one_a;           // 1
  uint32_t sampling;        // DNX_SAMPLING_*
  uint32_t field_layout;    // DNX_LAYOUT_*
  uint32_t one_b;           // 1
  uint32_t matrix;          // colour matrix code of the Y'CbCr <-> RGB conversions (platform/pixconv codes)
  int32_t row_bytes;        // bytes of one uncompressed line
  uint8_t reserved[14];
};

// The compression an encoder writes.
struct DNX_EncodeParams {
  uint32_t size;            // DNX_ENCODE_RECORD_SIZE
  uint32_t compression_id;
  uint32_t component_type;  // DNX_CT_* of the input
  uint32_t slog;            // 1, or 8 for S-Log material (carried, not coded)
  uint32_t colour_format;   // DNX_CF_* of the input
  uint32_t sampling;        // DNX_SAMPLING_*
  uint32_t one_a, one_b;    // 1
  uint32_t field_layout;    // DNX_LAYOUT_*
  int32_t width, height;
  uint32_t alpha;           // non-zero: alpha requested (refused)
  uint8_t reserved[16];
};

// Threads of an encoder or a decoder (size field 24).
struct DNX_ThreadParams {
  uint32_t size;            // DNX_THREAD_RECORD_SIZE
  uint32_t threads;         // 1 .. 16
  uint32_t one;             // 1
  uint32_t zero;            // 0
  uint8_t reserved[8];
};

#pragma pack(pop)

enum : uint32_t {
  DNX_INFO_RECORD_SIZE = 64,
  DNX_UNCOMPRESSED_RECORD_SIZE = 50,
  DNX_ENCODE_RECORD_SIZE = 64,
  DNX_THREAD_RECORD_SIZE = 24,
};
static_assert(sizeof(DNX_CompressedInfo) == DNX_INFO_RECORD_SIZE, "information record is 64 bytes");
static_assert(sizeof(DNX_UncompressedParams) == DNX_UNCOMPRESSED_RECORD_SIZE, "uncompressed record is 50 bytes");
static_assert(sizeof(DNX_EncodeParams) == DNX_ENCODE_RECORD_SIZE, "encoder record is 64 bytes");
static_assert(sizeof(DNX_ThreadParams) == DNX_THREAD_RECORD_SIZE, "thread record is 24 bytes");

// Bytes of a frame header; every frame is at least this long.
constexpr uint32_t DNX_HEADER_BYTES = 640;

struct DNX_Encoder;
struct DNX_Decoder;

// The entry points, as the codec class resolves them.
typedef int32_t (*DNX_GetVersion_t)(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build, char* release);
typedef int32_t (*DNX_Initialize_t)(void);
typedef int32_t (*DNX_Finalize_t)(void);
typedef int32_t (*DNX_GetInfoFromCompressedFrame_t)(const uint8_t* data, uint32_t length, DNX_CompressedInfo* info);
typedef int32_t (*DNX_GetCompressedBufferSize_t)(const DNX_EncodeParams* params, uint32_t* bytes);
typedef int32_t (*DNX_GetErrorString_t)(int32_t code, char* text, uint32_t text_size);
typedef int32_t (*DNX_CreateEncoder_t)(const DNX_EncodeParams* params, const DNX_UncompressedParams* input,
                                       const DNX_ThreadParams* threads, DNX_Encoder** out);
typedef int32_t (*DNX_CreateDecoder_t)(const DNX_CompressedInfo* info, const DNX_UncompressedParams* output,
                                       const DNX_ThreadParams* threads, DNX_Decoder** out);
typedef int32_t (*DNX_EncodeFrame_t)(DNX_Encoder* encoder, const uint8_t* picture, uint8_t* output,
                                     uint32_t picture_bytes, uint32_t output_bytes, uint32_t* length);
typedef int32_t (*DNX_DecodeFrame_t)(DNX_Decoder* decoder, const uint8_t* data, uint8_t* output, uint32_t length,
                                     uint32_t output_bytes);
typedef int32_t (*DNX_DeleteEncoder_t)(DNX_Encoder* encoder);
typedef int32_t (*DNX_DeleteDecoder_t)(DNX_Decoder* decoder);

}  // extern "C"
