/*
 * Decodes MPEG-2 units through DecodeWithLibavcodec and measures each picture against the one
 * expected at the same index. Decoder messages and error flags are gathered for the whole run,
 * while size or format differences end up in `mismatch`. A separate path has the ffmpeg program
 * print a stream's headers as text.
 */
#include "tests/support/mpeg2_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace mvtest {

Mpeg2OracleResult DecodeMpeg2(const std::vector<std::vector<uint8_t>>& units, const std::vector<Mpeg2Picture>& expected) {
  return DecodeMpeg2(units, expected, AvDecodeOptions{});
}

Mpeg2OracleResult DecodeMpeg2(const std::vector<std::vector<uint8_t>>& units, const std::vector<Mpeg2Picture>& expected,
                              const AvDecodeOptions& options) {
  Mpeg2OracleResult out;
  out.decode = DecodeWithLibavcodec("mpeg2video", units, options);
  out.frameCount = static_cast<int>(out.decode.frames.size());
  out.log = out.decode.log;
  for (const auto& f : out.decode.frames) out.errorFlags |= f.errorFlags;
  // Compares only as many pictures as both sides have. A missing or extra picture sets no
  // mismatch, so callers must check frameCount.
  for (size_t i = 0; i < expected.size() && i < out.decode.frames.size(); ++i) {
    const AvDecodedFrame& f = out.decode.frames[i];
    const Mpeg2Picture& e = expected[i];
    if (f.width != e.width || f.height != e.height || f.depth != 8 || f.components != 3 || f.rgb) {
      out.mismatch = "picture " + std::to_string(i) + " came out as " + std::to_string(f.width) + "x" +
                     std::to_string(f.height) + " " + f.pixelFormat;
      // Skipped pictures add no entry, so psnr and maxDiff then no longer line up with picture
      // numbers.
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const int w = c ? e.chromaWidth : e.width, h = c ? e.chromaHeight : e.height;
      if (f.planeWidth[c] != w || f.planeHeight[c] != h || e.plane[c].size() != static_cast<size_t>(w) * h) {
        out.mismatch = "plane " + std::to_string(c) + " of picture " + std::to_string(i) + " has another size";
        continue;
      }
      std::vector<uint8_t> got(f.plane[c].size());
      // Loses nothing, as the depth was checked to be 8.
      for (size_t k = 0; k < got.size(); ++k) got[k] = static_cast<uint8_t>(f.plane[c][k]);
      out.psnr[c].push_back(Psnr(got.data(), e.plane[c].data(), got.size()));
      out.maxDiff[c].push_back(MaxAbsDiff(got.data(), e.plane[c].data(), got.size()));
    }
  }
  return out;
}

std::string TraceMpeg2Headers(const std::vector<uint8_t>& stream) {
  if (!HaveFfmpeg()) return {};
  ScratchDir dir;
  const std::string in = dir.file("stream.m2v"), log = dir.file("trace.txt");
  if (!WriteFile(in, stream.data(), stream.size())) return {};
  // FFmpeg logs to stderr, so 2>&1 is what brings the trace into the file. With -c copy nothing is
  // decoded.
  const std::string cmd = "ffmpeg -hide_banner -loglevel trace -f mpegvideo -i '" + in +
                          "' -c copy -bsf:v trace_headers -f null - > '" + log + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  const std::vector<uint8_t> text = ReadFile(log);
  return std::string(text.begin(), text.end());
}

}  // namespace mvtest
