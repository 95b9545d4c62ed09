// The OpenCL development's shared state: two codecs developing different frames in two threads each get
// their own picture (the kernels' arguments are set under one process-wide lock), and codecs opened and
// closed in any order leave later codecs working, the kernels rebuilt on a new context.
#include <gtest/gtest.h>

#include <thread>

#include "tests/bayer/opencl_support.h"

namespace {

using namespace bayertest;
namespace hooks = bayer_opencl_test;

std::vector<uint8_t> PackedRggb(int w, int h, uint32_t seed) { return PackBE12(Mosaic(w, h, 1, 12, seed)); }

TEST(BayerOpenClThreads, TwoCodecsInTwoThreadsGetTheirOwnPictures) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  DevelopSetup setups[2];
  std::vector<uint8_t> packed[2];
  std::vector<uint8_t> wanted[2];
  for (int t = 0; t < 2; ++t) {
    setups[t].fourcc = F("RGGB");
    setups[t].width = w;
    setups[t].height = h;
    setups[t].mode = t ? 7 : 5;
    setups[t].colour_space = t ? F("RG64") : 0;
    setups[t].gamma_x1000 = t ? 2200 : 1800;
    setups[t].red_x1000 = t ? 1300 : 700;
    packed[t] = PackedRggb(w, h, 21 + t);
    const Developed d = DevelopWith(true, setups[t], packed[t]);
    ASSERT_EQ(d.result, 0u);
    wanted[t] = d.bytes;
  }
  UseOpenCl(true);
  Codec codecs[2] = {Codec(0, F("RGGB")), Codec(0, F("RGGB"))};
  for (int t = 0; t < 2; ++t) Configure(codecs[t], setups[t]);
  const uint64_t enqueued = hooks::Enqueues();
  int mismatches[2] = {0, 0};
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (int round = 0; round < 25; ++round) {
        Frame src(packed[t]), out(wanted[t].size(), 0xEE);
        if (codecs[t].Convert(src, out) != 0 || out.bytes != wanted[t]) ++mismatches[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
  EXPECT_EQ(hooks::Enqueues() - enqueued, 25u * 4 * 2);  // every frame on OpenCL, four passes each
  EXPECT_EQ(hooks::LiveObjects(), 0);
}

TEST(BayerOpenClThreads, CodecsOpenedAndClosedInAnyOrderLeaveLaterCodecsWorking) {
  SKIP_WITHOUT_OPENCL();
  ConfigScope config(true);
  const int w = 64, h = 48;
  const DevelopSetup d = Gamma22Setup(F("RGGB"), w, h);
  const std::vector<uint8_t> packed = PackedRggb(w, h, 4);
  const Developed cpu = DevelopWith(false, d, packed);
  auto develops = [&](Codec& c) {
    Frame src(packed), out(cpu.bytes.size(), 0xEE);
    const uint64_t enqueued = hooks::Enqueues();
    return c.Convert(src, out) == 0 && hooks::Enqueues() > enqueued && out.bytes == cpu.bytes;
  };
  UseOpenCl(true);
  const uint64_t builds = hooks::KernelBuilds();
  auto a = std::make_unique<Codec>(0, F("RGGB"));
  auto b = std::make_unique<Codec>(0, F("RGGB"));
  Configure(*a, d);
  Configure(*b, d);
  EXPECT_EQ(hooks::KernelBuilds(), builds + 1);  // built once for both
  a.reset();                                     // the first one goes first
  EXPECT_TRUE(develops(*b));
  b.reset();  // the last user: kernels and context go
  auto c = std::make_unique<Codec>(0, F("RGGB"));
  Configure(*c, d);
  EXPECT_EQ(hooks::KernelBuilds(), builds + 2);  // a new context, new kernels
  EXPECT_TRUE(develops(*c));
  auto e = std::make_unique<Codec>(0, F("RGGB"));
  Configure(*e, d);
  c.reset();
  EXPECT_TRUE(develops(*e));
  e.reset();
  EXPECT_EQ(hooks::LiveObjects(), 0);
}

}  // namespace
