/*
 * Supports the test programs with scratch folders, shell and ffmpeg runs, whole-file input and
 * output, synthetic pictures and picture metrics. The pictures are pure functions of size, seed,
 * frame and alpha choice: an integer hash feeds smooth value noise, summed octaves of it give
 * texture, and shapes, grain and alpha are laid over that. No random state is kept, so tests can
 * rebuild the same picture instead of storing it. The ffmpeg helpers all go through RunCommand,
 * which folds abnormal endings into -1.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace mvtest {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mirovane-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // With an error_code, remove_all reports file errors without throwing, which would end the
  // program inside a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  // std::system returns a wait status, not the exit code, so it has to be unpacked. A shell killed
  // by a signal has no exit code and gives -1.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int RunFfmpeg(const std::string& args) {
  return RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args);
}

bool HaveFfmpeg() {
  // The static is initialized once, so ffmpeg is probed on the first call and the answer reused.
  static const bool have = RunCommand("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty vector, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

namespace {

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Smooth value noise in [0, 1].
double ValueNoise(double x, double y, uint32_t seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = x - xi, fy = y - yi;
  auto corner = [&](int cx, int cy) {
    return (Hash(static_cast<uint32_t>(cx) * 73856093u ^ static_cast<uint32_t>(cy) * 19349663u ^ seed) &
            0xFFFFFF) / double(0xFFFFFF);
  };
  // The 3t^2 - 2t^3 curve has zero slope at both ends, so neighbouring cells join without creases;
  // t = 0.25 becomes 0.15625.
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  double a = corner(xi, yi), b = corner(xi + 1, yi), c = corner(xi, yi + 1), d = corner(xi + 1, yi + 1);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Fractal(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, freq = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x * freq, y * freq, seed + 1013u * o);
    amp *= 0.5;
    freq *= 2.03;
  }
  return sum;
}

}  // namespace

std::vector<uint16_t> NaturalPictureRgb16(int width, int height, uint32_t seed, int frame, bool with_alpha) {
  const int ch = with_alpha ? 4 : 3;
  std::vector<uint16_t> out(static_cast<size_t>(width) * height * ch);
  // Both axes use the shorter side as unit, so the disc stays round. At 1920x1080, v stays below 1
  // while u reaches about 1.78.
  const double scale = 1.0 / std::max(1, std::min(width, height));
  // Each frame moves the shapes left by 0.4% of the shorter side, about 4.3 pixels at 1080.
  const double shift = frame * 0.004;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u = x * scale + shift, v = y * scale;
      // Large soft shapes: sky-to-ground shading and hills.
      double base = 0.25 + 0.5 * v + 0.15 * std::sin(u * 6.0 + seed * 0.1);
      double hills = Fractal(u * 3, v * 3, seed, 5);
      // Mid-frequency texture and a few hard edges (objects).
      double tex = Fractal(u * 40, v * 40, seed ^ 0xA5A5u, 3);
      double cx = 0.5 + 0.2 * std::sin(seed + 0.7), cy = 0.45;
      double dist = std::hypot(u - cx, v - cy);
      bool disc = dist < 0.18;
      bool bar = std::fmod(u * 7.0 + 0.3, 1.0) < 0.08 && v > 0.6;
      // Fine grain.
      double grain = (Hash(static_cast<uint32_t>(x + y * 7919 + frame * 104729) ^ seed) & 0xFFFF) / 65535.0 - 0.5;
      double r = base * 0.6 + hills * 0.5 + tex * 0.15;
      double g = base * 0.5 + hills * 0.6 + tex * 0.1;
      double b = (1.0 - v) * 0.7 + hills * 0.2 + tex * 0.12;
      // Order matters: the disc replaces the shading, the bar replaces the disc, and grain goes
      // over everything.
      if (disc) {
        r = 0.85 - dist * 2;
        g = 0.35 + tex * 0.2;
        b = 0.2;
      }
      if (bar) {
        r = g = b = 0.08;
      }
      r += grain * 0.03;
      g += grain * 0.03;
      b += grain * 0.03;
      // The sums can leave [0, 1], so clamping has to come before the narrowing cast, which would
      // otherwise wrap.
      auto q = [](double t) {
        t = std::clamp(t, 0.0, 1.0);
        return static_cast<uint16_t>(std::lround(t * 65535.0));
      };
      size_t i = (static_cast<size_t>(y) * width + x) * ch;
      out[i] = q(r);
      out[i + 1] = q(g);
      out[i + 2] = q(b);
      // Alpha is 1 up to a distance of 0.25 from the disc's centre and falls to 0 at 0.65; at 0.45
      // it is 0.5.
      if (with_alpha) {
        // Soft vignette with a hard cut-out, so both smooth and sharp alpha appear.
        double a = 1.0 - std::clamp((dist - 0.25) * 2.5, 0.0, 1.0);
        // The right-hand strip is forced opaque first and the bar cut out second, so a bar inside
        // the strip is still transparent.
        if (u > 0.85 * width * scale) a = 1.0;
        if (bar) a = 0.0;
        out[i + 3] = q(a);
      }
    }
  }
  return out;
}

std::vector<uint8_t> To8Bit(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> out(samples.size());
  // Adding 32767 rounds to nearest: 128 gives 0 and 129 gives 1. The largest product, 65535 * 255,
  // fits in 32 bits.
  for (size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<uint8_t>((samples[i] * 255u + 32767u) / 65535u);
  return out;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t count, double peak) {
  double se = 0;
  for (size_t i = 0; i < count; ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // Equal input, or a count of 0, would divide by zero below.
  if (se == 0) return std::numeric_limits<double>::infinity();
  // This is peak^2 over the mean squared error; 8-bit samples that are all off by one give about
  // 48.1 dB.
  return 10.0 * std::log10(peak * peak * count / se);
}

double Psnr16(const uint16_t* a, const uint16_t* b, size_t count, double peak) {
  double se = 0;
  for (size_t i = 0; i < count; ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(peak * peak * count / se);
}

int MaxAbsDiff(const uint8_t* a, const uint8_t* b, size_t count) {
  int m = 0;
  for (size_t i = 0; i < count; ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

int MaxAbsDiff16(const uint16_t* a, const uint16_t* b, size_t count) {
  int m = 0;
  for (size_t i = 0; i < count; ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

std::string TestDataDir() {
  const char* d = std::getenv("MIROVANE_TEST_DATA");
  return d ? d : "tests/data";
}

}  // namespace mvtest
