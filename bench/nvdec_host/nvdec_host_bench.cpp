// The NVDEC codec's host side: a decoded 1920 x 1080 NV12 or P016 surface converted into UYVY, v210 and
// BGRA, next to libswscale converting the same surface (NV12 / P010 to uyvy422, yuv422p10 and bgra; it has
// no v210) in the same run. Prints ms a frame and the ratio; the target is faster than libswscale in each
// and under 2 ms a frame.
//
//   nvdec_host_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "codecs/h264/nvdec/nvdec_stream.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median ms a frame of each run, the runs alternating in blocks.
std::vector<double> Interleaved(int frames, const std::vector<std::function<void()>>& runs) {
  std::vector<std::vector<double>> t(runs.size());
  for (int block = 0; block < 4; ++block)
    for (size_t k = 0; k < runs.size(); ++k) {
      runs[k]();
      for (int i = 0; i < std::max(1, frames / 4); ++i) t[k].push_back(Ms(runs[k]));
    }
  std::vector<double> out;
  for (auto& v : t) {
    std::sort(v.begin(), v.end());
    out.push_back(v[v.size() / 2]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(4, std::atoi(argv[1])) : 40;
  std::printf("%-24s %10s %12s %8s %s\n", "conversion", "ours", "libswscale", "ratio", "target");
  for (bool p016 : {false, true}) {
    const int sample = p016 ? 2 : 1;
    const int row = kW * sample;
    std::vector<uint8_t> surface(size_t(row) * (kH + kH / 2));
    mvtest::Rng rng(3);
    for (auto& b : surface) b = uint8_t(16 + rng.Next() % 200);
    if (p016)  // P010: ten bits at the top of each word
      for (size_t i = 0; i + 1 < surface.size(); i += 2) surface[i] &= 0xC0;
    const uint8_t* planes[4] = {surface.data(), surface.data() + size_t(row) * kH, nullptr, nullptr};
    const int strides[4] = {row, row, 0, 0};
    const AVPixelFormat from = p016 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12;
    struct Target {
      const char* name;
      NvdecOutput ours;
      AVPixelFormat peer;
    };
    for (const Target t : {Target{"UYVY", NvdecOutput::kUyvy, AV_PIX_FMT_UYVY422},
                           Target{"v210", NvdecOutput::kV210, AV_PIX_FMT_YUV422P10LE},
                           Target{"BGRA", NvdecOutput::kRgb32, AV_PIX_FMT_BGRA}}) {
      std::vector<uint8_t> dst(size_t(NvdecOutputBytes(t.ours, kW, kH)));
      mvtest::SwsPicture out(t.peer, kW, kH);
      mvtest::SwsConverter sws(from, t.peer, kW, kH, kMatrixBT709);
      const auto ms = Interleaved(frames, {
          [&] {
            NvdecConvertPicture(t.ours, surface.data(), surface.size(), p016, kW, kH, row, kH, kMatrixBT709,
                                dst.data(), dst.size());
          },
          [&] {
            uint8_t* o[4] = {out.data(0), out.data(1), out.data(2), nullptr};
            sws.Run(planes, strides, o, out.stride);
          }});
      char name[64];
      std::snprintf(name, sizeof name, "%s to %s", p016 ? "P016" : "NV12", t.name);
      const bool holds = ms[0] < ms[1] && ms[0] < 2.0;
      std::printf("%-24s %7.3f ms %9.3f ms %7.2fx %s\n", name, ms[0], ms[1], ms[1] / ms[0], holds ? "holds" : "MISSES");
    }
  }
  return 0;
}
