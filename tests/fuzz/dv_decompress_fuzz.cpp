// libFuzzer harness: arbitrary bytes as a DV frame decompressed by the DV codecs into every host format.
// The first byte picks the codec (DV100 at 1080/720 lines, DV50, DV25), the host format and whether the
// host is at the full raster; the rest is the frame, handed over in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/intra/dv/dv100_codec.h"
#include "codecs/intra/dv/dv_sd_codec.h"
#include "platform/log.h"

namespace {

struct Setup {
  uint32_t fourcc;
  int width, height, rate;
  bool dv100;
};
constexpr Setup kSetups[8] = {
    {0x64766836, 1280, 1080, 30, true}, {0x64766835, 1440, 1080, 25, true}, {0x64766870, 960, 720, 60, true},
    {0x64766871, 960, 720, 50, true},   {0x6476356E, 720, 480, 30, false},  {0x64763570, 720, 576, 25, false},
    {0x64766320, 720, 480, 30, false},  {0x64766370, 720, 576, 25, false},
};
constexpr uint32_t kSpaces[4] = {0x59565955, 0x32595559, 0x76323130, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (setenv("MIROVANE_LOG", "off", 1), setenv("MIROVANE_CONFIG", "/dev/null", 1), true);
  (void)quiet;
  if (size < 1) return 0;
  const Setup& s = kSetups[data[0] & 7];
  const uint32_t space = kSpaces[(data[0] >> 3) & 3];
  const bool full = (data[0] & 0x20) && s.dv100;
  std::vector<uint8_t> frame(data + 1, data + size);
  uint32_t status = 0;
  std::unique_ptr<CCodec> codec;
  if (s.dv100) codec = std::make_unique<CDV100Codec>(s.fourcc, 0, &status);
  else if (s.fourcc == 0x6476356E || s.fourcc == 0x64763570) codec = std::make_unique<CDV50Codec>(s.fourcc, 0, &status);
  else codec = std::make_unique<CDV25Codec>(s.fourcc, 0, &status);
  if (status != 0) return 0;
  codec->Open(0);
  codec->SetColorSpace(space);
  codec->SetItem(3, full ? (s.height == 1080 ? 1920 : 1280) : s.width);
  codec->SetItem(2, s.height);
  codec->SetItem(1, s.rate);
  const int w = full ? (s.height == 1080 ? 1920 : 1280) : s.width;
  std::vector<uint8_t> out(size_t(w) * 608 * 4 + (s.height == 1080 ? size_t(w) * 1080 * 4 : 0));
  DFRAME src{}, dst{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = frame.data();
  src.buffer_size = src.data_length = uint32_t(frame.size());
  dst.buffer = out.data();
  dst.buffer_size = uint32_t(out.size());
  dst.height = (data[0] & 0x40) ? 486 : 0;
  codec->ConvertFrame(&src, &dst);
  codec->Close();
  return 0;
}
