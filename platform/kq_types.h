// Types shared by the platform layer's interfaces.
#pragma once
#include <cstddef>
#include <cstdint>

// An opaque handle to an event, semaphore, thread, module or file of the platform layer; null is invalid.
typedef void* KQHandle;

// Wait for ever (the time-out argument of the wait functions).
constexpr uint32_t kKQInfinite = 0xFFFFFFFFu;

// Exit code that kqOSGetExitCodeThread reports while a thread still runs.
constexpr uint32_t kKQStillActive = 259;

// The root argument of the configuration store: always all ones.
constexpr uint32_t kKQConfigRoot = 0xFFFFFFFFu;

// FOURCC of four characters read from the most significant byte ("apch" = 0x61706368), the order of the
// library's own compressed codes. Pixel codes compared in memory order are written as hex literals.
constexpr uint32_t MvFourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
