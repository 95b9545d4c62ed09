// OpenCV's Bayer-to-RGB conversion as a second, independent bilinear: within one code of ours off the
// one-pixel border. OpenCV names its Bayer layouts one photosite further on: COLOR_BayerBG2RGB develops
// a mosaic whose first row starts R G (our RGGB).
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <vector>

#include "colour/bayer/demosaic.h"
#include "tests/support/test_support.h"

namespace {

TEST(BayerOpenCv, BilinearAgreesOffTheBorder) {
  constexpr int kW = 640, kH = 360;
  const std::vector<uint16_t> picture = mvtest::NaturalPictureRgb16(kW, kH, 8);
  struct Case {
    uint32_t index;
    int code;
  };
  for (const Case c : {Case{1, cv::COLOR_BayerBG2RGB}, Case{0, cv::COLOR_BayerRG2RGB}, Case{2, cv::COLOR_BayerGR2RGB},
                       Case{3, cv::COLOR_BayerGB2RGB}}) {
    const uint32_t pattern = BayerPatternWord(c.index);
    std::vector<uint16_t> mosaic(kW * kH);
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) mosaic[r * kW + x] = picture[(r * kW + x) * 3 + BayerColour(pattern, r, x)];
    BayerGeometry g;
    g.mosaic_width = kW, g.mosaic_height = kH, g.image_width = kW, g.image_height = kH;
    std::vector<uint16_t> ours(kW * kH * 3);
    BayerInterpolateLinear(&g, ours.data(), mosaic.data(), &c.index);
    cv::Mat in(kH, kW, CV_16UC1, mosaic.data()), out;
    cv::cvtColor(in, out, c.code);
    int worst = 0;
    for (int r = 1; r < kH - 1; ++r)
      for (int x = 1; x < kW - 1; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(ours[(r * kW + x) * 3 + k] - out.at<cv::Vec3w>(r, x)[k]));
    EXPECT_LE(worst, 1) << "pattern index " << c.index;
  }
}

}  // namespace
