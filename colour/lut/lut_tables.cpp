// The log/linear curve generator and the exported table builders.
//
// The film curve maps a 10-bit printing-density code i to linear light as 10^((i - white) * step / 0.6)
// raised to the gamma ratio, then stretches it so the reference black gives 0 and the reference white full
// scale. The constants are kept in the precisions the stored tables were made with (the step 2.048 / N and
// the density divisor 0.6 in single precision), so tables match those in the field entry for entry.
#define MIROVANE_BUILDING_LIBRARY
#include "colour/lut/lut_tables.h"

#include <cmath>
#include <cstring>

#include "mirovane/colour.h"

namespace lut {
namespace {

// Truncation toward zero with the out-of-range and NaN cases defined (NaN gives 0).
int64_t Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

bool BuildLogLinLut(uint32_t reference_white, uint32_t reference_black, uint32_t, uint32_t, double log_gamma,
                    double display_gamma, uint32_t flags, uint32_t* channel) {
  if (reference_white == reference_black) return false;
  const uint32_t kind = flags & kKindMask;
  const double e = (flags & MV_LUT_INVERT) ? log_gamma / display_gamma : display_gamma / log_gamma;
  const int n = static_cast<int>(std::pow(2.0, kind == 1 ? 8.0 : 10.0));
  const double s = static_cast<double>(2.048f / static_cast<float>(n));
  const double d = static_cast<double>(0.6f);
  const double w = reference_white, b = reference_black;
  const double full = kind == 0 || kind == 1 ? 255.0 : 1024.0;
  const double gain = full / (1.0 - std::pow(std::pow(10.0, (b - w) * s / d), e));
  const double offset = gain - full;
  if (kind == 1) {
    channel[0] = 0;
    for (int i = 1; i < 256; ++i) {
      const double v = std::log10(std::pow((i + offset) / gain, 1.0 / e)) / (s / 0.6) + w;
      channel[i] = v < 0.0 ? 0u : v >= 1024.0 ? 1023u : static_cast<uint32_t>(Trunc(v));
    }
    return true;
  }
  for (uint32_t i = 0; i < kEntries; ++i) {
    if (i < reference_black) {
      channel[i] = 0;
      continue;
    }
    const double v = std::pow(std::pow(10.0, (double(i) - w) * s / d), e) * gain - offset;
    if (kind == 0)
      channel[i] = v > 255.0 ? 255u : static_cast<uint32_t>(Trunc(v) & 0xFFFF);
    else
      channel[i] = v > 1024.0 ? 1024u : static_cast<uint32_t>(Trunc(v) & 0xFFFF);
  }
  return true;
}

void CopyChannelZero(uint32_t* lut) {
  std::memcpy(lut + kEntries, lut, kEntries * sizeof(uint32_t));
  std::memcpy(lut + 2 * kEntries, lut, kEntries * sizeof(uint32_t));
}

}  // namespace lut

using namespace lut;

extern "C" {

MV_EXPORT uint32_t kqLUT_Create(uint32_t channels, const uint32_t* reference_white, const uint32_t* reference_black,
                                const uint32_t* soft_clip, const uint32_t* highlight, uint64_t,
                                const double* log_gamma, const double* display_gamma, uint32_t flags,
                                uint32_t* lut) {
  const uint32_t built = channels < 3 ? 1 : 3;
  for (uint32_t c = 0; c < built; ++c)
    if (reference_white[c] == reference_black[c]) return 0xFFFFFFFFu;
  for (uint32_t c = 0; c < built; ++c)
    BuildLogLinLut(reference_white[c], reference_black[c], soft_clip ? soft_clip[c] : 0,
                   highlight ? highlight[c] : 0, log_gamma[c], display_gamma[c], flags, lut + c * kEntries);
  if (built == 1) CopyChannelZero(lut);
  return 0;
}

MV_EXPORT uint32_t kqLUT_Default(int32_t flags, uint32_t* lut) {
  const uint32_t k = static_cast<uint32_t>(flags) & ~MV_LUT_INVERT;
  const bool ten_bit = k == 16;
  const double display = (flags & MV_LUT_INVERT) ? static_cast<double>(1.0f / 1.7f) : static_cast<double>(1.7f);
  BuildLogLinLut(ten_bit ? 1024 : 685, ten_bit ? 0 : 95, 0, ten_bit ? 1023 : 255, 1.0, display, k, lut);
  CopyChannelZero(lut);
  return 0;
}

MV_EXPORT uint32_t kqLUT_Linear(uint32_t flags, uint32_t* lut) {
  // The 8-bit kinds are 0 and 1 with neither variant bit: 0x2000 (and 0x1000) always ask for a 10-bit line.
  const uint32_t kind = flags & (kKindMask | MV_LUT_INVERT | MV_LUT_VIDEO_RANGE);
  uint32_t* ch = lut;
  if (kind == 0) {
    for (uint32_t i = 0; i < kEntries; ++i) ch[i] = i >> 2;
  } else if (kind == 1) {
    for (uint32_t i = 0; i < kEntries; ++i) ch[i] = 4 * i < 4 ? 4 : 4 * i > 1020 ? 1020 : 4 * i;
  } else {
    for (uint32_t i = 0; i < kEntries; ++i) {
      if (!(flags & MV_LUT_VIDEO_RANGE))
        ch[i] = i;
      else if (flags & MV_LUT_INVERT)  // full range to video range
        ch[i] = static_cast<uint32_t>(double(i) * 876.0 * (1.0 / 1024.0)) + 64;
      else  // video range to full range
        ch[i] = i < 64 ? 0 : i >= 940 ? 1023 : (i - 64) * 1024 / 876;
    }
    if (flags & (MV_LUT_CLAMP_4_1019 | MV_LUT_CLAMP_64_940)) {
      const uint32_t lo = (flags & MV_LUT_CLAMP_4_1019) ? 4 : 64, hi = (flags & MV_LUT_CLAMP_4_1019) ? 1019 : 940;
      for (uint32_t i = 0; i < kEntries; ++i) ch[i] = ch[i] < lo ? lo : ch[i] > hi ? hi : ch[i];
    }
  }
  CopyChannelZero(lut);
  return 0;
}

MV_EXPORT uint32_t kqLUT_BYTE2DWORD(uint32_t* out, const uint8_t* in) {
  for (uint32_t i = 0; i < kRecordEntries; ++i) out[i] = in[i];
  return 0;
}

MV_EXPORT uint32_t kqLUT_DWORD2BYTE(uint8_t* out, const uint32_t* in) {
  for (uint32_t i = 0; i < kRecordEntries; ++i) out[i] = static_cast<uint8_t>(in[i]);
  return 0;
}

MV_EXPORT const uint32_t* kqLUT_GetLinear16(void) {
  // Built once, thread-safely, on first use.
  static const uint32_t* const table = [] {
    static uint32_t values[65536];
    for (uint32_t i = 0; i < 65536; ++i) values[i] = i;
    return values;
  }();
  return table;
}

}  // extern "C"
