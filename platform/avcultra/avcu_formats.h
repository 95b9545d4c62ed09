// The AVC-Ultra encoder's format codes: each names a raster, a rate and a scan. The class is not part
// of the code (it travels in the parameter block). Codes of formats libx264 cannot make are listed as
// refused so that the encoder can answer "Not Supported" for them.
#pragma once
#include <cstdint>

namespace avcu {

struct Format {
  int width = 0, height = 0;
  uint32_t rate_num = 0, rate_den = 1;  // frames a second (interlaced: frames, two fields each)
  bool interlaced = false;
  bool supported = false;  // false: a code of the table libx264 cannot make (100 and 120 Hz)
};

// The raster, rate and scan of a format code; false for codes outside the table.
inline bool FormatOfCode(uint32_t code, Format* f) {
  *f = Format{};
  struct Rate {
    uint32_t num, den;
  };
  const uint32_t group = code & ~31u, slot = code & 31u;
  if (code < 96 && slot >= 8 && slot <= 14) {
    // 720 lines: 59.94, 50, 23.976, 29.97, 120, 25, 100.
    static const Rate kRates[] = {{60000, 1001}, {50, 1}, {24000, 1001}, {30000, 1001}, {120, 1}, {25, 1}, {100, 1}};
    const Rate r = kRates[slot - 8];
    f->width = group == 0 ? 960 : 1280;
    f->height = 720;
    f->rate_num = r.num, f->rate_den = r.den;
    f->supported = r.num != 120 && r.num != 100;
    return true;
  }
  if (code < 96 && slot >= 1 && slot <= 7) {
    // 1080 lines: 29.97i, 25i, 29.97p, 25p, 23.976p, 59.94p, 50p.
    static const Rate kRates[] = {{30000, 1001}, {25, 1}, {30000, 1001}, {25, 1}, {24000, 1001}, {60000, 1001}, {50, 1}};
    const Rate r = kRates[slot - 1];
    f->width = group == 0 ? 1440 : 1920;
    f->height = 1080;
    f->rate_num = r.num, f->rate_den = r.den;
    f->interlaced = slot <= 2;
    f->supported = true;
    return true;
  }
  struct Row {
    uint32_t code;
    int width, height;
    Rate rate;
  };
  static const Row kRows[] = {
      {128, 2048, 1080, {60000, 1001}}, {129, 2048, 1080, {50, 1}}, {130, 2048, 1080, {30000, 1001}},
      {131, 2048, 1080, {24000, 1001}}, {132, 2048, 1080, {25, 1}},  {150, 3840, 2160, {60000, 1001}},
      {151, 3840, 2160, {50, 1}},       {154, 3840, 2160, {30000, 1001}}, {155, 3840, 2160, {24000, 1001}},
      {156, 3840, 2160, {25, 1}},       {144, 4096, 2160, {24000, 1001}}, {145, 4096, 2160, {30000, 1001}},
      {146, 4096, 2160, {25, 1}},       {148, 4096, 2160, {60000, 1001}}, {149, 4096, 2160, {50, 1}},
  };
  for (const Row& r : kRows)
    if (r.code == code) {
      f->width = r.width, f->height = r.height;
      f->rate_num = r.rate.num, f->rate_den = r.rate.den;
      f->supported = true;
      return true;
    }
  return false;
}

// Whether libx264 makes this class at this raster and scan: classes 100 and 200 at 1280x720, 1920x1080
// (progressive or interlaced) and 2048x1080; 300 and 480 at 3840 and 4096 x 2160, progressive.
inline bool ClassFitsFormat(uint32_t avc_class, const Format& f) {
  if (!f.supported) return false;
  if (avc_class == 100 || avc_class == 200)
    return (f.width == 1280 && f.height == 720) || (f.width == 1920 && f.height == 1080) ||
           (f.width == 2048 && f.height == 1080 && !f.interlaced);
  if (avc_class == 300 || avc_class == 480) return f.height == 2160 && !f.interlaced;
  return false;
}

}  // namespace avcu
