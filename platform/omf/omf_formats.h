// The numbered Motion-JPEG capture formats: per format number and video standard ("field" 0 for the
// 525-line formats, 1 for the 625-line ones) the picture geometry and the byte budget of one coded field,
// and per format a pair of quantisation tables. This is our own table: formats are numbered from 0 without
// gaps, and a number past the last one fails.
#pragma once
#include <cstdint>

struct OmfFormatData {
  const char* name;          // e.g. "AVR 12"
  int32_t width;             // coded width in pixels
  int32_t lines;             // coded lines of one field (of the frame when fields is 1)
  int32_t fields;            // 1 or 2
  int32_t picture_lines;     // lines of the whole picture in the raster (486, 576, 243, 288)
  int32_t first_line;        // first and last raster line a field covers
  int32_t last_line;
  uint32_t field_data_size;  // most bytes one coded field may take
};

// Format data of `format` for video standard `field` (0 or 1); 0 on success, 0xFFFFFFFF when there is no
// such format (out is left alone).
uint32_t kqomfiAvrGetFormatData(uint32_t format, uint32_t field, OmfFormatData* out);

// The format's luma and chroma quantisation tables (64 entries each, natural order, 1..255) into *luma and
// *chroma; `flags` is reserved (0). 0 on success, 0xFFFFFFFF for an unknown format.
uint32_t kqomfiGetAVRTables(uint32_t format, const uint16_t** luma, const uint16_t** chroma, uint32_t flags);

// Number of formats (the consecutive numbers from 0 whose format data exists).
uint32_t kqomfiFormatCount();
