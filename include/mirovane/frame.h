/* The frame record DFRAME and the video-format record QLXVIDEO, laid out byte for byte as hosts exchange
 * them. Both are packed to 4 bytes (the buffer pointer of DFRAME stands at byte 8428). */
#ifndef MIROVANE_FRAME_H
#define MIROVANE_FRAME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

/* Colour-description block of a frame header (DFRAME bytes 8284 to 8411). Codes are those of ISO/IEC
 * 23091-2; 0xFFFFFFFF means absent. */
typedef struct DFRAME_COLOUR {
  uint32_t flags;                /* 8284: which groups below are valid (MV_COLOUR_*), and flag bits 0, 24, 28 */
  uint32_t reserved0;            /* 8288 */
  uint32_t hdr_transfer;         /* 8292 */
  uint32_t matrix;               /* 8296 */
  uint32_t transfer;             /* 8300 */
  uint32_t primaries;            /* 8304 */
  double display_primaries[8];   /* 8308: red x, red y, green x, green y, blue x, blue y, white x, white y */
  uint32_t reserved1;            /* 8372 */
  double max_luminance;          /* 8376: mastering display, cd/m2 */
  double min_luminance;          /* 8384 */
  double max_cll;                /* 8392 */
  double max_fall;               /* 8400 */
  uint32_t range;                /* 8408: bit 0 full range, 0x10000000 HDR */
} DFRAME_COLOUR;

/* Validity groups of DFRAME_COLOUR.flags. */
#define MV_COLOUR_HDR_TRANSFER 0x2u
#define MV_COLOUR_MATRIX 0x4u
#define MV_COLOUR_TRANSFER 0x8u
#define MV_COLOUR_PRIMARIES 0x10u
#define MV_COLOUR_DISPLAY_RED 0x20u
#define MV_COLOUR_DISPLAY_GREEN 0x40u
#define MV_COLOUR_DISPLAY_BLUE 0x80u
#define MV_COLOUR_DISPLAY_WHITE 0x100u
#define MV_COLOUR_MAX_LUMINANCE 0x400u
#define MV_COLOUR_MIN_LUMINANCE 0x800u
#define MV_COLOUR_MAX_CLL 0x1000u
#define MV_COLOUR_MAX_FALL 0x2000u
/* Flag bits carried with the groups. */
#define MV_COLOUR_FLAG_BIT0 0x1u
#define MV_COLOUR_FLAG_BIT24 0x01000000u
#define MV_COLOUR_FLAG_HDR 0x10000000u /* bit 28 */

/* The header block of a frame: DFRAME bytes 36 to 8411 (8376 bytes). Conversions copy it from the source
 * frame to the destination frame. */
typedef struct DFRAME_HEADER {
  uint32_t frame_number;         /* 36 */
  uint32_t frame_word;           /* 40: the word after the frame number */
  uint32_t time_ms;              /* 44: time of the frame in milliseconds */
  uint32_t timecode_frame;       /* 48: time-code frame number */
  uint32_t reserved0[5];         /* 52 */
  uint32_t caption_kind;         /* 72: kind of the caption / metadata block */
  uint32_t caption_length;       /* 76: its length in bytes */
  uint8_t caption[8192];         /* 80: caption or metadata block (a 4-byte prefix, then its bytes) */
  uint64_t span;                 /* 8272: header byte 8236, a 64-bit span field */
  uint32_t reserved1;            /* 8280 */
  DFRAME_COLOUR colour;          /* 8284 */
} DFRAME_HEADER;

typedef struct DFRAME {
  uint32_t record_size;          /* 0: bytes of this record (sizeof(DFRAME)) */
  uint32_t fourcc;               /* 4: format of the data */
  int32_t width;                 /* 8 */
  int32_t height;                /* 12: negative for rows stored top-down */
  uint32_t bit_count;            /* 16: bits per pixel */
  int32_t row_bytes;             /* 20 */
  uint32_t control;              /* 24: control word; bit 23 (0x800000) keeps bottom-up rows as they are */
  uint32_t flags;                /* 28: MV_FRAME_* */
  uint32_t field_count;          /* 32: cleared before each conversion */
  DFRAME_HEADER header;          /* 36 to 8411 */
  uint32_t reserved2[3];         /* 8412 */
  uint32_t presentation_time;    /* 8424: the frame's time-code word; valid with MV_FRAME_TIME_VALID */
  uint8_t* buffer;               /* 8428 */
  uint32_t buffer_size;          /* 8436: capacity of the buffer in bytes */
  uint32_t data_length;          /* 8440: bytes of data in the buffer */
  uint32_t reserved3[2];         /* 8444 */
  uint32_t flags2;               /* 8452: MV_FRAME2_* */
  uint32_t reserved4;            /* 8456 */
  uint32_t field_flags;          /* 8460 */
  uint32_t field2_offset;        /* 8464: byte length of field 1, or the colour-matrix selector after 'mtrx' */
  uint32_t field2_type;          /* 8468 */
  int64_t reorder_delay;         /* 8472: reorder delay in frames, or display offset */
} DFRAME;

/* DFRAME.flags */
#define MV_FRAME_PICTURE_MASK 0xB0000000u
#define MV_FRAME_PICTURE_I 0x10000000u
#define MV_FRAME_PICTURE_P 0x80000000u
#define MV_FRAME_PICTURE_B 0x20000000u
#define MV_FRAME_DECODE_ONLY 0x40000000u
#define MV_FRAME_DISPLAY_OFFSET 0x02000000u
#define MV_FRAME_CONVERTED 0x00020000u     /* set by every codec after a conversion, with 0x10000000 */
#define MV_FRAME_UNCONVERTED 0x00010000u   /* cleared by every codec after a conversion, with 0x20000000 */
#define MV_FRAME_TIME_VALID 0x00004000u
#define MV_FRAME_PARAMETER_SETS 0x00002000u
#define MV_FRAME_METADATA 0x00001000u      /* caption / metadata block present */
#define MV_FRAME_NO_PREPROCESS 0x00000008u /* skip the pre-processing step of a conversion */
/* Bits every codec sets and clears in the destination's flags after a conversion. */
#define MV_FRAME_AFTER_CONVERT_SET 0x10020000u
#define MV_FRAME_AFTER_CONVERT_CLEAR 0x20010000u
/* DFRAME.flags2 */
#define MV_FRAME2_RESTART 0x2u
#define MV_FRAME2_END_OF_STREAM 0x4u
#define MV_FRAME2_SKIP 0x80u

/* The 1428-byte video-format record. It opens with a bitmap-information header. */
typedef struct QLXVIDEO {
  uint32_t header_size;          /* 0: 40 or more */
  int32_t width;                 /* 4 */
  int32_t height;                /* 8: negative for a top-down image */
  uint16_t planes;               /* 12 */
  uint16_t bit_count;            /* 14 */
  uint32_t fourcc;               /* 16: compression (0 uncompressed RGB, 3 RGB with bit masks) */
  uint32_t image_size;           /* 20 */
  int32_t x_pels_per_metre;      /* 24 */
  int32_t y_pels_per_metre;      /* 28 */
  uint32_t colours_used;         /* 32 */
  uint32_t colours_important;    /* 36 */
  uint8_t config[1024];          /* 40: colour masks (red, green, blue, alpha) of bit-field RGB, or the
                                    decoder configuration record of a compressed format */
  uint32_t reserved0;            /* 1064 */
  uint32_t fourcc2;              /* 1068: second FOURCC */
  uint32_t reserved1[2];         /* 1072 */
  uint32_t word_1080;            /* 1080 */
  uint32_t rate_denominator;     /* 1084 */
  uint32_t rate_numerator;       /* 1088 */
  uint32_t setting;              /* 1092: item 33 */
  uint32_t word_1096;            /* 1096 */
  uint32_t ip_distance;          /* 1100 */
  uint32_t max_frame_size;       /* 1104 */
  uint32_t quality;              /* 1108 */
  uint32_t data_rate;            /* 1112 */
  uint64_t word_1116;            /* 1116 */
  uint32_t picture_width;        /* 1124 */
  int32_t picture_height;        /* 1128 */
  uint32_t gop_length;           /* 1132 */
  uint32_t word_1136;            /* 1136 */
  uint8_t byte_1140;             /* 1140 */
  uint8_t reserved2[255];        /* 1141 */
  uint32_t line_pitch;           /* 1396 */
  uint32_t flags;                /* 1400: 0x300 field order (0x100 interlaced), 0x4 top field first;
                                    bits 24-27 configuration-record class */
  uint32_t file_type;            /* 1404 */
  uint8_t reserved3[20];         /* 1408 */
} QLXVIDEO;

#pragma pack(pop)

/* The byte offsets hosts rely on. */
#ifdef __cplusplus
#define MV_LAYOUT(cond, what) static_assert(cond, what)
#else
#define MV_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
MV_LAYOUT(offsetof(DFRAME, flags) == 28, "DFRAME flags at 28");
MV_LAYOUT(offsetof(DFRAME, header) == 36, "DFRAME header block at 36");
MV_LAYOUT(sizeof(DFRAME_HEADER) == 8376, "DFRAME header block is 8376 bytes");
MV_LAYOUT(offsetof(DFRAME, header.frame_number) == 36, "frame number at 36");
MV_LAYOUT(offsetof(DFRAME, header.frame_word) == 40, "word after the frame number at 40");
MV_LAYOUT(offsetof(DFRAME, header.timecode_frame) == 48, "time-code frame number at 48");
MV_LAYOUT(offsetof(DFRAME, header.caption_kind) == 72, "caption kind at 72");
MV_LAYOUT(offsetof(DFRAME, header.caption_length) == 76, "caption length at 76");
MV_LAYOUT(offsetof(DFRAME, header.caption) == 80, "caption data at 80");
MV_LAYOUT(offsetof(DFRAME, header.span) == 36 + 8236, "span field at header byte 8236");
MV_LAYOUT(offsetof(DFRAME, header.colour.flags) == 8284, "colour flags at 8284");
MV_LAYOUT(offsetof(DFRAME, header.colour.hdr_transfer) == 8292, "HDR transfer at 8292");
MV_LAYOUT(offsetof(DFRAME, header.colour.matrix) == 8296, "matrix at 8296");
MV_LAYOUT(offsetof(DFRAME, header.colour.transfer) == 8300, "transfer at 8300");
MV_LAYOUT(offsetof(DFRAME, header.colour.primaries) == 8304, "primaries at 8304");
MV_LAYOUT(offsetof(DFRAME, header.colour.display_primaries) == 8308, "display primaries at 8308");
MV_LAYOUT(offsetof(DFRAME, header.colour.max_luminance) == 8376, "max luminance at 8376");
MV_LAYOUT(offsetof(DFRAME, header.colour.min_luminance) == 8384, "min luminance at 8384");
MV_LAYOUT(offsetof(DFRAME, header.colour.max_cll) == 8392, "MaxCLL at 8392");
MV_LAYOUT(offsetof(DFRAME, header.colour.max_fall) == 8400, "MaxFALL at 8400");
MV_LAYOUT(offsetof(DFRAME, header.colour.range) == 8408, "range word at 8408");
MV_LAYOUT(offsetof(DFRAME, presentation_time) == 8424, "presentation time at 8424");
MV_LAYOUT(offsetof(DFRAME, buffer) == 8428, "buffer at 8428");
MV_LAYOUT(offsetof(DFRAME, buffer_size) == 8436, "buffer size at 8436");
MV_LAYOUT(offsetof(DFRAME, data_length) == 8440, "data length at 8440");
MV_LAYOUT(offsetof(DFRAME, flags2) == 8452, "second flags word at 8452");
MV_LAYOUT(offsetof(DFRAME, field_flags) == 8460, "field flags at 8460");
MV_LAYOUT(offsetof(DFRAME, field2_offset) == 8464, "second field offset at 8464");
MV_LAYOUT(offsetof(DFRAME, field2_type) == 8468, "field 2 picture type at 8468");
MV_LAYOUT(offsetof(DFRAME, reorder_delay) == 8472, "reorder delay at 8472");
MV_LAYOUT(sizeof(DFRAME) == 8480, "DFRAME is 8480 bytes");
MV_LAYOUT(offsetof(QLXVIDEO, width) == 4, "QLXVIDEO width at 4");
MV_LAYOUT(offsetof(QLXVIDEO, height) == 8, "QLXVIDEO height at 8");
MV_LAYOUT(offsetof(QLXVIDEO, planes) == 12, "QLXVIDEO planes at 12");
MV_LAYOUT(offsetof(QLXVIDEO, bit_count) == 14, "QLXVIDEO bit count at 14");
MV_LAYOUT(offsetof(QLXVIDEO, fourcc) == 16, "QLXVIDEO FOURCC at 16");
MV_LAYOUT(offsetof(QLXVIDEO, image_size) == 20, "QLXVIDEO image size at 20");
MV_LAYOUT(offsetof(QLXVIDEO, config) == 40, "QLXVIDEO configuration area at 40");
MV_LAYOUT(offsetof(QLXVIDEO, fourcc2) == 1068, "QLXVIDEO second FOURCC at 1068");
MV_LAYOUT(offsetof(QLXVIDEO, word_1080) == 1080, "QLXVIDEO word at 1080");
MV_LAYOUT(offsetof(QLXVIDEO, rate_denominator) == 1084, "QLXVIDEO rate denominator at 1084");
MV_LAYOUT(offsetof(QLXVIDEO, rate_numerator) == 1088, "QLXVIDEO rate numerator at 1088");
MV_LAYOUT(offsetof(QLXVIDEO, setting) == 1092, "QLXVIDEO setting word at 1092");
MV_LAYOUT(offsetof(QLXVIDEO, ip_distance) == 1100, "QLXVIDEO IP distance at 1100");
MV_LAYOUT(offsetof(QLXVIDEO, max_frame_size) == 1104, "QLXVIDEO maximum frame size at 1104");
MV_LAYOUT(offsetof(QLXVIDEO, quality) == 1108, "QLXVIDEO quality at 1108");
MV_LAYOUT(offsetof(QLXVIDEO, data_rate) == 1112, "QLXVIDEO data rate at 1112");
MV_LAYOUT(offsetof(QLXVIDEO, word_1116) == 1116, "QLXVIDEO 64-bit word at 1116");
MV_LAYOUT(offsetof(QLXVIDEO, picture_width) == 1124, "QLXVIDEO picture width at 1124");
MV_LAYOUT(offsetof(QLXVIDEO, picture_height) == 1128, "QLXVIDEO picture height at 1128");
MV_LAYOUT(offsetof(QLXVIDEO, gop_length) == 1132, "QLXVIDEO GOP length at 1132");
MV_LAYOUT(offsetof(QLXVIDEO, byte_1140) == 1140, "QLXVIDEO byte at 1140");
MV_LAYOUT(offsetof(QLXVIDEO, line_pitch) == 1396, "QLXVIDEO line pitch at 1396");
MV_LAYOUT(offsetof(QLXVIDEO, flags) == 1400, "QLXVIDEO flags at 1400");
MV_LAYOUT(offsetof(QLXVIDEO, file_type) == 1404, "QLXVIDEO file type at 1404");
MV_LAYOUT(sizeof(QLXVIDEO) == 1428, "QLXVIDEO is 1428 bytes");
#undef MV_LAYOUT

#ifdef __cplusplus
}
#endif

#endif
