// libFuzzer harness: arbitrary bytes as the private data of the 10-bit x264 codec (a QLXVIDEO record
// with an avcC atom from byte 40), then the parameter set-up over what it took. The first byte picks the
// size handed over (the whole record or a part) and whether the record is marked as carrying an atom.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/h264/x264/x264_codec10.h"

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
  // Keep the set-up's picture within what x264 would be given (the geometry is the host's, not the data's).
  uint32_t length = (mode & 2) ? uint32_t(size < sizeof record ? size : sizeof record) : uint32_t(sizeof record);
  uint32_t status = 0;
  Ch264x264Codec10 codec((mode & 4) ? 0x78693330u : 0x61323634u, 0x1000, &status);
  codec.SetItem(3, 1920);
  codec.SetItem(2, 1080);
  codec.SetPrivateData(record, &length);
  codec.SetupParameters(nullptr);
  return 0;
}
