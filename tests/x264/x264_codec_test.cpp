// The 8-bit x264 codec through the exported interface: what the factory hands out, the items and private
// data, and streams from every host format that FFmpeg decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/x264/x264_codec.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"
#include "tests/x264/x264_encode_support.h"

using namespace x264test;

namespace {

TEST(X264Encode, Smoke) {
  EncodeSettings s;
  s.frames = 10;
  EncodeResult r = Encode(s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.failed_calls, 0u);
  EXPECT_EQ(r.private_result, 0u);
  printf("priv %u hs %u cfg %02x %02x %02x %02x\n", r.private_result, r.record.header_size, r.record.config[0], r.record.config[1], r.record.config[2], r.record.config[3]);
  printf("avcc %zu units %zu first %zu:", r.avcc.size(), r.units.size(), r.units.empty()?0:r.units[0].size());
  for (size_t i = 0; i < 24 && !r.units.empty() && i < r.units[0].size(); ++i) printf(" %02x", r.units[0][i]);
  printf("\n avcc:"); for (size_t i = 0; i < r.avcc.size() && i < 16; ++i) printf(" %02x", r.avcc[i]); printf("\n");
  auto d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error << (d.log.empty() ? "" : d.log[0]);
  EXPECT_EQ(d.frames.size(), 10u);
  EXPECT_GT(LumaPsnr(d, s.w, s.h), 30.0);
}

}  // namespace
