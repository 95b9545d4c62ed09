// The demosaic kernels and the unpackers on a 4096 x 2160 16-bit mosaic of a natural picture, one
// thread, next to their peers in the same run: OpenCV's Bayer-to-RGB (16-bit bilinear) and its 8-bit
// VNG, LibRaw's VNG and PPG (timed through dcraw_process). Prints the median ms and the ratio
// peer / ours (above 1: ours is faster).
//
//   bayer_kernels_bench [runs]
#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "colour/bayer/demosaic.h"
#include "mirovane/bayer.h"
#include "platform/ipp/cfa_to_rgb.h"
#include "tests/bayer/libraw_oracle.h"
#include "tests/support/test_support.h"

namespace {

// The even sides hold whole 2 x 2 Bayer tiles, and kW * kH is 8,847,360 samples, the count that
// the buffer sizes below are worked out from.
constexpr int kW = 4096, kH = 2160;

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Needs runs of at least 1, since an empty list has no middle element. For an even count it takes
// the upper of the two middle times: 4 runs give t[2], the third fastest.
double Median(const std::function<void()>& f, int runs) {
  std::vector<double> t;
  f();  // warm up
  for (int i = 0; i < runs; ++i) t.push_back(Ms(f));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Row(const char* name, double ours, const char* peer, double theirs) {
  std::printf("%-22s %9.2f ms   %-22s %9.2f ms   ratio %6.2fx\n", name, ours, peer, theirs, theirs / ours);
}

// LibRaw's interpolation at a quality, timing dcraw_process only (the mosaic is opened and unpacked
// beforehand, each run afresh).
double LibRawMs(const std::vector<uint16_t>& mosaic, int quality, int runs) {
  // No warm-up pass here, unlike Median, so the first run counts.
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto raw = mvtest::LibRawPrepare(mosaic.data(), kW, kH, 1, quality, nullptr);
    // One failed preparation drops the times already taken. Row then shows 0.00 ms and a ratio of
    // 0.00x for the peer.
    if (!raw) return 0;
    t.push_back(Ms([&] { mvtest::LibRawProcess(raw.get()); }));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  cv::setNumThreads(1);
  omp_set_num_threads(1);  // LibRaw's OpenMP parts on this thread alone
  const std::vector<uint16_t> picture = mvtest::NaturalPictureRgb16(kW, kH, 1);
  const uint32_t rggb = 1, pattern = BayerPatternWord(rggb);
  std::vector<uint16_t> mosaic(static_cast<size_t>(kW) * kH);
  // Each pixel keeps one of its three interleaved channels, the one BayerColour names for that row
  // and column.
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) mosaic[r * kW + c] = picture[(static_cast<size_t>(r) * kW + c) * 3 + BayerColour(pattern, r, c)];
  std::vector<uint16_t> rgb(static_cast<size_t>(kW) * kH * 3);
  BayerGeometry g;
  g.mosaic_width = kW, g.mosaic_height = kH, g.image_width = kW, g.image_height = kH;

  std::printf("Bayer kernels, %d x %d 16-bit RGGB mosaic, one thread, median of %d runs\n", kW, kH, runs);
  // The Mat wraps the vector's memory without a copy, so mosaic must not be resized or freed while
  // in16 is in use.
  const cv::Mat in16(kH, kW, CV_16UC1, mosaic.data());
  cv::Mat out16;
  // OpenCV's BG names the RGGB layout. This one time serves as the peer of both the bilinear and
  // the CFA-to-RGB rows.
  const double cv_bilinear = Median([&] { cv::cvtColor(in16, out16, cv::COLOR_BayerBG2RGB); }, runs);
  Row("bilinear", Median([&] { BayerInterpolateLinear(&g, rgb.data(), mosaic.data(), &rggb); }, runs),
      "OpenCV Bayer2RGB 16", cv_bilinear);
  // The strides are in bytes: 8192 for a row of 16-bit samples, 24576 for a row of 16-bit RGB.
  Row("CFA-to-RGB (IPP layer)",
      Median([&] { mvCfaToRgb16u(mosaic.data(), kW * 2, rgb.data(), kW * 6, kW, kH, rggb); }, runs),
      "OpenCV Bayer2RGB 16", cv_bilinear);

  std::vector<uint8_t> mosaic8(mosaic.size());
  // Keeps the high byte of each sample, so 0xABCD becomes 0xAB.
  for (size_t i = 0; i < mosaic.size(); ++i) mosaic8[i] = static_cast<uint8_t>(mosaic[i] >> 8);
  const cv::Mat in8(kH, kW, CV_8UC1, mosaic8.data());
  cv::Mat out8;
  const double vng = Median([&] { BayerInterpolateVNG(&g, rgb.data(), mosaic.data(), &rggb); }, runs);
  Row("VNG", vng, "OpenCV VNG 8-bit", Median([&] { cv::cvtColor(in8, out8, cv::COLOR_BayerBG2RGB_VNG); }, runs));
  // Half the runs, but at least one: the default 5 gives 2, of which LibRawMs reports the slower.
  const int lr_runs = std::max(1, runs / 2);
  Row("VNG", vng, "LibRaw VNG", LibRawMs(mosaic, 1, lr_runs));
  Row("PPG", Median([&] { BayerInterpolatePPG(&g, rgb.data(), mosaic.data(), &rggb); }, runs), "LibRaw PPG",
      LibRawMs(mosaic, 2, lr_runs));
  std::printf("%-22s %9.2f ms\n", "directional",
              Median([&] { BayerInterpolateDirectional(&g, rgb.data(), mosaic.data(), &rggb); }, runs));

  // Unpackers: GB/s of packed input read.
  const size_t n = mosaic.size();
  // Two 12-bit samples take three bytes, which makes 13,271,040 bytes for the whole mosaic.
  std::vector<uint8_t> packed12(n * 3 / 2);
  // The fixed seed gives the same packed bytes in every run of the program.
  mvtest::Rng rng(5);
  for (auto& b : packed12) b = static_cast<uint8_t>(rng.Next());
  std::vector<uint16_t> plane(n);
  auto gbs = [&](const char* name, size_t bytes, const std::function<void()>& f) {
    const double ms = Median(f, runs);
    // Bytes per millisecond divided by a million is GB/s: 13,271,040 bytes in 2 ms print as 6.64.
    std::printf("%-22s %9.2f ms   %6.2f GB/s\n", name, ms, bytes / ms / 1e6);
  };
  const auto* w32 = reinterpret_cast<const uint32_t*>(packed12.data());
  gbs("Bayer12In16Unshifted", packed12.size(), [&] { Bayer12In16Unshifted(plane.data(), packed12.data(), kW, kH); });
  gbs("Bayer12ARRITo16Shifted", packed12.size(), [&] { Bayer12ARRITo16Shifted(plane.data(), w32, kW, kH); });
  gbs("BayerBE12In16", packed12.size(), [&] { BayerBE12In16(plane.data(), w32, kW, kH); });
  gbs("BayerDWORD_BE_12In16", packed12.size(), [&] { BayerDWORD_BE_12In16(plane.data(), packed12.data(), kW, kH); });
  gbs("BayerDWORD_LE_12In16", packed12.size(), [&] { BayerDWORD_LE_12In16(plane.data(), packed12.data(), kW, kH); });
  // A v210 row of 4096 pixels takes 86 groups of 128 bytes. Each pixel carries two samples, so
  // half the rows fill the kW * kH plane.
  std::vector<uint8_t> v210((kW + 47) / 48 * 128 * (kH / 2));
  for (auto& b : v210) b = static_cast<uint8_t>(rng.Next());
  gbs("BayerV210In16", v210.size(), [&] { BayerV210In16(plane.data(), v210.data(), kW, kH); });
  // Three samples to a 32-bit word, rounded up to 1366 words a row. This input stays zero-filled.
  std::vector<uint32_t> canon((kW + 2) / 3 * kH);
  gbs("BayerCanon10In16", canon.size() * 4, [&] { BayerCanon10In16(plane.data(), canon.data(), kW, kH); });
  return 0;
}
