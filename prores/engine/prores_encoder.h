// The engine's ProRes-format encoder: create a handle, set properties, encode frames from a pixel buffer
// into a caller's byte buffer, destroy the handle; and the largest frame a codec type produces, for
// callers that size their buffers. Not reentrant for one handle; different handles are independent.
#pragma once
#include <cstdint>

#include "prores/engine/worker_pool.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// Status codes of the encoder's entry points.
enum ProResEncodeStatus : int32_t {
  kProResEncodeOk = 0,
  kProResEncodeBadArgument = -50,     // null, zero or unsupported input, a small destination, a bad value
  kProResWrongPropertySize = -2184,
  kProResUnknownProperty = -2195,
  kProResPictureTooLarge = -3,        // wider or taller than 65 535, or a picture past the destination
  kProResEncodeOutOfMemory = -108,    // a buffer of the frame could not be allocated
};

namespace codec_type {
inline constexpr uint32_t kApch = MakeFourcc('a', 'p', 'c', 'h');  // 4:2:2 HQ
inline constexpr uint32_t kApcn = MakeFourcc('a', 'p', 'c', 'n');  // 4:2:2 standard
inline constexpr uint32_t kApcs = MakeFourcc('a', 'p', 'c', 's');  // 4:2:2 LT
inline constexpr uint32_t kApco = MakeFourcc('a', 'p', 'c', 'o');  // 4:2:2 proxy
inline constexpr uint32_t kAp4h = MakeFourcc('a', 'p', '4', 'h');  // 4:4:4
inline constexpr uint32_t kAp4x = MakeFourcc('a', 'p', '4', 'x');  // 4:4:4 XQ
}  // namespace codec_type

namespace encoder_property {
inline constexpr uint32_t kAspectRatio = MakeFourcc('f', 'a', 's', 'p');  // 0..3
inline constexpr uint32_t kColourPrimaries = MakeFourcc('f', 'c', 'o', 'l');
inline constexpr uint32_t kFrameRate = MakeFourcc('f', 'f', 'p', 's');    // 0..8
inline constexpr uint32_t kMatrix = MakeFourcc('f', 'm', 'a', 't');
inline constexpr uint32_t kTransfer = MakeFourcc('f', 'x', 'f', 'r');
}  // namespace encoder_property

bool IsProRes422Type(uint32_t type);
bool IsProRes4444Type(uint32_t type);
bool IsProResType(uint32_t type);

struct EncodeParams {
  uint32_t codecType = codec_type::kApch;
  int32_t interlaceMode = 0;  // 0 progressive, 1 first picture from the even lines, 2 from the odd lines
  uint8_t alphaFlag = 0;      // code alpha (4:4:4 pictures from sources that carry it)
};

struct ProResEncoderHandle;

// Thread count below 1: one per usable processor; at most 64. The hook, if not null, runs once on every
// worker thread as it starts. Null when the worker pool cannot be made.
ProResEncoderHandle* ProResEncoderCreate(int32_t threads, const ThreadStartHook* hook);

// Properties take effect from the next frame. Unknown code: -2195; size other than 4: -2184; value out of
// range: -50, nothing stored.
int32_t ProResEncoderSetProperty(ProResEncoderHandle* handle, uint32_t property, uint32_t valueSize,
                                 const void* value);

// Encodes one frame. The destination must hold ProResMaxFrameSize's maximum (-50 otherwise, nothing
// written). On success *frameSize (may be null) is the bytes written and *allOpaque (may be null) is 1 when
// the frame has no alpha or every coded alpha sample is opaque. Sources and the chroma they are coded in:
// "2vuy", "yuvs", "v210", "v216" always 4:2:2; "v408", "y408", "r408", "y416", "r4fl", format code 32,
// "R10k", "r210", "b64a", "b64v" in the codec type's chroma; "n302" 4:4:4 types only. Others: -50.
int32_t ProResEncodeFrame(ProResEncoderHandle* handle, const EncodeParams* params, const PixelBufferDesc* source,
                          uint8_t* destination, int32_t capacity, int32_t* frameSize, uint8_t* allOpaque);

// Stops the workers and frees the handle; *handle becomes null. Null is accepted.
void ProResEncoderDestroy(ProResEncoderHandle** handle);

// The destination size a frame needs (*maximum) and the size the rate control aims at (*target, without
// the alpha allowance). Either pointer may be null.
void ProResMaxFrameSize(uint32_t type, uint8_t alphaFlag, int32_t width, int32_t height, int64_t* maximum,
                        int64_t* target);

// The frame-size rule behind both: a base by pixel count, scaled by type and by whether the source is
// 4:4:4 (a 4:4:4 type and a pixel FOURCC other than "2vuy", "v210", "v216", "yuvs"; 0 counts as 4:4:4),
// rounded down to a multiple of 4096.
int64_t MaxFrameSizeForType(uint32_t type, int64_t pixels, uint32_t sourceFourcc);

// The start quantiser index (1..224) and quantisation matrix set (0..4) of a codec type.
struct CodingDefaults {
  int32_t startQuantIndex;
  int32_t matrixSet;
};
CodingDefaults TypeCodingDefaults(uint32_t type);

}  // namespace mv::prores
