// FFmpeg's log lines through the library's log, for the FFmpeg codecs.
#include <cstdio>
#include <cstring>

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "platform/log.h"

void FfmpegLogCallback(void* context, int level, const char* format, va_list arguments) {
  // FFmpeg calls this from its own threads too: everything here is local, and the log serialises lines.
  if (level > FfmpegDebugOutLevel() || !format) return;
  char line[16768] = {};
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (ff.av_log_format_line) {
    int print_prefix = 1;
    ff.av_log_format_line(context, level, format, arguments, line, sizeof(line), &print_prefix);
  } else {
    std::vsnprintf(line, sizeof(line), format, arguments);
  }
  // A decoder fed partial access units reports these for every call; they say nothing to a host.
  if (std::strstr(line, "no frame") || std::strstr(line, "Invalid NAL")) return;
  ErrOut("%s", line);
}

void ConfigureFfmpegLogging() {
  bool& configured = FfmpegLoggingConfigured();
  if (configured) return;
  configured = true;
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (FfmpegDebugOutLevel() > 0 && ff.av_log_set_callback) {
    ff.av_log_set_callback(FfmpegLogCallback);
    ff.av_log_set_level(FfmpegDebugOutLevel());
    ff.av_log_set_flags(1);  // AV_LOG_SKIP_REPEATED
  }
}
