// libFuzzer harness: arbitrary bytes through the generic FFmpeg codec's decompress conversion. A 5-byte head
// picks the stream code (a few decoders of the tables), the host format, the codec's size, the bit count
// and how the private record carries its configuration (bare bytes after the bitmap header, after the
// 86-byte header of class 2, or an "esds" box with any size word); a 16-bit length and that many bytes of
// configuration follow; the rest is cut into packets at each 16-bit length prefix, sent with running frame
// numbers (a jump when the prefix's top bit is set), and then drained.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "codecs/h264/h264codecff/ffmpeg_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  return LoadFfmpegLibraries() == 0 ? 0 : 1;
}

namespace {
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  static const uint32_t kCodes[16] = {Low("XVID"), Fcc("jpeg"), Fcc("png "), Low("HFYU"), Fcc("rle "), Low("DIV3"),
                                      Fcc("SVQ1"), Fcc("cvid"), Fcc("gif "), Fcc("tiff"), Fcc("tga "), Low("ULY0"),
                                      Low("FFV1"), Fcc("webp"), Low("WMV2"), Fcc("dvc ")};
  static const uint32_t kHosts[6] = {0x32767579, 0x76323130, 0, 0x32595559, 0x42473438, 0x52473330};
  static const int kSizes[4][2] = {{176, 144}, {64, 48}, {33, 17}, {320, 240}};
  const uint32_t fourcc = kCodes[data[0] & 15];
  const uint32_t host = kHosts[(data[0] >> 4) % 6];
  const int w = kSizes[data[1] & 3][0], h = kSizes[data[1] & 3][1];
  const int carry = (data[1] >> 2) & 3;  // configuration: 0 bare, 1 class 2, 2 esds box, 3 none
  const uint16_t bits = data[2];
  const size_t config_in = (size_t(data[3]) << 8) | data[4];
  const uint32_t box_size = (uint32_t(data[5]) << 24) | (uint32_t(data[6]) << 8);
  data += 7, size -= 7;
  const size_t config = config_in > size ? size : config_in;

  uint32_t status = 0;
  auto codec = std::make_unique<CFFMpegCodec>(fourcc, 0, &status);
  if (status != 0) return 0;
  codec->SetColorSpace(host);
  codec->Open(0);
  QLXVIDEO record{};
  record.width = w;
  record.height = h;
  record.bit_count = bits;
  const size_t n = std::min(config, sizeof(record.config));
  std::memcpy(record.config, data, n);
  switch (carry) {
    case 0: record.header_size = static_cast<uint32_t>(40 + config); break;  // may run past the record
    case 1:
      record.flags = 2u << 24;
      record.header_size = static_cast<uint32_t>(86 + config);
      break;
    case 2:
      record.header_size = static_cast<uint32_t>(48 + config);
      record.config[0] = uint8_t(box_size >> 24), record.config[1] = uint8_t(box_size >> 16);
      record.config[2] = uint8_t(box_size >> 8), record.config[3] = uint8_t(box_size);
      std::memcpy(record.config + 4, "esds", 4);
      break;
    default: record.header_size = 40; break;
  }
  uint32_t record_size = sizeof(record);
  codec->SetPrivateData(&record, &record_size);
  data += config, size -= config;

  std::vector<uint8_t> out(size_t(w) * h * 8 + 4096);
  uint32_t frame = 0;
  auto convert = [&](const uint8_t* p, size_t len) {
    std::vector<uint8_t> copy(p, p + len);
    auto src = std::make_unique<DFRAME>();
    auto dst = std::make_unique<DFRAME>();
    src->buffer = copy.empty() ? nullptr : copy.data();
    src->buffer_size = src->data_length = static_cast<uint32_t>(len);
    src->header.frame_number = frame++;
    src->flags = 0x10000000u;
    dst->buffer = out.data();
    dst->buffer_size = static_cast<uint32_t>(out.size());
    codec->ConvertFrame(src.get(), dst.get());
  };
  int packets = 0;
  while (size >= 2 && packets < 6) {
    size_t len = ((size_t(data[0]) & 0x7F) << 8) | data[1];
    if (data[0] & 0x80) frame += 5;
    data += 2, size -= 2;
    if (len > size) len = size;
    convert(data, len);
    data += len, size -= len;
    ++packets;
  }
  for (int i = 0; i < 3; ++i) convert(nullptr, 0);
  codec->Close();
  return 0;
}
