/* Frame fills: a buffer filled with the black of one pixel format. Each returns 0. */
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

#ifdef __cplusplus
}
#endif

#endif
