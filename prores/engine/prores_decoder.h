// The ProRes-format decoder: one "icpf" frame into a host pixel buffer, at full size or reduced by
// powers of two, on the decoder's own worker pool. The codec class is its caller.
#pragma once
#include <cstdint>

#include "prores/engine/worker_pool.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// Status codes of ProResDecodeFrame (a non-negative result is the frame's size).
enum ProResDecodeStatus : int32_t {
  kProResNoOutputPacker = -1,       // the destination format cannot be written for this frame and size
  kProResBadFrame = -2,             // the frame data is not a readable frame
  kProResBadMode = -3,              // the decode mode does not suit the frame
  kProResDestinationTooSmall = -4,  // width, height or row bytes of the destination are too small
  kProResBadArgument = -50,        // no decoder, frame or destination, or a row distance beyond 2^30
};

// What a decoded frame met on the way. Slices that cannot be read are decoded as flat mid-grey (and
// opaque) and counted here, so a host can tell a damaged frame from a clean one.
struct ProResDecodeReport {
  uint32_t slices = 0;         // slices in the frame's pictures
  uint32_t damagedSlices = 0;  // slices whose header or coefficient data was not valid
};

struct ProResDecoder;
// A heap cell holding the decoder, as callers keep it.
struct ProResDecoderHandle {
  ProResDecoder* decoder = nullptr;
};

// threadCount below 1: one worker per processor this process may use; at most 64. The hook, if given,
// runs once on every worker thread when it starts. Throws std::bad_alloc when the pool cannot be made.
ProResDecoderHandle* ProResDecoderCreate(int32_t threadCount, const ThreadStartHook* hook);

// sizeCode 0: full size; 1: half height; 2: half width and height; anything else: full size. A non-zero
// skipAlpha leaves the alpha plane undecoded. Returns the frame size or a ProResDecodeStatus. Frames on
// one decoder are decoded one at a time (calls from several threads wait for each other).
int32_t ProResDecodeFrame(ProResDecoderHandle* handle, const uint8_t* frame, int32_t frameSize,
                          const PixelBufferDesc* dst, int32_t sizeCode, uint8_t skipAlpha,
                          ProResDecodeReport* report = nullptr);

// The decode modes behind the size codes, for callers that need the others: 1 full size; 2 half height;
// 3, 4, 5 the top, bottom or first field of an interlaced frame; 6 half size; 7 half size from a quarter
// of the coefficients; 8 half width, quarter height; 9 quarter size; 10 quarter width, eighth height;
// 11 eighth size.
int32_t ProResDecodeFrameInMode(ProResDecoderHandle* handle, const uint8_t* frame, int32_t frameSize,
                                const PixelBufferDesc* dst, int32_t mode, uint8_t skipAlpha,
                                ProResDecodeReport* report = nullptr);

// Stops the pool and frees the decoder and the handle; *handle becomes null. Null is accepted.
void ProResDecoderDestroy(ProResDecoderHandle** handle);

// Bytes of one line of `fourcc` at `width` pixels, rounded up to a multiple of 16: "v210" packs 48
// pixels in 128 bytes; other formats take their bytes per pixel times the width rounded up to 16 and
// divided by the scale (scaleCode 2 halves, 0 and 1 do not). 0 for formats the decoder does not know.
int32_t LineBytesForFourcc(int32_t width, uint32_t fourcc, int32_t scaleCode);

}  // namespace mv::prores
