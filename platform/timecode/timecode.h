// The time-code layer: a frame count as "HH:MM:SS:FF" at a frame rate, with drop-frame counting at
// 29.97 and 59.94 when asked (frame numbers 0 and 1, or 0 to 3 at 59.94, skipped at the start of every
// minute but each tenth; the separator stays ':'). Hours wrap at 24.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mvtc {

// Frames a second a time code counts at that rate (rounded: 30 at 29.97); 0 for no rate.
uint32_t TimecodeBase(uint32_t rate_num, uint32_t rate_den);
// Whether drop-frame counting applies at the rate (29.97 and 59.94 only).
bool DropFrameRate(uint32_t rate_num, uint32_t rate_den);
// The four fields of frame `count`'s time code (drop-frame labels when asked at 29.97 and 59.94). False
// for no rate.
struct TimecodeParts {
  uint32_t hours, minutes, seconds, frames;
};
bool TimecodeFields(uint32_t count, uint32_t rate_num, uint32_t rate_den, bool drop_frame, TimecodeParts* out);
// Writes the time code of frame `count` (12 bytes with the terminator). False for no rate or no room.
bool TimecodeText(uint32_t count, uint32_t rate_num, uint32_t rate_den, bool drop_frame, char* out, size_t capacity);

}  // namespace mvtc
