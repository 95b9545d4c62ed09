// The Bayer codec's development of a 4096 x 2160 12-bit RGGB frame (big-endian pairs) into 8-bit BGRA
// through the exported codec functions, one thread, debayer modes 4, 2 and 6, next to two peers in the same
// run: OpenCV's chain (Bayer to BGR at 16 bits, a 3x3 transform, to 8 bits, BGR to BGRA) and LibRaw's
// open_bayer with dcraw_process (PPG). Prints the median ms and the ratio peer / ours. Then debayer modes
// 4, 5 and 7 with gamma 2.2 on the CPU path and on OpenCL (the machine's OpenCL device), the OpenCL rows
// from a child run of this program with "UseOpenCL" on (the configuration is read once per process).
//
//   bayer_develop_bench [runs]
#include <libraw/libraw.h>
#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 4096, kH = 2160;
constexpr uint32_t kRGGB = 0x42474752;

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(const std::function<void()>& f, int runs) {
  std::vector<double> t;
  f();  // warm up
  for (int i = 0; i < runs; ++i) t.push_back(Ms(f));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// One mode's median development time through the exported codec functions (-1 when it fails).
double DevelopMs(uint32_t mode, uint32_t gamma_x1000, std::vector<uint8_t>& packed, std::vector<uint8_t>& out,
                 int runs) {
  MvCodec* c = kqcodecOpen(0, kRGGB, 0, MV_SELECT_ANY);
  if (!c) return -1;
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetItem(c, MV_ITEM_BIT_DEPTH, 12);
  codecSetItem(c, 30, mode);
  codecSetItem(c, 4121, gamma_x1000);
  DFRAME src{}, dst{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = packed.data();
  src.buffer_size = src.data_length = uint32_t(packed.size());
  dst.buffer = out.data();
  dst.buffer_size = uint32_t(out.size());
  uint32_t result = 0;
  const double ms = Median([&] { result |= codecConvert(c, &src, &dst); }, runs);
  kqcodecClose(c);
  return result == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool opencl_child = argc > 1 && std::string(argv[1]) == "--opencl";
  const int runs = argc > 1 + opencl_child ? std::max(1, std::atoi(argv[1 + opencl_child])) : 7;
  cv::setNumThreads(1);
  omp_set_num_threads(1);
  mvtest::ScratchDir dir;
  setenv("MIROVANE_CONFIG", dir.file("config.ini").c_str(), 1);
  setenv("MIROVANE_LOG", "off", 1);
  const char kConfig[] = "[QLX\\Config]\nUseOpenCL=dword:00000000\n";  // the CPU path
  const char kOpenClConfig[] = "[QLX\\Config]\nUseOpenCL=dword:00000001\n";
  if (opencl_child)
    mvtest::WriteFile(dir.file("config.ini"), kOpenClConfig, sizeof kOpenClConfig - 1);
  else
    mvtest::WriteFile(dir.file("config.ini"), kConfig, sizeof kConfig - 1);

  // A natural picture mosaicked (RGGB, 12 bits) and packed as big-endian pairs.
  const std::vector<uint16_t> picture = mvtest::NaturalPictureRgb16(kW, kH, 1);
  std::vector<uint16_t> mosaic(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      mosaic[size_t(y) * kW + x] = uint16_t(picture[(size_t(y) * kW + x) * 3 + c] >> 4);
    }
  std::vector<uint8_t> packed(mosaic.size() * 3 / 2);
  for (size_t i = 0; i < mosaic.size(); i += 2) {
    uint8_t* b = &packed[i / 2 * 3];
    b[0] = uint8_t(mosaic[i] >> 4);
    b[1] = uint8_t((mosaic[i] & 15) << 4 | mosaic[i + 1] >> 8);
    b[2] = uint8_t(mosaic[i + 1]);
  }
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  if (opencl_child) {
    for (uint32_t mode : {4u, 5u, 7u}) std::printf("%u %f\n", mode, DevelopMs(mode, 2200, packed, out, runs));
    return 0;
  }

  std::printf("Bayer development, %d x %d 12-bit RGGB to BGRA, one thread, median of %d\n", kW, kH, runs);
  // OpenCV's chain.
  cv::Mat m16(kH, kW, CV_16UC1, mosaic.data()), bgr16, twisted, bgr8, bgra8;
  const cv::Matx33f identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const double opencv = Median(
      [&] {
        cv::cvtColor(m16, bgr16, cv::COLOR_BayerBG2BGR);  // OpenCV's BG names the RGGB layout
        cv::transform(bgr16, twisted, identity);
        twisted.convertTo(bgr8, CV_8U, 255.0 / 4095.0);
        cv::cvtColor(bgr8, bgra8, cv::COLOR_BGR2BGRA);
      },
      runs);
  // LibRaw: open_bayer, unpack and dcraw_process with PPG.
  const double libraw = Median(
      [&] {
        auto raw = std::make_unique<LibRaw>(0);
        raw->imgdata.params.user_qual = 2;
        raw->imgdata.params.output_bps = 16;
        raw->imgdata.params.no_auto_bright = 1;
        raw->open_bayer(reinterpret_cast<unsigned char*>(mosaic.data()), unsigned(mosaic.size() * 2), kW, kH, 0, 0, 0,
                        0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0);
        raw->unpack();
        raw->dcraw_process();
      },
      std::max(1, runs / 2));
  std::printf("%-28s %9.2f ms\n%-28s %9.2f ms\n", "OpenCV chain", opencv, "LibRaw open_bayer + PPG", libraw);

  for (uint32_t mode : {4u, 2u, 6u}) {
    const double ours = DevelopMs(mode, 1000, packed, out, runs);
    if (ours < 0) return 1;
    std::printf("mode %u                       %9.2f ms   vs OpenCV %6.2fx   vs LibRaw %6.2fx\n", mode, ours,
                opencv / ours, libraw / ours);
  }

  // The OpenCL rows beside the CPU path, gamma 2.2.
  double cpu[8] = {}, gpu[8] = {};
  for (uint32_t mode : {4u, 5u, 7u}) cpu[mode] = DevelopMs(mode, 2200, packed, out, runs);
  const std::string command = "'" + std::string(argv[0]) + "' --opencl " + std::to_string(runs);
  if (FILE* child = popen(command.c_str(), "r")) {
    unsigned mode = 0;
    double ms = 0;
    while (std::fscanf(child, "%u %lf", &mode, &ms) == 2)
      if (mode < 8) gpu[mode] = ms;
    pclose(child);
  }
  std::printf("\nGamma 2.2, CPU path against OpenCL (%s)\n", "the machine's OpenCL device");
  for (uint32_t mode : {4u, 5u, 7u}) {
    if (gpu[mode] > 0)
      std::printf("mode %u   CPU %9.2f ms   OpenCL %9.2f ms   CPU / OpenCL %6.2fx\n", mode, cpu[mode], gpu[mode],
                  cpu[mode] / gpu[mode]);
    else
      std::printf("mode %u   CPU %9.2f ms   OpenCL: not available\n", mode, cpu[mode]);
  }
  return 0;
}
