// libFuzzer harness: arbitrary bytes as access units through Ch264ffCodec's decompress conversion and FFmpeg's
// h264 / hevc decoders. The first byte picks the stream code (avc1, H264, hvc1, hev1), the host format
// (2vuy, v210, 32-bit RGB) and whether the source claims two fields; the next two give the second field's
// offset; then a 16-bit length of a configuration area (an avcC / hvcC box, or anything) and its bytes;
// the rest is cut into access units at each 16-bit length prefix.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  return LoadFfmpegLibraries() == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static const uint32_t kCodes[4] = {0x61766331, 0x34363248, 0x68766331, 0x68657631};
  static const uint32_t kHosts[3] = {0x32767579, 0x76323130, 0};
  const uint32_t fourcc = kCodes[data[0] & 3];
  const uint32_t host = kHosts[(data[0] >> 2) % 3];
  const bool two_fields = data[0] & 0x40;
  const uint32_t field_offset = (uint32_t(data[1]) << 8) | data[2];
  size_t config = (size_t(data[3]) << 8) | data[4];
  data += 5, size -= 5;
  if (config > size) config = size;
  uint32_t status = 0;
  auto codec = std::make_unique<Ch264ffCodec>(fourcc, 0, &status);
  if (status != 0) return 0;
  codec->SetItem(3, 176);
  codec->SetItem(2, 144);
  codec->SetColorSpace(host);
  codec->Open(0);  // Open starts the record afresh: the configuration comes after it
  QLXVIDEO record{};
  std::memcpy(record.config, data, std::min<size_t>(config, sizeof(record.config)));
  record.header_size = static_cast<uint32_t>(86 + std::min<size_t>(config, sizeof(record.config)));
  uint32_t record_size = sizeof(record);
  codec->SetPrivateData(&record, &record_size);
  data += config, size -= config;
  std::vector<uint8_t> out(176 * 144 * 4 + 4096);
  uint32_t frame = 0;
  auto convert = [&](const uint8_t* p, size_t n) {
    std::vector<uint8_t> copy(p, p + n);
    auto src = std::make_unique<DFRAME>();
    auto dst = std::make_unique<DFRAME>();
    src->buffer = copy.empty() ? nullptr : copy.data();
    src->buffer_size = src->data_length = static_cast<uint32_t>(n);
    src->header.frame_number = frame++;
    if (two_fields) {
      src->field_flags = 0x60000;
      src->field2_offset = field_offset;
    }
    dst->buffer = out.data();
    dst->buffer_size = static_cast<uint32_t>(out.size());
    codec->ConvertFrame(src.get(), dst.get());
  };
  while (size >= 2 && frame < 16) {
    size_t n = (size_t(data[0]) << 8) | data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    convert(data, n);
    data += n, size -= n;
  }
  for (int i = 0; i < 3; ++i) convert(nullptr, 0);
  codec->Close();
  return 0;
}
