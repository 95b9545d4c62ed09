/*
 * Formats each message into a string and passes it to Emit, which picks one destination: the
 * installed capture, stderr, a file or nothing. One mutex covers both the capture pair and the
 * writing, so messages from several threads do not mix.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_log_mutex;
MvLogCapture g_capture = nullptr;
void* g_capture_context = nullptr;

std::string FormatMessage(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and `args` stays fresh
  // for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // 511 characters still fit with their terminator; 512 take the second pass with a 513-byte
  // buffer.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

void Emit(uint32_t level, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_capture) {
    // Runs with g_log_mutex held, and that mutex is not re-entrant: a capture must not log or call
    // mvLogSetCapture.
    g_capture(g_capture_context, level, text.c_str());
    return;
  }
  const char* where = std::getenv("MIROVANE_LOG");
  if (!where || !*where || std::strcmp(where, "stderr") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  if (std::strcmp(where, "off") == 0) return;
  if (where[0] != '/') {  // only absolute paths: the host's working folder is not ours to write into
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  // A file that cannot be opened drops the message silently.
  if (FILE* f = std::fopen(where, "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

void ErrFmtOut(uint32_t level, uint32_t, uint32_t, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatMessage(format, args);
  va_end(args);
  Emit(level, text);
}

void ErrOut(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatMessage(format, args);
  va_end(args);
  Emit(kKQLevelDebug, text);
}

void mvLogSetCapture(MvLogCapture capture, void* context) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_capture = capture;
  g_capture_context = context;
}
