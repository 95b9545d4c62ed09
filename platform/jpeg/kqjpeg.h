// The JPEG library the JPEG codec calls: a host frame in, Motion-JPEG frames of several layouts out, and
// back. The flags word says how:
//   bit 0          the host picture is 8-bit 4:2:2 Y'CbCr in Cb Y0 Cr Y1 order ('yuv2'); otherwise 32-bit
//                  B, G, R, A pixels, converted with the matrix GetMatrixBySize gives for the picture
//   bits 4-6       the layout (kKqJpegLayout*): one image; two fields as consecutive JPEG images; Motion
//                  JPEG A (each field's APP1 "mjpg" record); Motion JPEG B (marker-less fields)
//   bit 16, 17     chroma of the coded picture: 4:2:0, 4:4:4 (neither: 4:2:2)
//   bit 18         the first field holds the picture's odd lines (bottom field first)
// Host rows are top-down and tight (4:2:2: ((w + 1) / 2) x 4 bytes; RGB: w x 4 bytes). The coded picture
// holds the host's Y'CbCr values as they stand (video range, as capture formats carry them).
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

constexpr uint32_t kKqJpegHostYCbCr422 = 0x1;
constexpr uint32_t kKqJpegLayoutMask = 0x70;
constexpr uint32_t kKqJpegLayoutSingle = 0x10;
constexpr uint32_t kKqJpegLayoutFields = 0x20;
constexpr uint32_t kKqJpegLayoutMjpa = 0x30;
constexpr uint32_t kKqJpegLayoutMjpb = 0x40;
constexpr uint32_t kKqJpegChroma420 = 0x10000;
constexpr uint32_t kKqJpegChroma444 = 0x20000;
constexpr uint32_t kKqJpegBottomFirst = 0x40000;
// The codec flag bits KQJPEG_FCC2JpgFlags passes on (chroma and field order).
constexpr uint32_t kKqJpegCodecFlagMask = 0x70000;

// The flags for a FOURCC: its layout, with the chroma and field-order bits of the codec's flags word.
// 0 for a FOURCC that is not a Motion-JPEG format.
uint32_t KQJPEG_FCC2JpgFlags(uint32_t fourcc, uint32_t codec_flags);

// Compresses the first `height` lines of the host picture in `source` (width x frame_lines pixels) into
// `destination`, which grows through the frame heap when it is heap memory and too small (else the call
// fails with nothing written). `field_mode` 2 codes two fields (the first one of (height + 1) / 2 lines),
// 1 one image. `quality` 1..10000 maps onto the JPEG quality scale (1..100); quality 0 with a
// `quantiser_setting` makes the setting a byte budget for the whole frame, which the coded frame never
// exceeds (the format's tables for a numbered capture format, 0x88000000 + n, else the standard's). The
// bytes of each field go to *field1_bytes and *field2_bytes (0 when absent). `bit_rate` is not used.
// Returns 0 or a negative code of platform/jpeg/jpeg_image.h.
uint32_t KQJPEG_Encode(const DFRAME* source, DFRAME* destination, uint32_t flags, int32_t width, int32_t height,
                       uint32_t bit_rate, uint32_t* field1_bytes, uint32_t* field2_bytes, uint32_t quantiser_setting,
                       uint32_t field_mode, uint32_t fourcc, uint32_t quality, int32_t frame_lines);

// Decompresses the frame in `source` into the host format of the flags, at the decoded picture's size,
// which must not exceed width x height; the destination is written as a width x height picture (the part
// the JPEG does not cover is black). Two fields land on alternate lines. A frame whose second field is
// missing or damaged fails. `quantiser_setting` is not used. Returns 0 or a negative code.
uint32_t KQJPEG_Decode(const DFRAME* source, DFRAME* destination, uint32_t flags, uint32_t quantiser_setting,
                       int32_t width, int32_t height);

// Moves a frame into another layout (the flags of each side, as KQJPEG_FCC2JpgFlags gives them) without
// decoding it: each field is read into its DCT coefficients and written again from them, unchanged, as a
// baseline image, which the destination's layout then carries, fields in the same order. The destination
// grows as KQJPEG_Encode's does and takes `fourcc`, width and height. A two-field frame into the one-image
// layout cannot be made this way: kJpegErrUnsupported (nothing written). Returns 0 or a negative code.
uint32_t KQJPEG_Transcode(const DFRAME* source, DFRAME* destination, uint32_t source_flags,
                          uint32_t destination_flags, int32_t width, int32_t height, uint32_t fourcc);

// Field-order changes of KQJPEG_ChangeField.
constexpr uint32_t kKqJpegFieldSwap = 2;         // the second field first, whatever the order was
constexpr uint32_t kKqJpegFieldBottomFirst = 3;  // to bottom field first (source_flags tell the order it has)
constexpr uint32_t kKqJpegFieldTopFirst = 5;     // to top field first

// As KQJPEG_Transcode, with the two fields of the frame put in the order `mode` asks (coefficients
// unchanged); a frame of one field is moved as it is. Returns 0 or a negative code.
uint32_t KQJPEG_ChangeField(const DFRAME* source, DFRAME* destination, uint32_t source_flags,
                            uint32_t destination_flags, uint32_t mode, int32_t width, int32_t height,
                            uint32_t fourcc);
