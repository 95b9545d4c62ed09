/*
 * Sorts 32-bit format codes into families by searching fixed lists, and derives a frame buffer
 * size from the result. In compares exact values, so its lists fix the byte order, while InBoth
 * takes each name in either order; both are case-sensitive. Families overlap on purpose of lookup,
 * not as a partition: 'xavc' is in both fccIsh264 and fccIsXAVC, so the order in which a caller
 * tests them can change its outcome. Nothing here keeps state.
 */
#include "platform/fourcc.h"

#include <algorithm>
#include <initializer_list>

#include "platform/kq_types.h"

namespace {

bool In(uint32_t fourcc, std::initializer_list<uint32_t> members) {
  return std::find(members.begin(), members.end(), fourcc) != members.end();
}

// A pixel code spelled as it sits in memory ("UYVY" -> 0x59565955).
constexpr uint32_t Mem(const char (&s)[5]) {
  // Going through uint8_t stops a negative char from spreading its sign bits over the other bytes.
  // The [5] parameter accepts only arrays of four characters and a terminator, so a literal of
  // another length does not compile.
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// Both byte orders of a code.
bool InBoth(uint32_t fourcc, std::initializer_list<const char*> names) {
  // Each name must hold at least four characters, because four are read without a length check;
  // short codes are padded with a space, as in "dvc ".
  for (const char* n : names) {
    uint32_t msb = (uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) |
                   (uint32_t(uint8_t(n[2])) << 8) | uint32_t(uint8_t(n[3]));
    // For "apch" this accepts 0x61706368 and its reversal 0x68637061.
    if (fourcc == msb || fourcc == __builtin_bswap32(msb)) return true;
  }
  return false;
}

}  // namespace

uint32_t fccIsProRes(uint32_t f) { return InBoth(f, {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x", "aprh"}); }
// With the transcoder's H.264 family: the AVC-Ultra, XAVC 4K and packetised codes among them.
uint32_t fccIsh264(uint32_t f) {
  return InBoth(f, {"avc1", "avc3", "H264", "h264", "x264", "AVC1", "A264", "X264", "i264", "I264", "AVx5",
                    "xavc", "xavs", "avcU", "avLT", "avcV", "avc4", "xav4", "AVxa", "4PMF", "4264"});
}
uint32_t fccIsHEVC(uint32_t f) {
  // 'dvh1' and 'dvhe' are also in fccIsDolbyVision, so a match here does not rule that family out.
  return InBoth(f, {"hvc1", "hev1", "HEVC", "hevc", "H265", "h265", "dvh1", "dvhe", "hvcA", "hvca", "hvcr"});
}
uint32_t fccIsXAVC(uint32_t f) { return InBoth(f, {"xavc", "XAVC", "xavs"}); }
uint32_t fccIsAVCi(uint32_t f) {
  return InBoth(f, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q", "ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q",
                    "AVin", "ai22", "ai23", "ai25", "ai26", "ai2p", "ai2q", "avc4", "xi30", "xi48"});
}
uint32_t fccIsDolbyVision(uint32_t f) { return InBoth(f, {"dvh1", "dvhe", "dva1", "dvav", "dv00", "dv01", "dv02", "dv03", "dv04"}); }
uint32_t fccIsMpeg(uint32_t f) {
  return InBoth(f, {"mpeg", "mpg2", "MPG2", "mp2v", "mpgv", "m2v1", "mx5n", "mx4n", "mx3n", "mx5p", "mx4p", "mx3p",
                    "mD10", "xd5b", "xd5c", "xd5e", "xd5f", "xdv4", "xdv5", "xdvc", "xdvd", "xdve", "xdvf"}) ||
         InBoth(f, {"mD40", "mD30", "mg01", "xd59", "xd5a", "xd5d", "xd60", "xd5O", "xdv9", "xdva", "xdvb", "xdv0",
                    "xdvO", "xdv1", "xdv2", "xdv3", "xdv6", "xdv7", "xdv8", "hdv1", "hdv2", "hdv3", "hdv4", "hdv5",
                    "hdv6", "hdv7", "hdv8", "hdv9", "hdva", "MMES", "mmes", "mg02", "AVmp", "M701", "m701", "mgc1",
                    "mgc2", "mc25", "mv25", "mc35", "mv35", "mc17", "mv17"});
}
uint32_t fccIsXDCam(uint32_t f) {
  // Each of these codes is also in fccIsMpeg, which holds further 'xdv' codes such as 'xdv0' that
  // are absent here. Test this narrower family first where the two are handled differently.
  return InBoth(f, {"xd5b", "xd5c", "xd5e", "xd5f", "xdv4", "xdv5", "xdvc", "xdvd", "xdve", "xdvf"}) ||
         InBoth(f, {"xd59", "xd5a", "xd5d", "xd60", "xd5O", "xdv9", "xdva", "xdvb"});
}
uint32_t fccIsVP8(uint32_t f) { return InBoth(f, {"VP80", "vp08"}); }
uint32_t fccIsVP9(uint32_t f) { return InBoth(f, {"VP90", "vp09"}); }
uint32_t fccIsAV1(uint32_t f) { return InBoth(f, {"av01", "AV01"}); }
uint32_t fccIsDNxHD(uint32_t f) {
  // 'AVd1' is left out of the 'AVd' run because it belongs to fccIsDv100.
  return InBoth(f, {"AVdn", "AV10", "AVd0", "AVd2", "AVd3", "AVd4", "AVd5", "AVd6", "AVd7", "AVd8", "AVd9", "dnxh"});
}
uint32_t fccIsDNxHR(uint32_t f) { return InBoth(f, {"AVdh", "dnx4", "dnrA", "dnrq", "dnrh", "dnrs", "dnrl"}); }
// Motion-JPEG: the capture and editing formats ('TVMJ' 0x4A4D5654 among them), the numbered capture formats
// 0x88000000 + n, and 0x55594A41, under which the capture-format lists name format 30.
uint32_t fccIsJpeg(uint32_t f) {
  // The numeric tests compare the value as given, so their byte-swapped forms do not match. The
  // range covers n = 0 to 255.
  return InBoth(f, {"jpeg", "JPEG", "mjpg", "MJPG", "mjpa", "mjpb", "AVDJ", "dmb1", "TVMJ"}) ||
         (f >= 0x88000000u && f <= 0x880000FFu) || f == 0x55594A41u;
}
uint32_t fccIsJPEG2000(uint32_t f) { return InBoth(f, {"mjp2", "MJ2C", "jp2k", "J2K0"}); }
uint32_t fccIsDCI(uint32_t f) { return InBoth(f, {"dci2", "DCI2"}); }
uint32_t fccIsDv25(uint32_t f) {
  return InBoth(f, {"dvsd", "dvc ", "dvcp", "dv25", "dvfn", "dvfp", "dvpn", "dvpp", "AV2d"});
}
uint32_t fccIsDv50(uint32_t f) { return InBoth(f, {"dv5n", "dv5p", "dv50", "AVdv"}); }
uint32_t fccIsDv100(uint32_t f) {
  return InBoth(f, {"dvh5", "dvh6", "dvhq", "dvhp", "dvh3", "dv1n", "dv1p", "dvh2", "dvhd", "AVd1", "DVH1", "DVHD", "CDVH"});
}

uint32_t fccIsRawRGB(uint32_t f) {
  // Zero is a member, so a format field left at 0 is treated as plain RGB rather than as unknown.
  return In(f, {0u, 1u, 2u, 3u, Mem("DIB "), Mem("RGB "), MvFourcc("raw "),
                // bitmap storage codes of AVI and QuickTime files (RLE8 under its two names)
                Mem("mrle"), Mem("RLE8"), Mem("RGBT"), Mem("RAW "), Mem("RGB2"), Mem("RGBA")});
}

uint32_t fccIsRGB(uint32_t f) {
  // "RGBA" and "RGB2" match in both byte orders here, but only in memory order in fccIsRawRGB.
  return fccIsRawRGB(f) || InBoth(f, {"BGRA", "RGBA", "ARGB", "ABGR", "RGB2", "BGR2"}) || f == 24 || f == 32;
}

uint32_t fccIsRGB_16(uint32_t f) { return InBoth(f, {"RG48", "BG48", "RG64", "BG64", "b64a", "b48r", "R12B", "R12L", "AB64", "AR64", "RGBf", "BGRf"}); }

uint32_t fccIsYCbCr8(uint32_t f) {
  // Packed and planar layouts are mixed, and so are chroma samplings: 'I420' is 4:2:0 while 'v408'
  // is 4:4:4:4. A match therefore gives the component depth, not the bytes per pixel.
  return In(f, {Mem("UYVY"), Mem("YUY2"), Mem("yuv2"), Mem("2vuy"), MvFourcc("2vuy"), MvFourcc("yuv2"), Mem("YUYV"),
                Mem("HDYC"), Mem("I420"), Mem("IYUV"), Mem("YV12"), Mem("NV12"), Mem("YV16"), Mem("v408"),
                MvFourcc("v408")});
}

uint32_t fccIsYCbCr10(uint32_t f) {
  // 'v216' and 'P216' carry 16-bit samples, so a match means more than 8 bits, not exactly 10.
  return InBoth(f, {"v210", "v216", "V210", "y210", "P210", "P010", "P216", "v410"});
}

uint32_t fccIsYUV(uint32_t f) { return fccIsYCbCr8(f) || fccIsYCbCr10(f); }

// The transcoder's 8-bit 4:2:2 layouts also take the flipped 'cyuv', the YUY2-order 'YUNV' and YVYU.
uint32_t fccIs8BitD1YUV(uint32_t f) {
  // 'cyuv', 'YUNV' and 'YVYU' are not in fccIsYCbCr8, so a match here does not imply one in
  // fccIsYUV.
  return In(f, {Mem("UYVY"), Mem("2vuy"), MvFourcc("2vuy"), Mem("yuv2"), MvFourcc("yuv2"), Mem("YUY2"), Mem("HDYC"),
                Mem("cyuv"), Mem("YUNV"), Mem("YVYU")});
}

uint32_t fccIsAvidBlackLine(uint32_t f) { return InBoth(f, {"AVdv", "AVd1", "AVup"}); }

// Swapping one side is enough, since reversing the bytes twice restores the value.
uint32_t fccIsEqual(uint32_t a, uint32_t b) { return a == b || a == __builtin_bswap32(b); }

uint32_t fccIsCineForm(uint32_t f) { return InBoth(f, {"CFHD", "CF3D", "CF32", "DHFC", "dhfc"}); }
uint32_t fccIsHDCamSR(uint32_t f) {
  return InBoth(f, {"HDSR", "HDS4", "Sr29", "Sr2B", "Sr2D", "Sr2F", "Sr2a", "Sr2b", "Sr2c", "Sr2d", "Sr2e", "Sr2f",
                    "Sr2g", "Sr2h", "Sr49", "Sr4B", "Sr4D", "Sr4F", "Sr4a", "Sr4b", "Sr4c", "Sr4d", "Sr4e", "Sr4f",
                    "Sr4g", "Sr4h"});
}
uint32_t fccIsSonyRaw(uint32_t f) { return InBoth(f, {"SF55", "SF6H", "SF65", "TOCN", "XOCN"}); }
uint32_t fccIsBayer(uint32_t f) {
  // Reversing "RGGB" spells "BGGR", and "GRBG" spells "GBRG". The family test is unaffected, but a
  // match cannot tell which pattern was meant unless the byte order is known.
  return InBoth(f, {"RGGB", "GRBG", "GBRG", "BGGR", "TLva", "rggb", "grbg", "gbrg", "bggr"});
}
uint32_t fccIsAvidJfif(uint32_t f) { return InBoth(f, {"AVDJ", "ADJV"}); }
// 'AVDJ' is in fccIsJpeg as well, while 'AVRn' is found only through this test.
uint32_t fccIsAvidJpeg(uint32_t f) { return fccIsAvidJfif(f) || InBoth(f, {"AVRn", "ACDV", "JMVT"}); }
uint32_t fccCanDecodeTo16(uint32_t f) {
  return fccIsProRes(f) || fccIsDNxHR(f) || fccIsJPEG2000(f) || fccIsDCI(f) || fccIsCineForm(f) || fccIsHDCamSR(f) ||
         fccIsSonyRaw(f) || fccIsBayer(f);
}
// Both also hold the uncompressed format itself: 8-bit 4:2:2 of the UYVY order ('UYVY', '2vuy', 'HDYC')
// and 'v210' (the frame fills pack those formats through them).
uint32_t fccPrefersYCrCb(uint32_t f) {
  return fccIsDv25(f) || fccIsDv50(f) || fccIsDv100(f) || fccIsMpeg(f) || fccIsh264(f) ||
         In(f, {Mem("UYVY"), MvFourcc("2vuy"), Mem("HDYC")});
}
uint32_t fccPrefersv210(uint32_t f) {
  // Only the 4:2:2 ProRes codes are listed; 'ap4h' and 'ap4x' stay out because v210 holds neither
  // 4:4:4 chroma nor alpha. 'xavc', 'xavs' and 'avc4' also satisfy fccPrefersYCrCb through
  // fccIsh264, so a caller asking both questions must decide which answer wins.
  return InBoth(f, {"apch", "apcn", "apcs", "apco", "v210"}) || fccIsAVCi(f) || fccIsXAVC(f) || fccIsDNxHR(f);
}

uint32_t fccGetMaxFrameSize(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t bit_depth, uint32_t,
                            uint32_t) {
  // Widening before the multiplication keeps large pictures from wrapping at 32 bits.
  uint64_t pixels = uint64_t(width) * height;
  uint64_t bytes;
  if (fccIsYCbCr10(fourcc)) {
    // v210 stores 48 pixels in 128 bytes and pads each row to that unit. At width 1920 this gives
    // 40 * 128 = 5120 bytes, so the 4-byte figure of 7680 wins below; at width 10 the padded 128
    // bytes exceed 40.
    bytes = uint64_t((width + 47) / 48) * 128 * height;  // the widest 10-bit layout (v210 rows)
    // Four bytes a pixel are needed by members such as 'v216' and 'v410'.
    bytes = std::max<uint64_t>(bytes, pixels * 4);
  } else if (fccIsEqual(fourcc, Mem("v408"))) {
    bytes = pixels * 4;  // 8-bit 4:4:4:4, four bytes a pixel
  } else if (fccIsYCbCr8(fourcc)) {
    // Exact for packed 4:2:2 and more than enough for 4:2:0 layouts such as 'NV12', which use 1.5
    // bytes a pixel.
    bytes = pixels * 2;
  } else if (fccIsRGB_16(fourcc)) {
    bytes = pixels * 8;
  } else if (fccIsRGB(fourcc)) {
    // The depth counts bits per whole pixel, rounded up to bytes: 24 gives 3, raised to 4, and 64
    // gives 8.
    bytes = pixels * std::max<uint32_t>(4, (bit_depth + 7) / 8);
  } else {
    // A compressed format: room for an uncompressed 16-bit 4:4:4:4 picture, and for the fixed minimum
    // sizes and headers that encoders of small pictures need.
    bytes = pixels * 8 + 0x100000;
  }
  // Sizes beyond 32 bits are held at the maximum instead of wrapping to a small number. A
  // compressed 32768 x 32768 picture, at over 8 GiB, returns 0xFFFFFFFF.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}
