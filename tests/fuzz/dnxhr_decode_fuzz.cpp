// libFuzzer harness: arbitrary bytes as a DNxHD / DNxHR frame through CDNxHRCodec's decompress path and
// the DNxHR codec library (its code linked into the harness, its entry points handed to the loader). The
// first byte picks the host format (2vuy, v210, 32-bit RGB) and whether the codec's height is the frame's
// or larger (the centred-picture path).
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/intra/dnxhr/dnxhr_codec.h"
#include "codecs/intra/dnxhr/dnxhr_library_loader.h"
#include "platform/pixconv/pixconv.h"

namespace {

void* Lookup(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  return dnxhr::UseEntryPoints(Lookup) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kHosts[3] = {0x32767579, 0x76323130, 0};
  const uint32_t host = kHosts[data[0] % 3];
  const bool taller = data[0] & 0x10;
  ++data, --size;
  // The frame's raster, as its header gives it; large ones are left to the unit tests (memory, time).
  int w = 640, h = 360;
  if (size >= 28) {
    w = (data[26] << 8) | data[27];
    h = (data[24] << 8) | data[25];
    if (size > 5 && (data[5] == 2 || data[5] == 3)) h *= 2;
  }
  if (w <= 0 || h <= 0 || int64_t{w} * h > 1 << 21) w = 640, h = 360;
  if (taller) h += 16;
  uint32_t status = 0;
  CDNxHRCodec codec(0x646E7268, 0, &status);  // 'dnrh', decompress
  if (status != 0 || codec.Open(0) != 0) return 0;
  codec.SetItem(3, w);
  codec.SetItem(2, h);
  codec.SetColorSpace(host);
  const int64_t row = host == 0x32767579 ? PixconvRowBytes422_8(w) : host == 0x76323130 ? PixconvV210Pitch(w) : 4 * int64_t{w};
  std::vector<uint8_t> frame(data, data + size);
  std::vector<uint8_t> out(size_t(row) * h);
  DFRAME src{}, dst{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = frame.data();
  src.buffer_size = src.data_length = static_cast<uint32_t>(frame.size());
  dst.buffer = out.data();
  dst.buffer_size = static_cast<uint32_t>(out.size());
  codec.ConvertFrame(&src, &dst);
  codec.ConvertFrame(&src, &dst);  // a second frame through the decoder the first one set up
  codec.Close();
  return 0;
}
