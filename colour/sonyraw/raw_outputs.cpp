/*
 * Converts pictures of four 16-bit samples a pixel into several output layouts, and works out how
 * many bytes each layout takes. The converters share one size check and return the number of
 * picture bytes, with 0 meaning that nothing usable was produced. Source rows are stepped by a
 * pitch in bytes, while most outputs are packed without padding. The table pass at the end
 * differs: it changes a picture in place and returns nothing.
 */
#include "colour/sonyraw/raw_outputs.h"

#include <cstring>

#include "colour/bayer/half.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_ycbcr.h"

namespace rawout {
namespace {

// The bit pattern of 1.0 in a 16-bit half float, written as opaque alpha.
constexpr uint16_t kHalfOne = 0x3C00;

const uint16_t* Row(const uint8_t* src, uint32_t y, size_t pitch) {
  return reinterpret_cast<const uint16_t*>(src + size_t(y) * pitch);
}

// The width limit keeps a row of eight bytes a pixel within a signed 32-bit int: 268435455 * 8 =
// 2147483640. The int casts of the width rely on it.
bool Fits(uint32_t width, uint32_t height) { return width > 0 && height > 0 && width <= 0x7FFFFFFFu / 8; }

// Each row of both matrices adds up to 1 within rounding, so equal red, green and blue stay equal.
const double kAcesFirst[3][3] = {{0.6387886672, 0.2723514337, 0.0888598991},
                                 {-0.003915906, 1.0880732309, -0.0841573249},
                                 {-0.0299072021, -0.0264325799, 1.056339782}};
const double kAcesSecond[3][3] = {{0.7529825954, 0.1433702162, 0.1036471884},
                                  {0.0217076974, 1.0153188355, -0.0370265329},
                                  {-0.0094160528, 0.0033704179, 1.0060456349}};

}  // namespace

// The count is made in 64 bits so that large pictures do not wrap. A format not listed is sized at
// four bytes a pixel; 4096 x 2160 in kRG48 takes 53084160 bytes.
uint64_t PictureBytes(uint32_t format, uint32_t width, uint32_t height) {
  if (!Fits(width, height)) return 0;
  const uint64_t pixels = uint64_t(width) * height;
  switch (format) {
    case kRG48: return pixels * 6;
    case kBG64:
    case kFl16:
    case kACS2: return pixels * 8;
    case kYuv2: return uint64_t(PixconvRowBytes422_8(int(width))) * height;
    case kV210: return uint64_t(PixconvV210Pitch(int(width))) * height;
    default: return pixels * 4;
  }
}

uint64_t CopyRgba64(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch) {
  if (!Fits(width, height)) return 0;
  // Destination rows follow each other directly, so any padding in the source pitch is dropped.
  const size_t row = size_t(width) * 8;
  for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + y * row, src + y * src_pitch, row);
  return uint64_t(row) * height;
}

uint64_t Rgba64ToYuv2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch) {
  // The converter takes its pitch as an int, hence the extra limit. A failed conversion also
  // returns 0, so callers have one value to test.
  if (!Fits(width, height) || src_pitch > 0x7FFFFFFF) return 0;
  const int row = int(PixconvRowBytes422_8(int(width)));
  const uint32_t matrix = GetMatrixBySize(int(width), int(height), 0);
  if (cycbcr_RGB64_to_uyvy(dst, src, int(width), int(height), row, int(src_pitch), matrix, 0) != 0) return 0;
  return uint64_t(row) * height;
}

uint64_t Rgba64ToV210(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch) {
  if (!Fits(width, height) || src_pitch > 0x7FFFFFFF) return 0;
  const int pitch = int(PixconvV210Pitch(int(width)));
  const uint32_t matrix = GetMatrixBySize(int(width), int(height), 0);
  if (cycbcr_RGB64_to_012v(dst, src, int(width), int(height), pitch, int(src_pitch), matrix, 0) != 0) return 0;
  return uint64_t(pitch) * height;
}

// Mode 1 picks the first matrix and any other mode the second.
const double (*AcesMatrix(int mode))[3] { return mode == 1 ? kAcesFirst : kAcesSecond; }

uint64_t Rgba64ToAces(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch,
                      int mode) {
  if (!Fits(width, height)) return 0;
  const double (*m)[3] = AcesMatrix(mode);
  float f[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i][j] = float(m[i][j]);
  // A sample of 4095 becomes 1.0. Nothing is clamped before the half conversion: larger samples go
  // above 1, and the negative coefficients can take strong colours below 0.
  const float inv = 1.0f / 4095.0f;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* p = Row(src, y, src_pitch);
    for (uint32_t x = 0; x < width; ++x, p += 4, out += 4) {
      const float r = p[0] * inv, g = p[1] * inv, b = p[2] * inv;
      out[0] = mvFloatToHalf(f[0][0] * r + f[0][1] * g + f[0][2] * b);
      out[1] = mvFloatToHalf(f[1][0] * r + f[1][1] * g + f[1][2] * b);
      out[2] = mvFloatToHalf(f[2][0] * r + f[2][1] * g + f[2][2] * b);
      out[3] = kHalfOne;
    }
  }
  return uint64_t(width) * height * 8;
}

uint64_t Rgba64ToRg48(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch) {
  if (!Fits(width, height)) return 0;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* p = Row(src, y, src_pitch);
    for (uint32_t x = 0; x < width; ++x, p += 4, out += 3) {
      // Red and blue change places and alpha is dropped. The shift keeps the top 12 of the 16
      // bits, so 65535 becomes 4095, still stored in a 16-bit word.
      out[0] = uint16_t(p[2] >> 4);
      out[1] = uint16_t(p[1] >> 4);
      out[2] = uint16_t(p[0] >> 4);
    }
  }
  return uint64_t(width) * height * 6;
}

uint64_t Rgba64ToFl16(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, size_t src_pitch) {
  if (!Fits(width, height)) return 0;
  // Dividing by a power of two only shifts the float's exponent, so no rounding happens here: 4096
  // gives 1.0 and 2048 gives 0.5. The source alpha is replaced by one.
  const float scale = 1.0f / 4096.0f;
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* p = Row(src, y, src_pitch);
    for (uint32_t x = 0; x < width; ++x, p += 4, out += 4) {
      out[0] = mvFloatToHalf(p[0] * scale);
      out[1] = mvFloatToHalf(p[1] * scale);
      out[2] = mvFloatToHalf(p[2] * scale);
      out[3] = kHalfOne;
    }
  }
  return uint64_t(width) * height * 8;
}

uint64_t Rgba64ThroughLuts(uint8_t* dst, size_t dst_pitch, const uint8_t* src, uint32_t width, uint32_t height,
                           size_t src_pitch, const uint8_t* const luts[4]) {
  if (!Fits(width, height)) return 0;
  // Each table is indexed by a raw 16-bit sample, so it needs an entry for every value that can
  // occur, up to 65536. Output bytes run blue, green, red, alpha.
  const uint8_t *lr = luts[0], *lg = luts[1], *lb = luts[2], *la = luts[3];
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* p = Row(src, y, src_pitch);
    uint8_t* o = dst + size_t(y) * dst_pitch;
    for (uint32_t x = 0; x < width; ++x, p += 4, o += 4) {
      o[0] = lb[p[2]];
      o[1] = lg[p[1]];
      o[2] = lr[p[0]];
      o[3] = la[p[3]];
    }
  }
  // Counts the picture bytes alone; padding from a wider destination pitch is not included.
  return uint64_t(width) * height * 4;
}

void ApplyLut16(uint8_t* picture, uint32_t width, uint32_t height, size_t pitch, const uint32_t* lut) {
  bool identity = true;
  // Looks for the first entry that differs from its index, so a table that changes nothing costs
  // one scan and leaves the picture unread. The table must hold 65536 entries.
  for (uint32_t i = 0; i < 65536 && identity; ++i) identity = lut[i] == i;
  if (identity) return;
  for (uint32_t y = 0; y < height; ++y) {
    auto* p = reinterpret_cast<uint16_t*>(picture + size_t(y) * pitch);
    // All four samples of a pixel go through the same table, alpha included. Entries should fit 16
    // bits, as the cast keeps only the low half.
    for (size_t i = 0; i < size_t(width) * 4; ++i) p[i] = uint16_t(lut[p[i]]);
  }
}

}  // namespace rawout
