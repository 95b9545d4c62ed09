// libFuzzer harness: arbitrary bytes as the private data of the 8-bit x264 codec (a QLXVIDEO record with
// an avcC atom from byte 40), then the parameter set-up over what it took. The first byte picks the size
// handed over, whether the record asks for its avcC to be followed, and the code family.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/x264/x264_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data, --size;
  uint8_t record[sizeof(QLXVIDEO)] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  auto* r = reinterpret_cast<QLXVIDEO*>(record);
  if (mode & 1) r->flags |= 0x0A000000u;
  uint32_t length = (mode & 2) ? uint32_t(size < sizeof record ? size : sizeof record) : uint32_t(sizeof record);
  static const uint32_t kCodes[4] = {x264enc::kAvc1, x264enc::kXavc, x264enc::kWrtc, x264enc::kH264};
  uint32_t status = 0;
  Ch264x264Codec codec(kCodes[(mode >> 2) & 3], 0x1000, &status);
  // The geometry and rate are the host's, not the data's.
  codec.SetItem(3, 1920);
  codec.SetItem(2, 1080);
  codec.SetPrivateData(record, &length);
  codec.SetX264Parameters(nullptr);
  return 0;
}
