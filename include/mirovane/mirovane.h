/* Mirovane: the public C interface of libmirovane.so. Usable from C and C++.
 *
 * A host opens a codec by FOURCC and direction with kqcodecOpen, sets it up through items, flags, colour
 * space, private data and metadata, converts frames with codecConvert, and closes it with kqcodecClose.
 * Functions return 0 for success and 0xFFFFFFFF (or a null pointer) for failure unless they say otherwise. */
#ifndef MIROVANE_MIROVANE_H
#define MIROVANE_MIROVANE_H

#include <stdint.h>

#include "mirovane/frame.h"

#define MIROVANE_VERSION_MAJOR 0
#define MIROVANE_VERSION_MINOR 1
#define MIROVANE_VERSION_PATCH 0
#define MIROVANE_VERSION_STRING "0.1.0"

#if defined(MIROVANE_BUILDING_LIBRARY)
#define MV_EXPORT __attribute__((visibility("default")))
#else
#define MV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MV_OK 0u
#define MV_FAIL 0xFFFFFFFFu

/* Buffers that codecInfo and instCodec fill must hold at least this many bytes (terminator included). */
#define MV_CODEC_NAME_MAX 64
#define MV_CODEC_DESCRIPTION_MAX 256

/* Factory flags: set for a compressor, clear for a decompressor. */
#define MV_CODEC_COMPRESS 0x1000u
/* Factory selectors; kqcodecOpen retries once with the other of these two. */
#define MV_SELECT_ANY 0x7FFFFFFFu
#define MV_SELECT_ALTERNATE 3u

/* Item numbers of codecSetItem / codecGetItem. */
#define MV_ITEM_RATE_DENOMINATOR 0
#define MV_ITEM_RATE_NUMERATOR 1
#define MV_ITEM_HEIGHT 2
#define MV_ITEM_WIDTH 3
#define MV_ITEM_BIT_DEPTH 4
#define MV_ITEM_FIELD_ORDER 5
#define MV_ITEM_QUALITY 6
#define MV_ITEM_BIT_RATE_KBPS 7
#define MV_ITEM_GOP_LENGTH 8
#define MV_ITEM_AUDIO_RATE 10
#define MV_ITEM_AUDIO_BITS 11
#define MV_ITEM_THREADS 18
#define MV_ITEM_IP_DISTANCE 21
#define MV_ITEM_PRESET 33
#define MV_ITEM_PROFILE_LEVEL 34
#define MV_ITEM_FILE_TYPE 37
#define MV_ITEM_SCENE_DETECTION 38
#define MV_ITEM_DIRECTION 39

/* A codec object; the handle a host holds. */
struct CCodec;
typedef struct CCodec MvCodec;

/* Opening and closing. direction: 1 compress, 0 decompress. The selector picks among implementations
 * (MV_SELECT_ANY or MV_SELECT_ALTERNATE); when the first object refuses to open, the other selector is
 * tried once. Returns null when no codec serves the request. */
MV_EXPORT MvCodec* kqcodecOpen(uint8_t direction, uint32_t fourcc, uint32_t flags, uint32_t selector);
MV_EXPORT uint32_t kqcodecClose(MvCodec* codec);

/* The factory. Without `out` it lists: for an index inside the registered entries it fills name and
 * description (buffers of MV_CODEC_NAME_MAX and MV_CODEC_DESCRIPTION_MAX bytes, or null) and the two
 * capability words, and returns the entry's FOURCC; past the end it returns 0xFFFFFFFF. With `out` it
 * creates the codec for `fourcc` and `flags` and returns 0, or non-zero when no codec serves the request. */
MV_EXPORT uint32_t instCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, MvCodec** out, uint32_t fourcc, uint32_t flags);
MV_EXPORT uint32_t codecInfo(uint32_t mode, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2);

/* Forwarders to the codec's operations; a null codec returns the value noted without calling anything. */
MV_EXPORT uint32_t codecSetFlags(MvCodec* codec, uint32_t flags);                 /* null: 0xFFFFFFFF */
MV_EXPORT uint32_t codecGetFlags(MvCodec* codec);                                 /* null: 0xFFFFFFFF */
MV_EXPORT uint32_t codecSetItem(MvCodec* codec, uint32_t item, int64_t value);    /* null: 0xFFFFFFFF */
MV_EXPORT uint64_t codecGetItem(MvCodec* codec, uint32_t item, int64_t value);    /* null: all ones */
/* Host code 0x50504159 ('PPAY') of the H.264 / HEVC decoder: the destination receives the decoded picture's
 * three plane pointers and line sizes (six 64-bit words) instead of pixels; they stay valid only until the
 * codec's next conversion or its close. */
MV_EXPORT uint32_t codecSetColorSpace(MvCodec* codec, uint32_t fourcc);           /* null: 0 */
MV_EXPORT uint32_t codecGetColorSpace(MvCodec* codec);                            /* null: 0 */
MV_EXPORT int32_t codecCanCompressColorSpace(MvCodec* codec, uint32_t fourcc);    /* null: 0 (false) */
MV_EXPORT int32_t codecCanDecompressColorSpace(MvCodec* codec, uint32_t fourcc);  /* null: 0 (false) */
MV_EXPORT uint32_t codecDoModalSettings(MvCodec* codec);                          /* null: 0xFFFFFFFF */
/* Private data is normally a QLXVIDEO record; *size is the record's size in and out. */
MV_EXPORT uint32_t codecGetPrivateData(MvCodec* codec, void* data, uint32_t* size); /* null: 0xFFFFFFFF */
MV_EXPORT uint32_t codecSetPrivateData(MvCodec* codec, void* data, uint32_t* size); /* null: 0xFFFFFFFF */
/* Metadata items by key: Get copies at most `size` bytes of the item into `data`. */
MV_EXPORT uint32_t codecGetMetaData(MvCodec* codec, void* data, uint32_t key, uint32_t size); /* null: 0xFFFFFFFF */
MV_EXPORT uint32_t codecSetMetaData(MvCodec* codec, uint32_t key, const void* data, uint32_t size); /* null: 0xFFFFFFFF */
/* Converts one frame. On failure the destination's data length is 0. */
MV_EXPORT uint32_t codecConvert(MvCodec* codec, DFRAME* source, DFRAME* destination); /* null: 0xFFFFFFFF */
/* Sets an H.264 or HEVC codec's decoder configuration from two format records. */
MV_EXPORT uint32_t codecsetHevcAvcc(MvCodec* codec, QLXVIDEO* source, QLXVIDEO* destination); /* null: 0xFFFFFFFF */
MV_EXPORT uint32_t setHevcAvcc(MvCodec* codec, QLXVIDEO* source, QLXVIDEO* destination);

/* Display names. None returns null. */
MV_EXPORT const char* kqc_CodecTypeString(uint32_t fourcc);
MV_EXPORT const char* kqc_FileTypeString(uint32_t file_type);
MV_EXPORT const char* kqc_AudioTypeString(uint16_t format_tag, uint32_t fourcc);

/* FOURCC classification. fccGetKwFlagsVideo returns MV_KW_* bits; the vidIsOur* functions return non-zero
 * when the FOURCC is a host pixel format of that kind that the library's codecs produce and accept. */
#define MV_KW_VIDEO 0x1u
#define MV_KW_COMPRESSED 0x2u
#define MV_KW_UNCOMPRESSED 0x4u
#define MV_KW_RGB 0x8u
#define MV_KW_YCBCR 0x10u
#define MV_KW_DEEP 0x20u /* more than 8 bits a component */
MV_EXPORT uint32_t fccGetKwFlagsVideo(uint32_t fourcc);
MV_EXPORT int32_t vidIsOurRGB(uint32_t fourcc);
MV_EXPORT int32_t vidIsOurYCbCr(uint32_t fourcc);
/* Black lines that the record's FOURCC adds at its frame height (Avid layouts); 0 for other formats. */
MV_EXPORT uint32_t GetBlackLineCount(const QLXVIDEO* format);

/* The threaded conversion service: one picture conversion split over worker threads. */
typedef struct MvThreadedConverter MvThreadedConverter;
MV_EXPORT MvThreadedConverter* ThreadedCodecOpen(void);
/* planes: three plane pointers, then their three line sizes, as six 64-bit words; `direction` is 1.
 * 'Arby' (0x79627241) is the exception: `planes` points at the one source image, whose rows are
 * luma_stride bytes apart; direction 1 unpacks 'Arby' rows into v210, 0 packs v210 rows into 'Arby';
 * bit 0 of `order` selects the packing (the record flag bit 8 of the stored format). Returns the bytes
 * written (0 when the handle is null or the code is not served). */
MV_EXPORT uint32_t ThreadedCodecConvert(MvThreadedConverter* converter, uint32_t code, uint32_t direction,
                                        uint8_t* destination, int32_t destination_stride, const uint64_t* planes,
                                        int32_t luma_stride, uint32_t width, uint32_t height, uint32_t matrix,
                                        uint32_t order, uint32_t bits);
MV_EXPORT uint32_t ThreadedCodecClose(MvThreadedConverter* converter);

/* OpenCL support: one context and command queue per process, shared by the codecs that use them.
 * kqOpenCLInit returns non-zero when OpenCL is usable; each successful kqOpenCLInit is matched by one
 * kqOpenCLQuit, and the context lives until the last user quits. Handles are OpenCL objects (cl_context,
 * cl_command_queue, cl_kernel) passed as pointers. */
MV_EXPORT int32_t kqOpenCLInit(void);
MV_EXPORT void kqOpenCLQuit(void);
MV_EXPORT void* kqOpenCLGetContext(void);
MV_EXPORT void* kqOpenCLGetCommandQueue(void);
MV_EXPORT void* kqOpenCLCreateKernel(const char* source, const char* kernel_name);
MV_EXPORT void* kqOpenCLCreateKernelFromFile(const char* path, const char* kernel_name);
MV_EXPORT void kqOpenCLReleaseKernel(void* kernel);

#ifdef __cplusplus
}
#endif

#endif
