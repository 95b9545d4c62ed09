// libavcodec's mpeg2video decoder as the independent check of the MPEG-2 engine's streams: what it said at
// warning level and above, the error flags it set, how many pictures came out, and the PSNR of each plane
// against the pictures the engine meant.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/avcodec_decode.h"

namespace mvtest {

// One 8-bit planar picture: Y then Cb and Cr at the chroma size, each plane width x height, tightly packed.
struct Mpeg2Picture {
  int width = 0, height = 0;
  int chromaWidth = 0, chromaHeight = 0;
  std::vector<uint8_t> plane[3];
};

struct Mpeg2OracleResult {
  AvDecodeResult decode;              // everything the decoder gave
  int frameCount = 0;                 // pictures that came out
  std::vector<std::string> log;       // lines at warning level and above
  int errorFlags = 0;                 // OR of every picture's decode_error_flags
  std::vector<double> psnr[3];        // per picture compared, per plane (inf when equal)
  std::vector<int> maxDiff[3];        // largest sample difference per picture and plane
  std::string mismatch;               // why a picture could not be compared (size or format)
  bool clean() const { return decode.clean() && mismatch.empty(); }
};

// Decodes `units` (each one or more whole pictures with the headers before them) and compares picture i
// with expected[i] where one is given. Empty `expected` only decodes.
Mpeg2OracleResult DecodeMpeg2(const std::vector<std::vector<uint8_t>>& units,
                              const std::vector<Mpeg2Picture>& expected = {});
// The same with decoder options (for example err_recognition bits, as -err_detect sets them).
Mpeg2OracleResult DecodeMpeg2(const std::vector<std::vector<uint8_t>>& units, const std::vector<Mpeg2Picture>& expected,
                              const AvDecodeOptions& options);

// Runs FFmpeg's trace_headers bitstream filter over an elementary stream and returns its text (empty when
// ffmpeg cannot be run).
std::string TraceMpeg2Headers(const std::vector<uint8_t>& stream);

}  // namespace mvtest
