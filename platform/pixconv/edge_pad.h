// Edge padding of a plane: an encoder codes whole blocks, so the samples beyond a picture's last column
// and row repeat that column and row (the padding a decoder crops away again).
#pragma once
#include <cstddef>
#include <cstdint>

// Grows the w x h samples (of `bytes` bytes each) at the top left of a pw x ph area of rows `stride`
// bytes apart to the whole area: each of the h rows repeats its last sample to pw, and the rows from h
// to ph repeat row h - 1. A w or h beyond the area counts as the area's. Returns 0, or -1 for arguments
// it cannot work with (no plane, an empty picture, a sample of no bytes, rows closer than pw samples).
int PixconvRepeatEdges(uint8_t* plane, ptrdiff_t stride, int w, int h, int pw, int ph, int bytes);
