// FFmpeg's colour fields (color_primaries, color_trc, colorspace, color_range of frames and contexts) as
// the integers they hold. Decoders copy the stream's codes into these enum fields unchecked (MPEG-4 writes
// any 8-bit value), so a value may name no enumerator: it is read as an int, never as the enum.
#pragma once
#include <cstring>

template <typename Field>
inline int FfmpegColourCode(const Field& field) {
  static_assert(sizeof(Field) == sizeof(int), "FFmpeg's colour enums are int-sized");
  int v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}
