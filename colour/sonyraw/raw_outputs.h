// The host formats of the RAW codecs, from a developed picture of 16-bit R, G, B, A words (eight bytes a
// pixel, rows of src_pitch bytes). Destination rows are the format's own (width x bytes a pixel, v210
// PixconvV210Pitch(width)); each routine returns the bytes written, or 0 for arguments it cannot work with.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rawout {

// Host formats (32-bit values; 0 is 8-bit B, G, R, A).
constexpr uint32_t kRG48 = 0x52473438u, kBG64 = 0x42473634u, kFl16 = 0x666C3136u, kV210 = 0x76323130u,
                   kYuv2 = 0x32767579u, kACS2 = 0x41435332u;

// Bytes of one picture of the format (0 for a size it cannot hold).
uint64_t PictureBytes(uint32_t format, uint32_t width, uint32_t height);

// 'BG64': the words as they are.
uint64_t CopyRgba64(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch);
// 'yuv2' (8-bit Cb Y0 Cr Y1) and 'v210', video range, matrix by picture size (GetMatrixBySize).
uint64_t Rgba64ToYuv2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch);
uint64_t Rgba64ToV210(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch);
// 'ACS2': 12-bit R, G, B (/ 4095) through the wide-gamut matrix of `mode` (1: the first, else the second)
// into half floats R, G, B, A (alpha 1.0).
uint64_t Rgba64ToAces(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch,
                      int mode);
// The matrices themselves, rows giving R, G, B from (R, G, B).
const double (*AcesMatrix(int mode))[3];
// 'RG48': components 2, 1, 0 of each pixel shifted right by 4, three 16-bit words a pixel.
uint64_t Rgba64ToRg48(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch);
// 'fl16': each component / 4096 as a half float, R, G, B and alpha 1.0.
uint64_t Rgba64ToFl16(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch);
// 8-bit B, G, R, A through four tables of 65536 bytes (for R, G, B, A), rows of dst_pitch bytes.
uint64_t Rgba64ThroughLuts(uint8_t* dst, size_t dst_pitch, const uint8_t* src, uint32_t width, uint32_t height,
                           size_t src_pitch, const uint8_t* const luts[4]);
// A 16-bit table of 65536 entries applied to every word in place (not at all when it is the identity).
void ApplyLut16(uint8_t* picture, uint32_t width, uint32_t height, size_t pitch, const uint32_t* lut);

}  // namespace rawout
