// Bayer codecs opened, developing and closed in several threads at once: the process-wide one-time steps
// (tables, the ARRI layer's set-up, the configuration) run once, and every thread gets its own picture.
#include <gtest/gtest.h>

#include <thread>

#include "tests/bayer/codec_support.h"

namespace {

using namespace bayertest;

TEST(BayerThreads, CodecsInParallelGetTheirOwnPictures) {
  ConfigScope config;
  const uint32_t w = 64, h = 32;
  constexpr int kThreads = 6;
  std::vector<std::vector<uint8_t>> sources(kThreads), wanted(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    sources[t] = PackWords(Mosaic(w, h, 1, 16, 100 + t), false);
    Codec c(0, F("rggb"));
    c.Size(w, h, 16);
    c.Set(30, uint32_t(t % 3) * 2);
    Frame src(sources[t]), out(w * h * 4);
    ASSERT_EQ(0u, c.Convert(src, out));
    wanted[t] = out.bytes;
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        Codec c(0, F("rggb"));
        c.Size(w, h, 16);
        c.Set(30, uint32_t(t % 3) * 2);
        Frame src(sources[t]), out(w * h * 4);
        if (c.Convert(src, out) != 0 || out.bytes != wanted[t]) ++mismatches[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
