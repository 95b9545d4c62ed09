// The AVC-Ultra decoder and encoder libraries: two shared libraries of ours ("avcu_dec.dll" and
// "avcu_enc.dll", ELF despite the name) that the AVC-Intra codec loads at run time by file name. The
// decoder sits over libavcodec's h264 decoder, the encoder over libx264 in its AVC-Intra modes.
//
// The records below open with the fields the codec class names (thread count, pixel FOURCC or format
// code, a zero word, the time-out or the two option bytes); what follows them is ours.
#pragma once
#include <cstdint>

extern "C" {

// --- Decoder ---

// Output pixel formats (FOURCCs from the top byte).
constexpr uint32_t kAvcuPixV210 = 0x76323130;  // "v210": 10-bit 4:2:2, standard 128-byte groups of 48 pixels
constexpr uint32_t kAvcuPixUyvy = 0x75797679;  // "uyvy": 8-bit Cb Y0 Cr Y1
constexpr uint32_t kAvcuPixB64a = 0x62363461;  // "b64a": 16-bit big-endian A, R, G, B

struct AvcuDecParams {
  uint8_t threads;         // worker threads (slice threads)
  uint8_t reserved0[3];
  uint32_t pixel_fourcc;   // output format
  uint32_t zero;
  uint32_t timeout_ms;     // 5000
  // Filled by avcuGetStreamInfo from the stream's sequence parameter set.
  int32_t width, height;   // coded picture (after cropping)
  uint32_t interlaced;     // 1: field coded
  uint32_t profile_idc, level_idc;
  uint32_t chroma_format_idc, bit_depth;
  uint32_t matrix;         // VUI matrix_coefficients, 2 (unspecified) when absent
  uint32_t row_bytes;      // bytes of one output row for pixel_fourcc (set by avcuOpenDecoder)
};

struct AvcuStream {
  void* handle;            // decoder (or encoder) handle; null for avcuGetStreamInfo before an open
  const uint8_t* data;
  uint32_t length;
};

struct AvcuDecOutput {
  uint8_t* buffer;
  uint32_t buffer_size;    // capacity; a picture that does not fit is an error (code 7)
  uint32_t row_bytes;      // 0: the format's own rows
  uint32_t written;        // bytes of the picture written
  int32_t width, height;   // the picture written
  uint32_t interlaced, top_field_first;
};

// Status words of avcuDecodeStream.
constexpr uint32_t kAvcuDecPicture = 0x0001;   // a picture was written
constexpr uint32_t kAvcuDecNoPicture = 0x0002; // low two bits 2: none this call
constexpr uint32_t kAvcuDecNeedReset = 0x0004;
constexpr uint32_t kAvcuDecError = 0x8000;     // detail from avcuGetDecErrCode

// Decoder error codes (avcuGetDecErrCode).
enum AvcuDecErr : uint32_t {
  kAvcuErrNone = 0,
  kAvcuErrNoErrQuickSeekOn = 1,
  kAvcuErrNoErrNeedReset = 2,
  kAvcuErrUnsupportedPixFmt = 3,
  kAvcuErrUnsupportedProc = 4,
  kAvcuErrMemAlloc = 5,
  kAvcuErrInvalidPtr = 6,
  kAvcuErrInvalidSourceSize = 7,
  kAvcuErrSPSNotFound = 8,
  kAvcuErrPPSNotFound = 9,
  kAvcuErrNotSupported = 10,
  kAvcuErrFailToReset = 11,
  kAvcuErrTimeout = 12,
  kAvcuErrUnexpectedSEI = 13,
  kAvcuErrNotImplemented = 14,
  kAvcuErrUnspecified = 15,
};

// avcuOpenDecoder results.
constexpr uint32_t kAvcuOpenOk = 0;
constexpr uint32_t kAvcuOpenUnsupportedPixFmt = 3;

typedef uint32_t (*avcuGetDecVer_t)(uint32_t* version);
typedef uint32_t (*avcuGetStreamInfo_t)(AvcuStream* stream, AvcuDecParams* params);
typedef uint32_t (*avcuOpenDecoder_t)(AvcuDecParams* params, void** handle);
typedef uint32_t (*avcuDecodeStream_t)(AvcuStream* stream, AvcuDecOutput* output);
typedef uint32_t (*avcuResetDecoder_t)(void* handle);
typedef void (*avcuCloseDecoder_t)(void* handle);
typedef uint32_t (*avcuGetDecErrCode_t)(void* handle);
typedef uint32_t (*avcuSeekStream_t)(void* handle, uint32_t frame);

// --- Encoder ---

// Input kinds.
constexpr uint32_t kAvcuInputV210 = 0;
constexpr uint32_t kAvcuInputUyvy = 2;  // refused: the encoder takes 10-bit input only

struct AvcuEncParams {
  uint8_t threads;
  uint8_t reserved0[3];
  uint32_t format_code;    // raster, rate and scan (avcu_formats.h)
  uint32_t zero;
  uint8_t default_threads; // 4 when `threads` is 0
  uint8_t one;             // 1
  uint8_t reserved1[2];
  uint32_t input_kind;
  uint32_t avc_class;      // 100, 200, 300, 480
  uint32_t matrix;         // VUI matrix_coefficients written (1 BT.709, 9 BT.2020)
};

struct AvcuEncInput {
  void* handle;
  const uint8_t* picture;  // v210 rows of the format's raster (standard row bytes)
  uint32_t input_kind;
  uint32_t row_bytes;      // 0: the format's own rows
};

// The picture-info record: [1] = 1 when a picture was coded, [2] field structure (0 progressive, 1 top
// field first, 2 bottom first), [3] second-field flag.
struct AvcuEncOutput {
  uint8_t* buffer;
  uint32_t buffer_size;
  uint64_t start, end;     // times of the access unit (90 kHz ticks)
  uint32_t length;         // bytes of the access unit, without the 512-byte parameter-set header
  uint32_t picture_info[4];
};

// The 16-byte time-code record: digits (each 0..9) frames tens and units, seconds, minutes, hours, then
// the drop-frame byte.
struct AvcuTimeCode {
  uint8_t digits[8];
  uint8_t drop_frame;
  uint8_t reserved[7];
};

constexpr uint32_t kAvcuEncError = 0x8000;

// Encoder error codes (avcuGetEncErrCode): as the decoder's, 2..15.

typedef uint32_t (*avcuGetEncVer_t)(uint32_t* version);
typedef uint32_t (*avcuOpenEncoder_t)(AvcuEncParams* params, void** handle);
typedef uint32_t (*avcuGetParameterSet_t)(void* handle, uint8_t* header512);
typedef uint32_t (*avcuSetTC_t)(void* handle, const AvcuTimeCode* tc);
typedef uint32_t (*avcuSetVITC_t)(void* handle, const AvcuTimeCode* tc);
typedef uint32_t (*avcuEncodeStream_t)(AvcuEncInput* input, AvcuEncOutput* output);
typedef uint32_t (*avcuGetEncErrCode_t)(void* handle);
typedef void (*avcuCloseEncoder_t)(void* handle);
typedef uint32_t (*avcuSetIDR_t)(void* handle);
typedef uint32_t (*avcuResetEncoder_t)(void* handle);

// Test builds only: the next `count` calls of avcuDecodeStream (decoder) or avcuEncodeStream (encoder)
// return `status` with error code `code`.
typedef void (*avcuTestInject_t)(uint32_t status, uint32_t code, uint32_t count);

}  // extern "C"

constexpr const char* kAvcuDecoderLibrary = "avcu_dec.dll";
constexpr const char* kAvcuEncoderLibrary = "avcu_enc.dll";
constexpr uint32_t kAvcuVersion = 0x00010000;  // 1.0
