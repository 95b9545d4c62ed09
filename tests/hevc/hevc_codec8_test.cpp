// The HEVC codec on an 8-bit encoder layer (the testing selection: the shipped layer codes 10 bits): only
// 'hvc1' is taken, from packed, v210, RGB and planar 4:2:0 hosts, into 8-bit Main streams FFmpeg decodes
// with the hvcC record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/h264/hevc/hevc_codec.h"
#include "mirovane/mirovane.h"
#include "platform/kvazaar/kvazaar_testing.h"
#include "tests/hevc/hevc_support.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"

using hevctest::Mem;
using hevctest::Msb;

namespace {

// Before any codec probes the layer.
const int kSelected = (KvzLayerSetBitDepth(8), 8);

TEST(HevcCodec8, OnlyHvc1IsTaken) {
  EXPECT_EQ(kSelected, KvzLayerBitDepth());
  unctest::Codec hvc1(1, Msb("hvc1"));
  EXPECT_TRUE(hvc1);
  // The 10-bit codes now go to the next class that takes them, never to this one at 8 bits.
  CCodec* c = nullptr;
  EXPECT_NE(0u, RegisterHevcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, Msb("hvca"), 0x1000));
  EXPECT_EQ(nullptr, c);
}

class Hosts8 : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Hosts8, FfmpegDecodesMainStreams) {
  const uint32_t host = GetParam();
  const int w = 1280, h = 720, frames = 4;
  unctest::Codec c(1, Msb("hvc1"));
  ASSERT_TRUE(c);
  c.Set(MV_ITEM_WIDTH, w);
  c.Set(MV_ITEM_HEIGHT, h);
  c.Set(MV_ITEM_RATE_NUMERATOR, 50);
  c.Set(MV_ITEM_RATE_DENOMINATOR, 1);
  ASSERT_EQ(0u, c.Space(host));
  std::vector<std::vector<uint16_t>> lumas;
  const hevctest::Encoded e = hevctest::Compress(c.get(), host, w, h, frames, 8, &lumas);
  EXPECT_EQ(0u, e.failures);
  ASSERT_FALSE(e.hvcc.empty());
  mvtest::AvDecodeOptions o;
  o.extradata = e.hvcc;
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("hevc", e.packets, o);
  ASSERT_TRUE(d.clean()) << d.error;
  ASSERT_EQ(size_t(frames), d.frames.size());
  double worst = 1e9;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    EXPECT_EQ("yuv420p", d.frames[i].pixelFormat);
    worst = std::min(worst, mvtest::Psnr16(d.frames[i].plane[0].data(), lumas[i].data(), lumas[i].size(), 255.0));
  }
  std::printf("hvc1 from %08X: luma PSNR at least %.2f dB\n", host, worst);
  EXPECT_GE(worst, 39.5);  // measured 41.5 dB at 5 Mbit/s
}

INSTANTIATE_TEST_SUITE_P(Every, Hosts8,
                         ::testing::Values(Mem("UYVY"), Mem("yuv2"), Mem("YUY2"), Mem("v210"), 0u, Mem("I420"),
                                           Mem("NV12"), Mem("NV21"), Mem("yv12")));

}  // namespace
