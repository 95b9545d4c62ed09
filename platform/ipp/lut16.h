// The 16-bit lookup of the IPP layer: every sample of a plane replaced by its entry in a table of 65536
// signed values, saturated to 0..65535.
#pragma once
#include <cstdint>

// Applies `values` (65536 entries, one per sample value) to a width x rows plane of 16-bit samples. Pitches
// are in bytes. Source and destination may be the same plane. Every sample takes its entry, 65535 included
// (IPP's level rule would leave the top sample unchanged; the callers want a full table lookup).
void mvLut16uC1R(const uint16_t* source, uint32_t source_pitch, uint16_t* destination, uint32_t destination_pitch,
                 uint32_t width, uint32_t rows, const int32_t* values);
