// libFuzzer harness: arbitrary bytes as an AVC-Intra access unit through CAVCI4KCodec's decompress path
// and the AVC-Ultra decoder library (its code linked into the harness, its entry points handed to the
// class). The first byte picks the host format (v210, 2vuy, YUY2, 32-bit RGB, 64-bit and 48-bit RGB)
// and whether the second frame follows the first or skips a number (the reset and header re-feed path).
// The codec is set up for 1280x720 at 50 frames a second, the seeds' format.
#include <dlfcn.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/intra/avcintra/avci4k_codec.h"

namespace {

void* Lookup(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  av_log_set_level(AV_LOG_QUIET);
  return AvciUseDecoderEntryPoints(Lookup) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  struct Host {
    uint32_t fourcc;
    int bytes_per_pixel_x2;  // bytes of two pixels
  };
  static const Host kHosts[6] = {{0x76323130, 0}, {0x32767579, 4}, {0x32595559, 4},
                                 {0, 8},          {0x42473634, 16}, {0x52473438, 12}};
  const Host host = kHosts[data[0] % 6];
  const bool skip = data[0] & 0x80;
  ++data, --size;
  const int w = 1280, h = 720;
  uint32_t status = 0;
  CAVCI4KCodec codec(0x61766334, 0, &status);  // 'avc4', decompress
  if (status != 0 || codec.Open(0) != 0) return 0;
  codec.SetItem(3, w);
  codec.SetItem(2, h);
  codec.SetItem(1, 50);
  codec.SetItem(0, 1);
  codec.SetColorSpace(host.fourcc);
  const size_t bytes = host.bytes_per_pixel_x2 ? size_t(w) * h * host.bytes_per_pixel_x2 / 2 : size_t((w + 47) / 48 * 128) * h;
  std::vector<uint8_t> frame(data, data + size);
  std::vector<uint8_t> out(bytes);
  DFRAME src{}, dst{};
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = frame.data();
  src.buffer_size = src.data_length = static_cast<uint32_t>(frame.size());
  dst.buffer = out.data();
  dst.buffer_size = static_cast<uint32_t>(out.size());
  codec.ConvertFrame(&src, &dst);
  src.header.frame_number = skip ? 5 : 1;
  codec.ConvertFrame(&src, &dst);  // a second frame through the decoder the first one set up
  src.data_length = 0;
  codec.ConvertFrame(&src, &dst);  // and a drain
  codec.Close();
  return 0;
}
