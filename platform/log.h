// Message output. Every message of the library goes through ErrFmtOut or ErrOut.
//
// Where messages go is set by the environment variable MIROVANE_LOG: unset or "stderr" (the default),
// "off", or the absolute path of a file to append to. Text that comes from outside the library (a library's
// error string, a file name) must be passed as an argument of "%s", never as the format.
#pragma once
#include <cstdint>

// Levels of ErrFmtOut.
constexpr uint32_t kKQLevelError = 0xC0000000u;
constexpr uint32_t kKQLevelWarning = 0x80000000u;
constexpr uint32_t kKQLevelCaution = 0x40000000u;
constexpr uint32_t kKQLevelDebug = 0;

// A levelled message; the two zero arguments are kept for the callers' shape and are not read.
void ErrFmtOut(uint32_t level, uint32_t reserved1, uint32_t reserved2, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A debug text (level 0).
void ErrOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives each message exactly as formatted. Tests install one to read what was logged; while one is
// installed, messages go only to it. Pass null to restore the normal destination.
typedef void (*MvLogCapture)(void* context, uint32_t level, const char* text);
void mvLogSetCapture(MvLogCapture capture, void* context);
