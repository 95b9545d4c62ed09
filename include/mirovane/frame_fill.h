/* Frame fills: a buffer filled with the black of one pixel format, or with one colour. Each returns 0. */
#ifndef MIROVANE_FRAME_FILL_H
#define MIROVANE_FRAME_FILL_H

#include <stdint.h>

#include "mirovane/mirovane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque black B, G, R, A pixels (bytes 00 00 00 FF) over `bytes` bytes (a partial last pixel gets the
 * pattern's first bytes). */
MV_EXPORT uint32_t kqBlackBGRA(void* buffer, uint32_t bytes);
/* 8-bit 4:2:2 black in 'UYVY' order (bytes 80 10 80 10) over `bytes` bytes. */
MV_EXPORT uint32_t kqBlackYCbCr8(void* buffer, uint32_t bytes);
/* 'v210' black: bytes / 4 whole little-endian words, 0x20010200 at even and 0x04080040 at odd word
 * indexes; a count under 4 writes nothing. */
MV_EXPORT uint32_t kqBlackYCbCr10(void* buffer, uint32_t bytes);
/* The 32-bit fill word repeated over `bytes` bytes; the 10-bit black word 0x20010200 fills as
 * kqBlackYCbCr10 does. */
MV_EXPORT uint32_t kqBlack(void* buffer, uint32_t fill, uint32_t bytes);
/* bytes / row_bytes whole rows of row_bytes bytes, each filled with one colour (components 0.0 to 1.0,
 * clamped) in the format's packing: 'v210' (and the formats best decoded to it) as six-pixel v210 groups
 * of the BT.709 studio-range colour, 8-bit 4:2:2 of the UYVY order ('UYVY', '2vuy', and the formats best
 * decoded to it) as Cb Y Cr Y bytes, anything else as B, G, R, A bytes. Codes are rounded to nearest.
 * row_bytes 0 writes nothing. */
MV_EXPORT uint32_t kqColourFrame(void* buffer, uint32_t bytes, uint32_t row_bytes, uint32_t fourcc, float red,
                                 float green, float blue, float alpha);

#ifdef __cplusplus
}
#endif

#endif
