// FOURCC classification for hosts, and the black lines of Avid layouts.
#define MIROVANE_BUILDING_LIBRARY
#include "mirovane/mirovane.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"

namespace {

// Host pixel formats the library's codecs produce and accept, in the byte order hosts name them.
bool IsHostRgb(uint32_t f) {
  switch (f) {
    case 0:                   // 32-bit BGRA, the default host format
    case 0x41524742:          // 'BGRA' in memory order
    case MvFourcc("BGRA"):
    case MvFourcc("RG48"):
    case MvFourcc("BG48"):
    case MvFourcc("RG64"):
    case MvFourcc("BG64"):
    case MvFourcc("b64a"):
    case MvFourcc("r210"):
    case MvFourcc("R10k"):
    case MvFourcc("fl16"):
      return true;
    default:
      return false;
  }
}

bool IsHostYCbCr(uint32_t f) {
  switch (f) {
    case 0x59565955:          // 'UYVY' in memory order
    case MvFourcc("2vuy"):    // 0x32767579: the bytes of 'yuv2' in memory order
    case MvFourcc("yuv2"):
    case 0x32595559:          // 'YUY2' in memory order
    case MvFourcc("v210"):
    case MvFourcc("v216"):
    case MvFourcc("v408"):
    case MvFourcc("y416"):
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

MV_EXPORT uint32_t fccGetKwFlagsVideo(uint32_t fourcc) {
  uint32_t flags = 0;
  bool rgb = IsHostRgb(fourcc) || fccIsRGB(fourcc) || fccIsRGB_16(fourcc);
  bool ycbcr = IsHostYCbCr(fourcc) || fccIsYUV(fourcc);
  if (rgb) flags |= MV_KW_RGB | MV_KW_UNCOMPRESSED;
  if (ycbcr) flags |= MV_KW_YCBCR | MV_KW_UNCOMPRESSED;
  if (fccIsRGB_16(fourcc) || fccIsYCbCr10(fourcc) || fourcc == MvFourcc("y416") || fourcc == MvFourcc("b64a") ||
      fourcc == MvFourcc("r210") || fourcc == MvFourcc("R10k") || fourcc == MvFourcc("fl16"))
    flags |= MV_KW_DEEP;
  if (!rgb && !ycbcr) {
    bool compressed = fccIsProRes(fourcc) || fccIsh264(fourcc) || fccIsHEVC(fourcc) || fccIsMpeg(fourcc) ||
                      fccIsAVCi(fourcc) || fccIsXAVC(fourcc) || fccIsDNxHD(fourcc) || fccIsDNxHR(fourcc) ||
                      fccIsJpeg(fourcc) || fccIsJPEG2000(fourcc) || fccIsDv25(fourcc) || fccIsDv50(fourcc) ||
                      fccIsDv100(fourcc) || fourcc == MvFourcc("png ");
    if (compressed) flags |= MV_KW_COMPRESSED;
  }
  if (flags) flags |= MV_KW_VIDEO;
  return flags;
}

MV_EXPORT int32_t vidIsOurRGB(uint32_t fourcc) { return IsHostRgb(fourcc); }

MV_EXPORT int32_t vidIsOurYCbCr(uint32_t fourcc) { return IsHostYCbCr(fourcc); }

// Avid's NTSC layouts store 486 lines for a 480-line picture and its 1080-line layouts 1088.
MV_EXPORT uint32_t GetBlackLineCount(const QLXVIDEO* format) {
  if (!format || !fccIsAvidBlackLine(format->fourcc)) return 0;
  int32_t h = format->height < 0 ? -format->height : format->height;
  if (h == 480) return 6;
  if (h == 1080) return 8;
  return 0;
}

}  // extern "C"
