// The row bands of the decoder's repack: every row converted once, bands on even rows, all done on return.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "codecs/h264/h264codecff/h264ff_bands.h"

namespace {

// The same pool serves all heights and 50 rounds of each, so a worker still busy after Run
// returned would leave a hit count wrong. The caller counts as a thread, hence workers + 1, and
// zero workers must still do the whole job. Heights such as 31, 32, 33 and 1081 try short and odd
// last bands.
TEST(H264ffBands, EveryRowOnceInEvenBandsDoneOnReturn) {
  for (int workers : {0, 1, 3, 7}) {
    H264ffBands bands(workers);
    EXPECT_EQ(bands.threads(), workers + 1);
    for (int rows : {1, 2, 31, 32, 33, 541, 1080, 1081}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, " << rows << " rows");
      for (int round = 0; round < 50; ++round) {
        auto hits = std::make_unique<std::atomic<int>[]>(size_t(rows));
        for (int r = 0; r < rows; ++r) hits[r] = 0;
        std::atomic<int> odd_starts{0};
        bands.Run(rows, [&](int first, int end) {
          if (first & 1) ++odd_starts;
          for (int r = first; r < end; ++r) ++hits[r];
        });
        int wrong = 0;
        for (int r = 0; r < rows; ++r) wrong += hits[r].load() != 1;
        ASSERT_EQ(wrong, 0) << "round " << round;
        ASSERT_EQ(odd_starts.load(), 0);
      }
    }
    bands.Run(0, [](int, int) { ADD_FAILURE() << "a band of an empty picture"; });
  }
}

}  // namespace
