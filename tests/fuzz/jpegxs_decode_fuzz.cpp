// libFuzzer harness: arbitrary bytes as a JPEG XS frame decompressed by the JPEG XS codec over the
// stand-in engine (the coding engine is not in this build; the stand-in reads its raw-plane streams, so
// the codec's probe, ring, packers and destination checks all see outside data). The first byte picks
// the host format, whether the engine holds images and hands back others, whether it offers its
// converter, and whether a second frame follows through the same codec; the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/intra/jpegxs/jpegxs_codec.h"
#include "tests/support/jpegxs_test_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (setenv("MIROVANE_LOG", "off", 1), setenv("MIROVANE_CONFIG", "/dev/null", 1), true);
  (void)quiet;
  if (size < 1) return 0;
  // Pictures the stand-in would need more than a few megabytes for are not worth a run.
  if (size >= 9) {
    const uint32_t w = data[5] | data[6] << 8, h = data[7] | data[8] << 8;
    if (uint64_t(w) * h > (1u << 16)) return 0;
  }
  static const uint32_t kSpaces[4] = {0x32767579, 0x76323130, 0, 0x12345678};
  mvtest::ScopedJxsEngine engine;
  engine->hold_images = (data[0] & 4) != 0;
  engine->offer_converter = (data[0] & 8) != 0;
  uint32_t status = 0;
  CJPEGXSCodec codec(0x6A78796C, 0, &status);
  codec.Open(0);
  codec.SetColorSpace(kSpaces[data[0] & 3]);
  std::vector<uint8_t> frame(data + 1, data + size);
  static std::vector<uint8_t> out(1u << 20);
  for (int round = 0; round < ((data[0] & 16) ? 2 : 1); ++round) {
    DFRAME src{}, dst{};
    src.record_size = dst.record_size = sizeof(DFRAME);
    src.buffer = frame.data();
    src.buffer_size = src.data_length = uint32_t(frame.size());
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    codec.ConvertFrame(&src, &dst);
  }
  codec.Close();
  return 0;
}
