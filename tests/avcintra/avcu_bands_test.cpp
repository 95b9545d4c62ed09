// The decoder library's band workers: every band of every round runs exactly once, on any worker count,
// and rounds follow one another without a band left over (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/avcultra/avcu_bands.h"

namespace {

struct Count {
  std::vector<std::atomic<int>> runs;
  std::atomic<int> wrong_total{0};
  int expected_bands = 0;
  explicit Count(int n) : runs(size_t(n)) {}
};

void Mark(void* context, int band, int bands) {
  auto* c = static_cast<Count*>(context);
  if (bands != c->expected_bands) c->wrong_total.fetch_add(1);
  c->runs[size_t(band)].fetch_add(1);
}

TEST(AvcuBandWorkers, EveryBandRunsOnceARound) {
  for (int helpers : {0, 1, 3, 7}) {
    avcu::BandWorkers workers(helpers);
    EXPECT_EQ(helpers + 1, workers.Threads());
    for (int round = 0; round < 200; ++round) {
      const int bands = 1 + round % 9;
      Count c(bands);
      c.expected_bands = bands;
      workers.Run(Mark, &c, bands);
      for (int b = 0; b < bands; ++b) ASSERT_EQ(1, c.runs[size_t(b)].load()) << helpers << " " << round << " " << b;
      ASSERT_EQ(0, c.wrong_total.load());
    }
  }
}

}  // namespace
