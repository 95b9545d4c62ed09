/* Stored AVC-Intra parameter-set headers and their colour description. */
#ifndef MIROVANE_AVCINTRA_H
#define MIROVANE_AVCINTRA_H

#include <stdint.h>

#include "mirovane/frame.h"
#include "mirovane/mirovane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a stored AVC-Intra header (access unit delimiter, SPS and PPS, zero-padded). */
#define MV_AVCI_HEADER_SIZE 512

/* Copies the stored header of the AVC-Intra format that the FOURCC, the integer rate (frames, or fields
 * for interlaced formats, a second: 23/24, 25, 29/30, 50, 59/60), the height and the width name into
 * `header` (MV_AVCI_HEADER_SIZE bytes). Returns MV_AVCI_HEADER_SIZE, or 0 when there is no such format. */
MV_EXPORT uint32_t avciGetHeader(uint32_t fourcc, uint32_t rate, uint32_t height, uint32_t width, uint8_t* header);

/* Rewrites, in place, the colour description of the SPS in an AVC-Intra header from the colour block of a
 * frame header: primaries when flags bit 0x10 is set, transfer for 0x08, matrix for 0x04. Returns 1 when
 * it was rewritten; 0 (the header unchanged) for a null argument, a size below 16, no flagged field, no
 * SPS or no colour description in it, or a change that would need other emulation prevention. */
MV_EXPORT uint32_t avciSetHeaderColorInfo(uint8_t* header, uint32_t size, const DFRAME_HEADER* colour);
/* The same with the frame's header block; 0 for a null frame. */
MV_EXPORT uint32_t avciSetHeaderColor(uint8_t* header, uint32_t size, const DFRAME* frame);

#ifdef __cplusplus
}
#endif

#endif
