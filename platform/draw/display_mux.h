// Composition of the two views of a stereo frame into one displayable 32-bit frame (B, G, R, A pixels).
#pragma once
#include <cstdint>

// The 3D display modes.
enum : uint32_t {
  kMuxLeftOnly = 0,    // the left view alone
  kMuxSideBySide = 1,  // left view in the left half, right view in the right half, each squeezed to half width
  kMuxGrid = 2,        // checkerboard of cells (grid_a x grid_b pixels) alternating left and right
  kMuxMix = 3,         // the two views blended: right view weighted mix / 65536
  kMuxWipe = 4,        // left view up to the wipe line, right view after it
  kMuxAnaglyph = 5,    // red from the left view, green and blue from the right (red-cyan glasses)
  kMuxOverUnder = 6,   // left view in the top half, right view in the bottom half, each squeezed to half height
};

// Composes w x h pixels of the left and right views (rows of w x 4 bytes) into dst (rows of row_bytes).
//   config     bit 1 set: the eyes exchanged (0 and 1 show the views as stored)
//   wipe       kMuxWipe: 0 a vertical wipe line at x = split_x, 1 a horizontal line at y = split_y
//   mix        kMuxMix: the right view's weight out of 65536 (32768 = an even blend)
//   threshold  not read by these modes (kept for the caller's settings)
//   split_x, split_y  the wipe line's position in pixels (clamped to the picture)
//   mode       one of the modes above; any other value shows the left view
//   grid_a, grid_b    kMuxGrid: cell width and height in pixels (0 counts as 1)
// Each size is the bytes its buffer holds; a view smaller than w x h x 4 bytes or a destination smaller
// than its h rows returns -1 and writes nothing. Returns 0 otherwise.
int KQDraw_DisplayMuxRGBA(const uint8_t* left, uint32_t left_size, const uint8_t* right, uint32_t right_size,
                          uint8_t* dst, uint32_t dst_size, uint32_t config, uint32_t wipe, uint32_t mix,
                          uint32_t threshold, uint32_t split_x, uint32_t split_y, uint32_t mode, uint32_t grid_a,
                          uint32_t grid_b, int w, int h, int row_bytes);
