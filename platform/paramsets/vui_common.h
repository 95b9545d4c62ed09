// Syntax the H.264 and HEVC VUIs share (ITU-T H.264 E.1.1 and H.265 E.2.1 begin alike): aspect ratio,
// overscan, video signal type with the colour description, chroma sample location.
#pragma once
#include <cstdint>

#include "platform/paramsets/bitstream.h"

namespace mvps {

// Parses and emits the run of optional fields that opens a VUI, with one struct serving both
// directions. ReadVuiLeadingFields fills it from a BitReader and WriteVuiLeadingFields sends it to
// a BitWriter in the same order and widths, so the two must change together. Each presence flag
// gates the fields behind it. The reader leaves gated fields untouched when their flag is 0, so
// the defaults (5 and 2, the "unspecified" codes) survive only in a freshly made struct.
struct VuiLeadingFields {
  bool aspectRatioInfoPresent = false;
  uint8_t aspectRatioIdc = 0;
  uint16_t sarWidth = 0, sarHeight = 0;
  bool overscanInfoPresent = false, overscanAppropriate = false;
  bool videoSignalTypePresent = false;
  uint8_t videoFormat = 5;
  bool videoFullRange = false, colourDescriptionPresent = false;
  uint8_t colourPrimaries = 2, transferCharacteristics = 2, matrixCoefficients = 2;
  int64_t colourBit = -1;  // where the reader found colour_primaries (not syntax; -1 when absent)
  bool chromaLocInfoPresent = false;
  uint32_t chromaSampleLocTop = 0, chromaSampleLocBottom = 0;
};

inline void ReadVuiLeadingFields(BitReader& r, VuiLeadingFields* v) {
  v->aspectRatioInfoPresent = r.Flag();
  if (v->aspectRatioInfoPresent) {
    v->aspectRatioIdc = uint8_t(r.Bits(8));
    // 255 is Extended_SAR: only this code is followed by an explicit 16-bit width and height.
    if (v->aspectRatioIdc == 255) {
      v->sarWidth = uint16_t(r.Bits(16));
      v->sarHeight = uint16_t(r.Bits(16));
    }
  }
  v->overscanInfoPresent = r.Flag();
  if (v->overscanInfoPresent) v->overscanAppropriate = r.Flag();
  v->videoSignalTypePresent = r.Flag();
  if (v->videoSignalTypePresent) {
    v->videoFormat = uint8_t(r.Bits(3));
    v->videoFullRange = r.Flag();
    v->colourDescriptionPresent = r.Flag();
    if (v->colourDescriptionPresent) {
      // Has to be taken before the next read moves the position on. The writer does not use it.
      v->colourBit = int64_t(r.Position());
      v->colourPrimaries = uint8_t(r.Bits(8));
      v->transferCharacteristics = uint8_t(r.Bits(8));
      v->matrixCoefficients = uint8_t(r.Bits(8));
    }
  }
  v->chromaLocInfoPresent = r.Flag();
  if (v->chromaLocInfoPresent) {
    v->chromaSampleLocTop = r.UeMax(5);
    v->chromaSampleLocBottom = r.UeMax(5);
  }
}

// Checks no ranges itself: the caller keeps videoFormat within 3 bits and both chroma locations in
// 0..5, the bound the reader passes. Fields behind a false flag are dropped, whatever they hold.
inline void WriteVuiLeadingFields(BitWriter& w, const VuiLeadingFields& v) {
  w.Bit(v.aspectRatioInfoPresent);
  if (v.aspectRatioInfoPresent) {
    w.Bits(v.aspectRatioIdc, 8);
    if (v.aspectRatioIdc == 255) {
      w.Bits(v.sarWidth, 16);
      w.Bits(v.sarHeight, 16);
    }
  }
  w.Bit(v.overscanInfoPresent);
  if (v.overscanInfoPresent) w.Bit(v.overscanAppropriate);
  w.Bit(v.videoSignalTypePresent);
  if (v.videoSignalTypePresent) {
    w.Bits(v.videoFormat, 3);
    w.Bit(v.videoFullRange);
    w.Bit(v.colourDescriptionPresent);
    if (v.colourDescriptionPresent) {
      w.Bits(v.colourPrimaries, 8);
      w.Bits(v.transferCharacteristics, 8);
      w.Bits(v.matrixCoefficients, 8);
    }
  }
  w.Bit(v.chromaLocInfoPresent);
  if (v.chromaLocInfoPresent) {
    w.Ue(v.chromaSampleLocTop);
    w.Ue(v.chromaSampleLocBottom);
  }
}

}  // namespace mvps
