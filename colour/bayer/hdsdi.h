// HD-SDI carried Bayer frames and the other repackers of the Bayer codec, the encode-direction routines,
// the 8-bit preview and the V-Log curves.
//
// Dual-link HD-SDI raw: two 1920 x 1080 v210 pictures (rows of 5120 bytes); each 10-bit value carries 9
// bits of payload (its low 9 bits), four values three 12-bit samples (9 + 3, 6 + 6, 3 + 9 bits, most
// significant first), so a link row of 1280 words carries 2880 samples. Link A's line y is mosaic row 2y,
// link B's row 2y + 1: 1080 lines give 2880 x 2160 photosites, 810 lines 2880 x 1620.
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

class CBayerCodec;

constexpr uint32_t kHdsdiMosaicWidth = 2880;
constexpr uint32_t kHdsdiLinkPicture = 5529600;  // one 1920 x 1080 v210 picture
constexpr uint32_t kHdsdiLinkRow = 5120;

// Lines of a dual-link frame: 810 when the source flags' bits 4 to 7 hold 7, else 1080.
uint32_t HdsdiLines(const DFRAME* source);
// Byte offsets of the two link pictures in a source of the given data length.
void HdsdiLinkOffsets(uint32_t data_length, uint32_t* first, uint32_t* second);

// The mosaic packed in Bayer12In16Unshifted's layout (the ARRI file image): 9,331,200 or 6,998,400 bytes;
// with source flags bit 20 the source's 4096-byte header block comes first and destination flags bit 21
// is set. 0, or 0xFFFFFFFF when the source or the destination is too small (nothing written).
int HdsdiToBayer12Packed(const DFRAME* source, DFRAME* destination);
// The mosaic as 16-bit words (12-bit values), width x |height| x 2 bytes of the codec's geometry.
int HdsdiToBayer16(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// The mosaic developed by the single-pass interpolation (GBRG), 12 to 16 bits, to 8-bit B, G, R, A.
int HdsdiToRGBA32(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// 10-bit HD-SDI: one v210 line carries two mosaic rows (codes in the order v1, v0, v3, v2, v5, v4 of each
// pair of words), each code through the 4096-entry curve; 16-bit rows (<< 4; little-endian for the
// lower-case names and 'TLva', else big-endian) or 12-bit pairs in 3 bytes by the codec's depth.
int BayerUnpackWH10(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// 12-bit HD-SDI: the low 9 bits of the 10-bit fields of 1080 lines of 5504 bytes, eight 9-bit values to six
// 12-bit samples; 16-bit samples (0x600000 bytes) or 12-bit pairs (0x480000 bytes) by the codec's depth.
int BayerRepackWH12(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// The first half of the source.
int IOI10ToBayer(const DFRAME* source, DFRAME* destination);
// 8-bit mosaic (width x height bytes) to 8-bit B, G, R, A through the single-pass interpolation, logging
// the times of its three steps.
int BayerPreview8(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// Encode direction: 8-bit B, G, R, A rows to 12-bit samples of the pattern (BayerBE12In16's layout).
int BayerToRgb24Packed(CBayerCodec* codec, const DFRAME* source, DFRAME* destination);
// Encode direction: a black frame of `bytes` (fails when the destination buffer is smaller).
int BayerZeroFrame(DFRAME* destination, uint64_t bytes);

double VLogToLinear(double v);
double LinearToVLog(double x);
