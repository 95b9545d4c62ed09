// Real ProRes-format frames for the output tests and the benchmark: made at run time by FFmpeg's
// prores_ks from natural-looking pictures, with FFmpeg's own decode and conversions as the independent
// path to compare with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mvtest {

struct RealFrameSpec {
  const char* name;
  int width, height;
  bool chroma444;  // "4444" profile, else "hq" 4:2:2
  int alphaBits;   // 0 (opaque), 8 or 16
  int matrixCode;  // written in the frame header: 1 (BT.709), 9 (BT.2020), 2 (unspecified: BT.601 here)
  uint32_t seed;
  const char* profile = nullptr;  // prores_ks profile name ("proxy" .. "4444xq"); null: "4444" or "hq"
};

struct RealFrame {
  RealFrameSpec spec;
  std::vector<uint16_t> source;  // 16-bit R, G, B (and A) the frame was made from
  std::vector<std::vector<uint8_t>> frames;  // "icpf" frames
  std::string mov;                           // the same frames in a file FFmpeg reads
};

// Makes `count` frames of a moving picture; empty frames when FFmpeg fails.
RealFrame MakeRealFrame(const ScratchDir& dir, const RealFrameSpec& spec, int count = 1);

// How FFmpeg brings 4:2:2 chroma to 4:4:4 for a reference: both take chroma as co-sited with the even
// pixel; the odd pixel gets the mean of its neighbours or a copy of the even pixel's.
enum class ChromaUpsampling { kInterpolate, kRepeat };

// FFmpeg's decode of the first frame converted through `outputOptions` (such as "-pix_fmt bgra" or
// "-c:v r210"), as the raw bytes it writes; empty on failure.
std::vector<uint8_t> FfmpegReference(const ScratchDir& dir, const RealFrame& frame, const std::string& outputOptions,
                                     ChromaUpsampling chroma = ChromaUpsampling::kInterpolate);

}  // namespace mvtest
