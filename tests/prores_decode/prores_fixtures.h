// ProRes-format fixtures made at test time by FFmpeg's encoders from natural-looking pictures, with
// FFmpeg's own decode of each as the reference, and helpers to compare our output with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "prores/pixel/pixel_format.h"

namespace mv::prores::test {

struct FixtureSpec {
  std::string encoder = "prores_ks";  // or "prores_aw"
  int profile = 3;                    // proxy 0, lt 1, standard 2, hq 3, 4444 4, 4444xq 5
  int width = 96, height = 64;
  int interlace = 0;                  // 0 progressive, 1 top field first, 2 bottom field first
  int mbsPerSlice = 8;                // prores_ks only
  int alphaBits = 0;                  // 0 none, 8 or 16 (4444 profiles)
  int bitsPerMb = 0;                  // prores_ks target, 0 for the profile's own
  uint32_t seed = 1;
  std::string Describe() const;
};

struct Fixture {
  FixtureSpec spec;
  std::vector<uint8_t> frame;              // one "icpf" frame
  bool chroma444 = false;
  // FFmpeg's decode: 10-bit planes, full resolution chroma for 4:4:4 frames.
  std::vector<uint16_t> y, cb, cr, alpha;  // alpha: FFmpeg's 10-bit alpha plane, when the frame has one
  int chromaWidth = 0;
};

// Encodes one frame with the ffmpeg program; false (with a test failure) when it cannot.
bool EncodeFrame(const FixtureSpec& spec, std::vector<uint8_t>* frame);
// Encodes and decodes it with FFmpeg; false (with a test failure) when either fails.
bool MakeFixture(const FixtureSpec& spec, Fixture* out);

// Decodes `frame` with FFmpeg's decoder (through libavcodec) into the planes of `out`: for frames the
// tests altered themselves. False when FFmpeg refuses the frame.
bool DecodeWithFfmpeg(const std::vector<uint8_t>& frame, int width, int height, bool chroma444, bool alpha,
                      Fixture* out);

// Our output as 10-bit 4:2:2 planes (chroma of the even pixels), from a "v210", "v216" or "2vuy" picture
// (8-bit codes are scaled by 4).
struct Planes422 {
  std::vector<int> y, cb, cr;
};
Planes422 Unpack422(uint32_t fourcc, const uint8_t* base, int32_t rowBytes, int width, int height);

struct Comparison {
  int maxDiff = 0;
  double psnr = 0;  // over Y', Cb and Cr at a 10-bit peak
};
// Compares with the fixture's reference, 4:4:4 references taken at their even pixels. Our samples are
// first held to FFmpeg's 10-bit output range (4..1019).
Comparison Compare422(const Planes422& ours, const Fixture& ref, bool eightBit);

}  // namespace mv::prores::test
