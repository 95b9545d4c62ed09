// The Bayer development pipeline: one source frame of a CBayerCodec into the destination frame, chosen by
// the source FOURCC and the codec's colour space. Unpacking goes into the codec's own padded plane (the
// host's frames are never written but for the destination); the development per pixel is
// (s - black) / (white - black) x gain (limited to 0..1), the 3x4 matrix with its offsets, the exposure
// factor, negatives to 0, the gamma exponent 1 - log10(gamma), then the tone curve and the packer.
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

class CBayerCodec;

// The codec's conversion: 0 or 0xFFFFFFFF. Sets bits 17 and 28 and clears 16 and 29 of the destination's
// flags on every exit.
uint32_t BayerConvert(CBayerCodec* codec, DFRAME* source, DFRAME* destination);
// Unpacks and develops one Bayer frame: 0, -1 (no work buffer) or 0xFFFFFFFF (refused, nothing written).
int BayerDevelopFrame(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// The ARRI decode through the platform/arri layer: 0 or -1.
int BayerDevelopArri(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);

// The bytes a pixel of a development output takes (4 for 8-bit and unknown outputs).
uint32_t BayerOutputBytes(uint32_t colour_space);

// CFA pattern index of a source (0 BGGR, 1 RGGB, 2 GBRG, 3 GRBG and all others).
uint32_t BayerPatternIndexOf(uint32_t source);
// Whether the development subtracts the black level (all but the log sources RYBP, PBYR and DBYR).
bool BayerSubtractsBlack(uint32_t source);
// The V-Log sources (CBY2, RYBP, CBYR, DBYR, PBYR, all RGGB) develop through the V-Log curve in debayer
// modes 4 and 7: black 0, the range 1024 (RYBP, PBYR) or 4096, the two V-Log levels, and the V-Log
// encoding in place of the gamma exponent.
bool BayerIsVLogSource(uint32_t source);
bool BayerDevelopsVLog(uint32_t source, uint32_t mode);
// The V-Log range and levels: the first 1 - (white - black) / range when the upper code value is set,
// the second the second level / range when set; 1 when unset.
void BayerVLogLevels(uint32_t upper, uint32_t second, uint32_t source, uint32_t white, uint32_t black, float* range,
                     float* level1, float* level2);

// The process-wide 4096-entry curve of the HD-SDI 10-bit unpacking: v for v <= 256, else v x v / 256.
const uint16_t* BayerCurve4096();
