// The IPP layer's adaptive-homogeneity demosaic, backed by LibRaw's AHD interpolation with a neutral
// development (raw colour, linear, unit gains, no black, saturation 65535), so that only the
// interpolation acts on the samples.
#pragma once
#include <cstdint>

// Mosaic (width x height 16-bit samples, rows src_pitch bytes apart) to R, G, B pixels (rows dst_pitch
// bytes apart); pattern_index as for mvCfaToRgb16u. Returns 0; -1 for bad arguments; LibRaw's error
// code (negative) when it refuses the frame; -1 below 22 x 22 photosites, which LibRaw does not finish.
int mvDemosaicAhd16u(const uint16_t* src, int src_pitch, uint16_t* dst, int dst_pitch, int width, int height,
                     uint32_t pattern_index);
