// The JPEG XS library layer: the entry points the JPEG XS codec calls (encoder and decoder, their set-up,
// the stream probe, images, the pixel converter), over the records the codec hands them.
//
// The coding itself is done by an engine (jpegxs_engine.h). This build ships none: creating an encoder,
// decoder or converter gives null, set-up, probe and preparation give false, and the codec reports that
// JPEG XS coding is not available. Images (allocation and release) are the layer's own and work without
// an engine. Every entry point is safe to call with null handles.
#pragma once
#include <cstddef>
#include <cstdint>

// The image record (96 bytes, little-endian).
struct KqJxsImage {
  int32_t components;       // 0: 3 or 4
  int32_t width;            // 4
  int32_t height;           // 8
  int32_t sx[4];            // 12: horizontal sub-sampling factor of each component
  int32_t sy[4];            // 28: vertical sub-sampling factor
  int32_t depth;            // 44: bits of the samples (8, 10 or 12)
  int32_t* planes[4];       // 48: each component's plane, filled by kqJpegXs_AllocateImage
  int32_t plane_stride;     // 80: bytes between plane lines (the layer's; the codec leaves it alone)
  uint8_t layer_words[12];  // 84: the layer's
};
static_assert(sizeof(KqJxsImage) == 96, "the image record is 96 bytes");

// The configuration record (176 bytes): bytes per frame, the word the codec clears before creating an
// encoder or decoder, the profile code; the rest is the engine's.
struct KqJxsConfig {
  uint64_t bytes_per_frame;  // 0
  uint32_t word_8;           // 8
  int32_t cleared;           // 12: cleared to 0 before each create
  uint32_t word_16;          // 16
  int32_t profile;           // 20: 0x3540 for the Main 4:2:2 10-bit profile
  uint8_t engine[152];       // 24
};
static_assert(sizeof(KqJxsConfig) == 176, "the configuration record is 176 bytes");

typedef void* KqJxsHandle;

// Results of kqJpegXs_EncodeFrame and kqJpegXs_DecodeFrame.
constexpr uint32_t kJxsOk = 0;
constexpr uint32_t kJxsNoPicture = 1;         // the decoder holds no picture yet
constexpr uint32_t kJxsBusy = 0xFFFFFFFEu;    // call again
constexpr uint32_t kJxsError = 2;             // the first failure code; any value from 2 up is one

KqJxsHandle kqJpegXs_CreateEncoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode);
void kqJpegXs_DestoryEncoder(KqJxsHandle encoder);
KqJxsHandle kqJpegXs_CreateDecoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode);
void kqJpegXs_DestoryDecoder(KqJxsHandle decoder);
// Fills the rest of the configuration for the image; `levels` is the engine's (the codec passes 65535).
bool kqJpegXs_SetupConfig(KqJxsConfig* config, uint32_t levels, KqJxsImage* image);
// Reads a stream's header into both records (size, depth, components, sub-sampling).
bool kqJpegXs_ProbeCompressedData(const uint8_t* data, size_t length, KqJxsConfig* config, KqJxsImage* image);
// Planes for the record's size and components (each of the full width and height, whatever its factors;
// plane_stride set); flags must be 0. False leaves the planes null.
bool kqJpegXs_AllocateImage(KqJxsImage* image, uint32_t flags);
bool kqJpegXs_PrepareImage(KqJxsConfig* config, KqJxsImage* image);
// Frees the planes (the record is the caller's).
void kqJpegXs_FreeImage(KqJxsImage* image);
// Codes the image into *output (capacity bytes); *length receives the bytes written. Up to 1 is success.
uint32_t kqJpegXs_EncodeFrame(KqJxsHandle encoder, KqJxsImage* image, uint8_t** output, size_t capacity,
                              size_t* length);
// Decodes `length` bytes (none to drain) into **image; the engine may hand back another image in *image.
uint32_t kqJpegXs_DecodeFrame(KqJxsHandle decoder, const uint8_t* data, size_t length, KqJxsImage** image);

// The converter: decoded images to host pixels. Process returns the bytes written (0 on failure).
KqJxsHandle kq_convert_open(int kind);
uint32_t kq_convert_process(KqJxsHandle converter, int reserved, uint32_t colour_space, KqJxsImage* image,
                            int reserved2, uint8_t* destination, int r3, int r4, int r5, int r6, int depth);
void kq_convert_close(KqJxsHandle converter);

// Planes the layer has allocated and not yet freed (tests count leaks and releases with it).
int64_t kqJpegXsLiveImages();
