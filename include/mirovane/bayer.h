/* Mirovane colour toolbox: Bayer unpackers and 48-bit RGB converters.
 *
 * The unpackers turn one frame of packed camera samples into a plane of one 16-bit word per photosite
 * (width x height words, row after row unless a member says otherwise). "Shifted" members scale the
 * value to 16 bits, "Unshifted" and "In16" members keep it in the low bits. Every member returns 0.
 *
 * Each call reads no more than the bytes its packing implies for width x height samples and writes no
 * more than width x height output words (bytes for Bayer12To8). Members that work in groups of samples
 * convert whole groups only where noted ("a trailing remainder is not converted"); the others convert
 * the last, partial group exactly.
 *
 * The converters pack a developed 48-bit image (three 16-bit components per pixel, six bytes, little
 * endian) into 8-bit and 16-bit-per-channel pixels. Pitches are signed byte counts; |height| rows are
 * converted, and a negative height stores the rows bottom-up. */
#ifndef MIROVANE_BAYER_H
#define MIROVANE_BAYER_H

#include <stdint.h>

#if defined(MIROVANE_BUILDING_LIBRARY)
#define MV_BAYER_EXPORT __attribute__((visibility("default")))
#else
#define MV_BAYER_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 12-bit samples, most significant bit first in little-endian 32-bit words, 8 samples per 12 bytes,
 * each adjacent pair swapped on output. floor(width x height / 8) groups; a trailing remainder of fewer
 * than 8 samples is not converted (the same holds for every 12-bytes-per-8-samples member below). */
MV_BAYER_EXPORT uint32_t Bayer12In16Unshifted(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height);
/* As Bayer12In16Unshifted, each value then expanded through the ARRI decompanding curve. */
MV_BAYER_EXPORT uint32_t Bayer12ARRITo16Shifted(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* The same stream, each value through the library's 12-to-8-bit preview table, one byte per sample,
 * bytes per group in the order D, C, B, A, H, G, F, E of the stream's samples A..H. */
MV_BAYER_EXPORT uint32_t Bayer12To8(uint8_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* Big-endian 12-bit pairs, two samples in three bytes. */
MV_BAYER_EXPORT uint32_t BayerBE12In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
MV_BAYER_EXPORT uint32_t BayerBE12To16Shifted(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* A least-significant-bit-first 12-bit stream. */
MV_BAYER_EXPORT uint32_t BayerDWORD_BE_12In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height);
MV_BAYER_EXPORT uint32_t BayerVRW12To16Shifted(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height);
/* A least-significant-bit-first 12-bit stream of byte-swapped 32-bit words. */
MV_BAYER_EXPORT uint32_t BayerDWORD_LE_12In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height);
/* Four 12-bit samples in 6 bytes, least significant bit first; floor(width x height / 4) groups, written
 * back to front (the frame turned by 180 degrees). */
MV_BAYER_EXPORT uint32_t SI2KBayer12In16(uint16_t* out, const uint16_t* in, uint32_t width, uint32_t height);
/* Three 10-bit samples per 32-bit word at bits 2..11, 12..21, 22..31; ceil(width / 3) words a row. Output
 * rows advance three samples a word (rows 4096 apart at width 4096); nothing beyond width x height is written. */
MV_BAYER_EXPORT uint32_t BayerCanon10In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* The same fields; source row r starts at word r x (width x 12 / 32). */
MV_BAYER_EXPORT uint32_t BayerCanon12In16(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* A Bayer line pair in each v210 line (ceil(width / 48) x 128 bytes): the luma positions carry the even
 * output row, the chroma positions the odd one. height / 2 source lines. */
MV_BAYER_EXPORT uint32_t BayerV210In16(uint16_t* out, const uint8_t* in, uint32_t width, uint32_t height);
/* 12 samples of 10 bits in 4 words, source rows 5120 bytes apart; values << 6. */
MV_BAYER_EXPORT uint32_t BayerIndieCam2kRaw(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* 6 samples of 12 bits (ten high and two low bits) in 4 words, continuous; values << 4. */
MV_BAYER_EXPORT uint32_t BayerIndieCamPOV(uint16_t* out, const uint32_t* in, uint32_t width, uint32_t height);
/* One 12-bit sample a word: copied unchanged. */
MV_BAYER_EXPORT uint32_t Bayer12In16(uint16_t* out, const uint16_t* in, uint32_t width, uint32_t height);
/* 14-bit samples a word (in place allowed): samples of 16384 and more become 65535, the others are left. */
MV_BAYER_EXPORT uint32_t Bayer14In16Unshifted(uint16_t* out, const uint16_t* in, uint32_t width, int32_t height);
/* One sample a word: (4 x sample - 128) x 65535 / 16255, 0 below 32 and at most 65535. */
MV_BAYER_EXPORT uint32_t Bayer8In16Shifted(uint16_t* out, const uint16_t* in, uint32_t width, int32_t height);
/* Formats converted elsewhere: these return 0 and write nothing. */
MV_BAYER_EXPORT uint32_t BayerIndieCam2k12(uint16_t* out, const void* in, uint32_t width, uint32_t height);
MV_BAYER_EXPORT uint32_t BayerIndieCam2k2In1(uint16_t* out, const void* in, uint32_t width, uint32_t height);
MV_BAYER_EXPORT uint32_t BayerV210_Varicam10(uint16_t* out, const void* in, uint32_t width, uint32_t height);

/* High bytes of c0, c1, c2 into bytes 0..2 of each 4-byte pixel; byte 3 is left as it is. */
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba24(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                                         int32_t width, int32_t height);
/* High bytes of c2, c1, c0, then 0. */
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba32(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch,
                                         int32_t width, int32_t height);
/* Each component limited to low..high (the limited value written back into the source), then scaled to
 * (value - low) x 255 / (high - low); bytes c2, c1, c0, 0. With high equal to low: 0 below, 255 from high up. */
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba32_scaled(uint8_t* dst, int32_t dst_pitch, uint8_t* src, int32_t src_pitch,
                                                int32_t width, int32_t height, int32_t low, int32_t high);
/* width x |height| pixels as one run, four 16-bit words each, alpha 65535: by the output FOURCC 'AB64'
 * (A, c2, c1, c0), 'AR64' (A, c0, c1, c2), 'BG64' (c2, c1, c0, A), else (c0, c1, c2, A). Pitches unused. */
MV_BAYER_EXPORT uint32_t kq_bgr48_rgba64(uint16_t* dst, int32_t dst_pitch, const uint16_t* src, int32_t src_pitch,
                                         int32_t width, int32_t height, uint32_t output_fourcc);

#ifdef __cplusplus
}
#endif

#endif
