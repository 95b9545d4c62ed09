/*
 * Answers two queries about a numbered capture format: its geometry with its byte budget, and its
 * quantisation tables. The format number is a row index into kRows, and the same index selects the
 * tables scaled by that row's table_scale. Those tables are built together on the first request
 * and shared read-only afterwards. Both queries check their arguments before they write any
 * output.
 */
#include "platform/omf/omf_formats.h"


namespace {

// One row per format number: the name, fields, width, and the coded kilobytes of a field at 525 lines
// (the 625-line form gets the same bits a line). `table_scale` sets how coarse the format's quantisation
// tables are (percent of the JPEG standard's example tables).
struct FormatRow {
  const char* name;
  int32_t fields;
  int32_t width;
  uint32_t field_kbytes_525;
  uint32_t table_scale;
};

// The position is the format number: "AVR 1" is 0, "AVR 12" is 7 and "10:1" is 22. Inserting or
// reordering rows renumbers the formats for callers, so add new ones at the end.
constexpr FormatRow kRows[] = {
    {"AVR 1", 2, 720, 14, 400},    {"AVR 2", 2, 720, 16, 360},    {"AVR 3", 2, 720, 18, 320},
    {"AVR 4", 2, 720, 20, 280},    {"AVR 5", 2, 720, 22, 250},    {"AVR 6", 2, 720, 25, 220},
    {"AVR 9", 2, 720, 30, 180},    {"AVR 12", 2, 720, 36, 150},   {"AVR 25", 2, 720, 45, 120},
    {"AVR 26", 2, 720, 55, 100},   {"AVR 27", 2, 720, 70, 80},    {"AVR 70", 2, 720, 85, 60},
    {"AVR 71", 2, 720, 100, 50},   {"AVR 75", 2, 720, 120, 40},   {"AVR 77", 2, 720, 150, 30},
    {"AVR 2s", 1, 352, 12, 300},   {"AVR 3s", 1, 352, 14, 250},   {"AVR 4s", 1, 352, 16, 200},
    {"AVR 6s", 1, 352, 20, 160},   {"AVR 8s", 1, 352, 24, 120},   {"AVR 9s", 1, 352, 28, 100},
    {"AVR 12s", 1, 352, 32, 80},   {"10:1", 2, 720, 35, 160},     {"15:1", 2, 720, 24, 240},
    {"20:1", 2, 720, 18, 320},     {"2:1", 2, 720, 170, 25},      {"3:1", 2, 720, 115, 40},
    {"4:1", 2, 720, 88, 55},       {"15:1s", 1, 352, 14, 240},    {"4:1s", 1, 352, 30, 55},
    {"1:1 8-bit", 2, 720, 260, 10}, {"35:1p", 1, 352, 10, 400},
};
constexpr uint32_t kCount = sizeof kRows / sizeof kRows[0];

// The example tables of the JPEG standard (Annex K), natural order.
constexpr uint16_t kLumaBase[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                      24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct Tables {
  uint16_t luma[kCount][64];
  uint16_t chroma[kCount][64];
};

// The function-local static is built once even when several threads ask first together, and it
// lives until the process exits, so pointers into it stay valid.
const Tables& AllTables() {
  static const Tables tables = [] {
    Tables t{};
    for (uint32_t f = 0; f < kCount; ++f)
      for (int i = 0; i < 64; ++i) {
        auto scaled = [&](uint16_t base) {
          // Percent scaling, rounded to nearest and clamped to 1..255, because a quantiser step
          // must not be 0 and must fit 8 bits. Base 16 at 400 gives 64; base 99 at 400 gives 396,
          // stored as 255.
          uint32_t v = (base * kRows[f].table_scale + 50) / 100;
          return static_cast<uint16_t>(v < 1 ? 1 : v > 255 ? 255 : v);
        };
        t.luma[f][i] = scaled(kLumaBase[i]);
        t.chroma[f][i] = scaled(kChromaBase[i]);
      }
    return t;
  }();
  return tables;
}

}  // namespace

uint32_t kqomfiAvrGetFormatData(uint32_t format, uint32_t field, OmfFormatData* out) {
  if (format >= kCount || field > 1 || !out) return 0xFFFFFFFFu;
  const FormatRow& row = kRows[format];
  const bool pal = field == 1;
  OmfFormatData d;
  d.name = row.name;
  d.width = row.width;
  d.lines = pal ? 288 : 243;
  d.fields = row.fields;
  d.picture_lines = d.lines * row.fields;
  d.first_line = pal ? 23 : 21;
  // Both ends are inclusive: 21 + 243 - 1 = 263, and 23 + 288 - 1 = 310.
  d.last_line = d.first_line + d.lines - 1;
  // Scales the budget by 288/243 and rounds up, so the taller field never gets fewer bits a line:
  // 14 becomes (4032 + 242) / 243 = 17, which is 17408 bytes.
  const uint32_t kbytes = pal ? (row.field_kbytes_525 * 288 + 242) / 243 : row.field_kbytes_525;
  d.field_data_size = kbytes * 1024;
  *out = d;
  return 0;
}

// The returned pointers refer to the shared tables, so the caller must not free them.
uint32_t kqomfiGetAVRTables(uint32_t format, const uint16_t** luma, const uint16_t** chroma, uint32_t) {
  if (format >= kCount || !luma || !chroma) return 0xFFFFFFFFu;
  *luma = AllTables().luma[format];
  *chroma = AllTables().chroma[format];
  return 0;
}

uint32_t kqomfiFormatCount() { return kCount; }
