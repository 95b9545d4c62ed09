/* DV frames: rebuilding whole DIF sequences around a stream that holds only video DIF blocks. */
#ifndef MIROVANE_DV_H
#define MIROVANE_DV_H

#include <stdint.h>

#include "mirovane/mirovane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rebuilds the frame of `fourcc` ('dvh5', 'dvh6', 'dvhp', 'dvhq', 'dv5n', 'dv5p', 'dvc ', 'dvcp', read
 * most significant byte first) into `destination`, which must hold channels x sequences x 12000 bytes
 * (576000 for 'dvh5'). Each DIF sequence of the source is its video blocks, optionally preceded by its
 * 480-byte header section and with audio blocks between them; a DV100 sequence without a header section
 * gets a standard one, an SD source must bring its own. The first argument is not used. Returns the bytes
 * written, or 0 (nothing written) for an unknown FOURCC or an SD source without header sections. */
MV_EXPORT uint32_t kqDvHdInsertDIFBlocks(void* reserved, uint8_t* destination, const uint8_t* source,
                                         uint32_t fourcc);

#ifdef __cplusplus
}
#endif

#endif
