// libFuzzer harness: the Sony RAW codec's frame path over the Sony RAW library's test double linked in. A
// 6-byte head picks the output format (and the HD output with the scaled "SLogLut" path), the width and
// height the host sets, a raster the library describes in place of the one asked for, and the
// destination's size; the rest is the frame, converted twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colour/sonyraw/sony_raw_codec.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/sonyraw/sonyraw_library.h"
#include "tests/sonyraw/sony_double.h"

extern "C" SonyRawDev* createSonyRawDev();
extern "C" void destroySonyRawDev(SonyRawDev* object);

namespace {

const uint32_t kFormats[] = {0,           0x52473438u, 0x666C3136u, 0x42473634u, 0x41435332u,
                             0x32767579u, 0x76323130u, 0x41566430u};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const bool ready = [] {
    setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
    mvLogSetCapture([](void*, uint32_t, const char*) {}, nullptr);
    SonyRawUseEntriesForTest(createSonyRawDev, destroySonyRawDev);
    return true;
  }();
  (void)ready;
  const uint32_t format = kFormats[data[0] & 7];
  uint32_t slog = data[0] >> 3 & 1, hd_mode = data[0] >> 4 & 3;
  kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs\\SonyRaw", "SLogLut", &slog, 1);
  kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs\\SonyRaw", "HD1080Mode", &hd_mode, 1);
  const int32_t width = data[1] * ((data[0] & 0x80) ? 48 : 1);
  const int32_t height = data[2];
  SonyDoubleControl* control = sonyDoubleControl();
  *control = SonyDoubleControl();
  if (data[3] & 0x80) {
    control->description_width = uint32_t(data[3] & 0x7F) * 16 + 1;
    control->description_height = data[4];
  }
  const size_t destination_bytes = size_t(data[5]) * 1024 + (data[4] & 0x3F);
  data += 6;
  size -= 6;

  uint32_t status = 0;
  CSonyRawCodec codec(kSonyXOCN, 0, &status);
  if (status != 0) return 0;
  codec.Open(0);
  codec.SetItem(3, width);
  codec.SetItem(2, height);
  codec.SetColorSpace(format);
  if (format == 0x41566430u) codec.SetColorSpace(0);
  std::vector<uint8_t> source(data, data + size), destination(destination_bytes);
  for (int i = 0; i < 2; ++i) {
    DFRAME src{}, dst{};
    src.buffer = source.data();
    src.buffer_size = src.data_length = uint32_t(source.size());
    dst.buffer = destination.data();
    dst.buffer_size = uint32_t(destination.size());
    codec.Convert(&src, &dst);
    if (dst.data_length > destination.size()) std::abort();
  }
  codec.Close();
  return 0;
}
