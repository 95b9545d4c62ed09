// The colour-conversion room: every conversion between uncompressed pixel formats that the codecs call.
//
// Conventions shared by all routines:
// - "rgb32" / "rgba32" is the host's 32-bit pixel, bytes B, G, R, A in memory (a little-endian word
//   0xAARRGGBB); RGB outputs always write alpha 255 unless the source has alpha.
// - 8-bit 4:2:2 "uyvy" is Cb Y0 Cr Y1; "yuy2" Y0 Cb Y1 Cr; "yvyu" Y0 Cr Y1 Cb. A row of w pixels holds
//   (w + 1) / 2 pixel pairs (PixconvRowBytes422_8); an odd last pixel keeps a whole pair.
// - "012v" is v210: 10-bit 4:2:2 in 16-byte groups of 6 pixels; rows as the caller's stride, at least
//   PixconvV210Pitch(w) bytes on the host side (48-pixel blocks, 128-byte aligned). Packing to v210 clips
//   samples to 4..1019 (the codes 0-3 and 1020-1023 are reserved for SDI timing), as other v210 writers do.
// - "v216": 16-bit little-endian 4:2:2 samples Cb, Y0, Cr, Y1.
// - Planar 4:2:0 ("i420": Y, Cb, Cr; "yv12": Y, Cr, Cb) are one contiguous buffer: the Y plane of
//   stride x h bytes, then the two chroma planes of ((stride + 1) / 2) x ((h + 1) / 2) bytes each (an odd
//   width keeps a chroma sample for its last pixel, as FFmpeg's and libswscale's 4:2:0 pictures do).
// - Y'CbCr is video range (Y 16..235, C 16..240 at 8 bits, scaled by 4 at 10 bits); RGB is full range.
// - Strides are bytes; a stride may be negative (rows bottom-up). The routines return 0, or -1 for
//   arguments they cannot work with (null pointers, empty picture, a stride shorter than a row). They do
//   not know buffer sizes: callers check them with the size helpers below before calling.
// - The last argument of the Y'CbCr routines is a flags word: kPixconvFlipVertical writes the rows in the
//   opposite order.
#pragma once
#include <cstddef>
#include <cstdint>

// Colour matrix codes, as GetMatrixBySize returns them and the Y'CbCr routines take them.
enum : uint32_t {
  kMatrixFullRange = 1u << 0,  // Y'CbCr uses the full 0..255 range (JPEG levels); callers clear it where
                               // the stored format is always video range
  kMatrixBT601 = 1u << 1,
  kMatrixBT709 = 1u << 2,
  kMatrixBT2020 = 1u << 3,
};
// GetMatrixBySize flag: frames of 3840 x 2160 and above take BT.2020 (without it they stay BT.709).
constexpr uint32_t kMatrixBySizeUhdIs2020 = 0x1000;
// Flags word of the Y'CbCr routines.
constexpr uint32_t kPixconvFlipVertical = 0x8000;

// The matrix for a picture size: BT.601 below 1280 x 720 (SD), BT.709 up to HD and beyond, BT.2020 for
// 3840 x 2160 and above when flags has kMatrixBySizeUhdIs2020.
uint32_t GetMatrixBySize(int width, int height, uint32_t flags);

// Sizes the callers validate against.
int64_t PixconvV210Pitch(int width);                  // ((w + 47) / 48) * 128
int64_t PixconvRowBytes422_8(int width);              // ((w + 1) / 2) * 4
int64_t PixconvRowBytes422_16(int width);             // ((w + 1) / 2) * 8 (v216)
int64_t PixconvPlanar420Bytes(int stride, int height);  // Y plane plus both chroma planes
int64_t PixconvRowBytesRgb12(int width);              // (w * 36 + 7) / 8
int64_t PixconvRowBytesRgb12LE(int width);            // whole 32-bit words: (w * 36 + 31) / 32 * 4
int64_t PixconvRowBytesArby(int width);               // ((w + 1) / 2) * 5

// --- 8-bit 4:2:2 repacks (exact) ---
int cycbcr_uyvy_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yvyu_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yuy2_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_uyvy_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_uyvy_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);

// --- v210 ---
int cycbcr_uyvy_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yvyu_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yuy2_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
// Copies the w pixels of each row and zeroes the rest of the destination row up to PixconvV210Pitch(w).
int cycbcr_012v_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_v216(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_v216_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_uyvy_to_v216(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_v216_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
// 10-bit planar 4:2:2 (16-bit samples) to v210; strides in bytes, chroma planes (w + 1) / 2 samples wide.
int cycbcr_yuv422p10_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w,
                             int h, int dst_stride, int y_stride, int c_stride);
int cycbcr_012v_to_yuv422p10(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int w, int h,
                             int y_stride, int c_stride, int src_stride);
// v210 to 10-bit planar 4:2:0: chroma planes (w + 1) / 2 samples wide and (h + 1) / 2 rows, each row the
// mean of a row pair (rounded).
int cycbcr_012v_to_yuv420p10(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int w, int h,
                             int y_stride, int c_stride, int src_stride);

// The transcoder's 8-bit / 10-bit 4:2:2 repacks: '2vuy' (UYVY order) rows of PixconvRowBytes422_8(w) bytes
// to and from v210 rows of the given pitch (at least PixconvV210Pitch(w)). Both run in place when dst ==
// src (the buffer must hold the larger of the two pictures); a partial overlap is refused.
int ccnvt_2vuy_v210(uint8_t* dst, const uint8_t* src, int w, int h, int dst_row_bytes);
int ccnvt_v210_2vuy(uint8_t* dst, const uint8_t* src, int w, int h, int src_row_bytes);

// The pair test of the transcoder: non-zero when the two codes differ and this room converts the source
// format straight into the destination format (8-bit 4:2:2 in the UYVY, YUY2 and YVYU orders, v210, planar
// I420 / IYUV / YV12 and host RGB32, code 0), the pairs cycbcr_transcode runs.
uint32_t cycbcr_can_transcode(uint32_t source_fourcc, uint32_t destination_fourcc);
// Runs that conversion (the matrix is used by the pairs with RGB32); -1 for a pair the test refuses.
int cycbcr_transcode(uint32_t source_fourcc, uint32_t destination_fourcc, uint8_t* dst, const uint8_t* src, int w,
                     int h, int dst_stride, int src_stride, uint32_t matrix);

// --- Y'CbCr to host RGB32 (B, G, R, A) ---
int cycbcr_uyvy_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_yvyu_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_yuy2_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_012v_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
// Planar sources: src_stride is the Y stride (I420, YV12); for P422 it is the bytes of one line over all
// three planes (Y stride x 2), the Y plane (stride/2 x h) followed by Cb and Cr planes of (stride/4) x h.
int cycbcr_i420_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_yv12_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_p422_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int64_t PixconvP422Bytes(int stride, int height);

// --- host RGB32 to Y'CbCr (4:2:2 chroma: the mean of each pixel pair) ---
int cycbcr_RGB32_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_RGB32_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_RGB32_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_RGB32_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
// 4:2:0 destinations: dst_stride is the Y stride; chroma is the mean of each 2 x 2 block.
int cycbcr_RGB32_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);
int cycbcr_RGB32_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride,
                         uint32_t matrix, uint32_t flags);

// --- planar 4:2:0 <-> packed 4:2:2 (4:2:0 chroma repeated on both lines; packed to planar averages the
// chroma of each line pair) ---
int cycbcr_i420_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_i420_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yv12_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_yv12_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
// Planar 4:2:2 (src_stride as for cycbcr_p422_to_rgb32).
int cycbcr_p422_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_p422_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_uyvy_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_uyvy_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);

// --- 'Y444': one 32-bit little-endian word per pixel, Cr bits 22-31, Y bits 12-21, Cb bits 2-11 ---
int cycbcr_y444_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_y444_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_y444_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);

// --- 'Arby': 10-bit 4:2:2 packed tightly, 5 bytes per pixel pair (Cb, Y0, Cr, Y1, 10 bits each), rows of
// PixconvRowBytesArby(w) bytes. Packing 0 is a most-significant-bit-first stream, packing 1 (the
// alternative) least-significant-bit first. ---
int ccnvt_YCbCr10Packed_to_v210(uint8_t* dst, const uint8_t* src, int w, int h, int packing);
// Returns the bytes written (PixconvRowBytesArby(w) x h), or -1.
int64_t ccnvt_v210_to_YCbCr10Packed(uint8_t* dst, const uint8_t* src, int w, int h, int src_stride, int packing);

// --- RGB ---
// Vertical flip of h rows of row_bytes; in place when dst == src.
int ccnvt_flip_vert(uint8_t* dst, const uint8_t* src, int w, int h, int row_bytes);
// Byte-order swaps of n 32-bit pixels (dst may equal src). Named after the word order they change:
// argb2abgr exchanges bytes 0 and 2 (R and B), argb2bgra and bgra2argb reverse the four bytes.
void argb2abgr(uint8_t* dst, const uint8_t* src, size_t n);
void argb2bgra(uint8_t* dst, const uint8_t* src, size_t n);
void bgra2argb(uint8_t* dst, const uint8_t* src, size_t n);

// Wide to host 32-bit. Wide samples are 16-bit little-endian words holding `bits` significant bits; a
// negative h writes the rows in the opposite order. rgba64 = R, G, B, A words; bgra64 = B, G, R, A;
// rgb48 = R, G, B; bgr48 = B, G, R.
int ccnvt_rgba64_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_bgra64_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_rgb48_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_bgr48_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
// Host 32-bit to wide: each 8-bit sample is scaled to the full 16-bit range by bit replication (v x 257),
// so that any reader of 16-bit samples sees the same picture. `bits` is the component depth of the codec's
// setting; an 8-bit host sample carries at most 8 of them, so it does not change the samples.
int ccnvt_rgba32_rgba64(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_rgba32_argb64(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_rgba32_rgb48(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_rgba32_bgr48(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
int ccnvt_rgba32_bgra64(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h, int bits);
// 'RG30' (one little-endian 32-bit word a pixel: R bits 0-9, G 10-19, B 20-29, bits 30-31 set) to and from host
// 32-bit; 8-bit samples widened by replicating their top bits (255 is 1023), narrowed rounded.
int ccnvt_rgb30_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgba32_rgb30(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);

// Packed 12-bit RGB: 36 bits a pixel (R, G, B, 12 bits each) in a continuous bit stream, most significant
// bit first; "BE" streams are stored as big-endian 32-bit words (byte order of the stream), "LE" streams
// as little-endian 32-bit words. Rows are PixconvRowBytesRgb12(w) bytes at least (PixconvRowBytesRgb12LE(w)
// for the little-endian form, whose last word is whole).
int ccnvt_rgb12_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgb12LE_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// To 48-bit, in B, G, R order (blue_first) or R, G, B order; 12-bit samples widened by bit replication.
int ccnvt_rgb12BE_bgr48(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h,
                        bool blue_first = true);
int ccnvt_rgb12LE_bgr48(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h,
                        bool blue_first = true);
// To 64-bit R, G, B, A words (blue_first: B, G, R, A), alpha 0xFFFF.
int ccnvt_rgb12_rgba64(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h,
                       bool blue_first);
// 48-bit R, G, B words to packed 12-bit (each sample scaled to 12 bits, rounded).
int ccnvt_rgb48_rgb12BE(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgb48_rgb12LE(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);

// Bitmaps to host 32-bit (rows in the order given).
// 8-bit palette indices through a table of 256 B, G, R, reserved quads (alpha set to 255).
int ccnvt_rgb8_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h,
                      const uint8_t* colour_table);
// 16-bit 5-5-5 words (bit 15 unused).
int ccnvt_rgb16_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// 24-bit B, G, R to B, G, R, A. The _inplace forms allow dst == src (rows widened from the end).
int ccnvt_rgb24_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgb24_rgba32_inplace(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// 24-bit R, G, B to B, G, R, A.
int ccnvt_rgb24_bgra32_inplace(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// 32-bit R, G, B, A to B, G, R, A (exchanges bytes 0 and 2).
int ccnvt_rgba32_bgra32_inplace(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// 32-bit A, B, G, R to B, G, R, A.
int ccnvt_argb32_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);

// Host 32-bit to bitmaps.
int ccnvt_rgba32_rgb16(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgba32_rgb24(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
int ccnvt_rgba32_rgb24_inplace(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);
// 32-bit B, G, R, A to 24-bit R, G, B.
int ccnvt_rgba32_bgr24_inplace(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h);

// Run-length coded bitmaps (the Windows BI_RLE8 and BI_RLE4 codes) decoded over the destination, which
// holds the previous picture: skipped pixels keep their values. Rows bottom-up as the bitmap stores them.
// Damaged or truncated data stops the decode at the damage and returns -1; nothing outside the w x h
// destination is written and nothing past src_len is read.
int ccnvt_rle8_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, size_t src_len, int w, int h,
                      const uint8_t* colour_table);
int ccnvt_rle4_rgba32(uint8_t* dst, int dst_stride, const uint8_t* src, size_t src_len, int w, int h,
                      const uint8_t* colour_table);

// Half-float R, G, B, A (IEEE binary16, little-endian) widened to single precision.
float PixconvHalfToFloat(uint16_t half);
