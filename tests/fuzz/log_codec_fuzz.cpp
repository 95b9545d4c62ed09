// libFuzzer harness: the LOG codec's private data and frames. A 6-byte head picks the FOURCC and the
// direction, the geometry (a negative height too), the depth, the destination's size and the private data's
// length; the private data follows (given as is, or inside a 1428-byte format record), then the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/log_codec/log_codec.h"
#include "platform/log.h"

namespace {
constexpr uint32_t kFourccs[] = {0x4C313052, 0x4C314652, 0x4C314641, 0x4C315241, 0x4C343052, 0x4C344652,
                                 0x5230314C, 0x5246314C, 0x4146314C, 0x4152314C, 0x5230344C, 0x5246344C,
                                 0x52313067, 0x5231306B, 0x72313067, 0x7231306B, 0x72323130, 0x52473330};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const bool quiet = [] {
    mvLogSetCapture([](void*, uint32_t, const char*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  const uint32_t fourcc = kFourccs[data[0] % 18];
  const bool compress = data[0] & 0x80;
  const int32_t width = 1 + (data[1] & 63);
  const int32_t height = (1 + (data[2] & 31)) * ((data[2] & 0x80) ? -1 : 1);
  const uint32_t depth = (data[3] & 3) == 1 ? 40 : (data[3] & 3) == 2 ? data[3] : 0;
  const bool as_record = data[3] & 4;
  const size_t destination_bytes = size_t(data[4]) * 64;
  size_t private_bytes = data[5] * 16u;
  data += 6;
  size -= 6;
  if (private_bytes > size) private_bytes = size;

  uint32_t status = 0;
  CLOGCodec codec(fourcc, compress ? 0x1000 : 0, &status);
  if (status != 0) return 0;
  codec.Open(compress);
  codec.SetItem(3, width);
  codec.SetItem(2, height);
  if (depth) codec.SetItem(4, depth);
  if (private_bytes) {
    std::vector<uint8_t> block(data, data + private_bytes);
    uint32_t block_size = uint32_t(block.size());
    if (as_record) {
      block.resize(sizeof(QLXVIDEO), 0);
      std::memmove(block.data() + 40, data, private_bytes < 1024 ? private_bytes : 1024);
      block_size = sizeof(QLXVIDEO);
    }
    codec.SetPrivateData(block.data(), &block_size);
    std::vector<uint8_t> back(12288);
    uint32_t back_size = compress ? 3072 : 12288;
    codec.GetPrivateData(back.data(), &back_size);
  }
  std::vector<uint8_t> source(data + private_bytes, data + size), destination(destination_bytes);
  DFRAME in{}, out{};
  in.record_size = out.record_size = sizeof(DFRAME);
  in.buffer = source.data();
  in.buffer_size = in.data_length = uint32_t(source.size());
  out.buffer = destination.data();
  out.buffer_size = uint32_t(destination.size());
  codec.Convert(&in, &out);
  codec.Close();
  return 0;
}
