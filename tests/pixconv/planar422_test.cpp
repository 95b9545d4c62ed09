// The 4:2:2 row kernels between packed and planar order: every form equals the scalar reference at every
// width, with guard bytes after each output.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pixconv/planar422.h"
#include "tests/support/test_support.h"

TEST(Planar422, FormsEqualTheReference) {
  mvtest::Rng rng(3);
  for (int w = 1; w <= 150; ++w) {
    const int pairs = (w + 1) / 2;
    std::vector<uint8_t> packed(size_t(pairs) * 4);
    for (auto& b : packed) b = uint8_t(rng.Next());
    std::vector<uint8_t> y_ref(w + 16, 0xA5), cb_ref(pairs + 16, 0xA5), cr_ref(pairs + 16, 0xA5);
    std::vector<uint8_t> y(w + 16, 0xA5), cb(pairs + 16, 0xA5), cr(pairs + 16, 0xA5);
    pixconv::UyvyRowToPlanesRef(packed.data(), w, y_ref.data(), cb_ref.data(), cr_ref.data());
    pixconv::UyvyRowToPlanesSse2(packed.data(), w, y.data(), cb.data(), cr.data());
    ASSERT_EQ(y_ref, y) << w;
    ASSERT_EQ(cb_ref, cb) << w;
    ASSERT_EQ(cr_ref, cr) << w;
    for (int x = 0; x < w; ++x) ASSERT_EQ(packed[2 * x + 1], y_ref[x]);
    std::vector<uint8_t> back_ref(packed.size() + 16, 0xA5), back(packed.size() + 16, 0xA5);
    pixconv::PlanesToUyvyRowRef(y_ref.data(), cb_ref.data(), cr_ref.data(), w, back_ref.data());
    pixconv::PlanesToUyvyRowSse2(y_ref.data(), cb_ref.data(), cr_ref.data(), w, back.data());
    ASSERT_EQ(back_ref, back) << w;
    // Back to the packed row (an odd last pixel repeats its luma).
    for (size_t i = 0; i + 1 < packed.size() || (w % 2 == 0 && i < packed.size()); ++i) ASSERT_EQ(packed[i], back_ref[i]) << w;
  }
}
