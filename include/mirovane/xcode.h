/* The transcoder: frames of one video format turned straight into frames of another.
 *
 * xcodeCheck tells whether a pair of QLXVIDEO records can be transcoded; xcodeOpen / xcodeOpenFlags open a
 * context for an accepted pair, whose options, colour space, private data and metadata the setters below
 * keep (before the first conversion) or forward to the context's first codec; xcodeClose releases it.
 *
 * Record fields the transcoder reads beyond the bitmap header: the row bytes (line_pitch, byte 1396), the
 * codec-type code (the 32-bit word at byte 1072) and the two MPEG stream words compared for MPEG pairs
 * (bytes 1076 and 1408). */
#ifndef MIROVANE_XCODE_H
#define MIROVANE_XCODE_H

#include <stdint.h>

#include "mirovane/mirovane.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XcodeContext XCODE;

/* Byte offsets of the record words named above. */
#define MV_XCODE_CODEC_TYPE_OFFSET 1072
#define MV_XCODE_MPEG_WORD0_OFFSET 1076
#define MV_XCODE_MPEG_WORD1_OFFSET 1408

/* Top bit of the transcoder's own option numbers (xcodeSetCodecOption). */
#define MV_XCODE_OPTION 0x80000000u

/* 1 when the pair can be transcoded, else 0. *rewrap (may be null) is set to 1 when the compressed frames
 * can be re-wrapped without decoding, else 0. May set the row bytes and bit count of either record and, for
 * the DNxHD family, replace the destination FOURCC by the source's. Null records give 0. */
MV_EXPORT uint32_t xcodeCheck(QLXVIDEO* source, QLXVIDEO* destination, uint32_t* rewrap);

/* A context for an accepted pair, or null (refused pair, null record, no memory). */
MV_EXPORT XCODE* xcodeOpen(QLXVIDEO* source, QLXVIDEO* destination);
MV_EXPORT XCODE* xcodeOpenFlags(QLXVIDEO* source, QLXVIDEO* destination, uint32_t flags);
/* One transcode step: *source (a frame of the source format) becomes *destination (a frame of the
 * destination format; its data length is set to the bytes written). Both may point at one frame (in place:
 * its buffer must hold the result). The codecs the pair needs are made on the first call and kept until
 * xcodeClose. Returns 0, 0xFFFFFFFF on a failure of the step (no codec, short buffers, a failed resize), or
 * the result of the codec conversion that failed. */
MV_EXPORT uint32_t xcodeConvert(XCODE* context, DFRAME** source, DFRAME** destination);
/* Frees the context, its codecs and frames. Null is allowed. Returns 0. */
MV_EXPORT uint32_t xcodeClose(XCODE* context);

/* The setters forward to the context's first codec once it exists and return its result; before that
 * (and for a null context) they return 0 and keep what they are given for the codecs to come:
 * - xcodeSetCodecOption: items 6 and 7 go into both records, 8, 21, 33 and 34 into the destination record,
 *   other items are ignored; MV_XCODE_OPTION | n are the transcoder's own options (4117, 4118, 4121, 4134,
 *   4135, 4136, 4139), stored in the context;
 * - xcodeSetCodecColorSpace, xcodeSetPrivateData (a copy, at most 65536 bytes) and xcodesetHevcAvcc (copies
 *   of both records) are applied to the first codec when it is made.
 * xcodeSetMetaData always stores the item in the context's information list, then forwards it. */
MV_EXPORT uint32_t xcodeSetCodecOption(XCODE* context, int32_t item, uint32_t value);
/* GetItem(item, *value) of the first codec; the result is returned and, when value is not null and size is
 * at least 8, stored in *value. 0 without a codec. */
MV_EXPORT uint64_t xcodeGetCodecOption(XCODE* context, uint32_t item, int64_t* value, uint32_t size);
MV_EXPORT uint32_t xcodeSetCodecColorSpace(XCODE* context, uint32_t fourcc);
MV_EXPORT uint32_t xcodeSetPrivateData(XCODE* context, void* data, uint32_t* size);
/* The encoder's private data when the context has one, else the first codec's; 0 without a codec. */
MV_EXPORT uint32_t xcodeGetPrivateData(XCODE* context, void* data, uint32_t* size);
MV_EXPORT uint32_t xcodeSetMetaData(XCODE* context, uint32_t key, const void* data, uint32_t size);
MV_EXPORT uint32_t xcodesetHevcAvcc(XCODE* context, QLXVIDEO* source, QLXVIDEO* destination);

#ifdef __cplusplus
}
#endif

#endif
