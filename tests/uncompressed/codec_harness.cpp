/*
 * Turns natural RGB pictures into opaque B, G, R, A bytes and registers the shared test
 * environment during static initialization.
 */
#include "tests/uncompressed/codec_harness.h"

namespace unctest {

std::vector<uint8_t> NaturalBgra(int w, int h, uint32_t seed) {
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    out[4 * i] = rgb[3 * i + 2];
    out[4 * i + 1] = rgb[3 * i + 1];
    out[4 * i + 2] = rgb[3 * i];
    out[4 * i + 3] = 255;
  }
  return out;
}

namespace {
// GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);
}  // namespace

}  // namespace unctest
