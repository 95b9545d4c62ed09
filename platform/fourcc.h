// FOURCC families. Each predicate returns non-zero for a member of its family. The library's own
// compressed codes read from the most significant byte ("apch" = 0x61706368); Windows and QuickTime pixel
// codes are compared in memory order ("UYVY" = 0x59565955); some formats are accepted in both orders.
// Codecs add the members their formats need here, so that one list serves every caller.
#pragma once
#include <cstdint>

uint32_t fccIsProRes(uint32_t fourcc);
uint32_t fccIsh264(uint32_t fourcc);
uint32_t fccIsHEVC(uint32_t fourcc);
uint32_t fccIsXAVC(uint32_t fourcc);
uint32_t fccIsAVCi(uint32_t fourcc);
uint32_t fccIsDolbyVision(uint32_t fourcc);
uint32_t fccIsMpeg(uint32_t fourcc);
uint32_t fccIsXDCam(uint32_t fourcc);
// VP8 ('VP80', 'vp08'), VP9 ('VP90', 'vp09') and AV1 ('av01', 'AV01'), in either byte order.
uint32_t fccIsVP8(uint32_t fourcc);
uint32_t fccIsVP9(uint32_t fourcc);
uint32_t fccIsAV1(uint32_t fourcc);
uint32_t fccIsDNxHD(uint32_t fourcc);
uint32_t fccIsDNxHR(uint32_t fourcc);
uint32_t fccIsJpeg(uint32_t fourcc);
uint32_t fccIsJPEG2000(uint32_t fourcc);
uint32_t fccIsDCI(uint32_t fourcc);
uint32_t fccIsDv25(uint32_t fourcc);
uint32_t fccIsDv50(uint32_t fourcc);
uint32_t fccIsDv100(uint32_t fourcc);
// Plain RGB storage codes of Windows bitmaps (0 = BI_RGB, 1 = RLE8, 2 = RLE4, 3 = bit fields, 'DIB ',
// 'RGB ', 'raw ', and the file codes 'mrle', 'RLE8', 'RGBT', 'RAW ', 'RGB2', 'RGBA' in memory order).
uint32_t fccIsRawRGB(uint32_t fourcc);
// RGB pixel formats of 8 bits a component (and the plain storage codes).
uint32_t fccIsRGB(uint32_t fourcc);
// RGB pixel formats of more than 8 bits a component.
uint32_t fccIsRGB_16(uint32_t fourcc);
// Y'CbCr pixel formats of any depth.
uint32_t fccIsYUV(uint32_t fourcc);
uint32_t fccIsYCbCr8(uint32_t fourcc);
uint32_t fccIsYCbCr10(uint32_t fourcc);
// 8-bit 4:2:2 Y'CbCr of standard definition (UYVY / yuv2 orders).
uint32_t fccIs8BitD1YUV(uint32_t fourcc);
// Formats whose frames carry extra black lines at the top (Avid layouts).
uint32_t fccIsAvidBlackLine(uint32_t fourcc);
uint32_t fccIsEqual(uint32_t a, uint32_t b);

// Camera, mastering and Avid families, and what a decoder of a compressed FOURCC should be asked for.
uint32_t fccIsCineForm(uint32_t fourcc);
// HDCAM SR: the stored 'HDSR' / 'HDS4' and the encoder's 'Sr2x' / 'Sr4x' profile codes.
uint32_t fccIsHDCamSR(uint32_t fourcc);
// Sony camera RAW (the X-OCN and RAW families).
uint32_t fccIsSonyRaw(uint32_t fourcc);
// The nine Bayer pattern codes ("RGGB", "GRBG", "GBRG", "BGGR" in both cases, "TLva").
uint32_t fccIsBayer(uint32_t fourcc);
// Avid Motion-JPEG, and its JFIF-framed members.
uint32_t fccIsAvidJpeg(uint32_t fourcc);
uint32_t fccIsAvidJfif(uint32_t fourcc);
// Compressed formats whose decoders give more than 8 bits a component.
uint32_t fccCanDecodeTo16(uint32_t fourcc);
// Compressed formats best decoded to 8-bit 4:2:2 Y'CbCr ("2vuy"), and those best decoded to "v210".
uint32_t fccPrefersYCrCb(uint32_t fourcc);
uint32_t fccPrefersv210(uint32_t fourcc);

// The largest frame size in bytes a compressed FOURCC can produce for the picture (uncompressed formats:
// the picture's own size). The two format words are passed on for codecs that need them.
uint32_t fccGetMaxFrameSize(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t bit_depth,
                            uint32_t format_word1, uint32_t format_word2);
