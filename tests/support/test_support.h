// Shared helpers for the test programs: scratch folders, running FFmpeg as an oracle, natural-looking
// test pictures and picture comparison.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace mvtest {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a command line through /bin/sh; returns its exit status. Output goes to the test log on failure.
int RunCommand(const std::string& command);
// Runs ffmpeg with "-hide_banner -loglevel error -y" and the given arguments.
int RunFfmpeg(const std::string& args);
bool HaveFfmpeg();

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const void* data, size_t size);

// A deterministic natural-looking picture (smooth shading, textures, sharp edges, fine grain), as 16-bit
// R, G, B (and alpha) samples interleaved, full range: width * height * channels values. Different seeds
// give different pictures; `frame` moves the content a little, for sequences.
std::vector<uint16_t> NaturalPictureRgb16(int width, int height, uint32_t seed, int frame = 0,
                                          bool with_alpha = false);

// The same picture as 8-bit samples (top 8 bits, rounded).
std::vector<uint8_t> To8Bit(const std::vector<uint16_t>& samples);

// Peak signal-to-noise ratio of two equal-length sample arrays with the given peak value; inf when equal.
double Psnr(const uint8_t* a, const uint8_t* b, size_t count, double peak = 255.0);
double Psnr16(const uint16_t* a, const uint16_t* b, size_t count, double peak = 65535.0);
// Largest absolute difference.
int MaxAbsDiff(const uint8_t* a, const uint8_t* b, size_t count);
int MaxAbsDiff16(const uint16_t* a, const uint16_t* b, size_t count);

// A small deterministic random generator (xorshift) for test inputs.
class Rng {
 public:
  explicit Rng(uint64_t seed = 1) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }

 private:
  uint64_t s_;
};

// Processor levels a kernel test compares with the scalar reference: 0 (scalar only), then SSE2, SSSE3,
// SSE4.1, AVX, AVX2 added one by one, as far as this machine has them.
inline std::vector<uint32_t> CpuLevels() {
  const uint32_t have = mvCpuFlagsAvailable();
  std::vector<uint32_t> levels = {0};
  uint32_t acc = 0;
  for (uint32_t step : {kMvCpuSSE2, kMvCpuSSSE3, kMvCpuSSE41, kMvCpuAVX, kMvCpuAVX2}) {
    acc |= step;
    if ((have & acc) == acc) levels.push_back(acc);
  }
  return levels;
}

// Folder with committed fixtures (MIROVANE_TEST_DATA, set by CTest).
std::string TestDataDir();

}  // namespace mvtest
