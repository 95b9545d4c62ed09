#include "platform/timecode/timecode.h"

#include <cstdio>

namespace mvtc {

uint32_t TimecodeBase(uint32_t num, uint32_t den) {
  if (!num || !den) return 0;
  return uint32_t((uint64_t(num) + den / 2) / den);
}

bool DropFrameRate(uint32_t num, uint32_t den) {
  return den == 1001 && (num == 30000 || num == 60000);
}

bool TimecodeFields(uint32_t count, uint32_t num, uint32_t den, bool drop, TimecodeParts* out) {
  const uint32_t base = TimecodeBase(num, den);
  if (!base || !out) return false;
  uint64_t n = count;
  if (drop && DropFrameRate(num, den)) {
    // Renumber as if the dropped labels existed: 2 (or 4) labels a minute, none in every tenth minute.
    const uint64_t dropped = base / 15;                    // 2 at 30, 4 at 60
    const uint64_t per_ten = base * 600 - dropped * 9;     // real frames in ten minutes
    const uint64_t per_minute = base * 60 - dropped;       // real frames in a dropping minute
    const uint64_t tens = n / per_ten, rest = n % per_ten;
    n += dropped * 9 * tens;
    if (rest > dropped) n += dropped * ((rest - dropped) / per_minute);
  }
  const uint64_t ff = n % base, total_s = n / base;
  out->frames = uint32_t(ff);
  out->seconds = uint32_t(total_s % 60);
  out->minutes = uint32_t((total_s / 60) % 60);
  out->hours = uint32_t((total_s / 3600) % 24);
  return true;
}

bool TimecodeText(uint32_t count, uint32_t num, uint32_t den, bool drop, char* out, size_t capacity) {
  TimecodeParts t;
  if (!out || capacity < 12 || !TimecodeFields(count, num, den, drop, &t)) return false;
  std::snprintf(out, capacity, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds, t.frames);
  return true;
}

}  // namespace mvtc
